// Tooltips of the main page's controls: what an enabled control does, with its shortcut, and why
// a disabled one cannot be used.
#include "app/app.h"

#include "app/shortcut_keys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace velloran::app {
namespace {

// BUSY is listed first in every reason list that holds it, so while busy it is the tip of a
// disabled control even when another reason, such as no sample, also applies.
const QString BUSY = QStringLiteral("Not available while a sample is opening or being stretched");
const QString NO_SAMPLE = QStringLiteral("Open a sample first");
const QString NO_RESULT = QStringLiteral("Stretch the sample first");

// For example, with_keys("How much longer the result becomes", "1–4") gives "How much longer the
// result becomes (1–4)".
QString with_keys(const QString& what, const QString& keys) { return what + QStringLiteral(" (") + keys + u')'; }

// The enabled tip, or the first reason that applies (each as a condition and its text).
void tip(QWidget* control, const QString& enabled_tip, std::initializer_list<std::pair<bool, QString>> reasons)
{
    // Reasons are read only for a disabled control; an enabled one always gets `enabled_tip`, and
    // a disabled one with no applying reason (or an empty list) falls through to it as well.
    if (!control->isEnabled())
        for (const auto& [applies, reason] : reasons)
            if (applies) return control->setToolTip(reason);
    control->setToolTip(enabled_tip);
}

}  // namespace

// Rebuilds every tip from the present state (busy, source, selection, output, mode() and
// sample_tempo()), so the texts match whatever state the controls are in after this call.
void App::update_tips()
{
    const bool loaded = source != nullptr;
    tip(browse, with_keys(QStringLiteral("Open a sample"), key_text(OPEN_KEYS)) +
                    QStringLiteral(" · right-click for recent samples"),
        {{busy, BUSY}});
    tip(library_button, with_keys(QStringLiteral("Open the sample library"), key_text(LIBRARY_KEYS)), {{busy, BUSY}});
    tip(ratio_box, with_keys(QStringLiteral("How much longer the result becomes"), QStringLiteral("1–4")),
        {{busy, BUSY}});
    // Index i pairs MODE_NAMES[i] with mode_buttons[i] and MODE_KEYS[i], so the three must stay in
    // the same order.
    const char* const MODE_NAMES[] = {"Bass Mode", "Drums Mode", "Traditional Mode"};
    for (int i = 0; i < 3; ++i)
        tip(mode_buttons[std::size_t(i)],
            with_keys(QStringLiteral("Stretch in ") + QLatin1String(MODE_NAMES[i]), key_text(QKeySequence(MODE_KEYS[i]))),
            {{busy, BUSY}});
    const bool drums = mode() == QLatin1String("drums");
    // The balance and tails options have an empty enabled tip: enabled they show none, and
    // disabled they say busy first and Drums Mode second.
    for (QCheckBox* option : {balance_button, tails_button})
        tip(option, QString(), {{busy, BUSY}, {drums, QStringLiteral("Not used in Drums Mode")}});
    tip(restretch_button,
        QStringLiteral("Once a result exists, a new ratio, mode or finishing option renders it again at once, "
                       "while the result plays on"),
        {{busy, BUSY}});
    // The text follows `selection`: with a region selected the button stretches the selection
    // instead of the whole sample.
    tip(stretch_button,
        with_keys(selection ? QStringLiteral("Stretch the selection") : QStringLiteral("Stretch the sample"),
                  key_text(STRETCH_KEYS)),
        {{busy, BUSY}, {!loaded, NO_SAMPLE}});
    // No reasons are given, so a disabled cancel or stop button still shows its enabled tip.
    tip(cancel_button, with_keys(QStringLiteral("Stop this render and keep the result from before it"), key_text(STOP_KEYS)),
        {});
    tip(select_button, QStringLiteral("Drag on ORIGINAL to select a region"), {{busy, BUSY}, {!loaded, NO_SAMPLE}});
    tip(clear_button,
        with_keys(QStringLiteral("Stretch the whole sample again"),
                  key_text(STOP_KEYS) + QStringLiteral(" when nothing plays")),
        {{busy, BUSY}, {!selection, QStringLiteral("Nothing is selected")}});
    // Any tempo source other than "filename" or "detected" is described as set by the user.
    const auto holding = sample_tempo();
    const QString origin = !holding                          ? QString()
                           : holding->source == "filename" ? QStringLiteral("the tempo in the file name")
                           : holding->source == "detected" ? QStringLiteral("the detected tempo")
                                                           : QStringLiteral("the tempo you set");
    tip(snap_button, QStringLiteral("Selection edges land on the beats of ") + origin,
        {{busy, BUSY}, {!holding, QStringLiteral("No tempo in the file name or the sound; type one above")}});
    tip(crop_button, QStringLiteral("Keep only the stretched selection, without the audio around it"),
        {{busy, BUSY}, {!loaded, NO_SAMPLE}});
    tip(original_button, with_keys(QStringLiteral("Play or stop the original"), key_text(PLAY_ORIGINAL_KEYS)),
        {{busy, BUSY}, {!loaded, NO_SAMPLE}});
    // Playing and saving the result need `output`, not just a loaded sample, hence NO_RESULT here.
    tip(output_button, with_keys(QStringLiteral("Play or stop the stretched result"), key_text(PLAY_KEYS)),
        {{busy, BUSY}, {!output, NO_RESULT}});
    tip(save_button, with_keys(QStringLiteral("Save the stretched result"), key_text(SAVE_KEYS)),
        {{busy, BUSY}, {!output, NO_RESULT}});
    tip(stop_button, with_keys(QStringLiteral("Stop playback"), key_text(STOP_KEYS)), {});
}

}  // namespace velloran::app

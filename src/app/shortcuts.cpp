// Keyboard shortcuts of the main window. Each one does what its control does and is ignored while
// that control is disabled, like a click on it would be.
#include "app/app.h"

#include "app/shortcut_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace velloran::app {
namespace {

void press(QAbstractButton* control)
{
    if (control->isEnabled()) control->click();
}

}  // namespace

void App::install_shortcuts()
{
    // The main page's keys belong to its body, so they rest while the library is shown and its
    // search field and table take the keys; Ctrl+L switches pages from either.
    const auto bind = [this](QWidget* scope, const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, scope);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    bind(body, OPEN_KEYS, [this] { press(browse); });
    bind(body, SAVE_KEYS, [this] { press(save_button); });
    bind(body, STRETCH_KEYS, [this] { press(stretch_button); });
    bind(body, STRETCH_KEYPAD_KEYS, [this] { press(stretch_button); });
    bind(body, PLAY_KEYS, [this] { toggle_playback(output.has_value()); });
    bind(body, PLAY_ORIGINAL_KEYS, [this] { toggle_playback(false); });
    bind(body, STOP_KEYS, [this] { escape(); });
    bind(root, LIBRARY_KEYS, [this] { toggle_library(); });
    // The window's own close request, so quitting asks the same question while busy.
    bind(root, QUIT_KEYS, [this] { root->close(); });
    for (int i = 0; i < 4; ++i) bind(body, RATIO_KEYS[i], [this, i] { choose_ratio(i); });
    for (int i = 0; i < 3; ++i) bind(body, MODE_KEYS[i], [this, i] { choose_mode(i); });

    // A control reached with Tab keeps Space for itself, as its focus ring promises.
    for (QWidget* control : body->findChildren<QWidget*>())
        if (control->focusPolicy() & Qt::TabFocus) control->installEventFilter(this);
}

bool App::focused_control_takes(QObject* watched, QEvent* event) const
{
    if (event->type() != QEvent::ShortcutOverride || watched == root) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
    if (!qobject_cast<QAbstractButton*>(watched) && !qobject_cast<QComboBox*>(watched)) return false;
    event->accept();
    return true;
}

void App::toggle_playback(bool stretched)
{
    QPushButton* control = stretched ? output_button : original_button;
    if (!control->isEnabled()) return;
    const bool playing_this = !player.finished() && (stretched ? playing_text() == QLatin1String("Stretched")
                                                               : playing_text().startsWith(QLatin1String("Original")));
    if (playing_this)
        stop();
    else
        play(stretched);
}

void App::escape()
{
    if (cancel_render()) return;
    const bool sounding = !player.finished() || audition_after->isActive() || !playing_text().isEmpty();
    if (sounding)
        stop();
    else if (clear_button->isEnabled())
        clear_selection();
}

void App::choose_ratio(int index)
{
    // Choosing the ratio already shown keeps the result; only a change throws it away.
    if (!ratio_box->isEnabled() || index == ratio_box->currentIndex()) return;
    ratio_listed(index);
}

void App::choose_mode(int index)
{
    QPushButton* control = mode_buttons[std::size_t(index)];
    if (!control->isChecked()) press(control);
}

}  // namespace velloran::app

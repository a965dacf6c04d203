// Builds the main page: backdrop, header, drop card, options, action row, waveform view, tools, playback.
#include "app/app.h"

#include "app/backdrop.h"
#include "app/drop_down.h"
#include "app/theme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace velloran::app {
namespace {

// Makes a label under `parent` in the given colour on a transparent background, so the card or
// page colour shows through; without `font` it keeps the font it inherits from `parent`.
QLabel* label(QWidget* parent, const QString& text, const char* colour, std::optional<QFont> font = {})
{
    auto* made = new QLabel(text, parent);
    made->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    if (font) made->setFont(*font);
    return made;
}

// A label that keeps its text on one line up to `wrap_px` and wraps beyond it.
class WrappingLabel : public QLabel {
public:
    // Word wrap is on from the start, so heightForWidth() in sizeHint() returns the wrapped height
    // rather than one line's.
    WrappingLabel(const QString& text, QWidget* parent, int wrap_px) : QLabel(text, parent), wrap_px_(wrap_px)
    {
        setWordWrap(true);
    }
    // Asks for the one-line width (text advance, margins on both sides, 2 px slack), capped at
    // `wrap_px_`, and the height the text needs at that width. With a 300 px text and `wrap_px_`
    // 460 it asks for 302 px and one line; with a 700 px text it asks for 460 px and as many lines
    // as wrapping makes.
    QSize sizeHint() const override
    {
        const int one_line = fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2;
        const int width = std::min(wrap_px_, one_line);
        return {width, heightForWidth(width)};
    }
    // Equal to sizeHint() so the layout does not squeeze the label narrower, which would wrap a
    // short text early.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // The widest the label asks to be, in pixels.
    int wrap_px_;
};

// Styled like label(), but the font is required and the text wraps beyond `wrap_px`.
QLabel* wrapping_label(QWidget* parent, const QString& text, const char* colour, const QFont& font, int wrap_px)
{
    auto* made = new WrappingLabel(text, parent, wrap_px);
    made->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    made->setFont(font);
    return made;
}

// The placeholders follow the arg() order, not the order they appear in: %7 is MODE_HOVER_BG and
// %8 is CYAN. Later rules win, so a chosen, disabled mode takes DISABLED_SELECTED_BG rather than
// the plain disabled background.
QString mode_button_style()
{
    // The pointer over a mode that is not chosen lightens it a little and turns its text CYAN; only
    // the chosen mode is filled, so one mode always looks chosen.
    return QStringLiteral("QPushButton { background: %1; color: %2; outline: none; padding: 8px 0px; }"
                          "QPushButton:checked { background: %3; }"
                          "QPushButton:enabled:hover:!checked { background: %7; color: %8; }"
                          "QPushButton:disabled { background: %5; color: %4; }"
                          "QPushButton:checked:disabled { background: %6; }")
               .arg(FIELD_BG, TEXT, MODE_SELECTED_BG, BUTTON_DISABLED_TEXT, DISABLED_BG, DISABLED_SELECTED_BG,
                    MODE_HOVER_BG, CYAN) +
           focus_ring(QStringLiteral("QPushButton"));
}

// A checked Select shows the INDICATOR background; the hover rule only recolours the text, whether
// or not it is checked.
QString select_toggle_style()
{
    return QStringLiteral("QPushButton { background: %1; color: %2; outline: none; padding: 1px 5px; }"
                          "QPushButton:checked { background: %3; }"
                          "QPushButton:hover { color: %4; }"
                          "QPushButton:disabled { color: %5; }")
               .arg(BG, TEXT, INDICATOR, CYAN, BUTTON_DISABLED_TEXT) +
           focus_ring(QStringLiteral("QPushButton"));
}

// Lets the user type a ratio into the list as well as choose one; Enter or leaving the field takes it.
void make_typeable(QComboBox* box)
{
    // Only an editable box has a line edit, so the lineEdit() calls below depend on this line
    // running first.
    box->setEditable(true);
    // Typed text never becomes a list item, so the list keeps exactly the RATIOS entries in their
    // order.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);  // completing "1" to the first preset would hide the typed ratio
    // Copies the box's font, so make_typeable must run after the box's font is set, as build_page
    // does.
    box->lineEdit()->setFont(box->font());
    // A transparent, borderless line edit lets the drop-down's own styling show around the typed
    // text.
    box->lineEdit()->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none;"
                                                  " padding: 0px; selection-background-color: %2; }"
                                                  "QLineEdit:disabled { color: %3; }")
                                       .arg(TEXT, MODE_SELECTED_BG, BUTTON_DISABLED_TEXT));
}

}  // namespace

// Reads `icon`, `library_icon`, `selection_icon` and `places`, so those must be filled before it
// runs; the three arguments give the starting option states, and the rows are added top to bottom
// in the order Tab follows.
void App::build_page(bool preserve_balance, bool smooth_tails, const QString& start_mode)
{
    install_theme();
    root->setWindowTitle(QStringLiteral("Velloran · Oskentide"));
    root->resize(1080, 820);
    root->setMinimumSize(860, 740);
    // The window's own background is BG too, under the body and backdrop.
    root->setAutoFillBackground(true);
    QPalette window_palette = root->palette();
    window_palette.setColor(QPalette::Window, QColor(BG));
    root->setPalette(window_palette);
    // Also the default for every later top-level window.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    root->setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    // Created first, so it lies under the body; only the body's 6 px border lets it through.
    backdrop = new Backdrop(root);
    // The backdrop is not added to a layout, so its geometry is set here by hand to cover the
    // whole window.
    backdrop->setGeometry(root->rect());

    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(6, 6, 6, 6);
    body = new QWidget(root);
    body->setObjectName(QStringLiteral("body"));
    body->setStyleSheet(QStringLiteral("QWidget#body { background: %1; }").arg(BG));
    // A plain QWidget paints its style-sheet background only with this attribute; without it the
    // backdrop would show through the whole page.
    body->setAttribute(Qt::WA_StyledBackground);
    // The page itself holds the focus at first and after a click on its background, so no control
    // shows a focus ring, or takes Space, until the user tabs to it.
    body->setFocusPolicy(Qt::ClickFocus);
    body->setFocus();
    outer->addWidget(body);
    library_visible = false;
    // Lets drags of files reach the window, where drag_over and drop_event judge them.
    root->setAcceptDrops(true);

    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(26, 14, 26, 14);
    rows->setSpacing(0);

    // Row 0: header.
    auto* header = new QGridLayout;
    header->setHorizontalSpacing(0);
    header->setVerticalSpacing(0);
    auto* icon_label = new QLabel(body);
    icon_label->setPixmap(QPixmap::fromImage(icon));
    // The icon spans both header rows, beside the title and the maker line; column 1 is a 15 px
    // gap.
    header->addWidget(icon_label, 0, 0, 2, 1);
    header->setColumnMinimumWidth(1, 15);
    header->addWidget(label(body, QStringLiteral("Velloran"), TEXT, ui_font(31, true)), 0, 2,
                      Qt::AlignLeft | Qt::AlignBottom);
    QLabel* maker = label(body, QStringLiteral("O S K E N T I D E"), CYAN, ui_font(10));
    maker->setContentsMargins(0, 4, 0, 0);
    header->addWidget(maker, 1, 2, Qt::AlignLeft | Qt::AlignTop);
    // The text column takes all spare width, keeping the icon and title at the left edge.
    header->setColumnStretch(2, 1);
    rows->addLayout(header);
    rows->addSpacing(16);

    // Row 1: the drop card.
    drop = new QFrame(body);
    drop->setObjectName(QStringLiteral("drop"));
    drop->setStyleSheet(QStringLiteral("QFrame#drop { background: %1; border: 1px solid %2; }").arg(CARD, CARD_BORDER));
    auto* card = new QGridLayout(drop);
    card->setContentsMargins(21, 18, 21, 18);
    card->setHorizontalSpacing(0);
    card->setVerticalSpacing(0);
    filename_label = wrapping_label(drop, QStringLiteral("Drop your sample here"), TEXT, ui_font(16, true), 460);
    card->addWidget(filename_label, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    fileinfo_label = label(drop, QStringLiteral("WAV · FLAC · MP3 · OGG/Vorbis"), MUTED, ui_font(10));
    fileinfo_label->setContentsMargins(0, 7, 0, 0);
    card->addWidget(fileinfo_label, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    // Column 0 takes the spare width, pushing Browse and Library to the right; columns 1 and 3 are
    // fixed gaps.
    card->setColumnStretch(0, 1);
    card->setColumnMinimumWidth(1, 14);
    browse = button(drop, QStringLiteral("Browse files"), [this] { choose_file(); });
    // A right click on Browse opens the recent files; the caller owns that menu, so it deletes
    // itself once closed.
    browse->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(browse, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QMenu* menu = recent_files_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(browse->mapToGlobal(at));
    });
    card->addWidget(browse, 0, 2, 2, 1);
    card->setColumnMinimumWidth(3, 8);
    library_button = button(drop, QStringLiteral("Library"), [this] { toggle_library(); });
    library_button->setIcon(button_icon(library_icon));
    library_button->setIconSize(library_icon.size());
    set_inner_margin(library_button, 8, 3);
    card->addWidget(library_button, 0, 4, 2, 1);
    build_tempo_line(card, 2);
    rows->addWidget(drop);
    rows->addSpacing(10);

    // Row 2: options.
    auto* options = new QGridLayout;
    options->setHorizontalSpacing(0);
    options->setVerticalSpacing(0);
    options->setColumnStretch(0, 1);
    options->setColumnStretch(1, 1);
    options->addWidget(label(body, QStringLiteral("MAKE IT LONGER"), MUTED, ui_font(10)), 0, 0);
    ratio_box = new QComboBox(body);
    // Each item carries its ratio as item data, with indexes matching RATIOS.
    for (const RatioChoice& choice : RATIOS) ratio_box->addItem(QString::fromUtf8(choice.text), choice.ratio);
    // Runs before make_typeable: on a box that is not editable this selects the matching item,
    // while on an editable box it would only set the edit text.
    ratio_box->setCurrentText(QStringLiteral("2× length · half speed"));
    ratio_box->setFont(ui_font(13));
    make_drop_down(ratio_box, 8);
    make_typeable(ratio_box);
    auto* ratio_cell = new QHBoxLayout;
    ratio_cell->setContentsMargins(0, 7, 22, 0);
    ratio_cell->addWidget(ratio_box, 1);
    build_target_field(ratio_cell);
    options->addLayout(ratio_cell, 1, 0);
    // activated fires only on the user's choice, so changes made in code do not come back through
    // ratio_listed.
    connect(ratio_box, &QComboBox::activated, this, [this](int index) { ratio_listed(index); });
    // Enter or leaving the field hands the typed text to ratio_typed.
    connect(ratio_box->lineEdit(), &QLineEdit::editingFinished, this, [this] { ratio_typed(); });
    // Under the ratio, the setting it acts on most; Tab reaches it next.
    restretch_button = check_button(body, QStringLiteral("Re-stretch on change"), 12);
    // On when the preference was never stored.
    restretch_button->setChecked(places.restretch_on_change.value_or(true));
    options->addWidget(restretch_button, 2, 0);
    // clicked, unlike toggled, does not fire for the setChecked above, so building the page writes
    // no preference.
    connect(restretch_button, &QCheckBox::clicked, this, [this] { restretch_changed(); });

    balance_button = check_button(body, QStringLiteral("Preserve bass + brightness"), 12);
    balance_button->setChecked(preserve_balance);
    balance_button->setContentsMargins(0, 7, 0, 0);
    options->addWidget(balance_button, 1, 1);
    tails_button = check_button(body, QStringLiteral("Smooth tails"), 12);
    tails_button->setChecked(smooth_tails);
    options->addWidget(tails_button, 2, 1);
    for (QCheckBox* option : {balance_button, tails_button})
        connect(option, &QCheckBox::clicked, this, [this] { settings_changed(); });

    auto* modes = new QHBoxLayout;
    modes->setContentsMargins(0, 12, 0, 0);
    modes->setSpacing(8);
    // Button ids 0 to 2 follow the order of MODE_TEXTS and MODE_VALUES, which is how choose_mode's
    // index maps to a button.
    mode_group = new QButtonGroup(this);
    mode_group->setExclusive(true);
    const char* const MODE_TEXTS[] = {"Bass Mode", "Drums Mode", "Traditional Mode"};
    const char* const MODE_VALUES[] = {"sustain", "drums", "traditional"};
    for (int i = 0; i < 3; ++i) {
        auto* mode_button = new QPushButton(QString::fromLatin1(MODE_TEXTS[i]), body);
        mode_button->setCheckable(true);
        mode_button->setFlat(true);
        mode_button->setFont(ui_font(12, true));
        mode_button->setStyleSheet(mode_button_style());
        mode_button->setCursor(Qt::PointingHandCursor);
        // Tab reaches the mode buttons, but a click does not take the focus from the page.
        mode_button->setFocusPolicy(Qt::TabFocus);
        mode_button->setChecked(start_mode == QLatin1String(MODE_VALUES[i]));
        mode_group->addButton(mode_button, i);
        modes->addWidget(mode_button, 1);
        mode_buttons.push_back(mode_button);
    }
    // Any mode click, even on the mode already chosen, reports a settings change.
    connect(mode_group, &QButtonGroup::idClicked, this, [this] { settings_changed(); });
    options->addLayout(modes, 3, 0, 1, 2);
    rows->addLayout(options);
    rows->addSpacing(18);

    // Row 3: action.
    auto* action = new QHBoxLayout;
    action->setSpacing(0);
    stretch_button = button(body, QStringLiteral("Stretch sample"), [this] { stretch(); }, CYAN, STRETCH_TEXT, true);
    action->addWidget(stretch_button);
    action->addSpacing(10);
    cancel_button = button(body, QStringLiteral("Cancel"), [this] { cancel_render(); });
    // Hidden at first; a running render is what shows it.
    cancel_button->hide();
    action->addWidget(cancel_button);
    action->addSpacing(20);
    status_label = wrapping_label(body, QStringLiteral("Choose a sample. Find its new rhythm."), MUTED, ui_font(11), 650);
    // Takes the rest of the action row and wraps beyond 650 px.
    action->addWidget(status_label, 1, Qt::AlignLeft | Qt::AlignVCenter);
    rows->addLayout(action);
    rows->addSpacing(12);

    // Row 4: the waveform view takes all extra height.
    wave = new WaveformView(body);
    rows->addWidget(wave, 1);
    // Presses and drags in the view make or move the selection; a drag out of the stretched row
    // goes to drag_result.
    connect(wave, &WaveformView::pressed, this, [this](QPointF at) { selection_start(at); });
    connect(wave, &WaveformView::dragged, this, [this](QPointF at) { selection_drag(at); });
    connect(wave, &WaveformView::released, this, [this](QPointF at) { selection_end(at); });
    connect(wave, &WaveformView::result_dragged, this, [this] { drag_result(); });
    rows->addSpacing(7);

    // Row 5: tools.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(0);
    // The leading space keeps the text off the icon.
    select_button = new QPushButton(QStringLiteral(" Select"), body);
    select_button->setCheckable(true);
    select_button->setFlat(true);
    select_button->setIcon(button_icon(selection_icon));
    select_button->setIconSize(selection_icon.size());
    select_button->setStyleSheet(select_toggle_style());
    select_button->setCursor(Qt::PointingHandCursor);
    select_button->setFocusPolicy(Qt::TabFocus);
    connect(select_button, &QPushButton::clicked, this, [this] { selection_tool(); });
    tools->addWidget(select_button);
    tools->addSpacing(8);
    clear_button = button(body, QStringLiteral("Clear selection"), [this] { clear_selection(); });
    set_inner_margin(clear_button, 10, 3);
    tools->addWidget(clear_button);
    tools->addSpacing(8);
    // Snapping is on by default.
    snap_button = check_button(body, QStringLiteral("Snap to beats"), 0, false);
    snap_button->setChecked(true);
    tools->addWidget(snap_button);
    tools->addSpacing(8);
    crop_button = check_button(body, QStringLiteral("Crop Selection"));
    crop_button->setChecked(true);
    // Cropping shapes the result and its proposed name, so changing it throws the result away.
    connect(crop_button, &QCheckBox::clicked, this, [this] { invalidate(); });
    tools->addWidget(crop_button);
    tools->addSpacing(10);
    // No selection exists yet, so the whole sample is named.
    selection_info_label = label(body, QStringLiteral("Whole sample"), MUTED);
    tools->addWidget(selection_info_label);
    tools->addSpacing(10);
    tools->addStretch(1);
    rows->addLayout(tools);
    rows->addSpacing(18);

    // Row 6: playback.
    auto* playback = new QHBoxLayout;
    playback->setSpacing(0);
    original_button = button(body, QStringLiteral("Play original"), [this] { play(false); });
    playback->addWidget(original_button);
    playback->addSpacing(10);
    output_button = button(body, QStringLiteral("Play stretched"), [this] { play(true); });
    playback->addWidget(output_button);
    playback->addSpacing(10);
    stop_button = button(body, QStringLiteral("Stop"), [this] { stop(); });
    playback->addWidget(stop_button);
    playback->addSpacing(12);
    loop_button = check_button(body, QStringLiteral("Loop"));
    // toggled, not clicked, so setting Loop in code also reaches loop_changed.
    connect(loop_button, &QCheckBox::toggled, this, [this] { loop_changed(); });
    playback->addWidget(loop_button);
    playback->addSpacing(12);
    playing_label = label(body, QString(), MUTED);
    // The playing text takes the spare width, pushing Save to the right end of the row.
    playback->addWidget(playing_label, 1);
    playback->addSpacing(12);
    save_button = button(body, QStringLiteral("Save WAV…"), [this] { save(); }, SAVE_BG);
    playback->addWidget(save_button);
    rows->addLayout(playback);
}

}  // namespace velloran::app

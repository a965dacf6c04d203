// The library page's widgets: header, info line, locations sidebar, search and table, preview
// canvas and playback controls, on a two-column grid.
#include "app/library_page.h"

#include "app/drop_down.h"
#include "app/library_batch.h"
#include "app/preview_canvas.h"
#include "app/sample_table_model.h"
#include "app/shortcut_keys.h"
#include "app/theme.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace velloran::app {

using namespace Qt::StringLiterals;

namespace {

// Background of selected rows and list items, and of the Use sample button.
constexpr const char* SELECTED_BG = "#39777e";

// Sets both text and background colours in its own stylesheet, so the label shows the given
// colours rather than taking them from its parent.
QLabel* text_label(QWidget* parent, const QString& text, const char* colour, const char* background)
{
    auto* made = new QLabel(text, parent);
    made->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(colour, background));
    return made;
}

// A full-width factory button with the given space above and below it.
QWidget* spaced(QWidget* parent, QPushButton* button, int above_px, int below_px)
{
    // The holder's layout margins give the space above and below; the Expanding policy stretches
    // the button across the sidebar's width.
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, above_px, 0, below_px);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(button);
    return holder;
}

}  // namespace

// Builds every widget of the page inside frame, which starts hidden until show(). It reads
// settings for the sort indicator, the checkboxes and the volume, so settings must be loaded
// first, and it creates the model, table, timers and batch that the page's other methods use.
void LibraryPage::build_layout()
{
    frame = new QWidget(host.window);
    frame->setObjectName(QStringLiteral("library"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("QWidget#library { background: %1; }").arg(BG));
    frame->hide();
    // When the host window has no layout, nothing places the frame; it is then only a child of the
    // window, or top-level when the window is null.
    if (host.window && host.window->layout()) host.window->layout()->addWidget(frame);

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(26, 22, 26, 22);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Column 1 (the table side) and row 2 (sidebar and table) take all spare space; the header,
    // info line, canvas and controls keep their natural heights.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    // Row 1: header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 12);
    header->setSpacing(0);
    // BACK and the icon both toggle the library; the tooltip names the same keys that toggle it.
    back_button = button(frame, QStringLiteral("BACK"), [this] { host.toggle_library(); });
    back_button->setToolTip(QStringLiteral("Back to the main page (%1)").arg(key_text(LIBRARY_KEYS)));
    header->addWidget(back_button);
    header->addSpacing(10);
    icon_button = button(frame, QString(), [this] { host.toggle_library(); });
    icon_button->setIcon(QIcon(QPixmap::fromImage(host.library_icon)));
    icon_button->setIconSize(host.library_icon.size());
    set_inner_margin(icon_button, 8, 4);
    header->addWidget(icon_button);
    header->addSpacing(10);
    QLabel* title = text_label(frame, QStringLiteral("Sample Library"), TEXT, BG);
    title->setFont(ui_font(24, true));
    header->addWidget(title);
    header->addStretch(1);
    use_button = button(frame, QStringLiteral("Use sample"), [this] { use(); }, SELECTED_BG);
    header->addWidget(use_button);
    // The header spans both grid columns.
    grid->addLayout(header, 0, 0, 1, 2);

    // Row 2: the info line.
    info_label = text_label(frame, QStringLiteral("Add a folder to start. Your Velloran sample stays intact while you browse."),
                            MUTED, BG);
    info_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    info_label->setWordWrap(true);
    info_label->setMaximumWidth(940);  // wraps there; without an alignment the grid keeps it at the left
    info_label->setContentsMargins(0, 0, 0, 12);
    grid->addWidget(info_label, 1, 0, 1, 2);

    // Row 3, first column: the locations sidebar.
    auto* sidebar = new QFrame(frame);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setStyleSheet(QStringLiteral("QFrame#sidebar { background: %1; }").arg(CARD));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(10, 10, 10, 10);
    side->setSpacing(0);
    QLabel* caption = text_label(sidebar, QStringLiteral("YOUR FOLDERS"), MUTED, CARD);
    caption->setContentsMargins(0, 8, 0, 8);
    side->addWidget(caption);
    folders = new QListWidget(sidebar);
    folders->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; outline: none; }"
                                          "QListWidget::item:selected { background: %3; color: %2; }")
                               .arg(CARD, TEXT, SELECTED_BG) +
                           focus_ring(QStringLiteral("QListWidget")));
    // Measured from the font as 23 digit widths plus 4 px, so it scales with the font rather than
    // being fixed pixels.
    folders->setFixedWidth(folders->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 23 + 4);
    // One location at a time: apply_filter and remove_folder read one current row, with row 0
    // meaning all locations.
    folders->setSelectionMode(QAbstractItemView::SingleSelection);
    side->addWidget(folders, 1);
    add_button = button(sidebar, QStringLiteral("Add folder…"), [this] { add_folder(); });
    side->addWidget(spaced(sidebar, add_button, 10, 4));
    remove_button = button(sidebar, QStringLiteral("Remove location"), [this] { remove_folder(); });
    side->addWidget(spaced(sidebar, remove_button, 4, 4));
    refresh_button = button(sidebar, QStringLiteral("Refresh"), [this] { refresh(); });
    side->addWidget(spaced(sidebar, refresh_button, 4, 4));
    auto* sidebar_place = new QHBoxLayout;
    sidebar_place->setContentsMargins(0, 0, 14, 0);
    sidebar_place->addWidget(sidebar);
    grid->addLayout(sidebar_place, 2, 0);

    // Row 3, second column: search bar, table, "Show more results".
    auto* centre = new QGridLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->setColumnStretch(0, 1);
    centre->setRowStretch(1, 1);
    auto* bar = new QGridLayout;
    bar->setContentsMargins(0, 0, 0, 10);
    bar->setHorizontalSpacing(8);
    bar->setVerticalSpacing(0);
    search = new QLineEdit(frame);
    search->setFont(ui_font(12));
    search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2;"
                                         " padding-top: 6px; padding-bottom: 6px; }")
                              .arg(CARD, TEXT) +
                          focus_ring(QStringLiteral("QLineEdit")));
    bar->addWidget(search, 0, 0);
    kind_box = new QComboBox(frame);
    // apply_filter compares the current text with each row's shown kind; reorder_when_idle takes
    // any index above 0 as a type filter.
    kind_box->addItems({QStringLiteral("All"), QStringLiteral("Loop"), QStringLiteral("One-shot"), QStringLiteral("Unknown")});
    make_drop_down(kind_box, 6);
    kind_box->setMinimumContentsLength(11);
    // Sized for 11 characters whatever item is current, so the bar does not shift when the choice
    // changes.
    kind_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bar->addWidget(kind_box, 0, 1);
    // The tempo range: rows whose tempo, from the name or the audio, lies within it.
    const auto bpm_field = [this](const QString& placeholder, const QString& tip) {
        auto* field = new QLineEdit(frame);
        field->setFont(ui_font(12));
        field->setPlaceholderText(placeholder);
        field->setToolTip(tip);
        field->setAccessibleName(tip);
        // Allows 0 to 999 with one decimal; bpm_bound turns an empty or unparsable field into no
        // bound on that side.
        field->setValidator(new QDoubleValidator(0.0, 999.0, 1, field));
        // Both fields share the width of the longer placeholder plus 20 px, so "to" matches "BPM
        // from".
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(u"BPM from"_s) + 20);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; padding-top: 6px; padding-bottom: 6px; }")
                                 .arg(CARD, TEXT) +
                             focus_ring(QStringLiteral("QLineEdit")));
        // Typing re-filters after schedule_filter's delay rather than at each keystroke.
        connect(field, &QLineEdit::textChanged, this, &LibraryPage::schedule_filter);
        return field;
    };
    bpm_from = bpm_field(u"BPM from"_s, u"Slowest tempo shown"_s);
    bpm_to = bpm_field(u"to"_s, u"Fastest tempo shown"_s);
    bar->addWidget(bpm_from, 0, 2);
    bar->addWidget(text_label(frame, u"–"_s, MUTED, BG), 0, 3);
    bar->addWidget(bpm_to, 0, 4);
    // Of the bar's five columns (search, type, from, dash, to), only the search field stretches.
    bar->setColumnStretch(0, 1);
    // The hint line sits under the bar, spanning all five columns, left aligned.
    bar->addWidget(text_label(frame, QStringLiteral("Search names, folders, BPM, key • type and tags from filenames,"
                                                    " muted ones from the audio"),
                              MUTED, BG),
                   1, 0, 1, 5, Qt::AlignLeft);
    centre->addLayout(bar, 0, 0);

    model = new SampleTableModel(this);
    // The model reads the page's durations and cached analyses through these pointers, so both
    // must live as long as the model; the handlers tell it when they change.
    model->use_durations(&durations);
    model->use_analyses(&settings.analysis);
    table = new QTreeView(frame);
    table->setModel(model);
    // Rows drag out as the files themselves: into a DAW, a file manager or the main page.
    table->setDragEnabled(true);
    // Drag only: the table never accepts drops, and a drag offers a copy.
    table->setDragDropMode(QAbstractItemView::DragOnly);
    table->setDefaultDropAction(Qt::CopyAction);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    // Uniform heights let the view skip measuring each row, which matters with thousands of rows.
    table->setUniformRowHeights(true);
    // Several rows may be selected for the batch; select() is told of each selection change.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setStyleSheet(QStringLiteral("QTreeView { background: %1; color: %2; outline: none; }"
                                        "QTreeView::item { height: 29px; }"
                                        "QTreeView::item:selected { background: %3; color: %2; }"
                                        "QHeaderView::section { background: %4; color: %2; border: none;"
                                        " padding: 4px 6px; }")
                             .arg(CARD, TEXT, SELECTED_BG, BUTTON_BG) +
                         focus_ring(QStringLiteral("QTreeView")));
    QHeaderView* heading = table->header();
    heading->setMinimumSectionSize(40);
    heading->setStretchLastSection(false);
    // Only the Sample column stretches; the others take the widths below as their starting sizes.
    heading->setSectionResizeMode(0, QHeaderView::Stretch);
    // Sample, Folder, Type, BPM, Key, Length.
    const int widths[] = {240, 130, 80, 55, 50, 65};
    for (int column = 0; column < SampleTableModel::COLUMN_COUNT; ++column) table->setColumnWidth(column, widths[column]);
    table->setMinimumWidth(180 + 130 + 80 + 55 + 50 + 65);
    heading->setSectionsClickable(true);
    // Hidden until a sort exists, either saved in settings or made by a click.
    heading->setSortIndicatorShown(false);
    // A click shows the indicator and sorts; clicking the sorted column again flips its direction
    // in sort_by_column.
    connect(heading, &QHeaderView::sectionClicked, this, [this, heading](int column) {
        heading->setSortIndicatorShown(true);
        sort_by_column(column);
    });
    // A saved sort is shown at once; the rows are sorted by it when they arrive.
    if (settings.sort) {
        heading->setSortIndicatorShown(true);
        show_sort();
    }
    centre->addWidget(table, 1, 0);
    more = button(frame, QStringLiteral("Show more results"), [this] { show_more(); });
    more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Enabled by fill_table once more rows match than are shown.
    more->setEnabled(false);
    centre->addWidget(more, 2, 0);
    grid->addLayout(centre, 2, 1);

    // Row 4: the preview canvas.
    canvas = new PreviewCanvas(frame);
    // A click on the waveform gives its position as a fraction of the length and plays from there.
    canvas->clicked = [this](double fraction) { play_from(fraction); };
    auto* canvas_place = new QVBoxLayout;
    canvas_place->setContentsMargins(0, 12, 0, 8);
    canvas_place->addWidget(canvas);
    grid->addLayout(canvas_place, 3, 0, 1, 2);

    // Row 5: playback controls.
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(0);
    play_button = button(frame, QStringLiteral("Play / stop"), [this] { toggle_play(); });
    controls->addWidget(play_button);
    controls->addSpacing(8);
    stop_button = button(frame, QStringLiteral("Stop"), [this] { stop(); });
    controls->addWidget(stop_button);
    // The page background stays under the pointer too.
    auto_box = check_button(frame, QStringLiteral("Auto-preview"), 0, false);
    auto_box->setChecked(settings.auto_preview);
    loop_box = check_button(frame, QStringLiteral("Loop"), 0, false);
    loop_box->setChecked(settings.loop);
    for (QCheckBox* box : {auto_box, loop_box}) {
        controls->addSpacing(12);
        controls->addWidget(box);
        controls->addSpacing(12);
        // Only user clicks save, so the setChecked calls above do not write the settings back.
        connect(box, &QCheckBox::clicked, this, [this] { save(); });
    }
    // toggled also fires for changes made in code, unlike clicked.
    connect(loop_box, &QCheckBox::toggled, this, &LibraryPage::loop_changed);
    controls->addWidget(text_label(frame, QStringLiteral("Volume"), MUTED, BG));
    controls->addSpacing(8);
    volume_slider = new QSlider(Qt::Horizontal, frame);
    volume_slider->setRange(0, 100);
    volume_slider->setSingleStep(5);
    volume_slider->setPageStep(10);
    // Narrower when the window is, so that the buttons at the row's end keep their whole texts.
    volume_slider->setMinimumWidth(50);
    volume_slider->setMaximumWidth(110);
    // Stored as 0 to 1 and shown as 0 to 100; 0.37 shows as 37, and with nothing saved the slider
    // starts at 100.
    volume_slider->setValue(int(std::lround(settings.preview_volume.value_or(1.0) * 100)));
    volume_slider->setToolTip(QStringLiteral("Preview volume"));
    volume_slider->setAccessibleName(QStringLiteral("Preview volume"));
    controls->addWidget(volume_slider);
    // Remembered once the user lets go of the handle, or at each step by the keyboard or wheel.
    connect(volume_slider, &QSlider::valueChanged, this, [this] {
        // While the handle is held, the change waits for sliderReleased, so a drag is remembered
        // once.
        if (!volume_slider->isSliderDown()) volume_changed();
    });
    connect(volume_slider, &QSlider::sliderReleased, this, &LibraryPage::volume_changed);
    controls->addStretch(1);
    // The batch gets the host's stretch settings and folder memory as callbacks, read when a batch
    // starts rather than now.
    batch = new LibraryBatch(frame, table, model, host.stretch_settings, host.last_batch_folder, host.batch_folder_chosen);
    // Fitting uses the same tempo the table shows, from the name or else the analysis.
    batch->tempo_of = [this](const sample_library::SampleRecord& record) {
        return sample_library::shown_bpm(record, model->analysis(record)).bpm;
    };
    controls->addSpacing(8);
    controls->addWidget(batch->target_bpm);
    controls->addSpacing(8);
    // Fixed at its natural width as a minimum, so a narrow window squeezes the slider rather than
    // this text.
    batch->button->setMinimumWidth(batch->button->sizeHint().width());
    controls->addWidget(batch->button);
    grid->addLayout(controls, 4, 0, 1, 2);
    // The batch panel gets its own row below the controls and stays hidden until a batch starts.
    grid->addWidget(batch->panel, 5, 0, 1, 2);

    // Bindings.
    filter_after = new QTimer(this);
    filter_after->setSingleShot(true);
    connect(filter_after, &QTimer::timeout, this, &LibraryPage::apply_filter);
    selection_after = new QTimer(this);
    selection_after->setSingleShot(true);
    // Decodes the selected path, or an empty one when nothing is selected, with
    // pending_decode_token_ as its token.
    connect(selection_after, &QTimer::timeout, this, [this] { decode(pending_decode_token_, selected.value_or(std::string())); });

    connect(search, &QLineEdit::textChanged, this, &LibraryPage::schedule_filter);
    // activated fires only for a user's choice, and filters at once without the delay.
    connect(kind_box, &QComboBox::activated, this, &LibraryPage::apply_filter);
    // Choosing a location filters at once; update_folders blocks this signal while it rebuilds the
    // list.
    connect(folders->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryPage::apply_filter);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryPage::select);
    // The page's eventFilter sees the events of the search field, the table and the table's
    // viewport.
    search->installEventFilter(this);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
}

}  // namespace velloran::app

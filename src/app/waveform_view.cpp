/*
 * Turns a WaveModel into a flat list of drawing items for two rows, the source above and the
 * stretched result below, and shows that list in a widget that also reports mouse input.
 * wave_scene depends only on the model and the canvas size. Each row gets a label, a duration, an
 * optional playback time, a centre line, an optional region box, peak bars and an optional
 * playhead line; the upper row also gets a beat grid. WaveformView holds the model, repaints when
 * set_model or set_playhead changes it, paints scene() item by item, and turns mouse input into
 * signals. A press on the lower half that moves far enough also sends result_dragged once.
 */
#include "app/waveform_view.h"

#include "app/theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace velloran::app {
namespace {

// The left and right inset; every x position maps frames onto width - 2 * MARGIN.
constexpr double MARGIN = 20.0;
// The smallest horizontal spacing that add_beat_grid allows between beat lines.
constexpr double PIXELS_PER_BEAT_LINE = 18.0;
const QColor UPPER_COLOUR("#79aebb");
const QColor CENTRE_LINE("#22434c");
const QColor REGION_FILL("#245763");
const QColor BEAT_LINE("#39717a");

double largest(const std::vector<double>& values)
{
    // Empty gives 0, so the 1.0 floor in wave_scene decides the scale.
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// `peaks` refers into the model, so a Row must not outlive the model it was built from. `top` is 0
// for the upper row and height / 2 for the lower one, and the code tells the rows apart by it.
struct Row {
    QString label;
    QColor colour;
    const std::vector<double>& peaks;
    std::optional<std::size_t> frames;
    std::optional<FrameRange> region;
    double top;
};

void add_beat_grid(std::vector<WaveItem>& items, const WaveModel& model, const Row& row, double width,
                   double height)
{
    const double tempo = model.bpm.toDouble();
    if (tempo <= 0.0 || !row.frames) return;
    const double frames = double(*row.frames);
    const double beat_frames = model.rate * 60.0 / tempo;
    const auto count = static_cast<std::int64_t>(std::floor(frames / beat_frames)) + 1;
    const double line_room = std::max(1.0, (width - 2 * MARGIN) / PIXELS_PER_BEAT_LINE);
    const auto step = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(double(count) / line_room)));
    // Every step-th beat, counted from the origin; beats before it (a pickup) are drawn too.
    const double stride = double(step) * beat_frames;
    const double origin = double(model.beat_origin_frame);
    // Moves the origin back by whole strides into [0, stride). An origin of 100000 gives a first
    // line at 11900, and a negative origin also lands in that range.
    const double first = origin - std::floor(origin / stride) * stride;
    for (std::int64_t index = 0; first + double(index) * stride <= frames; ++index) {
        const double x = MARGIN + (first + double(index) * stride) / frames * (width - 2 * MARGIN);
        items.push_back(WaveLine{{x, row.top + 38}, {x, row.top + height / 2 - 5}, BEAT_LINE, true});
    }
}

}  // namespace

std::vector<WaveItem> wave_scene(const WaveModel& model, int width_px, int height_px)
{
    const double width = width_px, height = height_px;
    // The scale is shared by both rows so their bars can be compared. Its floor of 1.0 keeps peaks
    // at or below 1 at their own height.
    const double maximum = std::max({1.0, largest(model.original_peaks), largest(model.output_peaks)});
    // The bars take the same share of their row at every size: 35 px of a 150 px row.
    const double amplitude = height / 2 * 7.0 / 30.0;

    const Row rows[] = {
        {QStringLiteral("ORIGINAL"), UPPER_COLOUR, model.original_peaks, model.source_frames, model.selection, 0.0},
        {QStringLiteral("STRETCHED"), QColor(CYAN), model.output_peaks, model.output_frames, model.output_region,
         height / 2},
    };
    std::vector<WaveItem> items;
    for (const Row& row : rows) {
        // A row's vertical centre, pushed 13 px down below its header. On a 300 px canvas this is
        // 88 for the upper row and 238 for the lower one.
        const double centre = row.top + height / 4 + 13;
        items.push_back(WaveText{{MARGIN, row.top + 21}, row.label, row.colour, true, false});
        // The note appears only on the lower row and only when a result exists, 12 px after the
        // bold label.
        if (row.top != 0.0 && !model.output_note.isEmpty() && row.frames) {
            const double label_width = QFontMetricsF(ui_font(10, true)).horizontalAdvance(row.label);
            items.push_back(WaveText{{MARGIN + label_width + 12, row.top + 21}, model.output_note, QColor(WARNING)});
        }
        // A row without frames shows a dash. 66150 frames at 44100 show as "1.500 s".
        const QString duration = row.frames ? QString::number(double(*row.frames) / model.rate, 'f', 3) + " s"
                                            : QStringLiteral("—");
        items.push_back(WaveText{{width - MARGIN, row.top + 21}, duration, QColor(MUTED), false, true});
        // The playhead belongs to this row when its `stretched` flag matches the row being the
        // lower one, and the row has frames.
        const bool playing = model.playhead && model.playhead->stretched == (row.top != 0.0) && row.frames;
        if (playing) {
            // The position sits just left of the duration, as "0.250 s · 1.000 s".
            const double duration_width = QFontMetricsF(ui_font(10)).horizontalAdvance(duration);
            items.push_back(WaveText{{width - MARGIN - duration_width, row.top + 21},
                                     QString::number(double(model.playhead->frame) / model.rate, 'f', 3) +
                                         QStringLiteral(" s · "),
                                     row.colour, false, true});
        }
        items.push_back(WaveLine{{MARGIN, centre}, {width - MARGIN, centre}, CENTRE_LINE, false});

        // The region is drawn with a CYAN outline, from row.top + 37 down to 5 px above the row's
        // lower edge.
        if (row.region && row.frames) {
            const double frames = double(*row.frames);
            const double left = MARGIN + double(row.region->first) / frames * (width - 2 * MARGIN);
            const double right = MARGIN + double(row.region->second) / frames * (width - 2 * MARGIN);
            items.push_back(WaveRect{QRectF(QPointF(left, row.top + 37), QPointF(right, row.top + height / 2 - 5)),
                                     REGION_FILL, QColor(CYAN)});
        }
        // The grid comes after the region fill so its lines show on top of it, and before the
        // bars, which are drawn over it.
        if (row.top == 0.0) add_beat_grid(items, model, row, width, height);

        // At least one slot, so an empty peak list causes no division by zero. Each bar takes 65%
        // of its slot and is at least 1 px wide. A 560 px span with 280 peaks gives 2 px slots and
        // 1.3 px bars centred on each slot's left edge.
        const double bars = double(std::max<std::size_t>(1, row.peaks.size()));
        const double bar_width = std::max(1.0, (width - 2 * MARGIN) / bars * 0.65);
        for (std::size_t i = 0; i < row.peaks.size(); ++i) {
            const double x = MARGIN + double(i) * (width - 2 * MARGIN) / bars;
            // The 0.5 floor keeps a silent peak visible as a 1 px line.
            const double half = std::max(0.5, row.peaks[i] / maximum * amplitude);
            items.push_back(WaveRect{QRectF(x - bar_width / 2, centre - half, bar_width, 2 * half), row.colour, {}});
        }
        if (playing) {
            // The playhead line is added last so it sits above the bars.
            const double x = MARGIN + double(model.playhead->frame) / double(*row.frames) * (width - 2 * MARGIN);
            items.push_back(WaveLine{{x, row.top + 37}, {x, row.top + height / 2 - 5}, QColor(TEXT), false});
        }
    }
    return items;
}

WaveformView::WaveformView(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle, so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WaveformView::set_model(WaveModel model)
{
    model_ = std::move(model);
    update();
}

void WaveformView::set_playhead(std::optional<Playhead> playhead)
{
    // Setting the same position again causes no repaint.
    if (playhead == model_.playhead) return;
    model_.playhead = playhead;
    update();
}

bool WaveformView::event(QEvent* event)
{
    // Returning true for every ToolTip event keeps the base class from showing a tooltip of its
    // own. The hint appears only over the lower half, and only when a result exists.
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    if (model_.output_frames && help->pos().y() >= height() / 2.0)
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("Drag STRETCHED into another program or a folder to use it as a WAV file. "
                                          "Ctrl+Shift+C copies it."),
                           this);
    else
        QToolTip::hideText();
    return true;
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(CARD));
    // Antialiasing is off so 1 px lines and thin bars fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const WaveItem& item : scene()) {
        if (const auto* text = std::get_if<WaveText>(&item)) {
            painter.setFont(ui_font(10, text->bold));
            painter.setPen(text->colour);
            const double text_width = painter.fontMetrics().horizontalAdvance(text->text) + 2.0;
            const double left = text->right_aligned ? text->at.x() - text_width : text->at.x();
            // Each text sits in a box 40 px tall centred on at.y. A right-aligned box ends at
            // at.x, and the measured width gets 2 px extra.
            painter.drawText(QRectF(left, text->at.y() - 20, text_width, 40),
                             Qt::AlignVCenter | (text->right_aligned ? Qt::AlignRight : Qt::AlignLeft), text->text);
        } else if (const auto* line = std::get_if<WaveLine>(&item)) {
            QPen pen(line->colour, 1);
            if (line->dashed) pen.setDashPattern({2, 4});
            painter.setPen(pen);
            painter.drawLine(line->from, line->to);
        } else if (const auto* box = std::get_if<WaveRect>(&item)) {
            // Boxes with an outline are drawn with a 1 px pen and the fill as brush; the others
            // are only filled.
            if (box->outline) {
                painter.setPen(QPen(*box->outline, 1));
                painter.setBrush(box->fill);
                painter.drawRect(box->rect);
            } else {
                painter.fillRect(box->rect, box->fill);
            }
        }
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // The selection tool works on the upper row only, so a press on the lower one may begin a drag out.
    if (event->position().y() >= height() / 2.0) lower_press_ = event->position();
    emit pressed(event->position());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    emit dragged(event->position());
    // result_dragged fires once per press, because the stored point is cleared. For example, with
    // a start distance of 10, a move of (6, 5) has a Manhattan length of 11 and counts as a drag.
    if (lower_press_ &&
        (event->position() - *lower_press_).manhattanLength() >= QApplication::startDragDistance()) {
        lower_press_.reset();
        emit result_dragged();
    }
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Clearing here keeps a later move without a new press from starting a drag out.
    lower_press_.reset();
    emit released(event->position());
}

}  // namespace velloran::app

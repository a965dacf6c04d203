/*
 * Draws the library preview strip and turns clicks on it into waveform fractions. show_preview
 * resets every piece of state, and show_failure and clear go through it. A new file therefore
 * never keeps the old playhead, reason or tooltip. set_playhead repaints only on a change.
 * paintEvent draws the failure reason, the peaks scaled to the largest one, the text line, and
 * then the playhead over them. The 12 px side margins used in paintEvent are the ones fraction_at
 * inverts, so a click maps to the point drawn under it.
 */
#include "app/preview_canvas.h"

#include "app/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace velloran::app {

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(CARD));
    setPalette(colours);
    // The drawing depends on this height: the top 20 px hold the text line, and the waveform stays
    // 20 px from both edges.
    setFixedHeight(105);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PreviewCanvas::show_preview(std::vector<double> peaks, QString text)
{
    peaks_ = std::move(peaks);
    text_ = std::move(text);
    failure_.clear();
    playhead_.reset();
    position_.clear();
    setToolTip(QString());
    // The pointing hand appears only when there is a waveform to click, matching the check in
    // mousePressEvent.
    setCursor(peaks_.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void PreviewCanvas::set_playhead(std::optional<double> fraction, QString position)
{
    // Clamping before the comparison means a value that clamps to the current playhead causes no
    // repaint. For example, 1.3 while at 1.0.
    if (fraction) fraction = std::clamp(*fraction, 0.0, 1.0);
    if (fraction == playhead_ && position == position_) return;
    playhead_ = fraction;
    position_ = std::move(position);
    update();
}

// The waveform spans the canvas less 12 px on either side.
double PreviewCanvas::fraction_at(double x) const { return std::clamp((x - 12) / std::max(1.0, width() - 24.0), 0.0, 1.0); }

void PreviewCanvas::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, an empty waveform or a missing handler fall through to QWidget's default
    // handling.
    if (event->button() != Qt::LeftButton || peaks_.empty() || !clicked) return QWidget::mousePressEvent(event);
    clicked(fraction_at(event->position().x()));
}

void PreviewCanvas::show_failure(QString text, QString failure)
{
    // show_preview clears the reason and the tooltip, so both are set after it.
    show_preview({}, std::move(text));
    failure_ = std::move(failure);
    setToolTip(failure_);  // the whole reason, should the strip cut it short
}

void PreviewCanvas::clear() { show_preview({}, {}); }

void PreviewCanvas::draw_failure(QPainter& painter) const
{
    // Wrapped across the strip below the file's name, at most as many lines as fit, the last one cut
    // short with "…" when the reason is longer.
    const QRectF room = QRectF(rect()).adjusted(12, 22, -12, -6);
    const QFontMetrics metrics(font());
    // At least one line is allowed, even when the room is shorter than one line spacing.
    const int most_lines = std::max(1, int(room.height()) / metrics.lineSpacing());
    QStringList lines;
    QTextLayout layout(failure_, font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        // On the last line that fits, all the remaining text is elided into that one line instead
        // of being laid out further.
        if (lines.size() + 1 == most_lines) {
            lines << metrics.elidedText(failure_.mid(line.textStart()), Qt::ElideRight, int(room.width()));
            break;
        }
        lines << failure_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    painter.setPen(QColor(WARNING));
    // Centres the block of lines vertically within the room.
    const double top = room.top() + (room.height() - lines.size() * metrics.lineSpacing()) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(room.left(), top + i * metrics.lineSpacing() + metrics.ascent()), lines[i]);
}

void PreviewCanvas::paintEvent(QPaintEvent*)
{
    // A cleared canvas draws nothing over the Window colour filled by autoFillBackground.
    if (peaks_.empty() && text_.isEmpty()) return;
    QPainter painter(this);
    if (!failure_.isEmpty()) draw_failure(painter);
    const double w = width(), h = height();
    const double n = double(peaks_.size());
    // The loudest peak reaches to 20 px from the top and bottom edges.
    const double largest = std::max(1e-9, peaks_.empty() ? 0.0 : *std::ranges::max_element(peaks_));
    painter.setPen(QPen(QColor(CYAN), 1));
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
        // Peaks are spaced evenly across w - 24 px. For example, 600 peaks on a 624 px canvas sit
        // 1 px apart, starting at x = 12.
        const double x = 12 + double(i) * (w - 24) / std::max(1.0, n);
        const double half = peaks_[i] / largest * (h / 2 - 20);
        painter.drawLine(QPointF(x, h / 2 - half), QPointF(x, h / 2 + half));
    }
    painter.setPen(QColor(MUTED));
    const QFontMetrics metrics(font());
    // Anchored at its left middle at (12, 10).
    const double text_middle = 10 + (metrics.ascent() - metrics.descent()) / 2.0;
    painter.drawText(QPointF(12, text_middle), text_);
    if (playhead_) {
        // The inverse of fraction_at, so the line stands where a click at that fraction would
        // land.
        const double x = 12 + *playhead_ * (w - 24);
        painter.setPen(QPen(QColor(TEXT), 2));
        painter.drawLine(QPointF(x, 20), QPointF(x, h - 6));
        painter.setPen(QColor(TEXT));
        // The position text is right-aligned on the same baseline as the text line.
        painter.drawText(QPointF(w - 12 - metrics.horizontalAdvance(position_), text_middle), position_);
    }
}

}  // namespace velloran::app

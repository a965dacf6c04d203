#include "app/preview_canvas.h"

#include "app/theme.h"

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
    setFixedHeight(105);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PreviewCanvas::show_preview(std::vector<double> peaks, QString text)
{
    peaks_ = std::move(peaks);
    text_ = std::move(text);
    failure_.clear();
    setToolTip(QString());
    update();
}

void PreviewCanvas::show_failure(QString text, QString failure)
{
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
    const int most_lines = std::max(1, int(room.height()) / metrics.lineSpacing());
    QStringList lines;
    QTextLayout layout(failure_, font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        if (lines.size() + 1 == most_lines) {
            lines << metrics.elidedText(failure_.mid(line.textStart()), Qt::ElideRight, int(room.width()));
            break;
        }
        lines << failure_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    painter.setPen(QColor(WARNING));
    const double top = room.top() + (room.height() - lines.size() * metrics.lineSpacing()) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(room.left(), top + i * metrics.lineSpacing() + metrics.ascent()), lines[i]);
}

void PreviewCanvas::paintEvent(QPaintEvent*)
{
    if (peaks_.empty() && text_.isEmpty()) return;
    QPainter painter(this);
    if (!failure_.isEmpty()) draw_failure(painter);
    const double w = width(), h = height();
    const double n = double(peaks_.size());
    // The loudest peak reaches to 20 px from the top and bottom edges.
    const double largest = std::max(1e-9, peaks_.empty() ? 0.0 : *std::ranges::max_element(peaks_));
    painter.setPen(QPen(QColor(CYAN), 1));
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
        const double x = 12 + double(i) * (w - 24) / std::max(1.0, n);
        const double half = peaks_[i] / largest * (h / 2 - 20);
        painter.drawLine(QPointF(x, h / 2 - half), QPointF(x, h / 2 + half));
    }
    painter.setPen(QColor(MUTED));
    const QFontMetrics metrics(font());
    // Anchored at its left middle at (12, 10).
    painter.drawText(QPointF(12, 10 + (metrics.ascent() - metrics.descent()) / 2.0), text_);
}

}  // namespace velloran::app

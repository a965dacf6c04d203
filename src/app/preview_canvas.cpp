#include "app/preview_canvas.h"

#include "app/theme.h"

#include <QPainter>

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
    update();
}

void PreviewCanvas::clear() { show_preview({}, {}); }

void PreviewCanvas::paintEvent(QPaintEvent*)
{
    if (peaks_.empty() && text_.isEmpty()) return;
    QPainter painter(this);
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

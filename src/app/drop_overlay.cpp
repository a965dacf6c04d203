/*
 * Covers a target widget with a card-coloured panel, an outline and centred text while a file is
 * dragged over the window. show_over moves the overlay into the target's parent, copies the
 * target's geometry and raises it above its siblings, so one overlay can cover different targets
 * without being laid out by them. paintEvent then draws the outline in CYAN or WARNING and centres
 * the heading with an optional muted detail line under it.
 */
#include "app/drop_overlay.h"

#include "app/theme.h"

#include <QPainter>

namespace velloran::app {

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent)
{
    // Pointer input passes through to the widgets beneath, and the overlay never takes focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void DropOverlay::show_over(QWidget* target, const QString& heading, const QString& detail, bool accepted)
{
    target_ = target;
    heading_ = heading;
    detail_ = detail;
    accepted_ = accepted;
    // Reparenting makes the target's geometry valid in the overlay's own coordinates; a reparented
    // widget is hidden, so show() follows.
    setParent(target->parentWidget());
    setGeometry(target->geometry());
    raise();
    show();
    update();
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    constexpr int OUTLINE_PX = 2;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(CARD));
    const QColor outline(accepted_ ? CYAN : WARNING);
    painter.fillRect(QRect(0, 0, width(), OUTLINE_PX), outline);
    painter.fillRect(QRect(0, height() - OUTLINE_PX, width(), OUTLINE_PX), outline);
    painter.fillRect(QRect(0, 0, OUTLINE_PX, height()), outline);
    painter.fillRect(QRect(width() - OUTLINE_PX, 0, OUTLINE_PX, height()), outline);

    // The heading in the file name line's font, the detail under it like the file info line.
    const QFont heading_font = ui_font(16, true);
    const QFont detail_font = ui_font(10);
    const QFontMetrics heading_metrics(heading_font);
    const QFontMetrics detail_metrics(detail_font);
    // Text keeps a 20 px margin on each side and is elided in the middle to fit.
    const int room = width() - 40;
    const int gap = detail_.isEmpty() ? 0 : 7;
    const int block = heading_metrics.height() + (detail_.isEmpty() ? 0 : gap + detail_metrics.height());
    // The heading and detail are centred as one block: with height 200, a 24 px heading, a 7 px
    // gap and a 14 px detail, the block is 45 px and starts at 77.
    int top = (height() - block) / 2;
    painter.setFont(heading_font);
    painter.setPen(accepted_ ? QColor(TEXT) : QColor(WARNING));
    painter.drawText(QRect(20, top, room, heading_metrics.height()), Qt::AlignCenter,
                     heading_metrics.elidedText(heading_, Qt::ElideMiddle, room));
    // With no detail there is no gap, and the heading alone is centred.
    if (detail_.isEmpty()) return;
    top += heading_metrics.height() + gap;
    painter.setFont(detail_font);
    painter.setPen(QColor(MUTED));
    painter.drawText(QRect(20, top, room, detail_metrics.height()), Qt::AlignCenter,
                     detail_metrics.elidedText(detail_, Qt::ElideMiddle, room));
}

}  // namespace velloran::app

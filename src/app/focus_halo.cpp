/*
 * Draws a CYAN ring around a control as a sibling widget in the control's parent, sized GAP_PX +
 * RING_PX larger on each side. An event filter on the control repositions the ring and shows it
 * only while the control is visible and focused, whenever focus, place, size, visibility or
 * enabled state changes.
 */
#include "app/focus_halo.h"

#include "app/theme.h"

#include <QEvent>
#include <QPainter>

namespace velloran::app {

// The control must already have a parent, since the halo lives there and shares its coordinates.
FocusHalo::FocusHalo(QWidget* control) : QWidget(control->parentWidget()), control_(control)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    control->installEventFilter(this);
    follow();
}

bool FocusHalo::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
        follow();
        break;
    default:
        break;
    }
    // The event is only watched, never consumed, so the control handles it as usual.
    return QWidget::eventFilter(watched, event);
}

void FocusHalo::follow()
{
    // OUTSET is 4: a 100×30 control at (10, 10) gives a halo at (6, 6), 108×38.
    constexpr int OUTSET = GAP_PX + RING_PX;
    setGeometry(control_->geometry().adjusted(-OUTSET, -OUTSET, OUTSET, OUTSET));
    // Kept just below the control in stacking order, so the control covers the middle and only the
    // gap and ring show.
    stackUnder(control_);
    setVisible(control_->isVisible() && control_->hasFocus());
}

void FocusHalo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor ring(CYAN);
    painter.fillRect(QRect(0, 0, width(), RING_PX), ring);
    painter.fillRect(QRect(0, height() - RING_PX, width(), RING_PX), ring);
    painter.fillRect(QRect(0, 0, RING_PX, height()), ring);
    painter.fillRect(QRect(width() - RING_PX, 0, RING_PX, height()), ring);
}

}  // namespace velloran::app

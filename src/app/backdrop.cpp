/*
 * Paints the background as STRIPE_COUNT horizontal bands whose colours slide through a five-colour
 * cycle. advance moves the shared phase tick_ and asks for a repaint, and paintEvent reads it for
 * every stripe. The widget is marked opaque because each paint covers it fully.
 */
#include "app/backdrop.h"

#include "app/theme.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace velloran::app {
namespace {

constexpr std::array<std::array<int, 3>, 5> PALETTE{{
    {43, 219, 227}, {54, 86, 177}, {102, 52, 137}, {233, 78, 104}, {253, 170, 119},
}};

}  // namespace

QColor stripe_colour(int index, double tick)
{
    // Index 35 at tick 0 gives p = 35/70 × 4 = 2.0, exactly palette entry 2; fmod keeps an
    // ever-growing tick inside the cycle.
    const double p = std::fmod(double(index) / STRIPE_COUNT * 4.0 + tick, 5.0);
    const int first = static_cast<int>(std::floor(p));
    const auto& a = PALETTE[first % 5];
    const auto& b = PALETTE[(first + 1) % 5];
    const double f = std::fmod(p, 1.0);
    const auto blend = [f](int from, int to) { return static_cast<int>(from * (1.0 - f) + to * f); };
    return QColor(blend(a[0], b[0]), blend(a[1], b[1]), blend(a[2], b[2]));
}

Backdrop::Backdrop(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Backdrop::advance()
{
    tick_ += 0.012;
    update();
}

QRectF Backdrop::stripe_rect(int index, int width, int height)
{
    const double top = double(index) * height / STRIPE_COUNT;
    // At height 700, stripe 0 spans 0 to 11: the extra pixel hides seams left by fractional edges.
    const double bottom = double(index + 1) * height / STRIPE_COUNT + 1.0;
    return QRectF(QPointF(0.0, top), QPointF(width, bottom));
}

void Backdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(BG));
    for (int i = 0; i < STRIPE_COUNT; ++i)
        painter.fillRect(stripe_rect(i, width(), height()), stripe_colour(i, tick_));
}

}  // namespace velloran::app

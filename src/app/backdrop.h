// The animated stripes behind the page; only the window's 6 px border shows them.
#pragma once

#include <QColor>
#include <QWidget>

namespace velloran::app {

inline constexpr int STRIPE_COUNT = 70;

// The fill of stripe `index` at animation phase `tick`: a blend of two neighbours of a five-colour
// cycle, so the stripes run through four palette steps from top to bottom.
QColor stripe_colour(int index, double tick);

class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* parent);

    // One animation step: the pattern moves by 0.012 of a palette step.
    void advance();
    double tick() const { return tick_; }
    // The rectangle of stripe `index` for a window of `width` x `height`; each overlaps the next by a pixel.
    static QRectF stripe_rect(int index, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double tick_ = 0.0;
};

}  // namespace velloran::app

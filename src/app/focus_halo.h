// A focus ring around a control rather than on it, for a control filled with the ring's own colour.
#pragma once

#include <QWidget>

namespace velloran::app {

// Drawn in the control's parent: a 2 px CYAN ring with a 2 px gap of the page around the control
// while the control has the focus, so the CYAN stretch button shows the same ring as every other
// control. It follows the control's place and takes no pointer input.
class FocusHalo : public QWidget {
    Q_OBJECT
public:
    explicit FocusHalo(QWidget* control);

    static constexpr int GAP_PX = 2;
    static constexpr int RING_PX = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QWidget* control_;
};

}  // namespace velloran::app

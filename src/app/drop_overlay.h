// What a file dragged over the window will do, shown over the place it will land before the drop.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace velloran::app {

// Covers its target (the main page's drop card, or the whole library page) while a drag is over the
// window: a 2 px CYAN outline and the file it will open, or a WARNING outline and why it will not.
class DropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropOverlay(QWidget* parent);

    void show_over(QWidget* target, const QString& heading, const QString& detail, bool accepted);

    const QString& heading() const { return heading_; }
    const QString& detail() const { return detail_; }
    bool accepted() const { return accepted_; }
    QWidget* target() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> target_;
    QString heading_;
    QString detail_;
    bool accepted_ = false;
};

}  // namespace velloran::app

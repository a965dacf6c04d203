// The library page's preview: a waveform from at most 600 peaks and a line of facts about the file,
// or the file's name and why it cannot be previewed.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace velloran::app {

class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);

    // Peak magnitudes to draw and the text above them; an empty list leaves the canvas empty.
    void show_preview(std::vector<double> peaks, QString text);
    // In the waveform's place, why the file named by `text` cannot be previewed, in the warning colour.
    void show_failure(QString text, QString failure);
    void clear();

    const std::vector<double>& peaks() const { return peaks_; }
    const QString& text() const { return text_; }
    const QString& failure() const { return failure_; }

protected:
    // Repainted at every size change, so the waveform always spans the current width.
    void paintEvent(QPaintEvent* event) override;

private:
    void draw_failure(QPainter& painter) const;

    std::vector<double> peaks_;
    QString text_;
    QString failure_;
};

}  // namespace velloran::app

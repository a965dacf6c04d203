// The library page's preview: a waveform from at most 600 peaks and a line of facts about the file.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace velloran::app {

class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);

    // Peak magnitudes to draw and the text above them; an empty list leaves the canvas empty.
    void show_preview(std::vector<double> peaks, QString text);
    void clear();

    const std::vector<double>& peaks() const { return peaks_; }
    const QString& text() const { return text_; }

protected:
    // Repainted at every size change, so the waveform always spans the current width.
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> peaks_;
    QString text_;
};

}  // namespace velloran::app

// The library page's preview: a waveform from at most 600 peaks and a line of facts about the file,
// or the file's name and why it cannot be previewed; while the preview plays, a playhead and its
// position. A click on the waveform asks to play from that point.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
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
    // The playhead at `fraction` (0 to 1) of the waveform with its position text, or none.
    void set_playhead(std::optional<double> fraction, QString position = {});

    // Told the fraction (0 to 1) of the waveform clicked with the primary button.
    std::function<void(double fraction)> clicked;

    std::optional<double> playhead() const { return playhead_; }
    const QString& position_text() const { return position_; }
    // The fraction of the waveform under a point of the canvas, 0 to 1.
    double fraction_at(double x) const;

    const std::vector<double>& peaks() const { return peaks_; }
    const QString& text() const { return text_; }
    const QString& failure() const { return failure_; }

protected:
    // Repainted at every size change, so the waveform always spans the current width.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void draw_failure(QPainter& painter) const;

    std::vector<double> peaks_;
    QString text_;
    QString failure_;
    std::optional<double> playhead_;
    QString position_;
};

}  // namespace velloran::app

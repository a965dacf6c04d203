// The two-row overview of the loaded sample and the stretched result, with the selection and beat grid.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::app {

using FrameRange = std::pair<std::int64_t, std::int64_t>;  // [start, end) in frames

// Where playback stands on one row.
struct Playhead {
    bool stretched = false;  // the lower row; otherwise the upper one
    std::int64_t frame = 0;  // in that row's own frames
    bool operator==(const Playhead&) const = default;
};

// What the view shows; the owner fills it and hands it over whole.
struct WaveModel {
    std::vector<double> original_peaks;
    std::vector<double> output_peaks;
    std::optional<std::size_t> source_frames;  // absent before a load
    std::optional<std::size_t> output_frames;  // absent without a result
    int rate = 44100;
    std::optional<FrameRange> selection;      // marked on the upper row
    std::optional<FrameRange> output_region;  // marked on the lower row
    QString bpm;                              // tempo hint, empty for none
    std::int64_t beat_origin_frame = 0;       // a source frame the beat grid runs through
    std::optional<Playhead> playhead;         // only while a row plays
    QString output_note;                      // beside the STRETCHED label, in the warning colour
};

struct WaveText {
    QPointF at;  // vertically centred here; left end at `at` or, when right_aligned, right end
    QString text;
    QColor colour;
    bool bold = false;
    bool right_aligned = false;
};
struct WaveLine {
    QPointF from, to;
    QColor colour;
    bool dashed = false;  // 2 px on, 4 px off
};
struct WaveRect {
    QRectF rect;
    QColor fill;
    std::optional<QColor> outline;
};
using WaveItem = std::variant<WaveText, WaveLine, WaveRect>;

// Every item of the view for a canvas of `width` x `height` pixels, in drawing order.
std::vector<WaveItem> wave_scene(const WaveModel& model, int width, int height);

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent);

    void set_model(WaveModel model);
    // Moves the playhead alone; the rest of the model stays.
    void set_playhead(std::optional<Playhead> playhead);
    const WaveModel& model() const { return model_; }
    std::vector<WaveItem> scene() const { return wave_scene(model_, width(), height()); }
    QSize sizeHint() const override { return {600, 300}; }

signals:
    // Primary button pressed, moved while held, released; positions in canvas pixels.
    void pressed(QPointF position);
    void dragged(QPointF position);
    void released(QPointF position);
    // A press on the lower row moved far enough to count as dragging the result out.
    void result_dragged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WaveModel model_;
    std::optional<QPointF> lower_press_;  // where a press on the lower row began
};

}  // namespace velloran::app

/*
 * Tests wave_scene, which turns a WaveModel and a view size into a flat list of WaveItem variants
 * (texts, lines, rectangles) that the view then paints. The tests filter that list by kind and
 * check pixel positions. The numbers follow one layout: a 20 pixel margin each side, and two rows,
 * each half the view's height, with the original above the stretched result.
 */
#include "app/theme.h"
#include "app/waveform_view.h"

#include <gtest/gtest.h>

namespace velloran::app {
namespace {

// Keeps the scene's order, so indices into the result follow drawing order within one kind of
// item.
template <typename Item>
std::vector<Item> items_of(const std::vector<WaveItem>& scene)
{
    std::vector<Item> found;
    for (const WaveItem& item : scene)
        if (const auto* typed = std::get_if<Item>(&item)) found.push_back(*typed);
    return found;
}

// Only beat grid lines are dashed; centre lines and the playhead are solid, so filtering on dashed
// isolates the grid.
std::vector<WaveLine> beat_lines(const std::vector<WaveItem>& scene)
{
    std::vector<WaveLine> lines;
    for (const WaveLine& line : items_of<WaveLine>(scene))
        if (line.dashed) lines.push_back(line);
    return lines;
}

TEST(WaveScene, BeforeAnySampleOnlyLabelsDashesAndCentreLines)
{
    const auto scene = wave_scene(WaveModel{}, 1000, 300);
    // An empty model gives four texts and two centre lines, six items in all.
    ASSERT_EQ(scene.size(), 6u);
    const auto texts = items_of<WaveText>(scene);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "ORIGINAL");
    EXPECT_EQ(texts[1].text, "—");
    EXPECT_EQ(texts[2].text, "STRETCHED");
    EXPECT_EQ(texts[3].text, "—");
    EXPECT_EQ(texts[2].colour, QColor(CYAN));
    const auto lines = items_of<WaveLine>(scene);
    ASSERT_EQ(lines.size(), 2u);
    // With the requested height of 300 the centres lie at 88 and 238.
    EXPECT_EQ(lines[0].from, QPointF(20, 88));
    EXPECT_EQ(lines[0].to, QPointF(980, 88));
    EXPECT_EQ(lines[1].from.y(), 238);
}

TEST(WaveScene, RowsShowDurationsRegionsAndBarsOnOneScale)
{
    WaveModel model;
    model.rate = 44100;
    model.source_frames = 44100;
    model.output_frames = 88200;
    model.original_peaks = {0.5, 0.25};
    model.output_peaks = {2.0, 0.0, 1.0};
    model.selection = FrameRange(11025, 22050);
    model.output_region = FrameRange(0, 88200);
    // A width of 1040 leaves 1000 pixels to draw in, from x = 20 to 1020.
    const auto scene = wave_scene(model, 1040, 300);

    const auto texts = items_of<WaveText>(scene);
    EXPECT_EQ(texts[1].text, "1.000 s");
    EXPECT_TRUE(texts[1].right_aligned);
    EXPECT_EQ(texts[1].at, QPointF(1020, 21));
    EXPECT_EQ(texts[3].text, "2.000 s");

    const auto rects = items_of<WaveRect>(scene);
    ASSERT_EQ(rects.size(), 2u + 2u + 3u);  // two regions, then bars
    // The selection 11025–22050 of 44100 frames is 0.25 to 0.5 of the width, so it spans x = 270
    // to 520, between rows 37 and 145.
    EXPECT_EQ(rects[0].rect, QRectF(QPointF(20 + 250, 37), QPointF(20 + 500, 145)));
    EXPECT_EQ(rects[0].outline, QColor(CYAN));
    // Upper bars follow the upper region; both rows scale against the common maximum of 2.
    EXPECT_DOUBLE_EQ(rects[1].rect.height(), 2 * 0.5 / 2.0 * 35);
    EXPECT_DOUBLE_EQ(rects[1].rect.center().x(), 20);
    // With two peaks in the upper row, bar centres are 1000 / 2 = 500 pixels apart, and each bar
    // is 65% of that spacing wide.
    EXPECT_DOUBLE_EQ(rects[2].rect.center().x(), 20 + 500);
    EXPECT_DOUBLE_EQ(rects[1].rect.width(), 1000 / 2.0 * 0.65);
    // The lower row's region covers the whole output, offset by the row height: 150 + 37 = 187 and
    // 150 + 145 = 295.
    EXPECT_EQ(rects[3].rect, QRectF(QPointF(20, 187), QPointF(1020, 295)));
    EXPECT_DOUBLE_EQ(rects[4].rect.height(), 70);
    // A peak of 0 still draws a 1 pixel bar, so silence stays visible.
    EXPECT_DOUBLE_EQ(rects[5].rect.height(), 1.0);  // silence keeps half a pixel either side
}

TEST(WaveScene, BarsTakeTheSameShareOfTheirRowAtEverySize)
{
    WaveModel model;
    model.source_frames = 44100;
    model.original_peaks = {1.0};
    // A full-scale bar spans 7/15 of its row, each row being half the view: 70 px in a 300 px view.
    const struct { int height; double bar; } cases[] = {{150, 35.0}, {300, 70.0}, {600, 140.0}};
    for (const auto& c : cases) {
        const auto rects = items_of<WaveRect>(wave_scene(model, 1000, c.height));
        ASSERT_EQ(rects.size(), 1u) << c.height;
        EXPECT_DOUBLE_EQ(rects[0].rect.height(), c.bar) << c.height;
        EXPECT_DOUBLE_EQ(rects[0].rect.center().y(), c.height / 4.0 + 13) << c.height;
    }
}

TEST(WaveScene, ThePlayheadMarksItsRowWithALineAndThePosition)
{
    WaveModel model;
    model.rate = 1000;
    model.source_frames = 4000;
    model.output_frames = 8000;
    for (const bool stretched : {false, true}) {
        model.playhead = Playhead{stretched, 2000};
        const auto scene = wave_scene(model, 1040, 300);
        const double top = stretched ? 150 : 0;
        // The x position uses the frame count of the playhead's own row: on the stretched row 2000
        // / 8000 × 1000 = 250, so x = 270.
        const double x = 20 + 2000.0 / (stretched ? 8000 : 4000) * 1000;
        const auto lines = items_of<WaveLine>(scene);
        ASSERT_EQ(lines.size(), 3u) << stretched;  // each row's centre line, and the playhead on its row's
        // Lines come in row order: the upper centre line, the playhead if it is on the upper row,
        // the lower centre line, then the playhead if it is on the lower row.
        const WaveLine& line = lines[stretched ? 2 : 1];
        EXPECT_EQ(line.from, QPointF(x, top + 37));
        EXPECT_EQ(line.to, QPointF(x, top + 145));
        EXPECT_EQ(line.colour, QColor(TEXT));

        const auto texts = items_of<WaveText>(scene);
        ASSERT_EQ(texts.size(), 5u) << stretched;
        const WaveText& position = texts[stretched ? 4 : 2];
        // 2000 frames at a rate of 1000 read as 2.000 s.
        EXPECT_EQ(position.text, "2.000 s · ");
        EXPECT_TRUE(position.right_aligned);
        EXPECT_EQ(position.at.y(), top + 21);
        EXPECT_LT(position.at.x(), 1020 - 20);  // left of the duration
    }
    model.output_frames.reset();  // no result: nothing to mark on the lower row
    // Without output_frames, a playhead on the stretched row has no row to mark, so only the two
    // centre lines remain.
    EXPECT_EQ(items_of<WaveLine>(wave_scene(model, 1040, 300)).size(), 2u);
}

TEST(WaveScene, TheBeatGridIsThinnedToAboutOneLinePer18Pixels)
{
    WaveModel model;
    model.rate = 44100;
    model.source_frames = 30 * 44100;
    model.bpm = "128";
    // beat = 20,671.875 frames, 65 beats, step 2: beats 0, 2, ... 64.
    const auto lines = beat_lines(wave_scene(model, 1000, 300));
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_DOUBLE_EQ(lines[0].from.x(), 20.0);
    EXPECT_DOUBLE_EQ(lines[1].from.x(), 20 + 2 * 20671.875 / (30 * 44100) * 960);
    // The dashes start one pixel below the row's region top of 37 and end at its bottom of 145.
    EXPECT_DOUBLE_EQ(lines[0].from.y(), 38);
    EXPECT_DOUBLE_EQ(lines[0].to.y(), 145);

    model.bpm.clear();
    // With no tempo, or no source length to place the beats on, no grid is drawn.
    EXPECT_TRUE(beat_lines(wave_scene(model, 1000, 300)).empty());
    model.bpm = "120";
    model.source_frames.reset();
    EXPECT_TRUE(beat_lines(wave_scene(model, 1000, 300)).empty());
}

}  // namespace
}  // namespace velloran::app

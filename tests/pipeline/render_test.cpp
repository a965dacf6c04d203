/*
 * Tests render and render_selection by building tonal material (a decaying 110 Hz sine, optionally
 * repeated) and a one-bar drum loop in code, running them through the pipeline, and checking the
 * results. The checks cover error messages, which engine and finishing stages ran, cancellation,
 * identical output across thread counts, output length and pitch, and how selections are cropped
 * or spliced back. render_recorded swaps in its own settings.report to capture every progress
 * text. pipeline_texts filters those texts down to the pipeline's three, and engine_keys turns the
 * optional detail fields into a set. message_of turns a UserError into its message string, so
 * expectations compare exact wording.
 */
#include "pipeline/render.h"

#include "fixtures/drum_loop_fixture.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velloran::pipeline {
namespace {

using audio_engine::validate_audio;
using fixtures::sine;

// These must match render's wording exactly, since pipeline_texts, the mode table and the cancel
// cases compare by string equality.
const std::string FINDING = "Finding the note and its attacks...";
const std::string BALANCE = "Preserving bass and brightness...";
const std::string TAILS = "Softening decays before quiet gaps...";

// A bass note: a 110 Hz tone that starts at once and decays slowly over `seconds`.
AudioBuffer bass_note(double seconds, int channels, int rate)
{
    // The frame count truncates toward zero: 0.3 s at 44100 gives 13230 frames.
    AudioBuffer audio = sine(std::size_t(seconds * rate), channels, rate, 110.0, 0.6);
    // Every channel gets the same envelope, which falls by a factor of e per second, so a 0.3 s
    // note ends at about 0.74 of its starting level.
    for (std::size_t i = 0; i < audio.frames; ++i)
        for (int c = 0; c < channels; ++c) audio.at(i, c) *= float(std::exp(-double(i) / rate));
    return audio;
}

// Concatenates `times` copies of `part`. Copy t starts at sample t * part.size(), counted in
// interleaved samples: two copies of 13230 stereo frames make 26460 frames, and the second copy
// starts at sample 26460.
AudioBuffer repeated(const AudioBuffer& part, int times)
{
    AudioBuffer audio(part.frames * times, part.channels);
    for (int t = 0; t < times; ++t) std::copy(part.samples.begin(), part.samples.end(), audio.samples.begin() + t * part.size());
    return audio;
}

// One bar of kicks, snares and hats; at 240 bpm it lasts one second.
AudioBuffer drum_loop(int channels, int rate)
{
    // Fields not set here keep the fixture's defaults; only rate, tempo and channel count are
    // pinned.
    fixtures::DrumLoopOptions options;
    options.rate = rate;
    options.bpm = 240.0;
    options.channels = channels;
    return fixtures::drum_loop(options).audio;
}

// The pipeline's own texts, in the order they were reported (the engines' texts left out).
std::vector<std::string> pipeline_texts(const std::vector<std::string>& texts)
{
    // Keeps order and duplicates, so a stage that reported twice or out of turn fails the
    // comparison.
    std::vector<std::string> own;
    for (const auto& t : texts)
        if (t == FINDING || t == BALANCE || t == TAILS) own.push_back(t);
    return own;
}

// The engine-specific keys present in a details record.
std::set<std::string> engine_keys(const RenderDetails& d)
{
    // A field adds its key only when it holds a value. The engine field adds its value as well, so
    // two engines with the same fields still give different sets.
    std::set<std::string> keys;
    if (d.grain_ms) keys.insert("grain_ms");
    if (d.search_ms) keys.insert("search_ms");
    if (d.engine) keys.insert("engine=" + *d.engine);
    if (d.transient_resets) keys.insert("transient_resets");
    if (d.attacks) keys.insert("attacks");
    if (d.slices) keys.insert("slices");
    return keys;
}

struct Recorded {
    RenderResult result;
    std::vector<std::string> texts;
};

Recorded render_recorded(const AudioBuffer& audio, int rate, RenderSettings settings)
{
    std::vector<std::string> texts;
    // The lambda holds a reference to the local texts, which is only moved out after render has
    // returned. `settings` is taken by value, so the caller's report is left as it was.
    settings.report = [&texts](const std::string& text) { texts.push_back(text); };
    RenderResult result = render(audio, rate, settings);
    return {std::move(result), std::move(texts)};
}

RenderSettings settings(double ratio, std::optional<std::string> mode = std::nullopt)
{
    RenderSettings s;
    s.ratio = ratio;
    s.mode = std::move(mode);
    return s;
}

// Returns what() of a UserError, or "(no error)" if the call returns. Any other exception, such as
// RenderCancelled, propagates out and fails the test.
template <typename F>
std::string message_of(F&& call)
{
    try {
        call();
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Render, RefusesRatiosOutsideOneToFour)
{
    const AudioBuffer audio = bass_note(0.2, 1, 44100);
    // Both bounds are inclusive, so 0.99 and 4.01 sit just outside them. NaN compares false
    // against any bound, so it is listed on its own to require that it, too, is refused.
    for (double ratio : {0.99, 4.01, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(message_of([&] { render(audio, 44100, settings(ratio)); }), "Choose a length multiplier from 1x to 4x.")
            << ratio;
    }
}

TEST(Render, SizeLimitCountsEverySampleOfTheStretchedResult)
{
    // 7,500,000 stereo frames at 4x make exactly 60,000,000 samples: allowed, so the render gets as far
    // as the mode check. One frame more is too large.
    const RenderSettings unknown_mode = settings(4.0, "bogus");
    EXPECT_EQ(message_of([&] { render(AudioBuffer(7'500'000, 2), 44100, unknown_mode); }),
              "Choose Bass Mode, Drums Mode or Traditional Mode.");
    // 7,500,001 × 2 × 4 = 60,000,008 samples. The size message appearing instead of the mode
    // message shows that the size check runs before the mode is looked at.
    EXPECT_EQ(message_of([&] { render(AudioBuffer(7'500'001, 2), 44100, unknown_mode); }),
              "The stretched result is too large. Trim the sample or reduce its length multiplier.");
}

TEST(Render, PassesValidationErrorsThrough)
{
    AudioBuffer audio = bass_note(0.2, 1, 44100);
    // A single NaN anywhere is enough, and the validator's message comes back unchanged.
    audio.samples[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message_of([&] { render(audio, 44100); }), "The audio contains invalid floating-point samples.");
}

// One row per mode scenario: the mode key (or none), the drum_loop hint, the expected engine keys
// and the expected pipeline texts.
struct ModeCase {
    const char* name;
    std::optional<std::string> mode;
    bool drum_loop;
    std::set<std::string> engine_keys;
    std::vector<std::string> pipeline_texts;  // with balance and tails on, at 2x
};

// Rows show that an explicit "sustain" wins over the drum_loop hint, while no mode plus the hint
// selects the drum engine. The drum engine rows expect no pipeline texts at all, not even FINDING.
const ModeCase MODES[] = {
    {"sustain", "sustain", false, {"grain_ms", "search_ms"}, {FINDING, BALANCE, TAILS}},
    {"sustain_despite_drum_loop", "sustain", true, {"grain_ms", "search_ms"}, {FINDING, BALANCE, TAILS}},
    {"default_is_sustain", std::nullopt, false, {"grain_ms", "search_ms"}, {FINDING, BALANCE, TAILS}},
    {"traditional", "traditional", false, {"engine=traditional", "transient_resets"}, {FINDING, BALANCE, TAILS}},
    {"drums", "drums", false, {"engine=drum_loop", "attacks", "slices"}, {}},
    {"drum_loop_without_mode", std::nullopt, true, {"engine=drum_loop", "attacks", "slices"}, {}},
};

class RenderModes : public testing::TestWithParam<ModeCase> {};

TEST_P(RenderModes, RunTheirStagesAndReportTheirKeys)
{
    const ModeCase& c = GetParam();
    // Two 0.3 s stereo notes make 26460 frames, so the 2x result must hold 52920.
    const AudioBuffer audio = repeated(bass_note(0.3, 2, 44100), 2);
    RenderSettings chosen = settings(2.0, c.mode);
    chosen.drum_loop = c.drum_loop;
    const auto [result, texts] = render_recorded(audio, 44100, chosen);
    const RenderDetails& d = result.details;

    EXPECT_EQ(engine_keys(d), c.engine_keys);
    EXPECT_EQ(pipeline_texts(texts), c.pipeline_texts);
    // Only the modes that run the finishing stages are checked for order. The ASSERT keeps
    // texts.size() - 2 from indexing outside a shorter list.
    if (!c.pipeline_texts.empty()) {
        // The finishing stages come after everything the engine said.
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts.front(), FINDING);
        EXPECT_EQ(texts[texts.size() - 2], BALANCE);
        EXPECT_EQ(texts.back(), TAILS);
    }
    // Comparing the optional with a string is false when it is empty, so sustain renders, which
    // report no engine, take the else branch.
    const bool drums = d.engine == "drum_loop";
    if (drums) {
        // Nothing but the engine runs; the analysis holds only the hits.
        EXPECT_FALSE(d.analysis.bass_detected || d.analysis.low_energy_percent || d.analysis.dominant_low_hz);
        // Dereferencing attacks is valid here because every drum_loop row expects the attacks key.
        EXPECT_EQ(d.analysis.attacks, *d.attacks);
        EXPECT_EQ(d.slices, static_cast<int>(d.attacks->size()));
        EXPECT_FALSE(d.tonal_correction_db);
        EXPECT_EQ(d.tail_smoothing.regions, 0);
        EXPECT_FALSE(d.tail_smoothing.ranges);
    } else {
        EXPECT_TRUE(d.analysis.bass_detected && d.analysis.low_energy_percent);
        EXPECT_TRUE(d.tonal_correction_db);
        EXPECT_TRUE(d.tail_smoothing.ranges);  // the stage ran (the source is long enough to judge)
    }
    // A ratio of 2 exactly doubles the frame count, and duration and peak are taken from the
    // stretched audio, not the source.
    EXPECT_EQ(result.audio.frames, 2 * audio.frames);
    EXPECT_DOUBLE_EQ(d.duration, double(result.audio.frames) / 44100);
    EXPECT_EQ(d.peak, peak_level(result.audio));
    EXPECT_FALSE(d.selection || d.cropped);
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderModes, testing::ValuesIn(MODES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Render, RefusesUnknownModes)
{
    // Modes are matched by key ("sustain", "traditional", "drums"), so the user-facing label is
    // refused with the same message as a bogus mode.
    EXPECT_EQ(message_of([] { render(bass_note(0.2, 1, 44100), 44100, settings(2.0, "Bass Mode")); }),
              "Choose Bass Mode, Drums Mode or Traditional Mode.");
}

TEST(Render, FinishingStagesFollowTheirOptions)
{
    const AudioBuffer audio = repeated(bass_note(0.3, 1, 44100), 2);
    RenderSettings plain = settings(2.0);
    plain.balance = false;
    plain.tail_smoothing = false;
    const auto [result, texts] = render_recorded(audio, 44100, plain);
    // With both finishing options off, only the analysis text is left.
    EXPECT_EQ(pipeline_texts(texts), std::vector<std::string>{FINDING});
    EXPECT_FALSE(result.details.tonal_correction_db);
    EXPECT_EQ(result.details.tail_smoothing.regions, 0);
    EXPECT_FALSE(result.details.tail_smoothing.ranges);
}

TEST(Render, RatioOneKeepsTheLengthAndSkipsTheFinishingStages)
{
    const AudioBuffer audio = bass_note(0.3, 2, 48000);
    for (const char* mode : {"sustain", "traditional"}) {
        const auto [result, texts] = render_recorded(audio, 48000, settings(1.0, mode));
        EXPECT_EQ(result.audio.frames, audio.frames) << mode;
        // The whole list is compared unfiltered, so at ratio 1 the engine reports nothing either;
        // only FINDING appears.
        EXPECT_EQ(texts, std::vector<std::string>{FINDING}) << mode;
        EXPECT_FALSE(result.details.tonal_correction_db) << mode;
        EXPECT_EQ(result.details.tail_smoothing.regions, 0) << mode;
        EXPECT_FALSE(result.details.tail_smoothing.ranges) << mode;
    }
}

TEST(Render, ACancelStopsTheRenderAtItsNextCheckInEveryStage)
{
    // The flag is set while the named text is being reported, as a window's Cancel would between
    // two texts; the render must end without another text and without a result.
    const struct { const char* mode; std::string cancelling_text; } cases[] = {
        {"sustain", FINDING},
        {"sustain", "Matching sustain waveforms... 10%"},
        {"sustain", BALANCE},
        {"sustain", TAILS},
        {"traditional", "Stretching with automatic overlap envelopes... 40%"},
        {"traditional", TAILS},
        {"drums", "Finding drum hits..."},
        {"drums", "Spacing drum hits with silence..."},
    };
    // The sustain and traditional cases run on the tonal material; the drums cases run on the drum
    // loop.
    const AudioBuffer tonal = repeated(bass_note(0.3, 2, 44100), 2);
    const AudioBuffer drums = drum_loop(2, 44100);
    // On several threads a cancel is also noticed on the helper threads.
    for (unsigned threads : {1u, 3u}) {
        for (const auto& c : cases) {
            // A fresh flag for each case, so one case's cancel cannot carry into the next.
            CancelFlag cancel{false};
            std::vector<std::string> texts;
            RenderSettings cancellable = settings(2.0, c.mode);
            cancellable.threads = threads;
            // The reporter gets both the callback and the flag. The callback raises the flag while
            // its own text is being reported, the same moment a window's Cancel would land.
            cancellable.report = ProgressReporter(
                [&](const std::string& text) {
                    texts.push_back(text);
                    if (text == c.cancelling_text) cancel = true;
                },
                &cancel);
            const AudioBuffer& audio = std::string(c.mode) == "drums" ? drums : tonal;
            EXPECT_THROW(render(audio, 44100, cancellable), RenderCancelled)
                << c.mode << ": " << c.cancelling_text << ", " << threads << " threads";
            ASSERT_FALSE(texts.empty()) << c.mode;
            // The cancelling text must be the last one seen: no stage reports after the cancel is
            // noticed.
            EXPECT_EQ(texts.back(), c.cancelling_text) << c.mode;
        }
    }

    // Cancelled before it starts, a render reports nothing.
    CancelFlag cancelled{true};
    int reports = 0;
    RenderSettings late = settings(2.0, "traditional");
    late.report = ProgressReporter([&](const std::string&) { ++reports; }, &cancelled);
    // The flag is already set, so render must throw before its first report.
    EXPECT_THROW(render(tonal, 44100, late), RenderCancelled);
    EXPECT_EQ(reports, 0);
}

// However many threads a render is given, its output and details are those of the render on one
// thread, bit for bit: mono, stereo and more channels than threads, with both finishing stages.
TEST(Render, EveryThreadCountGivesTheSameOutputBitForBit)
{
    // Each mode is tried with 1, 2 and 3 channels, so three channels also cover more channels than
    // the 2-thread render.
    for (const std::string mode : {"sustain", "traditional", "drums"}) {
        for (int channels : {1, 2, 3}) {
            AudioBuffer audio = mode == "drums" ? drum_loop(channels, 44100) : repeated(bass_note(0.3, channels, 44100), 2);
            // Channels that differ, so a channel written to another's place shows.
            const AudioBuffer hiss = fixtures::noise(audio.frames, channels, 0.05, 7);
            // The hiss is added sample by sample over the interleaved data; both buffers have the
            // same frame and channel counts.
            for (std::size_t i = 0; i < audio.size(); ++i) audio.samples[i] += hiss.samples[i];
            RenderSettings serial = settings(2.0, mode);
            // balance is set explicitly, and tail_smoothing keeps its default, so both finishing
            // stages take part in the comparison.
            serial.balance = true;
            serial.threads = 1;
            const RenderResult expected = render(audio, 44100, serial);
            for (unsigned threads : {2u, 3u, 8u}) {
                // Copied from serial, so the thread count is the only setting that differs.
                RenderSettings parallel = serial;
                parallel.threads = threads;
                const RenderResult result = render(audio, 44100, parallel);
                // Exact buffer equality, with no tolerance: a channel written in another's place
                // or any change in summation order fails here.
                EXPECT_TRUE(result.audio == expected.audio) << mode << ", " << channels << " channels, " << threads << " threads";
                EXPECT_EQ(result.details.tonal_correction_db, expected.details.tonal_correction_db) << mode;
                EXPECT_EQ(result.details.tail_smoothing.ranges, expected.details.tail_smoothing.ranges) << mode;
                EXPECT_EQ(result.details.transient_resets, expected.details.transient_resets) << mode;
            }
        }
    }
}

TEST(Render, ReportsAtMostTwentyThreeTexts)
{
    // The command line prints every text on its own line: each engine reports 5 % steps, not frames.
    const AudioBuffer tonal = repeated(bass_note(0.5, 2, 44100), 4);
    for (const char* mode : {"sustain", "traditional", "drums"}) {
        const auto [result, texts] = render_recorded(mode == std::string("drums") ? drum_loop(2, 44100) : tonal, 44100,
                                                     settings(4.0, mode));
        // 100 % in 5 % steps is 20 engine texts, plus the pipeline's three, giving the upper bound
        // of 23.
        EXPECT_LE(texts.size(), 23u) << mode;
        EXPECT_GE(texts.size(), 2u) << mode;
    }
}

// ---- Whole pipeline on material made in code ----

struct Material {
    const char* name;
    AudioBuffer audio;
    int rate;
    bool tonal;  // a steady 110 Hz pitch to check
};

// Mono and stereo, 44.1 and 48 kHz between them; short, as every row renders twelve times.
std::vector<Material> materials()
{
    // Every row is rendered in three modes at four ratios, twelve renders each.
    return {
        {"bass_one_shot_mono_44k", bass_note(0.4, 1, 44100), 44100, true},
        {"bass_one_shot_stereo_48k", bass_note(0.4, 2, 48000), 48000, true},
        {"bass_loop_stereo_44k", repeated(bass_note(0.2, 2, 44100), 3), 44100, true},
        {"drum_loop_mono_48k", drum_loop(1, 48000), 48000, false},
    };
}

TEST(RenderPipeline, EveryModeAndRatioGivesFiniteOutputOfThePredictedLengthAtTheSourcePitch)
{
    for (const Material& m : materials()) {
        // The first note's body, where every mode keeps sound (Drums Mode moves the next note away).
        const std::size_t first = m.rate * 3 / 100, last = m.rate * 18 / 100;
        const double source_hz = fixtures::zero_crossing_hz(m.audio, m.rate, first, last);
        for (const char* mode : {"sustain", "traditional", "drums"}) {
            for (double ratio : {1.5, 2.0, 3.0, 4.0}) {
                SCOPED_TRACE(std::string(m.name) + " " + mode + " " + std::to_string(ratio));
                const RenderResult result = render(m.audio, m.rate, settings(ratio, mode));
                // Expected length is source frames × ratio, rounded with nearbyint (ties to even
                // in the default rounding mode). For example, 17640 frames at 1.5 give 26460.
                EXPECT_EQ(result.audio.frames, std::size_t(std::nearbyint(double(m.audio.frames) * ratio)));
                EXPECT_EQ(result.audio.channels, m.audio.channels);
                EXPECT_NO_THROW(validate_audio(result.audio));  // every sample finite
                if (m.tonal) {
                    // Within 1 % of the source's pitch (a resampled stretch would be off by the ratio).
                    const double hz = fixtures::zero_crossing_hz(result.audio, m.rate, first, last);
                    // At 110 Hz the allowed error is 1.1 Hz. A resampling stretch at 2x would read
                    // about 55 Hz.
                    EXPECT_NEAR(hz, source_hz, source_hz * 0.01);
                }
            }
        }
    }
}

// ---- Selections ----

TEST(RenderSelection, RefusesSelectionsShorterThan80MsOrOutsideTheBuffer)
{
    // 0.5 s gives 22050 frames.
    const AudioBuffer audio = bass_note(0.5, 1, 44100);
    const std::string refused = "Select at least 80 milliseconds of audio.";
    struct Case {
        std::int64_t start, end;
        bool accepted;
    };
    // 80 ms at 44.1 kHz is 3528 frames, so one frame fewer is refused. Empty, reversed,
    // negative-start and past-the-end ranges are refused with the same message.
    const Case cases[] = {
        {1000, 1000 + 3528, true},  // exactly 80 ms at 44.1 kHz
        {1000, 1000 + 3527, false},
        {1000, 1000, false},
        {5000, 1000, false},
        {-1, 5000, false},
        {10000, std::int64_t(audio.frames) + 1, false},
    };
    for (const Case& c : cases) {
        const std::string message =
            message_of([&] { render_selection(audio, 44100, c.start, c.end, true, settings(2.0, "drums")); });
        EXPECT_EQ(message, c.accepted ? "(no error)" : refused) << c.start << ".." << c.end;
    }
}

TEST(RenderSelection, SizeCheckPredictsTheOutputBeforeTheRatioIsChecked)
{
    // 10,000 mono frames, a 5,000-frame selection. The predicted length decides between the size
    // message and the ratio check that follows it.
    const AudioBuffer audio = bass_note(10000.0 / 44100, 1, 44100);
    const std::string too_large = "The stretched result is too large. Select a shorter region.";
    const std::string bad_ratio = "Choose a length multiplier from 1x to 4x.";
    struct Case {
        bool crop;
        double ratio;
        std::string message;
    };
    // Crop predicts selection × ratio, and splice predicts source − selection + selection × ratio.
    // NaN passes the size check, reaching the ratio check, which refuses it.
    const Case cases[] = {
        {true, 12000.0, bad_ratio},           // 5,000 x 12,000 = 60,000,000: not too large
        {true, 12000.0002, too_large},        // 60,000,001
        {false, 11999.0, bad_ratio},          // 10,000 + 5,000 x 11,998 = 60,000,000
        {false, 11999.0002, too_large},
        {false, std::numeric_limits<double>::quiet_NaN(), bad_ratio},
    };
    // Every case selects frames 0 to 5000.
    for (const Case& c : cases)
        EXPECT_EQ(message_of([&] { render_selection(audio, 44100, 0, 5000, c.crop, settings(c.ratio)); }), c.message)
            << c.crop << " " << c.ratio;
}

TEST(RenderSelection, CropReturnsTheStretchedRegionUntouched)
{
    const AudioBuffer audio = repeated(bass_note(0.3, 2, 44100), 2);
    const RenderSettings chosen = settings(3.0, "traditional");
    // Frames 4410 to 22050 are 100 ms to 500 ms, 17640 frames, which become 52920 at 3x.
    const RenderResult crop = render_selection(audio, 44100, 4410, 22050, true, chosen);
    const RenderResult alone = render(slice_frames(audio, 4410, 22050), 44100, chosen);

    EXPECT_EQ(crop.audio, alone.audio);
    // For a crop, the selection covers the whole output, from 0 to the stretched length.
    EXPECT_EQ(crop.details.selection, (std::pair<std::int64_t, std::int64_t>{0, std::int64_t(alone.audio.frames)}));
    EXPECT_EQ(crop.details.cropped, true);
    EXPECT_EQ(crop.details.duration, alone.details.duration);
    EXPECT_EQ(crop.details.peak, alone.details.peak);
}

TEST(RenderSelection, SpliceCrossfadesFromTheSelectedRegionsOwnEdges)
{
    // A whole-buffer splice at 44.1 kHz: fade = 220 frames (220.5 rounds to even). Compared with the
    // crop of the same selection, only the first and last 220 frames differ, blended toward the
    // source's own first and last frames.
    const AudioBuffer audio = repeated(bass_note(0.3, 2, 44100), 2);
    // 26460 source frames, so the crop at 2x is 52920 frames long.
    const auto frames = std::int64_t(audio.frames);
    const RenderSettings chosen = settings(2.0, "sustain");
    const RenderResult splice = render_selection(audio, 44100, 0, frames, false, chosen);
    const RenderResult crop = render_selection(audio, 44100, 0, frames, true, chosen);
    const auto length = std::int64_t(crop.audio.frames);

    ASSERT_EQ(splice.audio.frames, crop.audio.frames);
    EXPECT_EQ(splice.details.selection, (std::pair<std::int64_t, std::int64_t>{0, length}));
    EXPECT_EQ(splice.details.cropped, false);
    constexpr std::int64_t FADE = 220;
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(splice.audio.at(0, ch), audio.at(0, ch));
        // The last output frame equals the source's last frame, because the end fade reaches full
        // weight on the source.
        EXPECT_EQ(splice.audio.at(length - 1, ch), audio.at(frames - 1, ch));
        for (std::int64_t i = 0; i < FADE; ++i) {
            // w runs from 0 at i = 0 to 1 at i = 219. The start fade therefore begins exactly on
            // the source and ends on the crop, and the end fade does the reverse.
            const float w = float(double(i) / (FADE - 1));
            EXPECT_NEAR(splice.audio.at(i, ch), audio.at(i, ch) * (1 - w) + crop.audio.at(i, ch) * w, 1e-6) << i;
            EXPECT_NEAR(splice.audio.at(length - FADE + i, ch),
                        crop.audio.at(length - FADE + i, ch) * (1 - w) + audio.at(frames - FADE + i, ch) * w, 1e-6)
                << i;
        }
        // Outside the two fades, the splice must match the crop bit for bit.
        for (std::int64_t i = FADE; i < length - FADE; ++i) ASSERT_EQ(splice.audio.at(i, ch), crop.audio.at(i, ch)) << i;
    }
}

TEST(RenderSelection, SpliceKeepsTheAudioAroundTheRegion)
{
    // Three 0.3 s notes at 48 kHz make 43200 frames, and 14400 to 28800 is exactly the second
    // note.
    const AudioBuffer audio = repeated(bass_note(0.3, 1, 48000), 3);
    const std::int64_t start = 14400, end = 28800;  // the second note
    for (double ratio : {1.0, 2.5}) {
        const RenderResult r = render_selection(audio, 48000, start, end, false, settings(ratio, "drums"));
        // At 2.5x, 14400 frames become 36000, for a total of 43200 − 14400 + 36000 = 64800 frames.
        // At 1x the length is unchanged.
        const auto length = std::int64_t(std::nearbyint((end - start) * ratio));
        ASSERT_EQ(std::int64_t(r.audio.frames), std::int64_t(audio.frames) - (end - start) + length) << ratio;
        EXPECT_EQ(r.details.selection, (std::pair<std::int64_t, std::int64_t>{start, start + length}));
        // The frames before the region are untouched, so any splice fade must lie inside the
        // stretched region.
        for (std::int64_t i = 0; i < start; ++i) ASSERT_EQ(r.audio.at(i, 0), audio.at(i, 0));
        // Frames after the region are shifted by length − (end − start), and are otherwise
        // identical.
        for (std::int64_t i = end; i < std::int64_t(audio.frames); ++i)
            ASSERT_EQ(r.audio.at(i - (end - start) + length, 0), audio.at(i, 0));
        // Duration and peak describe the whole spliced buffer, not only the stretched region.
        EXPECT_DOUBLE_EQ(r.details.duration, double(r.audio.frames) / 48000);
        EXPECT_EQ(r.details.peak, peak_level(r.audio));
    }
}

}  // namespace
}  // namespace velloran::pipeline

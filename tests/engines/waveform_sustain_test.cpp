#include "engines/waveform_sustain.h"
#include "fixtures/bass_line_fixture.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace velloran;
using waveform_sustain::best_match;
using waveform_sustain::stretch;

namespace {

constexpr int RATE = 44100;

// A plucked bass note: 55 Hz with two weaker harmonics, a sharp start and a slow decay, in stereo
// with the right channel a little quieter.
AudioBuffer bass_note(std::size_t frames, double decay_per_second = 0.5)
{
    AudioBuffer audio(frames, 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / RATE, phase = 2.0 * std::numbers::pi * 55.0 * t;
        const double v = std::exp(-decay_per_second * t) *
                         (0.5 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase));
        audio.at(i, 0) = float(v);
        audio.at(i, 1) = float(0.8 * v);
    }
    return audio;
}

waveform_sustain::Result stretch_like_the_pipeline(const AudioBuffer& audio, double ratio,
                                                   const ProgressReporter& report = {})
{
    const auto analysis = bass_analysis::analyse(audio, RATE);
    const auto points = bass_analysis::time_map(std::int64_t(audio.frames), RATE, ratio, analysis);
    return stretch(audio, RATE, ratio, points, analysis.dominant_low_hz, report);
}

bass_analysis::TimeMap straight_map(std::size_t frames, double ratio)
{
    return bass_analysis::TimeMap::straight(std::int64_t(frames), std::llround(double(frames) * ratio));
}

// Root mean square of channel 0 over [first, last).
double rms(const AudioBuffer& audio, std::size_t first, std::size_t last)
{
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(audio.at(i, 0)) * audio.at(i, 0);
    return std::sqrt(sum / double(last - first));
}

}  // namespace

TEST(WaveformSustain, GrainAndSearchFollowTheLowFrequency)
{
    const struct {
        int rate;
        std::optional<double> low_hz;
        double grain_ms, search_ms;
    } cases[] = {
        {44100, std::nullopt, 50.0, 18.8},  // 2205 and 827 (826.875 rounded) frames
        {44100, 0.0, 50.0, 18.8},
        {48000, std::nullopt, 50.0, 18.8},  // 2400 and 900 frames: 18.75 is an exact tie, to the even 8
        {44100, 300.0, 45.0, 6.0},          // both floors
        {44100, 25.0, 140.0, 45.0},         // both ceilings
        {44100, 55.0, 72.7, 27.3},          // 3207 and 1203 frames
    };
    for (const auto& c : cases) {
        const AudioBuffer audio = fixtures::sine(std::size_t(c.rate), 1, c.rate, 55.0);
        const auto result = stretch(audio, c.rate, 1.5, straight_map(audio.frames, 1.5), c.low_hz);
        EXPECT_EQ(result.details.grain_ms, c.grain_ms) << c.rate << " " << c.low_hz.value_or(-1);
        EXPECT_EQ(result.details.search_ms, c.search_ms) << c.rate << " " << c.low_hz.value_or(-1);
    }
}

TEST(WaveformSustain, ReportsProgressAtEveryFivePercentOfItsGrains)
{
    // One second at 80 Hz and ratio 2: 157 grains a hop apart plus the one that ends the output, so
    // 8 grains make 5 %. The last text is below 100 %.
    std::vector<std::string> texts;
    const AudioBuffer audio = fixtures::sine(44100, 1, RATE, 80.0);
    stretch(audio, RATE, 2.0, straight_map(audio.frames, 2.0), std::nullopt,
            [&](const std::string& text) { texts.push_back(text); });
    std::vector<std::string> every_step;
    for (int percent = 0; percent < 100; percent += 5)
        every_step.push_back("Matching sustain waveforms... " + std::to_string(percent) + "%");
    EXPECT_EQ(texts, every_step);
}

TEST(WaveformSustain, StopsAtTheNextGrainOnceCancelled)
{
    CancelFlag cancel{false};
    std::vector<std::string> texts;
    const ProgressReporter report(
        [&](const std::string& text) {
            texts.push_back(text);
            if (text.ends_with(" 50%")) cancel = true;
        },
        &cancel);
    const AudioBuffer audio = fixtures::sine(44100, 1, RATE, 80.0);
    EXPECT_THROW(stretch(audio, RATE, 2.0, straight_map(audio.frames, 2.0), std::nullopt, report), RenderCancelled);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Matching sustain waveforms... 50%");
}

TEST(WaveformSustain, RefusesShrinkingAndTooShortAudio)
{
    const auto message = [](const AudioBuffer& audio, double ratio) -> std::string {
        try {
            stretch(audio, RATE, ratio, straight_map(audio.frames, ratio), std::nullopt);
        } catch (const UserError& e) {
            return e.what();
        }
        return "";
    };
    const std::string too_short = "Waveform sustain needs at least 80 ms of audio. Use Bass impact for shorter samples.";
    EXPECT_EQ(message(fixtures::sine(44100, 1, RATE, 55.0), 0.5),
              "Waveform sustain is intended for making audio longer (1x to 4x).");
    EXPECT_EQ(message(fixtures::sine(3527, 1, RATE, 55.0), 1.0), too_short);
    EXPECT_EQ(message(fixtures::sine(3527, 1, RATE, 55.0), 2.0), too_short);
    EXPECT_EQ(message(fixtures::sine(3528, 1, RATE, 55.0), 2.0), "");
}

TEST(WaveformSustain, RatioOneReturnsAnExactCopySilently)
{
    const AudioBuffer audio = bass_note(10000);
    int reports = 0;
    const auto result = stretch(audio, RATE, 1.0, straight_map(audio.frames, 1.0), 55.0,
                                [&](const std::string&) { ++reports; });
    EXPECT_EQ(result.audio, audio);
    EXPECT_EQ(result.details.grain_ms, 0.0);
    EXPECT_EQ(result.details.search_ms, 0.0);
    EXPECT_EQ(reports, 0);
}

TEST(WaveformSustain, OutputHasTheStretchedLengthAndTheSourceEnds)
{
    const AudioBuffer audio = bass_note(30001);
    for (double ratio : {1.5, 2.0, 3.0, 4.0}) {
        const auto out = stretch_like_the_pipeline(audio, ratio).audio;
        ASSERT_EQ(out.frames, std::size_t(std::nearbyint(30001 * ratio))) << ratio;
        ASSERT_EQ(out.channels, 2);
        // Only the first grain covers its first hop (3207 / 4 frames at 55 Hz), at full level.
        for (std::size_t i = 0; i < 801; ++i)
            for (int c = 0; c < 2; ++c) ASSERT_EQ(out.at(i, c), audio.at(i, c)) << ratio << " frame " << i;
        for (int c = 0; c < 2; ++c) EXPECT_EQ(out.at(out.frames - 1, c), audio.at(audio.frames - 1, c)) << ratio;
    }
}

TEST(WaveformSustain, KeepsPitchAndLevelThroughTheSustain)
{
    // A steady note, so any dip in the output's level is the engine's doing.
    const AudioBuffer audio = bass_note(44100, 0.0);
    const double source_hz = fixtures::zero_crossing_hz(audio, RATE, 0, audio.frames);
    const double source_level = rms(audio, 0, audio.frames);
    // The closing grain is pinned to the source's end rather than matched, so its join with the
    // grains before it is left out.
    const std::size_t last_grain = 3207;
    for (double ratio : {1.5, 2.0, 3.0, 4.0}) {
        const auto out = stretch_like_the_pipeline(audio, ratio).audio;
        const std::size_t sustain_end = out.frames - last_grain;
        EXPECT_NEAR(fixtures::zero_crossing_hz(out, RATE, 0, sustain_end), source_hz, 0.05) << ratio;
        // Level over every period of the note: a grain out of phase with its neighbours would
        // cancel them and show as a dip.
        const std::size_t period = RATE / 55;
        for (std::size_t start = 0; start + period <= sustain_end; start += period) {
            const double level = rms(out, start, start + period) / source_level;
            ASSERT_GT(level, 0.95) << ratio << " at frame " << start;
            ASSERT_LT(level, 1.05) << ratio << " at frame " << start;
        }
    }
}

TEST(WaveformSustain, SilenceStaysSilent)
{
    const AudioBuffer audio(20000, 2);
    const auto out = stretch_like_the_pipeline(audio, 2.5).audio;
    EXPECT_EQ(out, AudioBuffer(50000, 2));
}

TEST(WaveformSustain, BufferShorterThanTheGrainIsOneGrain)
{
    // 100 ms against a 133 ms grain for 30 Hz: every grain is the whole source.
    const AudioBuffer audio = fixtures::sine(4410, 1, RATE, 30.0, 0.5);
    const auto result = stretch(audio, RATE, 3.0, straight_map(audio.frames, 3.0), 30.0);
    EXPECT_EQ(result.details.grain_ms, 100.0);
    ASSERT_EQ(result.audio.frames, 13230u);
    for (std::size_t i = 0; i < 4410 / 4; ++i) ASSERT_EQ(result.audio.at(i, 0), audio.at(i, 0)) << i;
    EXPECT_EQ(result.audio.at(13229, 0), audio.at(4409, 0));
}

TEST(BestMatch, FindsTheReferenceInNoise)
{
    const AudioBuffer audio = fixtures::noise(8000, 2);
    const AudioBuffer reference = slice_frames(audio, 3000, 4500);
    for (std::int64_t predicted : {2600, 3000, 3400}) EXPECT_EQ(best_match(audio, reference, 2600, 3400, predicted), 3000);
    // Windows that run past the source's end are matched on the frames that exist.
    EXPECT_EQ(best_match(audio, slice_frames(audio, 7000, 7600), 6800, 7999, 7900), 7000);
}

TEST(BestMatch, PenaltyDecidesAFlatCorrelation)
{
    // Constant material: every candidate matches equally well, so the predicted start wins.
    AudioBuffer audio(4000, 1);
    std::fill(audio.samples.begin(), audio.samples.end(), 0.25f);
    const AudioBuffer reference = slice_frames(audio, 0, 500);
    for (std::int64_t predicted : {100, 777, 1500}) EXPECT_EQ(best_match(audio, reference, 100, 1500, predicted), predicted);
}

TEST(BestMatch, FallsBackWithoutARangeOrReference)
{
    const AudioBuffer audio = fixtures::noise(4000, 1);
    EXPECT_EQ(best_match(audio, slice_frames(audio, 0, 100), 500, 500, 700), 500);
    EXPECT_EQ(best_match(audio, slice_frames(audio, 0, 100), 600, 500, 700), 600);
    EXPECT_EQ(best_match(audio, AudioBuffer(0, 1), 500, 900, 700), 500);
    EXPECT_EQ(best_match(audio, AudioBuffer(100, 1), 500, 900, 700), 700);   // silent reference
    EXPECT_EQ(best_match(audio, AudioBuffer(100, 1), 500, 900, 1200), 900);  // clamped to the range

    // Arguments that would read outside the buffers are refused.
    EXPECT_THROW(best_match(audio, AudioBuffer(100, 2), 500, 900, 700), std::invalid_argument);
    EXPECT_THROW(best_match(audio, slice_frames(audio, 0, 100), -1, 900, 700), std::invalid_argument);
    EXPECT_THROW(best_match(audio, slice_frames(audio, 0, 100), 500, 4000, 700), std::invalid_argument);
}

TEST(BestMatch, LoudReferencesNeverTakeDigitalSilence)
{
    // A loud, slowly decaying note with half a second of exact zeros on each side. Grains are walked
    // across both edges the way the engine walks them at 55 Hz and ratio 2: the reference is what the
    // previous grain would have played next, the range is the search radius around the next
    // predicted start. A window of pure silence has no energy to match against, so a reference that
    // holds signal must never be answered with one.
    const std::size_t pad = RATE / 2, note_frames = RATE / 2;
    const std::int64_t grain = 3207, hop = 801, search = 1203, length = grain - hop;
    const AudioBuffer note = bass_note(note_frames, 0.5);
    AudioBuffer audio(pad + note_frames + pad, 2);
    std::copy(note.samples.begin(), note.samples.end(), audio.samples.begin() + std::ptrdiff_t(pad * 2));
    std::vector<double> energy_sums{0.0};
    for (std::size_t i = 0; i < audio.frames; ++i)
        energy_sums.push_back(energy_sums.back() + double(audio.at(i, 0)) * audio.at(i, 0) +
                              double(audio.at(i, 1)) * audio.at(i, 1));
    const auto silent = [&](std::int64_t first, std::int64_t frames) {
        return energy_sums[std::size_t(first + frames)] == energy_sums[std::size_t(first)];
    };

    const std::int64_t latest = std::int64_t(audio.frames) - grain;
    const std::vector<std::int64_t> edges{std::int64_t(pad), std::int64_t(pad + note_frames)};
    int loud_references = 0;
    for (const std::int64_t edge : edges) {
        for (std::int64_t previous = edge - 2 * grain; previous <= edge + grain; previous += hop / 4) {
            if (silent(previous + hop, length)) continue;
            ++loud_references;
            const std::int64_t predicted = std::min(previous + hop / 2, latest);
            const AudioBuffer reference = slice_frames(audio, std::size_t(previous + hop), std::size_t(previous + grain));
            const std::int64_t chosen = best_match(audio, reference, std::max<std::int64_t>(0, predicted - search),
                                                   std::min(latest, predicted + search), predicted);
            EXPECT_FALSE(silent(chosen, length)) << "previous grain at " << previous << " took " << chosen;
        }
    }
    EXPECT_GT(loud_references, 20);
}

TEST(WaveformSustain, NextNoteSoundsNoEarlierThanItsPlaceInTheMap)
{
    // A bass line whose notes are released into a quiet ring well before the next one. Each onset
    // is held at ratio x its source frame; the 30 ms of output before that place must keep the level
    // of the quiet before the onset in the source, not carry the coming note early.
    for (const int rate : {44100, 48000}) {
        const fixtures::BassLine line = fixtures::bass_line({.rate = rate});
        const auto analysis = bass_analysis::analyse(line.audio, rate);
        ASSERT_EQ(analysis.attacks.size(), line.note_frames.size()) << rate;
        const auto span = static_cast<std::size_t>(0.03 * rate);
        for (double ratio : {2.0, 3.0, 4.0}) {
            const auto points = bass_analysis::time_map(std::int64_t(line.audio.frames), rate, ratio, analysis);
            const AudioBuffer out = stretch(line.audio, rate, ratio, points, analysis.dominant_low_hz).audio;
            for (std::size_t n = 1; n < analysis.attacks.size(); ++n) {
                const auto onset = std::size_t(analysis.attacks[n]);
                const auto placed = std::size_t(std::llround(double(onset) * ratio));
                const double quiet_db = 20.0 * std::log10(rms(line.audio, onset - span, onset));
                const double before_db = 20.0 * std::log10(rms(out, placed - span, placed));
                EXPECT_NEAR(before_db, quiet_db, 3.0) << rate << " Hz, ratio " << ratio << ", note " << n;
            }
        }
    }
}

TEST(WaveformSustain, EveryThreadCountGivesTheSameOutputBitForBit)
{
    // With more threads, a second one prepares the searches of the grains ahead. A bass line whose
    // grains before each onset search a second time, in two and three channels that differ, must
    // come out as on one thread.
    for (int channels : {2, 3}) {
        AudioBuffer audio = fixtures::bass_line({.channels = channels}).audio;
        const AudioBuffer hiss = fixtures::noise(audio.frames, channels, 0.002, 5);
        for (std::size_t i = 0; i < audio.size(); ++i) audio.samples[i] += hiss.samples[i];
        const auto analysis = bass_analysis::analyse(audio, RATE);
        for (double ratio : {2.0, 4.0}) {
            const auto points = bass_analysis::time_map(std::int64_t(audio.frames), RATE, ratio, analysis);
            const AudioBuffer expected = stretch(audio, RATE, ratio, points, analysis.dominant_low_hz, {}, 1).audio;
            for (unsigned threads : {2u, 3u}) {
                const AudioBuffer out = stretch(audio, RATE, ratio, points, analysis.dominant_low_hz, {}, threads).audio;
                EXPECT_TRUE(out == expected) << channels << " channels, ratio " << ratio << ", " << threads << " threads";
            }
        }
    }
}

TEST(WaveformSustain, SteadyNoteKeepsItsLevelBeforeItsInnerAttacks)
{
    // A steady 41.2 Hz sawtooth: its 5 ms block levels swing with the ramp's reset, which the analysis
    // takes for attacks inside the note. A grain kept from sounding such an onset early must still
    // continue the waveform, so the level in the 150 ms before each onset's place stays the note's.
    AudioBuffer audio(3 * RATE, 1);
    for (std::size_t i = 0; i < audio.frames; ++i)
        audio.at(i, 0) = float(0.5 * (2.0 * std::fmod(double(i) / RATE * 41.2, 1.0) - 1.0));
    const auto analysis = bass_analysis::analyse(audio, RATE);
    ASSERT_GT(analysis.attacks.size(), 5u);
    const double note_db = 20.0 * std::log10(rms(audio, 0, audio.frames));
    const auto half = std::size_t(0.025 * RATE), span = std::size_t(0.15 * RATE);
    for (double ratio : {2.0, 4.0}) {
        const auto points = bass_analysis::time_map(std::int64_t(audio.frames), RATE, ratio, analysis);
        const AudioBuffer out = stretch(audio, RATE, ratio, points, analysis.dominant_low_hz).audio;
        for (std::int64_t onset : analysis.attacks) {
            const auto placed = std::size_t(std::llround(points.to_output(double(onset))));
            if (placed < span) continue;
            // 50 ms windows, two periods of the note, every 5 ms through the 150 ms before the place.
            for (std::size_t centre = placed - span + half; centre + half <= placed; centre += RATE / 200) {
                const double level_db = 20.0 * std::log10(rms(out, centre - half, centre + half));
                EXPECT_NEAR(level_db, note_db, 1.0) << "ratio " << ratio << ", onset " << onset << ", "
                                                    << (placed - centre) * 1000 / RATE << " ms before its place";
            }
        }
    }
}

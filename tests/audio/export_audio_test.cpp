#include "audio/audio_files.h"
#include "audio/export_audio.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"
#include "fixtures/sndfile_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

using namespace velloran;
using namespace velloran::audio_engine;
using fixtures::ScratchFolder;

namespace {

namespace fs = std::filesystem;

double largest_error(const AudioBuffer& a, const AudioBuffer& b)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        largest = std::max(largest, std::fabs(double(a.samples[i]) - double(b.samples[i])));
    return largest;
}

ExportSettings as(ExportFormat format, Normalise normalise = Normalise::off)
{
    ExportSettings settings;
    settings.format = format;
    settings.normalise = normalise;
    return settings;
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Amplitude of the `hz` component of frames [first, last), by least squares against a sine and a
// cosine, and the RMS of what is left, relative to that amplitude.
struct ToneFit {
    double amplitude = 0.0;
    double residual_db = 0.0;
};

ToneFit fit_tone(const AudioBuffer& audio, int rate, double hz, std::size_t first, std::size_t last)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * double(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase), x = audio.samples[i];
        ss += s * s, cc += c * c, sc += s * c, xs += x * s, xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double left = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * double(i) / rate;
        const double error = audio.samples[i] - (a * std::sin(phase) + b * std::cos(phase));
        left += error * error;
    }
    const double amplitude = std::hypot(a, b);
    return {amplitude, decibels(std::sqrt(left / double(last - first)) / (amplitude / std::sqrt(2.0)))};
}

}  // namespace

TEST(ExportAudio, DefaultSettingsWriteTodaysFloatFileByteForByte)
{
    const ScratchFolder folder;
    for (const int channels : {1, 2}) {
        AudioBuffer audio = fixtures::noise(1001, channels, 1.7);  // beyond full scale, unclamped
        write_audio(audio, folder / "plain.wav", 44100);
        ExportSettings settings;
        export_audio(audio, 44100, folder / "default.wav", settings);
        EXPECT_EQ(fixtures::file_bytes(folder / "default.wav"), fixtures::file_bytes(folder / "plain.wav"));
        if (channels == 1) {
            settings.mono = true;   // nothing to fold in a mono buffer
            settings.rate = 44100;  // the rate it already has
            export_audio(audio, 44100, folder / "same.wav", settings);
            EXPECT_EQ(fixtures::file_bytes(folder / "same.wav"), fixtures::file_bytes(folder / "plain.wav"));
        }
    }
}

// Each fixed-point format, read back by libsndfile: the format, rate, channels and length it was
// written with, and every sample within 1.5 steps of the float result (TPDF dither spans one step
// either side, rounding adds half a step). FLAC holds exactly the values the WAV of its word length
// holds, and our own reader reads the WAV as libsndfile does.
TEST(ExportAudio, FixedPointFormatsRoundTrip)
{
    struct Case {
        ExportFormat format;
        int sndfile_format;
        int bits;
        ExportFormat same_values_as;
    };
    const Case cases[] = {
        {ExportFormat::wav_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, ExportFormat::wav_16},
        {ExportFormat::wav_24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, ExportFormat::wav_24},
        {ExportFormat::flac_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, ExportFormat::wav_16},
        {ExportFormat::flac_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, ExportFormat::wav_24},
    };
    const ScratchFolder folder;
    for (const int channels : {1, 2, 6}) {
        // An odd frame count: 24-bit mono data then needs its pad byte.
        const AudioBuffer audio = fixtures::noise(4097, channels, 0.9, 7);
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(export_format_name(test.format)) + " x" + std::to_string(channels));
            const fs::path path = folder / ("out" + std::string(file_extension(test.format)));
            const ExportReport report = export_audio(audio, 22050, path, as(test.format));
            EXPECT_EQ(report.clipped_samples, 0u);

            const fixtures::SndfileRead read = fixtures::read_with_sndfile(path);
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            sf_close(file);
            EXPECT_EQ(info.format, test.sndfile_format);
            EXPECT_EQ(read.rate, 22050);
            EXPECT_EQ(read.audio.channels, channels);
            ASSERT_EQ(read.audio.frames, audio.frames);
            EXPECT_LE(largest_error(read.audio, audio), 1.5 / std::ldexp(1.0, test.bits - 1));

            const fs::path twin = folder / "twin.wav";
            export_audio(audio, 22050, twin, as(test.same_values_as));
            EXPECT_EQ(read.audio, fixtures::read_with_sndfile(twin).audio);
            EXPECT_EQ(read_wave(twin).audio, fixtures::read_with_sndfile(twin).audio);
        }
    }
}

TEST(ExportAudio, SameInputGivesTheSameBytes)
{
    const ScratchFolder folder;
    const AudioBuffer audio = fixtures::sine(3000, 2, 48000, 440.0, 0.5);
    for (const ExportFormat format : {ExportFormat::wav_16, ExportFormat::flac_24}) {
        export_audio(audio, 48000, folder / "a", as(format));
        export_audio(audio, 48000, folder / "b", as(format));
        EXPECT_EQ(fixtures::file_bytes(folder / "a"), fixtures::file_bytes(folder / "b"));
    }
}

// A level a quarter of a step above zero: without dither it would round away to nothing; with TPDF
// dither the values are -1, 0 and 1 steps and their mean is the level itself.
TEST(ExportAudio, DitherIsTriangularAndKeepsLevelsBelowOneStep)
{
    const std::vector<float> samples(200'000, float(0.25 / 32768.0));
    const Quantised quantised = quantise_with_dither(samples, 16);
    const auto [low, high] = std::minmax_element(quantised.values.begin(), quantised.values.end());
    EXPECT_EQ(*low, -1);
    EXPECT_EQ(*high, 1);
    const double mean = std::accumulate(quantised.values.begin(), quantised.values.end(), 0.0) / double(samples.size());
    EXPECT_NEAR(mean, 0.25, 0.01);
    EXPECT_EQ(quantised.clipped, 0u);
}

TEST(ExportAudio, SamplesBeyondFullScaleAreHeldAndCounted)
{
    const std::vector<float> samples{1.5f, -1.5f, 0.5f, 1.0f, -1.0f, 0.9999f};
    const Quantised sixteen = quantise_with_dither(samples, 16);
    // 1.0 rounds to 32768, one beyond the largest value; -1.0 is the smallest value itself.
    EXPECT_EQ(sixteen.clipped, 3u);
    EXPECT_EQ(sixteen.values[0], 32767);
    EXPECT_EQ(sixteen.values[1], -32768);
    EXPECT_EQ(sixteen.values[3], 32767);
    EXPECT_EQ(quantise_with_dither(samples, 24).values[0], 8388607);
}

// The sample peak of the file lands on -1.00 or 0.00 dBFS within 0.01 dB in every format, from a
// result that was beyond full scale and from one that was quiet.
TEST(ExportAudio, NormaliseBringsThePeakToItsTarget)
{
    const ScratchFolder folder;
    const ExportFormat formats[] = {ExportFormat::wav_f32, ExportFormat::wav_24, ExportFormat::wav_16,
                                    ExportFormat::flac_24, ExportFormat::flac_16};
    for (const double level : {1.8, 0.05}) {
        const AudioBuffer audio = fixtures::sine(4800, 2, 48000, 997.0, level);
        for (const ExportFormat format : formats) {
            for (const auto& [normalise, target_db] : {std::pair{Normalise::minus_one_dbfs, -1.0},
                                                       std::pair{Normalise::zero_dbfs, 0.0}}) {
                SCOPED_TRACE(std::string(export_format_name(format)) + " " + std::string(normalise_name(normalise)));
                const fs::path path = folder / ("out" + std::string(file_extension(format)));
                const ExportReport report = export_audio(audio, 48000, path, as(format, normalise));
                EXPECT_EQ(report.clipped_samples, 0u);
                EXPECT_NEAR(decibels(peak_level(fixtures::read_with_sndfile(path).audio)), target_db, 0.01);
            }
        }
    }
}

TEST(ExportAudio, MonoIsTheMeanOfTheChannels)
{
    AudioBuffer stereo(2, 2);
    stereo.samples = {0.5f, -0.25f, 1.0f, 1.0f};
    const AudioBuffer mono = fold_to_mono(stereo);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.samples, (std::vector<float>{0.125f, 1.0f}));
}

TEST(ExportAudio, ResampledLengthIsTheRoundedRatio)
{
    struct Case {
        std::size_t frames;
        int from, to;
        std::size_t expected;
    };
    const Case cases[] = {
        {44100, 44100, 48000, 48000},
        {1001, 44100, 48000, 1090},   // 1089.52...
        {1001, 48000, 44100, 920},    // 919.67...
        {12345, 22050, 96000, 53747},  // 53747.48...
        {1, 48000, 8000, 1},          // never empty
        {7, 8000, 384000, 336},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.frames) + " " + std::to_string(test.from) + "->" + std::to_string(test.to));
        const AudioBuffer converted = resample(fixtures::noise(test.frames, 2), test.from, test.to);
        EXPECT_EQ(converted.frames, test.expected);
        EXPECT_EQ(converted.channels, 2);
    }
}

// A 1 kHz sine through 44.1 -> 48 kHz and back keeps its amplitude within 0.01 dB, and what is
// left after removing it (aliases, images, noise) stays below -100 dB. The ends, where the filter
// meets the sine's abrupt start and stop, are left out.
TEST(ExportAudio, ResamplingKeepsASineClean)
{
    for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}}) {
        SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to));
        const AudioBuffer converted = resample(fixtures::sine(std::size_t(from), 1, from, 1000.0, 0.5), from, to);
        const ToneFit fit = fit_tone(converted, to, 1000.0, std::size_t(to / 10), std::size_t(to - to / 10));
        EXPECT_NEAR(decibels(fit.amplitude / 0.5), 0.0, 0.01);
        EXPECT_LT(fit.residual_db, -100.0);
    }
}

TEST(ExportAudio, ConvertedResultBeyondTheSizeLimitIsRefused)
{
    const AudioBuffer audio(MAX_CHANNEL_SAMPLES / 40, 2);  // fine at its own rate, too large at 96x
    ExportSettings settings;
    settings.rate = 384000;
    try {
        prepare_export(audio, 8000, settings);
        FAIL() << "expected a refusal";
    } catch (const UserError& error) {
        EXPECT_STREQ(error.what(), "The result is too large at this sample rate. Choose a lower rate or trim the sample.");
    }
}

TEST(ExportAudio, ReportsThePeakAndRefusesNonFiniteSamplesInEveryFormat)
{
    AudioBuffer audio = fixtures::noise(999, 2, 0.5, 3);
    audio.samples[1234] = -1.75f;  // the peak, negative and beyond full scale
    const ScratchFolder folder;
    for (const ExportFormat format :
         {ExportFormat::wav_f32, ExportFormat::wav_24, ExportFormat::wav_16, ExportFormat::flac_24, ExportFormat::flac_16}) {
        SCOPED_TRACE(std::string(export_format_name(format)));
        const fs::path path = folder / ("out" + std::string(file_extension(format)));
        EXPECT_EQ(export_audio(audio, 44100, path, as(format)).peak, 1.75);

        AudioBuffer broken = audio;
        broken.samples.back() = std::numeric_limits<float>::infinity();
        fs::remove(path);
        try {
            export_audio(broken, 44100, path, as(format));
            ADD_FAILURE() << "written";
        } catch (const UserError& error) {
            EXPECT_STREQ(error.what(), "The audio contains invalid floating-point samples.");
        }
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(ExportAudio, NamesRoundTrip)
{
    for (const char* name : {"wav-f32", "wav-24", "wav-16", "flac-24", "flac-16"})
        EXPECT_EQ(export_format_name(export_format_named(name).value()), name);
    for (const char* name : {"off", "-1", "0"}) EXPECT_EQ(normalise_name(normalise_named(name).value()), name);
    EXPECT_FALSE(export_format_named("wav-32"));
    EXPECT_FALSE(normalise_named("-0"));
}

// The converted result keeps its timing: a click lands where its time falls at the new rate, so a
// result dropped into a project at another rate still starts on the beat.
TEST(ExportAudio, ResamplingKeepsTheTiming)
{
    for (const auto& [from, to, click, expected] : {std::tuple{44100, 48000, 4410, 4800}, std::tuple{48000, 44100, 4800, 4410},
                                                    std::tuple{22050, 96000, 2205, 9600}}) {
        SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to));
        AudioBuffer audio(std::size_t(from) / 5, 1);
        audio.samples[std::size_t(click)] = 0.5f;
        const AudioBuffer converted = resample(audio, from, to);
        const auto loudest = std::max_element(converted.samples.begin(), converted.samples.end(),
                                              [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(loudest - converted.samples.begin(), expected);
    }
}

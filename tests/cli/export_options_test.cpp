/*
 * Runs the command-line program through the fixture runner to check its export options. Bad
 * --format, --rate and --normalise values are refused before any input is read, for both stretch
 * and batch. Stretch writes the chosen format, rate and channel count, and reports clipping on
 * standard error. Batch names its outputs by the chosen format's extension. Both writing tests
 * share one loud input, built above full scale so that any fixed-point format must clip it.
 */
#include "audio/audio_files.h"

#include "fixtures/cli_runner.h"
#include "fixtures/signals.h"
#include "fixtures/sndfile_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran {
namespace {

namespace fs = std::filesystem;

// True when part occurs anywhere in text; the tests use it for substring checks on standard output
// and standard error.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A drum-like burst a little beyond full scale (+3.5 dBFS), stereo at 48 kHz: Drums Mode keeps its
// level, so the result needs clipping in any fixed-point format.
fs::path write_loud_input(const fixtures::ScratchFolder& folder)
{
    // 24,000 frames at 48 kHz is half a second, so a 2x stretch gives the 48,000 frames the later
    // tests convert to other rates.
    AudioBuffer audio = fixtures::sine(24000, 2, 48000, 110.0, 1.5);
    // The envelope exp(-6 i / 24000) falls from 1 to about 0.0025 by the last frame, so the peak
    // sits at the start, like a drum hit.
    for (std::size_t i = 0; i < audio.frames; ++i)
        for (int c = 0; c < 2; ++c) audio.at(i, c) *= float(std::exp(-6.0 * double(i) / 24000.0));
    const fs::path path = folder / "loud.wav";
    audio_engine::write_audio(audio, path, 48000);
    return path;
}

// Bad export options are refused before IN is read: IN does not even exist here.
TEST(ExportOptions, BadValuesAreRefusedBeforeAnyFileIsRead)
{
    // With status 2 the message is checked as a prefix after "velloran-cli <command>: "; with
    // status 1 the whole of standard error must match.
    struct Case {
        std::vector<std::string> option;
        int status;
        std::string message;
    };
    // 7999 and 384001 parse as numbers but fall outside 8-384 kHz, so they give the exit-1
    // sentence rather than a usage error.
    const Case cases[] = {
        {{"--format", "wav-32"}, 2, "--format takes wav-f32, wav-24, wav-16, flac-24 or flac-16, not 'wav-32'"},
        {{"--format"}, 2, "--format needs a value"},
        {{"--rate", "44.1k"}, 2, "--rate needs a number, not '44.1k'"},
        {{"--normalise", "-3"}, 2, "--normalise takes off, -1 or 0, not '-3'"},
        {{"--rate", "7999"}, 1, "Supported audio: 1-8 channels, 8-384 kHz.\n"},
        {{"--rate", "384001"}, 1, "Supported audio: 1-8 channels, 8-384 kHz.\n"},
    };
    const fixtures::ScratchFolder folder;
    // Every case runs under both commands, and each must leave standard output empty.
    for (const std::string command : {"stretch", "batch"}) {
        for (const Case& test : cases) {
            std::vector<std::string> args{command, (folder / "missing.wav").string(), (folder / "out").string()};
            // Batch takes OUTDIR before its inputs, so after the swap the call reads "batch out
            // missing.wav".
            if (command == "batch") std::swap(args[1], args[2]);
            args.insert(args.end(), test.option.begin(), test.option.end());
            // Each case has at least its flag, so front() always names the option under test.
            SCOPED_TRACE(command + " " + test.option.front());
            const auto run = fixtures::run_cli(args);
            EXPECT_EQ(run.status, test.status) << run.err;
            EXPECT_TRUE(test.status == 2 ? run.err.starts_with("velloran-cli " + command + ": " + test.message)
                                         : run.err == test.message)
                << run.err;
            EXPECT_TRUE(run.out.empty());
        }
        // Checked once per command, after all its cases: no refused option made the output.
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

TEST(ExportOptions, StretchWritesTheChosenFormatAndSaysWhatClipped)
{
    const fixtures::ScratchFolder folder;
    const fs::path input = write_loud_input(folder);
    const fs::path output = folder / "loud.flac";

    // Drums mode keeps the +3.5 dBFS level, so the 16-bit FLAC must clip; --mono and --rate 44100
    // change the channels and rate as well.
    const auto run = fixtures::run_cli({"stretch", input.string(), output.string(), "--mode", "drums", "--format",
                                        "flac-16", "--rate", "44100", "--mono"});

    ASSERT_EQ(run.status, 0) << run.err;
    const fixtures::SndfileRead read = fixtures::read_with_sndfile(output);
    EXPECT_EQ(read.rate, 44100);
    EXPECT_EQ(read.audio.channels, 1);
    EXPECT_EQ(read.audio.frames, 44100u);  // 48,000 frames at 2x, converted: round(48,000 x 44,100 / 48,000)
    // The reported peak is the level before clipping, so it still starts with +3.
    EXPECT_TRUE(contains(run.out, "\"peak_dbfs\": 3.")) << run.out;
    EXPECT_TRUE(contains(run.err, "\nClipped ")) << run.err;
    EXPECT_TRUE(contains(run.err, " samples: the peak is +3.")) << run.err;

    // Normalised, nothing clips and standard error says nothing about it.
    const auto normalised = fixtures::run_cli({"stretch", input.string(), (folder / "fit.wav").string(), "--mode",
                                               "drums", "--format", "wav-24", "--normalise", "-1"});
    ASSERT_EQ(normalised.status, 0) << normalised.err;
    EXPECT_FALSE(contains(normalised.err, "Clipped")) << normalised.err;
    // Normalising to -1 dBFS brings the peak read back from the 24-bit file to within 0.01 dB of
    // -1.
    EXPECT_NEAR(20.0 * std::log10(peak_level(fixtures::read_with_sndfile(folder / "fit.wav").audio)), -1.0, 0.01);
}

TEST(ExportOptions, BatchNamesItsFilesByTheFormat)
{
    const fixtures::ScratchFolder folder;
    const fs::path input = write_loud_input(folder);

    const auto run = fixtures::run_cli({"batch", (folder / "out").string(), input.string(), "--mode", "drums",
                                        "--format", "flac-24", "--rate", "96000"});

    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path output = folder / "out" / "loud-Velloran-2x.flac";
    EXPECT_TRUE(contains(run.out, "\"output\": \"" + output.string() + "\"")) << run.out;
    // 48,000 stretched frames at 48 kHz converted to 96 kHz: 48,000 x 96,000 / 48,000 = 96,000.
    EXPECT_TRUE(contains(run.out, "\"frames_out\": 96000, ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"peak_dbfs\": 3.")) << run.out;
    // In a batch the clipping sentence is prefixed by the output path, so it can be told apart
    // from the other files' messages on standard error.
    EXPECT_TRUE(contains(run.err, output.string() + ": Clipped ")) << run.err;
    const fixtures::SndfileRead read = fixtures::read_with_sndfile(output);
    EXPECT_EQ(read.rate, 96000);
    EXPECT_EQ(read.audio.frames, 96000u);
}

}  // namespace
}  // namespace velloran

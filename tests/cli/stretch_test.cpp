/*
 * Runs the command-line tool's stretch subcommand on a generated decaying bass note and checks
 * three things: the written WAV, the one-line JSON on standard output, and the progress lines on
 * standard error. Each test writes its input with write_input into its own ScratchFolder, then
 * calls stretch, which puts the subcommand word in front of the arguments. The tests cover a
 * default run, a cropped selection in another mode, refusing any output that resolves to the
 * input, and the split between usage errors (status 2) and refused requests (status 1).
 */
#include "audio/audio_files.h"

#include "fixtures/cli_runner.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velloran {
namespace {

namespace fs = std::filesystem;

// Takes the arguments by value, so "stretch" can be inserted at the front without touching the
// caller's list.
fixtures::CliResult stretch(std::vector<std::string> args)
{
    args.insert(args.begin(), "stretch");
    return fixtures::run_cli(args);
}

// Half a second of a decaying 110 Hz bass note, stereo at 44.1 kHz, written as the command's input.
fs::path write_input(const fixtures::ScratchFolder& folder)
{
    // 22050 frames at 44100 Hz is half a second, in 2 channels.
    AudioBuffer audio = fixtures::sine(22050, 2, 44100, 110.0, 0.6);
    // Scales every sample by exp(-i/44100), so by the last frame (22049) the level has fallen to
    // about 0.61 of its start.
    for (std::size_t i = 0; i < audio.frames; ++i)
        for (int c = 0; c < 2; ++c) audio.at(i, c) *= float(std::exp(-double(i) / 44100));
    const fs::path path = folder / "bass.wav";
    audio_engine::write_audio(audio, path, 44100);
    return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(StretchCommand, WritesTheStretchedWaveAndPrintsTheDetails)
{
    const fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder);
    const fs::path output = folder / "bass-Velloran-2x.wav";

    const auto run = stretch({input.string(), output.string()});

    ASSERT_EQ(run.status, 0) << run.err;
    const auto written = audio_engine::decode_audio(output);
    // The 22050 input frames times the default ratio of 2 give 44100.
    EXPECT_EQ(written.audio.frames, 44100u);  // the default 2x
    EXPECT_EQ(written.audio.channels, 2);
    EXPECT_EQ(written.rate, 44100);
    // Bass Mode with the default finishing options: balance off, tails on.
    EXPECT_TRUE(run.out.starts_with("{\"grain_ms\": ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"tail_smoothing\": {\"regions\": ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"ranges\": [")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"analysis\": {\"bass_detected\": ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"dominant_low_hz\": ")) << run.out;
    // The duration is in seconds: 44100 frames at 44100 Hz give 1.0. The correction is null
    // because balance is off by default.
    EXPECT_TRUE(contains(run.out, "\"tonal_correction_db\": null, \"duration\": 1.0, \"peak\": ")) << run.out;
    // No --start or --end was given, so the JSON has no selection key.
    EXPECT_FALSE(contains(run.out, "\"selection\"")) << run.out;
    EXPECT_TRUE(run.out.ends_with("}\n"));
    // A single newline means the whole JSON result is printed on one line.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_TRUE(run.err.starts_with("Finding the note and its attacks...\n")) << run.err;
    EXPECT_TRUE(run.err.ends_with("Softening decays before quiet gaps...\n")) << run.err;
}

TEST(StretchCommand, StretchesACroppedSelectionInTheChosenMode)
{
    const fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder);
    const fs::path output = folder / "crop.wav";

    // --start 4410 and --end 17640 select 13230 frames (0.1 s to 0.4 s). With --crop only that
    // span is written, stretched by 1.5.
    const auto run = stretch({input.string(), output.string(), "--mode", "traditional", "--ratio", "1.5",
                                     "--balance", "--start", "4410", "--end", "17640", "--crop"});

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(audio_engine::decode_audio(output).audio.frames, 19845u);  // 13230 x 1.5
    EXPECT_TRUE(run.out.starts_with("{\"engine\": \"traditional\", \"transient_resets\": ")) << run.out;
    // --balance turns tonal correction on, so the field holds an array instead of null.
    EXPECT_TRUE(contains(run.out, "\"tonal_correction_db\": [")) << run.out;
    // After cropping, the selection covers the whole output, from 0 to 19845.
    EXPECT_TRUE(run.out.ends_with("\"selection\": [0, 19845], \"cropped\": true}\n")) << run.out;
}

TEST(StretchCommand, RefusesToOverwriteItsInput)
{
    const fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder);
    const std::string before = fixtures::file_bytes(input);
    fs::create_directory(folder / "sub");
    fs::create_symlink(input, folder / "link.wav");

    // Three spellings of the same file: the path itself, a path through sub/.., and a symlink.
    // Each must be recognised as the input, so a plain text comparison of paths would not be
    // enough.
    for (const fs::path& output : {input, folder / "sub" / ".." / "bass.wav", folder / "link.wav"}) {
        const auto run = stretch({input.string(), output.string()});
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, "Choose a new name to preserve your source sample.\n") << output;
        EXPECT_EQ(run.out, "") << output;
    }
    // Compares against the bytes read before the loop, which shows that no refused run changed the
    // input.
    EXPECT_EQ(fixtures::file_bytes(input), before);
}

TEST(StretchCommand, ReportsUsageAndUserErrors)
{
    const fixtures::ScratchFolder folder;
    const std::string input = write_input(folder).string(), output = (folder / "out.wav").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_error_line;
    };
    // Status 2 marks a malformed command line, whose message starts with the program and
    // subcommand. Status 1 marks a well-formed request that is declined with a sentence: ratio 5
    // parses but lies outside 1x to 4x, and 100 frames at 44.1 kHz is about 2.3 ms, under the 80
    // ms (3528 frames) minimum.
    const Case cases[] = {
        {{input}, 2, "velloran-cli stretch: stretch takes IN and OUT"},
        {{input, output, "--ratio", "two"}, 2, "velloran-cli stretch: --ratio needs a number, not 'two'"},
        {{input, output, "--start", "0", "--crop"}, 2, "velloran-cli stretch: --start and --end go together"},
        {{input, output, "--crop"}, 2, "velloran-cli stretch: --crop needs --start and --end"},
        {{input, output, "--ratio", "5"}, 1, "Choose a length multiplier from 1x to 4x."},
        {{input, output, "--mode", "bass"}, 1, "Choose Bass Mode, Drums Mode or Traditional Mode."},
        {{input, output, "--start", "0", "--end", "100"}, 1, "Select at least 80 milliseconds of audio."},
    };
    for (const Case& c : cases) {
        const auto run = stretch(c.args);
        EXPECT_EQ(run.status, c.status) << c.first_error_line;
        // Only the text up to the first newline is compared, since more lines may follow the first
        // error line.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_error_line);
        // Every case shares the same output path, so this also confirms that no earlier case left
        // a file behind.
        EXPECT_FALSE(fs::exists(output)) << c.first_error_line;
    }
}

}  // namespace
}  // namespace velloran

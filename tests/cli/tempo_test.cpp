/*
 * Checks how the command-line tool finds a loop's tempo and uses it. Material writes three files
 * into a scratch folder: a generated 120 BPM drum loop, the same audio under a name containing
 * 100bpm, and a single decaying hit with no tempo. The tests check the tempo field printed by info
 * and analyse, and that stretch --to-bpm takes its ratio from the source tempo, with --tempo
 * ranking above the name and the name above detection. They also check the range of accepted
 * targets, usage errors for misused options in both stretch and batch, and that batch fails only
 * the file that has no tempo.
 */
#include "audio/audio_files.h"
#include "fixtures/cli_runner.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran {
namespace {

namespace fs = std::filesystem;
using fixtures::run_cli;

constexpr int RATE = 44100;

// Two bars of the made-in-code drum loop at 120 BPM: 4 s, 176,400 frames.
AudioBuffer loop_at_120() { return fixtures::drum_loop({RATE, 120.0, 2, 2, false}).audio; }

// One short decaying hit in a second of silence: no tempo.
AudioBuffer one_shot()
{
    // One second of a mono 80 Hz tone at RATE.
    AudioBuffer audio = fixtures::sine(RATE, 1, RATE, 80.0, 0.8);
    // Decays as exp(-i/2000): the level is down to 37% after 2000 frames (about 45 ms) and is
    // close to zero well before the second ends.
    for (std::size_t i = 0; i < audio.frames; ++i) audio.at(i, 0) *= float(std::exp(-double(i) / 2000.0));
    return audio;
}

// Members are initialised in declaration order, so folder must come before the paths built from
// it. loop and named hold identical audio, so any difference in their results comes from the file
// name alone.
struct Material {
    fixtures::ScratchFolder folder;
    fs::path loop = folder / "groove.wav";          // detected at 120
    fs::path named = folder / "groove_100bpm.wav";  // the same sound; its name says 100
    fs::path shot = folder / "kick.wav";
    Material()
    {
        audio_engine::write_audio(loop_at_120(), loop, RATE);
        audio_engine::write_audio(loop_at_120(), named, RATE);
        audio_engine::write_audio(one_shot(), shot, RATE);
    }
};

std::size_t frames_of(const fs::path& path) { return audio_engine::decode_audio(path).audio.frames; }

TEST(CliTempo, InfoAndAnalyseReportTheTempoAndItsSource)
{
    const Material m;
    const struct {
        fs::path file;
        std::string tempo;
    } cases[] = {
        {m.loop, R"("tempo": {"bpm": 120.0, "source": "detected", "confidence": )"},
        // A name's tempo is not measured: no confidence, and its grid starts at frame 0.
        {m.named, R"("tempo": {"bpm": 100.0, "source": "filename", "confidence": null, "downbeat_frame": 0}})"},
        {m.shot, R"("tempo": null})"},
    };
    // Each file goes through both info and analyse, and the two must report the same tempo field.
    for (const auto& c : cases)
        for (const char* command : {"info", "analyse"}) {
            const auto run = run_cli({command, c.file});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find(c.tempo), std::string::npos) << command << ": " << run.out;
        }
    // Only a detected tempo is checked for its downbeat here, and it must fall on frame 0.
    const auto detected = run_cli({"info", m.loop});
    EXPECT_TRUE(detected.out.ends_with(", \"downbeat_frame\": 0}}\n")) << detected.out;
}

TEST(CliTempo, StretchFitsTheSourceTempoToTheTarget)
{
    const Material m;
    // Worked values: 176400 × 120 / 90 = 235200. The named file gives 176400 × 100 / 50 = 352800.
    // With --tempo 90 and a target of 30, the ratio is 3, giving 529200.
    const struct {
        std::vector<std::string> options;
        fs::path input;
        std::size_t frames;  // round(176,400 x source / target)
    } cases[] = {
        {{"--to-bpm", "60"}, m.loop, 352800},                      // detected 120 -> 60: 2x
        {{"--to-bpm", "90"}, m.loop, 235200},                      // 120 / 90
        {{"--to-bpm", "50"}, m.named, 352800},                     // the name's 100 wins over the sound
        {{"--tempo", "90", "--to-bpm", "30"}, m.named, 529200},    // --tempo wins over both: 3x
        {{"--to-bpm", "120"}, m.loop, 176400},                     // the same tempo: 1x
    };
    for (const auto& c : cases) {
        // Every case writes the same path, and its frames are read before the next run overwrites
        // it.
        const fs::path output = m.folder / "out.wav";
        std::vector<std::string> args{"stretch", c.input, output, "--mode", "drums"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = run_cli(args);
        ASSERT_EQ(run.status, 0) << testing::PrintToString(c.options) << run.err;
        EXPECT_EQ(frames_of(output), c.frames) << testing::PrintToString(c.options);
    }
}

TEST(CliTempo, TargetsTheLoopCannotReachAndUnknownTemposFailWithASentence)
{
    const Material m;
    // Targets from a quarter of the source tempo up to the tempo itself are accepted, matching the
    // 1x to 4x ratio range. At 120 that is 30 to 120, so 121 and 29.9 are refused. At 127.9 the
    // lower bound of 31.975 is shown as 32.
    const struct {
        std::vector<std::string> args;
        std::string sentence;
    } cases[] = {
        {{m.loop, "--to-bpm", "121"}, "For this 120 BPM loop choose 30 to 120 BPM."},
        {{m.loop, "--to-bpm", "29.9"}, "For this 120 BPM loop choose 30 to 120 BPM."},
        {{m.named, "--tempo", "127.9", "--to-bpm", "20"}, "For this 127.9 BPM loop choose 32 to 127.9 BPM."},
        {{m.shot, "--to-bpm", "90"}, "No tempo found in the name or the sound of kick.wav; give it with --tempo BPM."},
    };
    for (const auto& c : cases) {
        const fs::path output = m.folder / "refused.wav";
        // Builds the input, the output, then the remaining options, so each case lists only its
        // input and options.
        std::vector<std::string> args{"stretch", c.args[0], output};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const auto run = run_cli(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.sentence + "\n");
        // A refused run must not create the output file.
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(CliTempo, TempoOptionsMisusedAreUsageErrors)
{
    const Material m;
    // The usage errors are: --ratio combined with --to-bpm in either order, --tempo without
    // --to-bpm, a zero, negative, non-numeric or infinite BPM, and --to-bpm with no value.
    const std::vector<std::string> cases[] = {
        {"--ratio", "2", "--to-bpm", "90"},
        {"--to-bpm", "90", "--ratio", "2"},
        {"--tempo", "120"},
        {"--to-bpm", "0"},
        {"--to-bpm", "-60"},
        {"--to-bpm", "fast"},
        {"--tempo", "inf", "--to-bpm", "60"},
        {"--to-bpm"},
    };
    for (const auto& options : cases) {
        for (const char* command : {"stretch", "batch"}) {
            // stretch takes IN then OUT, while batch takes the output folder first, so the swap
            // puts the folder in front for batch.
            std::vector<std::string> args{command, m.loop, m.folder / "out"};
            if (std::string(command) == "batch") std::swap(args[1], args[2]);
            args.insert(args.end(), options.begin(), options.end());
            const auto run = run_cli(args);
            // Each misuse exits with 2 before anything is printed to standard output.
            EXPECT_EQ(run.status, 2) << command << " " << testing::PrintToString(options) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST(CliTempo, BatchFitsEachFileAndFailsOnlyThoseWithoutATempo)
{
    const Material m;
    const fs::path out = m.folder / "fitted";
    // Two of the three files succeed and one fails, and any failure makes the whole batch exit
    // with 1.
    const auto run = run_cli({"batch", out, m.loop, m.named, m.shot, "--to-bpm", "60", "--mode", "drums"});
    EXPECT_EQ(run.status, 1);
    // Each file gets its own ratio, and its output is named after it: 120 / 60 and 100 / 60. A name that
    // carried the source's tempo carries the result's.
    EXPECT_EQ(frames_of(out / "groove-Velloran-2x.wav"), 352800u);
    // 176400 × 100 / 60 = 294000. The ratio 5/3 appears as 1.67 in the name, and the 100bpm in the
    // source name becomes 60bpm.
    EXPECT_EQ(frames_of(out / "groove_60bpm-Velloran-1.67x.wav"), 294000u);
    const std::string failure =
        R"("status": "failed", "error": "No tempo found in the name or the sound of kick.wav; give it with --tempo BPM.")";
    EXPECT_NE(run.out.find(failure), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(R"({"done": 2, "skipped": 0, "failed": 1)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velloran

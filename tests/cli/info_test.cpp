/*
 * Checks the info command. For a written WAV it prints one JSON line with frames, channels, rate,
 * duration and tempo. A damaged or missing file gives exit 1 and a single sentence on standard
 * error. Wrong argument counts or an unknown command give exit 2 with usage text.
 */
#include "audio/audio_files.h"
#include "fixtures/cli_runner.h"
#include "fixtures/signals.h"
#include "fixtures/wav_bytes.h"

#include <gtest/gtest.h>

using namespace velloran;
using namespace velloran::fixtures;

TEST(CliInfo, PrintsLengthChannelsRateAndDuration)
{
    ScratchFolder folder;
    audio_engine::write_audio(sine(22050, 3, 44100, 440.0), folder / "tone.wav", 44100);
    const CliResult result = run_cli({"info", folder / "tone.wav"});
    EXPECT_EQ(result.status, 0) << result.err;
    // 22,050 frames at 44,100 Hz gives a duration of 0.5; a plain tone has no tempo, so it is
    // null.
    EXPECT_EQ(result.out, "{\"frames\": 22050, \"channels\": 3, \"rate\": 44100, \"duration\": 0.5, \"tempo\": null}\n");
    EXPECT_EQ(result.err, "");
}

TEST(CliInfo, BadFilesPrintTheirSentenceAndExit1)
{
    ScratchFolder folder;
    // A RIFF/WAVE header with a zero size and no chunks after it.
    write_file(folder / "broken.wav", raw_bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}));
    const struct {
        std::string path, message;
    } cases[] = {
        {folder / "broken.wav", "WAV is missing its format or sample data."},
        {folder / "missing.flac", "No such file or directory: " + (folder / "missing.flac").string()},
    };
    for (const auto& c : cases) {
        const CliResult result = run_cli({"info", c.path});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message + "\n");
    }
}

TEST(CliInfo, UsageErrorsExit2)
{
    // The cases are: no path, two paths, no arguments at all, and a misspelled command.
    const std::vector<std::string> cases[] = {{"info"}, {"info", "a.wav", "b.wav"}, {}, {"infos", "a.wav"}};
    for (const auto& args : cases) {
        const CliResult result = run_cli(args);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage: velloran-cli"), std::string::npos);
    }
}

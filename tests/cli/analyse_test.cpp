/*
 * Runs the analyse command through run_cli on files made with write_audio and checks its exit
 * status, standard output and standard error.
 */
#include "audio/audio_files.h"
#include "fixtures/cli_runner.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

using namespace velloran;
using namespace velloran::fixtures;

TEST(CliAnalyse, PrintsTheAnalysisAsJson)
{
    ScratchFolder folder;
    audio_engine::write_audio(sine(48000, 1, 48000, 55.0, 0.3), folder / "bass.wav", 48000);
    audio_engine::write_audio(AudioBuffer(4800, 2), folder / "silence.wav", 48000);
    // A 55 Hz sine is expected to show bass and a single attack at 0. Two channels of silence show
    // no bass and no attacks. Each JSON object is followed by one newline.
    const struct {
        std::string file, json;
    } cases[] = {
        {"bass.wav", R"({"bass_detected": true, "low_energy_percent": 100.0, "dominant_low_hz": 54.3, "attacks": [0], "tempo": null})"},
        {"silence.wav", R"({"bass_detected": false, "low_energy_percent": 0.0, "dominant_low_hz": null, "attacks": [], "tempo": null})"},
    };
    for (const auto& c : cases) {
        const CliResult result = run_cli({"analyse", folder / c.file});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.json + "\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(CliAnalyse, NeedsExactlyOneReadableFile)
{
    // Without a file argument the exit status is 2; an unreadable file gives 1, with text on
    // stderr only.
    EXPECT_EQ(run_cli({"analyse"}).status, 2);
    const CliResult missing = run_cli({"analyse", "/nonexistent/missing.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");
}

#include "audio/audio_files.h"
#include "fixtures/cli_runner.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velloran;
using namespace velloran::fixtures;

// Results that cannot be written (standard output on a full disk) fail the command with the system's
// reason, even when everything else worked; the files a command writes are still whole.
TEST(CliStandardOutput, AFullDiskFailsEveryCommand)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    ScratchFolder folder;
    const std::string tone = folder / "tone.wav";
    audio_engine::write_audio(sine(8820, 1, 44100, 110.0), tone, 44100);
    const std::vector<std::string> commands[] = {
        {"--version"},
        {"--help"},
        {"info", tone},
        {"analyse", tone},
        {"stretch", tone, folder / "stretched.wav"},
        {"scan", folder.path()},
        {"batch", folder / "out", tone},
    };
    for (const auto& args : commands) {
        const CliResult result = run_cli_writing_to("/dev/full", args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_TRUE(result.err.ends_with("No space left on device: standard output\n")) << args[0] << ": " << result.err;
    }
    EXPECT_EQ(audio_engine::decode_audio(folder / "stretched.wav").audio.frames, 2 * 8820u);
    EXPECT_EQ(audio_engine::decode_audio(folder / "out" / "tone-Velloran-2x.wav").audio.frames, 2 * 8820u);
}

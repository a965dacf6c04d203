// What velloran-cli does with input that is damaged or not a file at all: it answers at once, and
// standard error carries only its own sentences.
#include "audio/audio_files.h"
#include "fixtures/cli_runner.h"
#include "fixtures/compressed_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velloran;
using namespace velloran::fixtures;

namespace {

constexpr const char* DECODE_FAILED = "Could not decode this file. Use WAV, FLAC, MP3 or OGG/Vorbis.";

// Damage spread over an MP3's frames, as a bad copy or a broken download leaves it.
Bytes damaged(Bytes mp3, std::size_t first, std::size_t step, std::initializer_list<unsigned> pattern)
{
    for (std::size_t at = first; at + pattern.size() <= mp3.size(); at += step) {
        std::size_t i = 0;
        for (const unsigned byte : pattern) mp3[at + i++] = std::byte(byte);
    }
    return mp3;
}

}  // namespace

TEST(CliSpecialInput, DamagedMp3sLeaveNoDecoderMessagesOnStandardError)
{
    ScratchFolder folder;
    const Bytes mp3 = compressed_tone(folder, MP3, 44'100);
    const Bytes cases[] = {
        damaged(mp3, 600, 97, {0x5A}),                     // flipped bits inside frames
        damaged(mp3, 1000, 4, {0xFF, 0xFB, 0x90, 0x00}),   // a run of false frame headers
        damaged(mp3, 500, 417, {0xFF, 0xFA, 0xB4, 0x04}),  // false frame headers across the file
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        write_file(folder / "damaged.mp3", cases[i]);
        const CliResult result = run_cli({"info", folder / "damaged.mp3"});
        if (result.status == 0) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, std::string(DECODE_FAILED) + "\n");
        }
    }
}

TEST(CliSpecialInput, InputThatIsNotARegularFileFailsAtOnceNamingIt)
{
    ScratchFolder folder;
    for (const char* name : {"fifo.wav", "fifo.flac"}) ASSERT_EQ(mkfifo((folder / name).c_str(), 0666), 0);
    // Should a reader wait for a writer after all, this one comes along after a while, so the test
    // fails instead of hanging: its open succeeds only when a reader is waiting.
    std::atomic<bool> done{false};
    std::atomic<int> waiting_readers{0};
    std::thread writer([&] {
        for (int tenth = 0; tenth < 100 && !done; ++tenth) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const char* name : {"fifo.wav", "fifo.flac"}) {
            const int fd = open((folder / name).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ++waiting_readers;
                close(fd);
            }
        }
    });
    const struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{"info", folder / "fifo.wav"}, folder / "fifo.wav"},
        {{"info", folder / "fifo.flac"}, folder / "fifo.flac"},
        {{"stretch", folder / "fifo.flac", folder / "out.wav"}, folder / "fifo.flac"},
        {{"info", "/dev/zero"}, "/dev/zero"},
    };
    for (const auto& c : cases) {
        const CliResult result = run_cli(c.args);
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_EQ(result.err, "Not a regular file: " + c.path + "\n");
    }
    // A batch reports it on the file's own line.
    const CliResult batch = run_cli({"batch", folder / "out", folder / "fifo.wav"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.out.find("\"error\": \"Not a regular file: " + (folder / "fifo.wav").string() + "\""),
              std::string::npos)
        << batch.out;
    done = true;
    writer.join();
    EXPECT_EQ(waiting_readers, 0);
}

TEST(CliSpecialInput, AWrongOutFailsBeforeTheRender)
{
    ScratchFolder folder;
    audio_engine::write_audio(sine(22050, 1, 44100, 110.0), folder / "in.wav", 44100);
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0666), 0);
    write_file(folder / "locked.wav", raw_bytes({1, 2, 3}));
    std::filesystem::permissions(folder / "locked.wav", std::filesystem::perms(0444));
    const struct {
        std::string out, message;
    } cases[] = {
        {folder / "missing" / "out.wav", "No such file or directory"},
        {folder / "in.wav" / "out.wav", "Not a directory"},
        {folder / "fifo.wav", "Not a regular file"},
        {folder / "locked.wav", "Permission denied"},
    };
    for (const auto& c : cases) {
        const CliResult result = run_cli({"stretch", folder / "in.wav", c.out});
        EXPECT_EQ(result.status, 1) << c.out;
        // Only the sentence: no progress text, so the render never began.
        EXPECT_EQ(result.err, c.message + ": " + c.out + "\n");
    }
    EXPECT_EQ(read_file(folder / "locked.wav"), raw_bytes({1, 2, 3}));
}

/*
 * Tests write_audio, which stores a buffer as 32-bit float WAV behind a fixed 56-byte header.
 * Validation runs before the file system is touched. The data goes to a temporary file that takes
 * the target's name only when complete, so a failed write, a refused target or a signal leaves the
 * earlier file in place and no stray file behind. A replaced file keeps its permission bits,
 * writes go through symbolic links, and each FileError carries the platform text and the target
 * path.
 */
#include "audio/audio_files.h"
#include "audio/file_error.h"
#include "fixtures/signals.h"
#include "fixtures/wav_bytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velloran;
using namespace velloran::fixtures;
using audio_engine::read_wave;
using audio_engine::write_audio;

namespace {

// Counts entries of every type, so a leftover temporary file under any name raises the count.
std::size_t files_in(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(WriteAudio, HeaderIsTheFixed56ByteLayout)
{
    ScratchFolder folder;
    AudioBuffer audio(3, 2);
    audio.samples = {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 0.0f};
    write_audio(audio, folder / "out.wav", 48000);

    // The RIFF size of 72 is the 4 bytes of WAVE plus fmt (8 + 16), fact (8 + 4) and data (8 +
    // 24). The fmt chunk holds tag 3 (float), 2 channels, a byte rate of 48,000 × 2 × 4 = 384,000,
    // a block align of 8 and 32 bits; fact holds the 3 frames.
    const Bytes expected = raw_bytes({'R', 'I', 'F', 'F'}) + le_bytes<std::uint32_t>({48 + 24}) +
                           raw_bytes({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) + le_bytes<std::uint32_t>({16}) +
                           le_bytes<std::uint16_t>({3, 2}) + le_bytes<std::uint32_t>({48000, 48000 * 2 * 4}) +
                           le_bytes<std::uint16_t>({8, 32}) + raw_bytes({'f', 'a', 'c', 't'}) +
                           le_bytes<std::uint32_t>({4, 3}) + raw_bytes({'d', 'a', 't', 'a'}) +
                           le_bytes<std::uint32_t>({24}) + le_bytes<float>({0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 0.0f});
    EXPECT_EQ(read_file(folder / "out.wav"), expected);
}

TEST(WriteAudio, OneMonoFrameMakesA60ByteFile)
{
    ScratchFolder folder;
    AudioBuffer audio(1, 1);
    audio.samples = {0.25f};
    write_audio(audio, folder / "out.wav", 44100);
    const Bytes file = read_file(folder / "out.wav");
    // This is the 56-byte header plus one 4-byte float. The RIFF size excludes its own 8-byte
    // preamble, 60 - 8 = 52, the fact count sits at 12 + 24 + 8 = 44, and the data size at 52.
    ASSERT_EQ(file.size(), 60u);
    const auto u32_at = [&](std::size_t offset) { return Bytes(file.begin() + offset, file.begin() + offset + 4); };
    EXPECT_EQ(u32_at(4), le_bytes<std::uint32_t>({52}));   // RIFF size
    EXPECT_EQ(u32_at(44), le_bytes<std::uint32_t>({1}));   // fact frame count
    EXPECT_EQ(u32_at(52), le_bytes<std::uint32_t>({4}));   // data size
}

TEST(WriteAudio, ReadsBackIdenticallyForOneToEightChannels)
{
    ScratchFolder folder;
    for (int channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(channels);
        // Values beyond full scale and the extremes of the float range survive unclamped.
        AudioBuffer audio = noise(257, channels, 3.0, static_cast<std::uint32_t>(channels));
        audio.samples.front() = std::numeric_limits<float>::max();
        audio.samples.back() = std::numeric_limits<float>::denorm_min();
        // The rate changes with the channel count, so each pass also shows a different rate
        // surviving the round trip.
        write_audio(audio, folder / "out.wav", 8000 * channels);
        const auto decoded = read_wave(folder / "out.wav");
        EXPECT_EQ(decoded.rate, 8000 * channels);
        EXPECT_EQ(decoded.audio, audio);
    }
}

TEST(WriteAudio, RefusesWhatValidationRefusesAndTouchesNothing)
{
    AudioBuffer nan(4, 1);
    nan.samples[2] = std::numeric_limits<float>::quiet_NaN();
    AudioBuffer infinite(4, 2);
    infinite.samples[7] = -std::numeric_limits<float>::infinity();
    // Zero frames and nine channels share one sentence, the same one read_wave gives for a data
    // chunk of size 0.
    const struct {
        const char* name;
        AudioBuffer audio;
        const char* message;
    } cases[] = {
        {"NaN", nan, "The audio contains invalid floating-point samples."},
        {"infinity", infinite, "The audio contains invalid floating-point samples."},
        {"empty", AudioBuffer(0, 2), "The audio is empty or has too many channels."},
        {"9 channels", AudioBuffer(2, 9), "The audio is empty or has too many channels."},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        try {
            write_audio(c.audio, folder / "out.wav", 44100);
            ADD_FAILURE() << c.name << " written";
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    // Nothing is left in the folder: each refusal comes before any temporary or target file is
    // created.
    EXPECT_EQ(files_in(folder.path()), 0u);
}

TEST(WriteAudio, FailedWriteLeavesTheExistingTargetIntact)
{
    // A file size limit makes the write fail part-way, as a full disk would.
    ScratchFolder folder;
    const Bytes earlier = raw_bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    write_file(folder / "out.wav", earlier);

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit small = original;
    // 44,100 stereo float frames need 352,800 bytes of data, far above 64 KiB, so the write hits
    // the limit part-way.
    small.rlim_cur = 64 * 1024;
    // With SIGXFSZ ignored, an oversize write fails with "File too large" instead of ending the
    // test process. The limit and the handler are restored before the expectations run.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        write_audio(noise(44100, 2), folder / "out.wav", 44100);
    } catch (const FileError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(message, "File too large: " + (folder / "out.wav").string());
    EXPECT_EQ(read_file(folder / "out.wav"), earlier);
    EXPECT_EQ(files_in(folder.path()), 1u) << "the temporary file was left behind";
}

TEST(WriteAudio, AReplacedFileKeepsItsPermissionBitsAndANewOneFollowsTheUmask)
{
    ScratchFolder folder;
    // Under umask 027 a new file gets 0666 & ~027 = 0640. The modes 0664 and 0755 hold bits this
    // umask would clear, so keeping them shows the old bits are copied rather than taken from the
    // umask.
    const mode_t previous_umask = umask(027);
    for (const auto bits : {0600, 0640, 0664, 0755}) {
        SCOPED_TRACE(bits);
        write_file(folder / "out.wav", raw_bytes({1, 2, 3}));
        std::filesystem::permissions(folder / "out.wav", std::filesystem::perms(bits));
        write_audio(sine(100, 1, 44100, 440.0), folder / "out.wav", 44100);
        // 100 mono float frames are 400 bytes after the 56-byte header.
        EXPECT_EQ(std::filesystem::file_size(folder / "out.wav"), 56u + 400u);
        EXPECT_EQ(std::filesystem::status(folder / "out.wav").permissions(), std::filesystem::perms(bits));
    }
    write_audio(sine(100, 1, 44100, 440.0), folder / "new.wav", 44100);
    umask(previous_umask);
    EXPECT_EQ(std::filesystem::status(folder / "new.wav").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(files_in(folder.path()), 2u);
}

TEST(WriteAudio, RefusesTargetsThatAreNotRegularFilesOrAreWriteProtected)
{
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0666), 0);
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "socket.wav").c_str());
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A device node can be made only by root, who would also be the one to replace it.
    const bool device = mknod((folder / "null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const char* name : {"read-only.wav", "owner-read-only.wav"}) write_file(folder / name, raw_bytes({1, 2, 3}));
    // Both read-only files sit in a writable folder, yet they are expected to be refused with
    // "Permission denied".
    std::filesystem::permissions(folder / "read-only.wav", std::filesystem::perms(0444));
    std::filesystem::permissions(folder / "owner-read-only.wav", std::filesystem::perms(0400));

    struct Case {
        const char* name;
        const char* text;
    };
    std::vector<Case> cases = {
        {"fifo.wav", "Not a regular file"},
        {"socket.wav", "Not a regular file"},
        {"read-only.wav", "Permission denied"},
        {"owner-read-only.wav", "Permission denied"},
    };
    if (device) cases.push_back({"null.wav", "Not a regular file"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path target = folder / c.name;
        const auto type_before = std::filesystem::symlink_status(target).type();
        try {
            write_audio(sine(10, 1, 44100, 440.0), target, 44100);
            ADD_FAILURE() << "written";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), std::string(c.text) + ": " + target.string());
        }
        // The file type must be unchanged, so a FIFO, socket or device replaced by a regular file
        // would fail here.
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), type_before);
    }
    close(socket_fd);
    EXPECT_EQ(read_file(folder / "read-only.wav"), raw_bytes({1, 2, 3}));
    // One entry per case remains; null.wav exists only when its case was added, so the count
    // matches cases.size().
    EXPECT_EQ(files_in(folder.path()), cases.size()) << "a temporary file was left behind";
}

TEST(WriteAudio, WritesThroughASymbolicLink)
{
    ScratchFolder folder;
    write_file(folder / "real.wav", raw_bytes({1, 2, 3}));
    std::filesystem::create_symlink(folder / "real.wav", folder / "link.wav");
    write_audio(sine(10, 1, 44100, 440.0), folder / "link.wav", 44100);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.wav"));
    // The link stays a link, and the file it points to receives 96 bytes: 56 of header and 40 of
    // ten mono floats.
    EXPECT_EQ(std::filesystem::file_size(folder / "real.wav"), 56u + 40u);
}

TEST(WriteAudio, UnwritableTargetsAreFileErrorsNamingTheTarget)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder.wav");
    const struct {
        std::filesystem::path target;
        const char* text;
    } cases[] = {
        {folder / "no-such-folder" / "out.wav", "No such file or directory"},
        {folder / "folder.wav", "Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            write_audio(sine(10, 1, 44100, 440.0), c.target, 44100);
            ADD_FAILURE() << c.target << " written";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), std::string(c.text) + ": " + c.target.string());
        }
    }
    // Only the folder.wav directory remains, so neither refused target left a temporary file.
    EXPECT_EQ(files_in(folder.path()), 1u) << "a temporary file was left behind";
}

TEST(WriteAudio, ASignalDuringAWriteLeavesNoTemporaryFile)
{
    // A child process writes a large file over and over until a signal ends it at some point of a
    // write; the folder then holds at most the finished file. Even SIGKILL, which no handler sees,
    // leaves nothing: the file has no name until it is complete.
    const AudioBuffer large(10'000'000, 2);
    ScratchFolder folder;
    // Each pair of signal and delay forks a fresh child. At 10 million stereo frames every write
    // is 80 MB of samples, so the signal can land while a write is under way.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        for (const int delay_ms : {5, 30, 70}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay_ms) + " ms");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            // The child loops forever on the same target, so only the signal ends it, and it never
            // returns into the test framework.
            if (child == 0) {
                while (true) write_audio(large, folder / "out.wav", 44100);
            }
            usleep(static_cast<useconds_t>(delay_ms) * 1000);
            kill(child, signal);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // The signal still ends the process as it would have without the cleanup.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
            // Any entry other than out.wav fails here; an empty folder also passes, for a signal
            // that lands before the first write completes.
            for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
                EXPECT_EQ(entry.path().filename(), "out.wav");
        }
    }
}

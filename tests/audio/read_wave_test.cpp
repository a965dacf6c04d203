/*
 * Tests read_wave against hand-built WAV bytes and files written by libsndfile. Each supported
 * encoding converts to interleaved floats, the chunk walk accepts loose layouts, and every bad
 * file is refused with its own user-facing sentence. File-system failures surface as FileError
 * with the platform text and the path. Later tests check that a long file is read and validated in
 * pieces, and that size limits come from the headers before any sample is read or converted. Each
 * test writes into its own ScratchFolder, and read_error turns a refusal into its sentence so a
 * table can compare messages.
 */
#include "audio/audio_files.h"
#include "audio/file_error.h"
#include "fixtures/signals.h"
#include "fixtures/sndfile_io.h"
#include "fixtures/wav_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

using namespace velloran;
using namespace velloran::fixtures;
using audio_engine::read_wave;

namespace {

// The cases below expect this sentence for a declared data size of 2^32 - 1, for an unknown chunk
// declaring 480,001,025 bytes, and for 60,000,001 or 240 million samples in a file that is
// otherwise complete.
constexpr const char* TOO_LARGE = "This sample is too large. Trim it before importing.";
constexpr const char* TRUNCATED = "WAV data is truncated.";
constexpr const char* MISSING = "WAV is missing its format or sample data.";
// Both ends are inclusive: 8,000 and 384,000 Hz are accepted, while 0 or 9 channels, 7,999 Hz and
// 384,001 Hz are refused.
constexpr const char* RANGE = "Supported audio: 1-8 channels, 8-384 kHz.";
// Alignment is checked before encoding: 12-bit mono with an alignment argument of 2 gets this
// sentence, while the same format with alignment 1 gets ENCODING.
constexpr const char* ALIGNMENT = "WAV frame alignment is invalid.";
constexpr const char* ENCODING = "Unsupported WAV encoding. Use PCM or 32-bit float WAV.";

// Decodes to 0.5 and -1.0, since 16,384 and -32,768 are each divided by 32,768; the layout tests
// expect exactly these two floats.
const Bytes TWO_PCM16_SAMPLES = le_bytes<std::int16_t>({16384, -32768});

// Only a UserError becomes text, and anything else thrown leaves the helper. The sentinel for a
// successful read makes an accepted file fail the message comparison, and lets a test assert
// success by comparing against it.
std::string read_error(const std::filesystem::path& path)
{
    try {
        read_wave(path);
    } catch (const UserError& e) {
        return e.what();
    }
    return "(read without error)";
}

}  // namespace

TEST(ReadWave, ConvertsEveryEncodingOfTheTable)
{
    // Each case writes one fmt chunk and one data chunk; the format arguments are tag (1 PCM, 3
    // float), channels, rate and bits. Integers scale by 2^(bits-1). 8-bit is unsigned with 128 as
    // zero, so 255 gives 127/128 = 0.9921875. The 24-bit value 0x800000 sign-extends to -1, and
    // 2^31 - 1 over 2^31 rounds to 1.0f in single precision.
    const struct {
        const char* name;
        Bytes format;
        Bytes data;
        std::vector<float> expected;
    } cases[] = {
        {"float 32", format_payload(3, 1, 44100, 32), le_bytes<float>({0.5f, -1.25f, 3.0f}), {0.5f, -1.25f, 3.0f}},
        {"float 64 rounds to single", format_payload(3, 1, 44100, 64), le_bytes<double>({0.1, -2.0}),
         {static_cast<float>(0.1), -2.0f}},
        {"pcm 8 is unsigned", format_payload(1, 1, 44100, 8), raw_bytes({0, 128, 255}), {-1.0f, 0.0f, 0.9921875f}},
        {"pcm 16", format_payload(1, 1, 44100, 16), le_bytes<std::int16_t>({-32768, 16384, 1}),
         {-1.0f, 0.5f, 1.0f / 32768}},
        {"pcm 24 sign-extends", format_payload(1, 1, 44100, 24), raw_bytes({0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff}),
         {-1.0f, 8388607.0f / 8388608.0f, -1.0f / 8388608}},
        {"pcm 32 rounds full scale to 1", format_payload(1, 1, 44100, 32),
         le_bytes<std::int32_t>({2147483647, -2147483647 - 1, 1}), {1.0f, -1.0f, 1.0f / 2147483648.0f}},
        {"extensible 40 bytes, pcm 24", extensible_payload(1, 44100, 24, 1), raw_bytes({0x00, 0x00, 0x40}), {0.5f}},
        {"extensible 40 bytes, float 32", extensible_payload(1, 44100, 32, 3), le_bytes<float>({-0.25f}), {-0.25f}},
        {"interleaved stereo", format_payload(1, 2, 44100, 16), le_bytes<std::int16_t>({16384, -16384, 8192, -8192}),
         {0.5f, -0.5f, 0.25f, -0.25f}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "in.wav", WavBytes().chunk("fmt ", c.format).data(c.data).bytes());
        const auto decoded = read_wave(folder / "in.wav");
        EXPECT_EQ(decoded.rate, 44100);
        EXPECT_EQ(decoded.audio.samples, c.expected);
        EXPECT_EQ(decoded.audio.frames * decoded.audio.channels, c.expected.size());
    }
}

TEST(ReadWave, AcceptsEveryLayoutTheChunkWalkAllows)
{
    const Bytes format = format_payload(1, 1, 8000, 16);
    // Every case holds the same two PCM samples, so a correct walk yields 0.5 and -1.0. Where a
    // kind of chunk appears twice, the later one wins, as the 8,000 Hz result and the dropped
    // three-sample chunk show. Seven stray bytes are too few for a chunk header, and an unknown
    // chunk running past the end is not refused.
    const struct {
        const char* name;
        Bytes file;
        int rate;
    } cases[] = {
        {"18-byte format chunk", WavBytes().chunk("fmt ", format + raw_bytes({0, 0})).data(TWO_PCM16_SAMPLES).bytes(), 8000},
        {"odd unknown chunk before the data (pad byte skipped)",
         WavBytes().chunk("fmt ", format).chunk("LIST", raw_bytes({1, 2, 3})).data(TWO_PCM16_SAMPLES).bytes(), 8000},
        {"format after data", WavBytes().data(TWO_PCM16_SAMPLES).chunk("fmt ", format).bytes(), 8000},
        {"7 stray bytes at the end",
         WavBytes().chunk("fmt ", format).data(TWO_PCM16_SAMPLES).append(raw_bytes({1, 2, 3, 4, 5, 6, 7})).bytes(), 8000},
        {"unknown chunk running past the end",
         WavBytes().chunk("fmt ", format).data(TWO_PCM16_SAMPLES).chunk_declaring("junk", 1000, raw_bytes({1, 2})).bytes(), 8000},
        {"a later data chunk replaces the first",
         WavBytes().chunk("fmt ", format).data(le_bytes<std::int16_t>({1, 2, 3})).data(TWO_PCM16_SAMPLES).bytes(), 8000},
        {"a later format chunk replaces the first",
         WavBytes().format(3, 2, 22050, 32).chunk("fmt ", format).data(TWO_PCM16_SAMPLES).bytes(), 8000},
        {"384 kHz", WavBytes().format(1, 1, 384000, 16).data(TWO_PCM16_SAMPLES).bytes(), 384000},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "in.wav", c.file);
        const auto decoded = read_wave(folder / "in.wav");
        EXPECT_EQ(decoded.rate, c.rate);
        EXPECT_EQ(decoded.audio.samples, (std::vector<float>{0.5f, -1.0f}));
    }
}

TEST(ReadWave, RefusesBadFilesWithTheirSentence)
{
    const Bytes mono16 = format_payload(1, 1, 44100, 16);
    // WavBytes with no chunks yields only the 12-byte RIFF/WAVE header, and dropping its last byte
    // gives the 11-byte row.
    const Bytes riff_only = WavBytes().bytes();
    // A declared size above the limit is refused even for an unknown chunk or for a stray 8-byte
    // header after the data. A data chunk of 480,000,000 bytes that runs past the file reports
    // truncation, so the shortfall is found before its 240 million samples are counted. The
    // 9-channel row carries 18 bytes, one whole frame, so only the channel count is at fault.
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty file", {}, "Not a supported RIFF WAV file."},
        {"11 header bytes", Bytes(riff_only.begin(), riff_only.end() - 1), "Not a supported RIFF WAV file."},
        {"RIFX", raw_bytes({'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), "Not a supported RIFF WAV file."},
        {"not WAVE", raw_bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}), "Not a supported RIFF WAV file."},
        {"data size 2^32 - 1", WavBytes().chunk("fmt ", mono16).chunk_declaring("data", 0xffffffff, TWO_PCM16_SAMPLES).bytes(), TOO_LARGE},
        {"unknown chunk just above the limit", WavBytes().chunk_declaring("junk", 480'001'025).bytes(), TOO_LARGE},
        {"stray header after the data declaring too much",
         WavBytes().chunk("fmt ", mono16).data(TWO_PCM16_SAMPLES).append(raw_bytes({'x', 'x', 'x', 'x', 0xff, 0xff, 0xff, 0xff})).bytes(), TOO_LARGE},
        {"data longer than the file", WavBytes().chunk("fmt ", mono16).chunk_declaring("data", 480'000'000, TWO_PCM16_SAMPLES).bytes(), TRUNCATED},
        {"data one byte short", WavBytes().chunk("fmt ", mono16).chunk_declaring("data", 5, TWO_PCM16_SAMPLES).bytes(), TRUNCATED},
        {"data of size 0", WavBytes().chunk("fmt ", mono16).data({}).bytes(), "The audio is empty or has too many channels."},
        {"no format chunk", WavBytes().data(TWO_PCM16_SAMPLES).bytes(), MISSING},
        {"15-byte format chunk", WavBytes().chunk("fmt ", Bytes(mono16.begin(), mono16.end() - 1)).data(TWO_PCM16_SAMPLES).bytes(), MISSING},
        {"format chunk cut off by the end of file", WavBytes().data(TWO_PCM16_SAMPLES).chunk_declaring("fmt ", 16, raw_bytes({1, 0, 1, 0})).bytes(), MISSING},
        {"no data chunk", WavBytes().chunk("fmt ", mono16).bytes(), MISSING},
        {"0 channels", WavBytes().format(1, 0, 44100, 16).data(TWO_PCM16_SAMPLES).bytes(), RANGE},
        {"9 channels", WavBytes().format(1, 9, 44100, 16).data(Bytes(18)).bytes(), RANGE},
        {"7,999 Hz", WavBytes().format(1, 1, 7999, 16).data(TWO_PCM16_SAMPLES).bytes(), RANGE},
        {"384,001 Hz", WavBytes().format(1, 1, 384001, 16).data(TWO_PCM16_SAMPLES).bytes(), RANGE},
        {"12-bit mono with alignment 2 (alignment before encoding)",
         WavBytes().chunk("fmt ", format_payload(1, 1, 44100, 12, 2)).data(TWO_PCM16_SAMPLES).bytes(), ALIGNMENT},
        {"alignment 0", WavBytes().chunk("fmt ", format_payload(1, 1, 44100, 0)).data(TWO_PCM16_SAMPLES).bytes(), ALIGNMENT},
        {"data not a whole number of frames", WavBytes().format(1, 2, 44100, 16).data(raw_bytes({1, 2, 3, 4, 5, 6})).bytes(), ALIGNMENT},
        {"12-bit mono with alignment 1", WavBytes().chunk("fmt ", format_payload(1, 1, 44100, 12)).data(TWO_PCM16_SAMPLES).bytes(), ENCODING},
        {"16-bit float", WavBytes().format(3, 1, 44100, 16).data(TWO_PCM16_SAMPLES).bytes(), ENCODING},
        {"A-law", WavBytes().format(6, 1, 44100, 8).data(TWO_PCM16_SAMPLES).bytes(), ENCODING},
        {"extensible chunk of 18 bytes keeps its tag", WavBytes().chunk("fmt ", extensible_payload(1, 44100, 16, 1, 26)).data(TWO_PCM16_SAMPLES).bytes(), ENCODING},
        {"extensible chunk of 39 bytes keeps its tag", WavBytes().chunk("fmt ", extensible_payload(1, 44100, 16, 1, 39)).data(TWO_PCM16_SAMPLES).bytes(), ENCODING},
        {"64-bit float beyond the single range", WavBytes().format(3, 1, 44100, 64).data(le_bytes<double>({1e300})).bytes(),
         "The audio contains invalid floating-point samples."},
        {"32-bit NaN", WavBytes().format(3, 1, 44100, 32).data(le_bytes<float>({std::numeric_limits<float>::quiet_NaN()})).bytes(),
         "The audio contains invalid floating-point samples."},
    };
    // An extensible format chunk shorter than the full 40 bytes is judged by its own tag, not its
    // subformat, and is refused as an encoding. A 64-bit float of 1e300 has no single-precision
    // value and counts as invalid, like NaN.
    ScratchFolder folder;
    for (const auto& c : cases) {
        write_file(folder / "in.wav", c.file);
        EXPECT_EQ(read_error(folder / "in.wav"), c.message) << c.name;
    }
}

TEST(ReadWave, FileSystemErrorsKeepThePlatformTextAndNameThePath)
{
    ScratchFolder folder;
    // The expected text is the platform's error sentence, then ": " and the path as given. On
    // Linux /proc/self/mem opens, but a read from its start fails, which covers a failure after a
    // successful open.
    const struct {
        const char* name;
        std::filesystem::path path;
        const char* text;
    } cases[] = {
        {"missing file", folder / "missing.wav", "No such file or directory"},
        {"a folder", folder.path(), "Is a directory"},
        {"a file that opens but cannot be read", "/proc/self/mem", "Input/output error"},
    };
    for (const auto& c : cases) {
        try {
            read_wave(c.path);
            ADD_FAILURE() << c.name << " read without error";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.text) + ": " + c.path.string()) << c.name;
        }
    }
}

TEST(ReadWave, UnreadableFileIsAFileError)
{
    // With every permission bit cleared the open itself fails, and that must still be a FileError.
    // Root bypasses the bits, so the test is skipped there.
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    ScratchFolder folder;
    write_file(folder / "locked.wav", WavBytes().format(1, 1, 44100, 16).data(TWO_PCM16_SAMPLES).bytes());
    std::filesystem::permissions(folder / "locked.wav", std::filesystem::perms::none);
    EXPECT_THROW(read_wave(folder / "locked.wav"), FileError);
}

TEST(ReadWave, AgreesWithLibsndfileOnFilesItWrote)
{
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"pcm 8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},   {"pcm 16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"pcm 24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},  {"pcm 32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"float 32", SF_FORMAT_WAV | SF_FORMAT_FLOAT}, {"float 64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"extensible pcm 24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}, {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
    };
    ScratchFolder folder;
    // The 1,000 frames of three-channel noise are written by libsndfile in each encoding, and the
    // samples must match exactly what libsndfile itself reads back.
    const AudioBuffer source = noise(1000, 3, 0.9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_with_sndfile(folder / "in.wav", source, 48000, c.format);
        const auto ours = read_wave(folder / "in.wav");
        const auto theirs = read_with_sndfile(folder / "in.wav");
        EXPECT_EQ(ours.rate, 48000);
        EXPECT_EQ(ours.audio.channels, 3);
        EXPECT_EQ(ours.audio.frames, 1000u);
        EXPECT_EQ(ours.audio.samples, theirs.audio.samples);
    }
}

TEST(ReadWave, ReadsAndChecksALongFilePieceByPiece)
{
    // Long enough to be read in several pieces, at a length that is no multiple of any piece size.
    const AudioBuffer source = noise(40'001, 3, 0.9, 7);
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"pcm 16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"pcm 24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"float 32", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"extensible float 64", SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_with_sndfile(folder / "in.wav", source, 44100, c.format);
        const auto ours = read_wave(folder / "in.wav");
        EXPECT_EQ(ours.audio.frames, source.frames);
        EXPECT_EQ(ours.audio.samples, read_with_sndfile(folder / "in.wav").audio.samples);
    }

    // A bad value in the last piece alone still refuses the file.
    std::vector<float> samples = source.samples;
    // Only the very last sample becomes infinity, so the refusal shows that validation covers the
    // final piece too. The file is 32-bit float with three channels, matching the layout of
    // source.
    samples.back() = std::numeric_limits<float>::infinity();
    write_file(folder / "late.wav", WavBytes().format(3, 3, 44100, 32).data(le_bytes(std::span<const float>(samples))).bytes());
    EXPECT_EQ(read_error(folder / "late.wav"), "The audio contains invalid floating-point samples.");
}

TEST(ReadWave, CountsSamplesBeforeConvertingThem)
{
    // 60,000,001 8-bit samples: refused before nearly 240 MB of floats are made for them. The file is
    // sparse, so it costs little to create.
    ScratchFolder folder;
    const std::uint32_t data_bytes = 60'000'001;
    write_file(folder / "long.wav", WavBytes().format(1, 1, 44100, 8).chunk_declaring("data", data_bytes).bytes());
    // The data size is odd, so the file gets one pad byte after the data, hence data_bytes + 1.
    // With every byte present, truncation is ruled out and the refusal can only come from the
    // sample count.
    std::filesystem::resize_file(folder / "long.wav", std::filesystem::file_size(folder / "long.wav") + data_bytes + 1);
    EXPECT_EQ(read_error(folder / "long.wav"), TOO_LARGE);
}

namespace {

// The bytes this thread has read through read() and pread() so far, as Linux counts them.
std::optional<std::uint64_t> bytes_read_by_this_thread()
{
    // The file holds lines such as "rchar: <count>"; each loop step reads one key and one number,
    // and reading stops at the first pair that does not parse. Without the file the result is
    // empty and the caller skips its check.
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

// `head`, then `hole_bytes` of zeros that take no disk space, then `tail`.
void write_sparse(const std::filesystem::path& path, const Bytes& head, std::uint64_t hole_bytes, const Bytes& tail = {})
{
    write_file(path, head);
    // resize_file extends past the head without writing, so the gap is a hole of zeros; the tail
    // is then appended at the new end.
    std::filesystem::resize_file(path, head.size() + hole_bytes);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
}

}  // namespace

TEST(ReadWave, RefusesAnOversizeFileFromItsHeaderWithoutReadingTheSamples)
{
    // 480,000,000 bytes of 16-bit stereo: 240 million samples, four times the limit.
    constexpr std::uint32_t data_bytes = 480'000'000;
    ScratchFolder folder;
    // Dropping the 12 header bytes leaves bare chunks that can be appended after a hole to
    // continue the same file.
    const auto chunks_only = [](const WavBytes& wav) {
        const Bytes file = wav.bytes();
        return Bytes(file.begin() + 12, file.end());  // without "RIFF", its size and "WAVE"
    };
    // The 480,000,000-byte data chunk is present as a hole, so the file is complete and only its
    // 240 million samples can refuse it.
    write_sparse(folder / "format-first.wav", WavBytes().format(1, 2, 44100, 16).chunk_declaring("data", data_bytes).bytes(),
                 data_bytes);
    // The format comes after the samples: known only at the end of the walk, still before any sample is read.
    write_sparse(folder / "format-last.wav", WavBytes().chunk_declaring("data", data_bytes).bytes(), data_bytes,
                 chunks_only(WavBytes().format(1, 2, 44100, 16)));

    for (const char* name : {"format-first.wav", "format-last.wav"}) {
        const auto before = bytes_read_by_this_thread();
        EXPECT_EQ(read_error(folder / name), TOO_LARGE) << name;
        const auto after = bytes_read_by_this_thread();
        // Where the counter is unavailable the sentence is still checked, only not how much was
        // read.
        if (before && after) {
            // Under 4,096 bytes means only headers were read, not the 480 MB of samples; the
            // margin leaves room for the header reads and for reading the io file itself.
            EXPECT_LT(*after - *before, 4096u) << name;
        }
    }

    // A later data chunk still replaces a huge earlier one, which is then never read.
    write_sparse(folder / "replaced.wav", WavBytes().format(1, 1, 44100, 16).chunk_declaring("data", data_bytes).bytes(),
                 data_bytes, chunks_only(WavBytes().data(TWO_PCM16_SAMPLES)));
    // The earlier chunk declares 240 million samples, so success shows the walk neither reads nor
    // counts a data chunk that a later one replaces.
    EXPECT_EQ(read_error(folder / "replaced.wav"), "(read without error)");
}

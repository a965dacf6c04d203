/*
 * Tests decode_audio end to end: each case writes a file into a scratch folder, with libsndfile or
 * a byte builder, then decodes it. The result is checked against the signal that was written,
 * against libsndfile's own reading of the same file, or against the exact error sentence. The
 * cases cover compressed formats keeping their channels and rate, a sweep of formats, channel
 * counts, rates and lengths, and choosing the reader by extension after symlinks are resolved.
 * Missing, directory and unreadable paths are also covered.
 */
#include "audio/audio_files.h"
#include "audio/file_error.h"
#include "fixtures/signals.h"
#include "fixtures/sndfile_io.h"
#include "fixtures/wav_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace velloran;
using namespace velloran::fixtures;
using audio_engine::decode_audio;

namespace {

// The sentence expected whenever the decoding library cannot open or read a file, whatever stopped
// it.
constexpr const char* DECODE_FAILED = "Could not decode this file. Use WAV, FLAC, MP3 or OGG/Vorbis.";

// Flags for writing MP3 through libsndfile: the MPEG major format with the Layer III subtype.
constexpr int MP3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// Turns any std::exception from decoding into its message, so failures compare as strings; on
// success it returns a marker that matches no expected message, so EXPECT_EQ still fails.
std::string decode_error(const std::filesystem::path& path)
{
    try {
        decode_audio(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(decoded without error)";
}

}  // namespace

TEST(DecodeAudio, CompressedFilesKeepTheirChannelsAndRate)
{
    const struct {
        const char* name;
        int format;
        int channels;
        int rate;
        bool lossless;
    } cases[] = {
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, true},
        {"tone24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 96000, true},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 48000, false},
        {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, false},
        {"tone.mp3", MP3, 2, 44100, false},
        {"mono.mp3", MP3, 1, 32000, false},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT, so a libsndfile build that cannot write one of these formats stops the test
        // instead of letting the case pass unchecked.
        ASSERT_TRUE(sndfile_can_write(c.format, c.channels, c.rate)) << "this libsndfile cannot write " << c.name;
        // Half a second of tone, e.g. 22050 frames at 44100 Hz or 48000 at 96000 Hz.
        const std::size_t frames = static_cast<std::size_t>(c.rate) / 2;
        const AudioBuffer source = sine(frames, c.channels, c.rate, 440.0);
        write_with_sndfile(folder / c.name, source, c.rate, c.format);

        const auto decoded = decode_audio(folder / c.name);
        EXPECT_EQ(decoded.audio.channels, c.channels);
        EXPECT_EQ(decoded.rate, c.rate);
        // The decoder's own reading of the file, sample for sample.
        EXPECT_EQ(decoded.audio.samples, read_with_sndfile(folder / c.name).audio.samples);
        if (c.lossless) {
            // Lossless cases must keep the exact length, and every sample must lie within one
            // 16-bit step (1/32768) of the written sine.
            ASSERT_EQ(decoded.audio.frames, frames);
            for (std::size_t i = 0; i < source.size(); ++i)
                ASSERT_NEAR(decoded.audio.samples[i], source.samples[i], 1.0 / 32768) << "sample " << i;
        } else {
            // Lossy codecs may pad the end; the tone itself must come through.
            EXPECT_NEAR(double(decoded.audio.frames), double(frames), 0.1 * frames);
            // Crossings are counted over the middle half only, away from codec start-up and end
            // padding; for 22050 frames that is frames 5512 to 16537.
            EXPECT_NEAR(zero_crossing_hz(decoded.audio, c.rate, frames / 4, frames * 3 / 4), 440.0, 1.0);
        }
    }
}

TEST(DecodeAudio, EveryValidFileDecodesAsLibsndfileReadsIt)
{
    // Each decoder against libsndfile's reading of the same file, sample for sample, across bit
    // depths, channel counts, rates (MPEG 1, 2 and 2.5 among them) and lengths around block sizes.
    const struct {
        const char* extension;
        int format;
        std::vector<int> channels;
        std::vector<int> rates;
    } formats[] = {
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, {1, 3}, {8000, 32000}},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {1, 2, 8}, {11025, 44100, 192000}},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, {2, 6}, {48000, 96000, 384000}},
        {"mp3", MP3, {1, 2}, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {1, 2, 6}, {8000, 22050, 44100, 96000}},
    };
    ScratchFolder folder;
    int compared = 0;
    for (const auto& f : formats) {
        for (const int channels : f.channels) {
            for (const int rate : f.rates) {
                // Lengths are a single frame and one past 1152 and 4096 frames, so partial final
                // blocks and frames are exercised.
                for (const std::size_t frames : {std::size_t{1}, std::size_t{1153}, std::size_t{4097}, std::size_t{50'000}}) {
                    // Combinations this libsndfile cannot write are skipped; the count check at
                    // the end keeps the sweep from passing on almost nothing.
                    if (!sndfile_can_write(f.format, channels, rate)) continue;
                    const std::string name = std::to_string(channels) + "ch-" + std::to_string(rate) + "-" +
                                             std::to_string(frames) + "." + f.extension;
                    SCOPED_TRACE(name);
                    // Seeding with frames + rate gives each file different noise, so a decoder
                    // that mixed up files would not match by chance.
                    write_with_sndfile(folder / name, noise(frames, channels, 0.7, static_cast<std::uint32_t>(frames + rate)),
                                       rate, f.format);
                    const SndfileRead expected = read_with_sndfile(folder / name);
                    if (expected.audio.frames == 0) continue;  // nothing to compare (a 1-frame MP3 may decode empty)
                    const auto decoded = decode_audio(folder / name);
                    EXPECT_EQ(decoded.rate, expected.rate);
                    EXPECT_EQ(decoded.audio.channels, channels);
                    EXPECT_EQ(decoded.audio.samples, expected.audio.samples);
                    ++compared;
                }
            }
        }
    }
    // Over 100 files must actually have been compared.
    EXPECT_GT(compared, 100);
}

TEST(DecodeAudio, ChoosesTheReaderByTheResolvedExtension)
{
    ScratchFolder folder;
    // One mono 16-bit frame pair, 16384 and -8192, which read as 16384/32768 = 0.5 and -8192/32768
    // = -0.25.
    const Bytes wave = WavBytes().format(1, 1, 44100, 16).data(le_bytes<std::int16_t>({16384, -8192})).bytes();
    const Bytes garbage = raw_bytes({'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '!', '!', '!', '!', '!'});
    write_with_sndfile(folder / "tone.flac", sine(4410, 1, 44100, 440.0), 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // A .wav name pointing at FLAC data: the reader follows the target's extension, so this
    // decodes as FLAC.
    std::filesystem::create_symlink(folder / "tone.flac", folder / "flac-link.wav");
    write_file(folder / "LOUD.WAV", wave);
    write_file(folder / "wave-in-disguise.bin", wave);
    write_file(folder / "garbage.WAVE", garbage);
    write_file(folder / "garbage.flac", garbage);
    write_file(folder / "empty.ogg", {});
    // Nine channels of 16-bit audio with one frame of data (9 × 2 = 18 bytes); the channel count
    // alone is refused.
    write_file(folder / "nine-channels.bin", WavBytes().format(1, 9, 44100, 16).data(Bytes(18)).bytes());

    const std::vector<float> wave_samples{0.5f, -0.25f};
    EXPECT_EQ(decode_audio(folder / "LOUD.WAV").audio.samples, wave_samples);
    // ".bin" is not a WAV extension, so libsndfile detects the WAV by its content and must yield
    // the same samples.
    EXPECT_EQ(decode_audio(folder / "wave-in-disguise.bin").audio.samples, wave_samples);  // through libsndfile
    EXPECT_EQ(decode_audio(folder / "flac-link.wav").audio.frames, 4410u);  // the link's target is FLAC

    const struct {
        const char* name;
        std::string message;
    } failures[] = {
        {"garbage.WAVE", "Not a supported RIFF WAV file."},  // our reader's sentence
        {"garbage.flac", DECODE_FAILED},
        {"empty.ogg", DECODE_FAILED},
        {"nine-channels.bin", "This sample is too large or has too many channels."},
    };
    // Each message is compared exactly, so a generic failure in place of a specific sentence also
    // fails.
    for (const auto& f : failures) EXPECT_EQ(decode_error(folder / f.name), f.message) << f.name;
}

TEST(DecodeAudio, MissingFilesAndFoldersAreFileErrorsNamingTheAbsolutePath)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder.wav");
    std::filesystem::create_directory(folder / "folder.flac");
    // A symlink whose target does not exist must report as missing, naming the link's own path.
    std::filesystem::create_symlink(folder / "nowhere.wav", folder / "dangling.wav");
    // A relative path that does not exist; the message must name it resolved against the current
    // directory.
    const std::filesystem::path relative = "no-such-velloran-sample.flac";
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {folder / "missing.wav", "No such file or directory: " + (folder / "missing.wav").string()},
        {folder / "dangling.wav", "No such file or directory: " + (folder / "dangling.wav").string()},
        {relative, "No such file or directory: " + std::filesystem::absolute(relative).string()},
        {folder / "folder.wav", "Is a directory: " + (folder / "folder.wav").string()},
        {folder / "folder.flac", "Is a directory: " + (folder / "folder.flac").string()},
    };
    // Only FileError is caught: any other exception type escapes and fails the test.
    for (const auto& c : cases) {
        try {
            decode_audio(c.path);
            ADD_FAILURE() << c.path << " decoded without error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(DecodeAudio, UnreadableFiles)
{
    // Root ignores permission bits, so the reads below would succeed and the expectations could
    // not hold.
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    ScratchFolder folder;
    write_file(folder / "locked.wav", WavBytes().format(1, 1, 44100, 16).data(Bytes(4)).bytes());
    write_with_sndfile(folder / "locked.flac", sine(100, 1, 44100, 440.0), 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::filesystem::permissions(folder / "locked.wav", std::filesystem::perms::none);
    std::filesystem::permissions(folder / "locked.flac", std::filesystem::perms::none);
    // The WAV is opened by the project's own reader, which reports the permission error with the
    // path.
    EXPECT_EQ(decode_error(folder / "locked.wav"), "Permission denied: " + (folder / "locked.wav").string());
    // The decoding library opens every other file itself; whatever stops it is a decoding failure.
    EXPECT_EQ(decode_error(folder / "locked.flac"), DECODE_FAILED);
}

// Compressed files whose headers lie or whose streams are cut short: the stream itself decides what
// is decoded, the core's limits hold while decoding, and each failure has its own sentence.
#include "audio/audio_files.h"
#include "fixtures/compressed_bytes.h"

#include <gtest/gtest.h>

using namespace velloran;
using namespace velloran::fixtures;
using audio_engine::decode_audio;

namespace {

constexpr const char* DECODE_FAILED = "Could not decode this file. Use WAV, FLAC, MP3 or OGG/Vorbis.";
constexpr const char* TOO_LARGE_HEADER = "This sample is too large or has too many channels.";
constexpr const char* TOO_LARGE = "This sample is too large. Trim it before importing.";
constexpr const char* UNSUPPORTED_LAYOUT = "Supported audio: 1-8 channels, 8-384 kHz.";

// The length of the test tone: 0.4 s at 44.1 kHz.
constexpr std::size_t TONE_FRAMES = 17'640;

struct Outcome {
    std::string error;  // empty on success
    audio_engine::DecodedAudio decoded;
};

Outcome decode_bytes(const ScratchFolder& folder, const Bytes& bytes, const char* name)
{
    write_file(folder / name, bytes);
    try {
        return {"", decode_audio(folder / name)};
    } catch (const std::exception& e) {
        return {e.what(), {}};
    }
}

// Whether `whole`'s frames appear in `audio`, consecutively, from some frame of it on.
bool contains(const AudioBuffer& audio, const AudioBuffer& whole)
{
    for (std::size_t lead = 0; lead + whole.frames <= audio.frames; ++lead)
        if (std::equal(whole.samples.begin(), whole.samples.end(), audio.samples.begin() + lead * audio.channels)) return true;
    return false;
}

// Whether `audio` is `whole` up to some frame, after at most `most_lead` frames of its own (an MP3
// cut short loses the count of its info frame, and with it the trimming of the encoder's delay).
bool agrees_up_to_a_cut(const AudioBuffer& audio, const AudioBuffer& whole, std::size_t most_lead)
{
    for (std::size_t lead = 0; lead <= std::min(most_lead, audio.frames); ++lead) {
        const std::size_t common = std::min(audio.frames - lead, whole.frames) * whole.channels;
        if (audio.frames - lead <= whole.frames &&
            std::equal(whole.samples.begin(), whole.samples.begin() + common, audio.samples.begin() + lead * audio.channels))
            return true;
    }
    return false;
}

}  // namespace

TEST(DecodeStream, DecodesToTheEndOfTheStreamWhateverTheHeaderClaims)
{
    ScratchFolder folder;
    const Bytes flac = compressed_tone(folder, FLAC_16, TONE_FRAMES);
    const Bytes mp3 = compressed_tone(folder, MP3, TONE_FRAMES);
    const AudioBuffer whole_flac = decode_bytes(folder, flac, "whole.flac").decoded.audio;
    const AudioBuffer whole_mp3 = decode_bytes(folder, mp3, "whole.mp3").decoded.audio;
    ASSERT_EQ(whole_flac.frames, TONE_FRAMES);
    ASSERT_GE(whole_mp3.frames, TONE_FRAMES);

    const struct {
        const char* name;
        Bytes bytes;
        const AudioBuffer& expected;
    } cases[] = {
        {"unknown-length.flac", [&] { Bytes b = flac; set_flac_total_frames(b, 0); return b; }(), whole_flac},
        {"short-header.flac", [&] { Bytes b = flac; set_flac_total_frames(b, 8'000); return b; }(), whole_flac},
        // More frames than a file of this size could hold: a wrong header, not a large sample.
        {"absurd-header.flac", [&] { Bytes b = flac; set_flac_total_frames(b, 0xFFFFFFFFFull); return b; }(), whole_flac},
        {"xing-10.mp3", [&] { Bytes b = mp3; set_xing_frames(b, 10); return b; }(), whole_mp3},
        {"xing-1.mp3", [&] { Bytes b = mp3; set_xing_frames(b, 1); return b; }(), whole_mp3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = decode_bytes(folder, c.bytes, c.name);
        ASSERT_EQ(outcome.error, "");
        const AudioBuffer& audio = outcome.decoded.audio;
        ASSERT_GE(audio.frames, c.expected.frames);
        // The same audio; an MP3 decoded without its info frame also keeps the encoder's delay and padding.
        EXPECT_TRUE(contains(audio, c.expected)) << audio.frames << " frames";
    }
}

TEST(DecodeStream, AnMp3BehindStrayBytesIsFoundByItsName)
{
    // libsndfile takes such a file for MPEG audio by its extension; so does the decoder.
    ScratchFolder folder;
    const Bytes stray = raw_bytes({'j', 'u', 'n', 'k', 0, 0, 0, 0, 1, 2, 3});
    write_file(folder / "stray.mp3", stray + compressed_tone(folder, MP3, TONE_FRAMES));
    const SndfileRead expected = read_with_sndfile(folder / "stray.mp3");
    ASSERT_GE(expected.audio.frames, TONE_FRAMES);
    EXPECT_EQ(decode_bytes(folder, read_file(folder / "stray.mp3"), "stray.mp3").decoded.audio.samples,
              expected.audio.samples);
    EXPECT_EQ(decode_bytes(folder, read_file(folder / "stray.mp3"), "stray.bin").error, DECODE_FAILED);
}

TEST(DecodeStream, APlausibleHeaderBeyondTheLimitIsRefusedBeforeDecoding)
{
    ScratchFolder folder;
    Bytes flac = compressed_tone(folder, FLAC_16, TONE_FRAMES);
    set_flac_total_frames(flac, audio_engine::MAX_CHANNEL_SAMPLES / 2 + 1);
    EXPECT_EQ(decode_bytes(folder, flac, "huge.flac").error, TOO_LARGE_HEADER);
}

TEST(DecodeStream, TheLimitHoldsWhileDecodingWhenTheHeaderDoesNotTell)
{
    // One frame more than the limit allows, as silence (which FLAC stores in a few bytes a block),
    // with its length hidden and understated in turn.
    ScratchFolder folder;
    const std::size_t frames = audio_engine::MAX_CHANNEL_SAMPLES / 8 + 1;
    write_with_sndfile(folder / "long.flac", AudioBuffer(frames, 8), 8000, FLAC_16);
    const Bytes long_flac = read_file(folder / "long.flac");
    for (const std::uint64_t header_frames : {std::uint64_t{0}, std::uint64_t{1'000}}) {
        Bytes bytes = long_flac;
        set_flac_total_frames(bytes, header_frames);
        EXPECT_EQ(decode_bytes(folder, bytes, "lying.flac").error, TOO_LARGE) << header_frames;
    }
}

TEST(DecodeStream, RatesOutsideTheSupportedRangeAreRefused)
{
    ScratchFolder folder;
    const Bytes flac = compressed_tone(folder, FLAC_16, 4'410);
    const Bytes ogg = compressed_tone(folder, OGG_VORBIS, 4'410);
    const struct {
        std::uint32_t rate;
        bool accepted;
    } rates[] = {{1, false}, {7'999, false}, {8'000, true}, {384'000, true}, {384'001, false}, {655'350, false}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        Bytes patched_flac = flac;
        set_flac_rate(patched_flac, r.rate);
        const Outcome outcome = decode_bytes(folder, patched_flac, "rate.flac");
        EXPECT_EQ(outcome.error, r.accepted ? "" : UNSUPPORTED_LAYOUT);
        if (r.accepted) {
            EXPECT_EQ(outcome.decoded.rate, static_cast<int>(r.rate));
        }
    }
    for (const std::uint32_t rate : {1u, 2'147'483'647u}) {
        Bytes patched_ogg = ogg;
        set_vorbis_rate(patched_ogg, rate);
        EXPECT_EQ(decode_bytes(folder, patched_ogg, "rate.ogg").error, UNSUPPORTED_LAYOUT) << rate;
    }
}

TEST(DecodeStream, ATruncatedStreamKeepsTheAudioBeforeTheCut)
{
    ScratchFolder folder;
    const struct {
        const char* name;
        int format;
        std::size_t frames;
        std::size_t most_lead;
    } formats[] = {
        {"cut.flac", FLAC_16, TONE_FRAMES, 0},
        {"cut.mp3", MP3, TONE_FRAMES, 2 * 1152 + 529},
        // Long enough for several pages: a cut in the only page of audio leaves nothing to decode.
        {"cut.ogg", OGG_VORBIS, 10 * TONE_FRAMES, 0},
    };
    for (const auto& f : formats) {
        const Bytes whole = compressed_tone(folder, f.format, f.frames);
        const AudioBuffer whole_audio = decode_bytes(folder, whole, f.name).decoded.audio;
        std::size_t decoded_cuts = 0;
        for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 97 + 1) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(cut));
            const Outcome outcome = decode_bytes(folder, Bytes(whole.begin(), whole.begin() + cut), f.name);
            if (!outcome.error.empty()) {
                EXPECT_EQ(outcome.error, DECODE_FAILED);
                continue;
            }
            ++decoded_cuts;
            EXPECT_TRUE(agrees_up_to_a_cut(outcome.decoded.audio, whole_audio, f.most_lead)) << outcome.decoded.audio.frames << " frames";
        }
        EXPECT_GT(decoded_cuts, 30u) << f.name << ": many cuts leave audio to keep";
    }
}

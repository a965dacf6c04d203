#include "audio/header_length.h"

#include "audio/audio_files.h"
#include "fixtures/compressed_bytes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velloran::audio_engine {
namespace {

namespace fs = std::filesystem;

// Each format's length comes from its header; MP3's from its info frame, which encoders pad by up to
// a frame of 1,152 samples when gapless trimming is unknown: 30 ms at 44.1 kHz.
TEST(HeaderSeconds, ReadsTheLengthOfEveryFormatWithoutDecoding)
{
    fixtures::ScratchFolder scratch;
    constexpr int RATE = 44100;
    constexpr std::size_t FRAMES = RATE * 3 / 2;
    write_audio(fixtures::sine(FRAMES, 2, RATE, 440.0), scratch / "tone.wav", RATE);
    EXPECT_DOUBLE_EQ(header_seconds(scratch / "tone.wav").value_or(-1), 1.5);

    struct Row {
        const char* name;
        int format;
        double tolerance;
    };
    const Row rows[] = {
        {"tone.flac", fixtures::FLAC_16, 1e-9},
        {"tone.ogg", fixtures::OGG_VORBIS, 1e-9},
        {"tone.mp3", fixtures::MP3, 0.03},
    };
    for (const Row& row : rows) {
        if (!fixtures::sndfile_can_write(row.format, 2, RATE)) continue;
        fixtures::write_file(scratch / row.name, fixtures::compressed_tone(scratch, row.format, FRAMES, RATE));
        EXPECT_NEAR(header_seconds(scratch / row.name).value_or(-1), 1.5, row.tolerance) << row.name;
    }
}

TEST(HeaderSeconds, AnythingElseHasNoLength)
{
    fixtures::ScratchFolder scratch;
    std::ofstream(scratch / "text.wav") << "not a sample at all, just words";
    fs::create_directory(scratch / "folder.wav");
    for (const fs::path& path : {scratch / "text.wav", scratch / "folder.wav", scratch / "missing.wav"})
        EXPECT_FALSE(header_seconds(path).has_value()) << path;
}

}  // namespace
}  // namespace velloran::audio_engine

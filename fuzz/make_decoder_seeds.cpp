// Writes the decoder fuzz target's starting corpus: short FLAC, MP3 and Ogg Vorbis files of a few
// layouts, made with libsndfile, one folder per format (flac/, mp3/, ogg/ below the given folder).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

// Writes a sine tone, 0.5 peak, at 220 Hz times the channel number (channel 0 at 220 Hz, channel 1
// at 440 Hz), interleaved frame by frame; returns false if the file cannot be opened or not every
// frame is written.
bool write_tone(const std::filesystem::path& path, int format, int channels, int rate, int frames)
{
    // Zero-initialised so that only format, channels and rate are set for writing.
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i) * channels + c] =
                0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * (c + 1) * i / rate));
    // The file is closed whether or not the write succeeded.
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_decoder_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const struct {
        const char* kind;
        int format;
    } formats[] = {
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    const struct {
        int channels, rate, frames;
    } layouts[] = {{1, 8000, 400}, {2, 22050, 1000}, {1, 44100, 2000}, {2, 48000, 1200}};
    int failures = 0;
    for (const auto& format : formats) {
        std::filesystem::create_directories(folder / format.kind);
        for (const auto& layout : layouts) {
            // The subtype bits keep the two FLAC depths apart in one folder, e.g.
            // "<subtype>-2ch-22050.flac".
            const std::string name = std::to_string(format.format & SF_FORMAT_SUBMASK) + "-" +
                                     std::to_string(layout.channels) + "ch-" + std::to_string(layout.rate);
            if (!write_tone(folder / format.kind / (name + "." + format.kind), format.format, layout.channels,
                            layout.rate, layout.frames))
                ++failures;
        }
    }
    // A failed file does not stop the others; any failure makes the exit status 1.
    return failures == 0 ? 0 : 1;
}

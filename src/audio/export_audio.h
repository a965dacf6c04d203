// Exporting a result for where it goes: the file's format (32-bit float WAV, 24- or 16-bit PCM WAV,
// 24- or 16-bit FLAC), its sample rate, its level, and a mono fold-down. The finishing steps run in
// that order on the float result: fold to mono, convert the rate, normalise, then reduce the word
// length with TPDF dither and encode.
#pragma once

#include "audio/audio_buffer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velloran::audio_engine {

enum class ExportFormat { wav_f32, wav_24, wav_16, flac_24, flac_16 };

// Where the sample peak is brought: left as rendered, to -1 dBFS or to 0 dBFS.
enum class Normalise { off, minus_one_dbfs, zero_dbfs };

struct ExportSettings {
    ExportFormat format = ExportFormat::wav_f32;
    std::optional<int> rate;  // frames per second of the file; absent keeps the result's own
    Normalise normalise = Normalise::off;
    bool mono = false;  // the channels averaged into one
    bool operator==(const ExportSettings&) const = default;
};

// The rates a file may be converted to, both ends included: those the WAV reader accepts.
inline constexpr int MIN_EXPORT_RATE = 8'000;
inline constexpr int MAX_EXPORT_RATE = 384'000;

// Names as the command line spells them: "wav-f32", "wav-24", "wav-16", "flac-24", "flac-16" and
// "off", "-1", "0". Unknown names give nothing.
std::optional<ExportFormat> export_format_named(std::string_view name);
std::string_view export_format_name(ExportFormat format);
std::optional<Normalise> normalise_named(std::string_view name);
std::string_view normalise_name(Normalise normalise);

// ".wav" or ".flac".
std::string_view file_extension(ExportFormat format);
// 32 for float, else the PCM word length.
int bits_per_sample(ExportFormat format);
bool is_fixed_point(ExportFormat format);

// The float samples the file will hold, at the file's rate.
struct PreparedExport {
    AudioBuffer audio;
    int rate = 0;
};

// What was written.
struct ExportReport {
    int rate = 0;
    std::size_t frames = 0;
    int channels = 0;
    double peak = 0.0;               // the largest absolute sample before the word length was reduced
    std::size_t clipped_samples = 0;  // fixed-point formats: samples beyond full scale, held at it
};

// Fold-down, rate conversion and normalising of `audio` (at `rate`) as `settings` ask. Throws
// UserError when the converted result would hold more than MAX_CHANNEL_SAMPLES samples.
PreparedExport prepare_export(const AudioBuffer& audio, int rate, const ExportSettings& settings);

// Prepares `audio` and writes it to `target` in the chosen format, atomically like write_audio.
// The default settings write exactly what write_audio writes.
ExportReport export_audio(const AudioBuffer& audio, int rate, const std::filesystem::path& target,
                          const ExportSettings& settings);

// A sample peak in dB relative to full scale (1.0); minus infinity for silence.
double peak_dbfs(double peak);

// ---- The steps, each usable on its own ----

// One channel holding the mean of all channels.
AudioBuffer fold_to_mono(const AudioBuffer& audio);

// `audio` at `to_rate` through libsoxr (very high quality, linear phase): round(frames x to_rate /
// from_rate) frames, at least one.
AudioBuffer resample(const AudioBuffer& audio, int from_rate, int to_rate);

// `audio` scaled so that its sample peak is `target_peak`; silence stays silence.
AudioBuffer scale_to_peak(const AudioBuffer& audio, double target_peak);

// Integer samples of `bits` (16 or 24), each round(x * 2^(bits-1) + d) with TPDF dither d of +-1
// step from a fixed seed, so the same input always gives the same values. Values beyond the word
// length are held at its ends and counted when the undithered value itself lies beyond them.
struct Quantised {
    std::vector<std::int32_t> values;
    std::size_t clipped = 0;
};
Quantised quantise_with_dither(std::span<const float> samples, int bits);

// PCM WAV (format tag 1, 16-byte format chunk) and FLAC files of quantised samples, written
// atomically.
void write_pcm_wave(std::span<const std::int32_t> values, int channels, int rate, int bits,
                    const std::filesystem::path& target);
void write_flac(std::span<const std::int32_t> values, int channels, int rate, int bits,
                const std::filesystem::path& target);

}  // namespace velloran::audio_engine

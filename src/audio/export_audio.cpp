#include "audio/export_audio.h"

#include "audio/audio_files.h"
#include "audio/float_wave.h"

#include <cmath>

namespace velloran::audio_engine {
namespace {

// The sample peak a normalised export lands on. A fixed-point file's top is one step below 1, so
// "0 dBFS" there means its largest value (-0.0003 dB at 16 bits) rather than a clipped one.
double normalised_peak(Normalise normalise, ExportFormat format)
{
    if (normalise == Normalise::minus_one_dbfs) return std::pow(10.0, -1.0 / 20.0);
    if (!is_fixed_point(format)) return 1.0;
    const double steps = std::ldexp(1.0, bits_per_sample(format) - 1);
    return (steps - 1.0) / steps;
}

}  // namespace

double peak_dbfs(double peak) { return 20.0 * std::log10(peak); }

PreparedExport prepare_export(const AudioBuffer& audio, int rate, const ExportSettings& settings)
{
    check_audio(audio);
    // Each step makes a new buffer from the last; the caller's is only read.
    PreparedExport prepared;
    const AudioBuffer* current = &audio;
    prepared.rate = rate;
    if (settings.mono && audio.channels > 1) {
        prepared.audio = fold_to_mono(*current);
        current = &prepared.audio;
    }
    if (settings.rate && *settings.rate != rate) {
        const double converted_samples = double(current->size()) * double(*settings.rate) / double(rate);
        if (converted_samples > double(MAX_CHANNEL_SAMPLES))
            throw UserError("The result is too large at this sample rate. Choose a lower rate or trim the sample.");
        prepared.audio = resample(*current, rate, *settings.rate);
        prepared.rate = *settings.rate;
        current = &prepared.audio;
    }
    if (settings.normalise != Normalise::off) {
        prepared.audio = scale_to_peak(*current, normalised_peak(settings.normalise, settings.format));
        current = &prepared.audio;
    }
    if (current == &audio) prepared.audio = audio;
    return prepared;
}

ExportReport export_audio(const AudioBuffer& audio, int rate, const std::filesystem::path& target,
                          const ExportSettings& settings)
{
    // The default is today's float file, byte for byte, without a copy of the result.
    const bool untouched = settings.rate.value_or(rate) == rate && settings.normalise == Normalise::off &&
                           (!settings.mono || audio.channels == 1);
    std::optional<PreparedExport> prepared;
    if (!untouched) prepared = prepare_export(audio, rate, settings);
    const AudioBuffer& samples = prepared ? prepared->audio : audio;
    const int file_rate = prepared ? prepared->rate : rate;

    // Checked here, before any format's writer, in the same pass that finds the peak.
    ExportReport report{file_rate, samples.frames, samples.channels, checked_peak_level(samples), 0};
    const int bits = bits_per_sample(settings.format);
    switch (settings.format) {
    case ExportFormat::wav_f32:
        write_float_wave(samples, target, file_rate);
        break;
    case ExportFormat::wav_24:
    case ExportFormat::wav_16:
    case ExportFormat::flac_24:
    case ExportFormat::flac_16: {
        const Quantised quantised = quantise_with_dither(samples.samples, bits);
        const bool flac = settings.format == ExportFormat::flac_24 || settings.format == ExportFormat::flac_16;
        (flac ? write_flac : write_pcm_wave)(quantised.values, samples.channels, file_rate, bits, target);
        report.clipped_samples = quantised.clipped;
        break;
    }
    }
    return report;
}

}  // namespace velloran::audio_engine

// One render: validate, choose the mode, run its stages in order, and describe the result. A
// selection render stretches one region and then crops to it or splices it back with short crossfades.
#include "pipeline/render.h"

#include "dsp/rounding.h"
#include "engines/drum_loop.h"
#include "engines/traditional_stretch.h"
#include "engines/waveform_sustain.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace velloran::pipeline {
namespace {

using audio_engine::check_audio;
using audio_engine::MAX_CHANNEL_SAMPLES;

constexpr const char* FINDING_NOTE = "Finding the note and its attacks...";
constexpr const char* PRESERVING_BALANCE = "Preserving bass and brightness...";
constexpr const char* SOFTENING_TAILS = "Softening decays before quiet gaps...";

void finish_details(RenderDetails& details, const AudioBuffer& output, int rate)
{
    details.duration = static_cast<double>(output.frames) / rate;
    details.peak = peak_level(output);
}

RenderResult render_drums(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report,
                          unsigned threads)
{
    auto [output, engine] = drum_loop::stretch(audio, rate, ratio, report, threads);
    report.check_cancel();
    RenderDetails details;
    details.engine = "drum_loop";
    details.analysis.attacks = engine.attacks;
    details.slices = engine.slices;
    details.attacks = std::move(engine.attacks);
    finish_details(details, output, rate);
    return {std::move(output), std::move(details)};
}

RenderDetails::Analysis analysis_details(const bass_analysis::AnalysisResult& analysis)
{
    return {analysis.bass_detected, analysis.low_energy_percent, analysis.dominant_low_hz, analysis.attacks};
}

// Bass and Traditional Mode: analysis, engine, then the finishing stages when they can change anything.
RenderResult render_tonal(const AudioBuffer& audio, int rate, const std::string& mode, const RenderSettings& settings)
{
    const double ratio = settings.ratio;
    report_progress(settings.report, FINDING_NOTE);
    // At ratio 1 the engines return the source itself: there is nothing to correct.
    const bool stretched = ratio != 1.0;
    // Both engines give round(frames x ratio) frames. With a second thread, the part of the balance
    // stage that needs only the source and that length is prepared while the engine renders, instead
    // of after it.
    std::future<bass_analysis::PreparedBalance> balance_ahead;
    const auto prepare_balance_ahead = [&] {
        const auto stretched_frames = static_cast<std::size_t>(dsp::round_to_int(double(audio.frames) * ratio));
        if (settings.balance && stretched && settings.threads > 1 &&
            stretched_frames <= bass_analysis::BALANCE_SIDE_BY_SIDE_FRAMES) {
            balance_ahead = std::async(std::launch::async, [&audio, stretched_frames, rate, &settings] {
                return bass_analysis::PreparedBalance(audio, stretched_frames, rate, settings.report, settings.threads);
            });
        }
    };
    const auto source_frames = static_cast<std::int64_t>(audio.frames);

    RenderDetails details;
    AudioBuffer output;
    bass_analysis::AnalysisResult analysis;
    bass_analysis::TimeMap map;
    if (mode == "sustain") {
        // The engine needs the analysis first: it takes all the threads.
        analysis = bass_analysis::analyse(audio, rate, settings.threads);
        settings.report.check_cancel();
        prepare_balance_ahead();
        map = bass_analysis::time_map(source_frames, rate, ratio, analysis);
        auto engine = waveform_sustain::stretch(audio, rate, ratio, map, analysis.dominant_low_hz, settings.report,
                                                 settings.threads);
        output = std::move(engine.audio);
        details.grain_ms = engine.details.grain_ms;
        details.search_ms = engine.details.search_ms;
    } else {
        // The engine needs none of the analysis: with a second thread, one thread makes it meanwhile.
        prepare_balance_ahead();
        std::future<bass_analysis::AnalysisResult> analysing =
            std::async(settings.threads > 1 ? std::launch::async : std::launch::deferred,
                       [&audio, rate] { return bass_analysis::analyse(audio, rate); });
        auto engine = traditional_stretch::stretch(audio, rate, ratio, settings.report, settings.threads);
        output = std::move(engine.audio);
        details.engine = "traditional";
        details.transient_resets = engine.details.transient_resets;
        map = bass_analysis::TimeMap::straight(source_frames, static_cast<std::int64_t>(output.frames));
        analysis = analysing.get();
    }

    // The finishing stages notice a cancel between their transforms and segments, and after they end.
    if (settings.balance && stretched) {
        report_progress(settings.report, PRESERVING_BALANCE);
        std::optional<bass_analysis::PreparedBalance> prepared;
        if (balance_ahead.valid()) prepared = balance_ahead.get();
        if (!prepared || prepared->stretched_frames() != output.frames)
            prepared.emplace(audio, output.frames, rate, settings.report, settings.threads);
        auto balanced = bass_analysis::match_balance(std::move(*prepared), std::move(output), rate, settings.report);
        output = std::move(balanced.audio);
        details.tonal_correction_db = balanced.gains_db;
        settings.report.check_cancel();
    }
    if (settings.tail_smoothing && stretched) {
        report_progress(settings.report, SOFTENING_TAILS);
        auto smoothed = tail_smoothing::smooth_tails(audio, std::move(output), rate, map, analysis.attacks,
                                                     settings.report, settings.threads);
        output = std::move(smoothed.audio);
        details.tail_smoothing = std::move(smoothed.details);
        settings.report.check_cancel();
    }
    details.analysis = analysis_details(analysis);
    finish_details(details, output, rate);
    return {std::move(output), std::move(details)};
}

// Blends both ends of the stretched region with the first and last frames of the selected source
// region, so each seam continues the source's own waveform.
void crossfade_edges(AudioBuffer& region, const AudioBuffer& audio, std::int64_t start, std::int64_t end,
                     std::int64_t fade_frames)
{
    const auto length = static_cast<std::int64_t>(region.frames);
    for (std::int64_t i = 0; i < fade_frames; ++i) {
        const double w = fade_frames == 1 ? 0.0 : double(i) / double(fade_frames - 1);
        const auto weight = static_cast<float>(w);
        const auto rest = static_cast<float>(1.0 - w);
        for (int ch = 0; ch < region.channels; ++ch) {
            float& head = region.at(std::size_t(i), ch);
            head = audio.at(std::size_t(start + i), ch) * rest + head * weight;
            float& tail = region.at(std::size_t(length - fade_frames + i), ch);
            tail = tail * rest + audio.at(std::size_t(end - fade_frames + i), ch) * weight;
        }
    }
}

}  // namespace

RenderResult render(const AudioBuffer& audio, int rate, const RenderSettings& settings)
{
    const double ratio = settings.ratio;
    if (!std::isfinite(ratio) || ratio < 1.0 || ratio > 4.0)
        throw UserError("Choose a length multiplier from 1x to 4x.");
    check_audio(audio);  // the same checks as validate_audio, without copying the source
    if (static_cast<double>(audio.size()) * ratio > static_cast<double>(MAX_CHANNEL_SAMPLES))
        throw UserError("The stretched result is too large. Trim the sample or reduce its length multiplier.");

    const std::string mode = settings.mode.value_or(settings.drum_loop ? "drums" : "sustain");
    if (mode == "drums") return render_drums(audio, rate, ratio, settings.report, settings.threads);
    if (mode == "sustain" || mode == "traditional") return render_tonal(audio, rate, mode, settings);
    throw UserError("Choose Bass Mode, Drums Mode or Traditional Mode.");
}

RenderResult render_selection(const AudioBuffer& audio, int rate, std::int64_t start, std::int64_t end,
                              bool crop_selection, const RenderSettings& settings)
{
    const auto frames = static_cast<std::int64_t>(audio.frames);
    if (!(0 <= start && start < end && end <= frames) || double(end - start) < rate * 0.08)
        throw UserError("Select at least 80 milliseconds of audio.");

    // Checked before the ratio itself, so the size message speaks of the selection.
    const double ratio = settings.ratio;
    const double region_frames = static_cast<double>(end - start);
    const double predicted_frames = crop_selection ? dsp::round_even(region_frames * ratio)
                                                   : double(frames) + dsp::round_even(region_frames * (ratio - 1.0));
    if (predicted_frames * audio.channels > static_cast<double>(MAX_CHANNEL_SAMPLES))
        throw UserError("The stretched result is too large. Select a shorter region.");

    RenderResult stretched = render(slice_frames(audio, std::size_t(start), std::size_t(end)), rate, settings);
    const auto length = static_cast<std::int64_t>(stretched.audio.frames);
    if (crop_selection) {
        stretched.details.selection = std::pair{std::int64_t{0}, length};
        stretched.details.cropped = true;
        return stretched;
    }

    const std::int64_t fade_frames = std::min({dsp::round_to_int(rate * 0.005), (end - start) / 2, length / 2});
    if (fade_frames > 0) crossfade_edges(stretched.audio, audio, start, end, fade_frames);

    AudioBuffer output(std::size_t(frames - (end - start) + length), audio.channels);
    const auto channels = static_cast<std::size_t>(audio.channels);
    auto out = std::copy_n(audio.samples.begin(), std::size_t(start) * channels, output.samples.begin());
    out = std::copy(stretched.audio.samples.begin(), stretched.audio.samples.end(), out);
    std::copy(audio.samples.begin() + std::ptrdiff_t(std::size_t(end) * channels), audio.samples.end(), out);

    RenderDetails details = std::move(stretched.details);
    finish_details(details, output, rate);
    details.selection = std::pair{start, start + length};
    details.cropped = false;
    return {std::move(output), std::move(details)};
}

}  // namespace velloran::pipeline

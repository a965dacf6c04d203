// One render from settings to the finished buffer and its details: mode choice, stage order, selection.
#pragma once

#include "analysis/bass_analysis.h"
#include "audio/audio_buffer.h"
#include "dsp/thread_team.h"
#include "engines/tail_smoothing.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran::pipeline {

struct RenderSettings {
    double ratio = 2.0;
    bool balance = true;
    ProgressReporter report;           // also carries the flag that cancels the render
    bool tail_smoothing = true;
    bool drum_loop = false;            // consulted only when `mode` is absent
    std::optional<std::string> mode;   // "sustain", "drums" or "traditional"
    // The most threads the render runs at once (1: on the calling thread alone). The output is the
    // same for every count.
    unsigned threads = dsp::hardware_threads();
};

// What a render reports beside its output. Keys that belong to other modes are absent.
struct RenderDetails {
    // Bass Mode
    std::optional<double> grain_ms;
    std::optional<double> search_ms;
    // Traditional and Drums Mode
    std::optional<std::string> engine;
    std::optional<int> transient_resets;
    std::optional<std::vector<std::int64_t>> attacks;
    std::optional<int> slices;
    // Every mode
    tail_smoothing::Details tail_smoothing;
    // Drums Mode fills only `attacks` of the analysis: the other members are then absent.
    struct Analysis {
        std::optional<bool> bass_detected;
        std::optional<double> low_energy_percent;
        std::optional<double> dominant_low_hz;  // null in JSON when bass_detected is false
        std::vector<std::int64_t> attacks;
    } analysis;
    std::optional<std::array<double, 3>> tonal_correction_db;
    double duration = 0.0;
    double peak = 0.0;
    // Selection renders only
    std::optional<std::pair<std::int64_t, std::int64_t>> selection;
    std::optional<bool> cropped;
};

struct RenderResult {
    AudioBuffer audio;
    RenderDetails details;
};

// A render whose reporter's cancel flag is set stops with RenderCancelled at its next progress text
// or block of work, leaving nothing behind.
RenderResult render(const AudioBuffer& audio, int rate, const RenderSettings& settings = {});

// Stretches frames [start, end) and either returns that region alone (crop) or splices it back
// between the untouched audio before and after it.
RenderResult render_selection(const AudioBuffer& audio, int rate, std::int64_t start, std::int64_t end,
                              bool crop_selection, const RenderSettings& settings = {});

}  // namespace velloran::pipeline

// The tempo of an input file as the command line reports and uses it: given with --tempo, else the
// tempo its name carries, else the one detected in its sound, else none.
#pragma once

#include "analysis/sample_tempo.h"
#include "audio/audio_buffer.h"
#include "cli/commands.h"
#include "cli/json_writer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velloran::cli {

// "set" is the tempo given with --tempo.
using SourceTempo = tempo::SampleTempo;

std::optional<SourceTempo> source_tempo(const std::filesystem::path& path, const AudioBuffer& audio, int rate,
                                        std::optional<double> given_bpm = std::nullopt);

// {"bpm", "source", "confidence", "downbeat_frame"}, or null.
void write_tempo(JsonWriter& json, const std::optional<SourceTempo>& tempo);

// --tempo BPM (the source's tempo) and --to-bpm BPM (the target), shared by stretch and batch.
struct TempoOptions {
    std::optional<double> source_bpm;
    std::optional<double> target_bpm;
    bool ratio_given = false;  // --ratio was given too, which --to-bpm excludes
};

// Applies --tempo or --to-bpm at args[i], moving i past its value, and notes a --ratio there without
// consuming it. False when args[i] is neither of the two tempo options.
bool read_tempo_option(Arguments args, std::size_t& i, TempoOptions& options);

// Usage errors: --ratio with --to-bpm, --tempo without --to-bpm.
void check_tempo_options(const TempoOptions& options);

// The ratio that fits a file to the target tempo: its tempo (given, named or detected) ÷ the target.
// A UserError names the file when it has no known tempo, or gives the targets its tempo allows.
double ratio_to_target(const std::filesystem::path& path, const AudioBuffer& audio, int rate,
                       const TempoOptions& options);

}  // namespace velloran::cli

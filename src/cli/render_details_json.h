// The render details as JSON, keys exactly as the record names them; keys a mode does not have are
// left out.
#pragma once

#include "pipeline/render.h"
#include "cli/json_writer.h"

#include <optional>
#include <string>

namespace velloran::cli {

// A peak as "peak_dbfs" reports it: dB relative to full scale, to 0.01 dB; absent for silence.
std::optional<double> peak_dbfs_field(double peak);

void write_render_details(JsonWriter& json, const pipeline::RenderDetails& details);

std::string render_details_json(const pipeline::RenderDetails& details);

}  // namespace velloran::cli

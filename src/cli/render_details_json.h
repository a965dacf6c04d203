// The render details as JSON, keys exactly as the record names them; keys a mode does not have are
// left out.
#pragma once

#include "audio/render.h"
#include "cli/json_writer.h"

#include <string>

namespace velloran::cli {

void write_render_details(JsonWriter& json, const audio_engine::RenderDetails& details);

std::string render_details_json(const audio_engine::RenderDetails& details);

}  // namespace velloran::cli

/*
 * Serialises a render's details as one JSON object. An optional field is written only when it
 * holds a value, so the keys present differ by mode. Tail smoothing and analysis are always
 * written as nested objects, and tonal_correction_db is always present, as an array or null.
 */
#include "cli/render_details_json.h"

#include "audio/export_audio.h"
#include "dsp/rounding.h"

namespace velloran::cli {
namespace {

template <typename T>
void optional_field(JsonWriter& json, const char* name, const std::optional<T>& value)
{
    // JsonWriter's own optional overload writes null for an empty value; this helper drops the key
    // entirely instead.
    if (value) json.field(name, *value);
}

void write_tail_smoothing(JsonWriter& json, const tail_smoothing::Details& tails)
{
    json.begin_object().field("regions", tails.regions);
    optional_field(json, "ranges", tails.ranges);
    json.end_object();
}

// Bass and Traditional Mode carry the whole analysis (dominant_low_hz null without bass); Drums Mode
// only the hits.
void write_analysis(JsonWriter& json, const pipeline::RenderDetails::Analysis& analysis)
{
    json.begin_object();
    // A set bass_detected marks a full analysis; when it is absent only "attacks" is written.
    if (analysis.bass_detected) {
        json.field("bass_detected", *analysis.bass_detected);
        optional_field(json, "low_energy_percent", analysis.low_energy_percent);
        json.field("dominant_low_hz", analysis.dominant_low_hz);
    }
    json.field("attacks", analysis.attacks).end_object();
}

}  // namespace

std::optional<double> peak_dbfs_field(double peak)
{
    // Zero, negative and NaN peaks give no value, and the negated comparison is what catches NaN;
    // the field is then written as null. Otherwise the result is rounded to two decimals, so
    // -6.0206 becomes -6.02.
    if (!(peak > 0.0)) return std::nullopt;
    return dsp::round_decimal(audio_engine::peak_dbfs(peak), 2);
}

void write_render_details(JsonWriter& json, const pipeline::RenderDetails& details)
{
    json.begin_object();
    optional_field(json, "grain_ms", details.grain_ms);
    optional_field(json, "search_ms", details.search_ms);
    optional_field(json, "engine", details.engine);
    optional_field(json, "transient_resets", details.transient_resets);
    optional_field(json, "attacks", details.attacks);
    optional_field(json, "slices", details.slices);
    write_tail_smoothing(json.key("tail_smoothing"), details.tail_smoothing);
    write_analysis(json.key("analysis"), details.analysis);
    // Unlike the optional fields above, this key is always present, with null when there is no
    // correction.
    json.key("tonal_correction_db");
    if (details.tonal_correction_db) {
        json.begin_array();
        for (double db : *details.tonal_correction_db) json.value(db);
        json.end_array();
    } else {
        json.null();
    }
    json.field("duration", details.duration).field("peak", details.peak).field("peak_dbfs", peak_dbfs_field(details.peak));
    optional_field(json, "selection", details.selection);
    optional_field(json, "cropped", details.cropped);
    json.end_object();
}

std::string render_details_json(const pipeline::RenderDetails& details)
{
    JsonWriter json;
    write_render_details(json, details);
    return json.text();
}

}  // namespace velloran::cli

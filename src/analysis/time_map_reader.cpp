/*
 * Converts frame positions through a TimeMap in either direction. Both conversions share one
 * interpolation that searches one column of the anchors and reads the other. So `to_input` undoes
 * `to_output` as long as both columns rise from anchor to anchor.
 */
#include "analysis/bass_analysis.h"

#include <algorithm>

namespace velloran::bass_analysis {
namespace {

// Linear interpolation from one column of the anchors to the other, holding the ends.
template <typename From, typename To>
double read(const std::vector<TimeMap::Anchor>& anchors, double x, From from, To to)
{
    // With no anchors the map is the identity.
    if (anchors.empty()) return x;
    if (x <= static_cast<double>(from(anchors.front()))) return static_cast<double>(to(anchors.front()));
    if (x >= static_cast<double>(from(anchors.back()))) return static_cast<double>(to(anchors.back()));
    // upper_bound needs the `from` column in ascending order. Here x lies strictly past the first
    // anchor, so hi is never begin and lo is valid.
    const auto hi = std::upper_bound(anchors.begin(), anchors.end(), x,
                                     [&](double value, const TimeMap::Anchor& a) { return value < from(a); });
    const auto lo = hi - 1;
    const double x0 = static_cast<double>(from(*lo)), x1 = static_cast<double>(from(*hi));
    const double y0 = static_cast<double>(to(*lo)), y1 = static_cast<double>(to(*hi));
    // Two anchors at the same position would divide by zero, so the earlier one's value is taken.
    if (x1 <= x0) return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

auto input_of = [](const TimeMap::Anchor& a) { return a.input; };
auto output_of = [](const TimeMap::Anchor& a) { return a.output; };

}  // namespace

TimeMap TimeMap::straight(std::int64_t input_frames, std::int64_t output_frames)
{
    return TimeMap{{{0, 0}, {input_frames, output_frames}}};
}

double TimeMap::to_output(double input_frame) const { return read(anchors, input_frame, input_of, output_of); }

double TimeMap::to_input(double output_frame) const { return read(anchors, output_frame, output_of, input_of); }

}  // namespace velloran::bass_analysis

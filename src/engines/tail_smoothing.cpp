// Softens decays that lead into quiet gaps: at most one region per segment between attacks, found
// on the source's 20 ms envelope and mapped onto the stretched output through the time map.
#include "engines/tail_smoothing.h"

#include "dsp/rounding.h"
#include "dsp/thread_team.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace velloran::tail_smoothing {
namespace {

constexpr std::int64_t MIN_SEGMENT_BLOCKS = 8;
constexpr std::int64_t MIN_QUIET_BLOCKS = 2;
constexpr double SILENT_LEVEL = 1e-10;
constexpr double QUIET_SHARE = 0.14;   // of the segment's peak
constexpr double STRONG_SHARE = 0.45;  // the fade never starts above this share of the peak
constexpr double FLOOR_GAIN = 0.18;

// Root mean square over all channels of consecutive blocks of `hop` frames (the last may be shorter),
// in runs of blocks shared among up to `threads` threads.
std::vector<double> block_envelope(const AudioBuffer& audio, std::int64_t hop, unsigned threads)
{
    const auto frames = static_cast<std::int64_t>(audio.frames);
    const std::int64_t blocks = (frames + hop - 1) / hop;
    std::vector<double> envelope(static_cast<std::size_t>(blocks));
    const auto measure = [&](std::int64_t block) {
        const std::int64_t first = block * hop, last = std::min(frames, first + hop);
        double sum = 0.0;
        for (std::size_t i = first * audio.channels; i < static_cast<std::size_t>(last * audio.channels); ++i)
            sum += double(audio.samples[i]) * double(audio.samples[i]);
        envelope[static_cast<std::size_t>(block)] = std::sqrt(sum / double((last - first) * audio.channels));
    };
    constexpr std::int64_t RUN_BLOCKS = 64;
    const std::int64_t runs = (blocks + RUN_BLOCKS - 1) / RUN_BLOCKS;
    dsp::ThreadTeam team(static_cast<unsigned>(std::min<std::int64_t>(threads, runs)));
    team.for_each(static_cast<std::size_t>(runs), [&](std::size_t run, unsigned) {
        const std::int64_t first = static_cast<std::int64_t>(run) * RUN_BLOCKS;
        for (std::int64_t block = first; block < std::min(blocks, first + RUN_BLOCKS); ++block) measure(block);
    });
    return envelope;
}

// Three-point median; the missing neighbours at both ends repeat the end value.
std::vector<double> median3(const std::vector<double>& values)
{
    std::vector<double> smoothed(values.size());
    for (std::size_t b = 0; b < values.size(); ++b) {
        double prev = values[b == 0 ? 0 : b - 1];
        double here = values[b];
        double next = values[std::min(b + 1, values.size() - 1)];
        smoothed[b] = std::max(std::min(prev, here), std::min(std::max(prev, here), next));
    }
    return smoothed;
}

// 0, every attack strictly inside the source, and the source length: distinct and ascending.
std::vector<std::int64_t> segment_boundaries(const std::vector<std::int64_t>& attacks, std::int64_t frames)
{
    std::set<std::int64_t> points{0, frames};
    for (std::int64_t p : attacks)
        if (p > 0 && p < frames) points.insert(p);
    return {points.begin(), points.end()};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

struct Fade {
    std::int64_t a, b, c;  // output frames: fade down [a, b), hold and fade up [b, c)
};

class Smoother {
public:
    Smoother(const AudioBuffer& source, AudioBuffer& result, int rate, const bass_analysis::TimeMap& points,
             unsigned threads)
        : result_(result), rate_(rate), points_(points),
          hop_(std::max<std::int64_t>(1, dsp::round_to_int(rate * 0.02))),
          envelope_(block_envelope(source, hop_, threads))
    {
    }

    // False when the source is too short or silent to judge.
    bool worth_looking() const
    {
        return envelope_.size() >= 8 && *std::max_element(envelope_.begin(), envelope_.end()) >= SILENT_LEVEL;
    }

    void smooth_envelope() { envelope_ = median3(envelope_); }

    // The region softened in source segment [onset, end), if any.
    std::optional<Fade> soften_segment(std::int64_t onset, std::int64_t end)
    {
        const std::int64_t lo = ceil_div(onset, hop_), hi = floor_div(end, hop_);
        if (hi - lo < MIN_SEGMENT_BLOCKS) return std::nullopt;
        const auto first_block = envelope_.begin() + lo;
        const auto peak_at = std::max_element(first_block, envelope_.begin() + hi);
        const std::int64_t peak_index = peak_at - envelope_.begin();
        const double peak = *peak_at;
        if (peak < SILENT_LEVEL) return std::nullopt;

        for (std::int64_t begin = lo; begin < hi;) {
            if (!(envelope_[begin] < QUIET_SHARE * peak)) {
                ++begin;
                continue;
            }
            std::int64_t finish = begin;
            while (finish < hi && envelope_[finish] < QUIET_SHARE * peak) ++finish;
            if (auto fade = fade_before(onset, lo, peak_index, peak, begin, finish)) return fade;
            begin = finish;
        }
        return std::nullopt;
    }

    void apply(const Fade& fade)
    {
        const std::int64_t down = fade.b - fade.a;
        for (std::int64_t k = 0; k < down; ++k)
            scale_frame(fade.a + k, FLOOR_GAIN + 0.41 * (1.0 + std::cos(std::numbers::pi * double(k) / double(down))));

        const std::int64_t restore_frames = std::max<std::int64_t>(1, dsp::round_to_int(rate_ * 0.03));
        const std::int64_t restore = std::max(fade.b, fade.c - restore_frames);
        for (std::int64_t frame = fade.b; frame < restore; ++frame) scale_frame(frame, FLOOR_GAIN);

        const std::int64_t up = fade.c - restore;
        for (std::int64_t k = 0; k < up; ++k) {
            const double factor = up == 1 ? FLOOR_GAIN
                                          : FLOOR_GAIN + 0.41 * (1.0 - std::cos(std::numbers::pi * double(k) / double(up - 1)));
            scale_frame(restore + k, factor);
        }
    }

private:
    // Steps from a qualifying quiet run [begin, finish) to the output range to soften, or nothing
    // when the run is too short, too early or would leave no room for a fade.
    std::optional<Fade> fade_before(std::int64_t onset, std::int64_t lo, std::int64_t peak_index, double peak,
                                    std::int64_t begin, std::int64_t finish) const
    {
        const std::int64_t quiet_start = begin * hop_, quiet_end = finish * hop_;
        if (finish - begin < MIN_QUIET_BLOCKS || begin <= peak_index) return std::nullopt;
        if (double(quiet_start - onset) < rate_ * 0.16) return std::nullopt;

        std::int64_t start = std::max({onset + dsp::round_to_int(rate_ * 0.08), peak_index * hop_ + hop_,
                                       quiet_start - dsp::round_to_int(rate_ * 0.25),
                                       onset + static_cast<std::int64_t>(std::floor(double(quiet_start - onset) * 0.5))});

        // Never start fading while the sound is still strong.
        for (std::int64_t block = begin - 1; block >= std::max(lo, floor_div(start, hop_)); --block) {
            if (envelope_[block] > STRONG_SHARE * peak) {
                start = std::max(start, (block + 1) * hop_);
                break;
            }
        }
        if (double(quiet_start - start) < rate_ * 0.04) return std::nullopt;

        const auto output_frames = static_cast<std::int64_t>(result_.frames);
        const std::int64_t a = to_output(start);
        std::int64_t c = std::min(to_output(quiet_end), output_frames);
        const std::int64_t b = std::min(to_output(quiet_start), c);
        if (b <= a || c <= b) return std::nullopt;
        return Fade{a, b, c};
    }

    std::int64_t to_output(std::int64_t source_frame) const
    {
        return dsp::round_to_int(points_.to_output(double(source_frame)));
    }

    void scale_frame(std::int64_t frame, double factor)
    {
        const auto gain = static_cast<float>(factor);
        for (float& sample : result_.frame(static_cast<std::size_t>(frame))) sample *= gain;
    }

    AudioBuffer& result_;
    int rate_;
    const bass_analysis::TimeMap& points_;
    std::int64_t hop_;
    std::vector<double> envelope_;
};

}  // namespace

Result smooth_tails(const AudioBuffer& source, AudioBuffer output, int rate,
                    const bass_analysis::TimeMap& points, const std::vector<std::int64_t>& attacks,
                    const ProgressReporter& report, unsigned threads)
{
    Result result{std::move(output), {}};
    Smoother smoother(source, result.audio, rate, points, threads);
    if (!smoother.worth_looking()) return result;
    smoother.smooth_envelope();
    report.check_cancel();

    const auto boundaries = segment_boundaries(attacks, static_cast<std::int64_t>(source.frames));
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        report.check_cancel();
        if (auto fade = smoother.soften_segment(boundaries[i], boundaries[i + 1])) {
            smoother.apply(*fade);
            ranges.emplace_back(fade->a, fade->c);
        }
    }
    result.details.regions = static_cast<int>(ranges.size());
    result.details.ranges = std::move(ranges);
    return result;
}

}  // namespace velloran::tail_smoothing

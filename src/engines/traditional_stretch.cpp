#include "engines/traditional_stretch.h"

#include "dsp/fft.h"
#include "dsp/rounding.h"
#include "dsp/thread_team.h"
#include "dsp/window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <utility>

namespace velloran::traditional_stretch {
namespace {

using Complex = std::complex<double>;

constexpr char PROGRESS_TEXT[] = "Stretching with automatic overlap envelopes...";
constexpr double WINDOW_SECONDS = 0.046;
constexpr double RESET_SECONDS = 0.035;
constexpr double ONSET_FLUX_SHARE = 0.28;    // of the frame's summed magnitude
constexpr double FLATNESS_LIMIT = 0.005;     // standard deviation over mean of a lone impulse's spectrum
constexpr double PEAK_RIPPLE = 1e-7;         // of the largest magnitude
constexpr double PEAK_FLOOR = 0.01;          // of the largest magnitude
constexpr double SILENCE = 1e-12;
constexpr double WEIGHT_FLOOR = 1e-8;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

void find_peaks(std::span<const double> magnitude, std::vector<std::size_t>& peaks)
{
    peaks.clear();
    if (magnitude.size() < 3) return;
    const double largest = *std::max_element(magnitude.begin(), magnitude.end());
    const double tolerance = largest * PEAK_RIPPLE;
    const double floor = largest * PEAK_FLOOR;
    for (std::size_t k = 1; k + 1 < magnitude.size(); ++k) {
        const double m = magnitude[k];
        if (m > magnitude[k - 1] + tolerance && m > magnitude[k + 1] + tolerance && m > floor) peaks.push_back(k);
    }
}

// The bin whose correction bin k takes: bins past a border (p[j] + p[j+1]) / 2 move to the next peak.
// Borders are compared doubled so half-bin borders stay exact.
template <typename Visit>
void for_each_governing_peak(std::span<const std::size_t> peaks, std::size_t bins, Visit visit)
{
    if (peaks.empty()) {
        for (std::size_t k = 0; k < bins; ++k) visit(k, k);
        return;
    }
    std::size_t j = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        while (j + 1 < peaks.size() && peaks[j] + peaks[j + 1] < 2 * k) ++j;
        visit(k, peaks[j]);
    }
}

// The angle of x + iy in (-pi, pi], within 2e-9 rad; the angle of 0 is 0. A polynomial for atan on
// [0, 1] (odd, degree 19, fitted to Chebyshev nodes) folded out to the four quadrants: several times
// cheaper than std::atan2, and branch-free so the bin loop stays tight.
inline double angle(double y, double x)
{
    constexpr double c[] = {0.9999999975460199,   -0.3333328229550831,  0.19998230640345455, -0.14261573680207215,
                            0.10940198965166155,  -0.08372063948457395, 0.0574635578552261,  -0.030717508908510355,
                            0.010680719446554576, -0.001743701143495855};
    const double ax = std::abs(x), ay = std::abs(y);
    const double big = std::max(ax, ay), small = std::min(ax, ay);
    const double t = big > 0.0 ? small / big : 0.0;
    // Estrin's scheme: short dependency chains, so neighbouring bins overlap in the pipeline.
    const double s = t * t, s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
    const double p = (c[0] + c[1] * s) + s2 * (c[2] + c[3] * s) + s4 * ((c[4] + c[5] * s) + s2 * (c[6] + c[7] * s)) +
                     s8 * (c[8] + c[9] * s);
    double a = p * t;
    a = ay > ax ? std::numbers::pi / 2 - a : a;
    a = x < 0.0 ? std::numbers::pi - a : a;
    return y < 0.0 ? -a : a;
}

// ((phase + pi) mod 2 pi) - pi, with mod in [0, 2 pi). Corrections stay within a few thousand radians,
// so the floor can come from a truncating conversion, which is far cheaper than std::floor here.
inline double wrap_phase(double phase)
{
    const double turns = (phase + std::numbers::pi) / TWO_PI;
    const double truncated = static_cast<double>(static_cast<std::int64_t>(turns));
    const double floor = truncated > turns ? truncated - 1.0 : truncated;
    return phase - TWO_PI * floor;
}

// A lone impulse has a flat magnitude spectrum: its spread is a tiny share of its mean.
bool is_flat(std::span<const double> magnitude)
{
    const double largest = *std::max_element(magnitude.begin(), magnitude.end());
    if (!(largest > SILENCE)) return false;
    double sum = 0.0;
    for (double m : magnitude) sum += m;
    const double mean = sum / static_cast<double>(magnitude.size());
    double squares = 0.0;
    for (double m : magnitude) squares += (m - mean) * (m - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(magnitude.size()));
    return deviation < FLATNESS_LIMIT * mean;
}

// Offset from the block centre of the block's first frame with the most energy (all channels).
std::int64_t strongest_frame_offset(const AudioBuffer& audio, std::int64_t block_start, std::int64_t size)
{
    const std::int64_t frames = static_cast<std::int64_t>(audio.frames);
    const std::int64_t first = std::max<std::int64_t>(block_start, 0);
    const std::int64_t last = std::min(block_start + size, frames);
    double best_energy = 0.0;
    std::int64_t best = 0;  // an all-silent block keeps its first frame, as padding counts as silence
    for (std::int64_t source = first; source < last; ++source) {
        double energy = 0.0;
        for (float s : audio.frame(static_cast<std::size_t>(source))) energy += double(s) * double(s);
        if (energy > best_energy) {
            best_energy = energy;
            best = source - block_start;
        }
    }
    return best - size / 2;
}

// Unit rotations e^(-i omega[k] delta), one table per analysis hop met (at most three per call:
// the rounded positions differ by the floor or ceiling of hop / ratio, or one more on exact ties).
// A table stays where it is while later ones are added.
class AdvanceTables {
public:
    explicit AdvanceTables(std::span<const double> omega) : omega_(omega) {}

    std::span<const Complex> for_hop(std::int64_t delta)
    {
        for (const auto& [hop, table] : tables_)
            if (hop == delta) return table;
        std::vector<Complex> table(omega_.size());
        for (std::size_t k = 0; k < omega_.size(); ++k) table[k] = std::polar(1.0, -omega_[k] * double(delta));
        return tables_.emplace_back(delta, std::move(table)).second;
    }

private:
    std::span<const double> omega_;
    std::vector<std::pair<std::int64_t, std::vector<Complex>>> tables_;
};

// Overlap-add of one channel through a ring one transform long. Once the frame at `destination` is
// added, no later frame reaches below destination + hop: those frames are final, so they are
// normalised by their summed squared window and leave for the output. Every channel sums the same
// window weights in the same order, so each keeps its own copy and the channels need no lock.
class OverlapAdd {
public:
    OverlapAdd(AudioBuffer& output, int channel, std::int64_t size)
        : output_(output), channel_(channel), size_(size), mask_(size - 1),
          row_(static_cast<std::size_t>(size), 0.0f), weight_(static_cast<std::size_t>(size), 0.0f) {}

    // Adds frame[n] x window[n] and squared_window[n] for n < count at accumulator frame destination + n.
    void add(std::int64_t destination, std::span<const double> frame, std::span<const double> window,
             std::span<const float> squared_window, std::int64_t count)
    {
        const std::int64_t start = destination & mask_, before_wrap = std::min(count, size_ - start);
        float* row = row_.data();
        for (std::int64_t n = 0; n < before_wrap; ++n) row[start + n] += static_cast<float>(frame[n] * window[n]);
        for (std::int64_t n = before_wrap; n < count; ++n) row[n - before_wrap] += static_cast<float>(frame[n] * window[n]);
        for (std::int64_t n = 0; n < before_wrap; ++n) weight_[start + n] += squared_window[n];
        for (std::int64_t n = before_wrap; n < count; ++n) weight_[n - before_wrap] += squared_window[n];
    }

    // Moves accumulator frames [first, first + count) to output frames [first - offset, ...), keeping
    // those inside the output. `first` is a multiple of `count`, which divides the ring.
    void release(std::int64_t first, std::int64_t count, std::int64_t offset)
    {
        const int channels = output_.channels;
        const std::int64_t frames = static_cast<std::int64_t>(output_.frames);
        const std::int64_t start = first & mask_;
        for (std::int64_t n = 0; n < count; ++n) {
            const std::int64_t target = first + n - offset;
            const std::int64_t slot = start + n;
            if (target >= 0 && target < frames) {
                const float norm = std::max(weight_[slot], static_cast<float>(WEIGHT_FLOOR));
                output_.samples[target * channels + channel_] = row_[slot] / norm;
            }
            row_[slot] = 0.0f;
            weight_[slot] = 0.0f;
        }
    }

private:
    AudioBuffer& output_;
    int channel_;
    std::int64_t size_, mask_;
    std::vector<float> row_;
    std::vector<float> weight_;
};

// Frames are taken in batches that flow through four stages: the transforms (each frame apart), the
// measuring of each frame's phase advance, peaks and onset test against the frame before (each frame
// apart), the phase tracking that carries from frame to frame (one batch in order), and the synthesis
// (each channel apart). One step of the thread team runs each stage on a batch of its own, so the
// tracking, which cannot be shared out, runs beside the rest. With helpers, batches are long enough
// that waking the team costs little beside them; alone, the calling thread takes short ones, so each
// frame is still in the cache when its next stage comes. The output is the same for either length.
constexpr std::int64_t SHARED_BATCH_FRAMES = 16;
constexpr std::int64_t SERIAL_BATCH_FRAMES = 2;

// One stretch: the quantities fixed per call, the scratch space (allocated once) and the state that
// carries from frame to frame. Every frame is analysed, its phases advanced and locked, then it is
// synthesised and overlap-added.
class PhaseVocoder {
public:
    PhaseVocoder(const AudioBuffer& audio, int rate, double ratio, unsigned threads)
        : audio_(audio), ratio_(ratio), channels_(audio.channels),
          size_(static_cast<std::int64_t>(transform_size(rate))), hop_(size_ / 8), half_(size_ / 2),
          bins_(static_cast<std::size_t>(half_ + 1)), batch_frames_(threads > 1 ? SHARED_BATCH_FRAMES : SERIAL_BATCH_FRAMES),
          length_(dsp::round_to_int(double(audio.frames) * ratio)),
          end_(length_ + half_), reset_spacing_(reset_spacing_frames(rate, ratio)),
          window_(dsp::hann(static_cast<std::size_t>(size_))), synthesis_window_(window_.size()),
          squared_window_(window_.size()), omega_(bins_), team_(threads), advance_(omega_), correction_(bins_, 0.0),
          stretched_(static_cast<std::size_t>(length_), channels_), last_reset_(-size_)
    {
        for (std::size_t n = 0; n < window_.size(); ++n) {
            synthesis_window_[n] = window_[n] / double(size_);  // also undoes the unscaled inverse's factor
            squared_window_[n] = static_cast<float>(window_[n] * window_[n]);
        }
        for (std::size_t k = 0; k < bins_; ++k) omega_[k] = TWO_PI * double(k) / double(size_);
        for (unsigned member = 0; member < team_.size(); ++member)
            ffts_.push_back(std::make_unique<dsp::RealFft>(static_cast<std::size_t>(size_)));
        for (std::vector<Frame>& batch : batches_) {
            batch.resize(static_cast<std::size_t>(batch_frames_));
            for (Frame& frame : batch) {
                frame.spectra.assign(static_cast<std::size_t>(channels_), std::vector<Complex>(bins_));
                frame.magnitude.resize(bins_);
                frame.advance.resize(bins_);
                frame.peaks.reserve(bins_);
            }
        }
        for (auto& batch : turns_) batch.assign(static_cast<std::size_t>(batch_frames_), {std::vector<Complex>(bins_), {}});
        for (int c = 0; c < channels_; ++c) overlap_adds_.emplace_back(stretched_, c, size_);
    }
    PhaseVocoder(const PhaseVocoder&) = delete;  // the overlap-adds refer to the member output
    PhaseVocoder& operator=(const PhaseVocoder&) = delete;

    Result run(const ProgressReporter& report)
    {
        ProgressSteps progress(report, PROGRESS_TEXT, static_cast<std::size_t>(end_));
        const std::int64_t batches = (end_ + hop_ * batch_frames_ - 1) / (hop_ * batch_frames_);
        // Step s analyses batch s, measures batch s - 1, tracks batch s - 2 and synthesises batch
        // s - 3. The progress of the tracked frames is reported once the step is over, on this thread.
        for (std::int64_t step = 0; step < batches + 3; ++step) {
            const std::int64_t analysed = frames_in(step, batches);
            const std::int64_t measured = frames_in(step - 1, batches);
            const std::int64_t tracked = frames_in(step - 2, batches);
            const std::int64_t synthesised = frames_in(step - 3, batches);
            for (std::int64_t j = 0; j < measured; ++j) prepare_advance(step - 1, j);
            // The long items go first, so the short ones fill in behind them.
            const auto synthesis_items = static_cast<std::size_t>(synthesised > 0 ? channels_ : 0);
            const std::size_t tracking_items = synthesis_items + (tracked > 0 ? 1 : 0);
            const std::size_t analysis_items = tracking_items + static_cast<std::size_t>(analysed);
            team_.for_each(analysis_items + static_cast<std::size_t>(measured), [&](std::size_t item, unsigned member) {
                if (item < synthesis_items)
                    synthesise(step - 3, synthesised, static_cast<int>(item), *ffts_[member]);
                else if (item < tracking_items)
                    for (std::int64_t j = 0; j < tracked; ++j) track_phases(step - 2, j);
                else if (item < analysis_items)
                    analyse(step, static_cast<std::int64_t>(item - tracking_items), *ffts_[member]);
                else
                    measure(step - 1, static_cast<std::int64_t>(item - analysis_items));
            });
            for (std::int64_t j = 0; j < tracked; ++j) progress.reached(static_cast<std::size_t>(destination_of(step - 2, j)));
        }
        return {std::move(stretched_), {resets_}};
    }

private:
    struct Span {
        std::int64_t first = 0, last = 0;
    };
    struct Turn {
        std::vector<Complex> rotation;  // this frame's turn per bin
        Span cleared;                   // of the synthesised block
    };
    // What the transforms and the measuring find in one frame, ahead of its phase tracking.
    struct Frame {
        std::vector<std::vector<Complex>> spectra;  // per channel
        std::vector<double> magnitude;              // linked over the channels
        std::span<const Complex> centre_advance;    // of the analysis hop from the frame before
        std::int64_t hop = 0;                       // that analysis hop
        std::vector<double> advance;                // each bin's phase advance, scaled to the synthesis hop
        std::vector<std::size_t> peaks;
        bool onset = false;  // the spectrum rose sharply since the frame before
        bool flat = false;   // a lone impulse
    };

    // The frames of a batch; none outside [0, batches).
    std::int64_t frames_in(std::int64_t batch, std::int64_t batches) const
    {
        if (batch < 0 || batch >= batches) return 0;
        const std::int64_t first = batch * batch_frames_;
        return std::min(batch_frames_, (end_ - first * hop_ + hop_ - 1) / hop_);
    }
    std::int64_t destination_of(std::int64_t batch, std::int64_t j) const { return (batch * batch_frames_ + j) * hop_; }
    std::int64_t position_of(std::int64_t destination) const { return dsp::round_to_int(double(destination) / ratio_); }

    // A batch in each stage.
    Frame& frame(std::int64_t batch, std::int64_t j)
    {
        return batches_[static_cast<std::size_t>(batch % 4)][static_cast<std::size_t>(j)];
    }
    // The tracking writes the turns of one batch while the synthesis reads those of the batch before.
    Turn& turn(std::int64_t batch, std::int64_t j)
    {
        return turns_[static_cast<std::size_t>(batch % 2)][static_cast<std::size_t>(j)];
    }
    Frame& frame_before(std::int64_t batch, std::int64_t j)
    {
        return j > 0 ? frame(batch, j - 1) : frame(batch - 1, batch_frames_ - 1);
    }

    // The windowed spectrum of every channel of frame j of the batch, and their linked magnitudes;
    // frames outside the source are the zero padding.
    void analyse(std::int64_t batch, std::int64_t j, dsp::RealFft& fft)
    {
        Frame& analysed = frame(batch, j);
        const std::int64_t block_start = position_of(destination_of(batch, j)) - half_;
        const std::int64_t source_frames = static_cast<std::int64_t>(audio_.frames);
        const std::int64_t first = std::clamp<std::int64_t>(-block_start, 0, size_);
        const std::int64_t last = std::clamp<std::int64_t>(source_frames - block_start, first, size_);
        for (int c = 0; c < channels_; ++c) {
            const std::span<double> block = fft.input();
            std::fill(block.begin(), block.begin() + first, 0.0);
            const float* source = audio_.samples.data() + (block_start + first) * channels_ + c;
            for (std::int64_t n = first; n < last; ++n, source += channels_) block[n] = window_[n] * double(*source);
            std::fill(block.begin() + last, block.end(), 0.0);
            fft.forward();
            std::copy_n(fft.spectrum().begin(), bins_, analysed.spectra[static_cast<std::size_t>(c)].begin());
        }
        for (std::size_t k = 0; k < bins_; ++k) {
            double power = 0.0;
            for (int c = 0; c < channels_; ++c) power += std::norm(analysed.spectra[static_cast<std::size_t>(c)][k]);
            analysed.magnitude[k] = std::sqrt(power);
        }
    }

    // The advance table for frame j's analysis hop, made on the calling thread before the frame is
    // measured: the tables are shared.
    void prepare_advance(std::int64_t batch, std::int64_t j)
    {
        const std::int64_t destination = destination_of(batch, j);
        if (destination == 0) return;
        Frame& measured = frame(batch, j);
        measured.hop = position_of(destination) - position_of(destination - hop_);
        measured.centre_advance = advance_.for_hop(measured.hop);
    }

    // Frame j's peaks and impulse test, and (past the first frame) each bin's phase advance over the
    // analysis hop, all channels together, and the onset test against the frame before.
    void measure(std::int64_t batch, std::int64_t j)
    {
        Frame& now = frame(batch, j);
        find_peaks(now.magnitude, now.peaks);
        now.flat = is_flat(now.magnitude);
        if (destination_of(batch, j) == 0) return;

        const Frame& then = frame_before(batch, j);
        const double growth = double(hop_) / double(now.hop) - 1.0;
        double flux = 0.0, total = 0.0;
        for (std::size_t k = 0; k < bins_; ++k) {
            double cross_re = 0.0, cross_im = 0.0;  // sum of spectrum x conj(previous)
            for (int c = 0; c < channels_; ++c) {
                const Complex x = now.spectra[c][k], y = then.spectra[c][k];
                cross_re += x.real() * y.real() + x.imag() * y.imag();
                cross_im += x.imag() * y.real() - x.real() * y.imag();
            }
            // How far the measured advance departs from the bin centre's.
            const Complex turn = now.centre_advance[k];
            const double residual = angle(cross_re * turn.imag() + cross_im * turn.real(),
                                          cross_re * turn.real() - cross_im * turn.imag());
            now.advance[k] = (omega_[k] * double(now.hop) + residual) * growth;
            flux += std::max(now.magnitude[k] - then.magnitude[k], 0.0);
            total += now.magnitude[k];
        }
        now.onset = flux > ONSET_FLUX_SHARE * std::max(total, SILENCE);
    }

    // Frame j of the batch: adds its advance to the correction, resets the correction at an onset,
    // and sets the turn its synthesis applies.
    void track_phases(std::int64_t batch, std::int64_t j)
    {
        const std::int64_t destination = destination_of(batch, j);
        const Frame& now = frame(batch, j);
        if (destination > 0) {
            for (std::size_t k = 0; k < bins_; ++k) correction_[k] += now.advance[k];
            if (now.onset && destination - last_reset_ > reset_spacing_) {
                // An onset: clear the accumulated correction so the transient keeps its own phases.
                std::fill(correction_.begin(), correction_.end(), 0.0);
                last_reset_ = destination;
                ++resets_;
            }
        }
        Turn& frame_turn = turn(batch, j);
        frame_turn.cleared = now.flat ? delay_impulse(position_of(destination) - half_, frame_turn.rotation)
                                      : lock_phases(now.peaks, frame_turn.rotation);

        // The phases of this frame used the unwrapped corrections; keep them bounded from here on.
        for (double& phase : correction_) phase = wrap_phase(phase);
    }

    // Every bin turns by the correction of the peak whose region it lies in, so the turn is computed
    // once per peak. Returns the empty span: nothing to clear after synthesis.
    Span lock_phases(std::span<const std::size_t> peaks, std::vector<Complex>& rotation)
    {
        std::size_t turned = bins_;
        Complex turn;
        for_each_governing_peak(peaks, bins_, [&](std::size_t k, std::size_t peak) {
            if (peak != turned) {
                turned = peak;
                turn = std::polar(1.0, correction_[peak]);
            }
            rotation[k] = turn;
        });
        return {};
    }

    // A lone impulse: delays the frame so its strongest frame lands where the stretch puts it, ratio
    // times its offset from the block centre. The phase ramp delays the block circularly, so what it
    // pushes past one end would come back in at the other as an echo one transform length away: the
    // returned span of the synthesised block is cleared, which makes the delay a plain one.
    Span delay_impulse(std::int64_t block_start, std::vector<Complex>& rotation)
    {
        const double delay = (ratio_ - 1.0) * double(strongest_frame_offset(audio_, block_start, size_));
        for (std::size_t k = 0; k < bins_; ++k) rotation[k] = std::polar(1.0, -omega_[k] * delay);
        if (delay > 0.0) return {0, std::min<std::int64_t>(size_, std::int64_t(std::ceil(delay)))};
        if (delay < 0.0) return {std::max<std::int64_t>(0, size_ + std::int64_t(std::floor(delay))), size_};
        return {};
    }

    // Turns, inverts and overlap-adds channel c of the batch's `frames` frames, in order.
    void synthesise(std::int64_t batch, std::int64_t frames, int c, dsp::RealFft& fft)
    {
        OverlapAdd& overlap_add = overlap_adds_[static_cast<std::size_t>(c)];
        for (std::int64_t j = 0; j < frames; ++j) {
            const std::int64_t destination = destination_of(batch, j);
            const Turn& frame_turn = turn(batch, j);
            const std::vector<Complex>& spectrum = frame(batch, j).spectra[static_cast<std::size_t>(c)];
            const std::int64_t count = std::min(size_, length_ + size_ - destination);
            // On the parts as plain doubles: copies of whole complex values made the compiler pass
            // every bin through the stack.
            const double* x = reinterpret_cast<const double*>(spectrum.data());
            const double* r = reinterpret_cast<const double*>(frame_turn.rotation.data());
            double* turned = reinterpret_cast<double*>(fft.spectrum().data());
            for (std::size_t k = 0; k < 2 * bins_; k += 2) {
                turned[k] = x[k] * r[k] - x[k + 1] * r[k + 1];
                turned[k + 1] = x[k] * r[k + 1] + x[k + 1] * r[k];
            }
            fft.inverse_unscaled();
            const std::span<double> block = fft.input();
            std::fill(block.begin() + frame_turn.cleared.first, block.begin() + frame_turn.cleared.last, 0.0);
            overlap_add.add(destination, block, synthesis_window_, squared_window_, count);
            overlap_add.release(destination, hop_, half_);
        }
    }

    const AudioBuffer& audio_;
    const double ratio_;
    const int channels_;
    const std::int64_t size_, hop_, half_;
    const std::size_t bins_;
    const std::int64_t batch_frames_;
    const std::int64_t length_, end_, reset_spacing_;
    const std::vector<double> window_;
    std::vector<double> synthesis_window_;
    std::vector<float> squared_window_;
    std::vector<double> omega_;  // each bin's centre frequency, radians per frame

    dsp::ThreadTeam team_;
    std::vector<std::unique_ptr<dsp::RealFft>> ffts_;  // one per team member
    AdvanceTables advance_;
    std::array<std::vector<Frame>, 4> batches_;  // frame by frame
    std::array<std::vector<Turn>, 2> turns_;     // frame by frame
    std::vector<double> correction_;  // added to the analysis phase

    AudioBuffer stretched_;
    std::vector<OverlapAdd> overlap_adds_;  // per channel
    std::int64_t last_reset_;
    int resets_ = 0;
};

}  // namespace

std::size_t transform_size(int rate)
{
    const double exponent = std::clamp(dsp::round_even(std::log2(double(rate) * WINDOW_SECONDS)), 8.0, 13.0);
    return std::size_t{1} << static_cast<int>(std::isnan(exponent) ? 8.0 : exponent);
}

std::int64_t reset_spacing_frames(int rate, double ratio)
{
    return dsp::round_to_int(double(rate) * RESET_SECONDS * ratio);
}

std::vector<std::size_t> spectral_peaks(std::span<const double> magnitude)
{
    std::vector<std::size_t> peaks;
    find_peaks(magnitude, peaks);
    return peaks;
}

std::vector<std::size_t> governing_peaks(std::span<const std::size_t> peaks, std::size_t bins)
{
    std::vector<std::size_t> owner(bins);
    for_each_governing_peak(peaks, bins, [&](std::size_t k, std::size_t peak) { owner[k] = peak; });
    return owner;
}

Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report, unsigned threads)
{
    if (ratio == 1.0) return {audio, {}};
    return PhaseVocoder(audio, rate, ratio, threads).run(report);
}

}  // namespace velloran::traditional_stretch

// How often tempo detection is right, on material whose tempo is known (scripts/tempo-accuracy runs it).
//
//   tempo_accuracy KIT_FOLDER... [--sustained FOLDER...]
//   (environment: TEMPO_STEP=5.5 and TEMPO_SEED=2024 choose the tempos and the jitter, TEMPO_VERBOSE=1
//   prints every loop)
//
// Every KIT_FOLDER holds drum one-shots; those whose names say kick, snare or hi-hat are sequenced
// into loops of several patterns, swings and lengths at known tempos from 70 to 180 BPM, beside
// loops of drums made in code. Every one-shot of the kits and every file below the --sustained
// folders (notes, pads, basses) must get no tempo. Prints one table; exits 1 when a goal is missed.
// A second table says how often the same material is told apart as loop or one-shot.
#include "analysis/sound_kind.h"
#include "analysis/tempo.h"
#include "audio/audio_files.h"
#include "fixtures/drum_loop_fixture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace velloran;

constexpr int RATE = 44100;

struct Kit {
    std::string name;
    std::vector<float> kick, snare, hat;  // mono at 44.1 kHz
};

// Mono at 44.1 kHz by linear interpolation: test material, not a product resampler.
std::vector<float> mono_at_rate(const audio_engine::DecodedAudio& decoded)
{
    const AudioBuffer& a = decoded.audio;
    std::vector<float> mono(a.frames);
    for (std::size_t i = 0; i < a.frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < a.channels; ++c) sum += a.at(i, c);
        mono[i] = sum / static_cast<float>(a.channels);
    }
    if (decoded.rate == RATE || mono.empty()) return mono;
    const double step = double(decoded.rate) / RATE;
    std::vector<float> out(static_cast<std::size_t>(double(mono.size()) / step));
    for (std::size_t j = 0; j < out.size(); ++j) {
        const double at = double(j) * step;
        const auto i = static_cast<std::size_t>(at);
        const double f = at - double(i);
        out[j] = static_cast<float>(mono[i] * (1.0 - f) + (i + 1 < mono.size() ? mono[i + 1] : 0.0f) * f);
    }
    return out;
}

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const std::regex KICK(R"((kick|bassdrum|(^|[^a-z])bd))");
const std::regex SNARE(R"((snare|(^|[^a-z])sn|(^|[^a-z])sd|clap))");
const std::regex HAT(R"((hihat|hi-hat|hhclosed|closed|(^|[^a-z])hh))");

bool is_audio(const fs::path& p)
{
    const std::string ext = lower(p.extension().string());
    return ext == ".wav" || ext == ".flac" || ext == ".ogg" || ext == ".aiff" || ext == ".aif" || ext == ".mp3";
}

std::vector<fs::path> audio_files(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && is_audio(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::vector<float>> load(const fs::path& path)
{
    try {
        return mono_at_rate(audio_engine::decode_audio(path));
    } catch (const std::exception& e) {
        std::cerr << "skipped " << path << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

// The kits of a folder: one per sub-folder that has a kick, a snare and a closed hat, and for a folder
// of loose one-shots, kits that pair its kicks, snares and hats in turn.
std::vector<Kit> kits_in(const fs::path& folder)
{
    std::map<fs::path, std::vector<fs::path>> by_folder;
    for (const fs::path& file : audio_files(folder)) by_folder[file.parent_path()].push_back(file);
    std::vector<Kit> kits;
    for (const auto& [dir, files] : by_folder) {
        std::vector<fs::path> kicks, snares, hats;
        for (const fs::path& f : files) {
            const std::string name = lower(f.filename().string());
            if (name.find("open") != std::string::npos || name.find("foot") != std::string::npos) continue;
            if (std::regex_search(name, KICK)) kicks.push_back(f);
            else if (std::regex_search(name, SNARE)) snares.push_back(f);
            else if (std::regex_search(name, HAT)) hats.push_back(f);
        }
        const std::size_t count = std::min({kicks.size(), snares.size(), hats.size(), std::size_t{4}});
        for (std::size_t i = 0; i < count; ++i) {
            Kit kit{dir.filename().string() + "#" + std::to_string(i), {}, {}, {}};
            auto k = load(kicks[i]), s = load(snares[i]), h = load(hats[i]);
            if (!k || !s || !h) continue;
            kit.kick = std::move(*k);
            kit.snare = std::move(*s);
            kit.hat = std::move(*h);
            kits.push_back(std::move(kit));
        }
    }
    return kits;
}

struct Pattern {
    const char* name;
    const char* kick;
    const char* snare;
    const char* hat;  // 'x' full, 'o' soft
};

constexpr Pattern PATTERNS[] = {
    {"rock", "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."},
    {"house", "x...x...x...x...", "....x.......x...", "..x...x...x...x."},
    {"hiphop", "x......x..x.....", "....x.......x...", "x.o.x.o.x.o.x.o."},
    {"break", "x.x.......xx....", "....x..x.x..x..x", "x.x.x.x.x.x.x.x."},
    {"sixteenths", "x.....x.x.......", "....x.......x...", "xoxoxoxoxoxoxoxo"},
    {"two-step", "x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x."},
};

// A loop of `bars` bars and `tail_seconds` of ring-out after them (a loop not cut to whole bars):
// odd sixteenths pushed late by `swing` of a sixteenth, small random timing and level variations as
// a player leaves them.
AudioBuffer sequence(const Kit& kit, const Pattern& pattern, double bpm, int bars, double swing, double tail_seconds,
                     std::mt19937& rng)
{
    const double step = 60.0 / bpm / 4.0;
    const auto frames = static_cast<std::size_t>(std::llround((16 * bars * step + tail_seconds) * RATE));
    std::vector<float> mono(frames, 0.0f);
    std::normal_distribution<double> jitter(0.0, 0.002);
    std::uniform_real_distribution<double> level(0.8, 1.0);
    const auto place = [&](const std::vector<float>& sound, double seconds, double gain) {
        const auto start = static_cast<std::ptrdiff_t>(std::llround(seconds * RATE));
        for (std::size_t j = 0; j < sound.size(); ++j) {
            const std::ptrdiff_t at = start + static_cast<std::ptrdiff_t>(j);
            if (at >= 0 && at < static_cast<std::ptrdiff_t>(frames)) mono[at] += static_cast<float>(gain * sound[j]);
        }
    };
    for (int s = 0; s < 16 * bars; ++s) {
        const int in_bar = s % 16;
        double t = (s + (s % 2 == 1 ? swing : 0.0)) * step;
        if (s > 0) t += jitter(rng);
        if (pattern.kick[in_bar] == 'x') place(kit.kick, t, level(rng));
        if (pattern.snare[in_bar] == 'x') place(kit.snare, t, level(rng));
        if (pattern.hat[in_bar] != '.') place(kit.hat, t, (pattern.hat[in_bar] == 'o' ? 0.5 : 0.8) * level(rng));
    }
    float peak = 0.0f;
    for (float v : mono) peak = std::max(peak, std::abs(v));
    AudioBuffer audio(frames, 2);
    for (std::size_t i = 0; i < frames; ++i) audio.at(i, 0) = audio.at(i, 1) = peak > 0 ? 0.9f * mono[i] / peak : 0.0f;
    return audio;
}

// A detected downbeat this close to a true beat (or bar start) puts the grid on it.
constexpr double PHASE_TOLERANCE_SECONDS = 0.015;

// Whether `frame` lies within the tolerance of a whole multiple of `period` frames.
bool on_grid(double frame, double period)
{
    const double offset = std::fmod(frame, period);
    return std::min(offset, period - offset) <= PHASE_TOLERANCE_SECONDS * RATE;
}

struct Tally {
    int loops = 0, exact = 0, octave = 0;
    int on_beat = 0, on_downbeat = 0;  // of the exact ones: the grid on the beats, and its bars on the bars
    double exact_error = 0.0;          // summed |found - truth| of the exact ones, in BPM
    // `first_downbeat`: the frame where the loop's first whole bar starts.
    void add(double truth, const std::optional<tempo::DetectedTempo>& found, double first_downbeat = 0.0)
    {
        ++loops;
        if (!found) return;
        const auto near = [&](double t) { return std::abs(found->bpm - t) <= 0.02 * t; };
        if (near(truth)) {
            ++exact;
            exact_error += std::abs(found->bpm - truth);
            const double beat = 60.0 / truth * RATE;
            const double off = static_cast<double>(found->downbeat_frame) - first_downbeat + 4.0 * beat;
            on_beat += on_grid(off, beat) ? 1 : 0;
            on_downbeat += on_grid(off, 4.0 * beat) ? 1 : 0;
        }
        if (near(truth) || near(truth * 2) || near(truth / 2)) ++octave;
    }
};

// "127.9 @ 412" (tempo at downbeat frame) or "none", for the verbose lines.
std::string described(const std::optional<tempo::DetectedTempo>& found)
{
    if (!found) return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f @ %lld", found->bpm, static_cast<long long>(found->downbeat_frame));
    return text;
}

// The loop with its first `frames` frames moved to its end: a file that starts on a later beat.
AudioBuffer rotated(const AudioBuffer& audio, std::size_t frames)
{
    AudioBuffer out(audio.frames, audio.channels);
    for (std::size_t i = 0; i < audio.frames; ++i)
        for (int c = 0; c < audio.channels; ++c) out.at(i, c) = audio.at((i + frames) % audio.frames, c);
    return out;
}

double percent(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

// How one group of material was classified as loop or one-shot.
struct KindTally {
    int count = 0, loop = 0, one_shot = 0;
    void add(const AudioBuffer& audio, int rate, const std::optional<tempo::DetectedTempo>& found)
    {
        ++count;
        const auto kind = sound_kind::classify(audio, rate, found);
        if (kind == sound_kind::SoundKind::loop) ++loop;
        if (kind == sound_kind::SoundKind::one_shot) ++one_shot;
    }
    void row(const char* what) const
    {
        std::printf("| %s | %d | %.1f %% | %.1f %% | %.1f %% |\n", what, count, percent(loop, count),
                    percent(one_shot, count), percent(count - loop - one_shot, count));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> kit_folders, sustained_folders;
    bool sustained = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sustained") sustained = true;
        else (sustained ? sustained_folders : kit_folders).push_back(arg);
    }
    const bool verbose = std::getenv("TEMPO_VERBOSE") != nullptr;
    // Another corpus of the same kind: other tempos, patterns per kit and jitter.
    const char* step_text = std::getenv("TEMPO_STEP");
    const char* seed_text = std::getenv("TEMPO_SEED");
    const double tempo_step = step_text && std::atof(step_text) > 0.0 ? std::atof(step_text) : 5.5;
    const auto seed = static_cast<std::uint32_t>(seed_text ? std::atol(seed_text) : 2024);

    std::vector<Kit> kits;
    for (const fs::path& folder : kit_folders)
        for (Kit& kit : kits_in(folder)) kits.push_back(std::move(kit));

    std::mt19937 rng(seed);
    Tally sequenced, made, starting_late;  // the last: loops from one-shots cut to start on beat 2
    KindTally cut_loops, tailed_loops, drum_shots, sustained_notes;
    constexpr double SWINGS[] = {0.0, 0.0, 0.2, 0.33};
    constexpr int BARS[] = {1, 2, 4};
    constexpr double TAILS[] = {0.0, 0.0, 0.0, 0.0, 0.3};
    int variant = 0;
    for (double bpm = 70.0; bpm <= 180.0; bpm += tempo_step) {
        for (const Kit& kit : kits) {
            const Pattern& pattern = PATTERNS[variant % std::size(PATTERNS)];
            const double swing = SWINGS[variant % std::size(SWINGS)];
            const int bars = BARS[variant % std::size(BARS)];
            const double tail = TAILS[variant % std::size(TAILS)];
            ++variant;
            const double true_bpm = std::round(bpm * 10.0) / 10.0;
            const AudioBuffer loop = sequence(kit, pattern, true_bpm, bars, swing, tail, rng);
            const auto found = tempo::detect(loop, RATE);
            sequenced.add(true_bpm, found);
            (tail > 0.0 ? tailed_loops : cut_loops).add(loop, RATE, found);
            if (verbose)
                std::printf("%-28s %-10s swing %.2f tail %.1f %d bar %6.1f -> %s\n", kit.name.c_str(), pattern.name,
                            swing, tail, bars, true_bpm, described(found).c_str());
            // The same loop cut to start on its second beat: its first downbeat lies three beats in.
            if (tail == 0.0) {
                const double beat = 60.0 / true_bpm * RATE;
                const auto moved = tempo::detect(rotated(loop, static_cast<std::size_t>(std::llround(beat))), RATE);
                starting_late.add(true_bpm, moved, 3.0 * beat);
                if (verbose)
                    std::printf("%-28s %-10s swing %.2f from beat 2 %d bar %6.1f -> %s\n", kit.name.c_str(),
                                pattern.name, swing, bars, true_bpm, described(moved).c_str());
            }
        }
        for (int bars : BARS) {
            fixtures::DrumLoopOptions options;
            options.bpm = std::round(bpm * 10.0) / 10.0;
            options.bars = bars;
            options.seed = static_cast<std::uint32_t>(variant++);
            const AudioBuffer loop = fixtures::drum_loop(options).audio;
            const auto found = tempo::detect(loop, RATE);
            made.add(options.bpm, found);
            cut_loops.add(loop, RATE, found);
            if (verbose)
                std::printf("%-28s %d bar %6.1f -> %s\n", "made in code", bars, options.bpm,
                            described(found).c_str());
        }
    }

    int shots = 0, shots_quiet = 0, notes = 0, notes_quiet = 0;
    for (const fs::path& folder : kit_folders)
        for (const fs::path& file : audio_files(folder)) {
            const auto decoded = [&]() -> std::optional<audio_engine::DecodedAudio> {
                try { return audio_engine::decode_audio(file); } catch (const std::exception&) { return std::nullopt; }
            }();
            if (!decoded) continue;
            const auto found = tempo::detect(decoded->audio, decoded->rate);
            ++shots;
            drum_shots.add(decoded->audio, decoded->rate, found);
            if (!found) ++shots_quiet;
            else if (verbose) std::printf("one-shot %s -> %.1f (%.2f)\n", file.c_str(), found->bpm, found->confidence);
        }
    for (const fs::path& folder : sustained_folders)
        for (const fs::path& file : audio_files(folder)) {
            const auto decoded = [&]() -> std::optional<audio_engine::DecodedAudio> {
                try { return audio_engine::decode_audio(file); } catch (const std::exception&) { return std::nullopt; }
            }();
            if (!decoded) continue;
            const auto found = tempo::detect(decoded->audio, decoded->rate);
            ++notes;
            sustained_notes.add(decoded->audio, decoded->rate, found);
            if (!found) ++notes_quiet;
            else if (verbose) std::printf("sustained %s -> %.1f (%.2f)\n", file.c_str(), found->bpm, found->confidence);
        }

    const int loops = sequenced.loops + made.loops;
    const double octave = percent(sequenced.octave + made.octave, loops);
    const double exact = percent(sequenced.exact + made.exact, loops);
    const double quiet = percent(shots_quiet + notes_quiet, shots + notes);
    std::printf("| material | count | within 2 %% or half/double | within 2 %% | no tempo |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| loops from %zu kits' one-shots | %d | %.1f %% | %.1f %% | |\n", kits.size(), sequenced.loops,
                percent(sequenced.octave, sequenced.loops), percent(sequenced.exact, sequenced.loops));
    std::printf("| loops made in code | %d | %.1f %% | %.1f %% | |\n", made.loops, percent(made.octave, made.loops),
                percent(made.exact, made.loops));
    std::printf("| all loops (goal >= 95 %% / >= 85 %%) | %d | %.1f %% | %.1f %% | |\n", loops, octave, exact);
    std::printf("| drum one-shots | %d | | | %.1f %% |\n", shots, percent(shots_quiet, shots));
    std::printf("| sustained notes, pads, basses | %d | | | %.1f %% |\n", notes, percent(notes_quiet, notes));
    std::printf("| all one-shots and notes (goal >= 95 %%) | %d | | | %.1f %% |\n", shots + notes, quiet);
    std::printf("\nMean error of the tempos within 2 %%: %.2f BPM.\n",
                (sequenced.exact_error + made.exact_error) / std::max(1, sequenced.exact + made.exact));

    // The beat grid's phase, on the loops whose tempo was found within 2 %.
    std::printf("\n| material (tempo within 2 %%) | count | grid on the beats | first downbeat right |\n");
    std::printf("|---|---|---|---|\n");
    using Row = std::pair<const char*, const Tally&>;
    const Row phase_rows[] = {{"loops from one-shots", sequenced},
                              {"the same starting on beat 2", starting_late},
                              {"loops made in code", made}};
    for (const auto& [what, tally] : phase_rows)
        std::printf("| %s | %d | %.1f %% | %.1f %% |\n", what, tally.exact, percent(tally.on_beat, tally.exact),
                    percent(tally.on_downbeat, tally.exact));

    // Loops cut to whole bars should read as loops and drum one-shots as one-shots; a loop that rings
    // on past its last bar, and a held note, may fairly read as neither.
    std::printf("\n| material | count | loop | one-shot | neither |\n|---|---|---|---|---|\n");
    cut_loops.row("loops cut to whole bars");
    tailed_loops.row("loops ringing 0.3 s past their bars");
    drum_shots.row("drum one-shots");
    sustained_notes.row("notes, pads, basses");
    const int kind_right = cut_loops.loop + drum_shots.one_shot;
    const int kind_total = cut_loops.count + drum_shots.count;
    const double kind_accuracy = percent(kind_right, kind_total);
    std::printf("| right on cut loops and drum one-shots (goal >= 90 %%) | %d | | | %.1f %% right |\n", kind_total,
                kind_accuracy);
    return octave >= 95.0 && exact >= 85.0 && quiet >= 95.0 && kind_accuracy >= 90.0 ? 0 : 1;
}

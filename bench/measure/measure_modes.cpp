// Measures Drums Mode and Bass Mode of a velloran-cli build on real drum and bass sounds.
//
//   velloran_measure drums CLI WORK_DIR   60 loops sequenced from real kit one-shots with known hits
//   velloran_measure real CLI WORK_DIR    the real beats and one-shots of lmms-common
//   velloran_measure bass CLI WORK_DIR    real bass notes and lines, and made-in-code sustained tones
//
// The samples come from Debian's lmms-common and hydrogen-drumkits packages (scripts/measure-modes
// installs them). Every render goes through the CLI, so two builds are measured the same way.
#include "analysis/bass_analysis.h"
#include "audio/audio_files.h"
#include "dsp/complex_fft.h"
#include "dsp/rounding.h"
#include "dsp/window.h"
#include "engines/drum_loop.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velloran;

namespace {

const fs::path LMMS = "/usr/share/lmms/samples";
const fs::path HYDROGEN = "/usr/share/hydrogen/data/drumkits";

constexpr double MATCH_SECONDS = 0.015;    // an engine hit this close to a true one finds it
constexpr double SILENCE_SECONDS = 0.005;  // the shortest digital-silence run counted
constexpr double SOUNDING_DB = 30.0;       // a sound not yet decayed this far is still sounding
constexpr double QUIET_DB = -20.0;         // events at or below this (re the loop's peak) are quiet

// ---- Running the CLI ----

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The whole numbers of the JSON list that follows `key` (after `after`, when given).
std::vector<std::int64_t> json_list(const std::string& json, const std::string& key, const std::string& after = {})
{
    std::size_t at = after.empty() ? 0 : json.find(after);
    at = json.find("\"" + key + "\": [", at);
    std::vector<std::int64_t> values;
    if (at == std::string::npos) return values;
    std::istringstream in(json.substr(json.find('[', at) + 1, json.find(']', at) - json.find('[', at) - 1));
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::stoll(item));
    return values;
}

std::optional<double> json_number(const std::string& json, const std::string& key)
{
    const std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return std::nullopt;
    const std::string rest = json.substr(at + key.size() + 4);
    if (rest.rfind("null", 0) == 0) return std::nullopt;
    return std::stod(rest);
}

struct Render {
    std::vector<std::int64_t> hits;  // the engine's hits or attacks (source frames)
    std::optional<double> low_hz;
    AudioBuffer output;
};

Render render(const fs::path& cli, const fs::path& in, const fs::path& out, const std::string& mode, double ratio)
{
    const std::string json = run(quoted(cli) + " stretch " + quoted(in) + " " + quoted(out) + " --mode " + mode +
                                 " --ratio " + std::to_string(ratio) + " --no-balance --no-tails 2>/dev/null");
    Render r;
    r.hits = json_list(json, "attacks", "\"analysis\"");
    r.low_hz = json_number(json, "dominant_low_hz");
    r.output = audio_engine::read_wave(out).audio;
    fs::remove(out);
    return r;
}

// ---- Samples ----

AudioBuffer resampled_stereo(const audio_engine::DecodedAudio& decoded, int rate)
{
    const AudioBuffer& in = decoded.audio;
    AudioBuffer stereo(in.frames, 2);
    for (std::size_t f = 0; f < in.frames; ++f)
        for (int c = 0; c < 2; ++c) stereo.at(f, c) = in.at(f, std::min(c, in.channels - 1));
    if (decoded.rate == rate) return stereo;
    const auto frames = static_cast<std::size_t>(std::ceil(double(in.frames) * rate / decoded.rate));
    AudioBuffer out(frames, 2);
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_oneshot(decoded.rate, rate, 2, stereo.samples.data(), in.frames, nullptr, out.samples.data(), frames, &done,
                 &io, &quality, nullptr);
    out.frames = done;
    out.samples.resize(done * 2);
    return out;
}

// A one-shot at peak 1, starting at its first frame above -40 dB (its true hit), with the 5 ms peak
// envelope that tells how far it has decayed.
struct OneShot {
    AudioBuffer audio;
    std::vector<float> envelope;  // the largest |sample| of the 5 ms from each frame on
};

OneShot load_one_shot(const fs::path& path, int rate)
{
    AudioBuffer a = resampled_stereo(audio_engine::decode_audio(path), rate);
    const double peak = peak_level(a);
    if (peak <= 0.0) throw std::runtime_error("silent sample " + path.string());
    std::size_t first = 0;
    while (first < a.frames && std::max(std::fabs(a.at(first, 0)), std::fabs(a.at(first, 1))) < 0.01 * peak) ++first;
    OneShot shot{slice_frames(a, first, a.frames), {}};
    for (float& s : shot.audio.samples) s = static_cast<float>(s / peak);
    const std::size_t span = static_cast<std::size_t>(rate * 0.005);
    // Every frame, trailing digital silence included: a sample that ends in silence still sounds
    // before it.
    shot.envelope.resize(shot.audio.frames);
    for (std::size_t f = 0; f < shot.audio.frames; ++f) {
        float v = 0;
        for (std::size_t g = f; g < std::min(shot.audio.frames, f + span); ++g)
            v = std::max({v, std::fabs(shot.audio.at(g, 0)), std::fabs(shot.audio.at(g, 1))});
        shot.envelope[f] = v;
    }
    return shot;
}

enum Instrument { KICK, SNARE, CLOSED_HAT, OPEN_HAT, CRASH, RIDE, SHAKER, TOM, INSTRUMENTS };
const char* const INSTRUMENT_NAMES[] = {"kick", "snare", "closed hat", "open hat", "crash", "ride", "shaker", "tom"};

struct Kit {
    const char* name;
    fs::path files[INSTRUMENTS];
    bool long_kick;  // a kick whose tail runs under the next hits
};

std::vector<Kit> kits()
{
    const fs::path d = LMMS / "drums", h = HYDROGEN;
    return {
        {"lmms-a", {d / "kick01.ogg", d / "snare01.ogg", d / "hihat_closed01.ogg", d / "hihat_opened01.ogg", d / "crash01.ogg", d / "ride01.ogg", d / "shaker01.ogg", d / "tom01.ogg"}, false},
        {"lmms-long", {d / "kick_long01.ogg", d / "clap01.ogg", d / "hihat_closed02.ogg", d / "hihat_opened02.ogg", d / "crash02.ogg", d / "ride02.ogg", d / "shaker02.ogg", d / "tom_low01.ogg"}, true},
        {"lmms-hiphop", {d / "kick_hiphop01.ogg", d / "snare_hiphop01.ogg", d / "hihat_closed03.ogg", d / "hihat_opened03.ogg", d / "crash01.ogg", d / "ride01.ogg", d / "shaker03.ogg", d / "tom_mid01.ogg"}, false},
        {"colombo", {h / "ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac", h / "ColomboAcousticDrumkit/snare-opaque-normal-mic-normal_shot2.flac", h / "ColomboAcousticDrumkit/hihat-closed-1.flac", h / "ColomboAcousticDrumkit/hihat-open-4.flac", h / "ColomboAcousticDrumkit/crash20i__crash.flac", h / "ColomboAcousticDrumkit/crash20i__ride4.flac", d / "shaker01.ogg", h / "ColomboAcousticDrumkit/tom-mid-1.flac"}, true},
        {"black-pearl", {h / "The Black Pearl 1.0/PearlKick-Hard.wav", h / "The Black Pearl 1.0/PearlSnare-Hard.wav", h / "The Black Pearl 1.0/SabianHatClosed-Med.wav", h / "The Black Pearl 1.0/SabianHatOpen-Med.wav", h / "The Black Pearl 1.0/SabianCrash-Med.wav", h / "The Black Pearl 1.0/PaisteRide-Med.wav", h / "Gimme A Hand 1.0/Maraca-Soft.wav", h / "The Black Pearl 1.0/PearlTom1-Hard.wav"}, false},
        {"hard-electro", {h / "HardElectro1/HardHse_K_02.flac", h / "HardElectro1/PowR_SN_1.flac", h / "HardElectro1/Hard_CHH_01.flac", h / "HardElectro1/Hard_Hse_OHH_1.flac", d / "crash02.ogg", d / "ride02.ogg", h / "Gimme A Hand 1.0/Tambourine-Med.wav", d / "tom02.ogg"}, false},
        {"electric-empire", {h / "ElectricEmpireKit/EE_Kick_Low_2.flac", h / "ElectricEmpireKit/EE_Snare_1.flac", h / "ElectricEmpireKit/EE_Hat_Cl_Dirty.flac", h / "ElectricEmpireKit/EE_Hat_Op_Dirty.flac", d / "crash01.ogg", d / "ride01.ogg", d / "shaker02.ogg", h / "ElectricEmpireKit/EE_Drum_1.flac"}, true},
        {"millo", {h / "Millo_MultiLayered2/bd_01.flac", h / "Millo_MultiLayered2/jsnare_02.flac", h / "Millo_MultiLayered2/hhclosed_01.flac", h / "Millo_MultiLayered2/hhopen_01.flac", h / "Millo_MultiLayered2/crash_01.flac", h / "Millo_MultiLayered2/ride_01.flac", d / "shaker03.ogg", h / "Millo_MultiLayered2/tom_01.flac"}, false},
        {"varibreaks", {h / "VariBreaks/VP Kick 1.flac", h / "VariBreaks/VP Snare 1.flac", h / "VariBreaks/VP Hat 1 Cl.flac", h / "VariBreaks/VP Hat 1 Op.flac", d / "crash02.ogg", d / "ride01.ogg", d / "shaker01.ogg", h / "VariBreaks/VP Tom Mid.flac"}, true},
        {"forzee", {h / "ForzeeStereo/Kick-1.wav", h / "ForzeeStereo/Snare-2.wav", h / "ForzeeStereo/HiHatClosed-1.wav", h / "ForzeeStereo/HiHatOpen-0.wav", h / "ForzeeStereo/Crash18-1.wav", h / "ForzeeStereo/RideBow-0.wav", d / "shaker03.ogg", h / "ForzeeStereo/TomMid-2.wav"}, true},
    };
}

// ---- Sequenced loops ----

enum Family { FOUR_ON_FLOOR, BREAKBEAT, HALF_TIME, HIP_HOP, FAMILIES };
const char* const FAMILY_NAMES[] = {"four-on-floor", "breakbeat", "half-time", "hip-hop"};

struct Placed {
    Instrument instrument;
    std::int64_t start;  // the true hit
    double gain;         // linear, on a one-shot of peak 1
};

struct Loop {
    std::string name;
    Family family;
    bool long_kick;
    int rate;
    AudioBuffer audio;
    std::vector<Placed> hits;
    std::vector<const OneShot*> shots;  // per placed hit
};

double db_gain(double db) { return std::pow(10.0, db / 20.0); }

// One loop: two bars of sixteen steps, with the family's kick and snare pattern, hats, open hats and
// crashes that ring over later hits, quiet accented hats, ghost notes, flams, an optional fill, and
// every hit moved by up to 5 ms.
Loop sequence(int index, const Kit& kit, std::map<std::pair<std::string, int>, OneShot>& cache)
{
    std::mt19937 rng(1000 + index);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };

    Loop loop;
    loop.family = Family(index % FAMILIES);
    loop.rate = index % 2 == 0 ? 44100 : 48000;
    loop.long_kick = kit.long_kick;
    const double bpm = 70.0 + std::fmod(index * 37.0, 111.0);
    const double step = 60.0 / bpm / 4.0;
    constexpr int STEPS = 32;
    const auto frames = static_cast<std::size_t>(std::round(STEPS * step * loop.rate));

    static const char* const KICKS[] = {"x...x...x...x...", "x.........x.....", "x.........x.....", "x......x..x....."};
    static const char* const SNARES[] = {"....x.......x...", "....x..x.x..x..x", "........x.......", "....x.......x..."};
    const std::string kicks = KICKS[loop.family], snares = SNARES[loop.family];
    const bool sixteenth_hats = chance(0.5), open_hats = chance(0.5), crash = chance(0.5), fill = index % 3 == 1;
    const bool shaker = chance(0.3), ride = !sixteenth_hats && chance(0.3);

    auto place = [&](Instrument instrument, double seconds, double db) {
        const double jitter = seconds > 0.001 ? uniform(-0.005, 0.005) : 0.0;
        const auto start = static_cast<std::int64_t>(std::llround((seconds + jitter) * loop.rate));
        if (start < 0 || start >= static_cast<std::int64_t>(frames)) return;
        loop.hits.push_back({instrument, start, db_gain(db)});
    };
    const int fill_from = fill ? STEPS - 4 : STEPS;
    for (int s = 0; s < fill_from; ++s) {
        const double t = s * step;
        const int in_bar = s % 16;
        if (kicks[in_bar] == 'x') place(KICK, t, uniform(-1, 0));
        if (snares[in_bar] == 'x') {
            if (chance(0.2)) place(SNARE, t - uniform(0.015, 0.03), uniform(-12, -6));  // flam
            place(SNARE, t, uniform(-3, -1));
        } else if (loop.family != FOUR_ON_FLOOR && chance(0.15)) {
            place(SNARE, t, uniform(-26, -20));  // ghost note
        }
        const bool hat_step = sixteenth_hats || s % 2 == 0;
        if (open_hats && in_bar % 4 == 2) place(OPEN_HAT, t, uniform(-12, -8));
        else if (ride && s % 2 == 0) place(RIDE, t, uniform(-14, -10));
        else if (hat_step) place(CLOSED_HAT, t, s % 4 == 0 ? uniform(-10, -6) : uniform(-30, -20));  // accents
        if (shaker && s % 2 == 1) place(SHAKER, t, uniform(-22, -16));
        if (crash && s == 0) place(CRASH, t, uniform(-8, -4));
    }
    if (fill) {  // toms and snares 40-90 ms apart to the end of the loop
        double t = fill_from * step;
        for (bool tom = true; t < STEPS * step - 0.03; t += uniform(0.04, 0.09), tom = !tom)
            place(tom ? TOM : SNARE, t, uniform(-6, -2));
    }
    std::sort(loop.hits.begin(), loop.hits.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });

    std::vector<double> mix(frames * 2, 0.0);
    for (const Placed& hit : loop.hits) {
        auto& shot = cache[{kit.files[hit.instrument].string(), loop.rate}];
        if (shot.audio.frames == 0) shot = load_one_shot(kit.files[hit.instrument], loop.rate);
        loop.shots.push_back(&shot);
        for (std::size_t j = 0; j < shot.audio.frames && hit.start + j < frames; ++j)
            for (int c = 0; c < 2; ++c) mix[(hit.start + j) * 2 + c] += hit.gain * shot.audio.at(j, c);
    }
    double peak = 0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    loop.audio = AudioBuffer(frames, 2);
    for (std::size_t k = 0; k < mix.size(); ++k) loop.audio.samples[k] = static_cast<float>(0.9 * mix[k] / peak);
    for (Placed& hit : loop.hits) hit.gain *= 0.9 / peak;
    char name[96];
    std::snprintf(name, sizeof name, "%02d-%s-%s-%.0fbpm-%d", index, FAMILY_NAMES[loop.family], kit.name, bpm, loop.rate);
    loop.name = name;
    return loop;
}

// ---- Scoring ----

struct Event {
    std::int64_t start;
    double level_db;  // of the loudest member, re the loop's peak
    std::size_t first_hit = 0, hit_count = 0;  // its members: loop.hits[first_hit, first_hit + hit_count)
    bool has[INSTRUMENTS] = {};
    bool cymbals_only = true;  // made only of hats, rides or shakers
};

// True hits within 15 ms of each other count as one event.
std::vector<Event> events_of(const Loop& loop)
{
    const double peak = peak_level(loop.audio);
    const auto span = static_cast<std::int64_t>(MATCH_SECONDS * loop.rate);
    std::vector<Event> events;
    for (std::size_t k = 0; k < loop.hits.size(); ++k) {
        const Placed& hit = loop.hits[k];
        const double level = 20.0 * std::log10(hit.gain / peak);
        if (events.empty() || hit.start - events.back().start > span) events.push_back({hit.start, level, k});
        Event& e = events.back();
        ++e.hit_count;
        e.level_db = std::max(e.level_db, level);
        e.has[hit.instrument] = true;
        e.cymbals_only = e.cymbals_only && (hit.instrument == CLOSED_HAT || hit.instrument == OPEN_HAT ||
                                            hit.instrument == RIDE || hit.instrument == SHAKER);
    }
    return events;
}

// How audible an event is in its mix: the power of its own one-shots against everything else that
// sounds with them, over a 20 ms Hann window from 2.5 ms before its hit (its first 10-20 ms), in the
// band up to 16 kHz where it stands out most. Only bands holding at least 1 % of the power of the
// event's strongest band count, so a band the event barely reaches cannot make it audible. Below
// about -12 dB the event adds under 0.3 dB to every such band of the mix: no level or spectrum shows
// it. Above 16 kHz, where the lossy-coded samples hold nothing but pre-echo and few listeners hear a
// quiet tick, the ratio is kept apart.
constexpr std::array<double, 8> MASKING_BAND_EDGES_HZ = {250, 2000, 2828, 4000, 5657, 8000, 11314, 16000};
constexpr double MASKING_LEAST_SHARE = 0.01;

struct Masking {
    double db;          // the event's power against the rest's, in its best band up to 16 kHz
    std::size_t band;   // that band: 0 below 250 Hz, then the band above each edge
    double above_16k;   // the same ratio above 16 kHz (-200 where the event holds too little there)
};

Masking masking_of(const Loop& loop, const Event& e)
{
    const auto before = static_cast<std::int64_t>(0.0025 * loop.rate);
    const auto length = static_cast<std::size_t>(0.02 * loop.rate);
    const std::int64_t first = e.start - before;
    std::vector<float> own(length * 2, 0.0f), rest(length * 2, 0.0f);
    for (std::size_t j = 0; j < length; ++j) {
        const std::int64_t f = first + static_cast<std::int64_t>(j);
        if (f < 0 || f >= static_cast<std::int64_t>(loop.audio.frames)) continue;
        for (int c = 0; c < 2; ++c) {
            double sum = 0;
            for (std::size_t k = e.first_hit; k < e.first_hit + e.hit_count; ++k) {
                const std::int64_t into = f - loop.hits[k].start;
                if (into >= 0 && into < static_cast<std::int64_t>(loop.shots[k]->audio.frames))
                    sum += loop.hits[k].gain * loop.shots[k]->audio.at(static_cast<std::size_t>(into), c);
            }
            own[j * 2 + c] = static_cast<float>(sum);
            rest[j * 2 + c] = static_cast<float>(loop.audio.at(static_cast<std::size_t>(f), c) - sum);
        }
    }
    const std::vector<double> window = dsp::hann(length);
    dsp::ComplexFft fft(length);
    constexpr std::size_t BANDS = MASKING_BAND_EDGES_HZ.size() + 1;
    const auto band_powers = [&](const std::vector<float>& samples) {
        std::vector<double> power(length / 2 + 1, 0.0);
        dsp::load_channel_pair(fft.input(), samples.data(), 2, 0, window, length);
        fft.forward();
        dsp::add_pair_power(fft.spectrum(), power);
        std::array<double, BANDS> bands{};
        for (std::size_t k = 0; k < power.size(); ++k) {
            const double hz = double(k) * loop.rate / double(length);
            const auto band = static_cast<std::size_t>(
                std::upper_bound(MASKING_BAND_EDGES_HZ.begin(), MASKING_BAND_EDGES_HZ.end(), hz) - MASKING_BAND_EDGES_HZ.begin());
            bands[band] += power[k];
        }
        return bands;
    };
    const auto own_bands = band_powers(own), rest_bands = band_powers(rest);
    const double strongest = *std::max_element(own_bands.begin(), own_bands.end());
    Masking best{-200.0, 0, -200.0};
    for (std::size_t b = 0; b < BANDS; ++b) {
        if (own_bands[b] < MASKING_LEAST_SHARE * strongest || own_bands[b] <= 0) continue;
        const double db = 10.0 * std::log10(own_bands[b] / std::max(rest_bands[b], 1e-30));
        if (b + 1 == BANDS) best.above_16k = db;
        else if (db > best.db) best.db = db, best.band = b;
    }
    return best;
}

// The masking bins reported: above +6 dB, +6 to 0, 0 to -6, -6 to -12, below -12.
constexpr int MASKING_BINS = 5;
const char* const MASKING_BIN_NAMES[] = {"> +6 dB", "+6..0", "0..-6", "-6..-12", "< -12 dB"};
int masking_bin(double db) { return db > 6 ? 0 : db > 0 ? 1 : db > -6 ? 2 : db > -12 ? 3 : 4; }

// The loudest placed sound at frame `at` that has started and not yet decayed by 30 dB, if any.
std::optional<std::size_t> sounding(const Loop& loop, std::int64_t at)
{
    std::optional<std::size_t> loudest;
    double loudest_level = 0;
    for (std::size_t k = 0; k < loop.hits.size(); ++k) {
        const std::int64_t into = at - loop.hits[k].start;
        const OneShot& shot = *loop.shots[k];
        if (into > 0 && into < static_cast<std::int64_t>(shot.envelope.size()) &&
            shot.envelope[static_cast<std::size_t>(into)] > db_gain(-SOUNDING_DB) &&
            loop.hits[k].gain * shot.envelope[static_cast<std::size_t>(into)] > loudest_level) {
            loudest = k;
            loudest_level = loop.hits[k].gain * shot.envelope[static_cast<std::size_t>(into)];
        }
    }
    return loudest;
}

// The digital-silence runs of at least 5 ms that follow each cut, by the cut's source frame.
std::vector<std::int64_t> cuts_into_silence(const std::vector<std::int64_t>& hits, const AudioBuffer& output,
                                            std::int64_t source_frames, double ratio, int rate)
{
    std::vector<std::int64_t> cuts;
    const auto least = static_cast<std::size_t>(SILENCE_SECONDS * rate);
    std::int64_t start = 0;
    for (std::int64_t hit : hits) {
        if (hit <= start || hit >= source_frames) continue;
        auto o = static_cast<std::size_t>(dsp::round_to_int(double(start) * ratio) + (hit - start));
        std::size_t run = 0;
        while (o + run < output.frames &&
               std::all_of(output.frame(o + run).begin(), output.frame(o + run).end(), [](float x) { return x == 0.0f; }))
            ++run;
        if (run >= least) cuts.push_back(hit);
        start = hit;
    }
    return cuts;
}

struct Tally {
    long events = 0, missed = 0;
    void add(bool miss) { ++events; missed += miss; }
    std::string text() const
    {
        char s[64];
        std::snprintf(s, sizeof s, "%5ld/%-5ld (%4.1f%%)", missed, events, events ? 100.0 * missed / events : 0.0);
        return s;
    }
};

struct Score {
    long hits = 0, false_hits = 0, false_inside = 0;
    long silences_after_false = 0, silences_after_true = 0;  // runs starting inside a sound not decayed 30 dB
    Tally loud, quiet, cymbal_only, long_kick_loops;
    Tally by_instrument[INSTRUMENTS];
    long false_inside_by_instrument[INSTRUMENTS] = {};  // by the sounding drum they fall in
    Tally loud_by_masking[MASKING_BINS], quiet_by_masking[MASKING_BINS];
    long missed_clear_above_16k[MASKING_BINS] = {};  // of the missed events, those above 0 dB over 16 kHz
    std::vector<std::string> masked_misses;  // the missed events of the lowest masking bin, named
    void add(const Score& o)
    {
        for (int m = 0; m < MASKING_BINS; ++m) missed_clear_above_16k[m] += o.missed_clear_above_16k[m];
        for (int m = 0; m < MASKING_BINS; ++m)
            for (auto [a, b] : {std::pair{&loud_by_masking[m], &o.loud_by_masking[m]}, {&quiet_by_masking[m], &o.quiet_by_masking[m]}})
                a->events += b->events, a->missed += b->missed;
        masked_misses.insert(masked_misses.end(), o.masked_misses.begin(), o.masked_misses.end());
        for (int i = 0; i < INSTRUMENTS; ++i) false_inside_by_instrument[i] += o.false_inside_by_instrument[i];
        hits += o.hits, false_hits += o.false_hits, false_inside += o.false_inside;
        silences_after_false += o.silences_after_false, silences_after_true += o.silences_after_true;
        for (auto [a, b] : {std::pair{&loud, &o.loud}, {&quiet, &o.quiet}, {&cymbal_only, &o.cymbal_only},
                            {&long_kick_loops, &o.long_kick_loops}})
            a->events += b->events, a->missed += b->missed;
        for (int i = 0; i < INSTRUMENTS; ++i)
            by_instrument[i].events += o.by_instrument[i].events, by_instrument[i].missed += o.by_instrument[i].missed;
    }
};

const char* verdict_name(drum_loop::Verdict v)
{
    using enum drum_loop::Verdict;
    switch (v) {
    case no_attack: return "";
    case hit: return " HIT";
    case runs_past_end: return " runs past the end";
    case same_attack: return " same attack as a locked-out frame";
    case still_swelling: return " rise began before the last hit";
    case locked_out: return " locked out";
    case no_upper_growth: return " no upper growth since the last hit";
    case lead_in: return " last hit only a lead-in";
    case spread_near_hit: return " spread or step rise within 30 ms of the last hit";
    }
    return "?";
}

// The attack tests passed, in the order of drum_loop::Test.
std::string test_names(std::uint32_t tests)
{
    static const char* const NAMES[] = {"riseL", "riseM", "riseH", "peakL", "peakM", "peakH",
                                        "isolated", "internal", "bbjump", "stands", "own", "part", "fill", "swell", "spread", "step"};
    std::string text;
    for (std::size_t t = 0; t < std::size(NAMES); ++t)
        if (tests & (1u << t)) text += (text.empty() ? "" : " ") + std::string(NAMES[t]);
    return text;
}

// `trace`: the detector's own account of the same loop, shown with each miss under VERBOSE: every
// analysis frame within 15 ms that passed some attack test, and the verdict on those that showed one.
Score score(const Loop& loop, const std::vector<std::int64_t>& hits, const AudioBuffer& output, double ratio,
            const std::vector<drum_loop::FrameTrace>& trace = {})
{
    const std::vector<Event> events = events_of(loop);
    const auto span = static_cast<std::int64_t>(MATCH_SECONDS * loop.rate);
    std::vector<bool> hit_used(hits.size(), false), hit_true(hits.size(), false);
    Score s;
    s.hits = static_cast<long>(hits.size());
    for (const Event& e : events) {
        // The nearest free engine hit within 15 ms.
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < hits.size(); ++k)
            if (!hit_used[k] && std::abs(hits[k] - e.start) <= span &&
                (!best || std::abs(hits[k] - e.start) < std::abs(hits[*best] - e.start)))
                best = k;
        if (best) hit_used[*best] = hit_true[*best] = true;
        const bool miss = !best;
        const auto [masking, masking_band, above_16k] = masking_of(loop, e);
        (e.level_db > QUIET_DB ? s.loud_by_masking : s.quiet_by_masking)[masking_bin(masking)].add(miss);
        if (miss && above_16k > 0) ++s.missed_clear_above_16k[masking_bin(masking)];
        if (miss && masking_bin(masking) == MASKING_BINS - 1) {
            std::string name = loop.name;
            char at[96];
            std::snprintf(at, sizeof at, " at %.1f ms (%.1f dB, masked %.1f dB, above 16 kHz %.0f dB):",
                          1000.0 * e.start / loop.rate, e.level_db, masking, above_16k);
            name += at;
            for (int i = 0; i < INSTRUMENTS; ++i)
                if (e.has[i]) name += std::string(" ") + INSTRUMENT_NAMES[i];
            s.masked_misses.push_back(name);
        }
        if (miss && std::getenv("VERBOSE")) {
            std::printf("  missed at %.1f ms (%.1f dB, masked %.1f dB above %g Hz, above 16 kHz %.0f dB):",
                        1000.0 * e.start / loop.rate, e.level_db, masking,
                        masking_band == 0 ? 0.0 : MASKING_BAND_EDGES_HZ[masking_band - 1], above_16k);
            for (int i = 0; i < INSTRUMENTS; ++i)
                if (e.has[i]) std::printf(" %s", INSTRUMENT_NAMES[i]);
            for (const auto& t : trace)
                if (std::abs(t.frame - e.start) <= span && (t.tests || t.verdict != drum_loop::Verdict::no_attack))
                    std::printf("\n      %+5.1f ms [%s]%s", 1000.0 * double(t.frame - e.start) / loop.rate,
                                test_names(t.tests).c_str(), verdict_name(t.verdict));
            std::printf("\n");
        }
        (e.level_db > QUIET_DB ? s.loud : s.quiet).add(miss);
        if (e.cymbals_only) s.cymbal_only.add(miss);
        if (loop.long_kick) s.long_kick_loops.add(miss);
        for (int i = 0; i < INSTRUMENTS; ++i)
            if (e.has[i]) s.by_instrument[i].add(miss);
    }
    for (std::size_t k = 0; k < hits.size(); ++k) {
        if (hit_true[k] || hits[k] == 0) continue;
        ++s.false_hits;
        const auto inside = sounding(loop, hits[k]);
        s.false_inside += inside.has_value();
        if (inside) ++s.false_inside_by_instrument[loop.hits[*inside].instrument];
        if (inside && std::getenv("VERBOSE")) {
            std::printf("  false hit at %.1f ms, %.1f ms into a %s (%.0f ms long)", 1000.0 * hits[k] / loop.rate,
                        1000.0 * (hits[k] - loop.hits[*inside].start) / loop.rate, INSTRUMENT_NAMES[loop.hits[*inside].instrument],
                        1000.0 * loop.shots[*inside]->audio.frames / loop.rate);
            for (const auto& t : trace)
                if (t.frame == hits[k] && t.verdict == drum_loop::Verdict::hit) std::printf(" [%s]", test_names(t.tests).c_str());
            std::printf("\n");
        }
    }
    for (std::int64_t cut : cuts_into_silence(hits, output, static_cast<std::int64_t>(loop.audio.frames), ratio, loop.rate)) {
        if (!sounding(loop, cut)) continue;
        const auto k = static_cast<std::size_t>(std::find(hits.begin(), hits.end(), cut) - hits.begin());
        (hit_true[k] ? s.silences_after_true : s.silences_after_false) += 1;
    }
    return s;
}

void print_score(const std::string& label, const Score& s)
{
    std::printf("%-16s hits %5ld  false %4ld  false-inside %4ld (%4.1f%%)  silences after false %4ld, after true %4ld"
                "  missed loud %s quiet %s\n",
                label.c_str(), s.hits, s.false_hits, s.false_inside, s.hits ? 100.0 * s.false_inside / s.hits : 0.0,
                s.silences_after_false, s.silences_after_true, s.loud.text().c_str(), s.quiet.text().c_str());
}

int measure_drums(const fs::path& cli, const fs::path& work)
{
    std::map<std::pair<std::string, int>, OneShot> cache;
    const std::vector<Kit> kit_list = kits();
    constexpr int LOOPS = 60;
    for (double ratio : {2.0, 4.0}) {
        Score total, by_family[FAMILIES];
        std::printf("== Drums Mode at %gx on %d sequenced loops\n", ratio, LOOPS);
        for (int n = 0; n < LOOPS; ++n) {
            const Loop loop = sequence(n, kit_list[static_cast<std::size_t>(n) % kit_list.size()], cache);
            const fs::path in = work / (loop.name + ".wav");
            if (!fs::exists(in)) audio_engine::write_audio(loop.audio, in, loop.rate);
            const Render r = render(cli, in, work / "out.wav", "drums", ratio);
            std::vector<drum_loop::FrameTrace> trace;
            if (std::getenv("VERBOSE")) drum_loop::detect_hits(audio_engine::read_wave(in).audio, loop.rate, trace);
            const Score s = score(loop, r.hits, r.output, ratio, trace);
            if (std::getenv("VERBOSE")) print_score(loop.name, s);
            total.add(s);
            by_family[loop.family].add(s);
        }
        for (int f = 0; f < FAMILIES; ++f) print_score(FAMILY_NAMES[f], by_family[f]);
        print_score("all", total);
        std::printf("missed by instrument (events holding it):");
        for (int i = 0; i < INSTRUMENTS; ++i) std::printf("  %s %s", INSTRUMENT_NAMES[i], total.by_instrument[i].text().c_str());
        std::printf("\nfalse hits inside a sounding drum, by that drum:");
        for (int i = 0; i < INSTRUMENTS; ++i) std::printf("  %s %ld", INSTRUMENT_NAMES[i], total.false_inside_by_instrument[i]);
        std::printf("\nmissed events of hats/rides/shakers only %s; in loops with a long kick %s\n",
                    total.cymbal_only.text().c_str(), total.long_kick_loops.text().c_str());
        std::printf("missed by masking (an event's own sound against the rest of the mix, in its best band up to 16 kHz):\n");
        for (int m = 0; m < MASKING_BINS; ++m)
            std::printf("  %-9s loud %s  quiet %s  (missed, yet above the rest over 16 kHz: %ld)\n", MASKING_BIN_NAMES[m],
                        total.loud_by_masking[m].text().c_str(), total.quiet_by_masking[m].text().c_str(),
                        total.missed_clear_above_16k[m]);
        std::printf("missed events masked below -12 dB:\n");
        for (const std::string& name : total.masked_misses) std::printf("  %s\n", name.c_str());
        std::printf("\n");
    }
    return 0;
}

// ---- Real loops and one-shots ----

double peak_over(const AudioBuffer& a, std::int64_t first, std::int64_t last)
{
    first = std::max<std::int64_t>(0, first), last = std::min<std::int64_t>(static_cast<std::int64_t>(a.frames), last);
    return first < last ? peak_level(slice_frames(a, std::size_t(first), std::size_t(last))) : 0.0;
}

// The largest second difference of any channel over frames [first, last), frames outside the buffer
// or before `zero_before` taken as 0.
double second_difference(const AudioBuffer& a, std::int64_t first, std::int64_t last, std::int64_t zero_before)
{
    auto at = [&](std::int64_t f, int c) {
        return f < zero_before || f < 0 || f >= static_cast<std::int64_t>(a.frames) ? 0.0 : double(a.at(std::size_t(f), c));
    };
    double largest = 0;
    for (std::int64_t f = first; f < last; ++f)
        for (int c = 0; c < a.channels; ++c) largest = std::max(largest, std::fabs(at(f, c) - 2 * at(f - 1, c) + at(f - 2, c)));
    return largest;
}

// dB of a level against a reference, floored at -99.
double db_of(double level, double reference)
{
    return level > 0 && reference > 0 ? std::max(-99.0, 20 * std::log10(level / reference)) : -99.0;
}

// A cut into silence where the level does not rise: where it falls, the peaks 10 ms either side, the
// attack tests that made it, and the detector's band and part levels in 2.5 ms steps from 20 ms before
// to 15 ms after (dB against the source's loudest frame), so each can be judged a drum or not.
void print_unrisen_cut(const std::string& name, const AudioBuffer& src, int rate, std::int64_t cut,
                       std::int64_t previous)
{
    const double before = peak_over(src, cut - rate / 100, cut), after = peak_over(src, cut, cut + rate / 100);
    std::vector<drum_loop::FrameTrace> trace;
    drum_loop::detect_hits(src, rate, trace);
    const auto made = std::find_if(trace.begin(), trace.end(), [&](const drum_loop::FrameTrace& t) {
        return t.frame == cut && t.verdict == drum_loop::Verdict::hit;
    });
    std::printf("  unrisen cut: %s frame %lld (%.1f ms, %.1f ms after the hit before), peak %.1f dBFS before, "
                "%.1f after [%s]\n",
                name.c_str(), static_cast<long long>(cut), 1000.0 * double(cut) / rate,
                1000.0 * double(cut - previous) / rate, db_of(before, 1), db_of(after, 1),
                made == trace.end() ? "?" : test_names(made->tests).c_str());
    if (made == trace.end() || !std::getenv("VERBOSE")) return;
    double loudest = 0;
    for (const auto& t : trace)
        for (double l : t.band_levels) loudest = std::max(loudest, l);
    std::printf("      ms   <250  <2k   2k+ |  2k  2.8k   4k  5.7k   8k 11.3k  16k+\n");
    const auto at = made - trace.begin();
    for (auto k = std::max<std::ptrdiff_t>(0, at - 8); k < std::min<std::ptrdiff_t>(std::ssize(trace), at + 7); ++k) {
        const auto& t = trace[std::size_t(k)];
        const double ms = 1000.0 * double(k) * double(drum_loop::parameters(rate).hop_frames) / rate;
        std::printf("  %c %6.1f", k == at ? '>' : ' ', ms);
        for (double l : t.band_levels) std::printf(" %5.0f", db_of(l, loudest));
        std::printf(" |");
        for (double l : t.high_part_levels) std::printf(" %5.0f", db_of(l, loudest));
        std::printf(" %s%s\n", test_names(t.tests).c_str(), verdict_name(t.verdict));
    }
}

int measure_real(const fs::path& cli)
{
    std::vector<fs::path> files;
    for (const char* folder : {"beats", "drums"})
        for (const auto& entry : fs::directory_iterator(LMMS / folder)) {
            try {
                audio_engine::decode_audio(entry.path());
                files.push_back(entry.path());
            } catch (const std::exception&) {  // kick04.ogg is not a stream the decoders read
                std::printf("skipped %s\n", entry.path().c_str());
            }
        }
    std::sort(files.begin(), files.end());
    for (double ratio : {2.0, 4.0}) {
        long loud_silences = 0, unrisen = 0, starts_inside = 0, clicks = 0, clicks_over_2ms = 0, hits = 0;
        std::map<std::string, std::pair<long, long>> by_file;  // cuts, of which where the level does not rise
        for (const fs::path& file : files) {
            const auto decoded = audio_engine::decode_audio(file);
            const AudioBuffer& src = decoded.audio;
            const int rate = decoded.rate;
            const Render r = render(cli, file, fs::temp_directory_path() / "velloran-measure-out.wav", "drums", ratio);
            hits += static_cast<long>(r.hits.size());
            const auto frames = static_cast<std::int64_t>(src.frames);
            // A cut followed by silence while the source is within 12 dB of the sound's peak so far.
            for (std::int64_t cut : cuts_into_silence(r.hits, r.output, frames, ratio, rate)) {
                const auto next = std::lower_bound(r.hits.begin(), r.hits.end(), cut);
                const std::int64_t previous = next == r.hits.begin() ? 0 : *std::prev(next);
                const double sound_peak = peak_over(src, previous, cut);
                const double at_cut = peak_over(src, cut - rate / 400, cut);
                if (at_cut > db_gain(-12.0) * sound_peak && at_cut > 0) {
                    ++loud_silences;
                    // Nothing new starts at the cut: the 10 ms after it peak no higher than the 10 ms before.
                    const bool rises = peak_over(src, cut, cut + rate / 100) > 1.25 * peak_over(src, cut - rate / 100, cut);
                    unrisen += !rises;
                    auto& [cuts, cuts_unrisen] = by_file[file.filename().string()];
                    ++cuts, cuts_unrisen += !rises;
                    if (!rises) print_unrisen_cut(file.filename().string(), src, rate, cut, previous);
                }
            }
            // Clicks: a slice start inside sound whose edge bends the waveform more than the source does there.
            // Over the first 0.3 ms and over the first 2 ms (a longer fade-in bends the sound further in).
            const std::int64_t edge = std::max<std::int64_t>(2, dsp::round_to_int(rate * 0.0003)) + 3;
            const std::int64_t long_edge = dsp::round_to_int(rate * 0.002) + 3;
            for (std::int64_t h : r.hits) {
                if (h <= 0 || h >= frames || std::fabs(src.at(std::size_t(h - 1), 0)) <= 1e-5f) continue;
                ++starts_inside;
                const std::int64_t o = dsp::round_to_int(double(h) * ratio);
                const auto clicks_over = [&](std::int64_t span) {
                    const double out_bend = second_difference(r.output, o - 2, o + span, o);
                    const double src_bend = second_difference(src, h - 2, h + span, 0);
                    return out_bend > src_bend * 1.0001 + 1e-7;
                };
                clicks += clicks_over(edge);
                clicks_over_2ms += clicks_over(long_edge);
            }
        }
        std::printf("== Real lmms beats and one-shots at %gx (%zu files, %ld hits)\n", ratio, files.size(), hits);
        std::printf("cuts into silence within 12 dB of the sound's peak: %ld in %zu files (%ld where the level does not rise)\n",
                    loud_silences, by_file.size(), unrisen);
        for (const auto& [name, count] : by_file)
            std::printf("  %s: %ld (%ld where the level does not rise)\n", name.c_str(), count.first, count.second);
        std::printf("slice starts inside sound: %ld, clicking: %ld (over their first 2 ms: %ld)\n\n", starts_inside, clicks,
                    clicks_over_2ms);
    }
    return 0;
}

// ---- Bass Mode ----

double rms_db(const AudioBuffer& a, std::int64_t first, std::int64_t last)
{
    first = std::max<std::int64_t>(0, first), last = std::min<std::int64_t>(static_cast<std::int64_t>(a.frames), last);
    double sum = 0;
    for (std::int64_t f = first; f < last; ++f)
        for (int c = 0; c < a.channels; ++c) sum += double(a.at(std::size_t(f), c)) * a.at(std::size_t(f), c);
    const double n = double(std::max<std::int64_t>(1, (last - first) * a.channels));
    return 10.0 * std::log10(std::max(sum / n, 1e-20));
}

// A steady sawtooth: its 5 ms block levels swing with the ramp's reset, which the analysis takes as
// attacks inside the note, though the note's level never changes.
AudioBuffer sawtooth(int rate, double hz, double seconds)
{
    AudioBuffer a(static_cast<std::size_t>(seconds * rate), 1);
    for (std::size_t f = 0; f < a.frames; ++f)
        a.at(f, 0) = static_cast<float>(0.5 * (2.0 * std::fmod(double(f) / rate * hz, 1.0) - 1.0));
    return a;
}

int measure_bass(const fs::path& cli, const fs::path& work)
{
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(LMMS / "basses")) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    // Made-in-code tones, and lines of real bass notes played one after another.
    const struct { const char* name; double hz; } tones[] = {{"saw41", 41.2}, {"saw55", 55.0}, {"saw73", 73.4}};
    for (auto [name, hz] : tones) {
        const fs::path p = work / (std::string(name) + ".wav");
        audio_engine::write_audio(sawtooth(44100, hz, 3.0), p, 44100);
        inputs.push_back(p);
    }
    for (const char* note : {"bass01.ogg", "bass_hard01.ogg", "rave_bass01.ogg"}) {
        const auto decoded = audio_engine::decode_audio(LMMS / "basses" / note);
        const AudioBuffer& n = decoded.audio;
        const std::size_t step = std::min<std::size_t>(n.frames, std::size_t(decoded.rate * 0.45));
        AudioBuffer line(step * 4 + n.frames, n.channels);
        for (int k = 0; k < 4; ++k)
            for (std::size_t s = 0; s < n.samples.size(); ++s) line.samples[k * step * n.channels + s] += n.samples[s];
        const fs::path p = work / (std::string("line-") + fs::path(note).stem().string() + ".wav");
        audio_engine::write_audio(line, p, decoded.rate);
        inputs.push_back(p);
    }

    // Two level comparisons per 50 ms output window. "window": the source's 50 ms around the mapped
    // position, moved back to end 25 ms before the attack; where a note decays into the next, that
    // compares the output's fading end with the louder body before it. "mapped": the source frames
    // the window plays by the map (a 25 ms span at 2x), widened to two periods of the low note so a
    // period's own level swing cancels, and moved back only so it ends at the attack; its deepest dip
    // and highest rise are kept apart, as a rise is the output playing a decaying note's earlier,
    // louder frames, not a loss of level.
    for (double ratio : {2.0, 4.0}) {
        std::printf("== Bass Mode at %gx: worst 50 ms level before each attack's place against the source's (dB)\n", ratio);
        long attacks = 0, beyond_1db = 0, dips_beyond_1db = 0, rises_beyond_1db = 0;
        double worst = 0, deepest = 0, highest = 0;
        for (const fs::path& in : inputs) {
            const auto decoded = audio_engine::decode_audio(in);
            const AudioBuffer& src = decoded.audio;
            const int rate = decoded.rate;
            const Render r = render(cli, in, work / "out.wav", "sustain", ratio);
            bass_analysis::AnalysisResult analysis;
            analysis.attacks = r.hits;
            analysis.dominant_low_hz = r.low_hz;
            const auto map = bass_analysis::time_map(static_cast<std::int64_t>(src.frames), rate, ratio, analysis);
            const auto half = static_cast<std::int64_t>(rate * 0.025);
            const auto periods = static_cast<std::int64_t>(2.0 * rate / r.low_hz.value_or(80.0));
            double file_worst = 0, file_deepest = 0, file_highest = 0;
            long counted = 0;
            for (std::int64_t a : r.hits) {
                const std::int64_t place = dsp::round_to_int(map.to_output(double(a)));
                if (a < 4 * half || place < static_cast<std::int64_t>(rate * 0.15)) continue;
                ++counted;
                // The largest departures from the source's level, either way.
                double deviation = 0, dip = 0, rise = 0;
                for (std::int64_t o = place - static_cast<std::int64_t>(rate * 0.15) + half; o <= place - half; o += rate / 200) {
                    const double out_db = rms_db(r.output, o - half, o + half);
                    const auto s = std::min(dsp::round_to_int(map.to_input(double(o))), a - half);
                    const double d = out_db - rms_db(src, s - half, s + half);
                    if (std::fabs(d) > std::fabs(deviation)) deviation = d;

                    std::int64_t first = dsp::round_to_int(map.to_input(double(o - half)));
                    std::int64_t last = dsp::round_to_int(map.to_input(double(o + half)));
                    if (last - first < periods) first = (first + last - periods) / 2, last = first + periods;
                    if (last > a) first -= last - a, last = a;
                    const double m = out_db - rms_db(src, first, last);
                    dip = std::min(dip, m), rise = std::max(rise, m);
                }
                attacks += 1;
                beyond_1db += std::fabs(deviation) > 1.0;
                dips_beyond_1db += dip < -1.0;
                rises_beyond_1db += rise > 1.0;
                if (std::fabs(deviation) > std::fabs(file_worst)) file_worst = deviation;
                file_deepest = std::min(file_deepest, dip), file_highest = std::max(file_highest, rise);
            }
            if (std::fabs(file_worst) > std::fabs(worst)) worst = file_worst;
            deepest = std::min(deepest, file_deepest), highest = std::max(highest, file_highest);
            std::printf("  %-28s attacks %3ld  worst: window %+5.1f  mapped dip %+5.1f rise %+5.1f\n",
                        in.filename().c_str(), counted, file_worst, file_deepest, file_highest);
        }
        std::printf("attacks %ld; window: beyond 1 dB %ld, worst %+.1f dB; mapped: dips beyond 1 dB %ld, deepest %+.1f dB, "
                    "rises beyond 1 dB %ld, highest %+.1f dB\n\n",
                    attacks, beyond_1db, worst, dips_beyond_1db, deepest, rises_beyond_1db, highest);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: velloran_measure drums|real|bass CLI WORK_DIR\n";
        return 2;
    }
    const std::string what = argv[1];
    const fs::path cli = fs::absolute(argv[2]), work = argv[3];
    fs::create_directories(work);
    try {
        if (what == "drums") return measure_drums(cli, work);
        if (what == "real") return measure_real(cli);
        if (what == "bass") return measure_bass(cli, work);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "unknown measurement " << what << "\n";
    return 2;
}

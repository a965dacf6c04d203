// The material and the checks of scripts/compare-renders, in one small program without dependencies.
//
//   render-corpus generate DIR                     writes the corpus: WAV files, and beside each drum
//                                                  loop, bass line and mix NAME.onsets (placed onsets)
//   render-corpus check-hits ONSETS DETAILS RATE   Drums Mode's hits (the "attacks" of a render's
//                                                  details) against the placed onsets
//   render-corpus quiet-before-onsets SOURCE OUTPUT DETAILS RATIO RATE
//                                                  Bass Mode: the output's level in the 30 ms before
//                                                  each onset's place against the source's before the onset
//
// The checks print one line and exit with status 1 when it fails.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

struct Sound {
    int rate = 44100;
    int channels = 1;
    std::vector<double> mono;  // every channel is the mono signal, the second one a little quieter
};

// Adds `voice(t)` from `start` seconds for `seconds`, its last 30 ms falling smoothly to silence.
template <typename Voice>
void add(Sound& s, double start, double seconds, double gain, Voice voice)
{
    const auto first = static_cast<std::size_t>(std::llround(start * s.rate));
    const auto length = static_cast<std::size_t>(seconds * s.rate);
    const auto fade = std::min(length, static_cast<std::size_t>(0.03 * s.rate));
    for (std::size_t j = 0; j < length && first + j < s.mono.size(); ++j) {
        double g = gain;
        if (j + fade >= length) g *= 0.5 + 0.5 * std::cos(std::numbers::pi * double(j + fade - length + 1) / double(fade));
        s.mono[first + j] += g * voice(double(j) / s.rate);
    }
}

double harmonics(double phase) { return std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase); }

void pluck(Sound& s, double start, double seconds, double hz, double decay, double gain = 0.6)
{
    add(s, start, seconds, gain, [=](double t) { return std::min(1.0, t / 0.002) * std::exp(-t / decay) * harmonics(TWO_PI * hz * t); });
}

// A bass note held for `held` seconds, then released within 50 ms to a quiet ring of its own tone
// that lasts `ring` seconds more.
void released_note(Sound& s, double start, double held, double ring, double hz, double quiet)
{
    add(s, start, held + ring, 0.6, [=](double t) {
        const double level = t < held ? std::exp(-t / 0.4) : std::exp(-held / 0.4) * std::exp(-(t - held) / 0.01);
        return std::min(1.0, t / 0.002) * std::max(level, quiet) * harmonics(TWO_PI * hz * t);
    });
}

void kick(Sound& s, double start, bool long_kick, std::mt19937& rng)
{
    std::uniform_real_distribution<double> click(-1.0, 1.0);
    const double from = long_kick ? 150 : 120, to = long_kick ? 48 : 45, sweep = long_kick ? 0.04 : 0.03;
    const double decay = long_kick ? 0.15 : 0.12;
    double phase = 0.0;
    add(s, start, long_kick ? 0.6 : 0.4, 0.8, [&](double t) {
        const double hz = to + (from - to) * std::exp(-t / sweep);
        const double v = std::exp(-t / decay) * std::sin(phase) + (t < 0.002 ? 0.375 * click(rng) : 0.0);
        phase += TWO_PI * hz / s.rate;
        return v;
    });
}

void snare(Sound& s, double start, std::mt19937& rng)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    add(s, start, 0.3, 1.0, [&](double t) {
        return 0.35 * std::exp(-t / 0.05) * std::sin(TWO_PI * 190 * t) + 0.45 * std::exp(-t / 0.08) * noise(rng);
    });
}

void hat(Sound& s, double start, std::mt19937& rng)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double last = 0.0;
    add(s, start, 0.12, 0.35, [&](double t) {
        const double white = noise(rng), bright = 0.5 * (white - last);
        last = white;
        return std::exp(-t / 0.025) * bright;
    });
}

Sound silence(int rate, int channels, double seconds)
{
    return {rate, channels, std::vector<double>(static_cast<std::size_t>(std::llround(seconds * rate)), 0.0)};
}

// Two bars of kicks, snares and hats on sixteenths; returns the frames of the steps that sound.
std::vector<std::int64_t> drums(Sound& s, double bpm, bool long_kick, std::uint32_t seed)
{
    const char* kicks = "x.....x.x.......";
    const char* snares = "....x.......x...";
    const char* hats = "..x.x.x.x.x.x.xx";
    std::mt19937 rng(seed);
    std::vector<std::int64_t> onsets;
    const double step = 60.0 / bpm / 4.0;
    for (int i = 0; i < 32; ++i) {
        const double at = i * step;
        const bool k = kicks[i % 16] == 'x', n = snares[i % 16] == 'x', h = hats[i % 16] == 'x';
        if (k) kick(s, at, long_kick, rng);
        if (n) snare(s, at, rng);
        if (h) hat(s, at, rng);
        if (k || n || h) onsets.push_back(std::llround(at * s.rate));
    }
    return onsets;
}

// Notes of `held` seconds, each released into a quiet ring until the next one (legato when the gap is 0).
std::vector<std::int64_t> bass_line(Sound& s, const std::vector<double>& notes_hz, double lead_in, double held, double gap,
                                    double quiet)
{
    std::vector<std::int64_t> onsets;
    for (std::size_t n = 0; n < notes_hz.size(); ++n) {
        const double at = lead_in + double(n) * (held + gap);
        const double ring = n + 1 < notes_hz.size() ? gap : 1.0;
        released_note(s, at, held, ring + 0.03, notes_hz[n], quiet);
        onsets.push_back(std::llround(at * s.rate));
    }
    return onsets;
}

void pad(Sound& s, double seconds)
{
    for (double hz : {220.0, 277.2, 329.6})
        add(s, 0.0, seconds, 0.06, [=](double t) { return std::min(1.0, t / 0.2) * std::sin(TWO_PI * hz * t); });
}

void put16(std::ofstream& out, std::uint16_t v) { out.put(char(v & 0xff)).put(char(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) { put16(out, std::uint16_t(v & 0xffff)), put16(out, std::uint16_t(v >> 16)); }

// 16-bit PCM or 32-bit float WAV.
void write_wave(const std::string& path, const Sound& s, bool float_samples)
{
    const std::uint32_t bytes = float_samples ? 4 : 2;
    const auto frames = static_cast<std::uint32_t>(s.mono.size());
    const std::uint32_t data = frames * s.channels * bytes;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4), put32(out, 36 + data), out.write("WAVEfmt ", 8), put32(out, 16);
    put16(out, float_samples ? 3 : 1), put16(out, std::uint16_t(s.channels)), put32(out, std::uint32_t(s.rate));
    put32(out, std::uint32_t(s.rate) * s.channels * bytes), put16(out, std::uint16_t(s.channels * bytes));
    put16(out, std::uint16_t(8 * bytes)), out.write("data", 4), put32(out, data);
    for (double v : s.mono)
        for (int c = 0; c < s.channels; ++c) {
            const double x = c == 0 ? v : 0.85 * v;
            if (float_samples) {
                const float f = static_cast<float>(x);
                std::uint32_t u;
                std::memcpy(&u, &f, 4);
                put32(out, u);
            } else {
                put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767))));
            }
        }
}

void write_onsets(const std::string& path, const std::vector<std::int64_t>& onsets)
{
    std::ofstream out(path);
    for (std::int64_t f : onsets) out << f << '\n';
}

void generate(const std::string& dir)
{
    int count = 0;
    // Names tell the rate and channels; every other file is 32-bit float, the rest 16-bit PCM.
    const auto save = [&](const std::string& kind, const Sound& s, const std::vector<std::int64_t>& onsets = {}) {
        const std::string name = dir + "/" + kind + (s.rate == 44100 ? "-44k" : "-48k") + (s.channels == 1 ? "-mono" : "-stereo");
        write_wave(name + ".wav", s, count++ % 2 == 1);
        if (!onsets.empty()) write_onsets(name + ".onsets", onsets);
    };
    const int rates[] = {44100, 48000};

    // Bass one-shots, from shorter than one analysis window (0.35 s) to several windows.
    const struct { double hz, seconds, decay; } shots[] = {{41, 0.3, 0.3}, {55, 0.47, 0.4}, {73.4, 0.6, 0.5}, {98, 1.0, 0.4},
                                                           {49, 1.5, 0.8}, {61.7, 0.8, 0.3}, {55, 2.0, 1.0}, {82.4, 0.5, 0.2}};
    for (int i = 0; i < 8; ++i) {
        Sound s = silence(rates[i % 2], 1 + (i / 2) % 2, shots[i].seconds);
        pluck(s, 0.0, shots[i].seconds, shots[i].hz, shots[i].decay);
        save("oneshot-" + std::to_string(i), s);
    }
    // Kick one-shots: a falling pitch, so the first and the last 0.35 s of a short one differ.
    const struct { double seconds; int rate, channels; } kicks[] = {{0.47, 44100, 1}, {0.6, 48000, 2}, {1.2, 44100, 2}};
    for (int i = 0; i < 3; ++i) {
        Sound s = silence(kicks[i].rate, kicks[i].channels, kicks[i].seconds);
        std::mt19937 rng(3);
        kick(s, 0.0, true, rng);
        save("kick-oneshot-" + std::to_string(i), s);
    }

    // Bass lines: notes released into a quiet ring (-50 dB, -70 dB) before the next, and legato ones.
    const std::vector<double> tune = {55, 73.4, 49, 65.4, 55, 82.4, 61.7, 49};
    const struct { double held, gap, quiet; int notes; } lines[] = {{0.25, 0.3, 0.003, 4}, {0.2, 0.25, 0.0005, 8},
                                                                    {0.15, 0.12, 0.003, 8}, {0.3, 0.0, 0.003, 6},
                                                                    {0.18, 0.0, 0.003, 8}, {0.35, 0.4, 0.001, 4},
                                                                    {0.22, 0.2, 0.003, 6}, {0.12, 0.3, 0.002, 5}};
    for (int i = 0; i < 8; ++i) {
        const auto& l = lines[i];
        const std::vector<double> notes(tune.begin(), tune.begin() + l.notes);
        Sound s = silence(rates[(i / 2) % 2], 1 + i % 2, 0.1 + l.notes * (l.held + l.gap) + 0.5);
        const auto onsets = bass_line(s, notes, 0.1, l.held, l.gap, l.quiet);
        save("bassline-" + std::to_string(i), s, onsets);
    }

    // Drum loops from 80 to 180 bpm, with the usual and the long kick.
    const double tempos[] = {80, 95, 100, 110, 120, 128, 140, 150, 165, 174, 180};
    for (int i = 0; i < 11; ++i) {
        Sound s = silence(rates[(i / 2) % 2], 1 + i % 2, 2 * 4 * 60.0 / tempos[i]);
        const auto onsets = drums(s, tempos[i], i % 3 == 1, 7 + std::uint32_t(i));
        save("drums-" + std::to_string(int(tempos[i])) + "bpm", s, onsets);
    }

    // Full mixes: drums, a bass line on the beat and a pad chord.
    const double mix_tempos[] = {90, 100, 120, 128, 140, 170};
    for (int i = 0; i < 6; ++i) {
        const double beat = 60.0 / mix_tempos[i], seconds = 8 * beat;
        Sound s = silence(rates[i % 2], 1 + (i / 3) % 2, seconds);
        auto onsets = drums(s, mix_tempos[i], i % 2 == 1, 40 + std::uint32_t(i));
        bass_line(s, tune, 0.0, 0.6 * beat, 0.4 * beat, 0.003);
        pad(s, seconds);
        save("mix-" + std::to_string(int(mix_tempos[i])) + "bpm", s, onsets);
    }
}

std::vector<std::int64_t> read_numbers(std::istream& in)
{
    return {std::istream_iterator<std::int64_t>(in), std::istream_iterator<std::int64_t>()};
}

// The whole numbers of the JSON array that follows `"key":` at the top of the details, e.g. "attacks".
std::vector<std::int64_t> json_array(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    const auto open = text.find('[', at), close = text.find(']', open);
    std::string inside = text.substr(open + 1, close - open - 1);
    std::replace(inside.begin(), inside.end(), ',', ' ');
    std::istringstream numbers(inside);
    return read_numbers(numbers);
}

// Channel 0 of a 16-bit PCM or 32-bit float WAV file.
std::vector<double> read_first_channel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::uint32_t format = 0, channels = 1, bits = 16;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") format = u16(at + 8), channels = u16(at + 10), bits = u16(at + 22);
        if (id == "data") {
            std::vector<double> samples;
            const std::uint32_t frame_bytes = channels * bits / 8;
            for (std::size_t f = at + 8; f + frame_bytes <= at + 8 + size && f + frame_bytes <= bytes.size(); f += frame_bytes) {
                if (format == 3 || (format == 0xfffe && bits == 32)) {
                    const std::uint32_t u = u32(f);
                    float x;
                    std::memcpy(&x, &u, 4);
                    samples.push_back(x);
                } else {
                    samples.push_back(static_cast<std::int16_t>(u16(f)) / 32768.0);
                }
            }
            return samples;
        }
        at += 8 + size + size % 2;
    }
    return {};
}

double level_db(const std::vector<double>& x, std::size_t first, std::size_t last)
{
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) sum += x[i] * x[i];
    return 10.0 * std::log10(std::max(sum / double(last - first), 1e-30));
}

// Every hit within the snap of a placed onset (up to one 10 ms window before it, one 2.5 ms hop
// after it) and every placed onset with a hit.
int check_hits(const std::string& onsets_path, const std::string& details, int rate)
{
    std::ifstream in(onsets_path);
    const std::vector<std::int64_t> onsets = read_numbers(in);
    const std::vector<std::int64_t> hits = json_array(details, "attacks");
    const std::int64_t window = std::max<std::int64_t>(16, std::llround(rate * 0.01)), hop = std::llround(rate * 0.0025);
    std::vector<bool> found(onsets.size(), false);
    std::string extra, missed;
    for (std::int64_t h : hits) {
        bool placed = false;
        for (std::size_t k = 0; k < onsets.size(); ++k)
            if (h > onsets[k] - window && h <= onsets[k] + hop) placed = found[k] = true;
        if (!placed) extra += " " + std::to_string(h);
    }
    for (std::size_t k = 0; k < onsets.size(); ++k)
        if (!found[k]) missed += " " + std::to_string(onsets[k]);
    std::cout << hits.size() << " hits, " << onsets.size() << " placed; extra:" << (extra.empty() ? " none" : extra)
              << "; missed:" << (missed.empty() ? " none" : missed) << '\n';
    return extra.empty() && missed.empty() ? 0 : 1;
}

// Bass Mode keeps each onset at ratio x its source frame: the 30 ms of output before that place hold
// the stretched quiet before the onset, within 3 dB of the source's level there.
int check_quiet_before_onsets(const std::string& source_path, const std::string& output_path, const std::string& details,
                              double ratio, int rate)
{
    const std::vector<double> source = read_first_channel(source_path), output = read_first_channel(output_path);
    const auto span = static_cast<std::int64_t>(std::llround(0.03 * rate));
    std::string report;
    double worst = 0.0;
    for (std::int64_t onset : json_array(details, "attacks")) {
        const std::int64_t placed = std::llround(double(onset) * ratio);
        if (onset < span || placed > std::int64_t(output.size())) continue;
        const double change = level_db(output, std::size_t(placed - span), std::size_t(placed)) -
                              level_db(source, std::size_t(onset - span), std::size_t(onset));
        if (std::fabs(change) > std::fabs(worst)) worst = change;
        char line[64];
        std::snprintf(line, sizeof line, " %+.1f", change);
        report += line;
    }
    std::cout << "level before each onset against the source's, dB:" << (report.empty() ? " none" : report) << '\n';
    return std::fabs(worst) <= 3.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "generate") return generate(args[1]), 0;
    if (args.size() == 4 && args[0] == "check-hits") return check_hits(args[1], args[2], std::stoi(args[3]));
    if (args.size() == 6 && args[0] == "quiet-before-onsets")
        return check_quiet_before_onsets(args[1], args[2], args[3], std::stod(args[4]), std::stoi(args[5]));
    std::cerr << "usage: render-corpus generate DIR | check-hits ONSETS DETAILS RATE |"
                 " quiet-before-onsets SOURCE OUTPUT DETAILS RATIO RATE\n";
    return 2;
}

/*
 * Checks proposed_output_name. The name it builds is the input's stem, "-Velloran-", the ratio
 * with at most two decimals and trailing zeros dropped, "x", an optional "-crop", and always
 * ".wav". Any tempo in the stem is rewritten so filename_bpm reads back either the result's tempo
 * or none.
 */
#include "library/output_name.h"

#include "library/filename_hints.h"

#include <gtest/gtest.h>

namespace velloran::sample_library {
namespace {

// 128/90 is 1.4222… and becomes 1.42. 3.999 rounds to 4.00 and loses its zeros, giving "4x".
TEST(OutputName, ARatioWithAtMostTwoDecimals)
{
    EXPECT_EQ(proposed_output_name("/in/kick.wav", 2.0), "kick-Velloran-2x.wav");
    EXPECT_EQ(proposed_output_name("kick.flac", 1.5, true), "kick-Velloran-1.5x-crop.wav");
    EXPECT_EQ(proposed_output_name("kick.wav", 128.0 / 90.0), "kick-Velloran-1.42x.wav");
    EXPECT_EQ(proposed_output_name("kick.wav", 3.999), "kick-Velloran-4x.wav");
}

// The result's name never claims the source's tempo: read back, it gives the result's tempo or none.
TEST(OutputName, CarriesTheResultsTempoOrNone)
{
    // 120 at 2x gives a whole 60, so the number is replaced. 95 at 1.5x is 63.33, so the digits
    // are removed. With 128 at 3x removed, "75" would be read next, so it goes too. 60 at 4x is
    // 15, below any tempo read, so it is also removed.
    const struct {
        const char* input;
        double ratio;
        const char* name;
        const char* tempo_read_back;
    } rows[] = {
        {"beat_120bpm.wav", 2.0, "beat_60bpm-Velloran-2x.wav", "60"},
        {"Funk_Loop_95bpm_Am.wav", 1.5, "Funk_Loop_bpm_Am-Velloran-1.5x.wav", ""},  // 63.33 is no whole tempo
        {"Synth Loop 75 Fill 128bpm.wav", 2.0, "Synth Loop 75 Fill 64bpm-Velloran-2x.wav", "64"},
        {"Synth Loop 75 Fill 128bpm.wav", 3.0, "Synth Loop  Fill bpm-Velloran-3x.wav", ""},  // 75 would be read next
        {"F#m_Keys_120 BPM.wav", 1.5, "F#m_Keys_80 BPM-Velloran-1.5x.wav", "80"},
        {"Drum 2024 90.wav", 1.5, "Drum 2024 60-Velloran-1.5x.wav", "60"},
        {"Snare_0095.wav", 2.0, "Snare_00-Velloran-2x.wav", ""},
        {"Loop 240bpm.wav", 2.0, "Loop 120bpm-Velloran-2x.wav", "120"},
        {"hat-60bpm.wav", 4.0, "hat-bpm-Velloran-4x.wav", ""},                     // 15 BPM: below any tempo read
        {"Bass 808 F.wav", 2.0, "Bass 808 F-Velloran-2x.wav", ""},
    };
    // Each name is read back with filename_bpm to check the tempo it would now claim.
    for (const auto& row : rows) {
        const std::string name = proposed_output_name(row.input, row.ratio).string();
        EXPECT_EQ(name, row.name) << row.input;
        EXPECT_EQ(filename_bpm(name), row.tempo_read_back) << row.input;
    }
}

}  // namespace
}  // namespace velloran::sample_library

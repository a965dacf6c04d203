/*
 * Builds a pack with one real drum loop and two text files given audio names. It then runs scan
 * with and without --analyse. With --analyse each record gains a trailing "found" object, whose
 * kind and tempo come from the audio, a name part, the path or the filename, each with its source.
 * The members before it stay byte for byte the same.
 */
#include "audio/audio_files.h"
#include "fixtures/cli_runner.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velloran {
namespace {

namespace fs = std::filesystem;
using fixtures::run_cli;

// With --analyse each record ends with what the library shows once the audio is heard; without it
// the records are exactly as before.
TEST(ScanAnalyse, AddsTheTypeAndTempoFoundWithTheirSources)
{
    fixtures::ScratchFolder scratch;
    const fs::path pack = scratch / "pack";
    fs::create_directories(pack);
    fixtures::DrumLoopOptions options;
    options.bpm = 100;
    options.bars = 2;
    audio_engine::write_audio(fixtures::drum_loop(options).audio, pack / "groove.wav", options.rate);
    // These hold no audio, so only their names and paths can give a kind or tempo.
    std::ofstream(pack / "house_loop01.wav") << "not audio";
    std::ofstream(pack / "Kick_95bpm One Shot.wav") << "not audio";

    const fixtures::CliResult plain = run_cli({"scan", pack.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("\"found\""), std::string::npos);

    const fixtures::CliResult found = run_cli({"scan", pack.string(), "--analyse"});
    ASSERT_EQ(found.status, 0) << found.err;
    // Takes the record from its name to the first '}' (the end of "found") plus one more
    // character, the record's own closing brace; an unknown name gives an empty string, so
    // ends_with fails.
    const auto record_of = [&](const std::string& name) {
        const std::size_t at = found.out.find("\"name\": \"" + name + "\"");
        return at == std::string::npos ? std::string() : found.out.substr(at, found.out.find('}', at) + 2 - at);
    };
    const struct {
        const char* name;
        const char* found;
    } cases[] = {
        {"groove.wav", R"("found": {"kind": "Loop", "kind_source": "audio", "bpm": 100.0, "bpm_source": "detected"}})"},
        {"house_loop01.wav", R"("found": {"kind": "Loop", "kind_source": "name part", "bpm": null, "bpm_source": null}})"},
        {"Kick_95bpm One Shot.wav",
         R"("found": {"kind": "One-shot", "kind_source": "path", "bpm": 95.0, "bpm_source": "filename"}})"},
    };
    for (const auto& c : cases) EXPECT_TRUE(record_of(c.name).ends_with(c.found)) << record_of(c.name);
    // The records' other members are unchanged.
    const std::size_t first = plain.out.find("\"search\"");
    // The offset of "search" is taken from the plain output and used for both, so everything
    // before it must be identical.
    EXPECT_EQ(found.out.substr(0, first), plain.out.substr(0, first));
}

}  // namespace
}  // namespace velloran

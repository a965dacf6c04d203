/*
 * Tests analysis_of, the cache stored in the settings file, and how the shown type and tempo are
 * chosen. analysis_of takes a file and an optional cached entry. It reuses the entry while the
 * file's size and modification time match it, and otherwise decodes the audio and marks the step
 * computed. The cached entries travel inside LibrarySettings, so they survive restarts through
 * write_settings and read_settings. shown_kind and shown_bpm then pick between facts from the
 * name, the analysis and parts of words.
 */
#include "library/sample_analysis.h"

#include "audio/audio_files.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/signals.h"
#include "library/library_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;

// A generated two-bar drum loop at 100 BPM gives a known analysis to compare against.
TEST(SampleAnalysis, IsTakenFromTheCacheUntilTheFileChanges)
{
    const fixtures::ScratchFolder folder;
    const fs::path file = folder / "beat.wav";
    fixtures::DrumLoopOptions options;
    options.bpm = 100;
    options.bars = 2;
    audio_engine::write_audio(fixtures::drum_loop(options).audio, file, options.rate);

    // Passing nullptr means there is no cached entry, so the file must be decoded.
    const std::optional<AnalysisStep> first = analysis_of(file, nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->computed);
    EXPECT_EQ(first->entry.analysis, (SampleAnalysis{100.0, "Loop"}));
    EXPECT_EQ(first->entry.stamp.size, fs::file_size(file));

    // A marked entry shows whether the cache was used: the file was not decoded again.
    CachedAnalysis marked = first->entry;
    marked.analysis = {42.0, "One-shot"};
    EXPECT_EQ(analysis_of(file, &marked)->entry, marked);
    EXPECT_FALSE(analysis_of(file, &marked)->computed);

    // The same size at another time, then another size at the same time: both are analysed again.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(5));
    const std::optional<AnalysisStep> touched = analysis_of(file, &marked);
    EXPECT_TRUE(touched->computed);
    EXPECT_EQ(touched->entry.analysis, first->entry.analysis);
    // The marked entry takes the new stamp, so the next check differs only in size.
    marked.stamp = touched->entry.stamp;
    const auto time = fs::last_write_time(file);
    // Appending changes the size, and restoring the old time afterwards keeps the modification
    // time equal to the stamp.
    std::ofstream(file, std::ios::binary | std::ios::app) << "junk";
    fs::last_write_time(file, time);
    EXPECT_TRUE(analysis_of(file, &marked)->computed);

    // A file that is not audio is remembered as saying nothing; a missing one is not remembered.
    std::ofstream(folder / "notes.wav") << "not audio";
    EXPECT_EQ(analysis_of(folder / "notes.wav", nullptr)->entry.analysis, SampleAnalysis{});
    EXPECT_FALSE(analysis_of(folder / "gone.wav", nullptr));
}

// Each entry is {{size, modified}, {bpm, kind}}. The cases are a modification time far below zero,
// a path with quotes and a path with a non-UTF-8 byte, and all must round-trip exactly.
TEST(SampleAnalysis, SurvivesARestartInTheSettingsFile)
{
    const fixtures::ScratchFolder folder;
    LibrarySettings settings;
    settings.folders = {"/samples"};
    settings.analysis["/samples/beat.wav"] = {{123456, -4'874'000'000'123'456}, {127.9, "Loop"}};
    settings.analysis["/samples/pad \"long\".wav"] = {{99, 1}, {std::nullopt, ""}};
    settings.analysis["/samples/\xff kick.wav"] = {{1, 2}, {std::nullopt, "One-shot"}};
    write_settings(folder / "library.json", settings);
    const LoadedLibrarySettings read = read_settings(folder / "library.json");
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.settings, settings);

    // Without any analysis the file is as it always was; a damaged entry is dropped alone.
    EXPECT_EQ(settings_json(LibrarySettings{}), R"({"folders": [], "auto_preview": true, "loop": false})");
    // In /b.wav the size is a string and in /c.wav the kind is not one that is known. Each of
    // those entries is dropped alone, while /a.wav is kept, with its null kind read as "".
    std::ofstream(folder / "library.json")
        << R"({"folders": [], "analysis": {"/a.wav": {"size": 1, "modified": 2, "bpm": 90, "kind": null},)"
           R"( "/b.wav": {"size": "1", "modified": 2, "bpm": null, "kind": null},)"
           R"( "/c.wav": {"size": 1, "modified": 2, "bpm": null, "kind": "Drone"}}})";
    const LoadedLibrarySettings partly = read_settings(folder / "library.json");
    EXPECT_TRUE(partly.damaged);
    ASSERT_EQ(partly.settings.analysis.size(), 1u);
    EXPECT_EQ(partly.settings.analysis.at("/a.wav").analysis, (SampleAnalysis{90.0, ""}));
}

// A whole word in the file name (Loop, OneShot) decides the type even against the audio, and a
// tempo in the name beats a detected one. The audio decides next. After that comes a word part
// such as "loop01" or a folder "bassloops" below the root. "Unknown" is used when nothing applies.
TEST(SampleAnalysis, ShowsTheNamesFactsThenTheAudiosThenPartsOfWords)
{
    const SampleAnalysis loop_at_97{97.3, "Loop"};
    const SampleAnalysis one_shot{std::nullopt, "One-shot"};
    const SampleAnalysis nothing{};
    const struct {
        const char* path;
        const SampleAnalysis* analysis;
        const char* kind;
        FactSource kind_source;
        std::optional<double> bpm;
        FactSource bpm_source;
    } cases[] = {
        {"/lib/Funk Loop 95bpm.wav", &one_shot, "Loop", FactSource::name, 95.0, FactSource::name},
        {"/lib/house_loop01.ogg", &loop_at_97, "Loop", FactSource::audio, 97.3, FactSource::audio},
        {"/lib/house_loop01.ogg", &one_shot, "One-shot", FactSource::audio, std::nullopt, FactSource::none},
        {"/lib/house_loop01.ogg", &nothing, "Loop", FactSource::name_part, std::nullopt, FactSource::none},
        {"/lib/house_loop01.ogg", nullptr, "Loop", FactSource::name_part, std::nullopt, FactSource::none},
        {"/lib/bassloops/rave_bass01.ogg", nullptr, "Loop", FactSource::name_part, std::nullopt, FactSource::none},
        {"/lib/Kick_OneShot_03.wav", &loop_at_97, "One-shot", FactSource::name, 97.3, FactSource::audio},
        {"/lib/kick1shot.wav", nullptr, "One-shot", FactSource::name_part, std::nullopt, FactSource::none},
        {"/lib/loopsets/snare-1shot.wav", nullptr, "One-shot", FactSource::name_part, std::nullopt, FactSource::none},
        {"/lib/drums/clap01.ogg", &nothing, "Unknown", FactSource::none, std::nullopt, FactSource::none},
        // The library folder's own name says nothing about the files in it.
        {"/my_loopsets/clap01.ogg", nullptr, "Unknown", FactSource::none, std::nullopt, FactSource::none},
    };
    for (const auto& c : cases) {
        // For the last case the root is "/my_loopsets", so the only folder holding "loop" is the
        // root itself, which is never consulted.
        const std::string root = std::string(c.path).starts_with("/lib/") ? "/lib" : "/my_loopsets";
        const SampleRecord record = sample_record(c.path, root);
        const ShownKind kind = shown_kind(record, c.analysis);
        const ShownBpm bpm = shown_bpm(record, c.analysis);
        EXPECT_EQ(kind.kind, c.kind) << c.path;
        EXPECT_EQ(kind.source, c.kind_source) << c.path;
        EXPECT_EQ(bpm.bpm, c.bpm) << c.path;
        EXPECT_EQ(bpm.source, c.bpm_source) << c.path;
    }
}

}  // namespace
}  // namespace velloran::sample_library

#include "pipeline/batch.h"

#include "audio/audio_files.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velloran::pipeline {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;

// A decaying 110 Hz note, a drum loop and a noise burst: material for all three modes.
std::vector<AudioBuffer> mixed_material()
{
    AudioBuffer note = fixtures::sine(RATE / 2, 2, RATE, 110.0, 0.6);
    for (std::size_t i = 0; i < note.frames; ++i)
        for (int c = 0; c < 2; ++c) note.at(i, c) *= float(std::exp(-3.0 * double(i) / RATE));
    fixtures::DrumLoopOptions drums;
    drums.bpm = 240.0;  // one bar in one second
    return {note, fixtures::drum_loop(drums).audio, fixtures::noise(RATE / 3, 1, 0.3, 5)};
}

// Writes the material as numbered WAV files and returns jobs that stretch each into `out`.
std::vector<BatchJob> write_inputs(const fixtures::ScratchFolder& folder, const std::vector<AudioBuffer>& material)
{
    std::vector<BatchJob> jobs;
    for (std::size_t i = 0; i < material.size(); ++i) {
        const fs::path input = folder / ("in" + std::to_string(i) + ".wav");
        audio_engine::write_audio(material[i], input, RATE);
        jobs.push_back({input, folder / "out" / ("in" + std::to_string(i) + "-Velloran-2x.wav")});
    }
    return jobs;
}

std::set<fs::path> files_below(const fs::path& folder)
{
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found.insert(entry.path());
    return found;
}

struct Recorded {
    std::mutex mutex;
    std::map<std::size_t, BatchOutcome> outcomes;
    std::vector<std::pair<double, double>> busy;  // each rendered job's [start, end] in seconds since the run began
    Clock::time_point began = Clock::now();

    std::function<void(const BatchOutcome&)> recorder()
    {
        return [this](const BatchOutcome& outcome) {
            std::lock_guard lock(mutex);
            const double end = std::chrono::duration<double>(Clock::now() - began).count();
            outcomes[outcome.job] = outcome;
            if (outcome.status == BatchStatus::done) busy.emplace_back(end - outcome.seconds, end);
        };
    }

    // The most jobs that were rendering at one moment.
    int most_at_once() const
    {
        int most = 0;
        for (const auto& interval : busy) {
            const auto start = interval.first;  // a plain name: lambdas may not capture structured bindings in clang 14
            const auto overlapping = std::count_if(busy.begin(), busy.end(), [&](const auto& other) {
                return other.first <= start && start < other.second;
            });
            most = std::max(most, int(overlapping));
        }
        return most;
    }
};

// Several renders of every mode at once write exactly what one render at a time writes.
TEST(BatchRunner, ParallelRendersWriteWhatSingleRendersWrite)
{
    const std::vector<AudioBuffer> material = mixed_material();
    for (const char* mode : {"sustain", "traditional", "drums"}) {
        SCOPED_TRACE(mode);
        const fixtures::ScratchFolder folder;
        std::vector<BatchJob> jobs = write_inputs(folder, material);
        jobs.push_back({jobs[0].input, folder / "out" / "again.wav"});  // the same input twice at once

        BatchOptions options;
        options.settings.mode = mode;
        options.jobs = 4;
        const BatchSummary summary = run_batch(jobs, options);

        EXPECT_EQ(summary.done, jobs.size());
        EXPECT_EQ(summary.failed + summary.skipped + summary.unfinished, 0u);
        RenderSettings single;
        single.mode = mode;
        for (const BatchJob& job : jobs) {
            const auto decoded = audio_engine::decode_audio(job.input);
            const fs::path expected = folder / "expected.wav";
            audio_engine::write_audio(render(decoded.audio, decoded.rate, single).audio, expected, decoded.rate);
            EXPECT_EQ(fixtures::file_bytes(job.output), fixtures::file_bytes(expected)) << job.output;
        }
    }
}

// Undecodable and too-short files, a second writer of one output, an output that is an input and
// an existing output each end their own job only.
TEST(BatchRunner, EachFileSucceedsOrFailsOnItsOwn)
{
    const fixtures::ScratchFolder folder;
    const std::vector<BatchJob> good = write_inputs(folder, mixed_material());
    const fs::path junk = folder / "junk.wav", blip = folder / "blip.wav", existing = folder / "out" / "existing.wav";
    std::ofstream(junk) << "not audio";
    audio_engine::write_audio(fixtures::sine(RATE / 40, 1, RATE, 440.0), blip, RATE);  // 25 ms
    fs::create_directories(existing.parent_path());
    std::ofstream(existing) << "keep me";
    const std::string junk_error = [&] {
        try {
            audio_engine::decode_audio(junk);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    ASSERT_FALSE(junk_error.empty());

    const std::vector<BatchJob> jobs = {
        good[0],
        {junk, folder / "out" / "junk.wav"},
        {blip, folder / "out" / "blip.wav"},
        {good[1].input, good[0].output},  // writes what job 0 writes
        {good[2].input, good[1].input},   // would overwrite an input
        {good[2].input, existing},
    };
    const std::string input_before = fixtures::file_bytes(good[1].input);

    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "keeping existing outputs");
        Recorded recorded;
        BatchOptions options;
        options.jobs = 3;
        options.overwrite = overwrite;
        options.on_finished = recorded.recorder();
        const BatchSummary summary = run_batch(jobs, options);

        ASSERT_EQ(recorded.outcomes.size(), jobs.size());
        const auto& outcome = recorded.outcomes;
        EXPECT_EQ(outcome.at(0).status, BatchStatus::done);
        EXPECT_EQ(outcome.at(1).status, BatchStatus::failed);
        EXPECT_EQ(outcome.at(1).error, junk_error);
        EXPECT_EQ(outcome.at(2).status, BatchStatus::failed);
        EXPECT_EQ(outcome.at(2).frames_in, RATE / 40);
        EXPECT_NE(outcome.at(2).error.find("at least 80 ms"), std::string::npos) << outcome.at(2).error;
        EXPECT_EQ(outcome.at(3).status, BatchStatus::failed);
        EXPECT_NE(outcome.at(3).error.find("Another file in this batch is stretched to "), std::string::npos);
        EXPECT_EQ(outcome.at(4).error, "Choose a new name to preserve your source sample.");
        EXPECT_EQ(fixtures::file_bytes(good[1].input), input_before);
        if (overwrite) {
            EXPECT_EQ(outcome.at(5).status, BatchStatus::done);
            EXPECT_EQ(audio_engine::decode_audio(existing).audio.frames, 2 * (RATE / 3));
        } else {
            EXPECT_EQ(outcome.at(5).status, BatchStatus::skipped);
            EXPECT_EQ(fixtures::file_bytes(existing), "keep me");
        }
        EXPECT_EQ(summary.failed, 4u);
        EXPECT_EQ(summary.done + summary.skipped, 2u);
    }
    EXPECT_EQ(files_below(folder / "out"), (std::set<fs::path>{good[0].output, existing}));
}

TEST(BatchRunner, JobsCarryTheirOwnRatioOrAFailureDecidedBeforeTheRun)
{
    const fixtures::ScratchFolder folder;
    std::vector<BatchJob> jobs = write_inputs(folder, mixed_material());
    jobs[0].ratio = 3.0;
    jobs[1].failure = "No tempo found in the name or the sound of in1.wav; give it with --tempo BPM.";
    Recorded recorded;
    BatchOptions options;
    options.settings.mode = "drums";
    options.on_finished = recorded.recorder();
    const BatchSummary summary = run_batch(jobs, options);

    EXPECT_EQ(summary.done, 2u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(audio_engine::decode_audio(jobs[0].output).audio.frames, 3 * (RATE / 2));
    EXPECT_EQ(recorded.outcomes.at(1).error, jobs[1].failure);
    EXPECT_FALSE(recorded.outcomes.at(1).frames_in);  // never read
    EXPECT_FALSE(fs::exists(jobs[1].output));
    EXPECT_EQ(audio_engine::decode_audio(jobs[2].output).audio.frames, 2 * (RATE / 3));  // the settings' 2x
}

// A budget that no two renders fit in runs them one at a time, the largest too; the default budget
// lets them overlap.
TEST(BatchRunner, MemoryBudgetDecidesHowManyRenderAtOnce)
{
    const std::vector<AudioBuffer> material = mixed_material();
    for (const std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{0}}) {
        SCOPED_TRACE(budget);
        const fixtures::ScratchFolder folder;
        const std::vector<BatchJob> jobs = write_inputs(folder, {material[0], material[0], material[0], material[0]});
        Recorded recorded;
        BatchOptions options;
        options.jobs = 4;
        options.memory_budget = budget;
        options.on_finished = recorded.recorder();
        EXPECT_EQ(run_batch(jobs, options).done, 4u);
        if (budget == 1)
            EXPECT_EQ(recorded.most_at_once(), 1);
        else
            EXPECT_GT(recorded.most_at_once(), 1);
    }
    EXPECT_GT(default_memory_budget(), estimated_render_bytes(audio_engine::MAX_CHANNEL_SAMPLES / 4, 4.0, "sustain") / 4);
}

// A stop request leaves queued files unstarted and running renders without output: the files on
// disk are exactly those reported done, and no temporary file stays behind.
TEST(BatchRunner, StopLeavesOnlyFinishedFiles)
{
    const std::vector<AudioBuffer> material = mixed_material();
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const fixtures::ScratchFolder folder;
        std::vector<AudioBuffer> many;
        for (int i = 0; i < 4; ++i) many.insert(many.end(), material.begin(), material.end());
        const std::vector<BatchJob> jobs = write_inputs(folder, many);
        std::atomic<bool> stop{false};
        std::set<fs::path> reported;
        BatchOptions options;
        options.jobs = threads;
        options.stop = &stop;
        options.on_finished = [&](const BatchOutcome& outcome) {
            EXPECT_EQ(outcome.status, BatchStatus::done);
            reported.insert(jobs[outcome.job].output);
            stop = true;
        };
        const BatchSummary summary = run_batch(jobs, options);

        EXPECT_GE(summary.done, 1u);
        EXPECT_LE(summary.done, threads);
        EXPECT_EQ(summary.done + summary.unfinished, jobs.size());
        EXPECT_EQ(files_below(folder / "out"), reported);
    }
}

// However many jobs are asked for, a batch starts no more threads than it has files, nor more than a
// few per core: --jobs 10000 must not start thousands of renders that fight for the processor.
TEST(BatchRunner, ThreadsAreCappedByFilesAndCores)
{
    const struct {
        unsigned requested;
        std::size_t files;
        unsigned cores;
        std::size_t threads;
    } cases[] = {
        {0, 100, 8, 8},            // one per core by default
        {0, 3, 8, 3},              // never more than the files
        {2, 100, 8, 2},            // as asked
        {10'000, 10'000, 2, 2 * MAX_JOBS_PER_CORE},
        {10'000, 5, 2, 5},
        {3, 100, 0, 3},            // cores unknown: counted as one
        {10'000, 100, 0, MAX_JOBS_PER_CORE},
        {4, 0, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(batch_threads(c.requested, c.files, c.cores), c.threads)
            << c.requested << " jobs, " << c.files << " files, " << c.cores << " cores";
}

// The renders of a batch share the cores instead of each taking all of them.
TEST(BatchRunner, RendersDivideTheCoresBetweenThem)
{
    const struct { std::size_t workers; unsigned cores; unsigned threads; } cases[] = {
        {1, 8, 8}, {2, 8, 4}, {3, 8, 2}, {8, 8, 1}, {16, 8, 1}, {1, 0, 1}, {0, 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_threads(c.workers, c.cores), c.threads) << c.workers << " renders, " << c.cores << " cores";
}

}  // namespace
}  // namespace velloran::pipeline

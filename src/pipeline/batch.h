// Many files stretched in one run, side by side on several threads: each input decoded, rendered
// and written exactly as a single stretch would, within a memory budget, and one failure never
// stopping the others.
#pragma once

#include "audio/export_audio.h"
#include "pipeline/render.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velloran::pipeline {

struct BatchJob {
    std::filesystem::path input;
    std::filesystem::path output;  // its folder is created when missing
    std::optional<double> ratio = std::nullopt;  // this file's own ratio instead of the settings' one
    std::string failure = {};                    // set: the job fails with this sentence without being started
};

enum class BatchStatus { done, skipped, failed };

struct BatchOutcome {
    std::size_t job = 0;  // index into the jobs
    BatchStatus status = BatchStatus::failed;
    std::string error;                       // failed only: the sentence a single stretch shows
    std::optional<std::int64_t> frames_in;   // once the input was decoded
    std::optional<std::int64_t> frames_out;  // done only: frames in the file written
    std::optional<double> peak;              // done only
    std::optional<audio_engine::ExportReport> written;  // done only: the file's rate, length and clipping
    double seconds = 0.0;                    // wall time spent on this job, not waiting for memory
};

struct BatchSummary {
    std::size_t done = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::size_t unfinished = 0;  // not started or abandoned after a stop request
    double seconds = 0.0;
};

struct BatchOptions {
    RenderSettings settings;  // ratio, mode and finishing options; its reporter is not used
    audio_engine::ExportSettings export_settings;  // the files' format, rate, level and channels
    unsigned jobs = 0;        // renders at once; 0 for one per core (see batch_threads), sharing
                              // the cores (see render_threads) within settings.threads
    bool overwrite = false;   // replace existing outputs instead of skipping them
    std::uint64_t memory_budget = 0;  // bytes the running renders may together use; 0 for half of RAM
    // Set, from any thread or a signal handler, to stop: queued files are not started and running
    // renders are abandoned without output.
    const std::atomic<bool>* stop = nullptr;
    // Called once per started file as it finishes, in completion order, one call at a time, on
    // the worker threads.
    std::function<void(const BatchOutcome&)> on_finished;
};

// Runs every job and returns the counts once the last worker has ended. Jobs are started in order;
// a job whose output another job before it also writes fails, as does one whose output is one of
// the inputs. Thread-safe with respect to other batches and renders.
BatchSummary run_batch(const std::vector<BatchJob>& jobs, const BatchOptions& options);

// Renders beyond a few per core only add threads that wait for the processor and memory.
inline constexpr unsigned MAX_JOBS_PER_CORE = 4;

// The worker threads a batch of `job_count` files starts for `requested` jobs (0 for one per core)
// on `cores` processors: never more than the files, nor MAX_JOBS_PER_CORE per core.
std::size_t batch_threads(unsigned requested, std::size_t job_count, unsigned cores);

// The threads each render of a batch may use when `workers` renders run at once on `cores`
// processors: the cores divided between them, at least one each.
unsigned render_threads(std::size_t workers, unsigned cores);

// The render pipeline's peak memory, in bytes, for an input of `input_samples` samples (frames times
// channels) stretched by `ratio` in `mode` on `threads` threads: decoded input, output and working
// buffers, as measured.
std::uint64_t estimated_render_bytes(std::uint64_t input_samples, double ratio, const std::string& mode,
                                     unsigned threads = 1);

// Half of the physical memory.
std::uint64_t default_memory_budget();

}  // namespace velloran::pipeline

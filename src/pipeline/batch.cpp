#include "pipeline/batch.h"

#include "audio/audio_files.h"
#include "audio/file_error.h"
#include "audio/input_file.h"
#include "pipeline/batch_paths.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velloran::pipeline {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a job waiting for memory looks at the stop flag, which a signal handler may set
// without waking anyone.
constexpr auto STOP_POLL = std::chrono::milliseconds(20);

// Thrown through the render by its reporter once a stop is requested.
struct Abandoned {};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool stop_requested(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Frames times channels from the file's header, for the memory estimate only. What the decoding
// library cannot open counts its size in bytes: a WAV file holds at least one byte per sample. What
// cannot be opened at all counts nothing; decoding it then fails with the reason.
std::uint64_t header_samples(const fs::path& input)
{
    try {
        const audio_engine::InputFile file(input);  // a FIFO is refused here, not waited on
        SF_INFO info{};
        if (SNDFILE* sound = sf_open_fd(file.descriptor(), SFM_READ, &info, SF_FALSE)) {
            sf_close(sound);
            if (info.frames > 0 && info.channels > 0) return std::uint64_t(info.frames) * std::uint64_t(info.channels);
        }
        return file.size();
    } catch (const FileError&) {
        return 0;
    }
}

// Failures known before anything runs: a second job writing an output that an earlier one writes,
// and an output that is one of the inputs.
std::vector<std::string> planned_failures(const std::vector<BatchJob>& jobs)
{
    SourceFiles sources;
    for (const BatchJob& job : jobs) sources.add(job.input);
    std::vector<std::string> failures(jobs.size());
    std::map<fs::path, std::size_t> first_writer;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].failure.empty()) {
            failures[i] = jobs[i].failure;
            continue;
        }
        std::error_code error;
        fs::path output = fs::weakly_canonical(jobs[i].output, error);
        if (error) output = jobs[i].output.lexically_normal();
        if (!first_writer.emplace(output, i).second)
            failures[i] = "Another file in this batch is stretched to " + jobs[i].output.string() +
                          ". Rename one of them to stretch both.";
        else if (sources.contains(jobs[i].output))
            failures[i] = "Choose a new name to preserve your source sample.";
    }
    return failures;
}

// Starts renders in job order while their estimated memory fits beside the running ones; a job that
// fits nowhere still runs once it is alone.
class MemoryGate {
public:
    MemoryGate(std::size_t jobs, std::uint64_t budget, const std::atomic<bool>* stop)
        : passed_(jobs, false), budget_(budget), stop_(stop) {}

    // Waits for the job's turn and room for `bytes`. False when a stop came first.
    bool admit(std::size_t job, std::uint64_t bytes)
    {
        std::unique_lock lock(mutex_);
        while (!(job == head_ && (running_ == 0 || in_use_ + bytes <= budget_))) {
            if (stop_requested(stop_)) return false;
            changed_.wait_for(lock, STOP_POLL);
        }
        in_use_ += bytes;
        ++running_;
        pass(job);
        return true;
    }

    // A job that needs no render lets the jobs behind it go first.
    void skip(std::size_t job)
    {
        std::lock_guard lock(mutex_);
        pass(job);
    }

    void release(std::uint64_t bytes)
    {
        std::lock_guard lock(mutex_);
        in_use_ -= bytes;
        --running_;
        changed_.notify_all();
    }

private:
    void pass(std::size_t job)
    {
        passed_[job] = true;
        while (head_ < passed_.size() && passed_[head_]) ++head_;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> passed_;
    std::size_t head_ = 0;  // the first job that has neither started nor been skipped
    std::uint64_t in_use_ = 0;
    std::size_t running_ = 0;
    const std::uint64_t budget_;
    const std::atomic<bool>* stop_;
};

class BatchRun {
public:
    BatchRun(const std::vector<BatchJob>& jobs, const BatchOptions& options)
        : jobs_(jobs), options_(options), failures_(planned_failures(jobs)),
          gate_(jobs.size(), options.memory_budget ? options.memory_budget : default_memory_budget(), options.stop) {}

    BatchSummary run()
    {
        const Clock::time_point start = Clock::now();
        const unsigned cores = std::thread::hardware_concurrency();
        const std::size_t threads = batch_threads(options_.jobs, jobs_.size(), cores);
        render_threads_ = std::min(options_.settings.threads, render_threads(threads, cores));
        {
            std::vector<std::jthread> workers;
            for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
        }
        summary_.unfinished = jobs_.size() - summary_.done - summary_.skipped - summary_.failed;
        summary_.seconds = seconds_since(start);
        return summary_;
    }

private:
    void work()
    {
        while (true) {
            std::size_t job = 0;
            {
                std::lock_guard lock(take_mutex_);
                if (next_ >= jobs_.size() || stop_requested(options_.stop)) return;
                job = next_++;
            }
            std::optional<std::uint64_t> admitted;
            if (std::optional<BatchOutcome> outcome = run_job(job, admitted)) finish(*outcome);
            // Released once reported, so the next render starts after this one's report.
            if (admitted) gate_.release(*admitted);
        }
    }

    // The outcome of one job, or nothing when it was stopped before it finished. `admitted` is set
    // to the memory the gate granted the render, if it started one.
    std::optional<BatchOutcome> run_job(std::size_t index, std::optional<std::uint64_t>& admitted)
    {
        Clock::time_point start = Clock::now();
        const BatchJob& job = jobs_[index];
        BatchOutcome outcome;
        outcome.job = index;
        const auto finished = [&](BatchStatus status, std::string error = {}) {
            outcome.status = status;
            outcome.error = std::move(error);
            outcome.seconds = seconds_since(start);
            return outcome;
        };

        std::error_code exists_error;
        if (!failures_[index].empty()) {
            gate_.skip(index);
            return finished(BatchStatus::failed, failures_[index]);
        }
        if (!options_.overwrite && fs::exists(job.output, exists_error)) {
            gate_.skip(index);
            return finished(BatchStatus::skipped);
        }
        std::uint64_t bytes = 0;
        try {
            std::error_code error;
            fs::create_directories(job.output.parent_path(), error);
            if (error) throw_file_error(job.output.parent_path(), error);
            // An output that cannot be written (a name too long for its folder) fails before the render.
            audio_engine::check_audio_target(job.output);
            const std::uint64_t samples = std::min<std::uint64_t>(header_samples(job.input), audio_engine::MAX_CHANNEL_SAMPLES);
            bytes = estimated_render_bytes(samples, job.ratio.value_or(options_.settings.ratio),
                                           options_.settings.mode.value_or("sustain"), render_threads_);
        } catch (const std::exception& failure) {
            gate_.skip(index);
            return finished(BatchStatus::failed, failure.what());
        }
        if (!gate_.admit(index, bytes)) return std::nullopt;
        admitted = bytes;
        start = Clock::now();  // the time waited for memory is not this file's
        try {
            const audio_engine::DecodedAudio decoded = audio_engine::decode_audio(job.input);
            outcome.frames_in = static_cast<std::int64_t>(decoded.audio.frames);
            RenderSettings settings = options_.settings;
            if (job.ratio) settings.ratio = *job.ratio;
            settings.threads = render_threads_;
            settings.report = [stop = options_.stop](const std::string&) {
                if (stop_requested(stop)) throw Abandoned{};
            };
            const RenderResult result = render(decoded.audio, decoded.rate, settings);
            if (stop_requested(options_.stop)) return std::nullopt;
            outcome.written = audio_engine::export_audio(result.audio, decoded.rate, job.output, options_.export_settings);
            outcome.frames_out = static_cast<std::int64_t>(outcome.written->frames);
            outcome.peak = result.details.peak;
            return finished(BatchStatus::done);
        } catch (const Abandoned&) {
            return std::nullopt;
        } catch (const std::exception& failure) {
            return finished(BatchStatus::failed, failure.what());
        }
    }

    void finish(const BatchOutcome& outcome)
    {
        std::lock_guard lock(finish_mutex_);
        switch (outcome.status) {
        case BatchStatus::done: ++summary_.done; break;
        case BatchStatus::skipped: ++summary_.skipped; break;
        case BatchStatus::failed: ++summary_.failed; break;
        }
        if (options_.on_finished) options_.on_finished(outcome);
    }

    const std::vector<BatchJob>& jobs_;
    const BatchOptions& options_;
    const std::vector<std::string> failures_;
    MemoryGate gate_;
    std::mutex take_mutex_;
    std::size_t next_ = 0;
    std::mutex finish_mutex_;
    BatchSummary summary_;
    unsigned render_threads_ = 1;
};

}  // namespace

BatchSummary run_batch(const std::vector<BatchJob>& jobs, const BatchOptions& options)
{
    return BatchRun(jobs, options).run();
}

std::size_t batch_threads(unsigned requested, std::size_t job_count, unsigned cores)
{
    cores = std::max(1u, cores);  // 0 when the system cannot tell
    const std::size_t wanted = requested ? requested : cores;
    return std::min({wanted, job_count, std::size_t{MAX_JOBS_PER_CORE} * cores});
}

unsigned render_threads(std::size_t workers, unsigned cores)
{
    return static_cast<unsigned>(std::max<std::size_t>(1, std::max(1u, cores) / std::max<std::size_t>(1, workers)));
}

std::uint64_t estimated_render_bytes(std::uint64_t input_samples, double ratio, const std::string& mode,
                                     unsigned threads)
{
    // Peak bytes per output sample beside the decoded input, from the maximum resident size of
    // `velloran-cli stretch --balance --tails` on 5 s and 30 s stereo files at 2x and 4x (the growth
    // between the two lengths): 12.6 to 13.6 in Bass and Traditional Mode, 4.9 to 6.1 in Drums Mode,
    // which keeps no analysis or overlap buffers; rounded up. On more than one thread the balance
    // stage transforms channels side by side, each in arrays of its own: 20.8 instead of 13.2 on 10 s
    // and 30 s stereo at 2x (results past 95 s at 44.1 kHz take their channels one at a time, so
    // the figure is then generous).
    const double tonal = threads > 1 ? 22.0 : 14.0;
    const double per_output_sample = mode == "drums" ? 6.0 : tonal;
    const double input_bytes = 4.0 * double(input_samples);
    return static_cast<std::uint64_t>(input_bytes + per_output_sample * double(input_samples) * std::max(ratio, 1.0));
}

std::uint64_t default_memory_budget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_bytes = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_bytes <= 0) return std::uint64_t{1} << 31;  // unknown: assume 4 GiB of RAM
    return std::uint64_t(pages) * std::uint64_t(page_bytes) / 2;
}

}  // namespace velloran::pipeline

// velloran-cli batch OUTDIR INPUT...: stretch many files on several threads. One JSON object per
// input on standard output as it finishes, then a summary line; a progress line on standard error.
// Ctrl+C (or SIGTERM), also while the inputs are looked for, stops starting files, abandons running
// renders without output and still prints the summary.
#include "audio/audio_files.h"
#include "audio/file_error.h"
#include "cli/batch_inputs.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/render_details_json.h"
#include "cli/source_tempo.h"
#include "cli/stretch_options.h"
#include "library/output_name.h"
#include "pipeline/batch.h"
#include "pipeline/batch_paths.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>

namespace velloran::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void request_stop(int) { stop_requested.store(true); }

// Stop requests while the batch runs; the previous handlers come back afterwards.
class StopOnSignals {
public:
    StopOnSignals()
    {
        stop_requested = false;
        struct sigaction action {};
        action.sa_handler = request_stop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
    }
    ~StopOnSignals()
    {
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
};

struct BatchArguments {
    fs::path output_folder;
    std::vector<std::string> inputs;
    pipeline::BatchOptions options;
    TempoOptions tempo;
};

// Settings that every file would fail with are refused before any folder is made or file read.
void check_settings(const pipeline::RenderSettings& settings)
{
    if (!(settings.ratio >= 1.0 && settings.ratio <= 4.0)) throw UsageError("--ratio needs a number from 1 to 4");
    const std::string mode = settings.mode.value_or("sustain");
    if (mode != "sustain" && mode != "drums" && mode != "traditional")
        throw UsageError("--mode needs sustain, drums or traditional, not '" + mode + "'");
}

BatchArguments parse(Arguments args)
{
    BatchArguments parsed;
    parsed.options.settings = first_run_settings();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (read_tempo_option(args, i, parsed.tempo)) continue;
        if (read_settings_option(args, i, parsed.options.settings)) continue;
        if (read_export_option(args, i, parsed.options.export_settings)) continue;
        if (arg == "--overwrite") {
            parsed.options.overwrite = true;
        } else if (arg == "--jobs") {
            const int jobs = parse_number<int>(option_value(args, i), arg);
            if (jobs < 1) throw UsageError("--jobs needs at least 1");
            parsed.options.jobs = static_cast<unsigned>(jobs);
        } else if (arg.starts_with("--")) {
            throw UsageError("unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() < 2) throw UsageError("batch takes OUTDIR and one or more INPUTs");
    check_settings(parsed.options.settings);
    check_tempo_options(parsed.tempo);
    parsed.output_folder = paths.front();
    parsed.inputs.assign(paths.begin() + 1, paths.end());
    return parsed;
}

// OUTDIR is made when missing; an existing OUTDIR must be a folder.
void prepare_output_folder(const fs::path& folder)
{
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status))
        throw UsageError("OUTDIR " + folder.string() + " is not a folder");
    fs::create_directories(folder, error);
    if (error) throw_file_error(folder, error);
}

// Each file's ratio to the target tempo, and its output named after it; a file whose tempo is unknown
// or does not allow the target fails alone. The files are decoded once here for their tempo.
void fit_to_target(std::vector<pipeline::BatchJob>& jobs, const TempoOptions& tempo)
{
    for (pipeline::BatchJob& job : jobs) {
        try {
            const auto decoded = audio_engine::decode_audio(job.input);
            job.ratio = ratio_to_target(job.input, decoded.audio, decoded.rate, tempo);
            job.output.replace_filename(sample_library::proposed_output_name(job.input, *job.ratio));
        } catch (const std::exception& failure) {
            job.failure = failure.what();
        }
    }
}

std::string clock_text(double seconds)
{
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// "3 of 12 · 25% · 0:04 elapsed · 0:12 left", redrawn in place on a terminal, else one line each.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::size_t total)
        : err_(err), total_(total), terminal_(isatty(STDERR_FILENO) == 1)
    {
        if (terminal_) draw();
    }

    void advance()
    {
        ++finished_;
        draw();
    }

    // A line of its own above the progress line.
    void note(const std::string& text)
    {
        if (terminal_) err_ << "\r\x1b[K";
        err_ << text << "\n";
        if (terminal_) draw();
    }

    void end()
    {
        if (terminal_) err_ << "\n" << std::flush;
    }

private:
    void draw()
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        std::string line = std::to_string(finished_) + " of " + std::to_string(total_) + " · " +
                           std::to_string(total_ ? finished_ * 100 / total_ : 100) + "% · " + clock_text(elapsed) +
                           " elapsed";
        if (finished_ > 0 && finished_ < total_)
            line += " · " + clock_text(elapsed / double(finished_) * double(total_ - finished_)) + " left";
        if (terminal_)
            err_ << "\r" << line << "\x1b[K" << std::flush;
        else
            err_ << line << "\n" << std::flush;
    }

    std::ostream& err_;
    const std::size_t total_;
    const bool terminal_;
    const Clock::time_point start_ = Clock::now();
    std::size_t finished_ = 0;
};

const char* status_text(pipeline::BatchStatus status)
{
    switch (status) {
    case pipeline::BatchStatus::done: return "done";
    case pipeline::BatchStatus::skipped: return "skipped";
    case pipeline::BatchStatus::failed: return "failed";
    }
    return "failed";
}

std::string outcome_line(const std::string& input, const std::optional<std::string>& output,
                         const pipeline::BatchOutcome& outcome)
{
    JsonWriter json;
    json.begin_object()
        .field("input", input)
        .field("output", output)
        .field("status", status_text(outcome.status));
    if (outcome.status == pipeline::BatchStatus::failed) json.field("error", outcome.error);
    json.field("frames_in", outcome.frames_in)
        .field("frames_out", outcome.frames_out)
        .field("peak", outcome.peak)
        .field("peak_dbfs", outcome.peak ? peak_dbfs_field(*outcome.peak) : std::nullopt)
        .field("seconds", outcome.seconds)
        .end_object();
    return json.text();
}

}  // namespace

int run_batch(Arguments args, std::ostream& out, std::ostream& err)
{
    BatchArguments parsed = parse(args);
    // A stop ends the run with its summary from here on, also while the inputs are being looked for.
    StopOnSignals stop_on_signals;
    prepare_output_folder(parsed.output_folder);
    BatchInputs inputs = batch_inputs(parsed.inputs, parsed.output_folder, parsed.options.settings.ratio,
                                      [] { return stop_requested.load(); });
    if (parsed.tempo.target_bpm) fit_to_target(inputs.jobs, parsed.tempo);
    // The names end as the chosen format's files do.
    for (pipeline::BatchJob& job : inputs.jobs)
        job.output.replace_extension(audio_engine::file_extension(parsed.options.export_settings.format));

    ProgressLine progress(err, inputs.unreadable.size() + inputs.jobs.size());
    const auto print = [&](const std::string& line) {
        out << line << "\n" << std::flush;
        progress.advance();
    };
    // Directories that could not be listed count as failed inputs.
    for (const auto& [input, reason] : inputs.unreadable) {
        pipeline::BatchOutcome outcome;
        outcome.error = reason;
        print(outcome_line(input, std::nullopt, outcome));
    }

    parsed.options.stop = &stop_requested;
    parsed.options.on_finished = [&](const pipeline::BatchOutcome& outcome) {
        const pipeline::BatchJob& job = inputs.jobs[outcome.job];
        if (const auto note = outcome.written ? clipping_note(*outcome.written) : std::nullopt)
            progress.note(job.output.string() + ": " + *note);
        print(outcome_line(job.input.string(), job.output.string(), outcome));
    };
    const pipeline::BatchSummary summary = pipeline::run_batch(inputs.jobs, parsed.options);
    progress.end();

    const std::size_t failed = summary.failed + inputs.unreadable.size();
    JsonWriter json;
    json.begin_object()
        .field("done", static_cast<std::int64_t>(summary.done))
        .field("skipped", static_cast<std::int64_t>(summary.skipped))
        .field("failed", static_cast<std::int64_t>(failed))
        .field("seconds", summary.seconds)
        .end_object();
    out << json.text() << "\n" << std::flush;
    if (inputs.stopped)
        err << "Stopped before all files to stretch were found.\n";
    else if (summary.unfinished > 0)
        err << "Stopped: " << summary.unfinished << " files not stretched.\n";
    return failed > 0 || summary.unfinished > 0 || inputs.stopped ? 1 : 0;
}

}  // namespace velloran::cli

// velloran-cli: the audio core from the command line, one JSON object on standard output.
#include "audio/audio_buffer.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "version.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Printed to standard error on a usage error or an unknown or missing command, and to standard
// output for -h or --help.
constexpr const char* USAGE = R"(usage: velloran-cli COMMAND ...

  info FILE                    frames, channels, rate, duration and tempo of an audio file
  analyse FILE                 bass and attack analysis, and the tempo
  stretch IN OUT [--ratio R | [--tempo BPM] --to-bpm BPM] [--mode sustain|drums|traditional]
                 [--balance | --no-balance] [--tails | --no-tails]
                 [--start FRAME --end FRAME [--crop]]
                 [--format wav-f32|wav-24|wav-16|flac-24|flac-16] [--rate HZ]
                 [--normalise off|-1|0] [--mono] [--threads N]
                               stretch IN and write OUT (a 32-bit float WAV by default); --to-bpm
                               fits IN's tempo (--tempo, its name's or detected) to BPM; --threads N
                               uses at most N threads (default one per core)
  scan FOLDER... [--analyse]   list the audio files below the folders; --analyse decodes each
                               and adds the type and tempo found in its name or audio
  batch OUTDIR INPUT... [stretch's settings] [--jobs N] [--overwrite]
                               stretch files and folders into OUTDIR, one JSON line per input;
                               --jobs N renders N at once (default one per core), never more
                               than the inputs nor 4 per core; the jobs share the cores
  --version                    print the program's version

Results are printed as one JSON object. Errors go to standard error (exit 1; usage errors exit 2).
)";

// Pairs a subcommand's name with its entry point; run compares the first argument with each name
// in table order.
struct Command {
    const char* name;
    int (*run)(velloran::cli::Arguments, std::ostream&, std::ostream&);
};

// Each entry takes the arguments after the command's name, the output stream and the error stream,
// and returns the exit status.
constexpr Command COMMANDS[] = {
    {"info", velloran::cli::run_info},
    {"analyse", velloran::cli::run_analyse},
    {"stretch", velloran::cli::run_stretch},
    {"scan", velloran::cli::run_scan},
    {"batch", velloran::cli::run_batch},
};

}  // namespace

namespace velloran::cli {

const std::string& single_path(Arguments args, const char* command)
{
    // Zero arguments, or more than one, are a usage error, so "info a.wav b.wav" fails with "info
    // takes exactly one FILE" and exit 2.
    if (args.size() != 1) throw UsageError(std::string(command) + " takes exactly one FILE");
    return args[0];
}

}  // namespace velloran::cli

namespace {

int run(const std::vector<std::string>& args, std::ostream& out)
{
    // With no command at all, the usage goes to standard error and the exit is 2, as for other
    // usage errors.
    if (args.empty()) {
        std::cerr << USAGE;
        return 2;
    }
    // Help, version and command names are recognised only as the first argument; anything after
    // the command name goes to the subcommand.
    if (args[0] == "-h" || args[0] == "--help") {
        out << USAGE;
        return 0;
    }
    if (args[0] == "--version") {
        out << "velloran-cli " << velloran::VERSION << '\n';
        return 0;
    }
    for (const Command& command : COMMANDS) {
        if (args[0] != command.name) continue;
        try {
            // The subcommand sees the arguments after its name as a span over args, which outlives
            // the call.
            return command.run(std::span(args).subspan(1), out, std::cerr);
        } catch (const velloran::cli::UsageError& e) {
            std::cerr << "velloran-cli " << command.name << ": " << e.what() << "\n" << USAGE;
            return 2;
        } catch (const std::exception& e) {
            // Any other standard exception prints only its message and exits 1.
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "velloran-cli: unknown command '" << args[0] << "'\n" << USAGE;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every command writes through this stream so that finish can report a failed write after the
    // command has returned.
    velloran::cli::StandardOutput out;
    const int status = run(std::vector<std::string>(argv + 1, argv + argc), out.stream());
    // Results that did not reach their file (a full disk) are a failure, whatever the command did.
    if (const int error = out.finish()) {
        std::cerr << std::strerror(error) << ": standard output\n";
        return 1;
    }
    return status;
}

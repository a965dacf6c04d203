/*
 * Checks the scan command's JSON on standard output, using a local runner that passes a shell
 * command string through popen and discards standard error. The tests cover the full record for
 * one named sample with its kind, tempo, key and search form, plus an error entry for a missing
 * folder. They also cover file name bytes that are not UTF-8, which are written as surrogate
 * escapes, and exit 2 when no folder is given.
 */
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace velloran {
namespace {

namespace fs = std::filesystem;

// status stays -1 when the pipe cannot be opened or the program does not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs velloran-cli with the given (already quoted) arguments; standard error is discarded.
Outcome run_cli(const std::string& arguments)
{
    // The program path is single-quoted here; callers must quote their own arguments, as quoted()
    // does.
    const std::string command = std::string("'") + VELLORAN_CLI_PATH + "' " + arguments + " 2>/dev/null";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    // Appends chunks until fread returns 0, at end of output or on error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.out.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Single quotes keep paths with spaces, such as "Drum Loops", as one shell argument.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(ScanCommand, PrintsEveryRecordFieldInOrderAndTheErrors)
{
    fixtures::ScratchFolder scratch;
    const fs::path top = scratch / "Pack";
    fs::create_directories(top / "Drum Loops");
    std::ofstream{top / "Drum Loops" / "Funk_Loop_95bpm_Am.wav"};
    // notes.txt has no audio extension, so the expected output lists only the WAV.
    std::ofstream{top / "notes.txt"};
    const std::string t = top.string();
    // The scratch path is plain ASCII such as /tmp/velloran-test-123/Pack: its search form is simple.
    std::string t_search = t;
    // The search form lowercases and turns '-' into a space; the expected name also turns '_' into
    // spaces ("funk loop 95bpm am.wav").
    for (char& c : t_search) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Old is never created: it shows up under "errors" as Unavailable, and the exit status stays
    // 0.
    const Outcome outcome = run_cli("scan " + quoted(top) + " " + quoted(scratch / "Old"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "{\"records\": [{\"path\": \"" + t + "/Drum Loops/Funk_Loop_95bpm_Am.wav\", \"name\": \"Funk_Loop_95bpm_Am.wav\", "
              "\"folder\": \"" + t + "/Drum Loops\", \"root\": \"" + t + "\", \"kind\": \"Loop\", \"bpm\": \"95\", "
              "\"key\": \"Am\", \"search\": \"" + t_search + "/drum loops/funk loop 95bpm am.wav\"}], "
              "\"errors\": [\"Unavailable: " + (scratch / "Old").string() + "\"]}\n");
}

TEST(ScanCommand, WritesBytesThatAreNotUtf8AsSurrogateEscapes)
{
    fixtures::ScratchFolder scratch;
    // 0xff and 0xfe are never valid UTF-8, while "caf" followed by C3 A9 is a valid two-byte
    // character.
    for (const char* name : {"a\xff.wav", "a\xfe.wav", "caf\xc3\xa9.wav"}) std::ofstream{scratch / name};
    const Outcome outcome = run_cli("scan " + quoted(scratch.path()));
    EXPECT_EQ(outcome.status, 0);
    const std::string folder = scratch.path().string();
    // Each invalid byte becomes \udcXX, as Python's "surrogateescape" reads and writes it; valid
    // UTF-8 stays as it is.
    for (const std::string name : {"a\\udcfe.wav", "a\\udcff.wav", "caf\xc3\xa9.wav"}) {
        EXPECT_NE(outcome.out.find("{\"path\": \"" + folder + "/" + name + "\", \"name\": \"" + name + "\""),
                  std::string::npos)
            << name << " in " << outcome.out;
    }
}

TEST(ScanCommand, NeedsAFolder)
{
    // With no folder argument, scan is a usage error.
    EXPECT_EQ(run_cli("scan").status, 2);
}

}  // namespace
}  // namespace velloran

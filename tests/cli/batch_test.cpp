#include "audio/audio_files.h"

#include "fixtures/cli_runner.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"
#include "fixtures/sndfile_io.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velloran {
namespace {

namespace fs = std::filesystem;

constexpr int RATE = 44100;

fixtures::CliResult batch(std::vector<std::string> args)
{
    args.insert(args.begin(), "batch");
    return fixtures::run_cli(args);
}

// A decaying bass note of `seconds`, pitched by `hz` so that files differ.
AudioBuffer note(double seconds, double hz)
{
    AudioBuffer audio = fixtures::sine(std::size_t(seconds * RATE), 2, RATE, hz, 0.6);
    for (std::size_t i = 0; i < audio.frames; ++i)
        for (int c = 0; c < 2; ++c) audio.at(i, c) *= float(std::exp(-2.0 * double(i) / RATE));
    return audio;
}

fs::path write_note(const fs::path& path, double seconds = 0.4, double hz = 110.0)
{
    fs::create_directories(path.parent_path());
    audio_engine::write_audio(note(seconds, hz), path, RATE);
    return path;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line of standard output that reports `input`.
std::string line_for(const std::string& out, const fs::path& input)
{
    for (const std::string& line : lines_of(out))
        if (line.starts_with("{\"input\": \"" + input.string() + "\"")) return line;
    return {};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::set<fs::path> files_below(const fs::path& folder)
{
    std::set<fs::path> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) found.insert(fs::relative(entry.path(), folder));
    return found;
}

// A folder's audio files keep their sub-folders below OUTDIR, as the library scan finds them (no
// linked folders, no other extensions); a file given directly goes into OUTDIR itself.
TEST(BatchCommand, StretchesFolderTreesAndFiles)
{
    const fixtures::ScratchFolder folder;
    const fs::path pack = folder / "pack", elsewhere = folder / "elsewhere", out = folder / "out";
    write_note(pack / "a.wav");
    write_note(pack / "sub" / "deeper" / "B.WAV", 0.3);
    fixtures::write_with_sndfile(pack / "sub" / "c.flac", note(0.3, 80.0), RATE, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::ofstream(pack / "notes.txt") << "not a sample";
    write_note(elsewhere / "linked.wav");
    fs::create_directory_symlink(elsewhere, pack / "link");
    const fs::path single = write_note(folder / "single.wav", 0.5);

    const auto run = batch({out.string(), pack.string(), single.string(), "--jobs", "2"});

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files_below(out), (std::set<fs::path>{"a-Velloran-2x.wav", "sub/deeper/B-Velloran-2x.wav",
                                                    "sub/c-Velloran-2x.wav", "single-Velloran-2x.wav"}));
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    const std::string flac_line = "{\"input\": \"" + (pack / "sub" / "c.flac").string() + "\", \"output\": \"" +
                                  (out / "sub" / "c-Velloran-2x.wav").string() +
                                  "\", \"status\": \"done\", \"frames_in\": 13230, \"frames_out\": 26460, \"peak\": ";
    EXPECT_TRUE(line_for(run.out, pack / "sub" / "c.flac").starts_with(flac_line)) << run.out;
    EXPECT_TRUE(contains(line_for(run.out, single), "\"frames_out\": 44100, ")) << run.out;
    EXPECT_TRUE(lines.back().starts_with("{\"done\": 4, \"skipped\": 0, \"failed\": 0, \"seconds\": ")) << run.out;
    // One progress line per file when standard error is not a terminal.
    EXPECT_TRUE(contains(run.err, "1 of 4 · 25% · ")) << run.err;
    EXPECT_TRUE(contains(run.err, "4 of 4 · 100% · ")) << run.err;
    EXPECT_EQ(audio_engine::decode_audio(out / "sub" / "c-Velloran-2x.wav").audio.frames, 26460u);
}

// Two inputs with one output name, an undecodable file, and an output that exists already: each is
// reported on its own line and the good files are still stretched.
TEST(BatchCommand, ReportsEachProblemAndStretchesTheRest)
{
    const fixtures::ScratchFolder folder;
    const fs::path out = folder / "out";
    const fs::path first = write_note(folder / "x" / "kick.wav"), second = write_note(folder / "y" / "kick.wav", 0.3);
    const fs::path junk = folder / "junk.wav", kept = write_note(folder / "kept.wav");
    std::ofstream(junk) << "RIFF but not really";
    fs::create_directories(out);
    std::ofstream(out / "kept-Velloran-2x.wav") << "an earlier result";

    const auto run = batch({out.string(), first.string(), junk.string(), second.string(), kept.string()});

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(line_for(run.out, first), "\"status\": \"done\"")) << run.out;
    EXPECT_TRUE(contains(line_for(run.out, second),
                         "\"status\": \"failed\", \"error\": \"Another file in this batch is stretched to " +
                             (out / "kick-Velloran-2x.wav").string() + ". Rename one of them to stretch both.\""))
        << run.out;
    const auto alone = fixtures::run_cli({"stretch", junk.string(), (folder / "junk-out.wav").string()});
    ASSERT_EQ(alone.status, 1);
    EXPECT_TRUE(contains(line_for(run.out, junk), "\"error\": \"" + alone.err.substr(0, alone.err.size() - 1) +
                                                      "\", \"frames_in\": null, \"frames_out\": null, \"peak\": null, "))
        << run.out;
    EXPECT_TRUE(contains(line_for(run.out, kept), "\"status\": \"skipped\", \"frames_in\": null")) << run.out;
    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    EXPECT_TRUE(lines.back().starts_with("{\"done\": 1, \"skipped\": 1, \"failed\": 2, ")) << run.out;
    EXPECT_EQ(fixtures::file_bytes(out / "kept-Velloran-2x.wav"), "an earlier result");
    EXPECT_EQ(audio_engine::decode_audio(out / "kick-Velloran-2x.wav").audio.frames, 2 * note(0.4, 110).frames);

    const auto again = batch({out.string(), kept.string(), "--overwrite"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(line_for(again.out, kept), "\"status\": \"done\"")) << again.out;
    EXPECT_EQ(audio_engine::decode_audio(out / "kept-Velloran-2x.wav").audio.frames, 2 * note(0.4, 110).frames);
}

// OUTDIR that is a file is a usage error; one that cannot be made is the system's sentence; a
// sub-folder that cannot be made fails only the files that go there.
TEST(BatchCommand, OutputFoldersThatCannotBeWritten)
{
    const fixtures::ScratchFolder folder;
    const fs::path input = write_note(folder / "pack" / "sub" / "a.wav");
    write_note(folder / "pack" / "b.wav");
    const fs::path blocker = folder / "blocker";
    std::ofstream(blocker) << "a file";

    const auto on_file = batch({blocker.string(), input.string()});
    EXPECT_EQ(on_file.status, 2);
    EXPECT_TRUE(contains(on_file.err, "OUTDIR " + blocker.string() + " is not a folder")) << on_file.err;

    const auto under_file = batch({(blocker / "out").string(), input.string()});
    EXPECT_EQ(under_file.status, 1);
    EXPECT_EQ(under_file.err, "Not a directory: " + (blocker / "out").string() + "\n");
    EXPECT_EQ(under_file.out, "");

    const fs::path out = folder / "out";
    fs::create_directories(out);
    std::ofstream(out / "sub") << "a file where a folder should go";
    const auto blocked_sub = batch({out.string(), (folder / "pack").string()});
    EXPECT_EQ(blocked_sub.status, 1);
    EXPECT_TRUE(contains(line_for(blocked_sub.out, folder / "pack" / "sub" / "a.wav"), "\"status\": \"failed\", \"error\": \""))
        << blocked_sub.out;
    EXPECT_TRUE(contains(line_for(blocked_sub.out, folder / "pack" / "b.wav"), "\"status\": \"done\""))
        << blocked_sub.out;
}

// Results written into a folder inside the input folder are not inputs of the next run, however
// OUTDIR is spelled: a second run finds the earlier outputs and skips every input.
TEST(BatchCommand, OutputFolderInsideAnInputFolderIsNotScanned)
{
    const fixtures::ScratchFolder folder;
    const fs::path pack = folder / "pack", out = pack / "out";
    write_note(pack / "a.wav");
    write_note(pack / "sub" / "b.wav", 0.3);
    const std::set<fs::path> results{"a-Velloran-2x.wav", "sub/b-Velloran-2x.wav"};

    const auto first = batch({out.string(), pack.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(files_below(out), results);

    fs::create_directory_symlink(out, folder / "link-to-out");
    for (const fs::path& outdir : {out, folder / "link-to-out", pack / "sub" / ".." / "out"}) {
        SCOPED_TRACE(outdir);
        const auto again = batch({outdir.string(), pack.string()});
        EXPECT_EQ(again.status, 0) << again.err;
        const std::vector<std::string> lines = lines_of(again.out);
        ASSERT_EQ(lines.size(), 3u) << again.out;
        EXPECT_TRUE(lines.back().starts_with("{\"done\": 0, \"skipped\": 2, \"failed\": 0, ")) << again.out;
        EXPECT_EQ(files_below(out), results);
    }
}

// A ratio or mode that no file can be stretched with is a usage error found before anything is
// made or read: no OUTDIR, no empty copy of the folder tree.
TEST(BatchCommand, SettingsNoFileCanTakeAreUsageErrors)
{
    const fixtures::ScratchFolder folder;
    write_note(folder / "pack" / "sub" / "a.wav");
    const fs::path out = folder / "out";
    const struct {
        std::vector<std::string> settings;
        std::string message;
    } cases[] = {
        {{"--ratio", "5"}, "velloran-cli batch: --ratio needs a number from 1 to 4"},
        {{"--ratio", "0.5"}, "velloran-cli batch: --ratio needs a number from 1 to 4"},
        {{"--ratio", "nan"}, "velloran-cli batch: --ratio needs a number from 1 to 4"},
        {{"--mode", "bogus"}, "velloran-cli batch: --mode needs sustain, drums or traditional, not 'bogus'"},
        {{"--threads", "0"}, "velloran-cli batch: --threads needs at least 1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{out.string(), (folder / "pack").string()};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const auto run = batch(args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
}

// An output name longer than its folder allows fails that file before it is decoded and rendered,
// with the system's reason; the other files are stretched.
TEST(BatchCommand, ANameTooLongForItsFolderFailsBeforeTheRender)
{
    const fixtures::ScratchFolder folder;
    // 240 characters fit (with ".wav"), but not with "-Velloran-2x.wav" in place of ".wav".
    const fs::path long_name = write_note(folder / "in" / (std::string(240, 'k') + ".wav"));
    const fs::path fine = write_note(folder / "in" / "fine.wav");
    const fs::path out = folder / "out";

    const auto run = batch({out.string(), long_name.string(), fine.string()});

    EXPECT_EQ(run.status, 1) << run.err;
    const fs::path output = out / (std::string(240, 'k') + "-Velloran-2x.wav");
    EXPECT_TRUE(contains(line_for(run.out, long_name), "\"status\": \"failed\", \"error\": \"File name too long: " +
                                                           output.string() + "\", \"frames_in\": null, "))
        << run.out;
    EXPECT_TRUE(contains(line_for(run.out, fine), "\"status\": \"done\"")) << run.out;
}

// Ctrl+C while the input folders are still being looked through ends the run like any other stop:
// the summary is printed, nothing is stretched, and the exit status says the run did not finish.
TEST(BatchCommand, InterruptWhileLookingForInputsStillPrintsTheSummary)
{
    const fixtures::ScratchFolder folder;
    const fs::path in = folder / "in", out = folder / "out";
    // Enough directories that the scan is seen at work.
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) fs::create_directories(in / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
    write_note(in / "a.wav");

    const std::string out_path = folder / "stdout", err_path = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args{VELLORAN_CLI_PATH, "batch", out.string(), in.string()};
    std::vector<char*> argv;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The program at the lowest priority, so that this test is not kept waiting while the scan runs.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);

    // Interrupt once the program holds one of the input directories open: the scan is running.
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    bool scanning = false, ended = false;
    int wait_status = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !scanning && !ended && std::chrono::steady_clock::now() < deadline;) {
        std::error_code error;
        for (fs::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
            const std::string target = fs::read_symlink(it->path(), error).string();
            if (!error && target.starts_with(in.string() + "/d")) scanning = true;
        }
        if (!scanning) ended = waitpid(pid, &wait_status, WNOHANG) == pid;
    }
    if (scanning) kill(pid, SIGINT);
    if (!ended) waitpid(pid, &wait_status, 0);
    if (!scanning) GTEST_SKIP() << "the scan ended before it was seen at work";

    ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by the signal";
    EXPECT_EQ(WEXITSTATUS(wait_status), 1);
    const std::vector<std::string> lines = lines_of(fixtures::file_bytes(out_path));
    ASSERT_EQ(lines.size(), 1u) << fixtures::file_bytes(out_path);
    EXPECT_TRUE(lines.back().starts_with("{\"done\": 0, \"skipped\": 0, \"failed\": 0, ")) << lines.back();
    EXPECT_TRUE(contains(fixtures::file_bytes(err_path), "Stopped before all files to stretch were found.\n"))
        << fixtures::file_bytes(err_path);
    EXPECT_TRUE(files_below(out).empty());
}

// Ctrl+C in the middle: no new files start, running renders leave nothing behind, and the summary
// is still printed. Every file on disk is whole and was reported done.
TEST(BatchCommand, InterruptLeavesOnlyWholeReportedFiles)
{
    const fixtures::ScratchFolder folder;
    const fs::path out = folder / "out";
    std::vector<std::string> args{VELLORAN_CLI_PATH, "batch", out.string(), "--jobs", "2"};
    for (int i = 0; i < 24; ++i) args.push_back(write_note(folder / "in" / ("n" + std::to_string(i) + ".wav"), 1.5).string());

    const std::string out_path = folder / "stdout", err_path = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Interrupt as soon as the first file is reported.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (fixtures::file_bytes(out_path).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);

    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 1);
    const std::string stdout_text = fixtures::file_bytes(out_path);
    const std::vector<std::string> lines = lines_of(stdout_text);
    ASSERT_GE(lines.size(), 2u) << stdout_text;
    EXPECT_TRUE(lines.back().starts_with("{\"done\": " + std::to_string(lines.size() - 1) + ", \"skipped\": 0, \"failed\": 0, "))
        << stdout_text;
    EXPECT_LT(lines.size() - 1, 24u);
    EXPECT_TRUE(contains(fixtures::file_bytes(err_path), "Stopped: ")) << fixtures::file_bytes(err_path);
    std::set<fs::path> reported;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::size_t from = lines[i].find("\"output\": \"") + 11;
        reported.insert(fs::relative(lines[i].substr(from, lines[i].find('"', from) - from), out));
    }
    EXPECT_EQ(files_below(out), reported);
    for (const fs::path& name : reported) EXPECT_EQ(audio_engine::decode_audio(out / name).audio.frames, 2 * note(1.5, 110).frames);
}

// What batch writes is byte for byte what stretch writes, in every mode, one job or four at once.
TEST(BatchCommand, OutputsAreIdenticalToStretch)
{
    const fixtures::ScratchFolder folder;
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) inputs.push_back(write_note(folder / "in" / ("s" + std::to_string(i) + ".wav"), 0.3 + 0.2 * i, 60.0 + 30 * i).string());
    for (const char* mode : {"sustain", "drums", "traditional"}) {
        const std::vector<std::string> settings{"--ratio", "1.5", "--mode", mode, "--balance", "--tails"};
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(mode) + " --jobs " + jobs);
            const fs::path out = folder / (std::string(mode) + jobs);
            std::vector<std::string> args{out.string()};
            args.insert(args.end(), inputs.begin(), inputs.end());
            args.insert(args.end(), settings.begin(), settings.end());
            args.insert(args.end(), {"--jobs", jobs});
            const auto run = batch(args);
            ASSERT_EQ(run.status, 0) << run.err;
            for (const std::string& input : inputs) {
                const fs::path single = folder / "single.wav";
                std::vector<std::string> stretch{"stretch", input, single.string()};
                stretch.insert(stretch.end(), settings.begin(), settings.end());
                ASSERT_EQ(fixtures::run_cli(stretch).status, 0);
                const fs::path batched = out / (fs::path(input).stem().string() + "-Velloran-1.5x.wav");
                EXPECT_EQ(fixtures::file_bytes(batched), fixtures::file_bytes(single)) << batched;
            }
        }
    }
}

}  // namespace
}  // namespace velloran

// Where stretched files go and which paths must never be written: the proposed export name, and
// whether an output would land on a source file.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace velloran::pipeline {

// The name offered for a result: the input's stem, "-Velloran-", the ratio in its shortest form
// (1.5, 2), "x", "-crop" for a cropped selection, ".wav". kick.wav at 2x gives kick-Velloran-2x.wav.
std::filesystem::path proposed_output_name(const std::filesystem::path& input, double ratio, bool cropped = false);

// True when writing `output` would overwrite `input`: the same file, also through a link, or the same
// path spelled differently.
bool names_same_file(const std::filesystem::path& input, const std::filesystem::path& output);

// The files of a whole batch, to ask of many outputs at once whether one of them is a source: the
// same answer as names_same_file against every input, in one lookup each.
class SourceFiles {
public:
    void add(const std::filesystem::path& input);
    bool contains(const std::filesystem::path& output) const;

private:
    std::set<std::filesystem::path> resolved_;              // absolute, links and ".." resolved
    std::set<std::pair<unsigned long, unsigned long>> ids_;  // device and file number: hard links too
};

}  // namespace velloran::pipeline

// Which paths a batch must never write: whether an output would land on a source file.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace velloran::pipeline {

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

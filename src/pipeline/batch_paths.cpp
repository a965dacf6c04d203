/*
 * Decides whether a batch output would land on a source file by comparing resolved absolute paths
 * and, outside Windows, device and file numbers from `stat`. SourceFiles stores both for every
 * input, so each output costs two set lookups.
 */
#include "pipeline/batch_paths.h"

#include <optional>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace velloran::pipeline {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> resolved(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    // A path that cannot be resolved matches nothing by name.
    if (error) return std::nullopt;
    return result;
}

// The file's device and number, when it exists (links followed).
std::optional<std::pair<unsigned long, unsigned long>> file_id([[maybe_unused]] const fs::path& path)
{
#if defined(_WIN32)
    return std::nullopt;
#else
    struct stat status;
    // A missing file has no id, so an output not yet written can match only by resolved path.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::pair{static_cast<unsigned long>(status.st_dev), static_cast<unsigned long>(status.st_ino)};
#endif
}

}  // namespace

bool names_same_file(const fs::path& input, const fs::path& output)
{
    std::error_code error;
    // `equivalent` fails when either file is missing, so the resolved paths are compared next.
    if (fs::equivalent(input, output, error)) return true;
    const auto a = resolved(input);
    const auto b = resolved(output);
    return a && b && *a == *b;
}

void SourceFiles::add(const fs::path& input)
{
    if (auto path = resolved(input)) resolved_.insert(std::move(*path));
    if (auto id = file_id(input)) ids_.insert(*id);
}

bool SourceFiles::contains(const fs::path& output) const
{
    // Matching ids catch hard links, which differing paths would miss.
    if (const auto id = file_id(output); id && ids_.contains(*id)) return true;
    const auto path = resolved(output);
    return path && resolved_.contains(*path);
}

}  // namespace velloran::pipeline

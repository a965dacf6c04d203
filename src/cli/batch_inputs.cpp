#include "cli/batch_inputs.h"

#include "library/output_name.h"
#include "library/path_text.h"
#include "pipeline/batch_paths.h"

#include <algorithm>
#include <optional>

namespace velloran::cli {
namespace {

namespace fs = std::filesystem;

// Where the output folder lies inside `folder`, relative to it, when it lies strictly inside; both are
// compared with their links resolved. Nothing when it lies elsewhere or is the folder itself.
std::optional<fs::path> place_inside(const fs::path& folder, const fs::path& real_output_folder)
{
    std::error_code error;
    const fs::path real_folder = fs::weakly_canonical(folder, error);
    if (error) return std::nullopt;
    const fs::path inside = real_output_folder.lexically_relative(real_folder);
    if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
    return inside;
}

// Whether the relative `path` is `folder` or lies below it.
bool is_within(const fs::path& path, const fs::path& folder)
{
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

BatchInputs batch_inputs(const std::vector<std::string>& inputs, const fs::path& output_folder, double ratio,
                         const sample_library::CancelCheck& cancelled)
{
    BatchInputs found;
    std::error_code error;
    const fs::path real_output_folder = fs::weakly_canonical(output_folder, error);
    for (const std::string& input : inputs) {
        if (cancelled && cancelled()) {
            found.stopped = true;
            break;
        }
        if (!fs::is_directory(input, error)) {
            // Anything else is read as a file, and a missing one fails as a single stretch would.
            found.jobs.push_back({input, output_folder / sample_library::proposed_output_name(input, ratio)});
            continue;
        }
        const sample_library::ScanResult scan = sample_library::scan_folders({input}, cancelled);
        if (cancelled && cancelled()) {
            found.stopped = true;
            break;
        }
        for (const std::string& reason : scan.errors) found.unreadable.emplace_back(input, reason);
        // Record paths are absolute and normalised without resolving links; so is the root here.
        fs::path root = fs::absolute(input, error).lexically_normal();
        if (root.has_relative_path() && !root.has_filename()) root = root.parent_path();  // "pack/" as "pack"
        // An OUTDIR inside the folder holds results of earlier runs, never inputs. The walk enters no
        // links, so a record's place below the root is also its place below the resolved root.
        const std::optional<fs::path> results = place_inside(root, real_output_folder);
        for (const sample_library::SampleRecord& record : scan.records) {
            const fs::path relative = sample_library::text_path(record.path).lexically_relative(root);
            if (results && is_within(relative, *results)) continue;
            found.jobs.push_back({fs::path(input) / relative,
                                  output_folder / relative.parent_path() / sample_library::proposed_output_name(relative, ratio)});
        }
    }
    return found;
}

}  // namespace velloran::cli

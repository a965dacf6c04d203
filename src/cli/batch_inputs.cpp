#include "cli/batch_inputs.h"

#include "library/folder_scan.h"
#include "library/path_text.h"
#include "pipeline/batch_paths.h"

namespace velloran::cli {

namespace fs = std::filesystem;

BatchInputs batch_inputs(const std::vector<std::string>& inputs, const fs::path& output_folder, double ratio)
{
    BatchInputs found;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            // Anything else is read as a file, and a missing one fails as a single stretch would.
            found.jobs.push_back({input, output_folder / pipeline::proposed_output_name(input, ratio)});
            continue;
        }
        const sample_library::ScanResult scan = sample_library::scan_folders({input});
        for (const std::string& reason : scan.errors) found.unreadable.emplace_back(input, reason);
        // Record paths are absolute and normalised without resolving links; so is the root here.
        fs::path root = fs::absolute(input, error).lexically_normal();
        if (root.has_relative_path() && !root.has_filename()) root = root.parent_path();  // "pack/" as "pack"
        for (const sample_library::SampleRecord& record : scan.records) {
            const fs::path relative = sample_library::text_path(record.path).lexically_relative(root);
            found.jobs.push_back({fs::path(input) / relative,
                                  output_folder / relative.parent_path() / pipeline::proposed_output_name(relative, ratio)});
        }
    }
    return found;
}

}  // namespace velloran::cli

// What `velloran-cli batch` stretches and where each result goes: a file given directly goes into
// the output folder itself; a folder contributes the audio files the library scan finds below it,
// each under its own sub-folder of the output folder, except the files inside the output folder
// itself when it lies within an input folder.
#pragma once

#include "library/folder_scan.h"
#include "pipeline/batch.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velloran::cli {

struct BatchInputs {
    std::vector<pipeline::BatchJob> jobs;
    // Folders, or directories below them, that could not be listed: the INPUT and the reason.
    std::vector<std::pair<std::string, std::string>> unreadable;
    bool stopped = false;  // `cancelled` answered yes before every input was looked through
};

// `cancelled` is asked before each input and at every folder and directory of the scan; once it
// answers yes the search ends, keeping what was found before the input it stopped in.
BatchInputs batch_inputs(const std::vector<std::string>& inputs, const std::filesystem::path& output_folder,
                         double ratio, const sample_library::CancelCheck& cancelled = {});

}  // namespace velloran::cli

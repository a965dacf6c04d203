// What `velloran-cli batch` stretches and where each result goes: a file given directly goes into
// the output folder itself; a folder contributes the audio files the library scan finds below it,
// each under its own sub-folder of the output folder.
#pragma once

#include "pipeline/batch.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velloran::cli {

struct BatchInputs {
    std::vector<pipeline::BatchJob> jobs;
    // Folders, or directories below them, that could not be listed: the INPUT and the reason.
    std::vector<std::pair<std::string, std::string>> unreadable;
};

BatchInputs batch_inputs(const std::vector<std::string>& inputs, const std::filesystem::path& output_folder,
                         double ratio);

}  // namespace velloran::cli

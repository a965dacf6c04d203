// The result leaves the app as a file: dragged into another program or copied to the clipboard,
// it is written into a folder of the app's own in the user's cache folder, one subfolder per
// result, and whatever there is older than a day is removed at the next start.
#pragma once

#include "audio/audio_buffer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>

class QMimeData;

namespace velloran::app::drag_out {

inline constexpr std::chrono::hours KEEP_FOR{24};

// "drag" in the app's folder of the user's cache folder (named like the user data folder's).
std::filesystem::path default_folder();

// Removes every entry of `folder` last changed more than KEEP_FOR before now. Never fails: what
// cannot be read or removed stays.
void remove_old(const std::filesystem::path& folder);

// A new, uniquely named subfolder of `folder` (made with it when missing), so a file dropped into
// another program earlier is never overwritten. Throws a UserError with the system's text.
std::filesystem::path new_subfolder(const std::filesystem::path& folder);

// Tells one result from another: its samples, channels and rate.
std::uint64_t fingerprint(const AudioBuffer& audio, int rate);

// The file as a file URL, the way file managers and audio programs take dropped files.
QMimeData* file_mime(const std::filesystem::path& file);

}  // namespace velloran::app::drag_out

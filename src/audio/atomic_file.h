// Replacing a file so that it appears whole or not at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace velloran {

// Writes `pieces`, one after another, to a new uniquely named file in the target's folder and renames
// it over `target`. On any failure the temporary file is removed, an existing target is left as it
// was, and a FileError naming `target` is thrown. The new file gets the permissions of any newly
// created file (0666 less the umask). A target that is a symbolic link keeps the link: the file it
// points to is replaced.
void replace_file(const std::filesystem::path& target, std::initializer_list<std::span<const std::byte>> pieces);

}  // namespace velloran

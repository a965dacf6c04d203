// Replacing a file so that it appears whole or not at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace velloran {

// Writes `pieces`, one after another, to a new file in the target's folder that then replaces
// `target`. On Linux the new file has no name until it is complete, so even a killed process leaves
// nothing behind; elsewhere it is a uniquely named file, removed again on SIGTERM, SIGINT and
// SIGHUP. On any failure the temporary file is removed, an existing target is left as it was, and a
// FileError naming `target` is thrown. A replaced file's permission bits carry over to the new one; a
// new file gets `new_file_permissions`, or while those are unknown the bits of any new file (0666 less
// the umask). A target that is a symbolic link keeps the link: the file it points to is replaced.
void replace_file(const std::filesystem::path& target, std::initializer_list<std::span<const std::byte>> pieces,
                  std::filesystem::perms new_file_permissions = std::filesystem::perms::unknown);

// Throws the FileError that replace_file would throw for `target` before writing anything: its
// folder is missing or not writable, or the target exists and is not a regular file or is
// write-protected. Lets a caller fail at once rather than after the work that makes the bytes.
void check_replaceable(const std::filesystem::path& target);

}  // namespace velloran

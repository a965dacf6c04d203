// Reading one directory's entries without following links, in the platform's own path form so that
// names that are not valid text can still be entered.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace velloran::sample_library {

using NativePath = std::filesystem::path::string_type;  // bytes on POSIX systems, UTF-16 on Windows
using NativeName = std::basic_string_view<std::filesystem::path::value_type>;

enum class EntryKind {
    directory,       // a directory itself, to be entered
    directory_link,  // a symbolic link or junction that leads to a directory: never entered
    file,            // everything else: files, links to files, broken links, entries that cannot be examined
};

using EntryVisitor = std::function<void(NativeName name, EntryKind kind)>;

// Calls `visit` for each entry of `directory` but "." and "..", in listing order. Returns the
// system's error when the directory cannot be opened or read to its end (some entries may have been
// visited by then).
std::error_code list_directory(const NativePath& directory, const EntryVisitor& visit);

// `directory` joined with one of its entry names, as std::filesystem::path's operator/ joins them.
NativePath child_path(const NativePath& directory, NativeName name);

}  // namespace velloran::sample_library

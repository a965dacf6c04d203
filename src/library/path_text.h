// Paths as name text (library/utf8.h) and back, keeping every file name: on POSIX systems the file
// system's own bytes, so a name that is not valid UTF-8 still names its own file; on Windows UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velloran::sample_library {

inline std::string path_text(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

inline std::filesystem::path text_path(std::string_view text)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

// A path as this system compares paths: Windows ignores letter case and takes both separators.
std::string path_identity(std::string_view path);

}  // namespace velloran::sample_library

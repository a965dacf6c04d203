// Errors of the file system, passed on with the platform's own text and the path they concern.
#pragma once

#include "audio/audio_buffer.h"

#include <filesystem>
#include <system_error>

namespace velloran {

// The message is the platform's text followed by the path, e.g.
// "No such file or directory: /home/me/kick.wav". A UserError, so it is shown verbatim like the rest;
// catch FileError first where the two need telling apart.
class FileError : public UserError {
public:
    FileError(const std::filesystem::path& path, std::error_code code);

    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
};

// Conditions of the file system that have no errno of their own.
enum class FileErrc {
    not_regular_file = 1,  // a FIFO, a device or a socket where a file is read or written
};
std::error_code make_error_code(FileErrc code);

// Throws a FileError for `path` from an errno value (as left by a failed system call).
[[noreturn]] void throw_file_error(const std::filesystem::path& path, int errno_value);

// Throws a FileError for `path` from the error code of a std::filesystem call.
[[noreturn]] void throw_file_error(const std::filesystem::path& path, std::error_code code);

}  // namespace velloran

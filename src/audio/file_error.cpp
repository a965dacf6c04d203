#include "audio/file_error.h"

namespace velloran {

FileError::FileError(const std::filesystem::path& path, std::error_code code)
    : UserError(code.message() + ": " + path.string()), path_(path), code_(code)
{
}

void throw_file_error(const std::filesystem::path& path, int errno_value)
{
    throw FileError(path, std::error_code(errno_value, std::system_category()));
}

void throw_file_error(const std::filesystem::path& path, std::error_code code) { throw FileError(path, code); }

}  // namespace velloran

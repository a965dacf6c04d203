/*
 * Builds the FileError text from a std::error_code: errno values use the platform's system
 * category, and FileErrc conditions use a category of their own whose message names them.
 */
#include "audio/file_error.h"

#include <string>

namespace velloran {
namespace {

class FileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "velloran file"; }
    std::string message(int code) const override
    {
        switch (static_cast<FileErrc>(code)) {
        case FileErrc::not_regular_file: return "Not a regular file";
        }
        return "Unknown file error";
    }
};

}  // namespace

std::error_code make_error_code(FileErrc code)
{
    // One static instance, built on first use, so every FileErrc code refers to the same category
    // object, which error_code comparison relies on.
    static const FileCategory category;
    return {static_cast<int>(code), category};
}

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

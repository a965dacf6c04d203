/*
 * Builds the key paths are compared by: on Windows lower-cased with each '/' made '\', elsewhere
 * the bytes unchanged.
 */
#include "library/path_text.h"

#include "library/filename_hints.h"

#include <algorithm>

namespace velloran::sample_library {

std::string path_identity(std::string_view path)
{
#ifdef _WIN32
    std::string identity = lower_cased(path);
    std::ranges::replace(identity, '/', '\\');
    return identity;
#else
    return std::string(path);
#endif
}

}  // namespace velloran::sample_library

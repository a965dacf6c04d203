#include "audio/sndfile_library.h"

#include "audio/audio_buffer.h"

#include <dlfcn.h>

#include <string>

namespace velloran::audio_engine {
namespace {

constexpr const char* LIBRARY_NAME = "libsndfile.so.1";

[[noreturn]] void fail()
{
    const char* reason = dlerror();
    throw UserError(std::string("The audio decoder could not be loaded: ") + (reason ? reason : LIBRARY_NAME));
}

template <typename Function>
Function symbol(void* library, const char* name)
{
    void* address = dlsym(library, name);
    if (address == nullptr) fail();
    return reinterpret_cast<Function>(address);
}

// The library stays loaded until the process ends.
SndfileLibrary load()
{
    void* library = dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail();
    return {symbol<decltype(&sf_open)>(library, "sf_open"), symbol<decltype(&sf_readf_float)>(library, "sf_readf_float"),
            symbol<decltype(&sf_error)>(library, "sf_error"), symbol<decltype(&sf_close)>(library, "sf_close")};
}

}  // namespace

const SndfileLibrary& sndfile_library()
{
    // A failed load throws out of the initialisation, so the next call tries again.
    static const SndfileLibrary library = load();
    return library;
}

}  // namespace velloran::audio_engine

// libsndfile, opened on first use rather than at program start. It pulls in the FLAC, Vorbis, Opus
// and MP3 libraries, and loading them all costs every start of the program several milliseconds,
// while WAV files, the common case, are read without it.
#pragma once

#include <sndfile.h>

namespace velloran::audio_engine {

struct SndfileLibrary {
    decltype(&sf_open) open;
    decltype(&sf_readf_float) readf_float;
    decltype(&sf_error) error;
    decltype(&sf_close) close;
};

// The library's functions, loaded once per process. Throws UserError, with the loader's reason, when
// the library cannot be opened.
const SndfileLibrary& sndfile_library();

}  // namespace velloran::audio_engine

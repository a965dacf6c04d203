// Feeds arbitrary bytes, as the content of a file, to the decoders of every non-WAV file (FLAC,
// MPEG audio, Ogg and libsndfile's other containers). The bytes live in a memory-backed file, so the
// decoders read them through a descriptor as they read a file on disk. Half the inputs (by the
// parity of their length) count as named ".mp3", so the MPEG fallback is fuzzed too.
#include "audio/stream_decoders.h"
#include "buffer_rules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace velloran;
using namespace velloran::audio_engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("decode-stream-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("decode_stream_fuzz: cannot fill the memory file");
        std::abort();
    }
    try {
        if (!fuzz::obeys_buffer_rules(decode_stream(fd, size, size % 2 == 0))) std::abort();
    } catch (const UserError&) {
        // Refusing a bad file with its sentence is the expected outcome for most inputs.
    }
    return 0;
}

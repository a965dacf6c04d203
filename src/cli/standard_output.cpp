/*
 * Collects standard output in a 65,536-byte array and writes it to descriptor 1 with write(2) when
 * the array fills or the stream flushes. drain keeps the errno of the first failed write, and
 * finish flushes and returns it.
 */
#include "cli/standard_output.h"

#include <cerrno>
#include <unistd.h>

namespace velloran::cli {

StandardOutput::StandardOutput() : stream_(&buffer_) {}

int StandardOutput::finish()
{
    stream_.flush();
    return buffer_.error();
}

StandardOutput::Buffer::Buffer() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }

StandardOutput::Buffer::int_type StandardOutput::Buffer::overflow(int_type c)
{
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StandardOutput::Buffer::sync() { return drain() ? 0 : -1; }

bool StandardOutput::Buffer::drain()
{
    const char* next = pbase();
    while (error_ == 0 && next < pptr()) {
        const ssize_t written = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
        if (written < 0 && errno == EINTR) continue;
        // A write that returns 0 makes no progress, so it is recorded as ENOSPC and the loop ends
        // instead of retrying.
        if (written <= 0) error_ = written < 0 ? errno : ENOSPC;
        else next += written;
    }
    // The array is reset even after a failure, so later output is dropped rather than overflowing
    // it.
    setp(bytes_.data(), bytes_.data() + bytes_.size());
    return error_ == 0;
}

}  // namespace velloran::cli

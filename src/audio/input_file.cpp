#include "audio/input_file.h"

#include "audio/file_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velloran::audio_engine {

InputFile::InputFile(const std::filesystem::path& path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type could be checked.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw_file_error(path, errno);
    struct stat info {};
    const int error = ::fstat(fd_, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        if (error != 0) throw_file_error(path, error);
        throw FileError(path, make_error_code(FileErrc::not_regular_file));
    }
    // Reads of a regular file never block; the flag goes so the decoders see an ordinary descriptor.
    ::fcntl(fd_, F_SETFL, 0);
    size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() { ::close(fd_); }

}  // namespace velloran::audio_engine

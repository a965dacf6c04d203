#include "audio/audio_files.h"

#include "audio/file_error.h"
#include "audio/wave_parser.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velloran::audio_engine {
namespace {

// A file open for the lifetime of the object, read front to back.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw_file_error(path, errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            const int error = errno;
            ::close(fd_);
            throw_file_error(path, error);
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override { ::close(fd_); }

    std::size_t read(std::span<std::byte> out) override
    {
        std::size_t filled = 0;
        while (filled < out.size()) {
            const ssize_t count = ::read(fd_, out.data() + filled, out.size() - filled);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throw_file_error(path_, errno);
            if (count == 0) break;
            filled += static_cast<std::size_t>(count);
        }
        position_ += filled;
        return filled;
    }

    void skip(std::uint64_t count) override
    {
        // Seeking past the end is allowed; the next read then finds nothing.
        if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) throw_file_error(path_, errno);
        position_ += count;
    }

    std::uint64_t remaining() const override { return position_ < size_ ? size_ - position_ : 0; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace

DecodedAudio read_wave(const std::filesystem::path& path)
{
    FileSource source(path);
    return parse_wave(source);
}

}  // namespace velloran::audio_engine

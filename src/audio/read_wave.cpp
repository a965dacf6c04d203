#include "audio/audio_files.h"

#include "audio/file_error.h"
#include "audio/input_file.h"
#include "audio/wave_parser.h"

#include <cerrno>
#include <unistd.h>

namespace velloran::audio_engine {
namespace {

// A file open for the lifetime of the object, read front to back with one step back to the samples.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path) : path_(path), file_(path), size_(file_.size()) {}

    std::size_t read(std::span<std::byte> out) override
    {
        std::size_t filled = 0;
        while (filled < out.size()) {
            const ssize_t count = ::read(file_.descriptor(), out.data() + filled, out.size() - filled);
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
        if (::lseek(file_.descriptor(), static_cast<off_t>(count), SEEK_CUR) < 0) throw_file_error(path_, errno);
        position_ += count;
    }

    std::uint64_t remaining() const override { return position_ < size_ ? size_ - position_ : 0; }

    std::uint64_t position() const override { return position_; }

    void seek(std::uint64_t offset) override
    {
        if (::lseek(file_.descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0) throw_file_error(path_, errno);
        position_ = offset;
    }

private:
    std::filesystem::path path_;
    InputFile file_;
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

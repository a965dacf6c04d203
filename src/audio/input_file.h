// An audio file opened for reading, refused at once unless it is a regular file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velloran::audio_engine {

// Opens `path` read-only. A FIFO, a device or a socket is refused with a FileError naming the path
// before anything is read from it (opening a FIFO does not wait for a writer). Closed on destruction.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    int descriptor() const { return fd_; }
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace velloran::audio_engine

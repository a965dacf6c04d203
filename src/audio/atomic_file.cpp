#include "audio/atomic_file.h"

#include "audio/file_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace velloran {
namespace {

namespace fs = std::filesystem;

// Where the bytes finally go: through a symbolic link to the file it names, as writing in place would.
fs::path destination_of(const fs::path& target)
{
    std::error_code error;
    if (!fs::is_symlink(target, error)) return target;
    const fs::path resolved = fs::weakly_canonical(target, error);
    return error ? target : resolved;
}

// A file opened for writing that is removed again unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& beside)
    {
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
            // The name is cut short so the suffix never pushes it past the file system's limit. Built
            // by appending: "." + name trips a false -Wrestrict in g++ 12 at -O3.
            std::string name = ".";
            name += beside.filename().string().substr(0, 200);
            name += suffix;
            path_ = beside.parent_path() / name;
            // 0666 lets the umask decide the permissions, as for any new file.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) throw_file_error(beside, errno);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }

    // Returns 0 on success, else the errno value of the failed call.
    int write(std::span<const std::byte> bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return written < 0 ? errno : ENOSPC;
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return 0;
    }

    // Closes the file (where some file systems report late write errors) and renames it over `target`.
    int commit(const fs::path& target)
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return errno;
        if (std::rename(path_.c_str(), target.c_str()) != 0) return errno;
        committed_ = true;
        return 0;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

void replace_file(const fs::path& target, std::initializer_list<std::span<const std::byte>> pieces)
{
    const fs::path destination = destination_of(target);
    TemporaryFile file(destination);
    for (const auto& piece : pieces)
        if (const int error = file.write(piece)) throw_file_error(target, error);
    if (const int error = file.commit(destination)) throw_file_error(target, error);
}

}  // namespace velloran

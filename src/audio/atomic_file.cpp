#include "audio/atomic_file.h"

#include "audio/cleanup_on_signal.h"
#include "audio/file_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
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

fs::path folder_of(const fs::path& destination)
{
    return destination.has_parent_path() ? destination.parent_path() : fs::path(".");
}

// The checks of check_replaceable on the resolved destination, errors naming `target`. Returns the
// permission bits of the file to be replaced, or nothing when there is none yet.
std::optional<mode_t> check_destination(const fs::path& destination, const fs::path& target)
{
    std::optional<mode_t> replaced_mode;
    struct stat info {};
    if (::stat(destination.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw_file_error(target, EISDIR);
        // A FIFO or a device would be swapped for a regular file, not written to.
        if (!S_ISREG(info.st_mode)) throw FileError(target, make_error_code(FileErrc::not_regular_file));
        // Write-protected: decided by the mode bits, since access() grants root everything, and by
        // access() for whoever the bits do not let write.
        if ((info.st_mode & 0222) == 0) throw_file_error(target, EACCES);
        if (::access(destination.c_str(), W_OK) != 0) throw_file_error(target, errno);
        replaced_mode = info.st_mode & 0777;
    } else if (errno != ENOENT) {
        throw_file_error(target, errno);
    }
    const fs::path folder = folder_of(destination);
    if (::stat(folder.c_str(), &info) != 0) throw_file_error(target, errno);
    if (!S_ISDIR(info.st_mode)) throw_file_error(target, ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) throw_file_error(target, errno);
    return replaced_mode;
}

// A name beside `destination` that no file has yet: hidden, with a random suffix, cut short so the
// suffix never pushes it past the file system's limit.
fs::path temporary_name(const fs::path& destination)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    // Built by appending: "." + name trips a false -Wrestrict in g++ 12 at -O3.
    std::string name = ".";
    name += destination.filename().string().substr(0, 200);
    name += suffix;
    return folder_of(destination) / name;
}

// The new file while it is written: unnamed where the system allows, else named and removed on a
// signal; removed again unless committed. Errors are errno values (0 for success), so that the caller
// names the target in its FileError.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& destination) : destination_(destination)
    {
#ifdef O_TMPFILE
        // 0666 lets the umask decide the permissions, as for any new file.
        fd_ = ::open(folder_of(destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        // File systems without unnamed files say so in one of these ways; they get a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = errno;
            return;
        }
#endif
        error_ = create_named();
        if (error_ == 0) removal_.emplace(named_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!named_.empty()) ::unlink(named_.c_str());
    }

    int error() const { return error_; }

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

    // Gives the file `mode` (when set), closes it and renames it over the destination.
    int commit(std::optional<mode_t> mode)
    {
        if (mode && ::fchmod(fd_, *mode) != 0) return errno;
        if (named_.empty()) {
            // An unnamed file is linked to a temporary name first (linking cannot replace a file,
            // renaming can) and renamed at once, so that the name lives as briefly as it can, even
            // for a SIGKILL. Unnamed files exist on local file systems only, whose close reports no
            // late write errors, so it may come after the rename.
            if (const int error = link_unnamed()) return error;
            if (std::rename(named_.c_str(), destination_.c_str()) != 0) return errno;
            named_.clear();
            return close_file();
        }
        if (const int error = close_file()) return error;  // where some file systems report late write errors
        if (std::rename(named_.c_str(), destination_.c_str()) != 0) return errno;
        named_.clear();
        return 0;
    }

private:
    int close_file()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) != 0 ? errno : 0;
    }

    int create_named()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = temporary_name(destination_);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                named_ = name;
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    // Through /proc, which needs no privilege (linking the descriptor itself needs CAP_DAC_READ_SEARCH).
    int link_unnamed()
    {
        const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = temporary_name(destination_);
            // Covered from before the name exists, so no signal can come between.
            removal_.emplace(name);
            if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                named_ = name;
                return 0;
            }
            const int error = errno;
            removal_.reset();
            if (error != EEXIST) return error;
        }
        return EEXIST;
    }

    fs::path destination_;
    int fd_ = -1;
    int error_ = 0;
    fs::path named_;  // the file's name while it has one and is not yet in place
    std::optional<RemoveOnSignal> removal_;
};

}  // namespace

void check_replaceable(const fs::path& target) { check_destination(destination_of(target), target); }

void replace_file(const fs::path& target, std::initializer_list<std::span<const std::byte>> pieces,
                  fs::perms new_file_permissions)
{
    const fs::path destination = destination_of(target);
    std::optional<mode_t> mode = check_destination(destination, target);
    if (!mode && new_file_permissions != fs::perms::unknown) mode = static_cast<mode_t>(new_file_permissions);
    TemporaryFile file(destination);
    if (const int error = file.error()) throw_file_error(target, error);
    for (const auto& piece : pieces)
        if (const int error = file.write(piece)) throw_file_error(target, error);
    if (const int error = file.commit(mode)) throw_file_error(target, error);
}

}  // namespace velloran

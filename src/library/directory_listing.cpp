/*
 * Lists one directory and sorts each entry into directory, directory link or file. On Windows this
 * uses std::filesystem. Elsewhere it uses opendir, readdir and fstatat, taking the entry type from
 * the listing when it is given. Each entry is passed to the visitor as it is read, and an open or
 * read error is returned only after the visits.
 */
#include "library/directory_listing.h"

#if defined(_WIN32)
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace velloran::sample_library {

#if defined(_WIN32)

namespace fs = std::filesystem;

namespace {

// Symbolic links and junctions (directory mount points) both lead elsewhere.
bool is_link(const fs::directory_entry& entry, std::error_code& error)
{
#if defined(_MSC_VER)
    // symlink_status does not follow the entry, so a junction is seen as itself; this check exists
    // only under MSVC.
    if (entry.symlink_status(error).type() == fs::file_type::junction) return true;
#endif
    return entry.is_symlink(error);
}

}  // namespace

std::error_code list_directory(const NativePath& directory, const EntryVisitor& visit)
{
    std::error_code error;
    fs::directory_iterator it(fs::path(directory), error);
    // The loop stops at the first iteration error, and that error is what the function returns.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        // type_error is never checked, so a failed status query leaves the kind at file.
        std::error_code type_error;  // an entry that vanished or cannot be examined counts as a file
        EntryKind kind = EntryKind::file;
        if (is_link(entry, type_error)) {
            if (entry.is_directory(type_error)) kind = EntryKind::directory_link;
        } else if (entry.is_directory(type_error)) {
            kind = EntryKind::directory;
        }
        visit(entry.path().filename().native(), kind);
    }
    return error;
}

NativePath child_path(const NativePath& directory, NativeName name) { return (fs::path(directory) / name).native(); }

#else

namespace {

// A link is looked through only to learn whether it leads to a directory.
EntryKind link_kind(int directory_fd, const char* name)
{
    struct stat target;
    return fstatat(directory_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode) ? EntryKind::directory_link
                                                                                   : EntryKind::file;
}

// The listing's own type when the file system gives one (no system call), else the entry's status.
EntryKind entry_kind(DIR* listing, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_DIR: return EntryKind::directory;
    case DT_LNK: return link_kind(dirfd(listing), entry.d_name);
    case DT_UNKNOWN: break;
    default: return EntryKind::file;
    }
    struct stat status;
    // AT_SYMLINK_NOFOLLOW examines the link itself, so a link is only followed through link_kind.
    if (fstatat(dirfd(listing), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::file;
    if (S_ISLNK(status.st_mode)) return link_kind(dirfd(listing), entry.d_name);
    return S_ISDIR(status.st_mode) ? EntryKind::directory : EntryKind::file;
}

// Only the exact names "." and ".." match; "..x" and ".a" are visited.
bool is_dot_or_dot_dot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

}  // namespace

std::error_code list_directory(const NativePath& directory, const EntryVisitor& visit)
{
    DIR* listing = opendir(directory.c_str());
    if (!listing) return {errno, std::generic_category()};
    int read_error = 0;
    while (true) {
        // readdir returns null both at the end and on error, so errno must be cleared first to
        // tell them apart.
        errno = 0;
        const dirent* entry = readdir(listing);
        if (!entry) {
            read_error = errno;
            break;
        }
        if (!is_dot_or_dot_dot(entry->d_name)) visit(entry->d_name, entry_kind(listing, *entry));
    }
    // The handle is closed on both paths, including after a read error.
    closedir(listing);
    if (read_error != 0) return {read_error, std::generic_category()};
    return {};
}

NativePath child_path(const NativePath& directory, NativeName name)
{
    NativePath child;
    child.reserve(directory.size() + 1 + name.size());
    child += directory;
    // "/a" + "b" gives "/a/b", "/" + "b" gives "/b", and "" + "b" gives "b".
    if (!directory.empty() && directory.back() != '/') child += '/';
    child += name;
    return child;
}

#endif

}  // namespace velloran::sample_library

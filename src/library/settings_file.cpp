/*
 * Reads, preserves and writes the user's settings files. read_settings_file tells a missing file
 * apart from one that exists but cannot be read. Before anything new is written over damaged
 * contents, keep_damaged_file saves them beside the file as NAME.unreadable-stamp, reusing an
 * identical earlier copy. write_settings_file then replaces the file in one step through
 * replace_file.
 */
#include "library/settings_file.h"

#include "audio/atomic_file.h"
#include "audio/file_error.h"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    // "%Y%m%d-%H%M%S" is 15 characters, which fits in the 32-byte buffer. The stamp has one-second
    // resolution.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::optional<std::string> file_bytes(const fs::path& path)
{
    std::error_code error;
    // A directory or other non-regular entry yields nothing, which read_settings_file reports as
    // unreadable.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end normally sets eofbit; only badbit marks a failed read.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A copy kept earlier that holds exactly `bytes`.
std::optional<fs::path> earlier_copy(const fs::path& path, const std::string& bytes)
{
    const std::string prefix = path.filename().string() + ".unreadable-";
    std::error_code error;
    // A scan error ends the loop with no match, so a fresh copy is made instead.
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        // An unreadable candidate yields no bytes and so never matches.
        if (file_bytes(it->path()) == bytes) return it->path();
    }
    return std::nullopt;
}

}  // namespace

SettingsFileBytes read_settings_file(const fs::path& path)
{
    std::error_code error;
    // Nothing there, or a link whose target is missing, counts as missing: both give no bytes and
    // `unreadable` false.
    if (!fs::exists(fs::symlink_status(path, error)) || (fs::is_symlink(path, error) && !fs::exists(path, error)))
        return {};
    std::optional<std::string> bytes = file_bytes(path);
    // Braced initialisers run left to right, and a moved-from optional stays engaged, so the flag
    // reflects whether reading succeeded.
    return {std::move(bytes), !bytes.has_value()};
}

fs::path keep_damaged_file(const fs::path& path)
{
    const fs::path kept = path.parent_path() / (path.filename().string() + ".unreadable-" + timestamp());
    if (const std::optional<std::string> bytes = file_bytes(path)) {
        if (std::optional<fs::path> earlier = earlier_copy(path, *bytes)) return *earlier;
        std::error_code error;
        // The original stays in place, so the next write replaces it while the copy holds the old
        // bytes.
        fs::copy_file(path, kept, error);
        if (error) throw_file_error(kept, error);
        return kept;
    }
    // What cannot be read cannot be copied: the file itself moves aside, out of the way of the next write.
    std::error_code error;
    fs::rename(path, kept, error);
    if (error) throw_file_error(path, error);
    return kept;
}

std::string damaged_file_notice(std::string_view what, const fs::path& kept)
{
    return "Your " + std::string(what) + " could not be read; the old file was kept as " + kept.filename().string() + ".";
}

void write_settings_file(const fs::path& path, std::string_view document)
{
    // A bare file name has no parent path, so its folder is the current one.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw_file_error(folder, error);
    // Owner-only: the file names the user's folders and files.
    replace_file(path, {std::as_bytes(std::span(document.data(), document.size()))},
                 fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace velloran::sample_library

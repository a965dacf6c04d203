/*
 * Writes stretched results out as files that other programs can take by drag or clipboard. Each
 * result gets a fresh, uniquely named subfolder under a "drag" folder in the cache location, and
 * entries older than KEEP_FOR are pruned from it. A hash of the samples, channel count and rate
 * identifies a result, and the file's path is handed out as a file URL in mime data.
 */
#include "app/drag_out.h"

#include "app/preferences.h"
#include "audio/file_error.h"

#include <QDir>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <string_view>

namespace velloran::app::drag_out {

std::filesystem::path default_folder()
{
    const std::filesystem::path data = preferences::data_directory();
    const std::filesystem::path cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdU16String();
    // Repeats the data folder's last two path parts: a data folder ".../A/B" gives cache/A/B/drag.
    return cache / data.parent_path().filename() / data.filename() / "drag";
}

void remove_old(const std::filesystem::path& folder)
{
    const auto oldest_kept = std::filesystem::file_time_type::clock::now() - KEEP_FOR;
    std::error_code error;
    // An error opening or advancing the listing ends the loop quietly, keeping the promise never
    // to fail.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        const auto changed = std::filesystem::last_write_time(entry->path(), ignored);
        // Entries whose time cannot be read are kept; remove_all takes a subfolder with everything
        // in it.
        if (!ignored && changed < oldest_kept) std::filesystem::remove_all(entry->path(), ignored);
    }
}

std::filesystem::path new_subfolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw_file_error(folder, error);
    // QTemporaryDir replaces the trailing XXXXXX with random characters to make the name unique.
    QTemporaryDir made(QString::fromStdU16String((folder / "XXXXXX").u16string()));
    if (!made.isValid()) throw UserError(made.errorString().toStdString() + ": " + folder.string());
    // Without this the new folder would be deleted when `made` goes out of scope.
    made.setAutoRemove(false);
    return made.path().toStdU16String();
}

std::uint64_t fingerprint(const AudioBuffer& audio, int rate)
{
    const std::string_view bytes(reinterpret_cast<const char*>(audio.samples.data()),
                                 audio.samples.size() * sizeof(float));
    std::uint64_t print = std::hash<std::string_view>{}(bytes);
    // The channel count and rate are folded in after the sample hash h, as (h·1000003 +
    // channels)·1000003 + rate with unsigned wraparound, so the same samples at another rate give
    // another value.
    for (const std::uint64_t value : {std::uint64_t(audio.channels), std::uint64_t(rate)}) print = print * 1000003 + value;
    return print;
}

QMimeData* file_mime(const std::filesystem::path& file)
{
    // Returned without an owner: the caller must hand it to something that takes ownership, or
    // delete it.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdU16String(file.u16string()))});
    return mime;
}

}  // namespace velloran::app::drag_out

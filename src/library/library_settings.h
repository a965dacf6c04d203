// The library's settings file, library.json: the registered folders and the two preview options.
#pragma once

#include <QString>
#include <QStringList>

namespace velloran::sample_library {

struct LibrarySettings {
    QStringList folders;       // registered library folders in the order added, no two equal
    bool auto_preview = true;  // decode and play a sample as soon as it is selected
    bool loop = false;         // repeat a playing preview when it ends

    bool operator==(const LibrarySettings&) const = default;
};

// Never fails: a missing, unreadable or malformed file gives the defaults, wholly or field by field.
LibrarySettings read_settings(const QString& path);

// The one-line JSON document written for `settings` (UTF-8, ", " and ": " separators, non-ASCII as is).
QByteArray settings_json(const LibrarySettings& settings);

// Writes atomically through an owner-only temporary file in the same folder, creating the folder
// when needed. Throws UserError with the file system's reason; the old file is then unchanged and
// no temporary file is left behind.
void write_settings(const QString& path, const LibrarySettings& settings);

}  // namespace velloran::sample_library

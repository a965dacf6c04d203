// Conversions between QString and std::filesystem::path that keep every file name: UTF-16 on
// Windows; elsewhere the file system's bytes as UTF-8, where a byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF, the "surrogateescape" convention) and
// turns back into that byte, so a name that is not valid text still names its own file.
#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string_view>

namespace velloran::sample_library {

// File-name bytes as text, escaping the bytes that are not valid UTF-8.
QString from_name_bytes(std::string_view bytes);

// The bytes from_name_bytes read the text from: UTF-8, each of U+DC80..U+DCFF back as its byte.
QByteArray to_name_bytes(QStringView text);

inline std::filesystem::path to_path(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(to_name_bytes(text).toStdString());
#endif
}

inline QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return from_name_bytes(path.native());
#endif
}

// One name of a directory listing in its platform form, decoded as to_qstring decodes whole paths.
inline QString to_qstring(std::basic_string_view<std::filesystem::path::value_type> name)
{
#ifdef _WIN32
    return QString::fromWCharArray(name.data(), static_cast<qsizetype>(name.size()));
#else
    return from_name_bytes(name);
#endif
}

// A path as this system compares paths: Windows ignores letter case and takes both separators.
inline QString path_identity(const QString& path)
{
#ifdef _WIN32
    return path.toLower().replace(u'/', u'\\');
#else
    return path;
#endif
}

}  // namespace velloran::sample_library

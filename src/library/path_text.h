// Conversions between QString and std::filesystem::path that keep every character: UTF-16 on
// Windows, the local 8-bit (UTF-8) encoding elsewhere.
#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <string_view>

namespace velloran::sample_library {

inline std::filesystem::path to_path(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

inline QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// One name of a directory listing in its platform form, decoded as to_qstring decodes whole paths;
// the bytes are read in place, not copied first.
inline QString to_qstring(std::basic_string_view<std::filesystem::path::value_type> name)
{
#ifdef _WIN32
    return QString::fromWCharArray(name.data(), static_cast<qsizetype>(name.size()));
#else
    return QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<qsizetype>(name.size())));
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

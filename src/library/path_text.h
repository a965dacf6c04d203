// Conversions between QString and std::filesystem::path that keep every character: UTF-16 on
// Windows, the local 8-bit (UTF-8) encoding elsewhere.
#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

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

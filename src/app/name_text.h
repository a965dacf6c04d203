// The app's edge to the library core: name text (the file system's bytes, UTF-8 where valid) as
// QString and back, keeping every file name. A byte that is not part of valid UTF-8 becomes the lone
// surrogate U+DC00 + byte in the QString and turns back into that byte. On Windows paths are UTF-16.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace velloran::app {

QString to_qstring(std::string_view name_text);
inline QString to_qstring(const std::string& name_text) { return to_qstring(std::string_view(name_text)); }
std::string to_name_text(QStringView text);

inline std::filesystem::path to_path(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(to_name_text(text));
#endif
}

inline QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return to_qstring(std::string_view(path.native()));
#endif
}

}  // namespace velloran::app

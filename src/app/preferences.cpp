#include "app/preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velloran::preferences {
namespace {

std::string_view running_system()
{
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#else
    return "Linux";
#endif
}

QString qt_path(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

const char* json_bool(bool value) { return value ? "true" : "false"; }

// A JSON string literal, quotes and escapes included.
std::string json_string(const std::string& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

// The file's top-level object; absent when the file is missing, unreadable, not UTF-8 or not an object.
std::optional<QJsonObject> read_object(const std::filesystem::path& path)
{
    QFile file(qt_path(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();

    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(bytes));
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// The export choices, each member taken when it holds a known value; absent when none does.
std::optional<audio_engine::ExportSettings> read_export_settings(const QJsonObject& object)
{
    audio_engine::ExportSettings settings;
    bool any = false;
    const QJsonValue format = object.value(QLatin1String("export_format"));
    if (const auto known = audio_engine::export_format_named(format.toString().toStdString()); format.isString() && known)
        settings.format = *known, any = true;
    const QJsonValue rate = object.value(QLatin1String("export_rate"));
    if (rate.isDouble() && rate.toDouble() == std::floor(rate.toDouble()) &&
        rate.toDouble() >= audio_engine::MIN_EXPORT_RATE && rate.toDouble() <= audio_engine::MAX_EXPORT_RATE)
        settings.rate = int(rate.toDouble()), any = true;
    const QJsonValue normalise = object.value(QLatin1String("export_normalise"));
    if (const auto known = audio_engine::normalise_named(normalise.toString().toStdString()); normalise.isString() && known)
        settings.normalise = *known, any = true;
    const QJsonValue mono = object.value(QLatin1String("export_mono"));
    if (mono.isBool()) settings.mono = mono.toBool(), any = true;
    if (!any) return std::nullopt;
    return settings;
}

}  // namespace

std::filesystem::path data_directory_for(std::string_view system, const std::filesystem::path& home,
                                         const std::string& local_app_data)
{
    if (system == "Windows") {
        const std::filesystem::path base = local_app_data.empty() ? home : std::filesystem::path(local_app_data);
        return base / "Oskentide" / "Velloran";
    }
    if (system == "Darwin") return home / "Library" / "Application Support" / "Oskentide" / "Velloran";
    return home / ".local" / "share" / "oskentide" / "velloran";
}

std::filesystem::path data_directory()
{
    const char* local_app_data = running_system() == "Windows" ? std::getenv("LOCALAPPDATA") : nullptr;
    return data_directory_for(running_system(), QDir::homePath().toStdU16String(),
                              local_app_data ? local_app_data : "");
}

void create_data_folder(const std::filesystem::path& folder)
{
    if (std::filesystem::is_directory(folder)) return;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path());
#ifdef _WIN32
    std::filesystem::create_directory(folder);
#else
    // The creation mask can only take bits away from 0700.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::filesystem::filesystem_error("Could not create the folder", folder,
                                                std::error_code(errno, std::generic_category()));
#endif
}

Preferences load_preferences(const std::filesystem::path& path)
{
    Preferences result = DEFAULTS;
    const std::optional<QJsonObject> read = read_object(path);
    if (!read) return result;
    const QJsonObject& object = *read;
    const auto take = [&](const char* key, bool& target) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isBool()) target = value.toBool();
    };
    take("preserve_balance", result.preserve_balance);
    take("smooth_tails", result.smooth_tails);
    take("drum_loop", result.drum_loop);
    return result;
}

Places load_places(const std::filesystem::path& path)
{
    Places places;
    const std::optional<QJsonObject> object = read_object(path);
    if (!object) return places;
    const auto take = [&](const char* key, std::string& target) {
        const QJsonValue value = object->value(QLatin1String(key));
        if (value.isString()) target = value.toString().toStdString();
    };
    take("open_folder", places.open_folder);
    take("export_folder", places.export_folder);
    take("library_folder", places.library_folder);
    take("batch_folder", places.batch_folder);
    for (const QJsonValue& file : object->value(QLatin1String("recent_files")).toArray())
        if (file.isString() && places.recent_files.size() < RECENT_FILES)
            places.recent_files.push_back(file.toString().toStdString());
    places.export_settings = read_export_settings(*object);
    return places;
}

void remember_recent(Places& places, const std::string& file)
{
    std::erase(places.recent_files, file);
    places.recent_files.insert(places.recent_files.begin(), file);
    if (places.recent_files.size() > RECENT_FILES) places.recent_files.resize(RECENT_FILES);
}

std::string load_mode(const std::filesystem::path&) { return "sustain"; }

void save_preferences(const std::filesystem::path& path, bool preserve_balance, bool smooth_tails, bool drum_loop,
                      std::optional<std::string> mode, const Places& places)
{
    const bool known_mode = mode && std::find(std::begin(MODES), std::end(MODES), *mode) != std::end(MODES);
    const std::string written_mode = known_mode ? *mode : drum_loop ? "drums" : "sustain";
    std::string line = std::string("{\"preserve_balance\": ") + json_bool(preserve_balance) +
                             ", \"smooth_tails\": " + json_bool(smooth_tails) +
                             ", \"drum_loop\": " + json_bool(written_mode == "drums") + ", \"mode\": \"" +
                             written_mode + "\"";
    const auto add = [&](const char* key, const std::string& folder) {
        if (!folder.empty()) line += std::string(", \"") + key + "\": " + json_string(folder);
    };
    add("open_folder", places.open_folder);
    add("export_folder", places.export_folder);
    add("library_folder", places.library_folder);
    add("batch_folder", places.batch_folder);
    if (!places.recent_files.empty()) {
        line += ", \"recent_files\": [";
        for (std::size_t i = 0; i < places.recent_files.size(); ++i)
            line += (i ? ", " : "") + json_string(places.recent_files[i]);
        line += "]";
    }
    if (const auto& exported = places.export_settings) {
        line += std::string(", \"export_format\": \"") + std::string(audio_engine::export_format_name(exported->format)) +
                "\", \"export_rate\": " + (exported->rate ? std::to_string(*exported->rate) : "null") +
                ", \"export_normalise\": \"" + std::string(audio_engine::normalise_name(exported->normalise)) +
                "\", \"export_mono\": " + json_bool(exported->mono);
    }
    line += "}";

    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::create_directories(folder);

    // QTemporaryFile creates its file owner-only and unique within the target's own folder, so the
    // rename below replaces the target in one step.
    QTemporaryFile temporary(qt_path(folder / (path.filename().string() + ".XXXXXX")));
    temporary.setAutoRemove(true);
    const auto fail = [&](const char* what) {
        throw std::filesystem::filesystem_error(what + (": " + temporary.errorString().toStdString()), path,
                                                std::make_error_code(std::errc::io_error));
    };
    if (!temporary.open()) fail("Could not create a temporary file");
    if (temporary.write(line.data(), qint64(line.size())) != qint64(line.size()) || !temporary.flush())
        fail("Could not write the preferences");
    temporary.close();
    // Throws on failure; the temporary file is then removed by QTemporaryFile.
    std::filesystem::rename(temporary.fileName().toStdU16String(), path);
    temporary.setAutoRemove(false);
}

}  // namespace velloran::preferences

#include "library/library_settings.h"

#include "audio/audio_buffer.h"
#include "library/path_text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace velloran::sample_library {
namespace {

// JSON string escaping that keeps non-ASCII text as it is.
void append_json_string(QString& out, const QString& text)
{
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        case u'\b': out += u"\\b"; break;
        case u'\f': out += u"\\f"; break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

// Only valid UTF-8 without a byte-order mark counts as a settings document.
bool is_plain_utf8(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The system's reason followed by the path it concerns, as file-system errors are shown everywhere.
std::string system_message(const QString& path, const std::error_code& error)
{
    return error.message() + ": " + path.toStdString();
}

}  // namespace

LibrarySettings read_settings(const QString& path)
{
    LibrarySettings settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return settings;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || !is_plain_utf8(bytes)) return settings;
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) return settings;

    const QJsonObject object = document.object();
    if (const QJsonValue folders = object.value(u"folders"); folders.isArray()) {
        for (const QJsonValue& item : folders.toArray()) {
            const QString folder = item.toString();
            if (item.isString() && !folder.isEmpty() && !settings.folders.contains(folder)) settings.folders.append(folder);
        }
    }
    if (const QJsonValue value = object.value(u"auto_preview"); value.isBool()) settings.auto_preview = value.toBool();
    if (const QJsonValue value = object.value(u"loop"); value.isBool()) settings.loop = value.toBool();
    return settings;
}

QByteArray settings_json(const LibrarySettings& settings)
{
    QString text = QStringLiteral("{\"folders\": [");
    for (qsizetype i = 0; i < settings.folders.size(); ++i) {
        if (i > 0) text += u", ";
        append_json_string(text, settings.folders[i]);
    }
    text += QStringLiteral("], \"auto_preview\": %1, \"loop\": %2}")
                .arg(settings.auto_preview ? u"true" : u"false", settings.loop ? u"true" : u"false");
    return text.toUtf8();
}

void write_settings(const QString& path, const LibrarySettings& settings)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(to_path(folder), error);
    if (error) throw UserError(system_message(folder, error));

    // QTemporaryFile creates the file with owner-only access and removes it when anything below fails.
    QTemporaryFile temporary(folder + QStringLiteral("/.library.json.XXXXXX"));
    if (!temporary.open())
        throw UserError(QStringLiteral("%1: %2").arg(temporary.errorString(), path).toStdString());
    const QByteArray document = settings_json(settings);
    if (temporary.write(document) != document.size() || !temporary.flush())
        throw UserError(QStringLiteral("%1: %2").arg(temporary.errorString(), path).toStdString());
    temporary.close();

    // std::filesystem::rename replaces an existing target in one step (POSIX rename, MoveFileEx on Windows).
    std::filesystem::rename(to_path(temporary.fileName()), to_path(path), error);
    if (error) throw UserError(system_message(path, error));
    temporary.setAutoRemove(false);
}

}  // namespace velloran::sample_library

/*
 * Converts between name text and QString so that every byte of a file name survives both ways.
 * to_qstring decodes one sequence at a time with sample_library::name_char and appends each code
 * point. Code points in the escaped-byte range go in as single UTF-16 units. to_name_text scans
 * for those units, writes the text between them as UTF-8, and writes each unit back as its byte.
 * Text that is pure ASCII takes a Latin-1 shortcut in both directions.
 */
#include "app/name_text.h"

#include "library/utf8.h"

#include <algorithm>

namespace velloran::app {

using sample_library::ESCAPED_BYTE_BASE;

QString to_qstring(std::string_view bytes)
{
    if (sample_library::is_ascii(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const sample_library::Utf8Sequence c = sample_library::name_char(bytes.substr(at));
        // An escaped byte goes in as one raw UTF-16 unit rather than through fromUcs4. For
        // example, a lone byte 0xC3 becomes U+DCC3.
        if (c.code_point >= ESCAPED_BYTE_BASE + 0x80 && c.code_point <= ESCAPED_BYTE_BASE + 0xFF)
            text.append(QChar(static_cast<char16_t>(c.code_point)));
        else
            text.append(QString::fromUcs4(&c.code_point, 1));
        at += c.length;
    }
    return text;
}

std::string to_name_text(QStringView text)
{
    if (std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; })) return text.toLatin1().toStdString();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    qsizetype run = 0;  // start of the text not yet written
    const auto flush = [&](qsizetype end) { bytes.append(text.sliced(run, end - run).toUtf8().toStdString()); };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        const bool escaped_byte = unit >= ESCAPED_BYTE_BASE + 0x80 && unit <= ESCAPED_BYTE_BASE + 0xFF;
        // A low surrogate that follows a high one is half of a character, not an escaped byte.
        if (!escaped_byte || (at > 0 && QChar::isHighSurrogate(text[at - 1].unicode()))) continue;
        // The pending run goes out as UTF-8 before the byte, which keeps the order. For example,
        // "a", U+DCFF, "b" gives the bytes 'a', 0xFF, 'b'.
        flush(at);
        bytes += static_cast<char>(unit - ESCAPED_BYTE_BASE);
        run = at + 1;
    }
    // Writes the text after the last escaped unit, or the whole text when there was none.
    flush(text.size());
    return bytes;
}

}  // namespace velloran::app

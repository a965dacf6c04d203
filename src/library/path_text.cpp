#include "library/path_text.h"

#include "library/utf8.h"

#include <algorithm>

namespace velloran::sample_library {
namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;

bool is_ascii(std::string_view bytes)
{
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

QString from_name_bytes(std::string_view bytes)
{
    if (is_ascii(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[at]);
        const Utf8Sequence sequence = utf8_sequence(bytes.substr(at));
        if (sequence.length == 0) {
            text.append(QChar(static_cast<char16_t>(ESCAPE_BASE + lead)));
            ++at;
            continue;
        }
        text.append(QString::fromUcs4(&sequence.code_point, 1));
        at += sequence.length;
    }
    return text;
}

QByteArray to_name_bytes(QStringView text)
{
    if (std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; })) return text.toLatin1();
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype run = 0;  // start of the text not yet written
    const auto flush = [&](qsizetype end) { bytes.append(text.sliced(run, end - run).toUtf8()); };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        const bool escaped_byte = unit >= ESCAPE_BASE + 0x80 && unit <= ESCAPE_BASE + 0xFF;
        // A low surrogate that follows a high one is half of a character, not an escaped byte.
        if (!escaped_byte || (at > 0 && QChar::isHighSurrogate(text[at - 1].unicode()))) continue;
        flush(at);
        bytes.append(static_cast<char>(unit - ESCAPE_BASE));
        run = at + 1;
    }
    flush(text.size());
    return bytes;
}

}  // namespace velloran::sample_library

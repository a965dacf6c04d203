// Recognising valid UTF-8, byte sequence by byte sequence, for text made from bytes that may not be
// text (file names on POSIX systems). Such "name text" is UTF-8 where it is valid; every other byte
// stands for itself and reads as the code point U+DC00 + byte (U+DC80..U+DCFF, the "surrogateescape"
// convention): never a letter, digit or space, and ordered after every real character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran::sample_library {

struct Utf8Sequence {
    std::size_t length = 0;  // 0 when the first byte does not begin a valid sequence
    char32_t code_point = 0;
};

// The valid UTF-8 sequence at the start of `bytes` (not empty). Overlong forms, surrogates and values
// above U+10FFFF are not valid.
inline Utf8Sequence utf8_sequence(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead};
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || bytes.size() < length) return {};
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return {};
    char32_t code_point = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    return {length, code_point};
}

inline constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;

// One character of name text at the start of `bytes` (not empty): a valid sequence, or one byte that
// stands for U+DC00 + byte.
inline Utf8Sequence name_char(std::string_view bytes)
{
    const Utf8Sequence sequence = utf8_sequence(bytes);
    if (sequence.length != 0) return sequence;
    return {1, ESCAPED_BYTE_BASE + static_cast<unsigned char>(bytes[0])};
}

// The character of name text that ends just before `bytes[end]` (end > 0). A lead byte is never a
// continuation byte, so the valid sequence ending there, if any, is the one a reading from the start meets.
inline Utf8Sequence name_char_before(std::string_view bytes, std::size_t end)
{
    if (static_cast<unsigned char>(bytes[end - 1]) < 0x80) return {1, static_cast<unsigned char>(bytes[end - 1])};
    for (std::size_t length = 2; length <= 4 && length <= end; ++length) {
        const Utf8Sequence sequence = utf8_sequence(bytes.substr(end - length, length));
        if (sequence.length == length) return sequence;
        if ((static_cast<unsigned char>(bytes[end - length]) & 0xC0) != 0x80) break;  // a lead byte: go no further
    }
    return name_char(bytes.substr(end - 1, 1));
}

// Appends the UTF-8 form of code point `c`.
inline void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline bool is_ascii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace velloran::sample_library

// Recognising valid UTF-8, byte sequence by byte sequence, for text made from bytes that may not be
// text (file names on POSIX systems).
#pragma once

#include <cstddef>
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

}  // namespace velloran::sample_library

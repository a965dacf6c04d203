// Reading and writing the small JSON documents of the settings files and the command line. Texts are
// name text (library/utf8.h): a byte that is not part of valid UTF-8 is written as the escape \udcXX
// (U+DC00 + byte), and such an escape is read back as that byte, so a file name that is not valid text
// keeps its bytes through a document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::sample_library {

struct JsonValue {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;                                      // a string's name text
    std::vector<JsonValue> items;   // an array's values, or an object's member values in document order
    std::vector<std::string> keys;  // an object's member names, one for each of `items`

    // The object's member named `key` (the last one when a document repeats it), or null.
    const JsonValue* member(std::string_view key) const;
};

// The value of a whole JSON document (RFC 8259; a leading byte-order mark is skipped), or nothing when
// it is not valid JSON in valid UTF-8.
std::optional<JsonValue> parse_json(std::string_view document);

// A JSON string literal for name text, quotes included; other non-ASCII text is written as it is.
std::string json_quote(std::string_view text);

}  // namespace velloran::sample_library

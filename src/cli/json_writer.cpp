/*
 * Builds JSON text into one string. A stack holds one flag for each open object or array,
 * recording whether anything has been written in it yet, and separate uses it to put ", " between
 * items; a key makes the value that follows it skip the separator.
 */
#include "cli/json_writer.h"

#include "library/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace velloran::cli {

using sample_library::json_quote;

std::string json_number(double number)
{
    if (!std::isfinite(number)) return "null";  // JSON has no infinities
    char buffer[32];
    // Without a format argument, to_chars writes the shortest text that reads back to the same
    // double, so 0.1 comes out as "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, result.ptr);
    // Keep a number that came in as a real visibly real only when needed: 2 stays "2.0".
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void JsonWriter::separate()
{
    // The value right after a key takes no separator; clearing the flag lets the item after that
    // value be separated again.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // At top level the stack is empty and nothing is separated; inside a scope, every item except
    // the first is preceded by ", ".
    if (!first_in_scope_.empty()) {
        if (!first_in_scope_.back()) out_ += ", ";
        first_in_scope_.back() = false;
    }
}

JsonWriter& JsonWriter::begin_object()
{
    separate();
    out_ += '{';
    first_in_scope_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    out_ += '}';
    // Pops the scope pushed by the matching begin, so each end must pair with a begin.
    first_in_scope_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    separate();
    out_ += '[';
    first_in_scope_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    out_ += ']';
    first_in_scope_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    separate();
    out_ += json_quote(name);
    out_ += ": ";
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text)
{
    separate();
    out_ += json_quote(text);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag)
{
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(double number)
{
    separate();
    out_ += json_number(number);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number)
{
    separate();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::null()
{
    separate();
    out_ += "null";
    return *this;
}

}  // namespace velloran::cli

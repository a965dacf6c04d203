// A small streaming JSON writer: UTF-8 text, integers as integers, other numbers in shortest
// round-trip form, absent values as null. A byte of a text that is not valid UTF-8 is written as the
// escape \udcXX (U+DC00 + byte), so a file name that is not valid text keeps its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::cli {

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(bool flag);
    JsonWriter& value(double number);
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& null();

    template <typename T>
    JsonWriter& value(const std::optional<T>& maybe) { return maybe ? value(*maybe) : null(); }

    template <typename T>
    JsonWriter& value(const std::vector<T>& items)
    {
        begin_array();
        for (const auto& item : items) value(item);
        return end_array();
    }

    template <typename A, typename B>
    JsonWriter& value(const std::pair<A, B>& pair) { return begin_array().value(pair.first).value(pair.second).end_array(); }

    template <typename T>
    JsonWriter& field(std::string_view name, const T& v) { return key(name).value(v); }

    const std::string& text() const { return out_; }

private:
    void separate();
    std::string out_;
    std::vector<bool> first_in_scope_;
    bool after_key_ = false;
};

std::string json_number(double number);

}  // namespace velloran::cli

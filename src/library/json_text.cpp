#include "library/json_text.h"

#include "library/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace velloran::sample_library {
namespace {

void append_escape(std::string& out, unsigned code)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
}

// A recursive-descent reader. Nesting is limited, so a hostile document cannot exhaust the stack.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document()
    {
        JsonValue value;
        // Reads one value from the start; anything left but whitespace, such as the second value
        // in "1 2", makes the whole document fail.
        if (!read_value(value, 0)) return std::nullopt;
        skip_space();
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    // Depth counts the containers around a value, so a value inside more than 64 arrays or objects
    // fails the whole parse instead of recursing further.
    static constexpr int MAX_DEPTH = 64;

    void skip_space()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // Consumes `word` only when the remaining text begins with it; on a mismatch the offset is
    // unchanged, so callers can try one word and then another.
    bool take(std::string_view word)
    {
        if (!text_.substr(at_).starts_with(word)) return false;
        at_ += word.size();
        return true;
    }

    bool read_value(JsonValue& value, int depth)
    {
        if (depth > MAX_DEPTH) return false;
        skip_space();
        if (at_ >= text_.size()) return false;
        // Chooses by the first character, and anything not listed is tried as a number, so a stray
        // '}' fails there because no digit follows. The literals must match whole: "tru" fails.
        switch (text_[at_]) {
        case '{': return read_object(value, depth);
        case '[': return read_array(value, depth);
        case '"': value.type = JsonValue::Type::string; return read_string(value.text);
        case 't': value.type = JsonValue::Type::boolean; value.boolean = true; return take("true");
        case 'f': value.type = JsonValue::Type::boolean; value.boolean = false; return take("false");
        case 'n': value.type = JsonValue::Type::null; return take("null");
        default: value.type = JsonValue::Type::number; return read_number(value.number);
        }
    }

    bool read_object(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::object;
        ++at_;
        skip_space();
        if (take("}")) return true;
        while (true) {
            skip_space();
            std::string key;
            // Keys must be quoted strings; the key and value are pushed only after both have been
            // read, which keeps `keys` and `items` the same length and index-aligned.
            if (at_ >= text_.size() || text_[at_] != '"' || !read_string(key)) return false;
            skip_space();
            if (!take(":")) return false;
            JsonValue member;
            if (!read_value(member, depth + 1)) return false;
            value.keys.push_back(std::move(key));
            value.items.push_back(std::move(member));
            skip_space();
            if (take("}")) return true;
            // A trailing comma as in {"a": 1,} fails, because the loop then requires a quoted key.
            if (!take(",")) return false;
        }
    }

    bool read_array(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::array;
        ++at_;
        skip_space();
        if (take("]")) return true;
        while (true) {
            JsonValue item;
            if (!read_value(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            skip_space();
            if (take("]")) return true;
            // A trailing comma as in [1,] fails, because read_value meets ']' and tries it as a
            // number.
            if (!take(",")) return false;
        }
    }

    bool read_number(double& number)
    {
        // The JSON grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t first = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - first;
        };
        take("-");
        if (take("0")) {
            // A leading zero may not be followed by another digit: "012" fails, while "0.5" and
            // "0e3" pass.
            if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') return false;
        } else if (digits() == 0) {
            return false;
        }
        // A decimal point needs at least one digit after it, so "1." fails.
        if (take(".") && digits() == 0) return false;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!take("+")) take("-");
            if (digits() == 0) return false;
        }
        // Copied into a terminated string so that strtod stops at the literal's end instead of
        // reading past the view.
        const std::string literal(text_.substr(start, at_ - start));
        number = std::strtod(literal.c_str(), nullptr);
        return true;
    }

    bool read_hex4(unsigned& code)
    {
        // Exactly four hex digits are required, and from_chars must consume all four, so "12g4"
        // fails.
        if (at_ + 4 > text_.size()) return false;
        const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (result.ec != std::errc() || result.ptr != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }

    bool read_string(std::string& out)
    {
        // Entered with the offset on the opening quote, which both callers have checked.
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Unescaped control bytes are refused, and non-ASCII bytes must form a complete valid
            // UTF-8 sequence, which is copied unchanged.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t length = utf8_sequence(text_.substr(at_)).length;
                if (length == 0) return false;
                out.append(text_.substr(at_, length));
                at_ += length;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char escape = text_[at_++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (!read_unicode_escape(out)) return false;
                break;
            default: return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    // After "\u": a character, a surrogate pair, or a lone U+DC80..U+DCFF standing for its byte. Any
    // other lone surrogate is read as U+FFFD.
    bool read_unicode_escape(std::string& out)
    {
        unsigned code = 0;
        if (!read_hex4(code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_).starts_with("\\u")) {
            const std::size_t pair_at = at_;
            at_ += 2;
            unsigned low = 0;
            if (read_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            at_ = pair_at;
        }
        if (code >= ESCAPED_BYTE_BASE + 0x80 && code <= ESCAPED_BYTE_BASE + 0xFF) out += static_cast<char>(code - ESCAPED_BYTE_BASE);
        else if (code >= 0xD800 && code <= 0xDFFF) append_utf8(out, 0xFFFD);
        else append_utf8(out, code);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view key) const
{
    if (type != Type::object) return nullptr;
    // Scans from the end, so the last of repeated keys is found first.
    for (std::size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

std::optional<JsonValue> parse_json(std::string_view document)
{
    // Removes the three-byte UTF-8 byte-order mark before parsing.
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
    return Reader(document).document();
}

std::string json_quote(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // Valid UTF-8 is written as it is; each other byte as the escape U+DC00 + byte, which
            // decoders that know the convention (Python's "surrogateescape") turn back into the byte.
            const std::size_t length = utf8_sequence(text.substr(at)).length;
            if (length == 0) append_escape(out, ESCAPED_BYTE_BASE + c);
            else out.append(text.substr(at, length));
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) append_escape(out, c);
            else out += static_cast<char>(c);
        }
        ++at;
    }
    return out + "\"";
}

}  // namespace velloran::sample_library

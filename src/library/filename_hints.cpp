#include "library/filename_hints.h"

#include "library/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

namespace velloran::sample_library {
namespace {

// Digits are the ASCII ones: tempo values are read as plain decimal numbers.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Letters and numbers of every kind, and the underscore: what a word is made of.
bool is_word_char(char32_t c)
{
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(static_cast<char>(c)) || c == '_';
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    return (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) || type == U_DECIMAL_DIGIT_NUMBER ||
           type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// A word boundary before `text[at]`, which begins a word character.
bool boundary_before(std::string_view text, std::size_t at)
{
    return at == 0 || !is_word_char(name_char_before(text, at).code_point);
}

// A word boundary after a word that ends just before `text[at]`.
bool boundary_after(std::string_view text, std::size_t at)
{
    return at == text.size() || !is_word_char(name_char(text.substr(at)).code_point);
}

// The length of an explicit-tag number starting at `at` (60-99, 100-199, 200-249), or 0.
std::size_t tag_number_length(std::string_view text, std::size_t at)
{
    const auto digit_at = [&](std::size_t i) { return i < text.size() && is_digit(text[i]); };
    if (!digit_at(at)) return 0;
    const char first = text[at];
    if (first >= '6' && first <= '9') return digit_at(at + 1) ? 2 : 0;
    if (first == '1') return digit_at(at + 1) && digit_at(at + 2) ? 3 : 0;
    if (first == '2' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '4') return digit_at(at + 2) ? 3 : 0;
    return 0;
}

// In the tag, underscores and hyphens count as spaces. The length of the one at `text[at]`, or 0.
std::size_t tag_space_length(std::string_view text, std::size_t at)
{
    if (at >= text.size()) return 0;
    if (text[at] == '_' || text[at] == '-') return 1;
    const Utf8Sequence c = name_char(text.substr(at));
    return is_space(c.code_point) ? c.length : 0;
}

bool starts_with_bpm(std::string_view text)
{
    return text.size() >= 3 && ascii_lower(text[0]) == 'b' && ascii_lower(text[1]) == 'p' && ascii_lower(text[2]) == 'm';
}

// "NNN bpm" with optional white space, not preceded by a digit or a period, "bpm" ending a word.
// Read from the stem as it stands: lower-casing makes no digits, periods, white space or "bpm" letters
// out of other characters and keeps letters letters, so matching "bpm" without regard to ASCII case
// finds what the lower-cased stem holds, without copying it.
TempoHintSpan explicit_tag(std::string_view stem)
{
    for (std::size_t at = 0; at < stem.size(); ++at) {
        if (at > 0 && (is_digit(stem[at - 1]) || stem[at - 1] == '.')) continue;
        const std::size_t digits = tag_number_length(stem, at);
        if (digits == 0) continue;
        std::size_t next = at + digits;
        while (const std::size_t space = tag_space_length(stem, next)) next += space;
        if (!starts_with_bpm(stem.substr(next))) continue;
        const std::size_t end = next + 3;
        if (end == stem.size() || tag_space_length(stem, end) > 0 || boundary_after(stem, end)) return {at, digits};
    }
    return {};
}

// The first whole number from 60 to 190; decimal tokens such as "1.5" are skipped whole. The span
// leaves out leading zeros.
TempoHintSpan bare_number(std::string_view stem)
{
    std::size_t at = 0;
    while (at < stem.size()) {
        if (!is_digit(stem[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < stem.size() && is_digit(stem[end])) ++end;
        if (end + 1 < stem.size() && stem[end] == '.' && is_digit(stem[end + 1])) {
            end += 1;
            while (end < stem.size() && is_digit(stem[end])) ++end;
            at = end;  // a decimal number gives no tempo
            continue;
        }
        std::size_t significant = at;
        while (significant < end - 1 && stem[significant] == '0') ++significant;
        if (end - significant <= 3) {
            int value = 0;
            for (std::size_t i = significant; i < end; ++i) value = value * 10 + (stem[i] - '0');
            if (value >= 60 && value <= 190) return {significant, end - significant};
        }
        at = end;
    }
    return {};
}

bool is_key_edge(char c) { return c == ' ' || c == '_' || c == '-'; }

bool ends_key(std::string_view name, std::size_t at) { return at == name.size() || is_key_edge(name[at]) || name[at] == '.'; }

// The longest key starting at `at` that is followed by a valid end, or an empty view.
std::string_view key_at(std::string_view name, std::size_t at)
{
    if (name[at] < 'A' || name[at] > 'G') return {};
    const std::size_t letter_end = at + 1;
    const bool accidental = letter_end < name.size() && (name[letter_end] == '#' || name[letter_end] == 'b');
    for (const std::size_t quality_at : {accidental ? letter_end + 1 : letter_end, letter_end}) {
        for (const std::string_view quality : {"maj", "min", "m", ""}) {
            if (!name.substr(quality_at).starts_with(quality)) continue;
            const std::size_t end = quality_at + quality.size();
            if (ends_key(name, end)) return name.substr(at, end - at);
        }
        if (!accidental) break;
    }
    return {};
}

// A word that ends just before `text[end]`, or one character later with a plural "s".
bool ends_word_or_plural(std::string_view text, std::size_t end)
{
    return boundary_after(text, end) || (end < text.size() && text[end] == 's' && boundary_after(text, end + 1));
}

bool holds_loop(std::string_view search)
{
    for (std::size_t at = search.find("loop"); at != std::string_view::npos; at = search.find("loop", at + 1))
        if (boundary_before(search, at) && ends_word_or_plural(search, at + 4)) return true;
    return false;
}

// "one", at most one white-space character, then "shot" or "shots" ending a word.
bool holds_one_shot(std::string_view search)
{
    for (std::size_t at = search.find("one"); at != std::string_view::npos; at = search.find("one", at + 1)) {
        if (!boundary_before(search, at)) continue;
        std::size_t shot_at = at + 3;
        if (shot_at < search.size()) {
            const Utf8Sequence c = name_char(search.substr(shot_at));
            if (is_space(c.code_point)) shot_at += c.length;
        }
        if (search.substr(shot_at).starts_with("shot") && ends_word_or_plural(search, shot_at + 4)) return true;
    }
    return false;
}

// The full lower-case mapping of one character on its own (İ gives "i̇"), appended as UTF-8.
void append_lower_case(std::string& out, char32_t c, std::string_view bytes)
{
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    if (U_FAILURE(status) || length == 0) {
        out.append(bytes);
        return;
    }
    for (int32_t i = 0; i < length;) {
        UChar32 unit;
        U16_NEXT(lowered, i, length, unit);
        append_utf8(out, static_cast<char32_t>(unit));
    }
}

// The order of one character of name text: code points as they are, stand-in bytes after them all.
char32_t rank(char32_t c) { return c >= ESCAPED_BYTE_BASE + 0x80 && c <= ESCAPED_BYTE_BASE + 0xFF ? c + 0x110000 : c; }

}  // namespace

bool is_space(char32_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x80 && u_isUWhiteSpace(static_cast<UChar32>(c)));
}

std::string_view path_name(std::string_view path)
{
    std::size_t at = path.size();
    while (at > 0 && !is_separator(path[at - 1])) --at;
    return path.substr(at);
}

std::string_view path_folder(std::string_view path)
{
    const std::size_t end = path.size() - path_name(path).size();
    std::size_t kept = end;
    while (kept > 0 && is_separator(path[kept - 1])) --kept;
    return path.substr(0, kept > 0 ? kept : end);  // a folder of separators only (the root) stays whole
}

std::string_view name_extension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot == name.size() - 1) return {};
    return name.substr(dot);
}

std::string_view name_stem(std::string_view name) { return name.substr(0, name.size() - name_extension(name).size()); }

bool has_audio_extension(std::string_view name)
{
    const std::string_view extension = name_extension(name);
    if (extension.empty()) return false;
    // An ASCII extension is compared without copying it; others are lower-cased by the Unicode rules.
    if (is_ascii(extension))
        return extension.size() <= 5 && std::ranges::any_of(EXTENSIONS, [&](std::string_view known) {
                   return std::ranges::equal(extension, known, {}, ascii_lower);
               });
    const std::string lowered = lower_cased(extension);
    return std::ranges::find(EXTENSIONS, std::string_view(lowered)) != EXTENSIONS.end();
}

TempoHintSpan tempo_hint_span(std::string_view stem)
{
    const TempoHintSpan tag = explicit_tag(stem);
    return tag.length > 0 ? tag : bare_number(stem);
}

std::string filename_bpm(std::string_view path)
{
    // Digits and periods are the same in the lower-cased stem, so both rules read the stem itself.
    const std::string_view stem = name_stem(path_name(path));
    const TempoHintSpan span = tempo_hint_span(stem);
    return std::string(stem.substr(span.position, span.length));
}

std::string key_hint(std::string_view name)
{
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (at > 0 && !is_key_edge(name[at - 1])) continue;
        const std::string_view key = key_at(name, at);
        if (!key.empty()) return std::string(key);
    }
    return {};
}

std::string lower_cased(std::string_view text)
{
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            lowered += ascii_lower(text[at++]);
            continue;
        }
        const Utf8Sequence c = utf8_sequence(text.substr(at));
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        if (c.length == 0) lowered.append(text.substr(at, 1));
        else append_lower_case(lowered, c.code_point, text.substr(at, length));
        at += length;
    }
    return lowered;
}

void append_case_folded(std::string& folded, std::string_view text)
{
    // ASCII folds to its lower case; most names are ASCII, so they skip the Unicode tables.
    if (is_ascii(text)) {
        std::ranges::transform(text, std::back_inserter(folded), ascii_lower);
        return;
    }
    static const auto case_map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                                    &ucasemap_close);
    }();
    // Valid runs are folded by the Unicode rules; a byte that is not UTF-8 stays as it is.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && utf8_sequence(text.substr(end)).length != 0) end += utf8_sequence(text.substr(end)).length;
        if (end > at) {
            const std::string_view run = text.substr(at, end - at);
            const std::size_t start = folded.size();
            folded.resize(start + run.size() * 3 + 4);  // full folding lengthens a text at most threefold
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = ucasemap_utf8FoldCase(case_map.get(), folded.data() + start,
                                                         static_cast<int32_t>(folded.size() - start), run.data(),
                                                         static_cast<int32_t>(run.size()), &status);
            folded.resize(start + (U_FAILURE(status) ? 0 : static_cast<std::size_t>(length)));
            if (U_FAILURE(status)) folded.append(run);
        }
        if (end < text.size()) folded += text[end++];
        at = end;
    }
}

std::string case_folded(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    append_case_folded(folded, text);
    return folded;
}

int compare_code_points(std::string_view a, std::string_view b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size()) {
        if (a[at] == b[at] && static_cast<unsigned char>(a[at]) < 0x80) {
            ++at;
            continue;
        }
        // Both texts read alike up to here, so their characters start at the same byte.
        const Utf8Sequence x = name_char(a.substr(at)), y = name_char(b.substr(at));
        if (x.code_point != y.code_point) return rank(x.code_point) < rank(y.code_point) ? -1 : 1;
        at += x.length;
    }
    return a.size() - at == b.size() - at ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string search_text(std::string_view path)
{
    std::string joined;
    joined.reserve(path.size());
    for (std::size_t at = 0; at < path.size(); ++at) {
        const char c = path[at];
        if (c == '_' || c == '-') {
            joined += ' ';
            while (at + 1 < path.size() && (path[at + 1] == '_' || path[at + 1] == '-')) ++at;
        } else {
            joined += ascii_lower(c);
        }
    }
    return is_ascii(joined) ? joined : lower_cased(joined);
}

std::string_view sample_kind(std::string_view search)
{
    if (holds_loop(search)) return KIND_LOOP;
    if (holds_one_shot(search)) return KIND_ONE_SHOT;
    return KIND_UNKNOWN;
}

}  // namespace velloran::sample_library

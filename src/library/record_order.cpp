/*
 * Orders a list of record pointers by one table column. sort_records first builds one optional key
 * per row: a number for the duration and BPM columns, and a text view for the others. sort_by_keys
 * then stable-sorts row indices by those keys and rebuilds the list in that order. Text keys go
 * through compare_natural and numbers through three_way. column_word and column_from_word both
 * read one shared table to map columns to their stored words and back.
 */
#include "library/record_order.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace velloran::sample_library {
namespace {

// Both directions of the word mapping read this table. A column absent from it is written as
// "name" and cannot be read back.
constexpr std::array<std::pair<SampleColumn, std::string_view>, 6> COLUMN_WORDS{{
    {SampleColumn::name, "name"},
    {SampleColumn::folder, "folder"},
    {SampleColumn::kind, "kind"},
    {SampleColumn::bpm, "bpm"},
    {SampleColumn::key, "key"},
    {SampleColumn::duration, "duration"},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only. Bytes at or above 0x80 pass unchanged, so any non-ASCII text compares
// by raw byte value.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The digit run starting at `at`, without its leading zeros.
std::string_view digit_run(std::string_view text, std::size_t at, std::size_t& end)
{
    // `end` always lands past the last digit of the whole run, leading zeros included, so the
    // caller resumes after the full run.
    end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::size_t first = at;
    while (first + 1 < end && text[first] == '0') ++first;
    return text.substr(first, end - first);
}

std::string_view column_text(const SampleRecord& record, SampleColumn column)
{
    switch (column) {
    case SampleColumn::folder: return record.subfolder;
    case SampleColumn::kind: return record.kind;
    case SampleColumn::key: return record.key;
    // Name, and also bpm and duration, which sort_records never routes here.
    default: return record.name;
    }
}

// Rows without a value go last in either direction; ties keep the rows' order.
template <typename Key, typename Compare>
void sort_by_keys(RecordList& records, std::vector<std::optional<Key>>& keys, bool descending, Compare compare)
{
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices rather than records keeps each key tied to its row through `keys`, which is
    // indexed by the rows' first positions.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        const std::optional<Key>& left = keys[a];
        const std::optional<Key>& right = keys[b];
        // When either key is missing, this is true only for a present key before a missing one.
        // Missing rows therefore trail in both directions, and two missing rows stay in order.
        if (!left || !right) return left.has_value() && !right.has_value();
        const int result = compare(*left, *right);
        // Equal keys give false both ways, so stable_sort keeps tied rows in their input order.
        return descending ? result > 0 : result < 0;
    });
    RecordList sorted;
    sorted.reserve(records.size());
    // Only pointers are copied; the records themselves stay where `records` pointed.
    for (std::size_t i : order) sorted.push_back(records[i]);
    records = std::move(sorted);
}

template <typename T>
int three_way(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::string_view column_word(SampleColumn column)
{
    for (const auto& [known, word] : COLUMN_WORDS)
        if (known == column) return word;
    return "name";
}

std::optional<SampleColumn> column_from_word(std::string_view word)
{
    for (const auto& [column, known] : COLUMN_WORDS)
        if (known == word) return column;
    return std::nullopt;
}

// Walks both texts in step, one digit run or one byte at a time. For "clap2" against "clap10",
// "clap" matches, then run "2" is shorter than "10", so the result is -1. For "a007" against "a7",
// the runs are both "7" and the texts end together, so the result is 0: leading zeros never
// decide.
int compare_natural(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t i_end = 0, j_end = 0;
            const std::string_view x = digit_run(a, i, i_end);
            const std::string_view y = digit_run(b, j, j_end);
            // Without leading zeros, the longer run is the larger number.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            // Runs of equal length hold no leading zeros, so comparing their characters gives
            // numeric order.
            if (const int digits = x.compare(y)) return digits < 0 ? -1 : 1;
            i = i_end;
            j = j_end;
            continue;
        }
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One text ran out while the other still has bytes: the shorter sorts first, so "clap" comes
    // before "clap2".
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return 0;
}

void sort_records(RecordList& records, const RecordSort& sort, const DurationOf& duration_of, const BpmOf& bpm_of,
                  const KindOf& kind_of)
{
    if (sort.column == SampleColumn::duration || sort.column == SampleColumn::bpm) {
        std::vector<std::optional<double>> keys;
        keys.reserve(records.size());
        for (const SampleRecord* record : records) {
            if (sort.column == SampleColumn::duration) {
                // Without `duration_of` every key is missing, so the rows keep their order.
                keys.push_back(duration_of ? duration_of(*record) : std::nullopt);
                continue;
            }
            if (bpm_of) {
                keys.push_back(bpm_of(*record));
                continue;
            }
            // Without `bpm_of` the name's tempo text is parsed; empty or unparsable text becomes a
            // missing key.
            double bpm = 0;
            const std::string& text = record->bpm;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), bpm);
            keys.push_back(text.empty() || parsed.ec != std::errc() ? std::nullopt : std::optional<double>(bpm));
        }
        sort_by_keys(records, keys, sort.descending, three_way<double>);
        return;
    }
    std::vector<std::optional<std::string_view>> keys;
    keys.reserve(records.size());
    for (const SampleRecord* record : records) {
        // `kind_of` is consulted only for the kind column. Every other text column reads the
        // record directly.
        const std::string_view text =
            sort.column == SampleColumn::kind && kind_of ? kind_of(*record) : column_text(*record, sort.column);
        // An empty subfolder means the file lies directly in the library folder. That is a real
        // value, so it stays a key and sorts before any named folder; other empty texts count as
        // missing.
        keys.push_back(text.empty() && sort.column != SampleColumn::folder ? std::nullopt
                                                                          : std::optional<std::string_view>(text));
    }
    sort_by_keys(records, keys, sort.descending, compare_natural);
}

}  // namespace velloran::sample_library

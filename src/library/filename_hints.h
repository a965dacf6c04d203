// What a sample's path says about it: its audio extension, tempo, key and type. Every value comes
// from the text alone; no file is opened. Pure functions, safe on any thread.
//
// Paths and names are name text (library/utf8.h): the file system's bytes, UTF-8 where valid.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velloran::sample_library {

// The extensions the library lists, compared after lower-casing.
inline constexpr std::array<std::string_view, 5> EXTENSIONS = {".mp3", ".ogg", ".wav", ".flac", ".wave"};

inline constexpr std::string_view KIND_LOOP = "Loop";
inline constexpr std::string_view KIND_ONE_SHOT = "One-shot";
inline constexpr std::string_view KIND_UNKNOWN = "Unknown";

// The last component of a path, extension included (after "/", and on Windows also "\\").
std::string_view path_name(std::string_view path);

// The path without its last component and the separators before it ("/a/b.wav" -> "/a",
// "/b.wav" -> "/", "b.wav" -> "").
std::string_view path_folder(std::string_view path);

// From the last period to the end, unless that period is the first or last character of the name;
// otherwise empty. "a.b.wav" -> ".wav"; ".wav" and "loop." have none.
std::string_view name_extension(std::string_view name);

// The name without its extension.
std::string_view name_stem(std::string_view name);

// Whether the name's lower-cased extension is one of EXTENSIONS.
bool has_audio_extension(std::string_view name);

// The tempo hint of a path's file name as decimal digits without a leading zero, or empty.
// An explicit "NNN bpm" tag (60 to 249) anywhere in the stem wins; otherwise the first whole number
// from 60 to 190, skipping decimals such as 1.5. Folder names are never read.
std::string filename_bpm(std::string_view path);

// Where the tempo hint of a name's stem is written: the digits of the tag or bare number that
// filename_bpm reads, as a position and length in `stem`; length 0 when there is none.
struct TempoHintSpan {
    std::size_t position = 0;
    std::size_t length = 0;
};
TempoHintSpan tempo_hint_span(std::string_view stem);

// The first key written in the name (letter case untouched), such as "Am", "F#m", "Ebmaj" or "C#min":
// a capital A to G at the start or after one space, underscore or hyphen, followed by a space,
// underscore, hyphen, period or the end. Empty when there is none.
std::string key_hint(std::string_view name);

// Unicode lower-casing, character by character (no rule looks at the neighbours, so a final sigma
// stays σ); bytes that are not UTF-8 stay as they are.
std::string lower_cased(std::string_view text);

// Full Unicode case folding ("Straße" and "STRASSE" both give "strasse"), for case-blind sorting.
std::string case_folded(std::string_view text);

// Appends the case-folded `text` to `folded`, so that many texts can share one buffer.
void append_case_folded(std::string& folded, std::string_view text);

// Orders name texts by code point, bytes that are not UTF-8 after every character.
int compare_code_points(std::string_view a, std::string_view b);

// The whole path with every run of underscores and hyphens made one space, then lower-cased.
std::string search_text(std::string_view path);

// "Loop" when the search text holds the word "loop" or "loops", else "One-shot" for the words
// "one shot(s)" with at most one white-space character between, else "Unknown".
std::string_view sample_kind(std::string_view search);

// Unicode white space, as the search and the tempo tag read it.
bool is_space(char32_t c);

}  // namespace velloran::sample_library

// What a sample's path says about it: its audio extension, tempo, key and type. Every value comes
// from the text alone; no file is opened. Pure functions, safe on any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace velloran::sample_library {

// The extensions the library lists, compared after lower-casing.
inline constexpr std::array<QStringView, 5> EXTENSIONS = {u".mp3", u".ogg", u".wav", u".flac", u".wave"};

inline const QString KIND_LOOP = QStringLiteral("Loop");
inline const QString KIND_ONE_SHOT = QStringLiteral("One-shot");
inline const QString KIND_UNKNOWN = QStringLiteral("Unknown");

// The last component of a path, extension included (after "/", and on Windows also "\\").
QStringView path_name(QStringView path);

// The path without its last component and the separators before it ("/a/b.wav" -> "/a",
// "/b.wav" -> "/", "b.wav" -> "").
QStringView path_folder(QStringView path);

// From the last period to the end, unless that period is the first or last character of the name;
// otherwise empty. "a.b.wav" -> ".wav"; ".wav" and "loop." have none.
QStringView name_extension(QStringView name);

// The name without its extension.
QStringView name_stem(QStringView name);

// Whether the name's lower-cased extension is one of EXTENSIONS.
bool has_audio_extension(QStringView name);

// The tempo hint of a path's file name as decimal digits without a leading zero, or empty.
// An explicit "NNN bpm" tag (60 to 249) anywhere in the stem wins; otherwise the first whole number
// from 60 to 190, skipping decimals such as 1.5. Folder names are never read.
QString filename_bpm(QStringView path);

// The first key written in the name (letter case untouched), such as "Am", "F#m", "Ebmaj" or "C#min":
// a capital A to G at the start or after one space, underscore or hyphen, followed by a space,
// underscore, hyphen, period or the end. Empty when there is none.
QString key_hint(QStringView name);

// Full Unicode case folding ("Straße" and "STRASSE" both give "strasse"), for case-blind sorting.
QString case_folded(const QString& text);

// Appends the case-folded `text` to `folded`, so that many texts can share one buffer.
void append_case_folded(QString& folded, QStringView text);

// Orders texts by Unicode code point, as a character-by-character comparison does (QString's own
// comparison orders UTF-16 code units, which puts characters above U+FFFF before U+E000-U+FFFF).
int compare_code_points(QStringView a, QStringView b);

// The whole path with every run of underscores and hyphens made one space, then lower-cased.
QString search_text(QStringView path);

// "Loop" when the search text holds the word "loop" or "loops", else "One-shot" for the words
// "one shot(s)" with at most one white-space character between, else "Unknown".
QString sample_kind(QStringView search);

}  // namespace velloran::sample_library

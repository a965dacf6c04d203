#include "library/filename_hints.h"

#include <QChar>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

namespace velloran::sample_library {
namespace {

// The tempo hint of a value from 60 to 249. The texts are made once and shared by every record that
// holds one, so a scan of many files makes no copies of them.
QString tempo_text(int value)
{
    static const std::array<QString, 190> texts = [] {
        std::array<QString, 190> made;
        for (int i = 0; i < 190; ++i) made[i] = QString::number(60 + i);
        return made;
    }();
    return texts[value - 60];
}

// Digits are the ASCII ones: tempo values are read as plain decimal numbers.
bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

bool is_word_char(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

bool is_separator(QChar c)
{
#ifdef _WIN32
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// A word boundary before `text[at]`, which is a word character.
bool boundary_before(QStringView text, qsizetype at) { return at == 0 || !is_word_char(text[at - 1]); }

// A word boundary after a word that ends just before `text[at]`.
bool boundary_after(QStringView text, qsizetype at) { return at == text.size() || !is_word_char(text[at]); }

// The length of an explicit-tag number starting at `at` (60-99, 100-199, 200-249), or 0.
qsizetype tag_number_length(QStringView text, qsizetype at)
{
    const auto digit_at = [&](qsizetype i) { return i < text.size() && is_digit(text[i]); };
    if (!digit_at(at)) return 0;
    const char16_t first = text[at].unicode();
    if (first >= u'6' && first <= u'9') return digit_at(at + 1) ? 2 : 0;
    if (first == u'1') return digit_at(at + 1) && digit_at(at + 2) ? 3 : 0;
    if (first == u'2' && at + 1 < text.size() && text[at + 1] >= u'0' && text[at + 1] <= u'4')
        return digit_at(at + 2) ? 3 : 0;
    return 0;
}

// In the tag, underscores and hyphens count as spaces.
bool is_tag_space(QChar c) { return c.isSpace() || c == u'_' || c == u'-'; }

// "NNN bpm" with optional white space, not preceded by a digit or a period, "bpm" ending a word.
// Read from the stem as it stands: lower-casing makes no digits, periods, white space or "bpm" letters
// out of other characters and keeps letters letters, so matching "bpm" without regard to ASCII case
// finds what the lower-cased stem holds, without copying it.
QString explicit_tag(QStringView stem)
{
    for (qsizetype at = 0; at < stem.size(); ++at) {
        if (at > 0 && (is_digit(stem[at - 1]) || stem[at - 1] == u'.')) continue;
        const qsizetype digits = tag_number_length(stem, at);
        if (digits == 0) continue;
        qsizetype next = at + digits;
        while (next < stem.size() && is_tag_space(stem[next])) ++next;
        if (!stem.sliced(next).startsWith(u"bpm", Qt::CaseInsensitive)) continue;
        const qsizetype end = next + 3;
        if (end == stem.size() || is_tag_space(stem[end]) || !is_word_char(stem[end]))
            return tempo_text(stem.sliced(at, digits).toInt());  // written without a leading zero
    }
    return {};
}

// The first whole number from 60 to 190; decimal tokens such as "1.5" are skipped whole.
QString bare_number(QStringView stem)
{
    qsizetype at = 0;
    while (at < stem.size()) {
        if (!is_digit(stem[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < stem.size() && is_digit(stem[end])) ++end;
        if (end + 1 < stem.size() && stem[end] == u'.' && is_digit(stem[end + 1])) {
            end += 1;
            while (end < stem.size() && is_digit(stem[end])) ++end;
            at = end;  // a decimal number gives no tempo
            continue;
        }
        qsizetype significant = at;
        while (significant < end - 1 && stem[significant] == u'0') ++significant;
        if (end - significant <= 3) {
            const int value = stem.sliced(significant, end - significant).toInt();
            if (value >= 60 && value <= 190) return tempo_text(value);
        }
        at = end;
    }
    return {};
}

bool is_key_edge(QChar c) { return c == u' ' || c == u'_' || c == u'-'; }

bool ends_key(QStringView name, qsizetype at) { return at == name.size() || is_key_edge(name[at]) || name[at] == u'.'; }

// The key text `key`, one of the few there can be (a letter A to G, then nothing, "#" or "b", then
// nothing, "m", "maj" or "min"), made once and shared like the tempo texts.
QString key_text(QStringView key)
{
    static constexpr std::array<QStringView, 3> ACCIDENTALS = {u"", u"#", u"b"};
    static constexpr std::array<QStringView, 4> QUALITIES = {u"", u"m", u"maj", u"min"};
    static const std::array<QString, 7 * 3 * 4> texts = [] {
        std::array<QString, 7 * 3 * 4> made;
        for (std::size_t letter = 0; letter < 7; ++letter)
            for (std::size_t accidental = 0; accidental < 3; ++accidental)
                for (std::size_t quality = 0; quality < 4; ++quality)
                    made[(letter * 3 + accidental) * 4 + quality] = QChar(char16_t(u'A' + letter)) +
                                                                     ACCIDENTALS[accidental].toString() +
                                                                     QUALITIES[quality].toString();
        return made;
    }();
    const std::size_t letter = key[0].unicode() - u'A';
    const std::size_t accidental = key.size() < 2 ? 0 : key[1] == u'#' ? 1 : key[1] == u'b' ? 2 : 0;
    const QStringView quality = key.sliced(accidental == 0 ? 1 : 2);
    for (std::size_t q = 0; q < QUALITIES.size(); ++q)
        if (quality == QUALITIES[q]) return texts[(letter * 3 + accidental) * 4 + q];
    return key.toString();
}

// The longest key starting at `at` that is followed by a valid end, or an empty view.
QStringView key_at(QStringView name, qsizetype at)
{
    if (name[at] < u'A' || name[at] > u'G') return {};
    const qsizetype letter_end = at + 1;
    const bool accidental = letter_end < name.size() && (name[letter_end] == u'#' || name[letter_end] == u'b');
    for (const qsizetype quality_at : {accidental ? letter_end + 1 : letter_end, letter_end}) {
        for (const QStringView quality : {u"maj", u"min", u"m", u""}) {
            if (!name.sliced(quality_at).startsWith(quality)) continue;
            const qsizetype end = quality_at + quality.size();
            if (ends_key(name, end)) return name.sliced(at, end - at);
        }
        if (!accidental) break;
    }
    return {};
}

// A word that ends just before `text[end]`, or one character later with a plural "s".
bool ends_word_or_plural(QStringView text, qsizetype end)
{
    return boundary_after(text, end) || (end < text.size() && text[end] == u's' && boundary_after(text, end + 1));
}

bool holds_loop(QStringView search)
{
    for (qsizetype at = search.indexOf(u"loop"); at >= 0; at = search.indexOf(u"loop", at + 1))
        if (boundary_before(search, at) && ends_word_or_plural(search, at + 4)) return true;
    return false;
}

// "one", at most one white-space character, then "shot" or "shots" ending a word.
bool holds_one_shot(QStringView search)
{
    for (qsizetype at = search.indexOf(u"one"); at >= 0; at = search.indexOf(u"one", at + 1)) {
        if (!boundary_before(search, at)) continue;
        qsizetype shot_at = at + 3;
        if (shot_at < search.size() && search[shot_at].isSpace()) ++shot_at;
        if (search.sliced(shot_at).startsWith(u"shot") && ends_word_or_plural(search, shot_at + 4)) return true;
    }
    return false;
}

}  // namespace

QStringView path_name(QStringView path)
{
    qsizetype at = path.size();
    while (at > 0 && !is_separator(path[at - 1])) --at;
    return path.sliced(at);
}

QStringView path_folder(QStringView path)
{
    qsizetype end = path.size() - path_name(path).size();
    qsizetype kept = end;
    while (kept > 0 && is_separator(path[kept - 1])) --kept;
    return path.first(kept > 0 ? kept : end);  // a folder of separators only (the root) stays whole
}

QStringView name_extension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.sliced(dot);
}

QStringView name_stem(QStringView name) { return name.first(name.size() - name_extension(name).size()); }

bool has_audio_extension(QStringView name)
{
    const QStringView extension = name_extension(name);
    if (extension.isEmpty() || extension.size() > 5) return false;  // longer than any of EXTENSIONS
    // An ASCII extension is compared without copying it; others are lower-cased by the Unicode rules.
    if (std::ranges::all_of(extension, [](QChar c) { return c.unicode() < 0x80; }))
        return std::ranges::any_of(EXTENSIONS, [&](QStringView known) {
            return known.size() == extension.size() && std::ranges::equal(extension, known, {}, [](QChar c) {
                       return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
                   });
        });
    const QString lowered = extension.toString().toLower();
    return std::ranges::find(EXTENSIONS, QStringView(lowered)) != EXTENSIONS.end();
}

QString filename_bpm(QStringView path)
{
    // Digits and periods are the same in the lower-cased stem, so both rules read the stem itself.
    const QStringView stem = name_stem(path_name(path));
    QString tag = explicit_tag(stem);
    return tag.isEmpty() ? bare_number(stem) : tag;
}

QString key_hint(QStringView name)
{
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (at > 0 && !is_key_edge(name[at - 1])) continue;
        const QStringView key = key_at(name, at);
        if (!key.isEmpty()) return key_text(key);
    }
    return {};
}

void append_case_folded(QString& folded, QStringView text)
{
    const qsizetype start = folded.size();
    // ASCII folds to its lower case; most names are ASCII, so they skip the Unicode tables.
    if (std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; })) {
        folded.resize(start + text.size());
        std::ranges::transform(text, folded.begin() + start, [](QChar c) {
            return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
        });
        return;
    }
    // Full folding may lengthen a text (ß -> ss, ﬃ -> ffi), at most threefold.
    const qsizetype room = text.size() * 3;
    folded.resize(start + room);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(folded.data() + start), static_cast<int32_t>(room),
                                         reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()),
                                         U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        folded.truncate(start);
        folded += text.toString().toCaseFolded();
        return;
    }
    folded.truncate(start + length);
}

QString case_folded(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    append_case_folded(folded, text);
    return folded;
}

int compare_code_points(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        // Surrogates (U+D800-U+DFFF) stand for code points above every BMP character.
        const auto rank = [](char16_t unit) -> int {
            if (unit >= 0xD800 && unit <= 0xDFFF) return unit + 0x2000;
            if (unit >= 0xE000) return unit - 0x800;
            return unit;
        };
        return rank(x) < rank(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

QString search_text(QStringView path)
{
    QString joined(path.size(), Qt::Uninitialized);
    QChar* out = joined.data();
    bool ascii = true;  // ASCII is lower-cased on the way; anything else by the Unicode rules after
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t c = path[at].unicode();
        if (c == u'_' || c == u'-') {
            *out++ = u' ';
            while (at + 1 < path.size() && (path[at + 1] == u'_' || path[at + 1] == u'-')) ++at;
        } else {
            ascii = ascii && c < 0x80;
            *out++ = QChar(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
        }
    }
    joined.truncate(out - joined.constData());
    return ascii ? joined : std::move(joined).toLower();
}

QString sample_kind(QStringView search)
{
    if (holds_loop(search)) return KIND_LOOP;
    if (holds_one_shot(search)) return KIND_ONE_SHOT;
    return KIND_UNKNOWN;
}

}  // namespace velloran::sample_library

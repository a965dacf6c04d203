/*
 * Learns a sample's tempo and kind from its decoded audio and chooses what the table shows.
 * analysis_of compares the file's current size and modification time with a cached entry and
 * decodes through analyse_sample only when they differ. shown_bpm prefers the name's tempo over
 * the audio's. shown_kind prefers the name's whole words, then the audio, then "loop" or "oneshot"
 * found inside words of the name or subfolder. holds_at and one_shot_at are the case-insensitive
 * matchers behind that last step.
 */
#include "library/sample_analysis.h"

#include "analysis/sound_kind.h"
#include "analysis/tempo.h"
#include "audio/audio_files.h"
#include "library/filename_hints.h"

#include <charconv>
#include <chrono>
#include <system_error>

namespace velloran::sample_library {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool holds_at(std::string_view text, std::size_t at, std::string_view word)
{
    // Requires `at <= text.size()`. Only `text` is folded, so `word` must already be lower case.
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

// The length of "oneshot", "one shot", "1_shot"... starting at `at`, or 0.
std::size_t one_shot_at(std::string_view text, std::size_t at)
{
    // Reads `text[at]`, so `at` must be inside the text. For "kick_1-shot" at 5: '1' moves to 6,
    // '-' to 7, "shot" matches, and the length returned is 7 + 4 - 5 = 6.
    std::size_t next = at;
    if (holds_at(text, at, "one")) next += 3;
    else if (text[at] == '1') next += 1;
    else return 0;
    if (next < text.size() && (text[next] == ' ' || text[next] == '_' || text[next] == '-')) ++next;
    return holds_at(text, next, "shot") ? next + 4 - at : 0;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& file)
{
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(file, failed);
    if (failed) return std::nullopt;
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, failed);
    if (failed) return std::nullopt;
    // A microsecond count from the file clock's epoch. It is meaningful only when compared with
    // stamps made the same way.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(modified.time_since_epoch()).count();
    return FileStamp{size, std::int64_t(us)};
}

SampleAnalysis analyse_sample(const std::filesystem::path& file)
{
    SampleAnalysis analysis;
    try {
        const audio_engine::DecodedAudio decoded = audio_engine::decode_audio(file);
        const std::optional<tempo::DetectedTempo> detected = tempo::detect(decoded.audio, decoded.rate);
        if (detected) analysis.bpm = detected->bpm;
        // Classification receives the tempo detection's result, which may be empty.
        if (const auto kind = sound_kind::classify(decoded.audio, decoded.rate, detected))
            analysis.kind = sound_kind::kind_word(*kind);
    } catch (const std::exception&) {
        // Unreadable audio says nothing; the table still shows what the name says.
    }
    return analysis;
}

std::optional<AnalysisStep> analysis_of(const std::filesystem::path& file, const CachedAnalysis* cached)
{
    const std::optional<FileStamp> stamp = file_stamp(file);
    if (!stamp) return std::nullopt;
    // An unchanged size and time reuse the cached result with `computed` false, so the file is not
    // decoded again.
    if (cached && cached->stamp == *stamp) return AnalysisStep{*cached, false};
    // The new entry carries the stamp read before decoding.
    return AnalysisStep{{*stamp, analyse_sample(file)}, true};
}

ShownBpm shown_bpm(const SampleRecord& record, const SampleAnalysis* analysis)
{
    if (!record.bpm.empty()) {
        double bpm = 0;
        const auto parsed = std::from_chars(record.bpm.data(), record.bpm.data() + record.bpm.size(), bpm);
        // A name tempo that fails to parse falls through to the detected one.
        if (parsed.ec == std::errc()) return {bpm, FactSource::name};
    }
    if (analysis && analysis->bpm) return {analysis->bpm, FactSource::audio};
    return {};
}

ShownKind shown_kind(const SampleRecord& record, const SampleAnalysis* analysis)
{
    // A kind found in the name's whole words wins over anything the audio says.
    if (record.kind != KIND_UNKNOWN) return {record.kind, FactSource::name};
    if (analysis && !analysis->kind.empty()) return {analysis->kind, FactSource::audio};
    // The file's own name is nearer to it than its folders.
    std::string_view hint = kind_in_word_parts(record.name);
    if (hint.empty()) hint = kind_in_word_parts(record.subfolder);
    if (!hint.empty()) return {hint, FactSource::name_part};
    return {KIND_UNKNOWN, FactSource::none};
}

std::string_view kind_in_word_parts(std::string_view text)
{
    std::string_view found;
    // Every position is tried, and each match overwrites `found`, so the last match wins. In
    // "loop_oneshot", "loop" matches at 0, then "oneshot" at 5 leaves "One-shot".
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (holds_at(text, at, "loop")) {
            found = KIND_LOOP;
            at += 3;
        } else if (const std::size_t length = one_shot_at(text, at)) {
            found = KIND_ONE_SHOT;
            // The loop's own increment adds the last step, so scanning resumes just after the
            // match.
            at += length - 1;
        }
    }
    return found;
}

}  // namespace velloran::sample_library

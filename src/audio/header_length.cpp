#include "audio/header_length.h"

#include <mpg123.h>
#include <sndfile.h>

#include <memory>
#include <system_error>

namespace velloran::audio_engine {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

// libsndfile finds WAV, AIFF and FLAC lengths in their headers and Ogg's at the last page.
std::optional<double> sndfile_seconds(const std::filesystem::path& path)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.samplerate <= 0 || info.frames < 0) return std::nullopt;
    return double(info.frames) / info.samplerate;
}

// From the Xing/Info frame, or estimated from the file size: no frame is decoded.
std::optional<double> mpeg_seconds(const std::filesystem::path& path)
{
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return std::nullopt;
    const std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, nullptr));
    if (!handle) return std::nullopt;
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0)
        return std::nullopt;
    const off_t frames = mpg123_length(handle.get());
    if (frames < 0) return std::nullopt;
    return double(frames) / double(rate);
}

}  // namespace

std::optional<double> header_seconds(const std::filesystem::path& path)
{
    // A FIFO or device would block or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    if (const std::optional<double> seconds = sndfile_seconds(path)) return seconds;
    return mpeg_seconds(path);
}

}  // namespace velloran::audio_engine

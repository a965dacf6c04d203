// The RIFF/WAVE reader over any source of bytes, so a file on disk and a block of memory (the fuzz
// target's input) go through the same chunk walk.
#pragma once

#include "audio/audio_files.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velloran::audio_engine {

// The largest chunk size accepted: room for MAX_CHANNEL_SAMPLES 64-bit samples plus some slack.
inline constexpr std::uint64_t MAX_CHUNK_BYTES = MAX_CHANNEL_SAMPLES * 8 + 1'024;

// Access to the bytes of a file, front to back, with a way back to a place already passed.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills `out` as far as the source allows; returns the number of bytes read.
    virtual std::size_t read(std::span<std::byte> out) = 0;
    // Moves on `count` bytes. Moving past the end is allowed: later reads then return nothing.
    virtual void skip(std::uint64_t count) = 0;
    // The bytes still to come, so a declared size can be checked before anything is allocated for it.
    virtual std::uint64_t remaining() const = 0;
    // Where the next read starts, counted from the first byte.
    virtual std::uint64_t position() const = 0;
    // Moves to `offset`, a position seen before.
    virtual void seek(std::uint64_t offset) = 0;
};

// A block of memory as a ByteSource.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
    std::size_t read(std::span<std::byte> out) override;
    void skip(std::uint64_t count) override;
    std::uint64_t remaining() const override;
    std::uint64_t position() const override { return position_; }
    void seek(std::uint64_t offset) override { position_ = offset; }

private:
    std::span<const std::byte> bytes_;
    std::uint64_t position_ = 0;
};

// Walks the chunks of a RIFF/WAVE stream and converts its samples; throws UserError with the
// sentence for the first problem found.
DecodedAudio parse_wave(ByteSource& source);

}  // namespace velloran::audio_engine

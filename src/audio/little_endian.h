// Little-endian fields of RIFF files, read from and written to byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velloran::audio_engine::little_endian {

inline std::uint16_t u16(std::span<const std::byte> bytes, std::size_t offset)
{
    // The byte at `offset` is the low half and the byte after it is the high half, so bytes 0x34
    // 0x12 read as 0x1234; both indices must lie inside `bytes`.
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[offset]) |
                                      std::to_integer<unsigned>(bytes[offset + 1]) << 8);
}

inline std::uint32_t u32(std::span<const std::byte> bytes, std::size_t offset)
{
    // Reads two 16-bit halves with the lower one first, so bytes 01 02 03 04 read as 0x04030201.
    return static_cast<std::uint32_t>(u16(bytes, offset)) | static_cast<std::uint32_t>(u16(bytes, offset + 2)) << 16;
}

inline std::uint64_t u64(std::span<const std::byte> bytes, std::size_t offset)
{
    // Reads eight bytes from `offset` on, the low 32 bits first.
    return static_cast<std::uint64_t>(u32(bytes, offset)) | static_cast<std::uint64_t>(u32(bytes, offset + 4)) << 32;
}

inline void put_u16(std::span<std::byte> bytes, std::size_t offset, std::uint16_t value)
{
    // Writes the low byte first, the inverse of u16, so reading the same offset back gives `value`
    // again.
    bytes[offset] = static_cast<std::byte>(value & 0xff);
    bytes[offset + 1] = static_cast<std::byte>(value >> 8);
}

inline void put_u32(std::span<std::byte> bytes, std::size_t offset, std::uint32_t value)
{
    put_u16(bytes, offset, static_cast<std::uint16_t>(value & 0xffff));
    put_u16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace velloran::audio_engine::little_endian

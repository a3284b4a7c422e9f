#pragma once

// Reading and writing helpers the format steps share: little-endian fields,
// peeking at a signature, reading as much as a source holds, inflating
// zlib data, and writes that fail loudly instead of leaving a truncated
// file behind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/file_format.h"

namespace imaging::detail {

inline std::uint16_t GetU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t GetU32LE(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void PutU16LE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32LE(std::uint8_t* p, std::uint32_t v) {
    PutU16LE(p, v);
    PutU16LE(p + 2, v >> 16);
}

/// Reads up to count bytes and moves the position back over them; answers
/// how many were read (a content test must not move the handle).
std::int32_t PeekBytes(TIOContext& context, void* buffer, std::int32_t count);

/// Reads until count bytes are in or the source ends; answers the bytes
/// read. A source that ends early leaves the rest of the buffer as it was.
std::int64_t ReadUpTo(TIOContext& context, void* buffer, std::int64_t count);
/// Writes until count bytes are out or the target takes no more; answers
/// the bytes written.
std::int64_t WriteUpTo(TIOContext& context, const void* buffer, std::int64_t count);

/// The bytes from the position to the end of the source, as far as they read.
std::vector<std::uint8_t> ReadRest(TIOContext& context);

/// Inflates input as one zlib stream into out, stopping when capacity
/// bytes are there. Answers the bytes produced: fewer when the data ends
/// early. Damaged data raises EImagingError naming formatName.
std::size_t Inflate(std::span<const std::uint8_t> input, std::uint8_t* out, std::size_t capacity,
                    std::string_view formatName);

/// Writes all count bytes or raises EImagingError naming formatName: a
/// full memory block or disk must fail the save, since nothing would tell
/// a cut file from a whole one.
void WriteExactly(TIOContext& context, const void* buffer, std::size_t count, std::string_view formatName);

}  // namespace imaging::detail

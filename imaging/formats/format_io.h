#pragma once

// Reading and writing helpers the format steps share: peeking at a
// signature, reading as much as a source holds, and writes that fail loudly
// instead of leaving a truncated file behind.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "imaging/file_format.h"

namespace imaging::detail {

/// Reads up to count bytes and moves the position back over them; answers
/// how many were read (a content test must not move the handle).
std::int32_t PeekBytes(TIOContext& context, void* buffer, std::int32_t count);

/// Reads until count bytes are in or the source ends; answers the bytes read.
std::int64_t ReadUpTo(TIOContext& context, void* buffer, std::int64_t count);
/// Writes until count bytes are out or the target takes no more; answers
/// the bytes written.
std::int64_t WriteUpTo(TIOContext& context, const void* buffer, std::int64_t count);

/// The bytes from the position to the end of the source, as far as they read.
std::vector<std::uint8_t> ReadRest(TIOContext& context);

/// Writes all count bytes or raises EImagingError naming formatName: a
/// full memory block or disk must fail the save.
void WriteExactly(TIOContext& context, const void* buffer, std::size_t count, std::string_view formatName);

}  // namespace imaging::detail

#pragma once

// Little helpers the file formats share for the bytes they read and write
// through a load's or save's context.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging/file_format.h"
#include "imaging/image_functions.h"

namespace imaging::detail {

inline std::uint16_t GetU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline void PutU16LE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

/// Writes count bytes, or raises EImagingError naming the format when the
/// target takes fewer: nothing would tell a cut file from a whole one.
inline void WriteExactly(TIOContext& context, const void* bytes, std::size_t count, std::string_view formatName) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const auto piece = static_cast<std::int32_t>(std::min<std::size_t>(count, 1 << 30));
        if (context.Write(at, piece) != piece)
            RaiseImagingError("Cannot write %s data: the target took fewer bytes than given.", {formatName});
        at += piece;
        count -= piece;
    }
}

/// Reads up to count bytes; a source that ends early leaves the rest of
/// the buffer as it was.
inline void ReadUpTo(TIOContext& context, std::uint8_t* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const std::int32_t read = context.Read(buffer + done, piece);
        if (read <= 0) return;
        done += read;
    }
}

}  // namespace imaging::detail

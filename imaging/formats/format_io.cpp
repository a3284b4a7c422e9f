/*
 * Moves bytes between a TIOContext and memory, coping with short transfers. ReadUpTo and WriteUpTo
 * repeat calls until the count is met or a call moves nothing. ReadRest and WriteExactly build on
 * them: one trims its buffer to what came, the other raises when anything is left over.
 */
#include "imaging/formats/format_io.h"

#include <algorithm>

#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging::detail {

namespace {

// The I/O table moves at most this much in one call.
constexpr std::int64_t kMaxChunk = std::int64_t{1} << 30;

}  // namespace

std::int32_t PeekBytes(TIOContext& context, void* buffer, std::int32_t count) {
    const std::int32_t read = context.Read(buffer, count);
    // Steps back by the bytes actually read, not by count, so a source shorter than count also
    // returns to where it stood.
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return std::max(read, 0);
}

std::int64_t ReadUpTo(TIOContext& context, void* buffer, std::int64_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // The cap keeps the cast to int32_t in range: 3 GiB takes at least three calls.
        const auto read = context.Read(bytes + done, static_cast<std::int32_t>(std::min(count - done, kMaxChunk)));
        // Without this exit a source that has ended would keep the loop running forever.
        if (read <= 0) break;
        done += read;
    }
    return done;
}

std::int64_t WriteUpTo(TIOContext& context, const void* buffer, std::int64_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const auto written =
            context.Write(bytes + done, static_cast<std::int32_t>(std::min(count - done, kMaxChunk)));
        if (written <= 0) break;
        done += written;
    }
    return done;
}

std::vector<std::uint8_t> ReadRest(TIOContext& context) {
    std::vector<std::uint8_t> data = NewLoadBuffer(static_cast<std::size_t>(BytesLeft(context)));
    // Cuts the buffer to the bytes that arrived, so its unfilled tail is not taken for data.
    data.resize(static_cast<std::size_t>(ReadUpTo(context, data.data(), static_cast<std::int64_t>(data.size()))));
    return data;
}

void WriteExactly(TIOContext& context, const void* buffer, std::size_t count, std::string_view formatName) {
    if (WriteUpTo(context, buffer, static_cast<std::int64_t>(count)) != static_cast<std::int64_t>(count))
        RaiseImagingError("Cannot write %s data: the target took fewer bytes than given.", {formatName});
}

}  // namespace imaging::detail

#pragma once

// Building PNG, MNG and JNG files byte by byte for the tests: chunks with
// their CRCs, and zlib streams of stored blocks, so that a test controls
// every byte without depending on a compressor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/image_functions.h"
#include "imaging/utility.h"

namespace imaging::testing {

using PngBytes = std::vector<std::uint8_t>;

inline void PutBE16(PngBytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
inline void PutBE32(PngBytes& b, std::uint32_t v) {
    PutBE16(b, v >> 16);
    PutBE16(b, v);
}
inline std::uint32_t GetBE32(const PngBytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}

/// One chunk: length, type, data, CRC.
inline PngBytes Chunk(const std::string& type, const PngBytes& data) {
    PngBytes out;
    PutBE32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(crc, out.data() + 4, static_cast<std::int64_t>(out.size() - 4));
    PutBE32(out, ~crc);
    return out;
}

/// data as a zlib stream of stored (uncompressed) blocks.
inline PngBytes StoredZlib(const PngBytes& data) {
    PngBytes out = {0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
        out.push_back(pos + n == data.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < data.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(out, (b << 16) | a);
    return out;
}

inline PngBytes Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
                     std::uint8_t interlace = 0, std::uint8_t filter = 0) {
    PngBytes d;
    PutBE32(d, width);
    PutBE32(d, height);
    d.insert(d.end(), {depth, colorType, 0, filter, interlace});
    return d;
}

inline const PngBytes kPngSig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline const PngBytes kMngSig = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline const PngBytes kJngSig = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// Rows of samples (left to right, each of depth bits, 16-bit ones
/// big-endian) packed as PNG scanlines, each after a filter byte of 0.
inline PngBytes PackRows(const std::vector<std::uint16_t>& samples, std::size_t samplesPerRow, std::uint8_t depth) {
    PngBytes out;
    for (std::size_t row = 0; row * samplesPerRow < samples.size(); ++row) {
        out.push_back(0);
        std::uint32_t acc = 0;
        int bits = 0;
        for (std::size_t i = 0; i < samplesPerRow; ++i) {
            const std::uint16_t v = samples[row * samplesPerRow + i];
            if (depth == 16) {
                PutBE16(out, v);
                continue;
            }
            acc = (acc << depth) | v;
            bits += depth;
            if (bits == 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                bits = 0;
            }
        }
        if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    }
    return out;
}

/// A file of the signature followed by the chunks in order.
inline PngBytes File(const PngBytes& signature, const std::vector<PngBytes>& chunks) {
    PngBytes out = signature;
    for (const PngBytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

/// The types of the chunks of a file, in order.
inline std::vector<std::string> ChunkTypes(const PngBytes& file) {
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = GetBE32(file, at);
        types.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        at += 12 + std::size_t{length};
    }
    return types;
}

/// The data of the first chunk of type in file (empty when there is none).
inline PngBytes ChunkData(const PngBytes& file, const std::string& type) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = GetBE32(file, at);
        if (std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 4)))
            return PngBytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + std::size_t{length};
    }
    return {};
}

/// Expects format to refuse file: with an error whose text holds message,
/// or by answering false when message is empty. Either way no image is left.
inline void ExpectRefused(TImageFileFormat& format, const PngBytes& file, const std::string& message) {
    TDynImageDataArray images;
    std::string raised;
    bool loaded = false;
    try {
        loaded = format.LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images, true);
    } catch (const EImagingError& e) {
        raised = e.what();
    }
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(images.empty());
    if (message.empty())
        EXPECT_EQ(raised, "");
    else
        EXPECT_NE(raised.find(message), std::string::npos) << raised;
}

}  // namespace imaging::testing

#pragma once

#include <cstdint>
#include <vector>

#include "base/stream.h"
#include "metadata/endian_stream.h"
#include "metadata/exif_tags.h"

namespace metadata {

/// The 6 bytes in front of the TIFF block of an EXIF APP1 segment.
inline constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The tags that link the directories and the thumbnail together.
inline constexpr TTiffTagID kExifOffsetTag = 0x8769;
inline constexpr TTiffTagID kGPSInfoTag = 0x8825;
inline constexpr TTiffTagID kInteropOffsetTag = 0xA005;
inline constexpr TTiffTagID kJPEGInterchangeFormatTag = 0x0201;
inline constexpr TTiffTagID kJPEGInterchangeFormatLengthTag = 0x0202;

/// One 12-byte directory entry as it was found. Offsets are relative to
/// the TIFF header (TTiffInfo::BasePosition).
struct TTiffTagInfo {
    std::int64_t HeaderOffset = 0;
    std::int64_t DataOffset = 0;
    TTiffTagID ID = 0;
    TTiffDataType DataType = TTiffDataType::dtUndefined;
    // Read as 32 bits unsigned; -1 marks an unusable entry. Kept in 64 bits
    // so that count x element size can never wrap.
    std::int64_t ElementCount = 0;

    /// ElementCount >= 0 and a data type of 1..13.
    bool IsWellFormed() const { return ElementCount >= 0 && IsValidTiffDataType(DataType); }
    /// Count x element size; 0 when the entry is not well-formed.
    std::int64_t DataSize() const {
        return IsWellFormed() ? ElementCount * static_cast<std::int64_t>(TiffElementSize(DataType)) : 0;
    }
};

/// The entries of one directory and what went wrong reading it.
struct TTiffDirectory {
    std::vector<TTiffTagInfo> Tags;
    TTiffDirectoryLoadErrors LoadErrors;
};

/// A TIFF structure being parsed: the stream (not owned), where its header
/// lies, its byte order and the directories of its main chain.
struct TTiffInfo {
    base::TStream* Stream = nullptr;
    std::int64_t BasePosition = 0;
    TEndianness Endianness = TEndianness::SmallEndian;
    std::vector<TTiffDirectory> Directories;
};

/// The most directories of a main chain that are read; only two matter,
/// and a chain that loops back must end somewhere.
inline constexpr int kMaxTiffChainLength = 8;

/// Reads the TIFF header at the stream's position and the chain of
/// directories behind it. Raises EInvalidTiffData for a bad header.
void LoadTiffInfo(base::TStream& stream, TTiffInfo& info);
/// Reads the directory at BasePosition + offset; never raises for damaged
/// data, which shows in the directory's LoadErrors instead.
void LoadTiffDirectory(const TTiffInfo& info, TTiffDirectory& directory, std::int64_t offsetBase,
                       std::int64_t offset);
/// Turns the numbers of a tag's data between little- and big-endian order;
/// bytes, ASCII and UNDEFINED data stay as they are.
void SwapTagDataOrder(std::vector<std::uint8_t>& data, TTiffDataType dataType);
/// The entry's data in host order into buffer (resized to DataSize).
void LoadTagData(const TTiffInfo& info, const TTiffTagInfo& tagInfo, std::vector<std::uint8_t>& buffer);

/// Empties the section and fills it with the directory's entries.
void LoadFromDirectory(TExifSection& section, const TTiffInfo& info, const TTiffDirectory& directory);
/// Reads the directory at the offset first.
void LoadFromDirectory(TExifSection& section, const TTiffInfo& info, std::int64_t offsetBase, std::int64_t offset);

/// The marker of the segment that holds the IPTC block.
inline constexpr std::uint8_t kApp13 = 0xED;
/// The 14 bytes in front of the image resources that hold the IPTC block.
inline constexpr std::uint8_t kIptcSignature[14] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
/// True when the next bytes are the IPTC segment's signature; the position
/// is unchanged.
bool StartsWithIptcSignature(base::TStream& stream);

/// True when the next 6 bytes are "Exif" and two zero bytes. On a match the
/// stream stays after them when skipSignature is true and goes back
/// otherwise; on a mismatch it goes back over what was read.
bool StartsWithExifSignature(base::TStream& stream, bool skipSignature);

}  // namespace metadata

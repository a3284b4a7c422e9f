#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "metadata/endian_stream.h"

namespace metadata {

class TExifTag;
struct TExifMakerNoteClassInfo;

/// Bytes [Start, End) of a TIFF block, counted from its header.
struct TByteRange {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

/// The bytes of a loaded EXIF block that its maker note uses, kept where
/// they lay. A maker note's directories and values need not lie inside the
/// bytes its tag declares (sub-directories, data blocks and previews often
/// follow it), and they are found through offsets only the note itself
/// knows: a rewrite that keeps the note in place must keep these bytes in
/// place too and lay everything else around them.
struct TMakerNoteSpan {
    struct TPiece {
        std::int64_t Offset = 0;
        std::vector<std::uint8_t> Bytes;
    };
    /// Where the maker note's data lay when the pieces were taken.
    std::int64_t NoteOffset = 0;
    /// Sorted by offset, apart from each other; the note's own bytes are
    /// among them.
    std::vector<TPiece> Pieces;

    bool Empty() const { return Pieces.empty(); }
    /// Moves the note and every piece by delta bytes.
    void Shift(std::int64_t delta);
    /// Takes the bytes of the ranges out of the block.
    static TMakerNoteSpan Take(std::span<const std::uint8_t> block, std::int64_t noteOffset,
                               std::span<const TByteRange> ranges);
};

/// The ranges of the TIFF block (at most limit bytes of it) that the maker
/// note uses: its own bytes, and every directory, value and preview its
/// directories point at, walked the way its class reads them (a bounded
/// walk: depth, count and cycles are capped). When that cannot be
/// established (an unrecognised class, a directory or value outside the
/// block), the note keeps the bytes that follow it up to the next structure
/// of the block (others: the ranges the block's own directories, values and
/// thumbnail use), as the source laid them out. Empty when the note's own
/// bytes lie outside the block. Sorted and merged.
std::vector<TByteRange> FindMakerNoteRanges(std::span<const std::uint8_t> block, TEndianness blockOrder,
                                            const TExifTag& note, const TExifMakerNoteClassInfo* type,
                                            std::int64_t offsetSchema, std::span<const TByteRange> others);

/// Sorts the ranges and joins those that overlap or touch.
std::vector<TByteRange> MergeRanges(std::vector<TByteRange> ranges);

}  // namespace metadata

#include "metadata/maker_note_span.h"

#include <algorithm>
#include <optional>
#include <set>

#include "metadata/exif_tags.h"
#include "metadata/maker_notes.h"

namespace metadata {

namespace {

using enum TTiffDataType;

// Real maker notes nest two levels at most and hold a handful of
// directories; a walk beyond this is led by hostile offsets.
constexpr int kMaxDepth = 4;
constexpr int kMaxDirectories = 32;
constexpr std::uint32_t kMaxSubDirectoryPointers = 16;

// Nikon notes point at their preview directory with a LONG, not an IFD entry.
constexpr TTiffTagID kNikonPreviewIFDTag = 0x0011;
// A preview picture inside a maker-note directory: its start and length.
constexpr TTiffTagID kPreviewStartTag = 0x0201;
constexpr TTiffTagID kPreviewLengthTag = 0x0202;

bool IsNikonClass(const TExifMakerNoteClassInfo* type) {
    return type == MakerNoteClass<TNikonType1MakerNote>() || type == MakerNoteClass<TNikonType2MakerNote>() ||
           type == MakerNoteClass<TNikonType3MakerNote>();
}

TEndianness Opposite(TEndianness e) {
    return e == TEndianness::SmallEndian ? TEndianness::BigEndian : TEndianness::SmallEndian;
}

// One walk over a maker note's directories inside the TIFF block. Any
// directory or value that does not lie wholly inside the block (behind its
// header) makes the walk fail: its offsets are then not understood.
class TRangeWalk {
public:
    TRangeWalk(std::span<const std::uint8_t> block, TEndianness order, bool nikon)
        : m_block(block), m_order(order), m_nikon(nikon) {}

    bool Directory(std::int64_t at, std::int64_t valueBase, int depth) {
        if (depth > kMaxDepth || static_cast<int>(m_visited.size()) >= kMaxDirectories) return false;
        if (!m_visited.insert(at).second) return true;  // met before: its ranges are in
        const auto count = U16(at);
        if (!count || *count == 0 || !Add(at, 2 + 12 * std::int64_t{*count})) return false;
        // The link to a next directory is not part of every maker note.
        Add(at + 2 + 12 * std::int64_t{*count}, 4);

        std::optional<std::uint32_t> previewStart, previewLength;
        bool previousWellFormed = true;
        for (std::int64_t i = 0; i < *count; ++i) {
            const std::int64_t entry = at + 2 + 12 * i;
            const TTiffTagID tag = *U16(entry);
            const auto type = static_cast<TTiffDataType>(*U16(entry + 2));
            const std::uint32_t elements = *U32(entry + 4);
            const std::uint32_t field = *U32(entry + 8);
            if (!IsValidTiffDataType(type)) {
                // Mirrors the loader: one odd entry is skipped, two end the directory.
                if (!previousWellFormed) return false;
                previousWellFormed = false;
                continue;
            }
            previousWellFormed = true;
            const std::int64_t size = std::int64_t{elements} * TiffElementSize(type);
            if (size > 4 && !Add(valueBase + field, size)) return false;

            if (type == dtIFD && elements <= kMaxSubDirectoryPointers) {
                for (std::uint32_t k = 0; k < elements; ++k) {
                    const std::uint32_t pointer = size > 4 ? *U32(valueBase + field + 4 * k) : field;
                    if (!Directory(valueBase + pointer, valueBase, depth + 1)) return false;
                }
            } else if (m_nikon && tag == kNikonPreviewIFDTag && elements == 1 &&
                       (type == dtLong || type == dtSLong)) {
                if (!Directory(valueBase + field, valueBase, depth + 1)) return false;
            }
            if (elements == 1 && (type == dtLong || type == dtShort)) {
                const std::uint32_t value = type == dtShort ? *U16(entry + 8) : field;
                if (tag == kPreviewStartTag) previewStart = value;
                if (tag == kPreviewLengthTag) previewLength = value;
            }
        }
        if (previewStart && previewLength && *previewLength > 0 &&
            !Add(valueBase + *previewStart, std::int64_t{*previewLength}))
            return false;
        return true;
    }

    std::vector<TByteRange> Ranges;

private:
    // Inside the block and behind its 8-byte header, without wrapping.
    bool Inside(std::int64_t at, std::int64_t size) const {
        return at >= 8 && size >= 0 && at <= static_cast<std::int64_t>(m_block.size()) &&
               size <= static_cast<std::int64_t>(m_block.size()) - at;
    }
    bool Add(std::int64_t at, std::int64_t size) {
        if (!Inside(at, size)) return false;
        Ranges.push_back({at, at + size});
        return true;
    }
    std::optional<std::uint16_t> U16(std::int64_t at) const {
        if (!Inside(at, 2)) return std::nullopt;
        const std::uint8_t* p = m_block.data() + at;
        return m_order == TEndianness::BigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                                                 : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::optional<std::uint32_t> U32(std::int64_t at) const {
        const auto a = U16(at), b = U16(at + 2);
        if (!a || !b) return std::nullopt;
        return m_order == TEndianness::BigEndian ? (std::uint32_t{*a} << 16 | *b) : (std::uint32_t{*b} << 16 | *a);
    }

    std::span<const std::uint8_t> m_block;
    TEndianness m_order;
    bool m_nikon;
    std::set<std::int64_t> m_visited;
};

// The ranges a recognised note's walk finds; nullopt when it fails in both
// byte orders (the parser also tries the other one).
std::optional<std::vector<TByteRange>> WalkNote(std::span<const std::uint8_t> block, TEndianness blockOrder,
                                                const TExifTag& note, const TExifMakerNoteClassInfo* type,
                                                std::int64_t offsetSchema) {
    if (!type || type == MakerNoteClass<TUnrecognizedMakerNote>()) return std::nullopt;
    int headerSize = 0;
    if (!type->HeaderIsValid(note, headerSize)) return std::nullopt;
    TEndianness order = blockOrder;
    TExifDataOffsetsType offsets = TExifDataOffsetsType::doFromExifStart;
    type->GetIFDLayout(note, order, offsets);
    const std::int64_t start = note.OriginalDataOffset();
    std::int64_t valueBase = 0;
    switch (offsets) {
        // A note an earlier save moved counts from where it was first written.
        case TExifDataOffsetsType::doFromExifStart: valueBase = offsetSchema; break;
        case TExifDataOffsetsType::doFromMakerNoteStart: valueBase = start; break;
        // The embedded TIFF header lies 8 bytes before the directory.
        case TExifDataOffsetsType::doFromIFDStart: valueBase = start + headerSize - 8; break;
    }
    for (const TEndianness o : {order, Opposite(order)}) {
        TRangeWalk walk(block, o, IsNikonClass(type));
        if (walk.Directory(start + headerSize, valueBase, 0)) return std::move(walk.Ranges);
    }
    return std::nullopt;
}

}  // namespace

void TMakerNoteSpan::Shift(std::int64_t delta) {
    NoteOffset += delta;
    for (TPiece& piece : Pieces) piece.Offset += delta;
}

TMakerNoteSpan TMakerNoteSpan::Take(std::span<const std::uint8_t> block, std::int64_t noteOffset,
                                    std::span<const TByteRange> ranges) {
    TMakerNoteSpan span;
    span.NoteOffset = noteOffset;
    for (const TByteRange& r : ranges) {
        if (r.Start < 0 || r.End <= r.Start || r.End > static_cast<std::int64_t>(block.size())) continue;
        span.Pieces.push_back({r.Start, {block.begin() + r.Start, block.begin() + r.End}});
    }
    return span;
}

std::vector<TByteRange> MergeRanges(std::vector<TByteRange> ranges) {
    std::erase_if(ranges, [](const TByteRange& r) { return r.End <= r.Start; });
    std::sort(ranges.begin(), ranges.end(), [](const TByteRange& a, const TByteRange& b) { return a.Start < b.Start; });
    std::vector<TByteRange> merged;
    for (const TByteRange& r : ranges) {
        if (!merged.empty() && r.Start <= merged.back().End)
            merged.back().End = std::max(merged.back().End, r.End);
        else
            merged.push_back(r);
    }
    return merged;
}

std::vector<TByteRange> FindMakerNoteRanges(std::span<const std::uint8_t> block, TEndianness blockOrder,
                                            const TExifTag& note, const TExifMakerNoteClassInfo* type,
                                            std::int64_t offsetSchema, std::span<const TByteRange> others) {
    const std::int64_t start = note.OriginalDataOffset();
    const std::int64_t end = start + note.OriginalDataSize();
    const auto size = static_cast<std::int64_t>(block.size());
    if (start < 8 || end <= start || end > size) return {};

    std::vector<TByteRange> ranges{{start, end}};
    if (auto walked = WalkNote(block, blockOrder, note, type, offsetSchema)) {
        ranges.insert(ranges.end(), walked->begin(), walked->end());
        return MergeRanges(std::move(ranges));
    }
    // Not understood: the bytes up to whatever the block holds next stay
    // with the note, as the camera laid them out.
    std::int64_t gapEnd = size;
    bool claimedAfter = false;
    for (const TByteRange& r : others) {
        if (r.End <= end) continue;
        gapEnd = std::min(gapEnd, std::max(r.Start, end));
        claimedAfter = true;
    }
    // Zeros that only pad the block out to its end hold nothing.
    if (!claimedAfter)
        while (gapEnd > end && block[static_cast<std::size_t>(gapEnd - 1)] == 0) --gapEnd;
    ranges.push_back({end, gapEnd});
    return MergeRanges(std::move(ranges));
}

}  // namespace metadata

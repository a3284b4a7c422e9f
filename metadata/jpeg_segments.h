#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "base/exception.h"
#include "base/stream.h"

namespace metadata {

/// A stream does not start with the JPEG start-of-image marker.
class EInvalidJPEGHeader : public base::Exception {
public:
    EInvalidJPEGHeader() : base::Exception("JPEG header is not valid") {}
};

/// A segment's data does not fit the 16-bit length word of a JPEG segment
/// (at most 65,533 bytes). Raised before anything is written.
class EJPEGSegmentTooLarge : public base::Exception {
public:
    using base::Exception::Exception;
};

/// A set of marker bytes: bit n stands for the marker byte n after an FF.
using TJPEGMarkers = std::bitset<256>;

/// The set of the given marker bytes.
TJPEGMarkers JPEGMarkers(std::initializer_list<std::uint8_t> markers);

/// Marker bytes that have no length word and no data.
constexpr bool MarkerHasNoLength(std::uint8_t marker) {
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

/// One JPEG segment: its marker byte and its data (what follows the length
/// word), which the segment owns.
class TUserJPEGSegment {
public:
    explicit TUserJPEGSegment(std::uint8_t markerNum = 0) : FMarkerNum(markerNum) {}
    /// A segment whose data is a copy of source, positioned at 0.
    TUserJPEGSegment(std::uint8_t markerNum, std::span<const std::uint8_t> source);
    virtual ~TUserJPEGSegment() = default;

    base::TMemoryStream& Data() { return FData; }
    std::uint8_t MarkerNum() const { return FMarkerNum; }
    void SetMarkerNum(std::uint8_t value) { FMarkerNum = value; }

protected:
    base::TMemoryStream FData;
    std::uint8_t FMarkerNum;
};

/// A segment found in a stream, with where it was.
class TFoundJPEGSegment : public TUserJPEGSegment {
public:
    TFoundJPEGSegment(std::uint8_t markerNum, std::int64_t offset) : TUserJPEGSegment(markerNum), FOffset(offset) {}
    /// Stream position of the segment's FF byte.
    std::int64_t Offset() const { return FOffset; }
    std::int64_t OffsetOfData() const { return FOffset + 4; }
    /// The bytes the segment takes in the stream.
    std::int64_t TotalSize() { return FData.Size() + (MarkerHasNoLength(FMarkerNum) ? 2 : 4); }

private:
    std::int64_t FOffset;
};

// Segments and parsers are shared handles: a found segment stays valid for
// as long as anyone holds it, after its parser is gone.
using IJPEGSegment = std::shared_ptr<TUserJPEGSegment>;
using IFoundJPEGSegment = std::shared_ptr<TFoundJPEGSegment>;

/// Whether a parser frees its stream at the end of its walk.
enum class TStreamOwnership { soReference, soOwned };

/// Walks the marker segments of a JPEG stream and stops at the wanted ones.
class TJPEGHeaderParser {
public:
    /// Raises EInvalidJPEGHeader unless the stream stands at FF D8.
    TJPEGHeaderParser(base::TStream& stream, const TJPEGMarkers& markersToLookFor);
    TJPEGHeaderParser(std::unique_ptr<base::TStream> stream, const TJPEGMarkers& markersToLookFor);

    /// Finds the next wanted segment; false when the walk is over. Raises
    /// EStreamError when the stream ends inside a segment.
    bool MoveNext();
    /// The segment found by the last successful MoveNext, none otherwise.
    const IFoundJPEGSegment& Current() const { return FCurrent; }

    // Lets a parser drive a range-for loop over the wanted segments. Hold
    // the parser in a variable first: in "for (s : *JPEGHeader(...))" the
    // handle dies before the loop starts.
    class Iterator {
    public:
        explicit Iterator(TJPEGHeaderParser* parser) : m_parser(parser) { Advance(); }
        const IFoundJPEGSegment& operator*() const { return m_parser->Current(); }
        Iterator& operator++() {
            Advance();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_parser != other.m_parser; }

    private:
        void Advance() {
            if (m_parser && !m_parser->MoveNext()) m_parser = nullptr;
        }
        TJPEGHeaderParser* m_parser;
    };
    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(nullptr); }

private:
    void Start();
    bool SearchEndOfImage();
    void EndWalk();

    IFoundJPEGSegment FCurrent;
    std::uint8_t FLastMarker = 0;
    TJPEGMarkers FMarkersToLookFor;
    std::int64_t FSavedPos = 0;
    std::int64_t FStartPos = 0;
    base::TStream* FStream;
    std::unique_ptr<base::TStream> FOwnedStream;
};

using IJPEGHeaderParser = std::shared_ptr<TJPEGHeaderParser>;

/// A parser over the stream from its current position, which must hold FF D8.
IJPEGHeaderParser JPEGHeader(base::TStream& jpegStream, const TJPEGMarkers& markersToLookFor);
/// Like the above; the parser owns the stream and frees it when its walk ends.
IJPEGHeaderParser JPEGHeader(std::unique_ptr<base::TStream> jpegStream, const TJPEGMarkers& markersToLookFor);

/// True when the next two bytes are FF D8; the position is unchanged.
bool StartsWithJpegSOI(base::TStream& stream);
/// The bytes from the current position through the first end-of-image
/// marker (the rest of the stream when there is none); the position is
/// restored. Raises EInvalidJPEGHeader unless the stream stands at FF D8.
std::int64_t MeasureJpegData(base::TStream& stream);

/// Writes FF, the marker, the big-endian length (count + 2) and the data.
/// Raises EJPEGSegmentTooLarge for more than 65,533 bytes: a length word
/// cannot say more, and a wrapped length would corrupt the file.
void PutJpegSegment(base::TStream& stream, std::uint8_t markerNum, const void* buffer, std::int64_t count);
/// Like the above with count bytes from source's position; a count of 0
/// takes all of source from its start.
void PutJpegSegment(base::TStream& stream, std::uint8_t markerNum, base::TStream& source, std::int64_t count);
/// Writes the segment's marker with all of its data.
void PutJpegSegment(base::TStream& stream, TUserJPEGSegment& segment);

/// Height and width from the data of a start-of-frame segment; raise
/// EStreamError when the data is shorter than 5 bytes.
std::uint16_t SOFImageHeight(std::span<const std::uint8_t> data);
std::uint16_t SOFImageWidth(std::span<const std::uint8_t> data);

/// Two upper-case hex digits per byte, no separators.
std::string BytesToHexText(const void* buffer, std::int64_t count);

}  // namespace metadata

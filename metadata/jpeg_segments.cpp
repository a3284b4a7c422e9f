/*
 * Walks a JPEG stream marker by marker, hands out copies of the wanted segments, and writes
 * segments back. A parser checks FF D8 when it is built; each MoveNext then resumes at the
 * position it saved, so callers may move the stream between calls. Segments are skipped by their
 * length words until a scan header, after which the end-of-image marker has to be searched for
 * byte by byte. Measuring a picture is one such walk, and the PutJpegSegment overloads meet in one
 * that checks the size before it writes.
 */
#include "metadata/jpeg_segments.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "metadata/endian_stream.h"

namespace metadata {
namespace {

constexpr std::uint8_t kSOS = 0xDA;
constexpr std::uint8_t kEOI = 0xD9;
// The length word counts its own two bytes, so the largest value, 65535, leaves 65533 for data.
constexpr std::int64_t kMaxSegmentData = 65533;

[[noreturn]] void ReadError() { throw base::EStreamError("Stream read error"); }

// Markers that may stand inside entropy-coded data: byte stuffing (FF 00)
// and restart markers. Meeting one after the scan header must not make the
// walk forget that it is inside a scan.
bool IsInScanMarker(std::uint8_t marker) { return marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7); }

// Looks for the first FF D9 pair, fed piece by piece. After an FF that is
// not followed by D9 the search goes on after the following byte, except
// that a second FF may be a fill byte in front of the end-of-image marker.
class TEndOfImageSearch {
public:
    // The index in data of the FF of the pair (-1 when it ended the piece
    // before), or nothing when the pair has not come yet.
    std::optional<std::int64_t> Feed(const std::uint8_t* data, std::int64_t size) {
        for (std::int64_t i = 0; i < size; ++i) {
            if (m_afterFF) {
                // When FF was the last byte of the previous piece and D9 is the first of this one,
                // i is 0 and the answer is -1. In FF FF D9 the second FF keeps the flag set, and
                // the answer is 1.
                if (data[i] == kEOI) return i - 1;
                m_afterFF = data[i] == 0xFF;
            } else {
                m_afterFF = data[i] == 0xFF;
            }
        }
        return std::nullopt;
    }

private:
    bool m_afterFF = false;
};

void CheckSegmentSize(std::uint8_t markerNum, std::int64_t count) {
    if (count < 0 || count > kMaxSegmentData)
        throw EJPEGSegmentTooLarge(base::Format(
            "JPEG segment FF%.2X cannot hold %d bytes of data; the limit is 65533", {markerNum, count}));
}

}  // namespace

TJPEGMarkers JPEGMarkers(std::initializer_list<std::uint8_t> markers) {
    TJPEGMarkers set;
    for (std::uint8_t m : markers) set.set(m);
    return set;
}

TUserJPEGSegment::TUserJPEGSegment(std::uint8_t markerNum, std::span<const std::uint8_t> source)
    : FMarkerNum(markerNum) {
    FData.Data().assign(source.begin(), source.end());
    FData.SetPosition(0);
}

TJPEGHeaderParser::TJPEGHeaderParser(base::TStream& stream, const TJPEGMarkers& markersToLookFor)
    : FMarkersToLookFor(markersToLookFor), FStream(&stream) {
    Start();
}

// FStream is declared before FOwnedStream and so is initialised first: get() runs before the move
// empties the handle. Swapping those two members would leave FStream null.
TJPEGHeaderParser::TJPEGHeaderParser(std::unique_ptr<base::TStream> stream, const TJPEGMarkers& markersToLookFor)
    : FMarkersToLookFor(markersToLookFor), FStream(stream.get()), FOwnedStream(std::move(stream)) {
    Start();
}

void TJPEGHeaderParser::Start() {
    FStartPos = FStream->Position();
    std::uint8_t soi[2] = {0, 0};
    if (FStream->Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) throw EInvalidJPEGHeader();
    FSavedPos = FStartPos + 2;
}

// Frees an owned stream at once and clears FStream, which makes later MoveNext calls return false.
// A borrowed stream stays open for its owner.
void TJPEGHeaderParser::EndWalk() {
    if (FOwnedStream) {
        FOwnedStream.reset();
        FStream = nullptr;
    }
}

bool TJPEGHeaderParser::MoveNext() {
    FCurrent.reset();
    if (!FStream || FLastMarker == kEOI) {
        EndWalk();
        return false;
    }
    base::TStream& s = *FStream;
    s.SetPosition(FSavedPos);
    std::uint8_t b = 0;
    while (s.Read(&b, 1) == 1 && b == 0xFF) {
        std::uint8_t marker;
        do {
            marker = ReadByte(s);
        } while (marker == 0xFF);
        // Stuffing or a restart marker right after the scan header leaves kSOS in place; otherwise
        // the test after the loop would not start the end-of-image search.
        if (!(FLastMarker == kSOS && IsInScanMarker(marker))) FLastMarker = marker;
        const bool hasLength = !MarkerHasNoLength(marker);
        std::int64_t dataSize = 0;
        if (hasLength) dataSize = static_cast<std::uint16_t>(ReadWord(s, TEndianness::BigEndian) - 2);

        if (FMarkersToLookFor.test(marker)) {
            std::int64_t pos = s.Position();
            // The position is now just behind the length word, or behind the marker if it has
            // none. With data at 6 the segment began at 2. When fill bytes precede the marker,
            // this gives the last FF.
            auto segment = std::make_shared<TFoundJPEGSegment>(marker, pos - (hasLength ? 4 : 2));
            base::TMemoryStream& data = segment->Data();
            data.SetSize(dataSize);
            s.ReadBuffer(data.Data().data(), dataSize);
            data.SetPosition(0);
            FCurrent = std::move(segment);
            FSavedPos = s.Position();
            return true;
        }
        if (marker == kEOI) break;
        // A length that points past the end is a truncated file, not the
        // end of the walk.
        if (dataSize > s.Size() - s.Position()) ReadError();
        s.Seek(dataSize, 1);
    }
    // The loop stops at the first byte that is not FF, which after a scan header is normally
    // picture data. The search costs a read through the rest of the stream, so it runs only when
    // the caller asked for the end marker.
    if (FLastMarker == kSOS && FMarkersToLookFor.test(kEOI) && SearchEndOfImage()) return true;
    EndWalk();
    return false;
}

bool TJPEGHeaderParser::SearchEndOfImage() {
    base::TStream& s = *FStream;
    const std::int64_t start = s.Position();
    FSavedPos = start;
    const std::int64_t rest = std::max<std::int64_t>(s.Size() - start, 0);
    TEndOfImageSearch search;
    std::int64_t at = -1;
    // Memory is searched where it lies; other streams in pieces, so that a
    // large file is never copied whole.
    const std::uint8_t* memory = nullptr;
    if (auto* user = dynamic_cast<TUserMemoryStream*>(&s))
        memory = user->Memory();
    else if (auto* mem = dynamic_cast<base::TMemoryStream*>(&s))
        memory = mem->Data().data();
    if (memory) {
        if (std::optional<std::int64_t> found = search.Feed(memory + start, rest)) at = *found;
    } else {
        std::vector<std::uint8_t> piece(1 << 16);
        for (std::int64_t done = 0; done < rest && at < 0;) {
            std::int64_t n = std::min<std::int64_t>(rest - done, static_cast<std::int64_t>(piece.size()));
            s.ReadBuffer(piece.data(), n);
            // A found index of -1 points into the piece before: with done at 65536 it gives 65535.
            // It cannot occur in the first piece, so a hit is never negative and the loop ends.
            if (std::optional<std::int64_t> found = search.Feed(piece.data(), n)) at = done + *found;
            done += n;
        }
    }
    if (at < 0) {
        s.Seek(0, 2);
        return false;
    }
    // Leaves the stream just behind the marker: with start 100 and at 20, FF lies at 120 and the
    // position becomes 122.
    s.SetPosition(start + at + 2);
    FCurrent = std::make_shared<TFoundJPEGSegment>(kEOI, start + at);
    FLastMarker = kEOI;
    FSavedPos = start + at + 2;
    return true;
}

IJPEGHeaderParser JPEGHeader(base::TStream& jpegStream, const TJPEGMarkers& markersToLookFor) {
    return std::make_shared<TJPEGHeaderParser>(jpegStream, markersToLookFor);
}

IJPEGHeaderParser JPEGHeader(std::unique_ptr<base::TStream> jpegStream, const TJPEGMarkers& markersToLookFor) {
    return std::make_shared<TJPEGHeaderParser>(std::move(jpegStream), markersToLookFor);
}

bool StartsWithJpegSOI(base::TStream& stream) {
    static constexpr std::uint8_t kSOI[2] = {0xFF, 0xD8};
    if (!CheckSignature(stream, kSOI, 2)) return false;
    // Only a match needs the step back; on a mismatch the position is as CheckSignature left it.
    stream.Seek(-2, 1);
    return true;
}

std::int64_t MeasureJpegData(base::TStream& stream) {
    const std::int64_t start = stream.Position();
    std::int64_t length = 0;
    try {
        // Because the walk skips segments by length, an FF D9 inside a segment, such as that of an
        // embedded thumbnail, does not end the measurement. From start 10 with the end marker at
        // 500, the length is 492.
        TJPEGHeaderParser parser(stream, JPEGMarkers({kEOI}));
        if (parser.MoveNext())
            length = parser.Current()->Offset() + 2 - start;
        else
            length = stream.Size() - start;
    } catch (...) {
        // The position is restored on failure too, before the caller sees the exception.
        stream.SetPosition(start);
        throw;
    }
    stream.SetPosition(start);
    return length;
}

void PutJpegSegment(base::TStream& stream, std::uint8_t markerNum, const void* buffer, std::int64_t count) {
    // Must come before the first write, so that a refused segment leaves no stray marker in the
    // output.
    CheckSegmentSize(markerNum, count);
    const std::uint8_t header[2] = {0xFF, markerNum};
    stream.WriteBuffer(header, 2);
    WriteWord(stream, static_cast<std::uint16_t>(count + 2), TEndianness::BigEndian);
    if (count > 0 && buffer) stream.WriteBuffer(buffer, count);
}

void PutJpegSegment(base::TStream& stream, std::uint8_t markerNum, base::TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    CheckSegmentSize(markerNum, count);
    // All data is read before anything is written, so a failing read leaves the target untouched.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
    source.ReadBuffer(data.data(), count);
    PutJpegSegment(stream, markerNum, data.data(), count);
}

void PutJpegSegment(base::TStream& stream, TUserJPEGSegment& segment) {
    const std::vector<std::uint8_t>& data = segment.Data().Data();
    // Takes the whole buffer whatever the position of the segment's stream.
    PutJpegSegment(stream, segment.MarkerNum(), data.data(), static_cast<std::int64_t>(data.size()));
}

namespace {
// Both bytes must be present. The frame data 08 01 E0 02 80 gives height 480 from index 1 and
// width 640 from index 3.
std::uint16_t BigEndianWordAt(std::span<const std::uint8_t> data, std::size_t at) {
    if (data.size() < at + 2) ReadError();
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}
}  // namespace

std::uint16_t SOFImageHeight(std::span<const std::uint8_t> data) { return BigEndianWordAt(data, 1); }

std::uint16_t SOFImageWidth(std::span<const std::uint8_t> data) { return BigEndianWordAt(data, 3); }

std::string BytesToHexText(const void* buffer, std::int64_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (count <= 0 || !buffer) return out;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    out.reserve(static_cast<std::size_t>(count) * 2);
    for (std::int64_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace metadata

#include "metadata/exif_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "metadata/exif_data.h"
#include "metadata/exif_loader.h"
#include "metadata/jpeg_segments.h"
#include "metadata/xmp_packet.h"

namespace metadata {
namespace {

using enum TTiffDataType;
using enum TExifSectionKind;

constexpr TTiffTagID kCompressionTag = 0x0103;
constexpr TTiffTagID kImageWidthTag = 0x0100;
constexpr TTiffTagID kImageLengthTag = 0x0101;
constexpr TTiffTagID kExifImageWidthTag = 0xA002;
constexpr TTiffTagID kExifImageHeightTag = 0xA003;
constexpr TTiffTagID kGPSVersionTag = 0x0000;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp1 = 0xE1;

// Where one directory goes, relative to the TIFF header. EntriesSize 0: not
// written.
struct TSectionLayout {
    std::int64_t SectionStart = 0;
    std::int64_t EntriesSize = 0;
    std::int64_t DataAreaSize = 0;
    std::int64_t End() const { return SectionStart + EntriesSize + DataAreaSize; }
};

// A sub-directory and the tag that points at it. esThumbnail stands for
// the thumbnail's JPEG data, which IFD1 points at.
struct TPointer {
    TExifSectionKind Target;
    TExifSectionKind HeldIn;
    TTiffTagID Tag;
};
constexpr TPointer kPointers[] = {{esDetails, esGeneral, kExifOffsetTag},
                                  {esGPS, esGeneral, kGPSInfoTag},
                                  {esInterop, esDetails, kInteropOffsetTag},
                                  {esThumbnail, esThumbnail, kJPEGInterchangeFormatTag}};

const TPointer& PointerTo(TExifSectionKind target) {
    for (const TPointer& p : kPointers)
        if (p.Target == target) return p;
    return kPointers[0];
}

// Values start on even offsets, as TIFF readers expect: odd-sized data is
// followed by one zero byte.
std::int64_t PaddedSize(const TExifTag& tag) { return tag.DataSize() + (tag.DataSize() & 1); }

std::size_t Index(TExifSectionKind kind) { return static_cast<std::size_t>(kind); }

// A tag's data in the block's byte order (tags hold host order).
std::vector<std::uint8_t> DataInOrder(const TExifTag& tag, TEndianness endianness) {
    std::vector<std::uint8_t> out(tag.Data(), tag.Data() + tag.DataSize());
    if (endianness == TEndianness::BigEndian) SwapTagDataOrder(out, tag.DataType());
    return out;
}

void CheckSegmentData(std::int64_t size, const char* what) {
    if (size > kMaxJpegSegmentData)
        throw EJPEGSegmentTooLarge(
            base::Format("The %s block takes %d bytes; one JPEG segment holds at most 65533", {what, size}));
}

}  // namespace

// ------------------------------------------------------------ state

bool TExifData::Empty() const { return TCustomExifData::Empty() && !HasThumbnail(); }

void TExifData::Clear(bool xmpPacketToo) {
    FThumbnailOrNil.reset();
    FMakerNoteSpan = {};
    FIPTCSegment.reset();
    TCustomExifData::Clear(xmpPacketToo);
}

void TExifData::Assign(const TCustomExifData* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    TExifUpdateGuard bracket(this);
    for (int i = 1; i <= kExifSectionCount; ++i) {
        const auto kind = static_cast<TExifSectionKind>(i);
        GetSection(kind).Assign(&source->Sections(kind));
    }
    if (const auto* other = dynamic_cast<const TExifData*>(source))
        SetThumbnail(other->HasThumbnail() ? other->FThumbnailOrNil.get() : nullptr);
    else if (Sections(esThumbnail).Count() == 0)
        SetThumbnail(nullptr);
}

TJPEGThumbnail& TExifData::Thumbnail() {
    if (!FThumbnailOrNil) {
        FThumbnailOrNil = std::make_unique<TJPEGThumbnail>();
        FThumbnailOrNil->OnChange = [this] { ThumbnailChanged(); };
    }
    return *FThumbnailOrNil;
}

void TExifData::SetThumbnail(const TJPEGThumbnail* value) {
    if (!value) {
        if (!FThumbnailOrNil) return;
        FThumbnailOrNil.reset();
        Changed(nullptr);
        return;
    }
    if (value != FThumbnailOrNil.get()) Thumbnail().Assign(*value);
}

void TExifData::ThumbnailChanged() {
    TExifUpdateGuard bracket(this);
    TExtendableExifSection& section = GetSection(esThumbnail);
    if (FThumbnailOrNil && (section.Find(kImageWidthTag) || section.Find(kImageLengthTag))) {
        const auto width = static_cast<std::uint16_t>(FThumbnailOrNil->Width());
        const auto height = static_cast<std::uint16_t>(FThumbnailOrNil->Height());
        section.AddOrUpdate(kImageWidthTag, dtShort, 1, &width);
        section.AddOrUpdate(kImageLengthTag, dtShort, 1, &height);
    }
    Changed(nullptr);
}

void TExifData::CreateThumbnail(const TJPEGThumbnail* source, int thumbnailWidth, int thumbnailHeight) {
    if (!source || source->Empty()) {
        SetThumbnail(nullptr);
        return;
    }
    DrawThumbnail(*source, Thumbnail(), thumbnailWidth, thumbnailHeight);
}

void TExifData::StandardizeThumbnail() {
    if (!HasThumbnail()) return;
    if (FThumbnailOrNil->Width() > 160 || FThumbnailOrNil->Height() > 120)
        DrawThumbnail(*FThumbnailOrNil, *FThumbnailOrNil, 160, 120);
}

void TExifData::RemoveMakerNote() { Sections(esDetails).Remove(kMakerNoteTagID); }

void TExifData::RemovePaddingTags() {
    for (TExifSection& section : AllSections()) section.RemovePaddingTag();
}

// ------------------------------------------------------------ the TIFF block

void TExifData::SaveToStream(base::TStream& stream) {
    FThumbnailLeftOut = false;
    WriteBlock(stream, true);
}

void TExifData::WriteBlock(base::TStream& stream, bool withThumbnail) {
    if (FRemovePaddingTagsOnSave) RemovePaddingTags();
    std::array<TSectionLayout, kExifSectionCount + 1> layout{};
    std::array<TExifTag*, kExifSectionCount + 1> pointerTags{};
    const TEndianness order = Endianness();

    auto sizeSection = [&](TExifSectionKind kind, std::initializer_list<TExifSectionKind> subDirectories) {
        TExtendableExifSection& section = GetSection(kind);
        for (TExifSectionKind sub : subDirectories) {
            const TPointer& pointer = PointerTo(sub);
            if (sub == esThumbnail || layout[Index(sub)].EntriesSize > 0) {
                const std::uint32_t placeholder = 0;
                pointerTags[Index(sub)] = &section.AddOrUpdate(pointer.Tag, dtLong, 1, &placeholder);
            } else {
                section.Remove(pointer.Tag);
            }
        }
        TSectionLayout& l = layout[Index(kind)];
        if (kind != esGeneral && section.Count() == 0) return;
        for (const TExifTag& tag : section)
            if (tag.DataSize() > 4) l.DataAreaSize += PaddedSize(tag);
        l.EntriesSize = 12 * static_cast<std::int64_t>(section.Count()) + 6;
    };

    // Readers require the version in every GPS directory, and one that the
    // coordinate setters started has none.
    TExtendableExifSection& gps = GetSection(esGPS);
    if (gps.Count() > 0 && !gps.Find(kGPSVersionTag)) {
        const std::uint8_t version[4] = {2, 3, 0, 0};
        gps.AddOrUpdate(kGPSVersionTag, dtByte, 4, version);
    }
    sizeSection(esInterop, {});
    sizeSection(esGPS, {});

    // The maker note stays where it was while it fits there: its own
    // offsets may count from the TIFF header. Grown, it moves with the data.
    TExtendableExifSection& details = GetSection(esDetails);
    TExifTag* makerNote = details.Find(kMakerNoteTagID);
    bool preserveMakerNote = makerNote && makerNote->OriginalDataOffset() != 0 && makerNote->DataSize() > 4 &&
                             makerNote->DataSize() <= makerNote->OriginalDataSize();
    std::int64_t makerNoteOffset = preserveMakerNote ? makerNote->OriginalDataOffset() : 0;
    if (preserveMakerNote) {
        TExifTag* schema = details.Find(kOffsetSchemaTag);
        if (schema && schema->DataType() == dtSLong && schema->ElementCount() == 1) {
            const auto shift = static_cast<std::int32_t>(schema->ReadLongWord(0, 0));
            if (makerNoteOffset - shift > 6) {
                makerNoteOffset -= shift;
                const std::int32_t zero = 0;
                schema->UpdateData(&zero);
                // With the shift gone the note's home is where it goes now;
                // a second save (or the retry without the thumbnail) must
                // put it there again, not back where it was loaded.
                if (FMakerNoteSpan.NoteOffset == makerNote->OriginalDataOffset())
                    FMakerNoteSpan.Shift(makerNoteOffset - makerNote->OriginalDataOffset());
                makerNote->SetLoadState(makerNoteOffset, makerNote->WellFormed());
            }
        }
        // Behind the TIFF header and inside what one segment can hold, or
        // it is written with the other data.
        preserveMakerNote =
            makerNoteOffset >= 8 && makerNoteOffset + makerNote->OriginalDataSize() <= kMaxJpegSegmentData - 6;
    }
    // What stays where it is: the note, and with it the bytes its offsets
    // reach when they were loaded with it. Every directory goes around them.
    std::vector<TByteRange> kept;
    const TMakerNoteSpan* span = nullptr;
    if (preserveMakerNote) {
        kept.push_back({makerNoteOffset, makerNoteOffset + makerNote->OriginalDataSize()});
        const bool spanFits = std::all_of(FMakerNoteSpan.Pieces.begin(), FMakerNoteSpan.Pieces.end(), [](const auto& p) {
            return p.Offset >= 8 && p.Offset + static_cast<std::int64_t>(p.Bytes.size()) <= kMaxJpegSegmentData - 6;
        });
        if (!FMakerNoteSpan.Empty() && FMakerNoteSpan.NoteOffset == makerNoteOffset && spanFits) {
            span = &FMakerNoteSpan;
            for (const TMakerNoteSpan::TPiece& piece : span->Pieces)
                kept.push_back({piece.Offset, piece.Offset + static_cast<std::int64_t>(piece.Bytes.size())});
        }
        kept = MergeRanges(std::move(kept));
    }
    sizeSection(esDetails, {esInterop});
    if (preserveMakerNote) layout[Index(esDetails)].DataAreaSize -= PaddedSize(*makerNote);

    std::vector<std::uint8_t> thumbnailBytes;
    if (withThumbnail && HasThumbnail()) {
        try {
            auto measured = [this] {
                const std::vector<std::uint8_t>& bytes = FThumbnailOrNil->Bytes();
                base::TReadOnlyMemoryStream source(bytes);
                const std::int64_t length = MeasureJpegData(source);
                return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            };
            thumbnailBytes = measured();
            if (static_cast<std::int64_t>(thumbnailBytes.size()) > kMaxThumbnailStreamSize) {
                if (FThumbnailOrNil->CompressionQuality() > 90) FThumbnailOrNil->SetCompressionQuality(90);
                StandardizeThumbnail();
                thumbnailBytes = measured();
            }
        } catch (const base::Exception&) {
            // A thumbnail that is no readable JPEG is not worth the save.
            thumbnailBytes.clear();
            FThumbnailLeftOut = true;
        }
    }
    const auto thumbnailSize = static_cast<std::int64_t>(thumbnailBytes.size());
    if (thumbnailSize > 0) {
        TExtendableExifSection& thumbnail = GetSection(esThumbnail);
        const std::uint16_t jpegCompression = 6;
        const auto length = static_cast<std::uint32_t>(thumbnailSize);
        thumbnail.AddOrUpdate(kCompressionTag, dtShort, 1, &jpegCompression);
        thumbnail.AddOrUpdate(kJPEGInterchangeFormatLengthTag, dtLong, 1, &length);
        sizeSection(esThumbnail, {esThumbnail});
        layout[Index(esThumbnail)].DataAreaSize += thumbnailSize;
    }
    sizeSection(esGeneral, {esDetails, esGPS});

    std::int64_t next = 8;
    std::int64_t blockEnd = 8;
    for (TExifSectionKind kind : {esGeneral, esDetails, esInterop, esGPS, esThumbnail}) {
        TSectionLayout& l = layout[Index(kind)];
        if (l.EntriesSize == 0) continue;
        std::int64_t start = next;
        const std::int64_t size = l.EntriesSize + l.DataAreaSize;
        // Sorted: a range passed is never met again. Directories start on
        // even offsets like their values.
        for (const TByteRange& r : kept)
            if (start < r.End && start + size > r.Start) start = r.End + (r.End & 1);
        l.SectionStart = start;
        next = start + size;
        blockEnd = std::max(blockEnd, next);
    }
    if (!kept.empty()) blockEnd = std::max(blockEnd, kept.back().End);
    if (blockEnd > 0xFFFFFFFFll) throw EInvalidTiffData("The EXIF data is too large for 32-bit offsets");

    auto setPointer = [&](TExifSectionKind target, std::int64_t value) {
        if (TExifTag* tag = pointerTags[Index(target)]) {
            const auto v = static_cast<std::uint32_t>(value);
            tag->UpdateData(&v);
        }
    };
    for (TExifSectionKind kind : {esDetails, esInterop, esGPS})
        if (layout[Index(kind)].EntriesSize > 0) setPointer(kind, layout[Index(kind)].SectionStart);
    if (thumbnailSize > 0) setPointer(esThumbnail, layout[Index(esThumbnail)].End() - thumbnailSize);

    // Built in memory first: gaps that sections leave around a kept maker
    // note come out as zero bytes.
    base::TMemoryStream block;
    block.SetSize(6 + blockEnd);
    block.WriteBuffer(kExifHeader, 6);
    const std::uint8_t mark = order == TEndianness::BigEndian ? 'M' : 'I';
    WriteByte(block, mark);
    WriteByte(block, mark);
    WriteWord(block, 42, order);
    WriteLongWord(block, static_cast<std::uint32_t>(layout[Index(esGeneral)].SectionStart), order);

    for (TExifSectionKind kind : {esGeneral, esDetails, esInterop, esGPS, esThumbnail}) {
        const TSectionLayout& l = layout[Index(kind)];
        if (l.EntriesSize == 0) continue;
        const TExifSection& section = Sections(kind);
        block.SetPosition(6 + l.SectionStart);
        WriteWord(block, static_cast<std::uint16_t>(section.Count()), order);
        std::int64_t dataOffset = l.SectionStart + l.EntriesSize;
        for (const TExifTag& tag : section) {
            WriteWord(block, tag.ID(), order);
            WriteWord(block, static_cast<std::uint16_t>(tag.DataType()), order);
            WriteLongWord(block, static_cast<std::uint32_t>(tag.ElementCount()), order);
            if (tag.DataSize() > 4) {
                if (preserveMakerNote && &tag == makerNote) {
                    WriteLongWord(block, static_cast<std::uint32_t>(makerNoteOffset), order);
                } else {
                    WriteLongWord(block, static_cast<std::uint32_t>(dataOffset), order);
                    dataOffset += PaddedSize(tag);
                }
            } else {
                std::vector<std::uint8_t> field = DataInOrder(tag, order);
                field.resize(4, 0);
                block.WriteBuffer(field.data(), 4);
            }
        }
        const bool linkThumbnail = kind == esGeneral && layout[Index(esThumbnail)].EntriesSize > 0;
        WriteLongWord(block, linkThumbnail ? static_cast<std::uint32_t>(layout[Index(esThumbnail)].SectionStart) : 0,
                      order);
        for (const TExifTag& tag : section) {
            if (tag.DataSize() <= 4 || (preserveMakerNote && &tag == makerNote)) continue;
            const std::vector<std::uint8_t> data = DataInOrder(tag, order);
            block.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
            if (data.size() & 1) WriteByte(block, 0);
        }
        if (kind == esThumbnail && thumbnailSize > 0) block.WriteBuffer(thumbnailBytes.data(), thumbnailSize);
    }
    if (span)
        for (const TMakerNoteSpan::TPiece& piece : span->Pieces) {
            block.SetPosition(6 + piece.Offset);
            block.WriteBuffer(piece.Bytes.data(), static_cast<std::int64_t>(piece.Bytes.size()));
        }
    if (preserveMakerNote) {
        block.SetPosition(6 + makerNoteOffset);
        const std::vector<std::uint8_t> data = DataInOrder(*makerNote, order);
        block.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    }
    stream.WriteBuffer(block.Data().data(), block.Size());
}

base::TMemoryStream TExifData::MakeExifSegmentData() {
    base::TMemoryStream data;
    FThumbnailLeftOut = false;
    WriteBlock(data, true);
    // A large maker note and a thumbnail near its own limit can together
    // pass what one segment holds; the thumbnail is what can go.
    if (data.Size() > kMaxJpegSegmentData && HasThumbnail()) {
        data.Clear();
        WriteBlock(data, false);
        FThumbnailLeftOut = true;
    }
    CheckSegmentData(data.Size(), "EXIF");
    return data;
}

// ------------------------------------------------------------ JPEG files

// A packet written as the source had it must not contradict what this save
// changed beside it: an orientation the EXIF block no longer has would make
// a reader that prefers XMP turn the picture a second time, and sizes the
// frame no longer has would misreport it. Such properties are blanked in
// place; the rest of the packet stays byte for byte.
void TExifData::WriteAgreeingPacket(const std::vector<std::uint8_t>& source,
                                    const std::optional<std::pair<std::uint16_t, std::uint16_t>>& frameSize,
                                    base::TStream& out) const {
    std::vector<std::uint8_t> packet = source;
    constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
    constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
    // No orientation in the EXIF block means upright, as 1 does.
    const int orientation = static_cast<int>(Orientation());
    BlankXMPPropertyUnlike(packet, kTiff, "Orientation", std::to_string(orientation == 0 ? 1 : orientation));
    if (frameSize) {
        const std::string width = std::to_string(frameSize->first);
        const std::string height = std::to_string(frameSize->second);
        BlankXMPPropertyUnlike(packet, kTiff, "ImageWidth", width);
        BlankXMPPropertyUnlike(packet, kTiff, "ImageLength", height);
        BlankXMPPropertyUnlike(packet, kExif, "PixelXDimension", width);
        BlankXMPPropertyUnlike(packet, kExif, "PixelYDimension", height);
    }
    out.WriteBuffer(packet.data(), static_cast<std::int64_t>(packet.size()));
}

void TExifData::MergeIntoJpeg(base::TStream& inStream, base::TStream& outStream) {
    if (!StartsWithJpegSOI(inStream)) throw EInvalidJPEGHeader();
    const std::int64_t inStart = inStream.Position();

    std::optional<std::pair<std::uint16_t, std::uint16_t>> frameSize;
    {
        TJPEGHeaderParser frames(inStream, JPEGMarkers({0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7}));
        while (frames.MoveNext()) {
            const std::vector<std::uint8_t>& sof = frames.Current()->Data().Data();
            if (sof.size() <= 5) continue;
            frameSize = std::pair{SOFImageWidth(sof), SOFImageHeight(sof)};
            break;
        }
        inStream.SetPosition(inStart);
    }
    const TExifSection& details = Sections(esDetails);
    if (frameSize && (details.Find(kExifImageWidthTag) || details.Find(kExifImageHeightTag))) {
        // Only a real change goes through the setters, which touch the
        // XMP packet: an unchanged packet is copied byte for byte.
        const TLongWordTagValue width(frameSize->first);
        const TLongWordTagValue height(frameSize->second);
        if (!(ExifImageWidth() == width)) SetExifImageWidth(width);
        if (!(ExifImageHeight() == height)) SetExifImageHeight(height);
    }

    // Everything is made before the first byte is written.
    std::optional<base::TMemoryStream> exifData;
    if (!Empty()) exifData = MakeExifSegmentData();
    base::TMemoryStream xmpData;
    const IFoundJPEGSegment pendingXmp = FXMPSegmentToLoad;
    if (pendingXmp) {
        WriteAgreeingPacket(pendingXmp->Data().Data(), frameSize, xmpData);
    } else if (!PacketWithoutLoading().Empty()) {
        TXMPPacket& packet = XMPPacket();
        packet.SetWriteSegmentHeader(true);
        packet.SaveToStream(xmpData);
    }
    FXMPEditsLeftOut = false;
    if (xmpData.Size() > kMaxJpegSegmentData) {
        // The edits made the packet too large for one segment. Everything
        // else still goes in: the source's packet as it came when that
        // fits, or none.
        FXMPEditsLeftOut = true;
        xmpData.SetSize(0);
        xmpData.SetPosition(0);
        if (FXMPSegmentInSource && FXMPSegmentInSource->Data().Size() <= kMaxJpegSegmentData)
            WriteAgreeingPacket(FXMPSegmentInSource->Data().Data(), frameSize, xmpData);
    }

    std::vector<IFoundJPEGSegment> app0Segments;
    std::vector<std::pair<std::int64_t, std::int64_t>> taken;  // offset, size
    bool iptcInTarget = false;
    {
        TJPEGHeaderParser parser(inStream, JPEGMarkers({kApp0, kApp1, kApp13}));
        bool exifFound = false;
        bool xmpFound = false;
        while (parser.MoveNext()) {
            const IFoundJPEGSegment segment = parser.Current();
            base::TMemoryStream& data = segment->Data();
            bool take = false;
            if (segment->MarkerNum() == kApp13) {
                iptcInTarget = iptcInTarget || StartsWithIptcSignature(data);
            } else if (segment->MarkerNum() == kApp0) {
                app0Segments.push_back(segment);
                take = true;
            } else if (!exifFound && StartsWithExifSignature(data, false)) {
                exifFound = take = true;
            } else if (!xmpFound && StartsWithXmpSignature(data)) {
                xmpFound = take = true;
            }
            if (take) taken.emplace_back(segment->Offset(), segment->TotalSize());
        }
    }

    static constexpr std::uint8_t kSOI[2] = {0xFF, 0xD8};
    outStream.WriteBuffer(kSOI, 2);
    for (const IFoundJPEGSegment& segment : app0Segments) PutJpegSegment(outStream, *segment);
    if (exifData) PutJpegSegment(outStream, kApp1, exifData->Data().data(), exifData->Size());
    if (xmpData.Size() > 0) PutJpegSegment(outStream, kApp1, xmpData.Data().data(), xmpData.Size());
    if (FIPTCSegment && !iptcInTarget) PutJpegSegment(outStream, *FIPTCSegment);

    std::vector<std::uint8_t> piece(1 << 16);
    auto copy = [&](std::int64_t from, std::int64_t to) {
        inStream.SetPosition(from);
        while (from < to) {
            const std::int64_t n = std::min<std::int64_t>(to - from, static_cast<std::int64_t>(piece.size()));
            inStream.ReadBuffer(piece.data(), n);
            outStream.WriteBuffer(piece.data(), n);
            from += n;
        }
    };
    std::int64_t at = inStart + 2;
    for (const auto& [offset, size] : taken) {
        copy(at, offset);
        at = offset + size;
    }
    copy(at, inStream.Size());
    if (auto* memory = dynamic_cast<base::TMemoryStream*>(&outStream)) memory->SetSize(memory->Position());
}

void TExifData::SaveToJPEG(const std::string& fileName) {
    // Merged in memory and written under a temporary name that replaces the
    // file only when complete: a failure at any step leaves it as it was.
    const std::vector<std::uint8_t> original = base::ReadFileBytes(fileName);
    base::TReadOnlyMemoryStream in(original);
    base::TMemoryStream out;
    MergeIntoJpeg(in, out);
    base::WriteFileAtomically(fileName, out.Data());
}

void TExifData::SaveToJPEG(TJPEGThumbnail& jpegImage) {
    const std::vector<std::uint8_t> original = jpegImage.Bytes();
    base::TReadOnlyMemoryStream in(original);
    base::TMemoryStream out;
    MergeIntoJpeg(in, out);
    jpegImage.LoadFromBytes(out.Data());
}

}  // namespace metadata

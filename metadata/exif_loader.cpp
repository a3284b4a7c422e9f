/*
 * Parses a TIFF block into EXIF sections and pulls the metadata segments out of a JPEG.
 * LoadTiffInfo reads the header and walks the main chain, LoadTiffDirectory checks the entries of
 * a directory, and LoadFromDirectory turns them into tags whose data LoadTagData copies in host
 * order. On top of that, AddFromStream follows the pointer tags to the sub-directories, and
 * TExifData adds the maker note span and the thumbnail. LoadFromJPEG feeds it the EXIF segment and
 * leaves the XMP segment for LoadPendingXMP. Offsets in tags count from the TIFF header, whose
 * place in the source is kept in FOffsetBase.
 */
#include "metadata/exif_loader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "metadata/exif_data.h"
#include "metadata/exif_writer.h"
#include "metadata/jpeg_segments.h"
#include "metadata/xmp_packet.h"

namespace metadata {
namespace {

using enum TTiffDataType;
using enum TExifSectionKind;


// A pointer to a sub-directory counts only as one LONG, SLONG or IFD.
bool IsDirectoryPointer(const TExifTag* tag) {
    // The null test comes first, so callers can pass the result of Find straight in, whether or
    // not the tag exists.
    return tag && tag->ElementCount() == 1 &&
           (tag->DataType() == dtLong || tag->DataType() == dtSLong || tag->DataType() == dtIFD);
}

// The ranges of the block that its own directories, out-of-line values and
// the thumbnail take, as loaded.
std::vector<TByteRange> ClaimedRanges(const TCustomExifData& data) {
    std::vector<TByteRange> claimed;
    for (const TExifSectionKind kind : {esGeneral, esDetails, esInterop, esGPS, esThumbnail}) {
        const TExifSection& section = data.Sections(kind);
        if (section.Count() == 0) continue;
        // The first entry follows the 2-byte entry count, hence the step back. With the first
        // entry at 10 and 3 tags, the range runs from 8 to 8 + 2 + 36 + 4 = 50, the last 4 bytes
        // being the link to the next directory.
        const std::int64_t start = section.FirstTagHeaderOffset() - 2;
        claimed.push_back({start, start + 2 + 12 * std::int64_t{section.Count()} + 4});
        // Values of up to 4 bytes lie inside their entry and are covered by the directory's range.
        // The maker note is left out because its own extent is what KeepMakerNoteSpan looks for
        // with the help of these ranges.
        for (const TExifTag& tag : section)
            if (tag.WellFormed() && tag.OriginalDataSize() > 4 && tag.ID() != kMakerNoteTagID)
                claimed.push_back({tag.OriginalDataOffset(), tag.OriginalDataOffset() + tag.OriginalDataSize()});
    }
    const TExifSection& thumbnail = data.Sections(esThumbnail);
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    // The thumbnail's bytes are not the value of any tag: one tag gives the start, another the
    // length, and both must be readable before a range is added.
    if (thumbnail.TryGetLongWordValue(kJPEGInterchangeFormatTag, 0, start) &&
        thumbnail.TryGetLongWordValue(kJPEGInterchangeFormatLengthTag, 0, length))
        claimed.push_back({start, std::int64_t{start} + length});
    return claimed;
}

}  // namespace

void SwapTagDataOrder(std::vector<std::uint8_t>& data, TTiffDataType dataType) {
    // A fraction is two LONGs, each turned on its own.
    const std::uint32_t elementSize = TiffElementSize(dataType);
    // dtDouble has to be tested before the general case, since a fraction is also 8 bytes long but
    // turns in units of 4. The fraction 00 00 00 01 00 00 00 02 becomes 01 00 00 00 02 00 00 00;
    // turned as one unit, its two halves would change places.
    const std::size_t unit = elementSize == 2 ? 2 : dataType == dtDouble ? 8 : elementSize >= 4 ? 4 : 1;
    if (unit == 1) return;
    for (std::size_t at = 0; at + unit <= data.size(); at += unit) std::reverse(&data[at], &data[at] + unit);
}

// ------------------------------------------------------------ TIFF structure

void LoadTiffInfo(base::TStream& stream, TTiffInfo& info) {
    info.Directories.clear();
    info.Stream = &stream;
    info.BasePosition = stream.Position();
    std::uint16_t word = 0;
    if (!TryReadWord(stream, TEndianness::SmallEndian, word)) throw EInvalidTiffData();
    // Both byte order marks consist of one byte repeated, so they read the same in either order
    // and the order used for this first read does not matter.
    if (word == 0x4949)
        info.Endianness = TEndianness::SmallEndian;
    else if (word == 0x4D4D)
        info.Endianness = TEndianness::BigEndian;
    else
        throw EInvalidTiffData();
    if (!TryReadWord(stream, info.Endianness, word)) throw EInvalidTiffData();
    // 0x2A00 is 42 with its bytes turned: the numbers are in the opposite order to what the mark
    // says, so the order is flipped for everything read from here on.
    if (word == 0x2A00)
        info.Endianness =
            info.Endianness == TEndianness::SmallEndian ? TEndianness::BigEndian : TEndianness::SmallEndian;
    else if (word != 42)
        throw EInvalidTiffData();

    const std::int64_t maxOffset = stream.Size() - info.BasePosition - 4;
    std::uint32_t offset = 0;
    // A block that ends right after the number 42 is not an error here; it gives an empty
    // directory list, which AddFromStream has to allow for.
    if (!TryReadLongWord(stream, info.Endianness, offset)) return;
    // A chain that comes back to a directory already read would never end;
    // only the first two directories matter anyway.
    std::set<std::uint32_t> visited;
    while (offset != 0 && visited.insert(offset).second &&
           static_cast<int>(info.Directories.size()) < kMaxTiffChainLength) {
        TTiffDirectory& directory = info.Directories.emplace_back();
        LoadTiffDirectory(info, directory, 0, offset);
        // The failed directory stays in the list, empty and with its error, so that the section
        // filled from it can report what happened.
        if (directory.LoadErrors.Contains(TTiffDirectoryLoadError::leBadOffset)) break;
        // After a directory read to its end the stream stands right behind the last entry, where
        // the link lies. LoadTiffDirectory must therefore not move the stream elsewhere for
        // out-of-line values. A missing or too large link ends the chain but keeps what was read.
        std::uint32_t next = 0;
        if (!TryReadLongWord(stream, info.Endianness, next) || next > maxOffset) break;
        offset = next;
    }
}

void LoadTiffDirectory(const TTiffInfo& info, TTiffDirectory& directory, std::int64_t offsetBase,
                       std::int64_t offset) {
    using enum TTiffDirectoryLoadError;
    directory.LoadErrors = {};
    directory.Tags.clear();
    base::TStream& stream = *info.Stream;
    const std::int64_t size = stream.Size();
    const std::int64_t start = info.BasePosition + offset;
    // The 2-byte entry count must fit as well, otherwise reading it below would raise.
    if (start < 0 || start > size - 2) {
        directory.LoadErrors = {leBadOffset};
        return;
    }
    // Whole 12-byte entries that fit behind the count. With 100 bytes in the stream and the
    // directory at 38, (100 - 38 - 2) / 12 gives 5, so a claimed count of 9 is cut to 5 and the
    // reads in the loop stay within the stream.
    const std::int64_t fitting = (size - start - 2) / 12;
    stream.SetPosition(start);
    std::int64_t count = ReadWord(stream, info.Endianness);
    if (count > fitting) {
        directory.LoadErrors.Include(leBadTagCount);
        count = fitting;
    }
    // The out-of-line data of one directory cannot add up to more than the
    // stream unless entries share bytes; entries that would pass that are
    // refused, so that a few hundred entries cannot make us copy gigabytes.
    std::int64_t dataTotal = 0;
    bool previousWellFormed = true;
    for (std::int64_t i = 0; i < count; ++i) {
        TTiffTagInfo tag;
        tag.HeaderOffset = stream.Position() - info.BasePosition;
        tag.ID = ReadWord(stream, info.Endianness);
        tag.DataType = static_cast<TTiffDataType>(ReadWord(stream, info.Endianness));
        tag.ElementCount = ReadLongWord(stream, info.Endianness);
        const std::int64_t dataSize = tag.DataSize();
        // A small value sits in the entry itself, so its offset is that of the value field. An
        // entry with an unknown data type also comes this way, because its DataSize is 0; the seek
        // keeps the stream in step with the next entry.
        if (dataSize <= 4) {
            tag.DataOffset = stream.Position() - info.BasePosition;
            stream.Seek(4, 1);
        } else {
            tag.DataOffset = offsetBase + ReadLongInt(stream, info.Endianness);
            const std::int64_t at = info.BasePosition + tag.DataOffset;
            // When the value starts past the end, size - at is negative and the second test
            // refuses it too. The count of -1 makes the entry ill-formed, so that its DataSize
            // becomes 0 and nothing is read for it later.
            if (at < 0 || dataSize > size - at || dataSize > size - dataTotal)
                tag.ElementCount = -1;
            else
                dataTotal += dataSize;
        }
        const bool wellFormed = tag.IsWellFormed();
        if (!wellFormed) {
            // One bad entry is kept and reading goes on, but a second in a row suggests that this
            // is no longer a directory. That second entry is dropped along with the rest.
            if (!previousWellFormed) {
                directory.LoadErrors.Include(leBadTagCount);
                break;
            }
            directory.LoadErrors.Include(leBadTagHeader);
        }
        directory.Tags.push_back(tag);
        previousWellFormed = wellFormed;
    }
}

void LoadTagData(const TTiffInfo& info, const TTiffTagInfo& tagInfo, std::vector<std::uint8_t>& buffer) {
    const std::int64_t dataSize = tagInfo.DataSize();
    // The size was checked against the stream by LoadTiffDirectory; an entry built any other way
    // needs the same check before it comes here, as this allocates whatever it asks for. An
    // ill-formed entry just empties the buffer.
    buffer.assign(static_cast<std::size_t>(dataSize), 0);
    if (dataSize == 0) return;
    info.Stream->SetPosition(info.BasePosition + tagInfo.DataOffset);
    info.Stream->ReadBuffer(buffer.data(), dataSize);
    // Tags hold their numbers in host order, which is little-endian here.
    if (info.Endianness == TEndianness::BigEndian) SwapTagDataOrder(buffer, tagInfo.DataType);
}

// An ill-formed entry still becomes a tag with its ID, but as dtUndefined with no elements. It
// thus stays visible in the section without any data, and WellFormed tells it from a tag that was
// really empty.
TExifTag::TExifTag(TExifSection* section, const TTiffTagInfo& tagInfo, const TTiffInfo& info)
    : TExifTag(section, tagInfo.ID, tagInfo.IsWellFormed() ? tagInfo.DataType : dtUndefined,
               tagInfo.IsWellFormed() ? tagInfo.ElementCount : 0) {
    m_originalDataOffset = tagInfo.DataOffset;
    m_wellFormed = tagInfo.IsWellFormed();
    m_originalDataSize = DataSize();
    if (m_wellFormed && m_elementCount > 0) LoadTagData(info, tagInfo, m_data);
}

void LoadFromDirectory(TExifSection& section, const TTiffInfo& info, const TTiffDirectory& directory) {
    section.Clear();
    section.SetLoadErrors(directory.LoadErrors);
    // Taken from the directory and not from the section, because SortTags may put another tag
    // first. ClaimedRanges works out the start of the directory from this offset.
    section.SetFirstTagHeaderOffset(directory.Tags.empty() ? 0 : directory.Tags.front().HeaderOffset);
    for (const TTiffTagInfo& tagInfo : directory.Tags)
        section.AppendLoadedTag(std::make_unique<TExifTag>(&section, tagInfo, info));
    section.SortTags();
    section.SetModified(false);
}

void LoadFromDirectory(TExifSection& section, const TTiffInfo& info, std::int64_t offsetBase, std::int64_t offset) {
    TTiffDirectory directory;
    LoadTiffDirectory(info, directory, offsetBase, offset);
    LoadFromDirectory(section, info, directory);
}

bool StartsWithIptcSignature(base::TStream& stream) {
    std::uint8_t bytes[sizeof kIptcSignature] = {};
    const std::int64_t start = stream.Position();
    const bool match = stream.Read(bytes, sizeof bytes) == sizeof bytes &&
                       std::memcmp(bytes, kIptcSignature, sizeof bytes) == 0;
    stream.SetPosition(start);
    return match;
}

bool StartsWithExifSignature(base::TStream& stream, bool skipSignature) {
    std::uint8_t bytes[6] = {};
    const std::int64_t got = stream.Read(bytes, 6);
    const bool match = got == 6 && std::memcmp(bytes, kExifHeader, 6) == 0;
    // Goes back by the number of bytes really read, which may be fewer than 6 near the end of the
    // stream. A negative result counts as nothing read.
    if (!match || !skipSignature) stream.Seek(-std::max<std::int64_t>(got, 0), 1);
    return match;
}

// ------------------------------------------------------------ the data object

TCustomExifData::TQuietUpdate::TQuietUpdate(const TCustomExifData& data)
    : m_data(const_cast<TCustomExifData&>(data)), m_changedWhileUpdating(data.m_changedWhileUpdating) {
    // A count rather than a flag, so that brackets can be nested, as when LoadFromJPEG calls
    // AddFromStream inside its own.
    ++m_data.m_updateCount;
}

TCustomExifData::TQuietUpdate::~TQuietUpdate() {
    --m_data.m_updateCount;
    // Puts back the flag as it was when the bracket opened, so changes noted in between are
    // forgotten. Being in the destructor, this also happens when loading raises.
    m_data.m_changedWhileUpdating = m_changedWhileUpdating;
}

void TCustomExifData::LoadPendingXMP() const {
    if (!FXMPSegmentToLoad) return;
    // The segment is taken out before it is parsed. A call that comes back here during parsing
    // finds nothing pending, and a packet that fails to load is not tried again.
    const IFoundJPEGSegment segment = std::move(FXMPSegmentToLoad);
    FXMPSegmentToLoad.reset();
    base::TMemoryStream& data = segment->Data();
    data.SetPosition(0);
    if (!m_xmpPacket->TryLoadFromStream(data) && m_xmpPacket->OnLoadError) {
        data.SetPosition(0);
        m_xmpPacket->OnLoadError(*m_xmpPacket, data);
    }
}

void TCustomExifData::AddFromStream(base::TStream& stream) {
    if (!StartsWithExifSignature(stream, true)) throw EInvalidExifData();
    {
        TQuietUpdate bracket(*this);
        TTiffInfo info;
        LoadTiffInfo(stream, info);
        // The position of the TIFF header, not of the signature in front of it, since the offsets
        // in the tags count from there.
        FOffsetBase = info.BasePosition;
        m_endianness = info.Endianness;
        if (!info.Directories.empty()) {
            LoadFromDirectory(Sections(esGeneral), info, info.Directories[0]);
            auto loadSub = [&](TExifSectionKind from, TTiffTagID pointer, TExifSectionKind to) {
                const TExifTag* tag = Sections(from).Find(pointer);
                if (IsDirectoryPointer(tag)) LoadFromDirectory(Sections(to), info, 0, tag->ReadLongWord(0, 0));
            };
            // The order matters: the pointer to esInterop is a tag of esDetails, so that section
            // must be filled before it is searched.
            loadSub(esGeneral, kExifOffsetTag, esDetails);
            loadSub(esGeneral, kGPSInfoTag, esGPS);
            loadSub(esDetails, kInteropOffsetTag, esInterop);
            if (info.Directories.size() > 1) LoadFromDirectory(Sections(esThumbnail), info, info.Directories[1]);
        }
        DetectMakerNoteType();
    }
    m_modified = false;
}

TExifData::~TExifData() = default;

void TExifData::KeepMakerNoteSpan(std::span<const std::uint8_t> block) {
    const TExifTag* note = Sections(esDetails).Find(kMakerNoteTagID);
    // A note of up to 4 bytes lies inside its directory entry, so there is no separate span to
    // keep.
    if (!note || !note->WellFormed() || note->OriginalDataSize() <= 4) return;
    const TLongIntTagValue schema = OffsetSchema();
    const std::vector<TByteRange> ranges =
        FindMakerNoteRanges(block, Endianness(), *note, MakerNoteType(), schema.MissingOrInvalid() ? 0 : schema.Value(),
                            ClaimedRanges(*this));
    FMakerNoteSpan = TMakerNoteSpan::Take(block, note->OriginalDataOffset(), ranges);
}

void TExifData::AddFromStream(base::TStream& stream) {
    TCustomExifData::AddFromStream(stream);
    // Cleared before anything can return early, so that a span from an earlier block does not
    // outlive it.
    FMakerNoteSpan = {};
    if (Sections(esDetails).Find(kMakerNoteTagID)) {
        // Nothing past what one segment holds can be written back anyway.
        const std::int64_t blockSize = std::min(stream.Size() - FOffsetBase, kMaxJpegSegmentData - 6);
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max<std::int64_t>(blockSize, 0)));
        const std::int64_t saved = stream.Position();
        stream.SetPosition(FOffsetBase);
        // Cut to what was really read, so that the search for the note does not take the zero
        // filling for data.
        block.resize(static_cast<std::size_t>(std::max<std::int64_t>(stream.Read(block.data(), blockSize), 0)));
        stream.SetPosition(saved);
        KeepMakerNoteSpan(block);
    }
    const TExifTag* pointer = Sections(esThumbnail).Find(kJPEGInterchangeFormatTag);
    if (!IsDirectoryPointer(pointer)) return;
    const std::int64_t start = FOffsetBase + pointer->ReadLongWord(0, 0);
    const std::int64_t size = stream.Size();
    if (start < 0 || start > size - 20) return;
    const std::int64_t saved = stream.Position();
    std::uint8_t probe[20] = {};
    stream.SetPosition(start);
    const bool isJpeg = stream.Read(probe, 20) == 20 && probe[0] == 0xFF && probe[1] == 0xD8;
    stream.SetPosition(saved);
    if (!isJpeg) return;

    std::vector<std::uint8_t> bytes;
    try {
        stream.SetPosition(start);
        // The length is measured on the JPEG data itself; the length tag of the directory is not
        // consulted.
        const std::int64_t length = MeasureJpegData(stream);
        bytes.resize(static_cast<std::size_t>(length));
        stream.ReadBuffer(bytes.data(), length);
    } catch (const base::Exception&) {
        // A thumbnail cut short is no reason to lose the rest of the data.
        stream.SetPosition(saved);
        return;
    }
    stream.SetPosition(saved);
    int width = 0;
    int height = 0;
    // Only a size that can be read and is too large rejects the thumbnail; when no frame size is
    // found, it is kept.
    if (ReadJpegFrameSize(bytes, width, height) && (width > kMaxThumbnailSide || height > kMaxThumbnailSide)) return;
    // Filled before it is hooked: loading is no edit of the thumbnail tags.
    auto thumbnail = std::make_unique<TJPEGThumbnail>();
    thumbnail->LoadFromBytes(bytes);
    FThumbnailOrNil = std::move(thumbnail);
    FThumbnailOrNil->OnChange = [this] { ThumbnailChanged(); };
    SetModified(false);
}

void TExifData::LoadFromJPEG(base::TStream& jpegStream) {
    FMetadataInSource = {};
    FIPTCSegment.reset();
    FXMPSegmentPosition = 0;
    FXMPPacketSizeInSource = 0;
    {
        TQuietUpdate bracket(*this);
        Clear(true);
        TJPEGHeaderParser parser(jpegStream, JPEGMarkers({0xE1, kApp13}));
        bool exifFound = false;
        bool xmpFound = false;
        bool iptcFound = false;
        // Stops as soon as one segment of each kind is found, which spares reading the rest of the
        // headers. Later segments of a kind already found are ignored.
        while (!(exifFound && xmpFound && iptcFound) && parser.MoveNext()) {
            const IFoundJPEGSegment segment = parser.Current();
            base::TMemoryStream& data = segment->Data();
            if (segment->MarkerNum() == kApp13) {
                if (!iptcFound && StartsWithIptcSignature(data)) {
                    iptcFound = true;
                    FMetadataInSource.Include(TJPEGMetadataKind::mkIPTC);
                    FIPTCSegment = segment;
                }
                continue;
            }
            if (!exifFound && StartsWithExifSignature(data, false)) {
                exifFound = true;
                FMetadataInSource.Include(TJPEGMetadataKind::mkExif);
                AddFromStream(data);
                // AddFromStream measured the base within the segment's own data; this makes it a
                // position in the JPEG stream. If the data starts at 6 and the TIFF header lies 6
                // bytes into it, the result is 12. It must come after the call, which reads the
                // maker note and thumbnail through the unshifted base.
                FOffsetBase += segment->OffsetOfData();
                continue;
            }
            if (!xmpFound && StartsWithXmpSignature(data)) {
                xmpFound = true;
                FMetadataInSource.Include(TJPEGMetadataKind::mkXMP);
                // Only remembered here and parsed by LoadPendingXMP when needed. The second
                // reference below remains after that method has given up its own.
                FXMPSegmentToLoad = segment;
                FXMPSegmentInSource = segment;
                FXMPSegmentPosition = segment->Offset();
                FXMPPacketSizeInSource = data.Size();
            }
        }
    }
    SetModified(false);
}

void TExifData::LoadFromJPEG(const std::string& fileName) {
    base::TFileStream stream(fileName, base::TFileMode::fmOpenRead);
    LoadFromJPEG(stream);
}

void TExifData::LoadFromJPEG(const TJPEGThumbnail& jpegImage) {
    base::TReadOnlyMemoryStream stream(jpegImage.Bytes());
    LoadFromJPEG(stream);
}

void TExifData::LoadFromStream(base::TStream& stream) {
    // Clearing comes first, so if the stream lacks the EXIF signature and AddFromStream raises,
    // the earlier contents are already gone.
    Clear(false);
    AddFromStream(stream);
}

}  // namespace metadata

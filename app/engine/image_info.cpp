/*
 * Reads and writes the per-folder file of image settings, a run of variable-length records: a
 * name, a fixed part, filter bytes and a UTF-16 comment. Reading is done in two steps: an index
 * scans the bytes once, checks the lengths and notes where each record's fixed part starts, and a
 * record is decoded only when its name is looked up. The decoder does no bounds checks of its own
 * and relies on that scan. Loading goes through a cache of indexes, one per folder, while saving
 * groups the images by folder and encodes each group as a whole file. Encoder and decoder must
 * agree on the field order and the offsets below.
 */
#include "app/engine/image_info.h"

#include <algorithm>
#include <cstring>

#include "base/exception.h"
#include "base/format.h"
#include "base/text_encoding.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr char kImageInfoFile[] = "QuorvaneInfo.dat";
// Markers above this count UTF-16 units (name and terminator); markers up
// to it count the bytes of an older 8-bit name.
constexpr std::uint32_t kWideNameBase = 65536;
// A fragment this short after the last record is not read (the file's
// original readers stopped there too).
constexpr std::size_t kMinRecordLead = 10;
// The most of a settings file that is read; larger files are not ours.
constexpr std::int64_t kMaxImageInfoFileSize = 256 * 1024 * 1024;

// Offsets within the fixed part.
constexpr std::size_t kOffIgnore = 4, kOffAlignment = 5, kOffRect = 8, kOffRotate = 24, kOffSave = 25,
                      kOffRedEye = 26, kOffContrast = 27, kOffBright = 28, kOffRed = 29, kOffGreen = 30,
                      kOffBlue = 31, kOffGray = 32, kOffMtdt = 33, kOffFiltersSize = 34, kOffCommentLen = 36,
                      kOffFuture = 38;
// The reserved bytes are the last field, so the fixed part is 38 + 18 = 56 bytes. A field moved or
// added without adjusting both sides stops the build here.
static_assert(kOffFuture + 18 == kImageInfoFixedSize);

// Built byte by byte, low byte first, so neither the alignment of p nor the byte order of the
// machine matters.
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
// would be shifted into the sign bit.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}

// The caller must have made sure that 2 * units bytes can be read at p.
std::u16string ReadUtf16(const std::uint8_t* p, std::size_t units) {
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(GetU16(p + 2 * i));
    return text;
}

// p points at the fixed part, past the name. commentUnits comes from the index and not from the
// record's own length field, which may promise more than a cut file holds.
TImageInfo DecodeRecord(const std::uint8_t* p, std::uint16_t commentUnits) {
    TImageInfo info;
    info.FilterIndex = static_cast<std::int32_t>(GetU32(p));
    info.IgnoreFlag = p[kOffIgnore] != 0;
    std::copy_n(p + kOffAlignment, info.Alignment.size(), info.Alignment.begin());
    info.rect.Left = static_cast<std::int32_t>(GetU32(p + kOffRect));
    info.rect.Top = static_cast<std::int32_t>(GetU32(p + kOffRect + 4));
    info.rect.Right = static_cast<std::int32_t>(GetU32(p + kOffRect + 8));
    info.rect.Bottom = static_cast<std::int32_t>(GetU32(p + kOffRect + 12));
    info.RotateIndex = p[kOffRotate];
    info.SaveFlag = p[kOffSave];
    info.RedEyeReducs = p[kOffRedEye];
    // The colour corrections are signed: a stored byte of 251 reads as -5, and the encoder's cast
    // turns -5 back into 251.
    info.ColContrast = static_cast<std::int8_t>(p[kOffContrast]);
    info.ColBright = static_cast<std::int8_t>(p[kOffBright]);
    info.ColRed = static_cast<std::int8_t>(p[kOffRed]);
    info.ColGreen = static_cast<std::int8_t>(p[kOffGreen]);
    info.ColBlue = static_cast<std::int8_t>(p[kOffBlue]);
    info.isGray = p[kOffGray] != 0;
    info.MtdtRotate = p[kOffMtdt];
    info.FiltersSize = GetU16(p + kOffFiltersSize);
    info.CommentLen = commentUnits;
    std::copy_n(p + kOffFuture, info.future.size(), info.future.begin());
    // The index made sure that the fixed part and the filter bytes lie in
    // its data (padded with zeros where the file ended early), and counted
    // the comment units that are really there.
    const std::uint8_t* rest = p + kImageInfoFixedSize;
    // The count is bounded because the scan ends at a record with more than kMaxFiltersSize filter
    // bytes and never indexes it.
    std::copy_n(rest, info.FiltersSize, info.Filters.begin());
    info.CommentPhoto = base::Utf16ToUtf8(ReadUtf16(rest + info.FiltersSize, commentUnits));
    return info;
}

// The pushes follow the offsets used by DecodeRecord, so their order is the format. Both lengths
// are passed in because the caller may have shortened the data; info's own FiltersSize and
// CommentLen are not written.
void EncodeFixedPart(std::vector<std::uint8_t>& out, const TImageInfo& info, std::uint16_t filtersSize,
                     std::uint16_t commentLen) {
    PutU32(out, static_cast<std::uint32_t>(info.FilterIndex));
    out.push_back(info.IgnoreFlag ? 1 : 0);
    out.insert(out.end(), info.Alignment.begin(), info.Alignment.end());
    for (std::int32_t v : {info.rect.Left, info.rect.Top, info.rect.Right, info.rect.Bottom})
        PutU32(out, static_cast<std::uint32_t>(v));
    out.push_back(info.RotateIndex);
    out.push_back(info.SaveFlag);
    out.push_back(info.RedEyeReducs);
    for (std::int8_t v : {info.ColContrast, info.ColBright, info.ColRed, info.ColGreen, info.ColBlue})
        out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(info.isGray ? 1 : 0);
    out.push_back(info.MtdtRotate);
    PutU16(out, filtersSize);
    PutU16(out, commentLen);
    out.insert(out.end(), info.future.begin(), info.future.end());
}

}  // namespace

TImageInfo NewImageInfo(std::int32_t filterIndex) {
    TImageInfo info;
    info.FilterIndex = filterIndex;
    return info;
}

// The name is simply appended, so folder must already end in its separator.
std::string ImageInfoFileName(const std::string& folder) { return folder + kImageInfoFile; }

TImageInfoIndex::TImageInfoIndex(base::TStream& stream, std::string_view directory) {
    std::int64_t size = std::min(stream.Size(), kMaxImageInfoFileSize);
    if (size <= 0) return;
    stream.SetPosition(0);
    m_data.resize(static_cast<std::size_t>(size));
    // Shrinks the buffer to what was really read; a negative result counts as nothing, which
    // leaves the index empty.
    m_data.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, stream.Read(m_data.data(), size))));

    // The count of real file bytes. It stays valid although the buffer may be padded below,
    // because padding is followed by the end of the scan.
    const std::size_t total = m_data.size();
    std::size_t pos = 0;
    // Every length below is checked against the bytes left before it is
    // used; the first record that does not fit ends the scan.
    while (total - pos > kMinRecordLead) {
        const std::uint8_t* data = m_data.data();
        std::uint32_t marker = GetU32(data + pos);
        pos += 4;
        std::u16string name;
        // A name cut off by the end of the file could be the start of
        // another image's name: such a record is not used.
        if (marker > kWideNameBase) {
            // The count includes the terminator: a name of 3 units has the marker 65540, giving 4
            // units or 8 bytes.
            std::size_t units = marker - kWideNameBase;
            if (units > kMaxImageInfoNameUnits + 1 || 2 * units > total - pos) break;
            name = ReadUtf16(data + pos, units);
            // Without a terminator find gives npos, and the minimum then keeps the whole name.
            name.resize(std::min(name.find(u'\0'), name.size()));
            pos += 2 * units;
        } else {
            if (marker > kMaxAnsiNameBytes || marker > total - pos) break;
            std::string_view ansi(reinterpret_cast<const char*>(data + pos), marker);
            ansi = ansi.substr(0, std::min(ansi.find('\0'), ansi.size()));
            // An 8-bit name gets the directory put in front, so that it can be found by full path;
            // a wide name is taken as stored.
            name = base::Utf8ToUtf16(std::string(directory) + base::AnsiToUtf8(ansi));
            pos += marker;
        }
        // The fields the end of the file cut off read as zero: the fixed
        // part and the filter bytes are padded, and only the comment units
        // that are there count.
        const std::size_t fixedThere = std::min(kImageInfoFixedSize, total - pos);
        std::array<std::uint8_t, kImageInfoFixedSize> fixed{};
        std::copy_n(data + pos, fixedThere, fixed.begin());
        const std::size_t filtersSize = GetU16(fixed.data() + kOffFiltersSize);
        const std::size_t commentUnits = GetU16(fixed.data() + kOffCommentLen);
        if (filtersSize > kMaxFiltersSize) break;
        const std::size_t need = kImageInfoFixedSize + filtersSize + 2 * commentUnits;
        const std::size_t there = total - pos;
        const bool cut = need > there;
        // With 10 filter bytes and 5 comment units a record needs 56 + 10 + 10 = 76 bytes. If 70
        // are there, (70 - 66) / 2 = 2 units count; if 60 are there, none do. An odd last byte is
        // dropped.
        const std::size_t commentThere =
            cut ? (there > kImageInfoFixedSize + filtersSize ? (there - kImageInfoFixedSize - filtersSize) / 2 : 0)
                : commentUnits;
        // DecodeRecord reads the fixed part and filters without checks, so they must exist in the
        // buffer. The maximum keeps comment bytes already there from being cut off. The resize may
        // move the buffer, so data must not be used after it.
        if (cut) m_data.resize(std::max(m_data.size(), pos + kImageInfoFixedSize + filtersSize), 0);
        // Of two records with the same name the first wins, and the name enters the order once.
        // The map takes a copy of the name, which leaves the original free to be moved.
        if (m_records.try_emplace(name, TRecordAt{pos, static_cast<std::uint16_t>(commentThere)}).second)
            m_order.push_back(std::move(name));
        if (cut) break;
        pos += need;
    }
}

TImageInfoIndex TImageInfoIndex::FromFile(const std::string& fileName, std::string_view directory) {
    try {
        base::TFileStream stream(fileName, base::TFileMode::fmOpenRead);
        return TImageInfoIndex(stream, directory);
    } catch (const base::EStreamError&) {
        return {};  // no settings for this folder: every image gets a new record
    }
}

// The name is converted to UTF-16 because the index is keyed that way. Each call decodes afresh
// and returns a copy.
std::optional<TImageInfo> TImageInfoIndex::Find(std::string_view name) const {
    auto it = m_records.find(base::Utf8ToUtf16(name));
    if (it == m_records.end()) return std::nullopt;
    return DecodeRecord(m_data.data() + it->second.Offset, it->second.CommentUnits);
}

std::vector<std::string> TImageInfoIndex::Names() const {
    std::vector<std::string> names;
    names.reserve(m_order.size());
    for (const std::u16string& name : m_order) names.push_back(base::Utf16ToUtf8(name));
    return names;
}

// newFilterIndex applies only to a new record; a stored one keeps its own FilterIndex.
TImageInfo ReadImageInfo(const TImageInfoIndex& index, std::string_view name, std::int32_t newFilterIndex) {
    if (auto found = index.Find(name)) return *found;
    return NewImageInfo(newFilterIndex);
}

// A folder without a readable file is cached too, as an empty index, so its file is tried once.
// Changes made on disk afterwards are not seen through this object.
const TImageInfoIndex& TImageInfoFolders::Folder(const std::string& folder) {
    auto it = m_folders.find(folder);
    if (it == m_folders.end())
        it = m_folders.emplace(folder, TImageInfoIndex::FromFile(ImageInfoFileName(folder), folder)).first;
    return it->second;
}

// The image's own folder is asked first, then the list's folder, and only then is a new record
// made.
TImageInfo TImageInfoFolders::Read(std::string_view fileName, std::int32_t newFilterIndex) {
    const std::string folder = platform::ExtractFilePath(std::string(fileName));
    if (auto found = Folder(folder).Find(fileName)) return *found;
    if (m_listFolder.empty() || folder == m_listFolder) return NewImageInfo(newFilterIndex);
    return ReadImageInfo(Folder(m_listFolder), fileName, newFilterIndex);
}

std::vector<std::uint8_t> EncodeImageInfos(std::span<const std::string> names, std::span<const TImageInfo> infos) {
    if (names.size() != infos.size())
        throw base::Exception(base::Format("Settings of %d images given for %d names", {infos.size(), names.size()}));
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::u16string name = base::Utf8ToUtf16(names[i]);
        // The reader ends its scan at a name this long, so writing it would hide every record
        // after it. The output can therefore hold fewer records than names.
        if (name.size() > kMaxImageInfoNameUnits) continue;
        const TImageInfo& info = infos[i];
        // Held to the reader's limit for the same reason, and it also bounds the copy of the
        // filter bytes below.
        auto filtersSize = static_cast<std::uint16_t>(std::min<std::size_t>(info.FiltersSize, kMaxFiltersSize));
        std::u16string comment = base::Utf8ToUtf16(info.CommentPhoto);
        // The length field has 16 bits; a longer comment would wrap its count and throw the reader
        // off the next record.
        if (comment.size() > 0xFFFF) {
            comment.resize(0xFFFF);
            if (comment.back() >= 0xD800 && comment.back() < 0xDC00) comment.pop_back();  // half a pair
        }

        // The terminator's 1 puts even an empty name above kWideNameBase, so the reader takes the
        // wide branch.
        PutU32(out, static_cast<std::uint32_t>(name.size() + kWideNameBase + 1));
        for (char16_t unit : name) PutU16(out, unit);
        PutU16(out, 0);
        EncodeFixedPart(out, info, filtersSize, static_cast<std::uint16_t>(comment.size()));
        out.insert(out.end(), info.Filters.begin(), info.Filters.begin() + filtersSize);
        for (char16_t unit : comment) PutU16(out, unit);
    }
    return out;
}

std::vector<TImageInfo> LoadImageSettings(std::span<const std::string> names, std::int32_t newFilterIndex) {
    // The first image's folder serves as the list's folder, the fallback for images in other
    // folders. An empty list gives an empty folder, which switches the fallback off.
    TImageInfoFolders folders(names.empty() ? std::string() : platform::ExtractFilePath(names.front()));
    std::vector<TImageInfo> infos;
    infos.reserve(names.size());
    for (const std::string& name : names) infos.push_back(folders.Read(name, newFilterIndex));
    return infos;
}

// Each file is written whole from the images given: records of other images already in it are not
// carried over. Settings go to each image's own folder, even when they were loaded from the list's
// folder.
base::TStringList SaveImageSettings(std::span<const std::string> names, std::span<const TImageInfo> infos) {
    if (names.size() != infos.size())
        throw base::Exception(base::Format("Settings of %d images given for %d names", {infos.size(), names.size()}));
    // Folders in the order their first image comes, each with its images in
    // list order.
    std::vector<std::string> folders;
    // The map has no useful order of its own, so the vector beside it keeps the folders' sequence.
    std::unordered_map<std::string, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string folder = platform::ExtractFilePath(names[i]);
        auto [it, added] = members.try_emplace(folder);
        if (added) folders.push_back(folder);
        it->second.push_back(i);
    }
    base::TStringList failed;
    for (const std::string& folder : folders) {
        std::vector<std::string> folderNames;
        std::vector<TImageInfo> folderInfos;
        for (std::size_t i : members[folder]) {
            folderNames.push_back(names[i]);
            folderInfos.push_back(infos[i]);
        }
        const std::string fileName = ImageInfoFileName(folder);
        // A stream error costs only its own folder and the loop goes on. Any other exception
        // leaves the function, with the earlier folders already written.
        try {
            base::WriteFileAtomically(fileName, EncodeImageInfos(folderNames, folderInfos));
        } catch (const base::EStreamError&) {
            failed.push_back(fileName);  // that folder keeps its old file; the edits stay in memory
        }
    }
    // Holds the settings files that could not be written; empty when all were.
    return failed;
}

}  // namespace app

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "base/stream.h"
#include "base/strings.h"

namespace app {

/// Room for the applied advanced filters of one image.
inline constexpr std::size_t kMaxFiltersSize = 2049;
/// The longest image name the settings file holds, in UTF-16 units.
inline constexpr std::size_t kMaxImageInfoNameUnits = 5000;
/// The longest name field of an older record with an 8-bit name.
inline constexpr std::size_t kMaxAnsiNameBytes = 256;
/// The fixed part of a stored record.
inline constexpr std::size_t kImageInfoFixedSize = 56;

/// The settings of one source image: set in the image browser, applied by
/// the batch run. A plain value, copied wherever it travels.
struct TImageInfo {
    std::int32_t FilterIndex = 0;  // quick filter; -1 none
    bool IgnoreFlag = false;       // the batch run skips the image
    std::array<std::uint8_t, 3> Alignment{};  // stored files may hold anything here; carried
    base::TRect rect;              // crop in shown pixels; all 0 (or Right < 1): whole image
    std::uint8_t RotateIndex = 0;  // 0 none, 1 right, 2 left, 3 flip, 4 mirror
    std::uint8_t SaveFlag = 0;     // reserved
    std::uint8_t RedEyeReducs = 0; // carried, read by nothing
    std::int8_t ColContrast = 0, ColBright = 0, ColRed = 0, ColGreen = 0, ColBlue = 0;  // -100..100
    bool isGray = false;
    std::uint8_t MtdtRotate = 0;   // reserved
    std::uint16_t FiltersSize = 0; // bytes of Filters in use
    std::uint16_t CommentLen = 0;  // length of CommentPhoto in UTF-16 units
    std::array<std::uint8_t, 18> future{};  // reserved; carried as data
    std::array<std::uint8_t, kMaxFiltersSize> Filters{};
    std::string CommentPhoto;      // UTF-8

    friend bool operator==(const TImageInfo&, const TImageInfo&) = default;
};
using PImageInfo = TImageInfo*;

/// A new record: all zero but the quick filter currently chosen.
TImageInfo NewImageInfo(std::int32_t filterIndex);

/// folder (ending in a separator) + "QuorvaneInfo.dat".
std::string ImageInfoFileName(const std::string& folder);

/// The records of one settings file, read once and looked up by image name
/// (exact, case-sensitive). The first record of a name wins. Reading stops
/// at the first record that is damaged: a name marker above 5001 UTF-16
/// units, an 8-bit name over 256 bytes or cut off by the end of the file,
/// or filter bytes over 2049; the records before it stay usable. A record
/// whose name is whole but whose fields the end of the file cuts off reads
/// the missing bytes as zero (a comment ends where the file does) and is
/// the last one read.
class TImageInfoIndex {
public:
    /// An index without records: every lookup gives a new record.
    TImageInfoIndex() = default;
    /// Reads the stream from its start. Older records hold 8-bit names
    /// relative to directory, the folder the settings file lies in.
    TImageInfoIndex(base::TStream& stream, std::string_view directory);
    /// Reads the file; a file that is missing or cannot be read gives the
    /// empty index.
    static TImageInfoIndex FromFile(const std::string& fileName, std::string_view directory);

    /// The record stored for name, if any.
    std::optional<TImageInfo> Find(std::string_view name) const;
    /// The names of the records in file order (later duplicates left out).
    std::vector<std::string> Names() const;
    std::size_t Count() const { return m_order.size(); }

private:
    struct TRecordAt {
        std::size_t Offset;         // of the fixed part within m_data
        std::uint16_t CommentUnits; // of the comment that is there
    };
    std::vector<std::uint8_t> m_data;
    std::unordered_map<std::u16string, TRecordAt> m_records;
    std::vector<std::u16string> m_order;
};

/// The settings files of the folders a run takes images from: each image's
/// record comes from the file in its own folder, read once when the first
/// image of that folder asks.
class TImageInfoFolders {
public:
    TImageInfoFolders() = default;
    /// Also looks in the file of listFolder (the folder of a list's first
    /// image) for images whose own folder's file holds no record: files
    /// written before each folder had its own hold the records of a whole
    /// list there.
    explicit TImageInfoFolders(std::string listFolder) : m_listFolder(std::move(listFolder)) {}

    /// The record stored for the image fileName (a full path) in the
    /// settings file of its folder, or a new record with newFilterIndex.
    TImageInfo Read(std::string_view fileName, std::int32_t newFilterIndex);

private:
    const TImageInfoIndex& Folder(const std::string& folder);

    std::string m_listFolder;
    std::unordered_map<std::string, TImageInfoIndex> m_folders;
};

/// The record stored for name, or a new record with newFilterIndex.
TImageInfo ReadImageInfo(const TImageInfoIndex& index, std::string_view name, std::int32_t newFilterIndex);

/// The bytes of a settings file holding one record per name, in order.
/// Names over 5000 UTF-16 units are left out (no reader could hold them);
/// the filter bytes are cut to 2049 and the stored comment length is that
/// of CommentPhoto (at most 65535 units). names and infos have one entry
/// per image.
std::vector<std::uint8_t> EncodeImageInfos(std::span<const std::string> names, std::span<const TImageInfo> infos);

/// The records of a list of images (full paths), each from the settings
/// file of its own folder, else from that of the first image's folder; a
/// new record (with newFilterIndex) for every image neither file holds.
std::vector<TImageInfo> LoadImageSettings(std::span<const std::string> names, std::int32_t newFilterIndex);
/// Rewrites the settings file of every folder the images lie in, whole,
/// with the records of that folder's images (temporary file, then rename).
/// Answers the files that could not be written (each stays as it was; the
/// others are written); empty when all were.
base::TStringList SaveImageSettings(std::span<const std::string> names, std::span<const TImageInfo> infos);

}  // namespace app

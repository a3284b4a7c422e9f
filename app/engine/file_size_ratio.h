#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/target_size.h"
#include "base/geometry.h"
#include "platform/ini_file.h"

namespace app {

/// The ratio a new row starts with, and what a stored ratio below 1 reads as.
inline constexpr std::int32_t kDefaultFileSizeRatio = 400000;
/// The longest format name a row keeps, in bytes.
inline constexpr std::size_t kMaxFileSizeRatioName = 50;
/// Rows the table holds at most; a settings file that claims more is read
/// up to this many, and lookups of further keys are answered without a row.
inline constexpr std::size_t kMaxFileSizeRatioRows = 1000;
/// NumSaves stops growing here: the learning weight is large enough long
/// before, and the count can never wrap.
inline constexpr std::int32_t kMaxFileSizeRatioSaves = 1000000;
/// Passes one file gets in mode "Filesize" before it ends on the closest
/// file found (one more pass when that is not the last one).
inline constexpr std::int32_t kMaxFileSizePasses = 20;
/// The settings section of the table.
inline constexpr std::string_view kFileSizeRatioSection = "FILESIZERATIO";

/// What a ratio is learned for: the output format and the save options that
/// change the bytes per pixel.
struct TFileSizeRatioKey {
    std::string FormatName;
    std::uint8_t ColorFmt = 0;
    std::int32_t Quality = 0;
    bool RLE = false;
    bool LossLess = false;
    bool Progressive = false;
};

/// One learned ratio: bytes of output file per 1,000,000 pixels.
struct TFileSizeRatio {
    std::string FormatName;
    std::uint8_t ColorFmt = 0;
    std::int32_t Quality = 0;
    bool Progressive = false;
    bool LossLess = false;
    bool RLE = false;
    std::int32_t Ratio = kDefaultFileSizeRatio;
    std::int32_t NumSaves = 0;

    friend bool operator==(const TFileSizeRatio&, const TFileSizeRatio&) = default;
};

/// The learned ratios of the program, shared by all workers of a run and
/// kept in the settings file. Every call takes the table's lock, so rows are
/// handed out as copies, never as references into the table.
class TFileSizeRatios {
public:
    /// The first row with exactly this key (the name cut as rows keep it);
    /// with addIfMissing a new row is appended and answered when there is
    /// none and the table is not full.
    std::optional<TFileSizeRatio> FindFileSizeRatio(const TFileSizeRatioKey& key, bool addIfMissing);
    /// The row's ratio (the row added when missing); kDefaultFileSizeRatio
    /// when the table is full.
    std::int32_t GetFileSizeRatio(const TFileSizeRatioKey& key);
    /// Moves the row's ratio towards ratio, weighting the new one as five of
    /// the earlier lessons: Round((NumSaves x old + 5 x ratio) / (NumSaves + 5)).
    void LearnFileSizeRatio(const TFileSizeRatioKey& key, bool addIfMissing, std::int32_t ratio);

    /// Writes the table as the whole section FILESIZERATIO, after taking in
    /// the section's rows: those of a key the table lacks, and of a key both
    /// hold the one taught more often (another window of the program may
    /// have written them since this one read the file).
    void SaveFileSizeRatios(platform::TIniFile& ini);
    /// Replaces the table with the section; missing keys read as empty, 0 and
    /// false, a missing or non-positive ratio as kDefaultFileSizeRatio.
    void LoadFileSizeRatios(const platform::TIniFile& ini);

    /// A copy of the rows in table order.
    std::vector<TFileSizeRatio> Rows() const;

private:
    // Callers hold m_fileSizeRatioLock.
    TFileSizeRatio* FindRow(const TFileSizeRatioKey& key, bool addIfMissing);

    // Guards m_rows: workers look ratios up, learn and append rows at once,
    // while the UI thread saves or reloads the table.
    mutable std::mutex m_fileSizeRatioLock;
    std::vector<TFileSizeRatio> m_rows;
};

/// False only when size is above 0 and within 3072 bytes and 3 % of target
/// either way.
bool FileSizeOutsideTolerance(std::int64_t size, std::int64_t target);

/// How one pass of mode "Filesize" ended.
enum class TFileSizeVerdict {
    AnotherPass,   // outside the tolerance: load and save again
    Reached,       // within the tolerance; learned
    HeldAtLimit,   // below the target at the largest size allowed; learned
    SaveFailed,    // no file was written: nothing to measure or learn from
    RepeatedSize,  // the file came out at a size seen before: more passes would loop
    NoCloserSize,  // the target lies between two sizes a pixel apart; the closer file stays
    PassLimit,     // kMaxFileSizePasses reached; the closest file stays
};

/// Where the passes of one file ended: the size of the file they left and
/// the size asked, in bytes.
struct TFileSizeOutcome {
    std::int64_t WrittenBytes = 0;
    std::int64_t TargetBytes = 0;
    /// Within the tolerance of FileSizeOutsideTolerance.
    bool Reached = false;
};

/// The row's text for a file left away from its target, e.g. "File size
/// missed: 155 KB of 150 KB" (kilobytes of 1024 bytes, rounded); the part
/// before the colon is one sentence of the catalogue.
std::string FileSizeMissText(const TFileSizeOutcome& outcome);

/// The passes of one source file in mode "Filesize". The pipeline makes one
/// per file after the first pass's crop (when the key is known), asks
/// NextPassSize before each resize, saves, and tells PassSaved what it
/// wrote; it goes on while the verdict is AnotherPass and no stop was asked.
///
/// The first pass takes the learned ratio and the second corrects it by the
/// first file's size. Once files above and below the target are known, the
/// pixel count is searched between the largest picture below and the
/// smallest above (file size taken as a power of the pixel count), so the
/// passes close in on the target instead of swinging around it, and no
/// size is planned twice. When no pixel count between them is left, or the
/// passes run out, the file closest to the target is written again (unless
/// it was the last) and stays.
class TFileSizeTargeting {
public:
    /// target kilobytes from the box edFileSize; raises EConvertError when it
    /// holds no integer and ETargetSizeError when it is below 1.
    TFileSizeTargeting(TFileSizeRatios& ratios, std::string_view edFileSize, TFileSizeRatioKey key);

    /// Begins the next pass: the size for an image of width x height (the
    /// same on every pass). Raises ETargetSizeError for a size that rounds
    /// to nothing.
    base::TSize NextPassSize(std::int32_t width, std::int32_t height);
    /// The outcome of the pass: saved false when the save failed, fileSize
    /// the written file's size (0 when it cannot be read).
    TFileSizeVerdict PassSaved(bool saved, std::int64_t fileSize);

    /// Passes begun so far (1 during the first).
    std::int32_t Pass() const { return m_pass; }
    /// The ratio of the current pass: target bytes per million of its pixels.
    std::int32_t Ratio() const { return m_ratio; }
    /// Whether the current pass's pixel count was held to its limits.
    bool Clamped() const { return m_clamped; }
    /// The target in bytes.
    std::int64_t TargetBytes() const { return m_target; }
    /// The file the last pass wrote against the target.
    TFileSizeOutcome Outcome() const;

private:
    // One measured pass: the size it resized to and the bytes it wrote.
    struct TMeasure {
        base::TSize Size;
        std::int64_t Bytes = 0;
        std::int64_t Pixels() const { return std::int64_t{Size.Width} * Size.Height; }
    };
    // The pixel count the next pass asks for; sets m_ratio.
    std::int64_t PlanPixels();
    // The size of width x height brought to about pixels pixels.
    base::TSize SizeFor(std::int64_t pixels) const;
    // Ends with verdict once the closest file so far is the one on disk:
    // another pass writes it again when the last one was not it.
    TFileSizeVerdict EndOnTheClosest(TFileSizeVerdict verdict);

    TFileSizeRatios& m_ratios;
    const TFileSizeRatioKey m_key;
    std::int64_t m_target = 0;
    std::int32_t m_pass = 0;
    std::int32_t m_ratio = kDefaultFileSizeRatio;
    bool m_clamped = false;
    std::int64_t m_lastSize = 0;
    std::vector<std::int64_t> m_sizesSeen;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    base::TSize m_passSize;
    // The last two measured passes.
    std::optional<TMeasure> m_previous;
    std::optional<TMeasure> m_last;
    // The largest file below the target and the smallest above it.
    std::optional<TMeasure> m_below;
    std::optional<TMeasure> m_above;
    // The bounds of the search: the largest picture below the target and
    // the smallest above it, each within the other.
    std::optional<TMeasure> m_low;
    std::optional<TMeasure> m_high;
    // The size of a last pass that writes the closest file again, and the
    // verdict it ends with.
    std::optional<base::TSize> m_finalSize;
    TFileSizeVerdict m_finalVerdict = TFileSizeVerdict::NoCloserSize;
};

}  // namespace app

#include "app/engine/file_size_ratio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/strings.h"

namespace app {

namespace {

// The name as a row keeps it: at most kMaxFileSizeRatioName bytes, never
// cutting a UTF-8 character in two.
std::string RowName(std::string_view name) {
    if (name.size() <= kMaxFileSizeRatioName) return std::string(name);
    std::size_t end = kMaxFileSizeRatioName;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

bool Matches(const TFileSizeRatio& row, const TFileSizeRatioKey& key, std::string_view name) {
    return row.FormatName == name && row.ColorFmt == key.ColorFmt && row.Quality == key.Quality &&
           row.Progressive == key.Progressive && row.LossLess == key.LossLess && row.RLE == key.RLE;
}

// Round(numerator / denominator) with halves to even, for numerator >= 0 and
// denominator > 0, exactly: a double quotient would lose the low bits.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
    std::int64_t q = numerator / denominator;
    const std::int64_t twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && q % 2 != 0)) ++q;
    return q;
}

std::string Key(std::string_view name, std::size_t index) { return std::string(name) + std::to_string(index); }

constexpr double kMaxRatio = std::numeric_limits<std::int32_t>::max();

}  // namespace

TFileSizeRatio* TFileSizeRatios::FindRow(const TFileSizeRatioKey& key, bool addIfMissing) {
    const std::string name = RowName(key.FormatName);
    for (TFileSizeRatio& row : m_rows)
        if (Matches(row, key, name)) return &row;
    if (!addIfMissing || m_rows.size() >= kMaxFileSizeRatioRows) return nullptr;
    TFileSizeRatio& row = m_rows.emplace_back();
    row.FormatName = name;
    row.ColorFmt = key.ColorFmt;
    row.Quality = key.Quality;
    row.Progressive = key.Progressive;
    row.LossLess = key.LossLess;
    row.RLE = key.RLE;
    return &row;
}

std::optional<TFileSizeRatio> TFileSizeRatios::FindFileSizeRatio(const TFileSizeRatioKey& key, bool addIfMissing) {
    std::scoped_lock lock(m_fileSizeRatioLock);
    const TFileSizeRatio* row = FindRow(key, addIfMissing);
    if (row == nullptr) return std::nullopt;
    return *row;
}

std::int32_t TFileSizeRatios::GetFileSizeRatio(const TFileSizeRatioKey& key) {
    std::scoped_lock lock(m_fileSizeRatioLock);
    const TFileSizeRatio* row = FindRow(key, true);
    return row == nullptr ? kDefaultFileSizeRatio : row->Ratio;
}

void TFileSizeRatios::LearnFileSizeRatio(const TFileSizeRatioKey& key, bool addIfMissing, std::int32_t ratio) {
    std::scoped_lock lock(m_fileSizeRatioLock);
    TFileSizeRatio* row = FindRow(key, addIfMissing);
    if (row == nullptr) return;
    // A ratio below 1 would later divide by zero or flip the size's sign.
    const std::int64_t lesson = std::max<std::int32_t>(ratio, 1);
    const std::int64_t saves = row->NumSaves;
    // 64 bits: NumSaves x Ratio overflows 32 bits after a few thousand saves.
    row->Ratio = static_cast<std::int32_t>(RoundedQuotient(saves * row->Ratio + 5 * lesson, saves + 5));
    row->NumSaves = static_cast<std::int32_t>(std::min<std::int64_t>(saves + 1, kMaxFileSizeRatioSaves));
}

void TFileSizeRatios::SaveFileSizeRatios(platform::TIniFile& ini) const {
    std::scoped_lock lock(m_fileSizeRatioLock);
    // Quality and the flags are written only when set, so keys left from a
    // longer or different table would be read back into the new rows.
    ini.EraseSection(kFileSizeRatioSection);
    ini.WriteInteger(kFileSizeRatioSection, "Num", static_cast<std::int32_t>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const TFileSizeRatio& row = m_rows[i];
        ini.WriteString(kFileSizeRatioSection, Key("Name", i), row.FormatName);
        ini.WriteInteger(kFileSizeRatioSection, Key("ColorFmt", i), row.ColorFmt);
        if (row.Quality > 0) ini.WriteInteger(kFileSizeRatioSection, Key("Quality", i), row.Quality);
        if (row.Progressive) ini.WriteBool(kFileSizeRatioSection, Key("Progressive", i), true);
        if (row.LossLess) ini.WriteBool(kFileSizeRatioSection, Key("LossLess", i), true);
        if (row.RLE) ini.WriteBool(kFileSizeRatioSection, Key("RLE", i), true);
        ini.WriteInteger(kFileSizeRatioSection, Key("Ratio", i), row.Ratio);
        ini.WriteInteger(kFileSizeRatioSection, Key("Saves", i), row.NumSaves);
    }
}

void TFileSizeRatios::LoadFileSizeRatios(const platform::TIniFile& ini) {
    // The file is read before the lock is taken: only the swap needs it.
    std::vector<TFileSizeRatio> rows;
    const std::int32_t num = ini.ReadInteger(kFileSizeRatioSection, "Num", 0);
    const std::size_t count = static_cast<std::size_t>(std::clamp<std::int64_t>(num, 0, kMaxFileSizeRatioRows));
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t colorFmt = ini.ReadInteger(kFileSizeRatioSection, Key("ColorFmt", i), 0);
        // No pixel format has such a number; the row could only match a wrong one.
        if (colorFmt < 0 || colorFmt > 255) continue;
        TFileSizeRatio row;
        row.FormatName = RowName(ini.ReadString(kFileSizeRatioSection, Key("Name", i), ""));
        row.ColorFmt = static_cast<std::uint8_t>(colorFmt);
        row.Quality = ini.ReadInteger(kFileSizeRatioSection, Key("Quality", i), 0);
        row.Progressive = ini.ReadBool(kFileSizeRatioSection, Key("Progressive", i), false);
        row.LossLess = ini.ReadBool(kFileSizeRatioSection, Key("LossLess", i), false);
        row.RLE = ini.ReadBool(kFileSizeRatioSection, Key("RLE", i), false);
        row.Ratio = ini.ReadInteger(kFileSizeRatioSection, Key("Ratio", i), kDefaultFileSizeRatio);
        if (row.Ratio <= 0) row.Ratio = kDefaultFileSizeRatio;
        row.NumSaves = std::clamp(ini.ReadInteger(kFileSizeRatioSection, Key("Saves", i), 0), 0,
                                  kMaxFileSizeRatioSaves);
        rows.push_back(std::move(row));
    }
    std::scoped_lock lock(m_fileSizeRatioLock);
    m_rows = std::move(rows);
}

std::vector<TFileSizeRatio> TFileSizeRatios::Rows() const {
    std::scoped_lock lock(m_fileSizeRatioLock);
    return m_rows;
}

bool FileSizeOutsideTolerance(std::int64_t size, std::int64_t target) {
    if (size <= 0 || target <= 0) return true;
    const double s = static_cast<double>(size);
    const double t = static_cast<double>(target);
    return !(std::abs(target - size) <= 3072 && t / s <= 1.03 && s / t <= 1.03);
}

TFileSizeTargeting::TFileSizeTargeting(TFileSizeRatios& ratios, std::string_view edFileSize, TFileSizeRatioKey key)
    : m_ratios(ratios), m_key(std::move(key)), m_target(std::int64_t{detail::PositiveBoxValue(edFileSize)} * 1024) {}

base::TSize TFileSizeTargeting::NextPassSize(std::int32_t width, std::int32_t height) {
    if (m_pass == 0) {
        m_ratio = m_ratios.GetFileSizeRatio(m_key);
    } else {
        // Kept at 1 or more: a tiny last file would otherwise bring the ratio
        // to 0 and the pixel count to infinity.
        const double corrected = static_cast<double>(m_lastSize) / static_cast<double>(m_target) * m_ratio;
        m_ratio = static_cast<std::int32_t>(base::Round(std::clamp(corrected, 1.0, kMaxRatio)));
    }
    ++m_pass;
    m_clamped = false;

    const double w = width;
    const double h = height;
    // T / Ratio x 1e6 stays below 2^62 for any 32-bit box value and ratio >= 1.
    std::int64_t pixels = base::Round(static_cast<double>(m_target) / m_ratio * 1000000.0);
    const std::int64_t cap = std::min<std::int64_t>(std::int64_t{width} * height * 4, 20000000);
    if (cap < pixels) {
        pixels = cap;
        m_clamped = true;
    }
    if (pixels < 24) {
        pixels = 24;
        m_clamped = true;
    }
    const double s = std::sqrt(static_cast<double>(pixels) / (w * h));
    return detail::CheckedTargetSize(w * s, h * s);
}

TFileSizeVerdict TFileSizeTargeting::PassSaved(bool saved, std::int64_t fileSize) {
    if (!saved || fileSize <= 0) return TFileSizeVerdict::SaveFailed;
    const bool another = FileSizeOutsideTolerance(fileSize, m_target) && (!m_clamped || fileSize > m_target);
    if (!another) {
        m_ratios.LearnFileSizeRatio(m_key, true, m_ratio);
        return TFileSizeVerdict::Reached;
    }
    // The same file size again means the same pixel count is coming back:
    // a format whose smallest file exceeds the target, or two sizes the
    // correction swings between.
    if (std::find(m_sizesSeen.begin(), m_sizesSeen.end(), fileSize) != m_sizesSeen.end())
        return TFileSizeVerdict::RepeatedSize;
    m_sizesSeen.push_back(fileSize);
    if (m_pass >= kMaxFileSizePasses) return TFileSizeVerdict::PassLimit;
    m_lastSize = fileSize;
    return TFileSizeVerdict::AnotherPass;
}

}  // namespace app

#include "app/engine/file_size_ratio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/common/translatable.h"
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

namespace {

// The rows of the section; missing keys read as empty, 0 and false, a
// missing or non-positive ratio as kDefaultFileSizeRatio.
std::vector<TFileSizeRatio> ReadRows(const platform::TIniFile& ini) {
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
    return rows;
}

TFileSizeRatioKey KeyOf(const TFileSizeRatio& row) {
    return {row.FormatName, row.ColorFmt, row.Quality, row.RLE, row.LossLess, row.Progressive};
}

}  // namespace

void TFileSizeRatios::SaveFileSizeRatios(platform::TIniFile& ini) {
    const std::vector<TFileSizeRatio> stored = ReadRows(ini);
    std::scoped_lock lock(m_fileSizeRatioLock);
    // Another window of the program may have taught the file rows since
    // this one read it: the table takes those it lacks, and of a row both
    // hold the one taught more often, so the section written loses nothing.
    for (const TFileSizeRatio& row : stored) {
        TFileSizeRatio* own = FindRow(KeyOf(row), false);
        if (own == nullptr) {
            if (m_rows.size() < kMaxFileSizeRatioRows) m_rows.push_back(row);
        } else if (row.NumSaves > own->NumSaves) {
            *own = row;
        }
    }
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
    std::vector<TFileSizeRatio> rows = ReadRows(ini);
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

TFileSizeOutcome TFileSizeTargeting::Outcome() const {
    return {m_lastSize, m_target, !FileSizeOutsideTolerance(m_lastSize, m_target)};
}

std::string FileSizeMissText(const TFileSizeOutcome& outcome) {
    auto kilobytes = [](std::int64_t bytes) { return std::to_string(base::Round(static_cast<double>(bytes) / 1024.0)); };
    return N_("File size missed") + std::string(": ") + kilobytes(outcome.WrittenBytes) + " KB of " +
           kilobytes(outcome.TargetBytes) + " KB";
}

base::TSize TFileSizeTargeting::SizeFor(std::int64_t pixels) const {
    const double w = m_width;
    const double h = m_height;
    const double s = std::sqrt(static_cast<double>(pixels) / (w * h));
    return detail::CheckedTargetSize(w * s, h * s);
}

namespace {

// The pixel count at which a file size that grows as a power of the pixel
// count, through the two measured points, reaches the target: log-log
// interpolation. The power is held to what images encode like, so two
// noisy points cannot send the next pass far off.
double PowerLawPixels(double p1, double s1, double p2, double s2, double target) {
    const double power = std::clamp(std::log(s2 / s1) / std::log(p2 / p1), 0.25, 2.5);
    return p1 * std::exp(std::log(target / s1) / power);
}

}  // namespace

std::int64_t TFileSizeTargeting::PlanPixels() {
    const double target = static_cast<double>(m_target);
    double pixels = 0.0;
    if (m_finalSize) {
        pixels = static_cast<double>(std::int64_t{m_finalSize->Width} * m_finalSize->Height);
    } else if (m_low && m_high) {
        // Files on both sides: search between the bounds, never at either
        // end, so every pass narrows the range.
        const double lo = std::log(static_cast<double>(m_low->Pixels()));
        const double hi = std::log(static_cast<double>(m_high->Pixels()));
        const double guess = std::log(PowerLawPixels(static_cast<double>(m_low->Pixels()),
                                                     static_cast<double>(m_low->Bytes),
                                                     static_cast<double>(m_high->Pixels()),
                                                     static_cast<double>(m_high->Bytes), target));
        pixels = std::exp(std::clamp(guess, lo + 0.1 * (hi - lo), hi - 0.1 * (hi - lo)));
    } else if (m_previous && m_previous->Pixels() != m_last->Pixels() && m_previous->Bytes != m_last->Bytes) {
        // Two files on the same side: how the size grew between them says
        // how far to go.
        pixels = PowerLawPixels(static_cast<double>(m_previous->Pixels()), static_cast<double>(m_previous->Bytes),
                                static_cast<double>(m_last->Pixels()), static_cast<double>(m_last->Bytes), target);
    }
    if (pixels > 0.0) {
        // The ratio that asks for this pixel count, kept for the lesson.
        m_ratio = static_cast<std::int32_t>(base::Round(std::clamp(target / pixels * 1000000.0, 1.0, kMaxRatio)));
        return static_cast<std::int64_t>(std::min(base::Round(std::min(pixels, 4.0e18)), std::int64_t{1} << 62));
    }
    if (m_pass == 0) {
        m_ratio = m_ratios.GetFileSizeRatio(m_key);
    } else {
        // Kept at 1 or more: a tiny last file would otherwise bring the ratio
        // to 0 and the pixel count to infinity.
        const double corrected = static_cast<double>(m_lastSize) / target * m_ratio;
        m_ratio = static_cast<std::int32_t>(base::Round(std::clamp(corrected, 1.0, kMaxRatio)));
    }
    // T / Ratio x 1e6 stays below 2^62 for any 32-bit box value and ratio >= 1.
    return base::Round(target / m_ratio * 1000000.0);
}

base::TSize TFileSizeTargeting::NextPassSize(std::int32_t width, std::int32_t height) {
    m_width = width;
    m_height = height;
    std::int64_t pixels = PlanPixels();
    ++m_pass;
    m_clamped = false;
    const std::int64_t cap = std::min<std::int64_t>(std::int64_t{width} * height * 4, 20000000);
    if (cap < pixels) {
        pixels = cap;
        m_clamped = true;
    }
    if (pixels < 24) {
        pixels = 24;
        m_clamped = true;
    }
    m_passSize = m_finalSize ? *m_finalSize : SizeFor(pixels);
    return m_passSize;
}

TFileSizeVerdict TFileSizeTargeting::PassSaved(bool saved, std::int64_t fileSize) {
    if (!saved || fileSize <= 0) return TFileSizeVerdict::SaveFailed;
    m_lastSize = fileSize;
    if (!FileSizeOutsideTolerance(fileSize, m_target)) {
        m_ratios.LearnFileSizeRatio(m_key, true, m_ratio);
        return TFileSizeVerdict::Reached;
    }
    if (m_clamped && fileSize <= m_target) {
        m_ratios.LearnFileSizeRatio(m_key, true, m_ratio);
        return TFileSizeVerdict::HeldAtLimit;
    }
    if (m_finalSize) return m_finalVerdict;

    const TMeasure measure{m_passSize, fileSize};
    m_previous = m_last;
    m_last = measure;
    if (fileSize < m_target && (!m_below || fileSize > m_below->Bytes)) m_below = measure;
    if (fileSize > m_target && (!m_above || fileSize < m_above->Bytes)) m_above = measure;
    // The bounds of the search go by pixel count: a picture between them
    // narrows them on its side even when an encoder's blocks made its file
    // smaller than a smaller picture's. Kept to the closest files instead,
    // such a pass would leave the range as it was and be planned again and
    // again, to the last pass.
    std::optional<TMeasure>& bound = fileSize < m_target ? m_low : m_high;
    if (!bound || ((!m_low || measure.Pixels() > m_low->Pixels()) && (!m_high || measure.Pixels() < m_high->Pixels())))
        bound = measure;
    if (m_low && m_high) {
        // No pixel count left between the bounds (or a larger picture that
        // wrote a smaller file): the closer of the closest files on either
        // side is the best this picture gives, written again unless it is
        // the file just written.
        bool exhausted = m_low->Pixels() >= m_high->Pixels();
        if (!exhausted) {
            const std::int32_t ratio = m_ratio;  // the lesson stays this pass's
            const base::TSize next = SizeFor(PlanPixels());
            m_ratio = ratio;
            exhausted = next == m_low->Size || next == m_high->Size;
        }
        if (exhausted) return EndOnTheClosest(TFileSizeVerdict::NoCloserSize);
    } else {
        // On one side only, the same file size again means the same pixel
        // count is coming back: a format whose smallest file exceeds the
        // target, or a picture that cannot grow any further.
        if (std::find(m_sizesSeen.begin(), m_sizesSeen.end(), fileSize) != m_sizesSeen.end())
            return TFileSizeVerdict::RepeatedSize;
        m_sizesSeen.push_back(fileSize);
    }
    if (m_pass >= kMaxFileSizePasses) return EndOnTheClosest(TFileSizeVerdict::PassLimit);
    return TFileSizeVerdict::AnotherPass;
}

TFileSizeVerdict TFileSizeTargeting::EndOnTheClosest(TFileSizeVerdict verdict) {
    // The closest file is the larger one below the target or the smaller
    // one above it.
    const TMeasure& closest = !m_above || (m_below && m_target - m_below->Bytes <= m_above->Bytes - m_target)
                                  ? *m_below
                                  : *m_above;
    if (closest.Size == m_passSize) return verdict;
    m_finalSize = closest.Size;
    m_finalVerdict = verdict;
    return TFileSizeVerdict::AnotherPass;
}

}  // namespace app

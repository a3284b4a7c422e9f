#pragma once

// One applied advanced filter and its byte form inside an image's filter
// area (the Filters bytes of TImageInfo). Records follow one another in the
// order of application; the bytes come from the per-folder settings file, so
// reading checks every field against the record's end and keeps every value
// inside the range its filter can use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/common/retranslator.h"
#include "app/engine/image_info.h"
#include "app/filters/filter_catalogue.h"

namespace app {

/// Frame shapes of the "Simple" frame.
enum TFrameType : std::uint8_t { ftRectangle = 0, ftEllipse = 1, ftCircle = 2 };

/// The size of the longest template name a record can hold in the area.
inline constexpr std::size_t kMaxTemplateNameBytes = kMaxFiltersSize - 7;

/// One applied advanced filter. Fields its type does not use stay 0 or empty.
class TCustomFilterData {
public:
    /// The filter of the record at Pos of Data (the area's bytes in use),
    /// with Pos moved past it. A record of an id the catalogue does not
    /// know gives an object with only the id set, Pos moved by 2. A record
    /// cut off by the end of Data gives nothing, Pos at the end.
    static std::optional<TCustomFilterData> CreateFromArray(std::span<const std::uint8_t> Data, std::size_t& Pos);

    /// Writes the record at Pos of Data and moves Pos past it, but only
    /// when all of it fits: a record cut short would turn every record
    /// after it into garbage. An id below 0 writes nothing. Answers whether
    /// the record was written.
    bool SaveDataToArray(std::span<std::uint8_t> Data, std::size_t& Pos) const;

    /// The record's length in bytes (0 for an id below 0).
    std::size_t RecordSize() const;

    /// The translated name of the catalogue row of id, or "???" when there
    /// is none; filter_descr takes it too.
    std::string GetFilterDescription(const TTranslateFunc& translate);

    /// The catalogue row of id, or nullptr.
    const TCustomFilterType* FilterType() const { return FindFilterType(id); }

    std::int16_t id = -1;
    std::int16_t intensity = 0;  // -100..100
    std::uint8_t frametype = ftRectangle;
    std::uint32_t color = 0;     // red in the low byte, then green, then blue
    std::int32_t width = 0;      // frame width in percent, 0..100
    std::string filter_descr;    // not stored
    std::string template_name;   // a file name in the frames folder
    std::int16_t tolerance = 0;  // 0..300
    bool centeronly = false;
    std::int16_t PosH = 0;    // -100..100, percent of the width from the centre
    std::int16_t PosV = 0;    // -100..100, percent of the height
    std::int16_t SizHV = 0;   // percent: 1..1000 position and size, 1..50 centre focus
    float angle = 0.0f;       // degrees, -180..180
    std::int16_t rotnum = 0;  // 1..100 overlapping copies

    friend bool operator==(const TCustomFilterData&, const TCustomFilterData&) = default;
};

/// Whether filters of the row store an intensity (and offer its control).
bool HasIntensity(const TCustomFilterType& row);

/// Every filter of an area in order. unknownIds counts the records whose id
/// the catalogue does not know (they are skipped); a record cut off by the
/// end of the area ends the list.
std::vector<TCustomFilterData> ReadFilterRecords(std::span<const std::uint8_t> Data, std::size_t* unknownIds = nullptr);

/// A template name as a frames-folder file: false for names that would
/// reach outside the folder (separators, "." or "..") or are empty.
bool IsPlainTemplateName(const std::string& name);

}  // namespace app

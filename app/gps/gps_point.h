#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace app {

/// The elevation of a point that has none.
inline constexpr std::int32_t kNoElevation = -100000;

/// One GPS position: a waypoint or track point of a GPX file, or the
/// position found for one photo. Coordinates are decimal degrees, north and
/// east positive; all zero with no elevation is "no position".
struct TGPSPoint {
    double Latitude = 0.0;
    double Longitude = 0.0;
    /// Whole metres; kNoElevation for none.
    std::int32_t Elevation = kNoElevation;
    /// Local time of the point, the time shift included.
    base::TDateTime Time = 0.0;
    /// 'W' waypoint, 'T' track point; '\0' for an interpolated position.
    char Kind = '\0';
    /// A waypoint's name (at most 100 characters); empty otherwise.
    std::string Name;
};

/// Points of GPX files, sorted by time once loaded.
using TGPSPointList = std::vector<TGPSPoint>;

}  // namespace app

// GPX files come from receivers, phones and other programs, and from anyone
// who hands a folder of tracks over. Input: the bytes of a GPX file. Reading
// must never crash and may take only points on the globe with a time that
// exists; looking photos up among the sorted points must give positions on
// the globe, between the fixes used, with the lines the lookup promises.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>

#include "app/common/unit_functions.h"
#include "app/gps/gps_coordinates.h"
#include "base/datetime.h"
#include "platform/xml_dom.h"

namespace {

constexpr base::TDateTime kFirstDay = -693593.0;
constexpr base::TDateTime kDayAfterLast = 2958466.0;

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string ExifText(base::TDateTime t) {
    const base::TDateParts p = base::DecodeDateTime(t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
    return text;
}

void LookUp(const app::TGPSPointList& points, base::TDateTime t) {
    base::TStringList list{"DateTimeOriginal=" + ExifText(t)};
    app::TGPSPoint point;
    if (!app::FindImageGPSPosition(list, points, point)) {
        Check(list.size() == 1 && point.Latitude == 0 && point.Longitude == 0 &&
              point.Elevation == app::kNoElevation);
        return;
    }
    Check(list.size() == 5 || list.size() == 6);
    Check((list.size() == 6) == (point.Elevation > -10000));
    Check(std::isfinite(point.Latitude) && std::fabs(point.Latitude) <= 90);
    Check(std::isfinite(point.Longitude) && std::fabs(point.Longitude) <= 180);
    Check(list[1] == "LatitudeR=" + app::FloatToFixed(6, point.Latitude));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        platform::InitXmlParser();
        // A zone with summer time, so that the local clock has its gaps.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        return true;
    }();
    (void)ready;
    const std::span<const std::uint8_t> bytes(data, size);

    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
    const base::TDateTime parsed = app::ParseGpxTime(text, 0);
    Check(parsed == 0 || (parsed > kFirstDay && parsed < kDayAfterLast));

    app::TGPSPointList points;
    const app::TGPXFileReport report = app::ReadGPXPoints(bytes, 1.5, points);
    Check(report.State == app::TGPXFileState::Read || points.empty());
    Check(report.Points == points.size());
    for (const app::TGPSPoint& p : points) {
        Check(std::isfinite(p.Latitude) && std::fabs(p.Latitude) <= 90);
        Check(std::isfinite(p.Longitude) && std::fabs(p.Longitude) <= 180);
        Check(p.Time > kFirstDay && p.Time < kDayAfterLast && p.Time != 0);
        Check(p.Time >= report.First && p.Time <= report.Last);
        Check(p.Elevation == app::kNoElevation || (p.Elevation > -10000 && p.Elevation < 100000));
        Check(p.Kind == 'W' || p.Kind == 'T');
        Check(p.Kind == 'W' || p.Name.empty());
        Check(p.Name.size() <= 400);
    }

    std::stable_sort(points.begin(), points.end(),
                     [](const app::TGPSPoint& a, const app::TGPSPoint& b) { return a.Time < b.Time; });
    constexpr base::TDateTime kSecond = 1.0 / 86400;
    for (std::size_t i = 0; i < points.size() && i < 64; ++i) {
        LookUp(points, points[i].Time);
        LookUp(points, points[i].Time + kSecond);
        if (i + 1 < points.size()) LookUp(points, (points[i].Time + points[i + 1].Time) / 2);
    }
    return 0;
}

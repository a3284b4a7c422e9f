#include "app/metadata_output/metadata_write_back.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/exception.h"
#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"
#include "metadata/exif_data.h"
#include "metadata/jpeg_segments.h"

namespace app {

namespace {

constexpr const char* kSoftwareName = "Quorvane";
// Elevations at or below this are no measurement (the point has none).
constexpr std::int32_t kLowestElevation = -1000;
// The size the EXIF library draws thumbnails at.
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;
constexpr int kThumbnailQuality = 90;

// The first two bytes of a JPEG: anything else is left alone, unread.
bool IsJpegFile(const std::string& fileName) {
    struct TCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, TCloser> file(std::fopen(fileName.c_str(), "rb"));
    unsigned char soi[2] = {};
    return file && std::fread(soi, 1, 2, file.get()) == 2 && soi[0] == 0xFF && soi[1] == 0xD8;
}

// The picture at thumbnail size, as R, G, B bytes top to bottom.
metadata::TThumbnailPixels ThumbnailPixels(const imaging::TImageData& picture) {
    int width = 0;
    int height = 0;
    metadata::FitThumbnailSize(picture.Width, picture.Height, kThumbnailWidth, kThumbnailHeight, width, height);
    imaging::TImageData small;
    // Drawn small straight from the picture, then converted: no full-size
    // copy is made.
    bool drawn = width >= 1 && height >= 1 && imaging::CreateImageData(width, height, picture.Format, small);
    if (drawn) {
        small.Palette = picture.Palette;
        drawn = imaging::StretchImageRect(picture, 0, 0, picture.Width, picture.Height, small, 0, 0, width, height,
                                          imaging::rfBicubic) &&
                imaging::ConvertImageFormat(small, imaging::ifR8G8B8);
    }
    if (!drawn) throw base::Exception("The thumbnail could not be drawn from the picture");
    metadata::TThumbnailPixels pixels;
    pixels.Width = width;
    pixels.Height = height;
    pixels.Rgb.resize(small.Bits.size());
    // The image keeps B, G, R; the thumbnail wants R, G, B.
    for (std::size_t i = 0; i + 2 < small.Bits.size(); i += 3) {
        pixels.Rgb[i] = small.Bits[i + 2];
        pixels.Rgb[i + 1] = small.Bits[i + 1];
        pixels.Rgb[i + 2] = small.Bits[i];
    }
    return pixels;
}

// Degrees, minutes and seconds in hundredths: whole seconds put a photo up
// to 15 m off. All three come from one count of hundredths, so a value
// that rounds up to 60 seconds carries into the minutes.
struct TDegreesMinutesSeconds {
    metadata::TTiffLongWordFraction Degrees, Minutes, Seconds;
};
TDegreesMinutesSeconds SplitHundredths(double degrees) {
    constexpr std::int64_t kPerMinute = 60 * 100, kPerDegree = 60 * kPerMinute;
    const double scaled = std::fabs(degrees) * static_cast<double>(kPerDegree);
    const std::int64_t total = scaled <= 360.0 * kPerDegree ? static_cast<std::int64_t>(base::Round(scaled)) : 0;
    using metadata::TTiffLongWordFraction;
    return {TTiffLongWordFraction::Create(static_cast<std::uint32_t>(total / kPerDegree)),
            TTiffLongWordFraction::Create(static_cast<std::uint32_t>(total / kPerMinute % 60)),
            TTiffLongWordFraction::Create(static_cast<std::uint32_t>(total % kPerMinute), 100)};
}

void WriteGPSPosition(metadata::TExifData& exif, const TGPSPoint& point) {
    const TDegreesMinutesSeconds latitude = SplitHundredths(point.Latitude);
    const TDegreesMinutesSeconds longitude = SplitHundredths(point.Longitude);
    exif.GPSLatitude().Assign(latitude.Degrees, latitude.Minutes, latitude.Seconds, LatitudeRefOf(point.Latitude));
    exif.GPSLongitude().Assign(longitude.Degrees, longitude.Minutes, longitude.Seconds,
                               LongitudeRefOf(point.Longitude));
    if (point.Elevation > kLowestElevation) {
        // The altitude is unsigned: below sea level is its reference's
        // business, which is always written so that a reference the source
        // had cannot turn the new altitude upside down.
        exif.SetGPSAltitude(metadata::TTiffLongWordFraction::Create(
            static_cast<std::uint32_t>(std::abs(point.Elevation))));
        exif.SetGPSAltitudeRef(point.Elevation < 0 ? metadata::TGPSAltitudeRef::alBelowSeaLevel
                                                   : metadata::TGPSAltitudeRef::alAboveSeaLevel);
    }
}

}  // namespace

int SplitDegrees(char Part, double Degrees) {
    // Minutes and seconds from one product: taken from two, they disagree
    // whenever the product rounds across a whole minute (28.95 gave 28°56'0").
    const double minutes = std::fabs(Degrees) * 60;
    if (!(minutes <= 360.0 * 60)) return 0;  // no coordinate (NaN fails the test too)
    const double whole = std::trunc(minutes);
    const auto total = static_cast<std::int64_t>(whole);
    switch (Part) {
        case 'D': return static_cast<int>(total / 60);
        case 'M': return static_cast<int>(total % 60);
        case 'S': return static_cast<int>(base::Round((minutes - whole) * 60));
        default: return 0;
    }
}

metadata::TGPSLatitudeRef LatitudeRefOf(double Latitude) {
    return Latitude >= 0 ? metadata::TGPSLatitudeRef::ltNorth : metadata::TGPSLatitudeRef::ltSouth;
}

metadata::TGPSLongitudeRef LongitudeRefOf(double Longitude) {
    return Longitude >= 0 ? metadata::TGPSLongitudeRef::lnEast : metadata::TGPSLongitudeRef::lnWest;
}

TWriteBackResult WriteTargetMetadata(const std::string& SourceFileName, const std::string& TargetFileName,
                                     const TGPSPoint& GPSPoint, const TMetadataInfo& Info, bool Autorotate,
                                     const imaging::TImageData* ChangedPicture) {
    TWriteBackResult result;
    if (!Info.CopyToTarget || !IsJpegFile(TargetFileName)) return result;

    metadata::TExifData exif;
    try {
        exif.LoadFromJPEG(SourceFileName);
    } catch (const base::Exception&) {
        // No metadata to carry (not a JPEG, damaged EXIF): what was read
        // stays, and the target still gets the edits.
    }
    exif.SetSoftware(kSoftwareName);
    if (!Info.NewAuthor.empty()) exif.SetAuthor(Info.NewAuthor);
    if (!Info.NewTitle.empty()) exif.SetTitle(Info.NewTitle);
    if (!Info.NewSubject.empty()) exif.SetSubject(Info.NewSubject);
    if (!Info.NewComments.empty()) exif.SetComments(Info.NewComments);
    if (!Info.KeepThumbnail) {
        exif.SetThumbnail(nullptr);
    } else if (ChangedPicture && exif.HasThumbnail()) {
        // The source's thumbnail shows the photo as it was; turned, cut or
        // filtered it would no longer match, so it is drawn anew.
        exif.Thumbnail().SetCompressionQuality(kThumbnailQuality);
        exif.Thumbnail().AssignPixels(ThumbnailPixels(*ChangedPicture));
        if (exif.ThumbnailOrientation() != metadata::TExifOrientation::toUndefined)
            exif.SetThumbnailOrientation(metadata::TExifOrientation::toUndefined);
    }
    if (Autorotate) exif.SetOrientation(metadata::TExifOrientation::toUndefined);
    // A position outside the globe is no position, whatever made it.
    const bool onEarth = std::fabs(GPSPoint.Latitude) <= 90 && std::fabs(GPSPoint.Longitude) <= 180;
    if (Info.AppendGPS && onEarth &&
        (GPSPoint.Latitude != 0 || GPSPoint.Longitude != 0 || GPSPoint.Elevation > kLowestElevation))
        WriteGPSPosition(exif, GPSPoint);

    exif.SaveToJPEG(TargetFileName);
    result.ThumbnailLeftOut = exif.ThumbnailLeftOut();
    result.XMPEditsLeftOut = exif.XMPEditsLeftOut();
    return result;
}

}  // namespace app

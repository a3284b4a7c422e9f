#pragma once

#include <string>

#include "app/gps/gps_point.h"
#include "app/metadata_output/metadata_info.h"
#include "imaging/image_data.h"
#include "metadata/exif_values.h"

namespace app {

/// What a write-back did that the user should hear of.
struct TWriteBackResult {
    /// The written JPEG got the metadata but not the source's thumbnail:
    /// the block would not fit one JPEG segment with it.
    bool ThumbnailLeftOut = false;
    /// The edited XMP packet would not fit one JPEG segment: the target got
    /// the source's packet unchanged (or none when that did not fit either)
    /// and every other block with its edits.
    bool XMPEditsLeftOut = false;
};

/// Copies the EXIF and XMP metadata of SourceFileName into the JPEG just
/// written as TargetFileName, with the edits Info asks for: the program as
/// the software, the new author, title, subject and comments, the GPS
/// position (AppendGPS), the thumbnail (KeepThumbnail) and, when the run
/// turned pictures upright (Autorotate), no orientation. ChangedPicture is
/// the written picture when the run changed its geometry or pixels (a kept
/// thumbnail is then drawn from it so that it still shows the photo), else
/// none. Does nothing unless CopyToTarget is set and the target is a JPEG.
/// A source without readable metadata gives the target only the edits.
/// Raises when the target cannot be rewritten (its content then stays as
/// it was written).
TWriteBackResult WriteTargetMetadata(const std::string& SourceFileName, const std::string& TargetFileName,
                                     const TGPSPoint& GPSPoint, const TMetadataInfo& Info, bool Autorotate,
                                     const imaging::TImageData* ChangedPicture);

/// A part of a coordinate in degrees (taken as its absolute value): 'D' the
/// whole degrees, 'M' the whole minutes, 'S' the seconds rounded halves to
/// even. All three come from one count of minutes, so they always add up to
/// the coordinate within half a second; seconds may round up to 60.
int SplitDegrees(char Part, double Degrees);

metadata::TGPSLatitudeRef LatitudeRefOf(double Latitude);
metadata::TGPSLongitudeRef LongitudeRefOf(double Longitude);

}  // namespace app

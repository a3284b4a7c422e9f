#pragma once

#include <functional>
#include <string>
#include <system_error>

#include "app/engine/file_size_ratio.h"
#include "app/engine/image_info.h"
#include "app/engine/run_notices.h"
#include "app/engine/run_snapshot.h"
#include "app/engine/worker_threads.h"
#include "app/gallery/html_gen.h"
#include "app/gps/gps_point.h"
#include "app/metadata_output/metadata_write_back.h"
#include "base/strings.h"
#include "imaging/image_data.h"

namespace app {

/// The pipeline's steps that other units provide. Each is called only when
/// its setting is ticked and the unit has plugged it in; until then the
/// setting has no effect on the run.
struct TPipelineHooks {
    /// Adds the GPS position lines of the image to its information list and
    /// gives the position found (Point is cleared first).
    std::function<void(const TRunSnapshot& Run, base::TStringList& List, TGPSPoint& Point)> FindImageGPSPosition;
    /// Quick filter and colour changes of the image's record.
    std::function<void(TResampleThread& Thread, imaging::TImageData& Image, const TImageInfo& Info)> ApplyQuickFilters;
    /// The advanced filters stored in the image's record.
    std::function<void(TResampleThread& Thread, imaging::TImageData& Image, const TImageInfo& Info)>
        ApplyAdvancedFilters;
    /// Text and logo overlays.
    std::function<void(const TRunSnapshot& Run, TResampleThread& Thread, imaging::TImageData& Image,
                       const base::TStringList& List)>
        AddTextAndLogo;
    /// The thumbnail and the gallery record of the image about to be
    /// saved, first pass only; the record joins the run's list once the
    /// image is written. Raises when the thumbnail is not written, leaving
    /// the record filled in without it.
    std::function<void(const TRunSnapshot& Run, TResampleThread& Thread, const imaging::TImageData& Image,
                       const base::TStringList& List, THtmlGenInfo& Record)>
        AddGalleryRecord;
    /// Copies the source's metadata into the written target. ChangedPicture
    /// is the written picture when the pass changed its geometry or pixels.
    std::function<TWriteBackResult(const TRunSnapshot& Run, const std::string& Source, const std::string& Target,
                                   const TGPSPoint& GPSPoint, const imaging::TImageData* ChangedPicture)>
        WriteTargetMetadata;
    /// Writes the information list beside the target, first pass only;
    /// GenInfo is the image's gallery record, when it has one.
    std::function<void(const TRunSnapshot& Run, const base::TStringList& List, const std::string& Target,
                       THtmlGenInfo* GenInfo)>
        ExportMetadata;
};

/// What every worker of a run shares.
struct TPipelineContext {
    const TRunSnapshot& Snapshot;
    TFileSizeRatios& FileSizeRatios;
    const TPipelineHooks& Hooks;
    /// The gallery records of the run.
    THtmlGenList& HgiList;
    /// What the end of the run reports (damaged sources).
    TRunNotices& Notices;
};

/// The body of a batch worker: asks for files and processes each until none
/// is left or a stop is asked, then counts itself out of the live workers
/// (the last one reports "END"). Never raises.
void ResampleThreadExecute(TResampleThread& Thread, const TPipelineContext& Context);

/// The first status line of an image of that size: the name with its
/// megapixels (one decimal, from 3 on) or its width and height.
std::string ImageSizeLine(const std::string& Name, std::int32_t Width, std::int32_t Height);

/// Turns the image upright by an EXIF orientation value (1..8); other
/// values leave it. Answers whether the image changed.
bool AutorotateImage(imaging::TImageData& Image, int Orientation);
/// Turns the image upright by the "Orientation" line of its information
/// list, when that is a single digit; answers whether the image changed.
/// The run and the image browser both turn images this way, so a crop
/// drawn in the browser lands on the same pixels in the run.
bool AutoRotateByInfoList(imaging::TImageData& Image, const base::TStringList& InfoList);
/// The same with the orientation read from the file's EXIF block.
bool AutoRotateFile(imaging::TImageData& Image, const std::string& FileName);
/// The rotation chosen for an image in the browser: 1 "right" a quarter
/// turn clockwise, 2 "left" counter-clockwise, 3 "flip" the rows top to
/// bottom, 4 "mirror" each row; 0 and other values leave the image.
/// Answers whether the image changed.
bool RotateByIndex(imaging::TImageData& Image, int Index);

/// Why the run's target can take no more files, when the system's reason
/// for a failed write into it says so (no space left, read-only, no right
/// to add files, the folder gone), untranslated; empty when the next file
/// could still be written, so the failure was the file's own. A missing
/// folder is the target's fault only when TargetFolder, the run's target,
/// is gone.
std::string TargetFault(const std::error_code& Code, const std::string& TargetFolder);

/// Copies Source over Target (through a temporary file beside it, so a
/// failed copy leaves an existing Target whole). Empty on success, else the
/// message that names the failure ("Access denied", "Disk full", ...);
/// WriteFailure then gets the system's reason when writing the target
/// failed (a source that cannot be read leaves it empty).
std::string CarbonCopyFile(const std::string& Source, const std::string& Target,
                           std::error_code* WriteFailure = nullptr);

}  // namespace app

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/engine/save_options.h"
#include "app/engine/target_size.h"
#include "app/gallery/html_gen.h"
#include "app/gps/gps_point.h"
#include "app/metadata_output/metadata_info.h"
#include "app/overlays/overlay_run.h"
#include "imaging/format_registry.h"
#include "imaging/resample.h"

namespace app {

/// The item index of cmbAutoReplace.
enum class TAutoReplace : std::int32_t { AskMe = 0, Always = 1, Never = 2 };

/// Every value of the main window that a run reads, taken once on the UI
/// thread when Start is pressed. Workers read only this, never a control;
/// the controls stay disabled during the run, so it matches what they show.
struct TRunSnapshot {
    std::string Source;  // cmbSource
    std::string Target;  // cmbTarget
    TTargetSizeSettings TargetSize;
    imaging::TResizeFilter Filter = imaging::rfBicubic;
    /// Item index of cmbTargetDataFormat; 0 "Keep original".
    std::int32_t TargetDataFormat = 0;
    TFormatSettings FormatSettings;
    /// The extension of the selected output format; "*" keeps the source's.
    std::string OutputExtension = "*";
    std::string FileNamePattern = "%O%";
    /// Item index of cmbFilterToApply: the quick filter of images without a
    /// stored record.
    std::int32_t QuickFilter = 0;
    /// Item index of cmbNumOfThreads; 0 "Auto".
    std::int32_t NumOfThreads = 0;
    TAutoReplace AutoReplace = TAutoReplace::AskMe;
    bool ConvertFileName = false;
    bool UnixFilenames = false;
    bool KeepStructureDir = false;
    bool IncludeSubdirs = false;
    bool IgnoreErrors = false;
    bool Autorotate = false;
    bool WriteText = false;
    bool WriteImage = false;
    bool GenerateHtml = false;
    bool ExportMetadata = false;
    bool GPSCoordinates = false;
    bool PowerOffOnEnd = false;
    /// The metadata settings (the list of known names stays shared with
    /// the window's, for the export to add to).
    TMetadataInfo Metadata;
    /// The gallery settings.
    THtmlGenSettings Gallery;
    /// The GPX points of the run, loaded at Start when GPS retrieval is on;
    /// the workers only read them.
    std::shared_ptr<const TGPSPointList> GPSPoints;
    /// The text and logo settings, the run's logo and the text drawing.
    TOverlayRun Overlays;
    /// The file formats the workers load and save with.
    const imaging::TFormatRegistry* Registry = &imaging::FormatRegistry();
};

}  // namespace app

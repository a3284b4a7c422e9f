#include "app/engine/image_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/common/format_info.h"
#include "app/common/translatable.h"
#include "app/engine/save_options.h"
#include "app/engine/target_size.h"
#include "app/common/unit_functions.h"
#include "base/exception.h"
#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_storage.h"
#include "imaging/utility.h"
#include "metadata/exif_reader.h"
#include "metadata/exif_services.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr int kNotFoundPauseMs = 1500;
constexpr int kIgnoredErrorPauseMs = 1500;
constexpr int kErrorBoxPauseMs = 1000;
constexpr std::string_view kBreak = "\r\n\r\n";

// Why a source was not written, as the end of the run names it.
constexpr const char* kNotRead = N_("not written (could not be read)");
constexpr const char* kNotFound = N_("not written (not found)");
constexpr const char* kRefused = N_("not written (format not supported)");
constexpr const char* kNotProcessed = N_("not written (could not be processed)");
constexpr const char* kNotSaved = N_("not written (could not be saved)");
constexpr const char* kThumbnailNotWritten = N_("thumbnail not written");

std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return N_("Unknown error");
    }
}

// A palette holds only its own colours: a step that makes new ones (a
// blending resize, a filter, drawn text, black borders) would have each of
// them snapped to the nearest old entry. The picture leaves its palette
// before the first such step; what is written is then up to the target's
// format and the colour setting, as for any picture in full colour.
void LeavePalette(imaging::TImageData& image) {
    const imaging::TImageFormatInfo* info = imaging::GetFormatInfo(image.Format);
    if (info == nullptr || !info->IsIndexed) return;
    const imaging::TImageFormat full = ImageHasTransparency(image) ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8;
    if (!imaging::ConvertImageFormat(image, full)) throw base::Exception("The image could not be converted");
}

// The system's reason carried by the exception being handled; empty when
// the failure was not the system's.
std::error_code CurrentSystemError() {
    try {
        throw;
    } catch (const base::EStreamError& e) {
        return e.Code();
    } catch (const std::system_error& e) {
        return e.code();
    } catch (...) {
        return {};
    }
}

enum class TFileOutcome { Next, Stop };

// One file of one worker: its passes, the image, the list and the status
// texts. Lives on the worker's thread only.
class TFileJob {
public:
    TFileJob(TResampleThread& thread, const TPipelineContext& context)
        : m_thread(thread),
          m_ctx(context),
          m_snap(context.Snapshot),
          m_registry(*context.Snapshot.Registry),
          m_source(thread.SourceName),
          m_target(thread.TargetName),
          m_name(platform::ExtractFileName(thread.SourceName)) {}

    TFileOutcome Run();
    /// "Filesize" only: the row's text for a file left away from its size;
    /// empty when it reached it.
    const std::string& FileSizeMiss() const { return m_fileSizeMiss; }

private:
    enum class TPassOutcome { Done, AnotherPass, Stop };
    TPassOutcome Pass();
    bool LoadSource();
    void ProcessImage();
    void Crop();
    void ChangeColorFormat();
    bool Save();
    void AfterSave(bool saved);
    void ReportDamage();
    /// The end of the run names the source with the reason, once per file.
    void NotWritten(const char* reason);
    /// A failed write into the target (the save, the copy, the thumbnail,
    /// the metadata) whose system reason every further file would meet too
    /// stops the run in one box; answers whether it did.
    bool ReportTargetFault(const std::error_code& code);
    /// A failed save or copy: a fault of the target stops the run; any
    /// other failure is this file's own, shown in the worker's box.
    void ReportSaveFailure(const std::string& message, const std::error_code& code);
    /// The thumbnail was not written: the end of the run names it, and the
    /// photo is still saved.
    void ThumbnailNotWritten(const std::string& message, const std::error_code& code);
    /// The row and the end of the run say how far the "Filesize" passes
    /// ended from the size asked, when they stopped outside its tolerance.
    void Status(const std::string& text) { m_thread.UpdateStatus("", text); }
    void Status(const std::string& text1, const std::string& text2) { m_thread.UpdateStatus(text1, text2); }
    /// Drops the image and the list, shows "Error" and hands the message
    /// over as a box. Call it inside a catch block to add the exception's
    /// text; outside one, Text alone is shown.
    void ReportWorkerError(const std::string& Text, std::optional<std::string> exceptionMessage);

    TResampleThread& m_thread;
    const TPipelineContext& m_ctx;
    const TRunSnapshot& m_snap;
    const imaging::TFormatRegistry& m_registry;
    const std::string m_source;
    const std::string m_target;
    const std::string m_name;

    imaging::TImageData m_image;
    std::optional<base::TStringList> m_list;
    /// The position found for the image; none until a lookup fills it.
    TGPSPoint m_gpsPoint;
    /// The pass turned, cut, filtered or otherwise changed the picture
    /// beyond a plain resize (so its EXIF thumbnail must be drawn again).
    bool m_pictureChanged = false;
    /// The image's gallery record, made on the first pass.
    std::optional<THtmlGenInfo> m_galleryRecord;
    std::optional<TFileSizeTargeting> m_fileSize;
    std::string m_fileSizeMiss;
    std::string m_sizeLine;
    bool m_firstPass = true;
    /// What the load found wrong with the source (TImageData::Damage).
    std::string m_damage;
    /// The end of the run names this file as not written already.
    bool m_toldNotWritten = false;
};

TFileOutcome TFileJob::Run() {
    for (;;) {
        switch (Pass()) {
            case TPassOutcome::Done: return TFileOutcome::Next;
            case TPassOutcome::Stop: return TFileOutcome::Stop;
            case TPassOutcome::AnotherPass: m_firstPass = false; break;
        }
    }
}

TFileJob::TPassOutcome TFileJob::Pass() {
    if (m_thread.isTerminated())
        return TPassOutcome::Stop;
    imaging::RecycleImageData(m_image);
    if (m_snap.TargetSize.cmbResampleTo == TResampleTo::CarbonCopy) {
        Status(m_name, N_("Copying"));
        std::error_code code;
        const std::string failure = CarbonCopyFile(m_source, m_target, &code);
        if (!failure.empty()) {
            // Deleted during the run: said like a missing source of an image.
            if (!platform::FileExists(m_source)) {
                Status(m_name, N_("Not found"));
                NotWritten(kNotFound);
                return TPassOutcome::Done;
            }
            Status(m_name, N_("Error"));
            NotWritten(kNotSaved);
            ReportSaveFailure(failure + std::string(kBreak) + "-> " + platform::ExtractFileName(m_target), code);
        }
        return TPassOutcome::Done;
    }
    // A copy uses no tag, so the tags are read only for an image that is made.
    m_list.emplace();
    metadata::ReadExifInfo(m_source, *m_list);
    m_gpsPoint = TGPSPoint{};
    m_pictureChanged = false;
    if (m_snap.GPSCoordinates && m_ctx.Hooks.FindImageGPSPosition)
        m_ctx.Hooks.FindImageGPSPosition(m_snap, *m_list, m_gpsPoint);

    Status(m_name, N_("Initializing"));
    if (m_registry.FindByFileName(m_source) == nullptr) {
        Status(m_name, N_("Error"));
        NotWritten(kRefused);
        if (m_snap.IgnoreErrors)
            m_thread.Sleep(kIgnoredErrorPauseMs);
        else
            Status("Dlg", N_("Input file format not supported") + std::string(": ") +
                              imaging::ExtractFileExtNoDot(m_source) +
                              std::string(kBreak) + m_source);
        return TPassOutcome::Done;
    }
    if (!platform::FileExists(m_source)) {
        Status(m_name, N_("Not found"));
        NotWritten(kNotFound);
        m_thread.Sleep(kNotFoundPauseMs);
        return TPassOutcome::Done;
    }
    if (!LoadSource())
        return TPassOutcome::Done;

    try {
        ProcessImage();
    } catch (...) {
        ReportWorkerError(N_("Error processing file") + std::string(": ") + m_name, CurrentExceptionMessage());
    }
    if (m_image.Size > 0)
        ChangeColorFormat();
    if (m_image.Size > 0 && m_snap.GenerateHtml && m_firstPass && m_ctx.Hooks.AddGalleryRecord) {
        try {
            Status(N_("Creating thumbnail"));
            m_galleryRecord.emplace();
            m_ctx.Hooks.AddGalleryRecord(m_snap, m_thread, m_image, *m_list, *m_galleryRecord);
        } catch (...) {
            // The record keeps what it has (the page then shows the photo
            // itself); one that was never filled in goes.
            if (m_galleryRecord->files.empty())
                m_galleryRecord.reset();
            ThumbnailNotWritten(CurrentExceptionMessage(), CurrentSystemError());
        }
    }
    bool saved = false;
    if (m_image.Size > 0)
        saved = Save();
    else
        NotWritten(kNotProcessed);
    AfterSave(saved);
    ReportDamage();
    // Kept until now: the metadata's thumbnail may be drawn from it.
    m_image = imaging::TImageData{};
    m_list.reset();
    // A page entry for an image that was not written would show nothing.
    if (m_galleryRecord && saved)
        m_ctx.HgiList.Append(std::move(*m_galleryRecord));
    m_galleryRecord.reset();

    if (!m_fileSize)
        return TPassOutcome::Done;
    const TFileSizeVerdict verdict = m_fileSize->PassSaved(saved, saved ? platform::GetFileSizeBytes(m_target) : 0);
    if (verdict == TFileSizeVerdict::AnotherPass)
        return TPassOutcome::AnotherPass;
    // A file left away from its size says so in its row, with both sizes.
    if (const TFileSizeOutcome outcome = m_fileSize->Outcome();
        verdict != TFileSizeVerdict::SaveFailed && !outcome.Reached) {
        m_fileSizeMiss = FileSizeMissText(outcome);
        Status(m_name, m_fileSizeMiss);
        m_ctx.Notices.Add(m_name, m_fileSizeMiss);
    }
    return TPassOutcome::Done;
}

bool TFileJob::LoadSource() {
    Status(m_name, N_("Loading"));
    std::optional<std::string> failure;
    try {
        if (!m_registry.LoadImageFromFile(m_source, m_image) || m_image.Size <= 0)
            failure.emplace();
    } catch (...) {
        failure = CurrentExceptionMessage();
    }
    if (!failure) {
        m_damage = m_image.Damage;
        return true;
    }
    imaging::RecycleImageData(m_image);
    Status(m_name, N_("Error"));
    // Gone between the check and the load: deleted during the run.
    NotWritten(platform::FileExists(m_source) ? kNotRead : kNotFound);
    if (m_snap.IgnoreErrors) {
        m_thread.Sleep(kIgnoredErrorPauseMs);
    } else {
        std::string message = N_("Cannot load image") + std::string(":\r\n") + m_source;
        if (!failure->empty())
            message += std::string(kBreak) + *failure;
        Status("Dlg", message);
    }
    return false;
}

void TFileJob::ProcessImage() {
    m_sizeLine = ImageSizeLine(m_name, m_image.Width, m_image.Height);
    Status(m_sizeLine, "");

    if (m_snap.Autorotate) {
        Status(N_("Autorotating"));
        if (AutoRotateByInfoList(m_image, *m_list)) m_pictureChanged = true;
    }

    if (m_thread.ImageInfo.RotateIndex >= 1 && m_thread.ImageInfo.RotateIndex <= 4) {
        Status(N_("Rotating"));
        if (RotateByIndex(m_image, m_thread.ImageInfo.RotateIndex)) m_pictureChanged = true;
    }

    if (m_thread.ImageInfo.rect.Right > 0)
        Crop();

    base::TSize size{m_image.Width, m_image.Height};
    if (m_snap.TargetSize.cmbResampleTo == TResampleTo::FileSize) {
        if (!m_fileSize) {
            const std::string ext = imaging::ExtractFileExtNoDot(m_target);
            const TSaveOptions options = GetSaveOptionsForExt(m_target, m_snap.FormatSettings);
            TFileSizeRatioKey key;
            key.FormatName = FormatNameByExt(GetFormatInfoArray(m_registry), ext);
            key.ColorFmt = static_cast<std::uint8_t>(GetTargetDataFormat(m_image, m_snap.TargetDataFormat));
            key.Quality = options.Quality;
            key.RLE = options.RLE;
            key.LossLess = options.LossLess;
            key.Progressive = options.Progressive;
            m_fileSize.emplace(m_ctx.FileSizeRatios, m_snap.TargetSize.edFileSize, std::move(key));
        }
        size = m_fileSize->NextPassSize(m_image.Width, m_image.Height);
    } else {
        size = ComputeTargetSize(m_snap.TargetSize, m_image.Width, m_image.Height);
    }

    if (size.Width != m_image.Width || size.Height != m_image.Height) {
        m_sizeLine += " -> (" + std::to_string(size.Width) + " x " + std::to_string(size.Height) + ")";
        Status(m_sizeLine, N_("Resampling"));
        // A resize that keeps the proportions (to within a pixel's
        // rounding) still shows what the thumbnail shows.
        const std::int64_t skew = std::abs(std::int64_t{size.Width} * m_image.Height -
                                           std::int64_t{size.Height} * m_image.Width);
        if (skew > std::max(m_image.Width, m_image.Height))
            m_pictureChanged = true;
        if (m_snap.Filter != imaging::rfNearest)
            LeavePalette(m_image);
        if (!imaging::ResizeImage(m_image, size.Width, size.Height, m_snap.Filter))
            throw base::Exception("The image could not be resized");
    }
    if (m_snap.TargetSize.cmbResampleTo == TResampleTo::PhotoSize) {
        const base::TSize before{m_image.Width, m_image.Height};
        // Either cut pads with black where the picture falls short of the print.
        if (m_snap.TargetSize.cmbPhotoCut == TPhotoCut::Borders || m_snap.TargetSize.cmbPhotoCut == TPhotoCut::CutOff)
            LeavePalette(m_image);
        ApplyExactPrintSize(m_snap.TargetSize, m_image);
        if (before.Width != m_image.Width || before.Height != m_image.Height)
            m_pictureChanged = true;
    }

    const TImageInfo& info = m_thread.ImageInfo;
    const bool colors = info.ColContrast != 0 || info.ColBright != 0 || info.ColRed != 0 || info.ColGreen != 0 ||
                        info.ColBlue != 0 || info.isGray || info.FilterIndex != 0;
    if (colors && m_ctx.Hooks.ApplyQuickFilters) {
        LeavePalette(m_image);
        m_ctx.Hooks.ApplyQuickFilters(m_thread, m_image, info);
        m_pictureChanged = true;
    }
    if (info.FiltersSize != 0 && m_ctx.Hooks.ApplyAdvancedFilters) {
        LeavePalette(m_image);
        m_ctx.Hooks.ApplyAdvancedFilters(m_thread, m_image, info);
        m_pictureChanged = true;
    }
    if ((m_snap.WriteText || m_snap.WriteImage) && m_ctx.Hooks.AddTextAndLogo) {
        Status(N_("Adding text/logo"));
        LeavePalette(m_image);
        m_ctx.Hooks.AddTextAndLogo(m_snap, m_thread, m_image, *m_list);
        m_pictureChanged = true;
    }
}

void TFileJob::Crop() {
    Status(N_("Cutting"));
    // The rectangle comes from the per-folder settings file: clip it to the
    // image, both ends inclusive.
    const base::TRect& r = m_thread.ImageInfo.rect;
    const std::int64_t left = std::max<std::int64_t>(r.Left, 0);
    const std::int64_t top = std::max<std::int64_t>(r.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(r.Right, std::int64_t{m_image.Width} - 1);
    const std::int64_t bottom = std::min<std::int64_t>(r.Bottom, std::int64_t{m_image.Height} - 1);
    if (right < left || bottom < top)
        throw base::Exception("The crop rectangle holds no pixel of the image");
    const auto width = static_cast<std::int32_t>(right - left + 1);
    const auto height = static_cast<std::int32_t>(bottom - top + 1);
    if (width == m_image.Width && height == m_image.Height)
        return;
    m_pictureChanged = true;
    imaging::TImageData cut;
    if (!imaging::CreateImageDataForOverwrite(width, height, m_image.Format, cut) ||
        !imaging::CopyImageRect(m_image, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), width,
                                height, cut, 0, 0))
        throw base::Exception("The crop rectangle could not be copied");
    cut.Palette = m_image.Palette;
    imaging::RecycleImageData(m_image);
    m_image = std::move(cut);
}

void TFileJob::ChangeColorFormat() {
    imaging::TImageFileFormat* format = m_registry.FindByFileName(m_target);
    if (format == nullptr)
        return;  // the save reports the target it cannot write
    try {
        imaging::TImageFormat wanted = OutputDataFormat(m_image, m_snap.TargetDataFormat, *format);
        if (FitTransparency(m_image, WrittenFormat(m_image, wanted, *format), *format)) {
            m_pictureChanged = true;
            wanted = OutputDataFormat(m_image, m_snap.TargetDataFormat, *format);
        }
        if (wanted != m_image.Format && format->SupportedFormats().Contains(wanted)) {
            Status(N_("Waiting"));
            std::scoped_lock lock(m_thread.Locks().ColorFormatLock);
            Status(N_("Changing color format"));
            if (!imaging::ConvertImageFormat(m_image, wanted))
                throw base::Exception("The image could not be converted");
            if (m_snap.TargetDataFormat != 0)
                m_pictureChanged = true;  // grey or fewer colours
        }
        if (!format->IsSupported(m_image)) {
            Status(N_("Waiting"));
            std::scoped_lock lock(m_thread.Locks().ColorFormatLock);
            Status(N_("Changing color format"));
            imaging::TCompatibleImage compatible;
            if (format->MakeCompatible(m_image, compatible) && compatible.MustBeFreed)
                m_image = std::move(compatible.Converted);
        }
    } catch (...) {
        ReportWorkerError(N_("Error changing color format") + std::string(": ") + m_name, CurrentExceptionMessage());
    }
}

bool TFileJob::Save() {
    const std::string targetName = platform::ExtractFileName(m_target);
    bool saved = false;
    try {
        Status(N_("Saving"));
        std::optional<std::string> failure;
        std::error_code code;
        try {
            saved = m_registry.SaveImageToFile(m_target, m_image);
        } catch (const std::exception& e) {
            failure = e.what();
            code = CurrentSystemError();
        }
        if (!saved) {
            Status(m_name, N_("Error"));
            NotWritten(kNotSaved);
            if (failure)
                ReportSaveFailure(N_("Output file saving failed") + std::string(": ") + std::string(kBreak) + *failure,
                                  code);
            else
                ReportSaveFailure(N_("Output file saving failed") + std::string(": ") + targetName, code);
        }
        Status(m_name, N_("Closing"));
    } catch (...) {
        if (!saved)
            NotWritten(kNotSaved);
        ReportWorkerError(N_("Output file saving failed") + std::string(": ") + targetName, CurrentExceptionMessage());
    }
    return saved;
}

void TFileJob::NotWritten(const char* reason) {
    // A later "Filesize" pass that fails leaves the earlier pass's file.
    if (m_firstPass && !m_toldNotWritten)
        m_ctx.Notices.Add(m_name, reason);
    m_toldNotWritten = true;
}

bool TFileJob::ReportTargetFault(const std::error_code& code) {
    // The write's own reason decides: a look at the folder afterwards would
    // find the space the failed write has just given back.
    const std::string fault = TargetFault(code, m_snap.Target);
    if (fault.empty())
        return false;
    Status(std::string(kTargetFaultStatus), fault + "\r\n" + platform::ExtractFilePath(m_target));
    return true;
}

void TFileJob::ReportSaveFailure(const std::string& message, const std::error_code& code) {
    if (!ReportTargetFault(code))
        Status("Dlg", message);
}

void TFileJob::ThumbnailNotWritten(const std::string& message, const std::error_code& code) {
    const std::string line = m_thread.StatusText1;
    Status(m_name, N_("Error"));
    if (ReportTargetFault(code)) {
        m_ctx.Notices.Add(m_name, kThumbnailNotWritten);
    } else {
        // Thumbnails are written beside the photos with the run's settings:
        // what keeps one from being written keeps the others too.
        m_thread.ReportRunCause(N_("Cannot create thumbnail"),
                                N_("Cannot create thumbnail") + std::string(": ") +
                                    platform::ExtractFileName(m_target) + std::string(kBreak) + message,
                                kThumbnailNotWritten);
    }
    Status(line, N_("Error"));
}

void TFileJob::AfterSave(bool saved) {
    if (!m_list || !m_snap.ExportMetadata)
        return;
    const std::string targetName = platform::ExtractFileName(m_target);
    TWriteBackResult written;
    if (saved && m_snap.Metadata.CopyToTarget && m_ctx.Hooks.WriteTargetMetadata) {
        try {
            Status(m_name, N_("Copying metadata"));
            written = m_ctx.Hooks.WriteTargetMetadata(m_snap, m_source, m_target, m_gpsPoint,
                                                      m_pictureChanged && m_image.Size > 0 ? &m_image : nullptr);
        } catch (...) {
            if (!ReportTargetFault(CurrentSystemError()))
                ReportWorkerError(N_("Cannot add metadata") + std::string(": ") + targetName,
                                  CurrentExceptionMessage());
        }
    }
    if (m_list && m_firstPass && m_snap.Metadata.Export2Text && m_ctx.Hooks.ExportMetadata) {
        try {
            Status(m_name, N_("Exporting metadata"));
            m_ctx.Hooks.ExportMetadata(m_snap, *m_list, m_target, m_galleryRecord ? &*m_galleryRecord : nullptr);
        } catch (...) {
            if (!ReportTargetFault(CurrentSystemError()))
                ReportWorkerError(N_("Cannot export metadata") + std::string(": ") + targetName,
                                  CurrentExceptionMessage());
        }
    }
    // Said last, so that it stays in the worker's row for this image.
    if (written.ThumbnailLeftOut)
        Status(m_name, N_("Thumbnail left out"));
    if (written.XMPEditsLeftOut) {
        Status(m_name, N_("XMP edits left out"));
        m_ctx.Notices.Add(m_name, N_("XMP edits left out"));
    }
}

// A damaged source is written as far as it could be read; its row ends
// with the damage and the end of the run names it once.
void TFileJob::ReportDamage() {
    if (m_damage.empty())
        return;
    Status(m_name, m_damage);
    if (m_firstPass)
        m_ctx.Notices.Add(m_name, m_damage);
}

void TFileJob::ReportWorkerError(const std::string& Text, std::optional<std::string> exceptionMessage) {
    imaging::RecycleImageData(m_image);
    m_list.reset();
    Status(m_name, N_("Error"));
    std::string message;
    if (exceptionMessage && !Text.empty())
        message = Text + std::string(kBreak) + *exceptionMessage;
    else if (exceptionMessage)
        message = *exceptionMessage;
    else
        message = Text;
    Status("Dlg", message);
    m_thread.Sleep(kErrorBoxPauseMs);
}

std::string CopyFailureText(const std::error_code& code, bool sourceMissing, bool folderMissing) {
    if (sourceMissing) return N_("File not found");
    if (folderMissing) return N_("Path not found");
    switch (code.value()) {
        case EACCES:
        case EPERM: return N_("Access denied");
        case EROFS: return N_("Write protect");
        case ENOSPC: return N_("Disk full");
        case ENOENT: return N_("Path not found");
        default: return N_("Cannot copy the file");
    }
}

}  // namespace

std::string TargetFault(const std::error_code& Code, const std::string& TargetFolder) {
    if (!Code || (Code.category() != std::generic_category() && Code.category() != std::system_category()))
        return {};
    switch (Code.value()) {
        case ENOSPC:
        case EDQUOT: return N_("There is no space left on the target");
        case EROFS: return N_("The target is read-only");
        case EACCES:
        case EPERM: return N_("The target folder takes no new files");
        case ENOENT:
        case ENOTDIR: {
            // A sub-folder of one file that could not be made is that
            // file's fault; the run's folder gone is every file's.
            std::error_code ignored;
            if (std::filesystem::is_directory(TargetFolder.empty() ? "." : TargetFolder, ignored))
                return {};
            return N_("The target folder is gone");
        }
        default: return {};
    }
}

std::string ImageSizeLine(const std::string& Name, std::int32_t Width, std::int32_t Height) {
    const double megapixels =
        static_cast<double>(base::Round(static_cast<double>(Width) * Height / 1000000.0 * 10)) / 10;
    if (megapixels < 3)
        return Name + "  (" + std::to_string(Width) + " x " + std::to_string(Height) + ")";
    return Name + "  (" + FloatToFixed(1, megapixels) + " MPix)";
}

bool AutorotateImage(imaging::TImageData& Image, int Orientation) {
    // Angles turn counter-clockwise. The transposing orientations are a
    // quarter turn followed by a mirror or a flip.
    switch (Orientation) {
        case 2: return imaging::MirrorImage(Image);
        case 3: imaging::RotateImage(Image, 180); return true;
        case 4: return imaging::FlipImage(Image);
        case 5: imaging::RotateImage(Image, 270); return imaging::MirrorImage(Image);
        case 6: imaging::RotateImage(Image, 270); return true;
        case 7: imaging::RotateImage(Image, 270); return imaging::FlipImage(Image);
        case 8: imaging::RotateImage(Image, 90); return true;
        default: return false;
    }
}

bool AutoRotateByInfoList(imaging::TImageData& Image, const base::TStringList& InfoList) {
    const std::string value = base::Trim(LookupKey(InfoList, "Orientation"));
    return value.size() == 1 && AutorotateImage(Image, value[0] - '0');
}

bool AutoRotateFile(imaging::TImageData& Image, const std::string& FileName) {
    return AutorotateImage(Image, metadata::GetExifOrientation(FileName));
}

bool RotateByIndex(imaging::TImageData& Image, int Index) {
    switch (Index) {
        case 1: imaging::RotateImage(Image, 270); return true;
        case 2: imaging::RotateImage(Image, 90); return true;
        case 3: return imaging::FlipImage(Image);
        case 4: return imaging::MirrorImage(Image);
        default: return false;  // a value no version writes: leave the image
    }
}

std::string CarbonCopyFile(const std::string& Source, const std::string& Target, std::error_code* WriteFailure) {
    namespace fs = std::filesystem;
    std::error_code code;
    if (!fs::is_regular_file(Source, code))
        return CopyFailureText(code, true, false);
    const std::string folder = platform::ExtractFilePath(Target);
    if (!folder.empty() && !fs::is_directory(folder, code)) {
        if (WriteFailure) *WriteFailure = std::make_error_code(std::errc::no_such_file_or_directory);
        return CopyFailureText(code, false, true);
    }
    const auto failureText = [](const base::EStreamError& e) {
        return CopyFailureText(e.Code() ? e.Code() : std::make_error_code(std::errc::io_error), false, false);
    };
    std::optional<base::TFileStream> source;
    try {
        source.emplace(Source, base::TFileMode::fmOpenRead);
    } catch (const base::EStreamError& e) {
        // The source's fault, whatever the system says: not the target's.
        return failureText(e);
    }
    try {
        base::CopyFileAtomically(*source, Target);
    } catch (const base::EStreamError& e) {
        if (WriteFailure) *WriteFailure = e.Code();
        return failureText(e);
    }
    return {};
}

void ResampleThreadExecute(TResampleThread& Thread, const TPipelineContext& Context) {
    // The worker's large pixel blocks serve photo after photo: no fresh
    // mapping, page faults and clearing for each one.
    const imaging::TPixelStorageScope keepPixelBlocks;
    // The run's save options hold for this thread whatever a later run sets
    // in the library's table: a worker given up by a second Stop still
    // saves as its own run asked. Start refuses quality texts that are not
    // numbers, so the table's values serve only a run made without Start.
    std::vector<imaging::TImagingOptionValue> saveOptions;
    try {
        saveOptions = SaveOptionValues(Context.Snapshot.FormatSettings);
    } catch (const std::exception&) {
        saveOptions.clear();
    }
    const imaging::TThreadImagingOptions runSaveOptions(saveOptions);
    // The steps units plug in tell the run's causes through the thread.
    Thread.SetRunNotices(Context.Notices);
    // The row's last word: "END", or how far its last file missed its size.
    std::string endText = "END";
    try {
        Thread.GetNextID();
        while (Thread.CurrentImgID >= 0 && !Thread.SourceName.empty()) {
            TFileJob job(Thread, Context);
            // A worker asked to stop takes no further file: the dispatcher
            // would count it as handed out, and a worker given up by a second
            // Stop could take one of the next run.
            const TFileOutcome outcome = job.Run();
            endText = job.FileSizeMiss().empty() ? "END" : job.FileSizeMiss();
            if (outcome == TFileOutcome::Stop || Thread.isTerminated())
                break;
            Thread.GetNextID();
        }
    } catch (...) {
        // Only a failing status hand-over gets here; the run must still end.
    }
    bool last = false;
    {
        std::scoped_lock lock(Thread.Locks().WorkerCountLock);
        if (Thread.isAbandoned())
            return;  // given up by a second Stop, which counted it out
        Thread.MarkCountedOut();
        last = --Thread.Locks().ResamplingThreads == 0;
    }
    try {
        if (last)
            Thread.UpdateStatus("END", "");
        else
            Thread.UpdateStatus(" ", endText);
    } catch (...) {
        // The UI thread's handler reports its own failures.
    }
}

}  // namespace app

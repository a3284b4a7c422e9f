#include "app/overlays/overlay_step.h"

#include <mutex>

#include "app/common/translatable.h"
#include "app/overlays/overlay_bitmap.h"
#include "base/exception.h"
#include "imaging/format_conversion.h"
#include "platform/files.h"

namespace app {

void AddTextAndLogo(const TRunSnapshot& Run, TResampleThread& Thread, imaging::TImageData& Image,
                    const base::TStringList& List) {
    const TOverlayRun& overlays = Run.Overlays;
    std::string text;
    if (Run.WriteText)
        text = FormatText4Image(overlays.FontSettings.Text, List, Thread.SourceName, Thread.TargetName,
                                Thread.ImageInfo.CommentPhoto);
    const TLogoPicture* logo = Run.WriteImage ? overlays.Logo.get() : nullptr;
    if (logo && !LogoFits(Image.Width, Image.Height, *logo)) {
        const std::string name = platform::ExtractFileName(Thread.SourceName);
        Thread.UpdateStatus(name, "Error");
        // The logo is the run's: pictures of a size meet it alike, so it is
        // said once and every picture left without it is named at the end.
        // Travels in English; the window translates the part before the colon.
        Thread.ReportRunCause(N_("Logo is too large"), std::string(N_("Logo is too large")) + ": " + name,
                              N_("written without the logo (too large for the picture)"));
        logo = nullptr;  // the picture is saved without it
    }
    if (text.empty() && !logo)
        return;
    if (!text.empty() && !overlays.TextDrawing)
        throw base::Exception("No text drawing is available");

    // A bitmap's palette has no alpha: a palette picture with transparent
    // entries is drawn on in 32 bits, or it would come back opaque.
    if (const imaging::TImageFormatInfo* info = imaging::GetFormatInfo(Image.Format); info && info->IsIndexed &&
        imaging::PaletteHasAlpha(Image.Palette.data(), static_cast<std::int32_t>(Image.Palette.size())) &&
        !imaging::ConvertImageFormat(Image, imaging::ifA8R8G8B8))
        throw base::Exception("The picture cannot be copied for the text and the logo");
    TOverlayBitmap bitmap;
    imaging::ImageDataToBitmap(Image, bitmap);
    if (bitmap.Width() != Image.Width || bitmap.Height() != Image.Height)
        throw base::Exception("The picture cannot be copied for the text and the logo");
    const platform::TSurface surface = bitmap.Surface();
    if (!text.empty()) {
        const auto canvas = overlays.TextDrawing->CreateCanvas(surface);
        DrawOverlayText(*canvas, overlays.FontSettings, text, Image.Width, Image.Height);
    }
    if (logo) {
        const TImageOutSettings& s = overlays.ImageOutSettings;
        const base::TPoint at = CalcLogoPosition(s, logo->Width, logo->Height, Image.Width, Image.Height);
        // Nothing shared is written by a merge; the lock keeps merges one at
        // a time, as the run always had them.
        std::scoped_lock lock(Thread.Locks().LogoLock);
        MergeLogo(surface, *logo, at, s.MMode, s.Transp);
    }
    imaging::TImageData result;
    imaging::BitmapToImageData(bitmap, result);
    result.Tag = Image.Tag;
    Image = std::move(result);
}

}  // namespace app

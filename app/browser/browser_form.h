#pragma once

// The image browser: steps through the source list one image at a time,
// shows each as the run will make it, and edits its settings (quick
// filter, rotation, a crop drawn with the mouse, colours, advanced filters,
// a comment, "Don't process this image"), kept in the settings file of each
// image's folder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/browser_colors.h"
#include "app/browser/browser_context.h"
#include "app/browser/browser_flying.h"
#include "app/browser/show_metadata.h"
#include "app/common/retranslator.h"
#include "app/engine/image_info.h"
#include "app/window/files_list.h"
#include "base/geometry.h"
#include "imaging/image_data.h"
#include "platform/ini_file.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// One image the browser steps through: a copy of the source list's entry,
/// so that a new listing while the browser is open cannot pull it away.
struct TBrowserImage {
    std::string FileName;
    std::int64_t Size = 0;
};

/// Ratios the crop can be held to, as listed in cmbRatio (0 = free).
inline constexpr double kCropRatios[] = {0.0, 4.0 / 3.0, 3.0 / 4.0, 1.5, 2.0 / 3.0, 1.0, 13.0 / 9.0, 1.5};
/// The ratios that turn with the selection ("13x9" and "15x10").
inline constexpr int kFirstTurningRatio = 6;

/// The longest side of the cached copy every preview is made from, and
/// the most its height may grow to for a tall picture.
inline constexpr int kResampledWidth = 1000;
inline constexpr int kResampledMaxHeight = 2000;

class TfrmBrowser : public platform::ui::TForm {
public:
    TfrmBrowser(platform::ui::UiServices& ui, TBrowserContext context);
    ~TfrmBrowser() override;

    /// Opens the browser on the images, their settings read from the
    /// settings files of their folders, and shows the first one.
    void Browse(const TFilesListArray& ImagesList);
    /// The window positions stored in the settings file; read once a run.
    void LoadFromIni(const platform::TIniFile& Ini);
    /// Stores the window positions, once the browser has shown an image.
    void SaveToIni(platform::TIniFile& Ini);
    /// Translates the browser and its windows again.
    void Retranslate();
    /// The browser and the windows it owns.
    std::vector<platform::ui::TForm*> Forms();

    /// The preview of the current image with its settings applied, its
    /// crop outline, size and metadata summary.
    void ShowCurrentImage();
    /// The controls take the current image's settings.
    void ShowImageSettings();
    /// The controls' values go into the current image's record.
    void StoreImageSettings();
    void LoadImageSettings();
    void SaveImageSettings();

    // What the user does, as the controls report it.
    void btNextClick();
    void btPrevClick();
    void btClearSetsClick();
    void btColorsClick();
    void btMoreFiltersClick();
    void lbMetadataClick();
    void img1MouseDown(platform::ui::TMouseButton Button, int X, int Y);
    void img1MouseMove(int X, int Y);
    void img1MouseUp(platform::ui::TMouseButton Button, int X, int Y);

    /// The point of the image (after autorotation and rotation) under a
    /// point of the view.
    base::TPoint ScreenToImage(int X, int Y) const;

    TBrowserContext Context;
    std::vector<TBrowserImage> imgList;
    std::vector<TImageInfo> imgSets;
    std::string fDirectory;
    int fCurrentIndex = 0;
    bool fChangingControls = false;
    bool fRectangling = false;
    /// The crop of the shown image in its pixels; Right below 1: none.
    base::TRect fRectangle;
    int fImagePosX = 0;
    int fImagePosY = 0;
    /// The picture's size in the view.
    int fImageWidth = 0;
    int fImageHeight = 0;
    /// The image's size after autorotation and rotation, and as loaded.
    int fImageFullWidth = 0;
    int fImageFullHeight = 0;
    int fImageFullWidthOriginal = 0;
    int fImageFullHeightOriginal = 0;
    bool fFirstRun = false;
    bool FlagPaintingImage = false;
    /// Clicks on Next (positive) or Previous (negative) while an image was
    /// being prepared, served once it is shown.
    int fExtraShift = 0;
    std::uint8_t GlblRedEyeReducs = 0;
    bool fAutorotationApplied = false;
    imaging::TImageData ShrinkedImage;
    imaging::TImageData ResampledImage;
    bool LoadingFromIni = false;

    platform::ui::TComponent& pnlLeft;
    platform::ui::TComponent& lbFileName;
    platform::ui::TComponent& lbInfo;
    platform::ui::TComponent& lbSize;
    platform::ui::TComponent& lbCoordinates;
    platform::ui::TComponent& lbFilter;
    platform::ui::TComponent& cmbFilter;
    platform::ui::TComponent& btMoreFilters;
    platform::ui::TComponent& rgRotate;
    platform::ui::TComponent& btColors;
    platform::ui::TComponent& lbRatio;
    platform::ui::TComponent& cmbRatio;
    platform::ui::TComponent& lbComment;
    platform::ui::TComponent& edCommentPhoto;
    platform::ui::TComponent& chkIgnore;
    platform::ui::TComponent& btClearSets;
    platform::ui::TComponent& lbMetadata;
    platform::ui::TComponent& pnlBottom;
    platform::ui::TComponent& btPrev;
    platform::ui::TComponent& btNext;
    platform::ui::TComponent& btClose;
    platform::ui::TComponent& img1;
    platform::ui::TComponent& shpRectangle;
    platform::ui::TComponent& stRectInfo;

    std::unique_ptr<TfrmBrowserFlying> frmBrowserFlying;
    std::unique_ptr<TfrmBrowserColors> frmBrowserColors;
    std::unique_ptr<TfrmShowMetadata> frmShowMetadata;

private:
    void FormClose();
    void FormResize();
    void Navigate(int Direction);
    /// Stores the settings and shows the image again (later, when an image
    /// is being prepared right now).
    void Refresh();
    bool PrepareResampledImage(const TBrowserImage& image, const TImageInfo& info);
    void ShowRectangle();
    void ShowMetadataSummary(const TBrowserImage& image);
    void FitMetadataSummary();
    /// The summary lines of the image shown; lbMetadata shows as many as fit.
    base::TStringList fMetadataSummary;
    base::TStringList ImageInformation(const std::string& FileName, bool& HasExif) const;
    void DragSelection(int X, int Y, base::TPoint& P1, base::TPoint& P2);
    void PlaceOutline(const base::TPoint& P1, const base::TPoint& P2);
    void ShowRectInfo(const base::TPoint& P1, const base::TPoint& P2);
    std::string CoordinatesText(const base::TPoint& P1, const base::TPoint& P2) const;
    int Message(const std::string& Text, std::string_view Caption, unsigned Flags);
    std::string Tr(std::string_view text) const { return Context.Translate(text); }

    TTP_Retranslator m_retranslator;
    bool m_iniLoaded = false;
    bool m_refreshPending = false;
    bool m_unknownFilterReported = false;
    // Counts the lists opened, so that a preview interrupted by a new one
    // does not go on with the old.
    unsigned m_browsing = 0;
    // The image, rotation and autorotation ResampledImage was made for.
    struct TResampledFor {
        int Index = -1;
        int Rotate = 0;
        bool Autorotate = false;
        bool operator==(const TResampledFor&) const = default;
    } m_resampledFor;
    // The point where the selection started, in the view and in the image.
    base::TPoint m_dragStartView;
    base::TPoint m_dragStart;
};

}  // namespace app

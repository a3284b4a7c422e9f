/*
 * Runs a window that pages through a list of images, lets the user change the settings of each one
 * and shows the result as a preview. imgList and imgSets run in parallel under fCurrentIndex, and
 * the controls hold a working copy of the current record: StoreImageSettings writes the controls
 * to the record, ShowImageSettings loads them back. A change goes through Refresh, which stores
 * and then calls ShowCurrentImage; that one draws from a cached, reduced copy of the file. Because
 * ShowCurrentImage reloads the controls, edits not stored before it are lost. While
 * FlagPaintingImage is set, refreshes and page steps are noted and served afterwards. Records are
 * read from disk when browsing starts and written when the window closes.
 */
#include "app/browser/browser_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/common/ui_bitmap.h"
#include "app/common/unit_functions.h"
#include "app/engine/image_pipeline.h"
#include "app/filters/kvr_canvas.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/text_encoding.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"
#include "imaging/utility.h"
#include "metadata/exif_reader.h"
#include "metadata/exif_services.h"
#include "platform/files.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TControlDef;
using platform::ui::TMouseButton;

namespace {

using K = platform::ui::TComponentKind;

// Holds the 192 wide controls of the panel with 8 pixels on either side: 8 + 192 + 8 = 208.
constexpr int kLeftWidth = 208;
constexpr int kBottomHeight = 40;
constexpr int kClientWidth = 900;
constexpr int kClientHeight = 700;
// The smallest browser whose controls all stand apart: the Close button
// right of Next, a picture beside the panel, and below the panel's last
// button room for a few lines of the metadata summary.
constexpr int kMinClientWidth = 480;
// At this height the left panel is 540 - 40 = 500 high, which leaves the summary starting at 448 a
// room of 500 - 448 - 5 = 47 pixels.
constexpr int kMinClientHeight = 540;

// The order of the items matters: the index chosen in rgRotate is stored as RotateIndex, where 1
// and 2 count as quarter turns, and the index in cmbRatio picks the entry of kCropRatios.
// shpRectangle and stRectInfo have img1 as parent, so their positions share the coordinates of its
// mouse events.
constexpr TControlDef kControls[] = {
    // name              kind           parent      L    T    W    H    caption                          hint
    {"pnlLeft",          K::Panel,      "",         0,   0,   kLeftWidth, kClientHeight - kBottomHeight},
    {"lbFileName",       K::Label,      "pnlLeft",  8,   8,   192, 13},
    {"lbInfo",           K::Label,      "pnlLeft",  8,   26,  192, 13},
    {"lbSize",           K::Label,      "pnlLeft",  8,   44,  192, 13},
    {"lbCoordinates",    K::Label,      "pnlLeft",  8,   62,  192, 13},
    {"lbFilter",         K::Label,      "pnlLeft",  8,   84,  73,  13,  "Filter to apply:"},
    {"cmbFilter",        K::ComboBox,   "pnlLeft",  8,   98,  192, 21,  "",                               "Filter to apply to this image"},
    {"btMoreFilters",    K::Button,     "pnlLeft",  8,   126, 192, 25,  "Advanced Filter Setup"},
    {"rgRotate",         K::RadioGroup, "pnlLeft",  8,   158, 192, 110, "Rotate",                         "", "none\nright\nleft\nflip\nmirror"},
    {"btColors",         K::Button,     "pnlLeft",  8,   274, 192, 25,  "Change colors"},
    {"lbRatio",          K::Label,      "pnlLeft",  8,   306, 55,  13,  "Crop ratio:"},
    {"cmbRatio",         K::ComboBox,   "pnlLeft",  8,   320, 192, 21,  "",                               "Ratio the selection keeps", "free\n4:3\n3:4\n3:2\n2:3\n1:1\n13x9\n15x10"},
    {"lbComment",        K::Label,      "pnlLeft",  8,   348, 48,  13,  "Comment:"},
    {"edCommentPhoto",   K::Edit,       "pnlLeft",  8,   362, 192, 21,  "",                               "Comment of this photo"},
    {"chkIgnore",        K::CheckBox,   "pnlLeft",  8,   390, 192, 17,  "Don't process this image"},
    {"btClearSets",      K::Button,     "pnlLeft",  8,   414, 192, 25,  "Clear settings of all images"},
    {"lbMetadata",       K::Label,      "pnlLeft",  8,   448, 192, 207, "",                               "Click to see all metadata"},
    {"pnlBottom",        K::Panel,      "",         0,   kClientHeight - kBottomHeight, kClientWidth, kBottomHeight},
    {"btPrev",           K::Button,     "pnlBottom", 8,  8,   92,  25,  "< Previous"},
    {"btNext",           K::Button,     "pnlBottom", 108, 8,  92,  25,  "Next >"},
    {"btClose",          K::Button,     "pnlBottom", kClientWidth - 98, 8, 90, 25, "Close"},
    {"img1",             K::Image,      "",         kLeftWidth, 0, kClientWidth - kLeftWidth, kClientHeight - kBottomHeight},
    {"shpRectangle",     K::Shape,      "img1",     0,   0,   1,   1},
    {"stRectInfo",       K::Label,      "img1",     0,   0,   0,   0},
};

// Repeats the items of rgRotate in the table above, so the two have to change together. The five
// lines are translated as one text, in the constructor and in Retranslate.
constexpr std::string_view kRotateItems = "none\nright\nleft\nflip\nmirror";
constexpr std::string_view kBrowserSection = "BROWSER";
constexpr std::string_view kFlyingSection = "BROWSERFLY";
// "left" holds this when no position was saved yet.
constexpr int kNoPosition = 99999;
constexpr int kFlyingLeft = 400;
constexpr int kFlyingTop = 100;
constexpr int kMaxCommentChars = 200;
// The info box stands this far right of and below the outline.
constexpr int kRectInfoGap = 10;
// The metadata summary ends this far above the bottom panel.
constexpr int kMetadataGap = 5;

constexpr platform::ui::TColor kInfoBackground = 0xE1FFFF;  // pale yellow

// Puts a line break between lines but none at the end: "a", "b" gives "a\nb". Empty lines at the
// start vanish, because a break is added only once there is text.
std::string JoinLines(const base::TStringList& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

// Gives -1, 0 or 1, so the result can be compared with the Direction of Navigate.
int Sign(int v) { return (v > 0) - (v < 0); }


}  // namespace

// The base class gets kControls first, so that Component can find the controls by name for the
// references. m_retranslator reads the member Context, since the parameter has been moved from by
// then; Context must therefore be declared before it.
TfrmBrowser::TfrmBrowser(platform::ui::UiServices& ui, TBrowserContext context)
    : TForm(ui, {"frmBrowser", "Image Browser", kClientWidth, kClientHeight}, kControls),
      Context(std::move(context)),
      pnlLeft(Component("pnlLeft")),
      lbFileName(Component("lbFileName")),
      lbInfo(Component("lbInfo")),
      lbSize(Component("lbSize")),
      lbCoordinates(Component("lbCoordinates")),
      lbFilter(Component("lbFilter")),
      cmbFilter(Component("cmbFilter")),
      btMoreFilters(Component("btMoreFilters")),
      rgRotate(Component("rgRotate")),
      btColors(Component("btColors")),
      lbRatio(Component("lbRatio")),
      cmbRatio(Component("cmbRatio")),
      lbComment(Component("lbComment")),
      edCommentPhoto(Component("edCommentPhoto")),
      chkIgnore(Component("chkIgnore")),
      btClearSets(Component("btClearSets")),
      lbMetadata(Component("lbMetadata")),
      pnlBottom(Component("pnlBottom")),
      btPrev(Component("btPrev")),
      btNext(Component("btNext")),
      btClose(Component("btClose")),
      img1(Component("img1")),
      shpRectangle(Component("shpRectangle")),
      stRectInfo(Component("stRectInfo")),
      m_retranslator(Context.Translate) {
    SetBorderStyle(platform::ui::TBorderStyle::Sizeable);
    SetMinSize(kMinClientWidth, kMinClientHeight);
    // Texts the browser writes itself keep their places; long ones are cut.
    for (TComponent* label : {&lbFileName, &lbInfo, &lbSize, &lbCoordinates, &lbMetadata}) {
        // Without automatic sizing the label needs its place from the table again, as its caption
        // is still empty here.
        label->SetAutoSize(false);
        for (const TControlDef& d : kControls)
            if (d.Name == label->Name()) label->SetBounds(d.Left, d.Top, d.Width, d.Height);
    }
    platform::ui::TFont bold = lbFileName.Font();
    bold.Bold = true;
    lbFileName.SetFont(bold);
    cmbFilter.SetStyle(platform::ui::TComboStyle::DropDownList);
    cmbRatio.SetStyle(platform::ui::TComboStyle::DropDownList);
    // Entry 0 is "free", for which DragSelection returns before it applies a ratio.
    cmbRatio.SetItemIndex(0);
    edCommentPhoto.SetMaxLength(kMaxCommentChars);
    shpRectangle.SetVisible(false);
    stRectInfo.SetVisible(false);
    stRectInfo.SetColor(kInfoBackground);
    img1.SetVisible(false);

    // The exceptions have to be registered before TranslateComponent runs. The radio items are
    // translated separately as one text, the filter names come from Context.QuickFilterItems, and
    // the captions listed below are written while the browser runs.
    m_retranslator.GlobalIgnoreClassProperty("TRadioGroup", "Items");
    m_retranslator.Ignore("cmbFilter", "Items");
    for (const char* name : {"lbFileName", "lbInfo", "lbSize", "lbCoordinates", "lbMetadata", "stRectInfo"})
        m_retranslator.Ignore(name, "Caption");
    m_retranslator.TranslateComponent(*this);
    rgRotate.SetItemsText(Tr(kRotateItems));

    // Handed to the other windows so that their messages take the same way as the browser's own.
    // It captures this, which holds because the browser owns those windows.
    TMessageFunc message = [this](const std::string& text, std::string_view caption, unsigned flags) {
        return Message(text, caption, flags);
    };
    frmBrowserFlying = std::make_unique<TfrmBrowserFlying>(ui, Context.Translate, Context.FramesFolder);
    frmBrowserFlying->MessageBox = message;
    frmBrowserFlying->SetBounds(kFlyingLeft, kFlyingTop, frmBrowserFlying->Width(), frmBrowserFlying->Height());
    frmBrowserColors = std::make_unique<TfrmBrowserColors>(ui, Context.Translate, message);
    frmShowMetadata = std::make_unique<TfrmShowMetadata>(ui, Context.Translate);

    btNext.OnClick = [this](TComponent*) { btNextClick(); };
    btPrev.OnClick = [this](TComponent*) { btPrevClick(); };
    btClose.OnClick = [this](TComponent*) { Close(); };
    btClose.SetCancel(true);  // Escape closes the browser as Close does
    btClearSets.OnClick = [this](TComponent*) { btClearSetsClick(); };
    btColors.OnClick = [this](TComponent*) { btColorsClick(); };
    btMoreFilters.OnClick = [this](TComponent*) { btMoreFiltersClick(); };
    lbMetadata.OnClick = [this](TComponent*) { lbMetadataClick(); };
    // ShowImageSettings sets this control too. Without the test on fChangingControls a Refresh at
    // that moment could store controls of which only some already show the new record.
    cmbFilter.OnChange = [this](TComponent*) {
        if (!fChangingControls) Refresh();
    };
    rgRotate.OnClick = [this](TComponent*) {
        if (fChangingControls) return;
        // A crop drawn on the picture turned the other way would fall on
        // other pixels.
        fRectangle = {};
        Refresh();
    };
    // The three handlers make up one drag: the press sets fRectangling, moves draw while it is
    // set, and the release turns the drag into fRectangle.
    img1.OnMouseDown = [this](TComponent*, TMouseButton b, int x, int y) { img1MouseDown(b, x, y); };
    img1.OnMouseMove = [this](TComponent*, int x, int y) { img1MouseMove(x, y); };
    img1.OnMouseUp = [this](TComponent*, TMouseButton b, int x, int y) { img1MouseUp(b, x, y); };
    OnDialogKey = [this](TComponent*, int& key) {
        if (key == platform::ui::kVkLeft) {
            key = 0;
            btPrev.Click();
        } else if (key == platform::ui::kVkRight) {
            key = 0;
            btNext.Click();
        }
    };
    OnResize = [this](TComponent*) { FormResize(); };
    // A selection still being drawn when the browser closes (Escape with
    // the button held) is given up, and the one before it kept: the
    // release the closing window reports then changes nothing.
    OnCloseQuery = [this](TComponent*, bool&) {
        fRectangling = false;
        stRectInfo.SetVisible(false);
    };
    // The settings are written to disk on closing, after OnCloseQuery has given up an unfinished
    // selection.
    OnClose = [this](TComponent*) { FormClose(); };
    // Lays out the controls once at the start. The window is not visible yet, so no picture is
    // drawn.
    FormResize();
}

TfrmBrowser::~TfrmBrowser() = default;

// The pointers stay owned by the browser and are valid only as long as it lives.
std::vector<platform::ui::TForm*> TfrmBrowser::Forms() {
    return {this, frmBrowserFlying.get(), frmBrowserColors.get(), frmShowMetadata.get()};
}

void TfrmBrowser::Retranslate() {
    // Execute leaves out what the constructor told the retranslator to ignore, so the rotation
    // items are set separately on the next line.
    m_retranslator.Execute();
    rgRotate.SetItemsText(Tr(kRotateItems));
    frmBrowserFlying->Retranslate();
    frmBrowserColors->Retranslate();
    frmShowMetadata->Retranslate();
}

// Expects Text already translated but Caption in its source form: the host's box receives the
// caption as it is, while the fallback translates it here.
int TfrmBrowser::Message(const std::string& Text, std::string_view Caption, unsigned Flags) {
    if (Context.MessageBox) return Context.MessageBox(Text, Caption, Flags);
    return Services().MessageBox(Text, Tr(Caption), Flags);
}

// ---- Opening and closing ----

void TfrmBrowser::Browse(const TFilesListArray& ImagesList) {
    // Opened again while open: the edits so far are kept before the list
    // is read anew.
    if (Visible() && !imgList.empty()) {
        StoreImageSettings();
        SaveImageSettings();
    }
    // Tells a ShowCurrentImage that is still waiting in ProcessMessages that its list is gone; it
    // compares the number from before the wait with this one.
    ++m_browsing;
    // From here until LoadImageSettings the list and the records may differ in length. If no file
    // is left after skipping null entries, the records stay those of the former list, and the size
    // test in SaveImageSettings keeps them from being written under wrong names.
    imgList.clear();
    for (const auto& file : ImagesList)
        if (file) imgList.push_back({file->FileName, file->size});
    if (imgList.empty()) return;
    fCurrentIndex = 0;
    fExtraShift = 0;
    m_unknownFilterReported = false;
    fDirectory = platform::ExtractFilePath(imgList.front().FileName);
    // Must come before ShowCurrentImage, which takes the record at fCurrentIndex from imgSets.
    LoadImageSettings();
    // Every quick filter of the main window can be chosen per image.
    if (Context.QuickFilterItems) cmbFilter.SetItems(Context.QuickFilterItems());
    // The cache is keyed by the index in the list and not by the file name. Image 0 of the new
    // list could otherwise match the key of image 0 of the former one, and the old picture would
    // be shown.
    ResampledImage = imaging::TImageData{};
    m_resampledFor = {};
    Show();
    ShowCurrentImage();
    // LoadFromIni sets fFirstRun when no position was saved. The hint comes after the first image
    // has been shown, and clearing the flag first keeps it from coming twice.
    if (fFirstRun) {
        fFirstRun = false;
        Message(Tr("In this form you can set filter to apply on the image, exclude the image from processing or even "
                   "select the frame to be processed (click on the picture and drag)."),
                "Quorvane", platform::ui::kMbIconInformation);
    }
}

void TfrmBrowser::FormClose() {
    frmBrowserFlying->SetVisible(false);
    img1.SetBitmap(nullptr);
    // The controls go into the record before the records go to disk; the other way round, the last
    // edits to the current image would be missing from what is saved.
    StoreImageSettings();
    SaveImageSettings();
    ShrinkedImage = imaging::TImageData{};
    ResampledImage = imaging::TImageData{};
    m_resampledFor = {};
    if (Context.ShowMainWindow) Context.ShowMainWindow();
}

void TfrmBrowser::LoadImageSettings() {
    std::vector<std::string> names;
    names.reserve(imgList.size());
    for (const TBrowserImage& image : imgList) names.push_back(image.FileName);
    // The names are passed in the order of imgList, and that order ties record i to image i. The
    // app:: is needed because the method of the same name hides the free function.
    imgSets = app::LoadImageSettings(names, Context.NewFilterIndex ? Context.NewFilterIndex() : 0);
}

void TfrmBrowser::SaveImageSettings() {
    // A record belongs to a file by position alone, so lists of different length are not written.
    if (imgSets.size() != imgList.size()) return;
    std::vector<std::string> names;
    names.reserve(imgList.size());
    for (const TBrowserImage& image : imgList) names.push_back(image.FileName);
    const base::TStringList failed = app::SaveImageSettings(names, imgSets);
    // The edits would otherwise be lost without a word when the program ends.
    if (!failed.empty())
        Message(Tr("The settings of the images could not be saved in:") + "\r\n" + JoinLines(failed), "Quorvane",
                platform::ui::kMbIconExclamation);
}

void TfrmBrowser::LoadFromIni(const platform::TIniFile& Ini) {
    // A second call changes nothing, so a window the user has moved since is not put back.
    if (m_iniLoaded) return;
    m_iniLoaded = true;
    // Keeps FormResize, which SetBounds may trigger, to moving the controls without a Refresh.
    LoadingFromIni = true;
    const int left = Ini.ReadInteger(kBrowserSection, "left", kNoPosition);
    // A missing "left" is read as 99999 and means that the browser has not been used yet: the
    // current left position stays and the first-run hint is due.
    if (left == kNoPosition) fFirstRun = true;
    // A size stored below the smallest is raised to it.
    SetBounds(left == kNoPosition ? Left() : left, Ini.ReadInteger(kBrowserSection, "top", Top()),
              Ini.ReadInteger(kBrowserSection, "width", Width()), Ini.ReadInteger(kBrowserSection, "height", Height()));
    frmBrowserFlying->SetBounds(Ini.ReadInteger(kFlyingSection, "left", kFlyingLeft),
                                Ini.ReadInteger(kFlyingSection, "top", kFlyingTop), frmBrowserFlying->Width(),
                                frmBrowserFlying->Height());
    LoadingFromIni = false;
}

void TfrmBrowser::SaveToIni(platform::TIniFile& Ini) {
    // The caption is set when an image is shown, so an empty one means that none was. Writing
    // "left" then would end the first-run state before the user has seen the hint.
    if (lbFileName.Caption().empty()) return;
    Ini.WriteInteger(kBrowserSection, "left", Left());
    Ini.WriteInteger(kBrowserSection, "top", Top());
    Ini.WriteInteger(kBrowserSection, "width", Width());
    Ini.WriteInteger(kBrowserSection, "height", Height());
    Ini.WriteInteger(kFlyingSection, "left", frmBrowserFlying->Left());
    Ini.WriteInteger(kFlyingSection, "top", frmBrowserFlying->Top());
}

void TfrmBrowser::FormResize() {
    // At least 209 by 41, so that img1 keeps a width and height of 1 or more however small the
    // window is.
    const int width = std::max(Width(), kLeftWidth + 1);
    const int height = std::max(Height(), kBottomHeight + 1);
    pnlBottom.SetBounds(0, height - kBottomHeight, width, kBottomHeight);
    btClose.SetLeft(width - btClose.Width() - 8);
    pnlLeft.SetHeight(height - kBottomHeight);
    // Takes its room from the height of pnlLeft, so that height has to be set first.
    FitMetadataSummary();
    img1.SetBounds(kLeftWidth, 0, width - kLeftWidth, height - kBottomHeight);
    // The layout above is done in any case; the picture is redrawn to the new size only when a
    // visible browser has one to show.
    if (LoadingFromIni || !Visible() || imgList.empty()) return;
    Refresh();
}

// ---- Settings of the current image ----

void TfrmBrowser::ShowImageSettings() {
    if (fCurrentIndex < 0 || static_cast<std::size_t>(fCurrentIndex) >= imgSets.size()) return;
    TImageInfo& info = imgSets[static_cast<std::size_t>(fCurrentIndex)];
    // A selection being drawn belongs to the picture it was started on.
    fRectangling = false;
    stRectInfo.SetVisible(false);
    // Set while the controls are filled, so that their handlers do not take the new values for
    // input of the user.
    fChangingControls = true;
    cmbFilter.SetItemIndex(info.FilterIndex);
    chkIgnore.SetChecked(info.IgnoreFlag);
    // The group has the entries 0 to 4. A record with a larger number, such as 9, shows as "none",
    // and the next store then writes 0.
    rgRotate.SetItemIndex(info.RotateIndex <= 4 ? info.RotateIndex : 0);
    fRectangle = info.rect;
    GlblRedEyeReducs = info.RedEyeReducs;
    edCommentPhoto.SetText(info.CommentPhoto);
    // The filter window keeps this pointer into imgSets as the record it edits. Whenever imgSets
    // gets new elements, LoadFilters has to run again before that window uses the record;
    // ShowCurrentImage does so through this method.
    frmBrowserFlying->LoadFilters(&info);
    // A change in the filter window thus takes the same way as one in the browser: Refresh stores
    // its list through SaveAllFilters and draws the image anew.
    frmBrowserFlying->FUpdateProc = [this] { Refresh(); };
    fChangingControls = false;
}

void TfrmBrowser::StoreImageSettings() {
    // With no record at the index nothing is stored, and the index goes back to the first image.
    if (fCurrentIndex < 0 || static_cast<std::size_t>(fCurrentIndex) >= imgSets.size()) {
        fCurrentIndex = 0;
        return;
    }
    TImageInfo& info = imgSets[static_cast<std::size_t>(fCurrentIndex)];
    // During a preview this also writes the filter still being set up, which is how
    // ShowCurrentImage comes to draw it.
    frmBrowserFlying->SaveAllFilters(&info);
    info.FilterIndex = cmbFilter.ItemIndex();
    info.IgnoreFlag = chkIgnore.Checked();
    // With nothing selected ItemIndex is negative, and -1 would become 255 in the unsigned byte;
    // it is stored as 0, "none".
    info.RotateIndex = static_cast<std::uint8_t>(std::max(0, rgRotate.ItemIndex()));
    info.rect = fRectangle;
    info.RedEyeReducs = GlblRedEyeReducs;
    info.CommentPhoto = edCommentPhoto.Text();
    // Counts UTF-16 units and not the bytes of the UTF-8 text: "é" takes two bytes there but
    // counts as 1. The length is held to 65535, the largest value the 16-bit field takes.
    info.CommentLen =
        static_cast<std::uint16_t>(std::min<std::size_t>(base::Utf8ToUtf16(info.CommentPhoto).size(), 0xFFFF));
}

void TfrmBrowser::Refresh() {
    // Several requests during one drawing leave a single mark, so they are served by one redraw.
    if (FlagPaintingImage) {
        m_refreshPending = true;  // served once the image being prepared is shown
        return;
    }
    if (!Visible() || imgList.empty()) return;
    StoreImageSettings();
    ShowCurrentImage();
}

// ---- The preview ----

bool TfrmBrowser::PrepareResampledImage(const TBrowserImage& image, const TImageInfo& info) {
    // The cached copy depends on these three values only. Changes of filters, colours or window
    // size therefore find it valid and skip the loading, which is the slow part.
    const TResampledFor wanted{fCurrentIndex, info.RotateIndex, Context.Autorotate && Context.Autorotate()};
    if (wanted == m_resampledFor && ResampledImage.Size > 0) return true;
    // Dropped before the new file is tried, so that a failure below cannot leave the former
    // picture behind as if it were the wanted one.
    ResampledImage = imaging::TImageData{};
    m_resampledFor = {};
    // An unknown file type is reported here and ends with false, whereas a file that fails to load
    // or convert throws; both callers of this method catch that.
    if (Context.Registry().FindByFileName(image.FileName) == nullptr) {
        Message(Tr("Input file format not supported") + ": " + imaging::ExtractFileExtNoDot(image.FileName),
                "Quorvane", platform::ui::kMbIconExclamation);
        return false;
    }
    imaging::TImageData full;
    if (!Context.Registry().LoadImageFromFile(image.FileName, full) || full.Size <= 0)
        throw imaging::EImagingError("The image could not be loaded");
    fImageFullWidthOriginal = full.Width;
    fImageFullHeightOriginal = full.Height;
    // Turned upright by the same routine as the run, so a crop drawn here
    // lands on the same pixels there.
    fAutorotationApplied = wanted.Autorotate && AutoRotateFile(full, image.FileName);
    // Taken after the automatic rotation and before the copy is reduced: these are the pixels that
    // crop coordinates count in, up to the turn chosen by the user.
    const int uprightWidth = full.Width;
    const int uprightHeight = full.Height;
    // The preview and its filters work on 8-bit colour.
    const imaging::TImageFormat working =
        imaging::GetFormatInfo(full.Format)->HasAlphaChannel ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8;
    if (full.Format != working && !imaging::ConvertImageFormat(full, working))
        throw imaging::EImagingError("The image could not be converted");
    // A tall picture is cached by its height, so that its copy stays small.
    int width = kResampledWidth;
    // The height follows the proportions of the upright picture: one of 3:2 gets two thirds of
    // kResampledWidth. The lower limit of 1 keeps a very wide, flat picture from ending at height
    // 0.
    int height = std::max<int>(1, static_cast<int>(base::Round(static_cast<double>(kResampledWidth) / uprightWidth *
                                                               uprightHeight)));
    if (height > kResampledMaxHeight) {
        height = kResampledMaxHeight;
        width = std::max<int>(1, static_cast<int>(base::Round(static_cast<double>(kResampledMaxHeight) /
                                                              uprightHeight * uprightWidth)));
    }
    // Reduced before it is turned, so the turn works on the small copy. The limits on width and
    // height thus apply to the unturned picture, and a quarter turn swaps the two sides
    // afterwards.
    imaging::ResizeImage(full, width, height, imaging::rfBicubic);
    RotateByIndex(full, info.RotateIndex);
    ResampledImage = std::move(full);
    // Entries 1 and 2, "right" and "left", swap the sides: 4000 x 3000 becomes 3000 x 4000. Flip
    // and mirror keep them.
    const bool turned = info.RotateIndex == 1 || info.RotateIndex == 2;
    fImageFullWidth = turned ? uprightHeight : uprightWidth;
    fImageFullHeight = turned ? uprightWidth : uprightHeight;
    // Set last, after the steps that can throw, so the key describes a copy that is complete.
    m_resampledFor = wanted;
    return true;
}

void TfrmBrowser::ShowCurrentImage() {
    if (fCurrentIndex < 0 || static_cast<std::size_t>(fCurrentIndex) >= imgList.size()) return;
    const TBrowserImage& image = imgList[static_cast<std::size_t>(fCurrentIndex)];
    // Loads the controls and fRectangle from the record first; ShowRectangle needs them further
    // down.
    ShowImageSettings();
    Services().SetCursor(platform::ui::TCursor::HourGlass);
    // Must be set before ProcessMessages below. A click on Next served there would otherwise start
    // a second drawing inside this one.
    FlagPaintingImage = true;

    lbFileName.SetCaption(platform::ExtractFileName(image.FileName));
    lbFileName.SetHint(image.FileName);
    lbInfo.SetCaption(std::to_string(fCurrentIndex + 1) + " / " + std::to_string(imgList.size()));
    lbSize.SetCaption(std::to_string(image.Size / 1024) + "kB");
    // Clicks on Next and Previous meanwhile are counted, not served.
    const unsigned browsing = m_browsing;
    Services().ProcessMessages();
    // Opened anew meanwhile (the main window's button): that browsing has
    // shown its own first image, and the list this one was for is gone.
    if (browsing != m_browsing) return;

    try {
        const TImageInfo info = imgSets[static_cast<std::size_t>(fCurrentIndex)];
        if (PrepareResampledImage(image, info)) {
            const int viewWidth = std::max(1, img1.Width());
            const int viewHeight = std::max(1, img1.Height());
            // The larger of the two factors decides, so the whole picture fits, and the 1.0 keeps
            // a small one from being enlarged. A cached copy of 1600 x 1200 in a view of 692 x 660
            // gives 2.312 and 1.818; dividing by 2.312 makes it 692 x 519.
            const double s = std::max({static_cast<double>(ResampledImage.Width) / viewWidth,
                                       static_cast<double>(ResampledImage.Height) / viewHeight, 1.0});
            fImageWidth = std::max<int>(1, static_cast<int>(base::Round(ResampledImage.Width / s)));
            fImageHeight = std::max<int>(1, static_cast<int>(base::Round(ResampledImage.Height / s)));
            imaging::TImageData shrinked;
            // The filters work on a clone, so the cached copy stays unfiltered and the next
            // refresh starts from it again. Reducing first also means that they run on fewer
            // pixels.
            imaging::CloneImageData(ResampledImage, shrinked);
            imaging::ResizeImage(shrinked, fImageWidth, fImageHeight,
                                 Context.ResampleFilter ? Context.ResampleFilter() : imaging::rfBicubic);
            ShrinkedImage = std::move(shrinked);
            {
                auto canvas = TKvrImagingCanvas::CreateForData(&ShrinkedImage);
                // The quick filter and the colours come before the advanced filters, which
                // therefore work on their result.
                ApplyQuickFiltersAndColors(*canvas, info);
                if (info.FiltersSize > 0) {
                    TFilterEnvironment environment;
                    environment.FramesFolder = Context.FramesFolder;
                    // The circle is drawn while the filter window previews a filter, and is absent
                    // from the ordinary view.
                    environment.ShowFocusCircle = frmBrowserFlying->PreviewInProgress;
                    environment.Report = [this](const std::string& message) {
                        // Once a browsing: every preview of the image would say it again.
                        if (m_unknownFilterReported) return;
                        m_unknownFilterReported = true;
                        Message(message, "Quorvane", platform::ui::kMbIconExclamation);
                    };
                    canvas->ApplyAdvancedFilters(info, environment);
                }
                img1.SetBitmap(ImageToBitmap(canvas->Image()));
            }
            img1.SetVisible(true);
        } else {
            img1.SetVisible(false);
        }
    } catch (const std::exception&) {
        // An image that fails leaves no picture and no cache key, so the next attempt reads the
        // file again. The hourglass is taken away before the message waits for the user.
        img1.SetVisible(false);
        Services().SetCursor(platform::ui::TCursor::Default);
        ResampledImage = imaging::TImageData{};
        m_resampledFor = {};
        FlagPaintingImage = false;
        Message(Tr("Cannot load image"), "Error", platform::ui::kMbIconExclamation);
    }
    FlagPaintingImage = false;

    btNext.SetEnabled(static_cast<std::size_t>(fCurrentIndex) + 1 < imgList.size());
    btPrev.SetEnabled(fCurrentIndex > 0);
    // Has to follow the drawing: the outline takes its scale from the sizes computed above and its
    // visibility from img1.
    ShowRectangle();
    ShowMetadataSummary(image);
    Services().SetCursor(platform::ui::TCursor::Default);

    if (m_refreshPending) {
        // Cleared before the call, because Refresh comes back to this place and would otherwise go
        // on redrawing without end.
        m_refreshPending = false;
        Refresh();
    }
}

void TfrmBrowser::ShowRectangle() {
    stRectInfo.SetVisible(false);
    // A right edge below 1 stands for no crop, which is also what an empty rectangle has. The
    // tests on the full size keep PlaceOutline from dividing by zero.
    if (fRectangle.Right < 1 || fImageFullWidth <= 0 || fImageFullHeight <= 0) {
        shpRectangle.SetVisible(false);
        lbCoordinates.SetCaption(Tr("Full image"));
        return;
    }
    PlaceOutline({fRectangle.Left, fRectangle.Top}, {fRectangle.Right, fRectangle.Bottom});
    shpRectangle.SetVisible(img1.Visible());
    lbCoordinates.SetCaption(
        CoordinatesText({fRectangle.Left, fRectangle.Top}, {fRectangle.Right, fRectangle.Bottom}));
}

base::TStringList TfrmBrowser::ImageInformation(const std::string& FileName, bool& HasExif) const {
    base::TStringList list;
    HasExif = false;
    try {
        // Metadata that cannot be read counts as none: if the reader throws, HasExif keeps its
        // false, the lines read so far are dropped, and the image itself can still be shown.
        HasExif = metadata::ReadExifInfo(FileName, list) && !list.empty();
    } catch (const std::exception&) {
        list.clear();
    }
    if (HasExif && Context.AddGPSLines) Context.AddGPSLines(list);
    return list;
}

void TfrmBrowser::ShowMetadataSummary(const TBrowserImage& image) {
    bool hasExif = false;
    base::TStringList list = ImageInformation(image.FileName, hasExif);
    if (hasExif) {
        metadata::FilterExifSummary(list);
        // The whole summary is kept and not just the part that fits, so that a resize can fit it
        // again without reading the file.
        fMetadataSummary = std::move(list);
    } else {
        fMetadataSummary = {"- " + Tr("no metadata found") + " -"};
    }
    FitMetadataSummary();
}

void TfrmBrowser::FitMetadataSummary() {
    // As high as its lines, so they start at its top, and no lower than
    // just above the buttons. Lines beyond that room give way to a last
    // line "...": a click shows them all, where a label cut in the middle
    // of a line would hide that anything is missing.
    const int room = std::max(0, pnlLeft.Height() - lbMetadata.Top() - kMetadataGap);
    const auto height = [this](const std::string& text) { return Services().MeasureText(lbMetadata.Font(), text).cy; };
    std::string shown = JoinLines(fMetadataSummary);
    // Takes one line away at a time until the text with its "..." fits. If five lines are too high
    // and there is room for three, it tries four and "...", then three and "...", and stops at two
    // and "...". With no line left it ends with "..." alone, even if that is too high; the height
    // set below is then cut to the room.
    for (std::size_t lines = fMetadataSummary.size(); lines > 0 && height(shown) > room;) {
        --lines;
        shown = JoinLines(base::TStringList(fMetadataSummary.begin(),
                                            fMetadataSummary.begin() + static_cast<std::ptrdiff_t>(lines)));
        shown += lines > 0 ? "\n..." : "...";
    }
    lbMetadata.SetCaption(shown);
    lbMetadata.SetHeight(std::min(room, height(shown)));
}

// ---- Navigation ----

void TfrmBrowser::btNextClick() { Navigate(1); }
void TfrmBrowser::btPrevClick() { Navigate(-1); }

void TfrmBrowser::Navigate(int Direction) {
    if (FlagPaintingImage) {
        // Adds up the clicks that come while an image is prepared. Two on Next and one on Previous
        // leave 1.
        fExtraShift += Direction;
        return;
    }
    if (imgList.empty()) return;
    for (;;) {
        ShrinkedImage = imaging::TImageData{};
        ResampledImage = imaging::TImageData{};
        m_resampledFor = {};
        // Must run before fCurrentIndex moves, or the controls of this image would be written into
        // the record of the next one.
        StoreImageSettings();
        int step = Direction;
        if (Sign(fExtraShift) == Direction) {
            step += fExtraShift;
            fExtraShift = 0;
        }
        // Steps past either end stop at the first or last image.
        fCurrentIndex = std::clamp(fCurrentIndex + step, 0, static_cast<int>(imgList.size()) - 1);
        ShowCurrentImage();
        // Clicks that came while this image was prepared: each is served,
        // those of one direction together.
        if (fExtraShift == 0) break;
        // One of the waiting steps becomes the new Direction and the rest is added at the top of
        // the loop. With two more clicks on Next, fExtraShift is 2: Direction becomes 1 and 1 is
        // left, step is 1 + 1, and the browser moves on by two images with one drawing.
        Direction = Sign(fExtraShift);
        fExtraShift -= Direction;
    }
}

// ---- Commands ----

void TfrmBrowser::btClearSetsClick() {
    if (FlagPaintingImage || imgSets.empty()) return;
    const unsigned question = platform::ui::kMbYesNoCancel | platform::ui::kMbIconQuestion;
    if (Message(Tr("Are you sure to remove all settings of all images?"), "Warning", question) != platform::ui::kIdYes)
        return;
    StoreImageSettings();
    // The cleared records start with the filter given to new images, or with entry 0 where the
    // host supplies none.
    const std::int32_t filter = Context.NewFilterIndex ? Context.NewFilterIndex() : 0;
    for (TImageInfo& info : imgSets) info = NewImageInfo(filter);
    frmBrowserFlying->LoadFilters(nullptr);
    // Calls ShowCurrentImage directly and not Refresh, which would first store the controls and so
    // write the old settings over the cleared record.
    ShowCurrentImage();
}

void TfrmBrowser::btColorsClick() {
    if (FlagPaintingImage) return;
    // Brings the record up to date before its rotation and colours are read, and saves the edits
    // that the ShowCurrentImage at the end would otherwise replace.
    StoreImageSettings();
    if (!img1.Visible() || imgSets.empty()) return;
    TImageInfo& info = imgSets[static_cast<std::size_t>(fCurrentIndex)];
    // The whole picture turned as the browser shows it (upright, then the
    // chosen rotation), not cut: the colours are judged on what the user
    // sees here. The cached copy is larger than the dialog's previews.
    imaging::TImageData full;
    try {
        // Normally finds the cached copy still valid. The dialog gets a clone, and if nothing
        // could be loaded full stays empty, which the size test below reports.
        if (PrepareResampledImage(imgList[static_cast<std::size_t>(fCurrentIndex)], info))
            imaging::CloneImageData(ResampledImage, full);
    } catch (const std::exception&) {
        full = imaging::TImageData{};
    }
    if (full.Size <= 0) {
        Message(Tr("Cannot load image"), "Error", platform::ui::kMbIconExclamation);
        return;
    }
    // Edited as int variables and copied back only if EditColors returns true, so the record stays
    // untouched otherwise.
    int contrast = info.ColContrast, brightness = info.ColBright, red = info.ColRed, green = info.ColGreen,
        blue = info.ColBlue;
    bool gray = info.isGray, spread = false;
    if (!frmBrowserColors->EditColors(full, contrast, brightness, spread, gray, blue, green, red)) return;
    // Held to -100 to 100, which fits the signed byte of the record; a plain cast of 200 would
    // give -56.
    const auto value = [](int v) { return static_cast<std::int8_t>(std::clamp(v, -100, 100)); };
    info.ColContrast = value(contrast);
    info.ColBright = value(brightness);
    info.ColRed = value(red);
    info.ColGreen = value(green);
    info.ColBlue = value(blue);
    info.isGray = gray;
    // Copies the five colour values into the records of the other images as well, which reach the
    // disk when the settings are saved.
    if (spread) {
        for (TImageInfo& other : imgSets) {
            other.ColContrast = info.ColContrast;
            other.ColBright = info.ColBright;
            other.ColRed = info.ColRed;
            other.ColGreen = info.ColGreen;
            other.ColBlue = info.ColBlue;
        }
    }
    // The key of the cached copy has not changed, so only the reduction, filters and colours are
    // done again.
    ShowCurrentImage();
}

void TfrmBrowser::btMoreFiltersClick() { frmBrowserFlying->SetVisible(!frmBrowserFlying->Visible()); }

void TfrmBrowser::lbMetadataClick() {
    if (imgList.empty()) return;
    bool hasExif = false;
    // Reads the file again because fMetadataSummary holds the filtered lines, while this window
    // shows the full list.
    base::TStringList list = ImageInformation(imgList[static_cast<std::size_t>(fCurrentIndex)].FileName, hasExif);
    if (!hasExif) list = {"- " + Tr("no metadata found") + " -"};
    frmShowMetadata->ShowLines(list);
}

// ---- The crop rectangle ----

base::TPoint TfrmBrowser::ScreenToImage(int X, int Y) const {
    // Without a picture there is nothing to scale by; img1MouseDown rejects the negative point.
    if (fImageWidth <= 0 || fImageHeight <= 0) return {-1, -1};
    // Scales from the view to full pixels, rounding towards zero: at 4000 pixels shown 800 wide, X
    // = 400 gives 2000 and the last column, 799, gives 3995. The product is formed in 64 bits so
    // that large pictures do not overflow. If the picture is shown larger than its full size, a
    // point just left of it can also give 0, which is why img1MouseDown tests X and Y themselves
    // too.
    return {static_cast<std::int32_t>(static_cast<std::int64_t>(X - fImagePosX) * fImageFullWidth / fImageWidth),
            static_cast<std::int32_t>(static_cast<std::int64_t>(Y - fImagePosY) * fImageFullHeight / fImageHeight)};
}

std::string TfrmBrowser::CoordinatesText(const base::TPoint& P1, const base::TPoint& P2) const {
    return "[" + std::to_string(P1.X) + " x " + std::to_string(P1.Y) + "]  -  [" + std::to_string(P2.X) + " x " +
           std::to_string(P2.Y) + "]";
}

void TfrmBrowser::PlaceOutline(const base::TPoint& P1, const base::TPoint& P2) {
    // A stored rectangle may reach beyond the picture (a settings file from
    // elsewhere, another autorotation): the run cuts only what lies on the
    // picture, so only that is outlined.
    const auto toView = [](std::int64_t v, int view, int full) {
        // With 4000 pixels shown 800 wide, 1000 lands at 200, while a stored 5000 is first held to
        // 4000 and lands at 800, the right edge. The full size must be above zero here.
        v = std::clamp<std::int64_t>(v, 0, full);
        return static_cast<int>(base::Round(static_cast<double>(view) * static_cast<double>(v) / full));
    };
    const int x1 = toView(P1.X, fImageWidth, fImageFullWidth) + fImagePosX;
    const int y1 = toView(P1.Y, fImageHeight, fImageFullHeight) + fImagePosY;
    const int x2 = toView(P2.X, fImageWidth, fImageFullWidth) + fImagePosX;
    const int y2 = toView(P2.Y, fImageHeight, fImageFullHeight) + fImagePosY;
    // The corners may come in either order, as a drag can go up and left. A side of at least 1
    // pixel keeps a tiny crop of a large picture visible.
    shpRectangle.SetBounds(std::min(x1, x2), std::min(y1, y2), std::max(1, std::abs(x2 - x1)),
                           std::max(1, std::abs(y2 - y1)));
}

void TfrmBrowser::ShowRectInfo(const base::TPoint& P1, const base::TPoint& P2) {
    const int w = std::abs(P2.X - P1.X);
    const int h = std::abs(P2.Y - P1.Y);
    double q = 0;
    if (w != 0 && h != 0) {
        q = static_cast<double>(w) / h;
        // Shows the longer side over the shorter, whichever way the selection lies: 300 x 400
        // gives 0.75 and is shown as 1.333. With a side of 0 the ratio stays 0.
        if (q < 1) q = 1 / q;
    }
    stRectInfo.SetCaption(std::to_string(w) + " x " + std::to_string(h) + "\n" + Tr("Ratio") + ": " +
                          base::Format("%6.3f", {q}));
    // Reads the bounds of the outline, so PlaceOutline has to run first for the same points.
    int left = shpRectangle.Left() + shpRectangle.Width() + kRectInfoGap;
    int top = shpRectangle.Top() + shpRectangle.Height() + kRectInfoGap;
    // Moves the box to the inner side of the corner when it would leave the view. With a right
    // edge at 680, a box 60 wide and a view of 692, left is 690 and 750 is too far; 690 - 80 = 610
    // lets it end at 670, 10 left of the edge.
    if (left + stRectInfo.Width() > img1.Width()) left -= stRectInfo.Width() + 2 * kRectInfoGap;
    if (top + stRectInfo.Height() > img1.Height()) top -= stRectInfo.Height() + 2 * kRectInfoGap;
    stRectInfo.SetBounds(left, top, stRectInfo.Width(), stRectInfo.Height());
    stRectInfo.SetVisible(true);
}

void TfrmBrowser::img1MouseDown(TMouseButton Button, int X, int Y) {
    if (FlagPaintingImage || !img1.Visible()) return;
    // The right button removes the selection, including one still being drawn. The record gets the
    // empty rectangle with the next StoreImageSettings.
    if (Button == TMouseButton::mbRight) {
        fRectangling = false;
        shpRectangle.SetVisible(false);
        stRectInfo.SetVisible(false);
        fRectangle = {};
        lbCoordinates.SetCaption(Tr("Full image"));
        return;
    }
    if (Button != TMouseButton::mbLeft) return;
    const base::TPoint p = ScreenToImage(X, Y);
    // A press beside the picture leaves the selection as it is.
    if (X < fImagePosX || Y < fImagePosY || p.X < 0 || p.Y < 0 || p.X >= fImageFullWidth || p.Y >= fImageFullHeight)
        return;
    m_dragStartView = {X, Y};
    m_dragStart = p;
    shpRectangle.SetBounds(X, Y, 1, 1);
    shpRectangle.SetVisible(true);
    stRectInfo.SetVisible(false);
    // fRectangle keeps the former selection until the release, so a drag that is given up loses
    // nothing.
    fRectangling = true;
    lbCoordinates.SetCaption("[" + std::to_string(p.X) + " x " + std::to_string(p.Y) + "]");
}

// Gives both corners of the drag in full pixels. Move and release share it, so the stored crop is
// the one last outlined for the same pointer position. P2 may lie above or left of P1.
void TfrmBrowser::DragSelection(int X, int Y, base::TPoint& P1, base::TPoint& P2) {
    // The pointer is held to the picture.
    X = std::clamp(X, fImagePosX, fImagePosX + fImageWidth - 1);
    Y = std::clamp(Y, fImagePosY, fImagePosY + fImageHeight - 1);
    P1 = m_dragStart;
    P2 = ScreenToImage(X, Y);
    const int ratioIndex = cmbRatio.ItemIndex();
    // With "free" the corners stay as the pointer gave them. An index beyond the table is treated
    // the same way.
    if (ratioIndex <= 0 || static_cast<std::size_t>(ratioIndex) >= std::size(kCropRatios)) return;
    // Width over height: the height is computed below as dx / r.
    double r = kCropRatios[ratioIndex];
    std::int64_t dx = static_cast<std::int64_t>(P2.X) - P1.X;
    const std::int64_t pointerDy = static_cast<std::int64_t>(P2.Y) - P1.Y;
    // From kFirstTurningRatio on, the ratio turns with the drag. With r = 1.5, a pointer moved 100
    // across and 300 down gives 1 / 1.5, so the crop is 100 wide and 150 high.
    if (ratioIndex >= kFirstTurningRatio && std::llabs(dx) < std::llabs(pointerDy)) r = 1 / r;
    // The height follows the width, whatever the pointer's height; where it
    // would leave the picture, the width gives way, so the crop keeps its
    // ratio inside the picture.
    const std::int64_t room = dx >= 0 ? static_cast<std::int64_t>(fImageFullHeight) - 1 - P1.Y : P1.Y;
    // The height takes its sign from dx, so a drag to the right grows downwards and one to the
    // left upwards, and room is measured on that side. In a picture 3000 high, starting at Y =
    // 2900 with dx = 400 and r = 1.5, the height of 267 exceeds the room of 99. The width becomes
    // floor(148.5) = 148, its height rounds to 99, and the crop ends at row 2999.
    if (base::Round(static_cast<double>(std::llabs(dx)) / r) > room)
        dx = (dx < 0 ? -1 : 1) * static_cast<std::int64_t>(std::floor(static_cast<double>(room) * r));
    P2.X = static_cast<std::int32_t>(P1.X + dx);
    P2.Y = static_cast<std::int32_t>(P1.Y + base::Round(static_cast<double>(dx) / r));
}

void TfrmBrowser::img1MouseMove(int X, int Y) {
    // Moves without an accepted press are ignored. During a drag they change the display but not
    // fRectangle.
    if (!fRectangling) return;
    base::TPoint p1, p2;
    DragSelection(X, Y, p1, p2);
    PlaceOutline(p1, p2);
    lbCoordinates.SetCaption(CoordinatesText(p1, p2));
    ShowRectInfo(p1, p2);
}

void TfrmBrowser::img1MouseUp(TMouseButton Button, int X, int Y) {
    if (!fRectangling || Button != TMouseButton::mbLeft) return;
    // Ends the drag before the result is judged, so later moves no longer draw.
    fRectangling = false;
    stRectInfo.SetVisible(false);
    base::TPoint p1, p2;
    DragSelection(X, Y, p1, p2);
    // One side of 0 is enough to count as no selection, such as a purely horizontal drag with
    // "free".
    if (p1.X == p2.X || p1.Y == p2.Y) {
        // A click without a drag: the whole picture again.
        fRectangle = {};
        lbCoordinates.SetCaption("");
        shpRectangle.SetVisible(false);
        return;
    }
    // Sorts the corners, so a drag up and left gives the same rectangle as the reverse one. The
    // corners differ and are not negative, so Right is at least 1, which ShowRectangle needs to
    // see a crop. It reaches the record through the next StoreImageSettings; the picture is not
    // redrawn, as the crop is only outlined.
    fRectangle = {std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::max(p1.X, p2.X), std::max(p1.Y, p2.Y)};
    PlaceOutline({fRectangle.Left, fRectangle.Top}, {fRectangle.Right, fRectangle.Bottom});
    lbCoordinates.SetCaption(
        CoordinatesText({fRectangle.Left, fRectangle.Top}, {fRectangle.Right, fRectangle.Bottom}));
}

}  // namespace app

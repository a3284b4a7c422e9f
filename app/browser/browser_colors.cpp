/*
 * Lets the user correct the colours of one image against a live preview. EditColors loads the
 * caller's values into the bars and runs the dialog modally; as it opens, FormShow scales the
 * source into m_fitted, the small picture all previews start from. Any move of a control goes
 * through ControlsChanged, which restarts a timer, and when that runs out ApplyColorChanges builds
 * TColorTables from the controls and paints an adjusted copy on the right. The source itself is
 * never altered: the caller gets back just the numbers, and those only after Ok.
 */
#include "app/browser/browser_colors.h"

#include <algorithm>

#include "app/common/ui_bitmap.h"
#include "base/strings.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

// The constructor looks these names up through Component(), so a name changed here must change
// there too. The "0" captions are placeholders that ControlsChanged overwrites with the bars'
// positions.
constexpr TControlDef kControls[] = {
    // name              kind          parent  L    T    W    H    caption              hint
    {"img1",             K::Image,     "",     8,   8,   381, 301},
    {"img2",             K::Image,     "",     397, 8,   381, 301},
    {"lbContrast",       K::Label,     "",     8,   322, 70,  13,  "Contrast:"},
    {"tbContrast",       K::TrackBar,  "",     84,  318, 296, 24},
    {"lbRContrast",      K::Label,     "",     386, 322, 30,  13,  "0"},
    {"lbBrightness",     K::Label,     "",     8,   348, 70,  13,  "Brightness:"},
    {"tbBrightness",     K::TrackBar,  "",     84,  344, 296, 24},
    {"lbRBrightness",    K::Label,     "",     386, 348, 30,  13,  "0"},
    {"lbRed",            K::Label,     "",     8,   374, 70,  13,  "Red:"},
    {"tbRed",            K::TrackBar,  "",     84,  370, 296, 24},
    {"lbRRed",           K::Label,     "",     386, 374, 30,  13,  "0"},
    {"lbGreen",          K::Label,     "",     8,   400, 70,  13,  "Green:"},
    {"tbGreen",          K::TrackBar,  "",     84,  396, 296, 24},
    {"lbRGreen",         K::Label,     "",     386, 400, 30,  13,  "0"},
    {"lbBlue",           K::Label,     "",     8,   426, 70,  13,  "Blue:"},
    {"tbBlue",           K::TrackBar,  "",     84,  422, 296, 24},
    {"lbRBlue",          K::Label,     "",     386, 426, 30,  13,  "0"},
    {"chkGray",          K::CheckBox,  "",     440, 322, 180, 17,  "Gray scale",        "Only grey colors"},
    {"chkSpread",        K::CheckBox,  "",     440, 348, 180, 17,  "Spread settings",   "Spread these settings to all images"},
    {"btReset",          K::Button,    "",     440, 374, 90,  25,  "Reset"},
    {"btOk",             K::Button,    "",     600, 420, 85,  25,  "Ok"},
    {"btCancel",         K::Button,    "",     693, 420, 85,  25,  "Cancel"},
    {"tmrApplyChanges",  K::Timer,     ""},
};

// The preview changes this long after the last move of a bar.
constexpr int kApplyDelayMs = 300;
// Brightness is read as a percentage, so -100 gives a factor of 0 (black) and 100 doubles the
// value.
constexpr int kTrackMin = -100;
constexpr int kTrackMax = 100;
// The background around the fitted picture.
constexpr std::uint8_t kPreviewBackground[3] = {0xF0, 0xF0, 0xF0};

}  // namespace

// The contrast factor is taken from the original v, not from the brightened value. With v 100,
// Brightness 20, Contrast 50 and Offset 10: 1.2 * 100 = 120, the factor is (100 - 128) * 50 / 7000
// + 1 = 0.8, so 96, and the offset makes it 106.
std::uint8_t AdjustChannel(std::uint8_t v, int Contrast, int Brightness, int Offset) {
    // Wide and signed because steps may leave the byte range: v 50 with Contrast 100 has a factor
    // of about -0.11 and goes below zero. Clamping waits until the end, so an offset can still
    // bring such a value back.
    std::int64_t x = v;
    if (Brightness != 0) x = base::Round((Brightness / 100.0 + 1) * v);
    if (Contrast != 0) x = base::Round(static_cast<double>(x) * ((v - 128) * Contrast / 7000.0 + 1));
    x += Offset;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(x, 0, 255));
}

// Computes the formula 256 times per channel up front, so that each pixel afterwards costs three
// lookups instead of floating-point work.
TColorTables::TColorTables(const TColorAdjustment& a) : Gray(a.Gray) {
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        Red[b] = AdjustChannel(b, a.Contrast, a.Brightness, a.Red);
        Green[b] = AdjustChannel(b, a.Contrast, a.Brightness, a.Green);
        Blue[b] = AdjustChannel(b, a.Contrast, a.Brightness, a.Blue);
    }
}

imaging::TColor32Rec AdjustColor(imaging::TColor32Rec c, const TColorTables& tables) {
    c.R = tables.Red[c.R];
    c.G = tables.Green[c.G];
    c.B = tables.Blue[c.B];
    if (tables.Gray) {
        // The bytes are summed as int, so the sum cannot wrap. Adjusted values 106, 50 and 31 give
        // 187 / 3 = 62, the fraction dropped.
        const auto mean = static_cast<std::uint8_t>((c.R + c.G + c.B) / 3);
        c.R = c.G = c.B = mean;
    }
    return c;
}

// The references bind to components that the TForm base has already created from kControls.
// Members are initialised in the order the header declares them: m_retranslator copies translate
// before m_translate moves it away, so those two declarations must not swap places.
TfrmBrowserColors::TfrmBrowserColors(platform::ui::UiServices& ui, TTranslateFunc translate, TMessageFunc messageBox)
    : TForm(ui, {"frmBrowserColors", "Change colors", 786, 453}, kControls),
      img1(Component("img1")),
      img2(Component("img2")),
      tbContrast(Component("tbContrast")),
      tbBrightness(Component("tbBrightness")),
      tbRed(Component("tbRed")),
      tbGreen(Component("tbGreen")),
      tbBlue(Component("tbBlue")),
      lbRContrast(Component("lbRContrast")),
      lbRBrightness(Component("lbRBrightness")),
      lbRRed(Component("lbRRed")),
      lbRGreen(Component("lbRGreen")),
      lbRBlue(Component("lbRBlue")),
      chkGray(Component("chkGray")),
      chkSpread(Component("chkSpread")),
      btReset(Component("btReset")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      tmrApplyChanges(Component("tmrApplyChanges")),
      m_retranslator(translate),
      m_translate(std::move(translate)),
      m_messageBox(std::move(messageBox)) {
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    for (TComponent* bar : {&tbContrast, &tbBrightness, &tbRed, &tbGreen, &tbBlue}) {
        bar->SetRange(kTrackMin, kTrackMax);
        bar->OnChange = [this](TComponent*) { ControlsChanged(); };
    }
    chkGray.OnClick = [this](TComponent*) { ControlsChanged(); };
    tmrApplyChanges.SetEnabled(false);
    tmrApplyChanges.SetInterval(kApplyDelayMs);
    // Switches itself off first, so one burst of changes leads to one repaint and not to a
    // repeating one.
    tmrApplyChanges.OnTimer = [this](TComponent*) {
        tmrApplyChanges.SetEnabled(false);
        ApplyColorChanges();
    };
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);
    btReset.OnClick = [this](TComponent*) { btResetClick(); };
    OnShow = [this](TComponent*) { FormShow(); };
    m_retranslator.TranslateComponent(*this);
}

// The values are matched by position to TColorAdjustment's fields, so the order here must follow
// the struct.
TColorAdjustment TfrmBrowserColors::Adjustment() const {
    return {tbContrast.Position(), tbBrightness.Position(), tbRed.Position(), tbGreen.Position(), tbBlue.Position(),
            chkGray.Checked()};
}

// The colour arguments come as Blue, Green, Red, the reverse of the struct, and all are int
// references: a swapped pair compiles without complaint.
bool TfrmBrowserColors::EditColors(const imaging::TImageData& Source, int& Contrast, int& Brightness, bool& Spread,
                                   bool& Gray, int& Blue, int& Green, int& Red) {
    // Must be set before ShowModal, because FormShow reads it when the dialog opens.
    m_source = &Source;
    tbContrast.SetPosition(Contrast);
    tbBrightness.SetPosition(Brightness);
    tbRed.SetPosition(Red);
    tbGreen.SetPosition(Green);
    tbBlue.SetPosition(Blue);
    chkGray.SetChecked(Gray);
    // Spreading has to be chosen anew each time; the value the caller passes in is not looked at.
    chkSpread.SetChecked(false);
    int result = platform::ui::kMrCancel;
    try {
        result = ShowModal();
    } catch (...) {
        // The dialog object outlives this call, so neither a pending timer nor a pointer to the
        // caller's picture may remain when the exception passes on.
        tmrApplyChanges.SetEnabled(false);
        m_source = nullptr;
        throw;
    }
    // The picture is the caller's; nothing of it stays after the dialog.
    tmrApplyChanges.SetEnabled(false);
    m_source = nullptr;
    m_fitted = imaging::TImageData{};
    img1.SetBitmap(nullptr);
    img2.SetBitmap(nullptr);
    // The caller's variables are written only below this point, which is what leaves them
    // untouched on Cancel.
    if (result != platform::ui::kMrOk) return false;
    Contrast = tbContrast.Position();
    Brightness = tbBrightness.Position();
    Red = tbRed.Position();
    Green = tbGreen.Position();
    Blue = tbBlue.Position();
    Gray = chkGray.Checked();
    Spread = chkSpread.Checked();
    return true;
}

// Builds the left preview in a local image and hands it to m_fitted only once every step has
// succeeded. After a failure m_fitted stays empty and ApplyColorChanges has nothing to draw.
void TfrmBrowserColors::FormShow() {
    m_fitted = imaging::TImageData{};
    try {
        const int width = img1.Width() - 1;
        const int height = img1.Height() - 1;
        if (m_source == nullptr || !imaging::IsImageValid(*m_source) || width < 1 || height < 1)
            throw imaging::EImagingError("no picture");
        // A divisor of at least 1, so small pictures are centred at their own size and not
        // enlarged. For a 1900x1000 source in the 380x300 area it is max(5, 3.33, 1) = 5, giving
        // 380x200 at position 0, 50.
        const double s = std::max({static_cast<double>(m_source->Width) / width,
                                   static_cast<double>(m_source->Height) / height, 1.0});
        // Keeps at least one pixel for very narrow pictures: 8000x10 is divided by about 21, and
        // its height would round to 0.
        fImageWidth = std::max<int>(1, static_cast<int>(base::Round(m_source->Width / s)));
        fImageHeight = std::max<int>(1, static_cast<int>(base::Round(m_source->Height / s)));
        fImagePosX = (width - fImageWidth) / 2;
        fImagePosY = (height - fImageHeight) / 2;
        imaging::TImageData fitted;
        if (!imaging::CreateImageData(width, height, imaging::ifR8G8B8, fitted) ||
            !imaging::FillImageRect(fitted, 0, 0, width, height, kPreviewBackground) ||
            !imaging::StretchImageRect(*m_source, 0, 0, m_source->Width, m_source->Height, fitted, fImagePosX,
                                       fImagePosY, fImageWidth, fImageHeight, imaging::rfNearest))
            throw imaging::EImagingError("no picture");
        img1.SetBitmap(ImageToBitmap(fitted));
        m_fitted = std::move(fitted);
        btOk.SetEnabled(true);
    } catch (const std::exception&) {
        // All failures above end here: both previews are emptied and Ok is disabled, while the
        // dialog stays open.
        img1.SetBitmap(nullptr);
        img2.SetBitmap(nullptr);
        btOk.SetEnabled(false);
        if (m_messageBox) m_messageBox(m_translate("Cannot open image"), "Quorvane", platform::ui::kMbIconExclamation);
    }
    // Called on success and failure alike, so the labels match the bars and the first right-hand
    // preview is scheduled even if no bar has moved.
    ControlsChanged();
}

void TfrmBrowserColors::ControlsChanged() {
    const std::pair<TComponent*, TComponent*> pairs[] = {{&tbContrast, &lbRContrast},
                                                         {&tbBrightness, &lbRBrightness},
                                                         {&tbRed, &lbRRed},
                                                         {&tbGreen, &lbRGreen},
                                                         {&tbBlue, &lbRBlue}};
    for (const auto& [bar, label] : pairs) label->SetCaption(std::to_string(bar->Position()));
    // Restarted on every change: the preview follows the last one.
    tmrApplyChanges.SetEnabled(false);
    tmrApplyChanges.SetEnabled(true);
}

// Starts from a fresh clone of m_fitted each time, so corrections do not pile up from one preview
// to the next.
void TfrmBrowserColors::ApplyColorChanges() {
    if (m_fitted.Size <= 0) return;
    Services().SetCursor(platform::ui::TCursor::HourGlass);
    imaging::TImageData copy;
    imaging::CloneImageData(m_fitted, copy);
    const TColorAdjustment adjustment = Adjustment();
    // With every control neutral the right picture is simply the copy.
    if (adjustment.Any()) {
        const TColorTables tables(adjustment);
        const std::size_t rowBytes = static_cast<std::size_t>(copy.Width) * 3;
        // Covers just the fitted rectangle, so the background around it keeps its colour whatever
        // the bars say. Rows are taken as Width * 3 bytes without padding.
        for (int y = fImagePosY; y < fImagePosY + fImageHeight; ++y) {
            std::uint8_t* p = copy.Bits.data() + rowBytes * static_cast<std::size_t>(y) + 3 * fImagePosX;
            for (int x = 0; x < fImageWidth; ++x, p += 3) {
                imaging::TColor32Rec c{};
                // Pixels lie in memory as blue, green, red.
                c.B = p[0];
                c.G = p[1];
                c.R = p[2];
                c = AdjustColor(c, tables);
                p[0] = c.B;
                p[1] = c.G;
                p[2] = c.R;
            }
        }
    }
    img2.SetBitmap(ImageToBitmap(copy));
    Services().SetCursor(platform::ui::TCursor::Default);
}

void TfrmBrowserColors::btResetClick() {
    for (TComponent* bar : {&tbContrast, &tbBrightness, &tbRed, &tbGreen, &tbBlue}) bar->SetPosition(0);
    chkGray.SetChecked(false);
    ControlsChanged();
    // ControlsChanged has just started the timer; it is stopped here and the preview drawn at
    // once, so a reset shows without the delay and is not painted twice. The spread box is left as
    // it is.
    tmrApplyChanges.SetEnabled(false);
    ApplyColorChanges();
}

}  // namespace app

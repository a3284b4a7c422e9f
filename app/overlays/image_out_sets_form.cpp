/*
 * Runs the dialog that sets a logo's file, transparent colour, merge mode and place, with a live
 * preview on a reduced copy of the first source picture. Showing it copies the settings into the
 * controls, and Ok copies them back once the distance is accepted. In between, the change handlers
 * reload the logo, refresh the enabled states and redraw the preview from the controls.
 * DataIsBeingLoaded holds the handlers for the name, mode, position and distance back while the
 * controls are being filled.
 */
#include "app/overlays/image_out_sets_form.h"

#include <algorithm>

#include "app/overlays/overlay_bitmap.h"
#include "app/overlays/text_overlay.h"
#include "base/exception.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"
#include "platform/files.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TControlDef;
using K = platform::ui::TComponentKind;

namespace {

// A parent's row stands before the rows placed on it. The order of the cmbMode items is part of
// the stored settings, because MMode is the item index: CPY is 0, XOR is 1. New modes therefore
// belong at the end.
constexpr TControlDef kControls[] = {
    // name                  kind            parent              L    T    W    H   caption / text            hint / items
    {"lbBitmapName", K::Label, "", 8, 8, 0, 0, "Image/logo file name:"},
    {"edBitmapName", K::Edit, "", 8, 24, 250, 21},
    {"btOpenFile", K::Button, "", 262, 23, 23, 23, "...", "Open file"},
    {"imgBitmap", K::Image, "", 8, 52, 273, 177, "", "Click to set transparent color"},
    {"lbTransparentColor", K::Label, "", 8, 242, 0, 0, "Transparent color:"},
    {"pnlTransparentColor", K::Panel, "", 140, 238, 60, 21, "", "Transparent color (rightclick for none)"},
    {"lbNoTranspColor", K::Label, "pnlTransparentColor", 4, 4, 0, 0, "None"},
    {"lbMode", K::Label, "", 8, 272, 0, 0, "Merge mode:"},
    {"cmbMode", K::ComboBox, "", 140, 268, 80, 21, "", "Choose the mode of merging the original image with logo",
     "CPY\nXOR\nINC\nDEC\nWAT\nCPD\nCPI\nCPDI\nCPCI\nEQU\nGHO"},
    {"lbPosition", K::Label, "", 8, 300, 0, 0, "Image position:"},
    {"Shape1", K::Panel, "", 8, 316, 120, 72},
    {"tbPosLH", K::RadioButton, "Shape1", 4, 4, 17, 17},
    {"tbPosPH", K::RadioButton, "Shape1", 99, 4, 17, 17},
    {"tbPosCenter", K::RadioButton, "Shape1", 51, 27, 17, 17},
    {"tbPosLD", K::RadioButton, "Shape1", 4, 51, 17, 17},
    {"tbPosPD", K::RadioButton, "Shape1", 99, 51, 17, 17},
    {"lbDistance", K::Label, "", 140, 316, 0, 0, "Distance from borders:"},
    {"edDistance", K::Edit, "", 140, 334, 60, 21, "10"},
    {"btOk", K::Button, "", 130, 432, 75, 25, "Ok"},
    {"btCancel", K::Button, "", 210, 432, 75, 25, "Cancel "},
    {"pnlShow", K::Panel, "", 293, 8, 443, 449},
    {"imgExample", K::Image, "pnlShow", 4, 4, 435, 441},
};

// These two sizes repeat those of imgBitmap and imgExample in the table above and must change with
// them.
constexpr int kLogoViewWidth = 273;
constexpr int kLogoViewHeight = 177;
constexpr int kExampleWidth = 435;
constexpr int kExampleHeight = 441;
// The preview is this much smaller than the first picture.
constexpr std::int32_t kPreviewReduction = 6;
constexpr platform::ui::TColor kShapeGray = 0xC0C0C0;

}  // namespace

// m_retranslator reads translate and m_translate then moves from it. Members are initialised in
// the order the class declares them, so m_retranslator has to be declared first.
TfrmImageOutSets::TfrmImageOutSets(platform::ui::UiServices& ui, TTranslateFunc translate,
                                   TImageOutSettings& ImageOutSettings,
                                   std::function<const imaging::TFormatRegistry&()> registry)
    : TForm(ui, {"frmImageOutSets", "Define Image/Logo Output", 748, 465}, kControls),
      lbBitmapName(Component("lbBitmapName")),
      edBitmapName(Component("edBitmapName")),
      btOpenFile(Component("btOpenFile")),
      imgBitmap(Component("imgBitmap")),
      lbTransparentColor(Component("lbTransparentColor")),
      pnlTransparentColor(Component("pnlTransparentColor")),
      lbNoTranspColor(Component("lbNoTranspColor")),
      lbMode(Component("lbMode")),
      cmbMode(Component("cmbMode")),
      lbPosition(Component("lbPosition")),
      Shape1(Component("Shape1")),
      tbPosLH(Component("tbPosLH")),
      tbPosPH(Component("tbPosPH")),
      tbPosLD(Component("tbPosLD")),
      tbPosPD(Component("tbPosPD")),
      tbPosCenter(Component("tbPosCenter")),
      lbDistance(Component("lbDistance")),
      edDistance(Component("edDistance")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      pnlShow(Component("pnlShow")),
      imgExample(Component("imgExample")),
      m_retranslator(translate),
      m_translate(std::move(translate)),
      m_imageOutSettings(ImageOutSettings),
      m_registry(std::move(registry)),
      m_positions{&tbPosLH, &tbPosPH, &tbPosLD, &tbPosPD, &tbPosCenter} {
    cmbMode.SetStyle(platform::ui::TComboStyle::DropDownList);
    edDistance.SetNumbersOnly(true);
    edDistance.SetMaxLength(5);
    Shape1.SetColor(kShapeGray);
    // Ok gets no fixed modal result, unlike Cancel: btOkClick sets it only after the distance has
    // been accepted.
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);
    // The preview shows once there is something to preview.
    pnlShow.SetVisible(false);
    // Cuts the window off just past the panel's left edge, at 293 + 6 = 299 instead of the full
    // 748.
    SetWidth(pnlShow.Left() + 6);

    OnShow = [this](TComponent*) { FormShow(); };
    btOk.OnClick = [this](TComponent*) { btOkClick(); };
    btOpenFile.OnClick = [this](TComponent*) { btOpenFileClick(); };
    // The logo is loaded first because both the preview and the state of Ok depend on the result.
    edBitmapName.OnChange = [this](TComponent*) {
        if (DataIsBeingLoaded)
            return;
        LoadLogoPicture();
        UpdatePreview();
        UpdateDialogState();
    };
    // The logo is shown unscaled, so mouse coordinates are logo pixels. The bounds check keeps
    // At() within the picture.
    imgBitmap.OnMouseDown = [this](TComponent*, platform::ui::TMouseButton, int x, int y) {
        if (!m_logo || x < 0 || y < 0 || x >= m_logo->Width || y >= m_logo->Height)
            return;
        pnlTransparentColor.SetColor(m_logo->At(x, y));
        UpdateDialogState();
    };
    // The "None" label lies on the panel, so it gets the same handler and a click on either works.
    for (TComponent* c : {&pnlTransparentColor, &lbNoTranspColor})
        c->OnMouseDown = [this](TComponent*, platform::ui::TMouseButton button, int, int) {
            TransparentColorMouseDown(button);
        };
    cmbMode.OnChange = [this](TComponent*) { PositionOrModeChanged(); };
    for (TComponent* c : {&tbPosLH, &tbPosPH, &tbPosLD, &tbPosPD, &tbPosCenter})
        c->OnClick = [this](TComponent*) { PositionOrModeChanged(); };
    // A new distance only redraws a preview that is already visible; a new mode or position can
    // also open it.
    edDistance.OnChange = [this](TComponent*) {
        if (!DataIsBeingLoaded && pnlShow.Visible())
            UpdatePreview();
    };

    // The mode names are codes, the same in every language.
    m_retranslator.Ignore("cmbMode", "Items");
    m_retranslator.TranslateComponent(*this);
}

std::string TfrmImageOutSets::Tr(std::string_view text) const {
    return m_translate ? m_translate(text) : std::string(text);
}

// A name without an existing file leaves the earlier picture in place. A preview already made
// stays in use until FormShow drops it.
void TfrmImageOutSets::SetFirstImage(const std::string& fn) {
    if (platform::FileExists(fn))
        fFirstImage = fn;
}

void TfrmImageOutSets::FormShow() {
    // Each opening starts from the first picture as it is now.
    m_preview.reset();
    // Without the flag, setting the first controls would run the handlers while the others still
    // show old values.
    DataIsBeingLoaded = true;
    LoadImageOutSettings(m_imageOutSettings);
    DataIsBeingLoaded = false;
    // The name's change handler was held back above, so the logo is loaded here, before
    // UpdateDialogState looks at its size.
    LoadLogoPicture();
    UpdateDialogState();
    if (pnlShow.Visible())
        UpdatePreview();
}

void TfrmImageOutSets::LoadImageOutSettings(const TImageOutSettings& ios) {
    edBitmapName.SetText(ios.filename);
    m_positions.Show(ios.Tpos);
    edDistance.SetText(std::to_string(ios.TDist));
    pnlTransparentColor.SetColor(ios.Transp);
    cmbMode.SetItemIndex(ios.MMode);
}

// Writes to whatever record it is given: the real settings on Ok, a temporary one for each
// preview.
void TfrmImageOutSets::SaveImageOutSettings(TImageOutSettings& ios) const {
    ios.filename = edBitmapName.Text();
    ios.Tpos = m_positions.Code();
    ios.TDist = BoxDistance(edDistance);
    ios.Transp = pnlTransparentColor.Color();
    // With nothing selected the index is -1, which is stored as 0, the first mode.
    ios.MMode = static_cast<std::int8_t>(std::max(cmbMode.ItemIndex(), 0));
}

void TfrmImageOutSets::LoadLogoPicture() {
    // Dropped first, so that a failed load leaves no logo rather than the previous one.
    m_logo.reset();
    try {
        // The app:: prefix is needed: inside the class the bare name finds this method instead of
        // the free function.
        if (!edBitmapName.Text().empty())
            m_logo = std::make_unique<TLogoPicture>(app::LoadLogoPicture(m_registry(), edBitmapName.Text()));
    } catch (const std::exception&) {
        // A file that is no picture shows no logo; Ok stays off.
    }
    if (!m_logo) {
        imgBitmap.SetBitmap(nullptr);
        // A width of 0 is the sign by which UpdateDialogState turns Ok off.
        imgBitmap.SetBounds(imgBitmap.Left(), imgBitmap.Top(), 0, 0);
        return;
    }
    // A large logo is cut, not scaled: one of 300 x 100 shows its left 273 columns.
    const int w = std::min(m_logo->Width, kLogoViewWidth), h = std::min(m_logo->Height, kLogoViewHeight);
    auto picture = std::make_shared<platform::ui::TBitmapPicture>();
    picture->Width = w;
    picture->Height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const platform::TRgbColor c = m_logo->At(x, y);
            // Swaps red and blue and makes the pixel opaque: 0x0000FF, which is red, becomes
            // 0xFFFF0000.
            picture->Pixels.push_back(0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        }
    imgBitmap.SetBitmap(std::move(picture));
    imgBitmap.SetBounds(imgBitmap.Left(), imgBitmap.Top(), w, h);
    ShowPreviewPanel(false);
}

void TfrmImageOutSets::ShowPreviewPanel(bool moveLeft) {
    if (!pnlShow.Visible()) {
        pnlShow.SetVisible(true);
        // Shifts the dialog only when the panel first appears, by half the panel's width: 443 / 2
        // = 221.
        if (moveLeft)
            SetLeft(Left() - pnlShow.Width() / 2);
    }
    // Comes to 293 + 443 + 12 = 748, the form's designed width.
    SetWidth(pnlShow.Left() + pnlShow.Width() + 12);
    // Widened to the right, a dialog placed for its narrow size would reach
    // past the screen's edge and cut the preview off.
    const int screenWidth = Services().ScreenSize().cx;
    if (Left() + Width() > screenWidth) SetLeft(screenWidth - Width());
    // Must follow the right-edge check. On a screen 640 wide that check gives 640 - 748 = -108,
    // and this brings the left edge back to 0.
    if (Left() < 0) SetLeft(0);
}

void TfrmImageOutSets::UpdateDialogState() {
    btOk.SetEnabled(imgBitmap.Width() > 0);
    lbNoTranspColor.SetVisible(pnlTransparentColor.Color() == kNoTransparentColor);
    // A centred logo has no distance from the borders, so the box is disabled for it.
    const bool distance = !tbPosCenter.Checked();
    lbDistance.SetEnabled(distance);
    edDistance.SetEnabled(distance);
}

void TfrmImageOutSets::TransparentColorMouseDown(platform::ui::TMouseButton button) {
    if (button == platform::ui::TMouseButton::mbRight) {
        pnlTransparentColor.SetColor(kNoTransparentColor);
    } else if (button == platform::ui::TMouseButton::mbLeft) {
        const platform::ui::TColor now = pnlTransparentColor.Color();
        // kNoTransparentColor is a marker and no colour to start from, so the chooser opens at
        // white instead. If it returns nothing, the panel keeps its value.
        if (const auto chosen = Services().ChooseColor(now == kNoTransparentColor ? 0xFFFFFF : now))
            pnlTransparentColor.SetColor(*chosen);
    }
    UpdateDialogState();
    UpdatePreview();
}

void TfrmImageOutSets::PositionOrModeChanged() {
    if (DataIsBeingLoaded)
        return;
    UpdateDialogState();
    if (!pnlShow.Visible()) {
        if (fFirstImage.empty()) {
            // The message comes once; later changes without a source picture end here silently.
            if (!m_noSourceTold) {
                m_noSourceTold = true;
                Services().MessageBox(Tr("You did not choose any source files so the preview is disabled."),
                                      Tr("Quorvane"), platform::ui::kMbOk | platform::ui::kMbIconInformation);
            }
            return;
        }
        ShowPreviewPanel(true);
    }
    UpdatePreview();
}

void TfrmImageOutSets::UpdatePreview() {
    // With no source picture, or while the controls are being filled, there is nothing to draw.
    if (fFirstImage.empty() || DataIsBeingLoaded)
        return;
    const imaging::TFormatRegistry& registry = m_registry();
    // The format matters only until a reduced copy exists; after that the file is not read again.
    if (!m_preview && !registry.FindByFileName(fFirstImage)) {
        Services().MessageBox(Tr("Format not supported"), Tr("Error"),
                              platform::ui::kMbOk | platform::ui::kMbIconExclamation);
        return;
    }
    Services().SetCursor(platform::ui::TCursor::HourGlass);
    try {
        if (!m_preview) {
            imaging::TImageData first;
            if (!registry.LoadImageFromFile(fFirstImage, first) || first.Size <= 0)
                throw base::Exception("The first picture cannot be loaded");
            // Integer division: 3000 x 2000 becomes 500 x 333, while a side under 6 pixels comes
            // to 0.
            if (!imaging::ResizeImage(first, first.Width / kPreviewReduction, first.Height / kPreviewReduction,
                                      imaging::rfBicubic))
                throw base::Exception("The first picture is too small for a preview");
            // Kept only once loading and reducing have both succeeded, so after a failure the next
            // call tries again.
            m_preview = std::move(first);
        }
        // The logo is merged into a new bitmap each time, so m_preview stays without a logo for
        // the next redraw.
        TOverlayBitmap bitmap;
        imaging::ImageDataToBitmap(*m_preview, bitmap);
        const platform::TSurface surface = bitmap.Surface();
        if (m_logo) {
            // Places on the part of the picture the view shows; the preview
            // keeps the logo's size and leaves out the batch's extra 2 and 1.
            TImageOutSettings s;
            // Takes the values from the controls, since m_imageOutSettings must not change before
            // Ok.
            SaveImageOutSettings(s);
            const int viewW = std::min(surface.Width, kExampleWidth), viewH = std::min(surface.Height, kExampleHeight);
            // Starts as the top left place; the branches below change what differs. For a 100 x 50
            // logo in a 435 x 333 view at distance 10, bottom right gives X = 435 - 100 - 10 = 325
            // and Y = 333 - 50 - 10 = 273. The centre ignores the distance and gives 167 and 141.
            base::TPoint at{s.TDist, s.TDist};
            if (s.Tpos == kPosCenter) {
                at = {(viewW - m_logo->Width) / 2, (viewH - m_logo->Height) / 2};
            } else {
                if (s.Tpos == kPosTopRight || s.Tpos == kPosBottomRight)
                    at.X = viewW - m_logo->Width - at.X;
                if (s.Tpos == kPosBottomLeft || s.Tpos == kPosBottomRight)
                    at.Y = viewH - m_logo->Height - at.Y;
            }
            MergeLogo(surface, *m_logo, at, s.MMode, s.Transp);
        }
        imgExample.SetBitmap(MakeBitmapPicture(surface, kExampleWidth, kExampleHeight));
    } catch (const std::exception&) {
        // The preview stays as it was.
    }
    // Reached after a failure too, because the handler above swallows the exception; otherwise the
    // hourglass would stay.
    Services().SetCursor(platform::ui::TCursor::Default);
}

void TfrmImageOutSets::btOpenFileClick() {
    platform::ui::TFileDialogOptions options;
    options.Title = Tr("Open logo");
    options.Filter = Tr("All (*.png;*.gif;*.bmp)|*.png;*.gif;*.bmp|Portable Network Graphics (*.png)|*.png|"
                        "GIF Image (*.gif)|*.gif|Bitmaps (*.bmp)|*.bmp");
    options.FileName = edBitmapName.Text();
    // Setting the text raises OnChange, which loads the logo and redraws. A cancelled dialog
    // leaves the name alone.
    if (const auto files = Services().OpenFileDialog(options); files && !files->empty())
        edBitmapName.SetText(files->front());  // loads it
}

void TfrmImageOutSets::btOkClick() {
    // Checked before anything is stored, so a refused distance leaves the settings untouched.
    if (!DistanceAccepted(edDistance, m_translate))
        return;  // the dialog stays open
    SaveImageOutSettings(m_imageOutSettings);
    SetModalResult(platform::ui::kMrOk);
}

void TfrmImageOutSets::Retranslate() { m_retranslator.Execute(); }

}  // namespace app

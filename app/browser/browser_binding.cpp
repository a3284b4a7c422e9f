// Where the image browser plugs into the main window: made at start-up,
// opened from the Browser button over the source list, its window
// positions kept with the window's settings, and no run while it is open.

#include "app/gps/gps_coordinates.h"
#include "app/window/main_form.h"

namespace app {

void TfrmMain::BindBrowser() {
    if (frmBrowser) return;
    TBrowserContext context;
    context.Translate = [this](std::string_view text) { return Translate(text); };
    context.MessageBox = [this](const std::string& text, std::string_view caption, unsigned flags) {
        return QvBox(text, caption, flags);
    };
    context.Registry = [this]() -> const imaging::TFormatRegistry& { return *Batch.Registry; };
    context.Autorotate = [this] { return chkAutorotate.Checked(); };
    context.ResampleFilter = [this] {
        const int filter = cmbResampleFilter.ItemIndex();
        return filter >= 0 && filter <= imaging::rfBicubic ? static_cast<imaging::TResizeFilter>(filter)
                                                           : imaging::rfBicubic;
    };
    context.QuickFilterItems = [this] { return cmbFilterToApply.Items(); };
    context.NewFilterIndex = [this] { return cmbFilterToApply.ItemIndex(); };
    context.AddGPSLines = [this](base::TStringList& list) {
        if (!chkGPSCoordinates.Checked() || !GPSCoordinatesList) return;
        TGPSPoint point;
        FindImageGPSPosition(list, *GPSCoordinatesList, point);
    };
    context.ShowMainWindow = [this] { Show(); };
    try {
        frmBrowser = std::make_unique<TfrmBrowser>(Services(), std::move(context));
    } catch (const std::exception&) {
        // The rest of the window works without it; its button then does nothing.
        QvBox(Tr("Cannot properly initialize browser"), "Quorvane",
              platform::ui::kMbOk | platform::ui::kMbIconExclamation);
        return;
    }

    Batch.Hooks.BrowserVisible = [this] { return frmBrowser->Visible(); };
    SettingsHooks.SaveBrowserPosition = [this](platform::TIniFile& ini) { frmBrowser->SaveToIni(ini); };
    Hooks.Browse = [this] {
        if (chkGPSCoordinates.Checked() && Batch.Hooks.LoadGPXFiles) {
            Services().SetCursor(platform::ui::TCursor::HourGlass);
            Batch.Hooks.LoadGPXFiles(*lbThreadText[0]);
            Services().SetCursor(platform::ui::TCursor::Default);
        }
        {
            const platform::TIniFile ini(OpenSettingsFileName());
            frmBrowser->LoadFromIni(ini);
        }
        frmBrowser->Browse(Files);
    };
}

}  // namespace app

// How the GPS unit plugs into the main window: its settings in the settings
// file, its dialog behind the ">>" button, the points loaded at the start
// of a run and each image's position looked up in them.

#include "app/gps/gps_coordinates.h"
#include "app/window/main_form.h"

namespace app {

void TfrmMain::BindGPSUnit() {
    TIniPair& unit = SettingsHooks.Unit(TFeatureUnit::GPS);
    if (!unit.Save && !unit.Load) {
        unit.Save = [this](platform::TIniFile& ini, std::string_view section) {
            SaveGPSSettings(ini, section, GPSSettings);
        };
        unit.Load = [this](platform::TIniFile& ini, std::string_view section) {
            LoadGPSSettings(ini, section, GPSSettings);
        };
    }
    btGPSCoordinates.OnClick = [this](platform::ui::TComponent*) { btGPSCoordinatesClick(); };

    if (!Batch.Hooks.LoadGPXFiles) {
        // Loaded on the UI thread into a new list: a worker still reading
        // the list of an earlier run keeps that one.
        Batch.Hooks.LoadGPXFiles = [this](platform::ui::TComponent& label) {
            auto points = std::make_shared<TGPSPointList>();
            LoadGPXFiles(*points, GPSSettings, GetSourceDirectory(), &label, Translate, {});
            GPSCoordinatesList = std::move(points);
            return GPSCoordinatesList;
        };
    }
    TPipelineHooks& hooks = Batch.PipelineHooks;
    if (!hooks.FindImageGPSPosition) {
        hooks.FindImageGPSPosition = [](const TRunSnapshot& run, base::TStringList& list, TGPSPoint& point) {
            point = TGPSPoint{};
            if (run.GPSPoints) FindImageGPSPosition(list, *run.GPSPoints, point);
        };
    }
}

void TfrmMain::btGPSCoordinatesClick() {
    if (!frmGPSCoordinates)
        frmGPSCoordinates = std::make_unique<TfrmGPSCoordinates>(Services(), Translate, GPSSettings,
                                                                 [this] { return GetSourceDirectory(); });
    frmGPSCoordinates->ShowModal();
}

}  // namespace app

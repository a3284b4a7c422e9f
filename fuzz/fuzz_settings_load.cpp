// A settings file may have been edited by hand, damaged, or written by a
// newer version. Loading it puts its values into the main window's controls
// (item indexes, texts, ticks, up-down positions, histories, the learned
// size ratios, the file-name pattern, the metadata, gallery, text and logo
// settings),
// and a run reads them from there.
// Loading must never crash, every control must be left in a state it can
// hold, and what was loaded must read back the same once saved.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine/run_snapshot.h"
#include "app/engine/save_options.h"
#include "app/engine/target_size.h"
#include "app/window/main_form.h"
#include "base/exception.h"
#include "fuzz/temp_folder.h"
#include "imaging/startup.h"
#include "platform/ui/fake_ui.h"

namespace {

using platform::ui::TComboStyle;
using platform::ui::TComponent;
using platform::ui::TComponentKind;

// What the settings file keeps of a control.
struct TState {
    std::string Name;
    std::string Text;
    int ItemIndex;
    bool Checked;
    int Position;
    bool operator==(const TState&) const = default;
};

std::vector<TState> Stored(const app::TfrmMain& form) {
    std::vector<TState> states;
    for (const TComponent* c : form.Components()) {
        if (c->Tag() == app::kTagNeverStored) continue;
        states.push_back({c->Name(), c->Text(), c->ItemIndex(), c->Checked(), c->Position()});
    }
    return states;
}

// Every control holds a value it can hold.
void CheckControls(const app::TfrmMain& form) {
    for (const TComponent* c : form.Components()) {
        const int count = static_cast<int>(c->Items().size());
        if (c->Kind() == TComponentKind::ComboBox && (c->ItemIndex() < -1 || c->ItemIndex() >= count)) std::abort();
        if (c->Kind() == TComponentKind::ComboBox && c->Style() == TComboStyle::DropDownList && c->ItemIndex() >= 0 &&
            c->Text() != c->Items()[static_cast<std::size_t>(c->ItemIndex())])
            std::abort();
        if (c->Kind() == TComponentKind::UpDown && (c->Position() < c->Min() || c->Position() > c->Max())) std::abort();
    }
}

// The window as the program makes it, over the settings file.
void CreateForm(app::TfrmMain& form, const std::string& file) {
    form.SettingsFileName = file;
    app::TMainFormStart start;
    start.Languages = {"en", "cs"};
    form.FormCreate(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The output formats offered are those the imaging library registers.
    static const bool initialised = (imaging::InitImagingLibrary(), true);
    static const TFuzzTempFolder folder("qv_fuzz_settings_");
    (void)initialised;
    const std::string file = folder.File("Quorvane2010.ini");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    platform::ui::FakeUi ui;
    app::TfrmMain form(ui);
    CreateForm(form, file);
    CheckControls(form);

    // A run reads the sizes and save options from the loaded boxes: a box
    // that holds no number is an error the run reports, nothing worse.
    app::TRunSnapshot snapshot = app::TakeRunSnapshot(form);
    for (const auto& [w, h] : {std::pair{4000, 3000}, std::pair{1, 1}, std::pair{3000, 65535}}) {
        try {
            app::ComputeTargetSize(snapshot.TargetSize, w, h);
        } catch (const base::Exception&) {
        }
    }
    for (const char* target : {"a.jpg", "a.png", "a.jp2", "a.tga", "a.bmp", "a.psd"}) {
        try {
            app::GetSaveOptionsForExt(target, snapshot.FormatSettings);
        } catch (const base::Exception&) {
        }
    }
    const std::vector<TState> loaded = Stored(form);
    const std::string pattern = form.FileNamePattern;

    const app::TMetadataInfo metadata = form.MetadataInfo;
    const base::TStringList knownNames = metadata.AllPars->Names();
    const app::THtmlGenSettings gallery = form.HtmlGenSettings;
    const app::TFontSettings text = form.Overlays.FontSettings;
    const app::TImageOutSettings logo = form.Overlays.ImageOutSettings;

    form.SaveToIni("");
    app::TfrmMain again(ui);
    CreateForm(again, file);
    if (Stored(again) != loaded || again.FileNamePattern != pattern) std::abort();
    // The metadata and gallery settings read back as they were loaded (the
    // thumbnail size is kept only while thumbnails are made).
    const app::TMetadataInfo& m = again.MetadataInfo;
    if (m.Export2Text != metadata.Export2Text || m.LoadAll != metadata.LoadAll || m.Format != metadata.Format ||
        m.Params != metadata.Params || m.AllPars->Names() != knownNames || m.CopyToTarget != metadata.CopyToTarget ||
        m.NewAuthor != metadata.NewAuthor || m.NewTitle != metadata.NewTitle || m.NewSubject != metadata.NewSubject ||
        m.NewComments != metadata.NewComments || m.AppendGPS != metadata.AppendGPS ||
        m.KeepThumbnail != metadata.KeepThumbnail)
        std::abort();
    const app::THtmlGenSettings& g = again.HtmlGenSettings;
    if (g.fIsThumbnails != gallery.fIsThumbnails || (g.fIsThumbnails && g.fMaxSize != gallery.fMaxSize) ||
        g.fPrefix != gallery.fPrefix || g.fPhotoInfo != gallery.fPhotoInfo || g.fIncludeGPS != gallery.fIncludeGPS ||
        g.fGoogleMaps != gallery.fGoogleMaps)
        std::abort();
    // The text and logo settings read back as they were loaded.
    if (again.Overlays.FontSettings != text || again.Overlays.ImageOutSettings != logo) std::abort();
    return 0;
}

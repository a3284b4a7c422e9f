// How the gallery unit plugs into the main window: its settings in the
// settings file, its dialog behind the ">>" button, the thumbnail and
// record of each image during the run, and the page at its end.

#include "app/common/get_text_form.h"
#include "app/common/unit_functions.h"
#include "app/engine/save_options.h"
#include "app/gallery/html_gen.h"
#include "app/window/main_form.h"
#include "base/exception.h"

namespace app {

void TfrmMain::BindGalleryUnit() {
    TIniPair& unit = SettingsHooks.Unit(TFeatureUnit::HtmlGen);
    if (!unit.Save && !unit.Load) {
        unit.Save = [this](platform::TIniFile& ini, std::string_view section) {
            SaveHtmlGenToIni(ini, section, HtmlGenSettings);
        };
        unit.Load = [this](platform::TIniFile& ini, std::string_view section) {
            HtmlGenSettings = LoadHtmlGenFromIni(ini, section);
        };
    }
    btGenerateHtmlSets.OnClick = [this](platform::ui::TComponent*) { btGenerateHtmlSetsClick(); };

    TPipelineHooks& hooks = Batch.PipelineHooks;
    if (!hooks.AddGalleryRecord) {
        hooks.AddGalleryRecord = [](const TRunSnapshot& run, TResampleThread& thread, const imaging::TImageData& image,
                                    const base::TStringList& list, THtmlGenInfo& record) {
            // The page shows JPEG thumbnails, PNG ones where the picture
            // has transparency, whatever format the images are written in.
            const bool transparent = run.Gallery.fIsThumbnails && ImageHasTransparency(image);
            record = MakeHtmlGenInfo(thread.TargetName, &list, run.Gallery, thread.CurrentImgID, run.Target,
                                     transparent);
            if (!run.Gallery.fIsThumbnails)
                return;
            // A thumbnail that cannot be written leaves its record without
            // it (the page then shows the image itself), and the run hears
            // why.
            bool written = false;
            try {
                written =
                    MakeHtmlThumbnail(image, thread.TargetName, run.Gallery, run.Filter, *run.Registry, transparent);
            } catch (...) {
                record.thumbs.clear();
                throw;
            }
            if (!written) {
                record.thumbs.clear();
                throw base::Exception("The thumbnail could not be made from the picture");
            }
        };
    }
    if (!Batch.Hooks.WriteGallery) {
        Batch.Hooks.WriteGallery = [this](THtmlGenList& list, const TRunSnapshot& run, TRunNotices& notices,
                                          bool stopped) {
            if (stopped) {
                list.Take();
                return;
            }
            THtmlIndexEnvironment environment;
            environment.AskText = [this](std::string_view caption, std::string_view prompt) {
                if (!frmGetText) frmGetText = std::make_unique<TfrmGetText>(Services(), Translate);
                return AskText(*frmGetText, caption, prompt);
            };
            environment.Translate = Translate;
            environment.ProgramVersion = ProgramVersion.empty() ? ReadProgramVersion() : ProgramVersion;
            environment.Now = NowDateTimeText();
            environment.NotWritten = [&notices](const std::string& why) { notices.Add("index.html", why); };
            WriteHtmlIndex(list, run.Target, run.Gallery, environment);
        };
    }
}

void TfrmMain::btGenerateHtmlSetsClick() {
    if (!frmHtmlGenSets) frmHtmlGenSets = std::make_unique<TfrmHtmlGenSets>(Services(), Translate, HtmlGenSettings);
    frmHtmlGenSets->ShowModal();
}

}  // namespace app

/*
 * Takes the main window from creation to destruction. FormCreate reads the source argument, fills
 * the lists, loads the settings and only then binds the handlers; the first FormActivate scales
 * the window, shows pending notices and starts the first reload of the source files. FormClose
 * saves the settings and FormDestroy finishes the teardown. Files is shared with a loader thread,
 * so the code that empties the list or tears the window down ends the loader first.
 */
#include "app/window/program_startup.h"

#include <cmath>

#include "app/common/format_info.h"
#include "app/window/main_form.h"
#include "app/common/message_box.h"
#include "app/engine/save_options.h"
#include "app/common/unit_functions.h"
#include "base/strings.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;

namespace {

constexpr int kDesignPixelsPerInch = 96;
// The run panel stands this far below the Start button.
constexpr int kRunPanelGap = 8;
constexpr std::string_view kMessageCaption = "Quorvane";
constexpr int kKeyEnter = 13;

// The length of s cut to at most max bytes without splitting a UTF-8
// sequence.
std::size_t CutPoint(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s.size();
    // s[cut] is the first byte to be dropped. While it is a continuation byte, the cut lies inside
    // a character and moves back to its lead byte: for the bytes 61 C3 A9 and max 2, s[2] is A9,
    // so the result is 1.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// num is a percentage, and halves round away from zero: Scaled(75, 125) is 93.75 and gives 94.
int Scaled(int v, int num) { return static_cast<int>(std::lround(static_cast<double>(v) * num / 100.0)); }

// The language the catalogue uses, or the box's choice when no catalogue
// is attached.
std::string InterfaceLanguage(const TSettingsHooks& hooks, const TComponent& languageBox) {
    return hooks.CurrentLanguage ? hooks.CurrentLanguage() : languageBox.Text();
}

}  // namespace

std::string SourceFromArguments(const base::TStringList& Arguments) {
    if (Arguments.empty()) return {};
    const std::string_view first = Arguments.front();
    // substr clamps to the length, so an argument shorter than the prefix merely compares unequal.
    // "/src:C:\a" yields "C:\a", "/SRC:C:\a" yields "".
    if (first.substr(0, kSourceArgument.size()) != kSourceArgument) return {};
    const std::string_view rest = first.substr(kSourceArgument.size());
    return std::string(rest.substr(0, CutPoint(rest, kMaxSourceArgument)));
}

std::string VersionCheckUrl(std::string_view Version, int NumRuns, std::string_view Language,
                            std::string_view InstallID) {
    return std::string(kVersionCheckUrl) + "?vs=" + UrlQueryValue(Version) + "&r=" + std::to_string(NumRuns) +
           "&lngp=" + UrlQueryValue(Language.substr(0, 2)) + "&ii=" + UrlQueryValue(InstallID);
}

std::string HomePageUrl(std::string_view Language) {
    // Only the first two bytes count, so "cs-CZ" also gets the Czech page; an empty language gets
    // the English one.
    return std::string(kHomePageUrl) + (Language.substr(0, 2) == "cs" ? "?lngp=cs" : "?lngp=en");
}

// ---------------------------------------------------------------------------

TfrmMain::~TfrmMain() {
    // The loader may be waiting for this thread; it must be served until
    // it ends, before Files and the controls it reports to go away.
    if (SourceReloadThread) SourceReloadThread->Terminate();
    EndLoader();
}

void TfrmMain::FormCreate(const TMainFormStart& Start) {
    QuittingTheProgram = false;
    InputParams = SourceFromArguments(Start.Arguments);
    if (Start.Translate) Translate = Start.Translate;

    // The loader must have ended before Files is emptied, as in the destructor.
    EndLoader();
    Files.clear();
    LoadingFromIni = false;
    MainFormMode = TMainFormMode::moAdvanced;

    SetWidth(2 * pnlTop.Left() + pnlTop.Width());
    pnlResampling.SetVisible(false);
    pnlResampling.SetTop(btStart.Top() + btStart.Height() + kRunPanelGap);
    // Uses the Top set just above: the window ends where the hidden run panel begins, so the panel
    // lies outside it until the height grows.
    SetHeight(pnlResampling.Top());
    FirstApplicationRun = false;

    for (TComponent* page : {&tsMainSettings, &tsFormatSettings, &tsExtras, &tsOthers})
        page->SetColor(platform::ui::kClWhite);
    pgSettings.SetColor(Color());

    // A routine already set from outside is kept. This default captures the window, so it must not
    // be called after the window is gone.
    if (!SettingsHooks.FillColorFormatList) {
        SettingsHooks.FillColorFormatList = [this] {
            base::TStringList items = cmbTargetDataFormat.Items();
            std::int32_t index = cmbTargetDataFormat.ItemIndex();
            FillColorFormatList(items, index, Tr(kKeepOriginal));
            // Starts at 1 because the "keep original" text went through Tr before it was handed
            // over; translating it again would look up an already translated text.
            for (std::size_t i = 1; i < items.size(); ++i) items[i] = Tr(items[i]);
            cmbTargetDataFormat.SetItems(std::move(items));
            cmbTargetDataFormat.SetItemIndex(index);
        };
    }
    if (SettingsHooks.ShowResampleToPanel) SettingsHooks.ShowResampleToPanel(false);
    SettingsHooks.FillColorFormatList();
    pgSettings.SetItemIndex(0);
    {
        // The designed "same as original" first, then every format that
        // can save.
        base::TStringList items{cmbOutputFormat.Items().empty() ? std::string() : cmbOutputFormat.Items().front()};
        std::int32_t index = 0;
        FillOutputFormatList(items, index, GetFormatInfoArray());
        SeparatedListOfFileFormats = SeparatedListOfSourceExtensions(GetFormatInfoArray());
        cmbOutputFormat.SetItems(std::move(items));
        cmbOutputFormat.SetItemIndex(index);
    }

    if (Start.Translate) {
        m_retranslator = std::make_unique<TTP_Retranslator>(Translate);
        m_retranslator->GlobalIgnoreClassProperty("TRadioGroup", "Items");
        // The entries are language codes, "en" among them, not texts. Without this a later Execute
        // from RetranslateWindow would take them for translatable items.
        m_retranslator->Ignore("cmbLNGP", "Items");
        // Names of formats, but for the first item.
        m_retranslator->Ignore("cmbOutputFormat", "Items");
        m_retranslator->TranslateComponent(*this);
        TranslateSameAsOriginal();
    }

    LanguageList = Start.Languages;
    // Puts "en" at index 0 exactly once: {"cs", "en", "de"} becomes {"en", "cs", "de"}, and an
    // empty list becomes {"en"}. FormActivate tests for index 0.
    if (LanguageList.empty() || LanguageList.front() != "en") {
        std::erase(LanguageList, std::string("en"));
        LanguageList.insert(LanguageList.begin(), "en");
    }
    cmbLNGP.SetItems(LanguageList);

    TIniPair& fileNames = SettingsHooks.Unit(TFeatureUnit::FileName);
    // Filled only when both routines are empty, so a pair supplied from outside is never mixed
    // with these. It has to stand before LoadFromIni below.
    if (!fileNames.Save && !fileNames.Load) {
        fileNames.Save = [this](platform::TIniFile& ini, std::string_view section) {
            SaveFileNameToIni(ini, section, FileNamePattern);
        };
        fileNames.Load = [this](platform::TIniFile& ini, std::string_view section) {
            FileNamePattern = LoadFileNameFromIni(ini, section);
        };
    }
    LoadFromIni("");
    if (Hooks.ApplyLayoutMode) Hooks.ApplyLayoutMode();

    // Comes after the lists and settings are in place, so filling the controls during creation
    // runs none of the handlers bound here. Dropped files are accepted last, once OnDropFiles is
    // set.
    BindHandlers();
    CreateForms();
    BindBrowser();
    SetAcceptFiles(true);
}

// The dialogs may not exist yet, hence the null checks; FileNameSets, for one, builds its dialog
// at first use with Translate. Without a translation at creation there is no m_retranslator
// either.
void TfrmMain::RetranslateWindow() {
    if (m_retranslator) m_retranslator->Execute();
    if (frmFileNameSets) frmFileNameSets->Retranslate();
    if (frmMetadataSettings) frmMetadataSettings->Retranslate();
    if (frmHtmlGenSets) frmHtmlGenSets->Retranslate();
    if (frmGPSCoordinates) frmGPSCoordinates->Retranslate();
    if (frmGetText) frmGetText->Retranslate();
    if (Overlays.frmTextoutSets) Overlays.frmTextoutSets->Retranslate();
    if (Overlays.frmImageOutSets) Overlays.frmImageOutSets->Retranslate();
    if (frmBrowser) frmBrowser->Retranslate();
}

void TfrmMain::ScaleWindow(double Factor) {
    const int num = static_cast<int>(base::Round(Factor * 100));
    for (TComponent* c : Components()) {
        c->SetBounds(Scaled(c->Left(), num), Scaled(c->Top(), num), Scaled(c->Width(), num),
                     Scaled(c->Height(), num));
        platform::ui::TFont font = c->Font();
        font.Size = Scaled(font.Size, num);
        c->SetFont(font);
    }
    SetBounds(Left(), Top(), Scaled(Width(), num), Scaled(Height(), num));
}

void TfrmMain::FormActivate() {
    if (!FirstActivation) return;
    FirstActivation = false;  // a box shown below activates the window again

    const int ppi = Services().ScreenPixelsPerInch();
    // At 120 pixels per inch the factor is 120 / 96 = 1.25. A reported zero or negative value
    // leaves the window at its designed size.
    if (ppi != kDesignPixelsPerInch && ppi > 0) {
        ScaleFactorX = ScaleFactorY = static_cast<double>(ppi) / kDesignPixelsPerInch;
        ScaleWindow(ScaleFactorX);
    }

    SetCaption(std::string(kApplicationTitle) + " vs " + ProgramVersion);

    if (!SettingsNotice.empty()) {
        QvBox(SettingsNotice, kMessageCaption, platform::ui::kMbIconExclamation);
        SettingsNotice.clear();
    }

    if (FirstApplicationRun) {
        // The preset is saved before the welcome window opens, so it holds the settings as they
        // were before any choice made there.
        if (Hooks.SaveDefaultPreset) Hooks.SaveDefaultPreset(Tr("Default"));
        if (Hooks.ShowWelcome) Hooks.ShowWelcome(cmbLNGP.Items());
        FirstApplicationRun = false;
    }

    if (cmbLNGP.ItemIndex() == 0 && SettingsHooks.ApplyLanguage) SettingsHooks.ApplyLanguage();

    ReloadSourceFiles();

    // True on every tenth run: when NumRuns is 9, 19, 29 and so on.
    if (NumRuns % 10 == 9) {
        Services().OpenUrl(
            VersionCheckUrl(ProgramVersion, NumRuns, InterfaceLanguage(SettingsHooks, cmbLNGP), InstallID));
    }
}

// The order matters: the loader ends first, then an open browser closes so that its edits are
// done, then the settings are saved. Files is emptied last, since the browser works over it. A
// failed save does not stop the steps after it.
void TfrmMain::FormClose() {
    // The list is about to go: a loader must not hand one over afterwards.
    if (SourceReloadThread) SourceReloadThread->Terminate();
    EndLoader();
    // An open browser keeps its edits until it closes: it closes first.
    if (frmBrowser && frmBrowser->Visible()) frmBrowser->Close();
    try {
        SaveToIni("");
    } catch (const std::exception& e) {
        // Closing goes on; the user learns that the settings were not kept.
        QvBox(Tr("The settings could not be saved.") + "\r\n\r\n" + e.what(), kMessageCaption,
              platform::ui::kMbIconExclamation);
    }
    if (Hooks.ReleasePresets) Hooks.ReleasePresets();
    Files.clear();
}

void TfrmMain::FormDestroy() {
    // No more drops may arrive while the window is torn down. Ending the loader again covers a
    // window destroyed without FormClose having run.
    SetAcceptFiles(false);
    if (SourceReloadThread) SourceReloadThread->Terminate();
    EndLoader();
    frmWelcomeForm.reset();
}

void TfrmMain::btBrowserClick() {
    // The browser opens over Files, so the loader has to be out of the way first.
    WaitForThreadToStop();
    if (Hooks.Browse) Hooks.Browse();
}

void TfrmMain::btWebPageClick() {
    Services().OpenUrl(HomePageUrl(InterfaceLanguage(SettingsHooks, cmbLNGP)));
}

// Builds the dialog at first use and returns the same one afterwards. The language is passed as a
// function, so the dialog can ask for the current one instead of being tied to the one in use at
// creation.
TfrmFileNameSets& TfrmMain::FileNameSets() {
    if (!frmFileNameSets) {
        frmFileNameSets = std::make_unique<TfrmFileNameSets>(
            Services(), Translate,
            [this] { return InterfaceLanguage(SettingsHooks, cmbLNGP); },
            FileNamePattern);
    }
    return *frmFileNameSets;
}

void TfrmMain::btConvertFileNamesClick() {
    TfrmFileNameSets& dialog = FileNameSets();
    // front() needs a non-empty list; without files the dialog keeps the example it has.
    if (!Files.empty()) dialog.SetExampleName(Files.front()->FileName, OutputExtension(cmbOutputFormat));
    dialog.ShowModal();
}

void TfrmMain::BindHandlers() {
    OnActivate = [this](TComponent*) { FormActivate(); };
    OnClose = [this](TComponent*) { FormClose(); };
    OnDropFiles = [this](TComponent*, const base::TStringList& files) { WMDropFiles(files); };
    SettingsHooks.ReloadSourceFiles = [this] { ReloadSourceFiles(); };
    Batch.Hooks.LoaderRunning = [this] { return LoaderRunning(); };
    // Only asks the loader to stop; unlike FormClose it does not call EndLoader.
    Batch.Hooks.StopLoader = [this] {
        if (SourceReloadThread) SourceReloadThread->Terminate();
    };

    cmbSource.OnExit = [this](TComponent*) { cmbSourceExit(); };
    cmbTarget.OnExit = [this](TComponent*) { cmbTargetExit(); };
    // Enter takes what was typed as leaving the box does; it is not the
    // Start button's key here, which would run on the old source.
    cmbSource.OnKeyPress = [this](TComponent*, int& key) {
        constexpr int kKeyPaste = 22;  // Ctrl+V
        // The key is swallowed only when files were pasted; otherwise it passes on to the box as
        // an ordinary paste.
        if (key == kKeyPaste && PasteSourceFiles()) key = 0;
        if (key == kKeyEnter) {
            key = 0;
            cmbSourceExit();
        }
    };
    cmbTarget.OnKeyPress = [this](TComponent*, int& key) {
        if (key == kKeyEnter) {
            key = 0;
            cmbTargetExit();
        }
    };
    const auto reloadUnlessLoading = [this](TComponent*) {
        // Values set while the settings load start no reload; FormActivate does one itself
        // afterwards.
        if (!LoadingFromIni) ReloadSourceFiles();
    };
    chkIncludeSubdirs.OnClick = reloadUnlessLoading;
    cmbSortImagesBy.OnChange = reloadUnlessLoading;
    chkKeepStructureDir.OnClick = [this](TComponent*) {
        if (LoadingFromIni || !chkKeepStructureDir.Checked() || CountListItems(cmbSource.Text()) <= 1) return;
        QvBox(Tr("Cannot keep directories structure if more than 1 segment in source"), kMessageCaption,
              platform::ui::kMbIconExclamation);
        // Should this raise OnClick again, the handler returns at once because the box is no
        // longer checked.
        chkKeepStructureDir.SetChecked(false);
    };

    btSelectSource.OnClick = [this](TComponent*) { btSelectSourceClick(); };
    btSelectTarget.OnClick = [this](TComponent*) { btSelectTargetClick(); };
    btBrowser.OnClick = [this](TComponent*) { btBrowserClick(); };
    btWebPage.OnClick = [this](TComponent*) { btWebPageClick(); };
    btConvertFileNames.OnClick = [this](TComponent*) { btConvertFileNamesClick(); };
    cmbLNGP.OnChange = [this](TComponent*) {
        if (SettingsHooks.ApplyLanguage) SettingsHooks.ApplyLanguage();
    };
    cmbResampleTo.OnChange = [this](TComponent*) {
        if (SettingsHooks.ShowResampleToPanel) SettingsHooks.ShowResampleToPanel(false);
    };
    // Each box of a pair follows the other: the second stands in the
    // compact layout.
    const auto pair = [](TComponent& a, TComponent& b) {
        // Copies the index, not the text, so both boxes must list the same items in the same
        // order. The references captured are to the window's own boxes and stay valid after pair
        // returns.
        a.OnChange = [&b, &a](TComponent*) { b.SetItemIndex(a.ItemIndex()); };
        b.OnChange = [&a, &b](TComponent*) { a.SetItemIndex(b.ItemIndex()); };
    };
    pair(cmbAutoReplace, cmbAutoReplace2);
    pair(cmbFilterToApply, cmbFilterToApply2);
}

}  // namespace app

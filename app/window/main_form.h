#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/browser_form.h"
#include "app/engine/batch_dispatcher.h"
#include "app/engine/run_window.h"
#include "app/file_names/file_name_pattern.h"
#include "app/file_names/file_name_sets_form.h"
#include "app/common/get_text_form.h"
#include "app/gallery/html_gen.h"
#include "app/gallery/html_gen_sets_form.h"
#include "app/gps/gps_coordinates_form.h"
#include "app/metadata_output/metadata_info.h"
#include "app/metadata_output/metadata_settings_form.h"
#include "app/engine/file_size_ratio.h"
#include "app/overlays/overlay_unit.h"
#include "app/scanner/acquire_image.h"
#include "app/scanner/scanned_pages.h"
#include "app/system_actions/system_actions.h"
#include "app/window/files_list.h"
#include "app/window/files_loader.h"
#include "app/window/program_startup.h"
#include "app/window/run_notices_form.h"
#include "app/common/retranslator.h"
#include "app/dropped_files/drag_drop_question.h"
#include "app/presets/presets.h"
#include "app/welcome/welcome_form.h"
#include "app/window/settings_persistence.h"
#include "platform/install_id.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The two layouts of the main window, stored as "MainFormMode".
enum class TMainFormMode { moAdvanced = 0, moCompact = 1 };

/// The main window: every control in its designed place, its settings kept in the
/// settings file, and the state the other units of the program share with it.
class TfrmMain : public platform::ui::TForm, public TRunWindow {
public:
    explicit TfrmMain(platform::ui::UiServices& ui);

    /// Saves every setting to Section (empty: the settings section) of the
    /// settings file and writes the file; raises base::Exception when it
    /// cannot be written (the old file stays). Of what lies outside a
    /// preset's own sections, only what this window changed since it last
    /// read or wrote the file is written: what another window of the
    /// program saved meanwhile stays. The learned file-size ratios of both
    /// are kept; the preset list is not written here (every change of it is
    /// written at once).
    void SaveToIni(std::string_view Section);
    /// Loads every setting from Section (empty: the settings section, and
    /// then FirstApplicationRun tells whether there were any). Counts one
    /// more run. A missing, unreadable or malformed file leaves the designed
    /// values; at start-up a file that could not be read is first set aside
    /// and SettingsNotice says where it went.
    void LoadFromIni(std::string_view Section);
    /// Makes InstallID from this machine's information when it is empty.
    void MakeInstallID();

    /// The settings file; empty means GetSettingsFileName().
    std::string SettingsFileName;
    TSettingsHooks SettingsHooks;
    /// Where MakeInstallID reads the machine's information.
    std::function<platform::TSystemInformationBlock()> ReadSystemInformationBlock = platform::SystemInformationBlock;

    /// Set while settings are loaded: change handlers do nothing meanwhile.
    bool LoadingFromIni = false;
    TMainFormMode MainFormMode = TMainFormMode::moAdvanced;
    /// No settings were found at the last load of the settings section.
    bool FirstApplicationRun = false;
    /// What the first activation tells once about a settings file that
    /// could not be read; empty when all was well.
    std::string SettingsNotice;
    /// Program starts so far, this one included once the settings loaded.
    int NumRuns = 0;
    std::string InstallID;
    std::string ProgramVersion;

    platform::ui::TComponent& pnlTop;
    platform::ui::TComponent& pnlLeft;
    platform::ui::TComponent& lbResampleTo;
    platform::ui::TComponent& cmbResampleTo;
    platform::ui::TComponent& lbOutputFileFormat;
    platform::ui::TComponent& cmbOutputFormat;
    platform::ui::TComponent& pnlResolution;
    platform::ui::TComponent& cmbResolution;
    platform::ui::TComponent& pnlPercent;
    platform::ui::TComponent& lbPercent;
    platform::ui::TComponent& edPercent;
    platform::ui::TComponent& pnlWidthHeight;
    platform::ui::TComponent& lbWidth;
    platform::ui::TComponent& edWidth;
    platform::ui::TComponent& lbHeight;
    platform::ui::TComponent& edHeight;
    platform::ui::TComponent& pnlLength;
    platform::ui::TComponent& lbLength;
    platform::ui::TComponent& edLength;
    platform::ui::TComponent& pnlFileSize;
    platform::ui::TComponent& lbFileSize;
    platform::ui::TComponent& edFileSize;
    platform::ui::TComponent& pnlPhotoSize;
    platform::ui::TComponent& lbPhotoSize;
    platform::ui::TComponent& cmbPhotoSize;
    platform::ui::TComponent& lbPhotoQuality;
    platform::ui::TComponent& cmbPhotoQuality;
    platform::ui::TComponent& lbPhotoCut;
    platform::ui::TComponent& cmbPhotoCut;
    platform::ui::TComponent& chkCanEnlarge;
    platform::ui::TComponent& pgSettings;
    platform::ui::TComponent& tsMainSettings;
    platform::ui::TComponent& tsFormatSettings;
    platform::ui::TComponent& tsExtras;
    platform::ui::TComponent& tsOthers;
    platform::ui::TComponent& lbResampleFilter;
    platform::ui::TComponent& cmbResampleFilter;
    platform::ui::TComponent& lbFilterToApply;
    platform::ui::TComponent& cmbFilterToApply;
    platform::ui::TComponent& lbTargetDataFormat;
    platform::ui::TComponent& cmbTargetDataFormat;
    platform::ui::TComponent& chkAutorotate;
    platform::ui::TComponent& lbPresets;
    platform::ui::TComponent& cmbPresets;
    platform::ui::TComponent& btPresetDelete;
    platform::ui::TComponent& lbAutoReplace;
    platform::ui::TComponent& cmbAutoReplace;
    platform::ui::TComponent& gbJpeg;
    platform::ui::TComponent& lbJpegQuality;
    platform::ui::TComponent& edJpegQuality;
    platform::ui::TComponent& udJpegQuality;
    platform::ui::TComponent& chkJpegProgressive;
    platform::ui::TComponent& chkJpeg2000LossLess;
    platform::ui::TComponent& gbPNG;
    platform::ui::TComponent& lbPNGPrefilter;
    platform::ui::TComponent& cmbPNGPrefilter;
    platform::ui::TComponent& lbPNGCompressLevel;
    platform::ui::TComponent& edPNGCompressLevel;
    platform::ui::TComponent& udPNGCompressLevel;
    platform::ui::TComponent& gbPhotoshop;
    platform::ui::TComponent& chkPSDLayer;
    platform::ui::TComponent& gbTarga;
    platform::ui::TComponent& chkTargaRLE;
    platform::ui::TComponent& gbBmp;
    platform::ui::TComponent& chkBmpRLE;
    platform::ui::TComponent& chkGenerateHtml;
    platform::ui::TComponent& btGenerateHtmlSets;
    platform::ui::TComponent& chkConvertFileName;
    platform::ui::TComponent& btConvertFileNames;
    platform::ui::TComponent& chkExportMetadata;
    platform::ui::TComponent& btMetadataSets;
    platform::ui::TComponent& chkWriteText;
    platform::ui::TComponent& btWriteText;
    platform::ui::TComponent& chkWriteImage;
    platform::ui::TComponent& btWriteImage;
    platform::ui::TComponent& chkGPSCoordinates;
    platform::ui::TComponent& btGPSCoordinates;
    platform::ui::TComponent& chkKeepStructureDir;
    platform::ui::TComponent& chkPowerOffOnEnd;
    platform::ui::TComponent& chkUnixFilenames;
    platform::ui::TComponent& lbSortImagesBy;
    platform::ui::TComponent& cmbSortImagesBy;
    platform::ui::TComponent& lbDefaultSubdirectory;
    platform::ui::TComponent& edDefaultSubdirectory;
    platform::ui::TComponent& chkDefultSubdirOnSourceChange;
    platform::ui::TComponent& chkProgramInContextMenu;
    platform::ui::TComponent& lbNumOfThreads;
    platform::ui::TComponent& cmbNumOfThreads;
    platform::ui::TComponent& chkIgnoreErrors;
    platform::ui::TComponent& lbSource;
    platform::ui::TComponent& cmbSource;
    platform::ui::TComponent& btSelectSource;
    platform::ui::TComponent& lbTarget;
    platform::ui::TComponent& cmbTarget;
    platform::ui::TComponent& btSelectTarget;
    platform::ui::TComponent& chkIncludeSubdirs;
    platform::ui::TComponent& lbFilesToResampleTitle;
    platform::ui::TComponent& lbFilesToResample;
    platform::ui::TComponent& lbFilterToApply2;
    platform::ui::TComponent& cmbFilterToApply2;
    platform::ui::TComponent& lbAutoReplace2;
    platform::ui::TComponent& cmbAutoReplace2;
    platform::ui::TComponent& btCompactMode;
    platform::ui::TComponent& btAdvanced;
    platform::ui::TComponent& lbLanguage;
    platform::ui::TComponent& cmbLNGP;
    platform::ui::TComponent& btWebPage;
    platform::ui::TComponent& btBrowser;
    platform::ui::TComponent& btStart;
    platform::ui::TComponent& btStopResampling;
    platform::ui::TComponent& lbBlank_at_Pos_400;
    platform::ui::TComponent& pnlResampling;
    platform::ui::TComponent& pbResampleProgress;
    platform::ui::TComponent& lbTimeLeft;
    platform::ui::TComponent& lbResamplingTimeLeft;
    platform::ui::TComponent& mnSelectSource;
    platform::ui::TComponent& dlgOpenSource;
    platform::ui::TComponent& dlgOpenDir;
    platform::ui::TComponent& dlgTarget;
    /// The run panel's rows 1..8 at index 0..7: the caption "Thread n:",
    /// the first and the second status line.
    std::array<platform::ui::TComponent*, 8> lbThread{};
    std::array<platform::ui::TComponent*, 8> lbThreadText{};
    std::array<platform::ui::TComponent*, 8> lbThreadText2{};

    /// Shows the parameter panel of the mode chosen in cmbResampleTo (none
    /// for "Carbon copy") and hides the others; "Can enlarge" goes with a
    /// panel in the advanced layout. The first call, and every call with
    /// Relayout, also puts the panels and the check box in their places
    /// below cmbResampleTo, scaled by the layout factors.
    void ShowResampleToPanel(bool Relayout);
    /// The parameter panel of a "Resample to" item; nullptr for none.
    platform::ui::TComponent* ResampleToPanel(int ItemIndex);

    // ---------------------------------------------------------------------
    // Layout modes, the settings tabs and the interface language
    // (layout_modes.cpp).

    /// One control the layouts move: its advanced and compact places (design
    /// pixels; 0 0 until first known) and whether each layout shows it.
    struct TObjectToMove {
        platform::ui::TComponent* Control = nullptr;
        std::string_view Name;
        base::TPoint OldPos;
        base::TPoint NewPos;
        bool ShowCompact = false;
        bool ShowAdvanced = false;
    };
    /// The controls the two layouts place differently, in the order they
    /// are placed (a label's box follows it).
    std::vector<TObjectToMove> ObjectsToMove;
    /// Handler of "Compact" and "Advanced"; any other sender (none: the
    /// window's creation) lays the window out for the current mode. The
    /// compact layout resets the options it hides to safe values.
    void btCompactAdvancedClick(platform::ui::TComponent* Sender);
    /// Enables or disables the inputs of Container and of the panels, pages
    /// and groups inside it, except the run panel and the home-page button.
    void SetControlsEnabled(platform::ui::TComponent& Container, bool Enabled);
    /// Switches to the language chosen in cmbLNGP: every window is
    /// translated again (selections kept), the language list refilled with
    /// the same index, and the catalogue's translator is named.
    void cmbLNGPChange();
    /// The item texts of the radio groups the program fills itself.
    void SetRadioGroupTexts();
    /// Draws a settings tab: the active one in FrontColor, the others with
    /// a light gradient, the caption centred.
    void pgSettingsDrawTab(platform::ui::TCanvas& Canvas, int TabIndex, const base::TRect& Rect, bool Active);
    /// The colour of the settings pages and of the active tab.
    platform::ui::TColor pgSettingsFrontColor = platform::ui::kClWhite;

    /// The settings file this window reads and writes.
    std::string OpenSettingsFileName() const;

private:
    /// The settings the source list is made from: a change of any of them
    /// outdates the list.
    struct TListShape {
        std::string Source;
        std::string Target;
        bool IncludeSubdirs = false;
        int SortBy = 0;
        bool operator==(const TListShape&) const = default;
    };
    TListShape ListShape() const;
    void PresetChosen();
    void InitObjectsToMove();
    /// The first item of the output formats, "* (Same as original)", in
    /// the interface language (the others are names of formats).
    void TranslateSameAsOriginal();
    bool m_resampleToPanelsPlaced = false;
    void SelectLanguage(std::string_view code);

    // ---------------------------------------------------------------------
    // The source file list and its loader (files_loader.cpp), the window's
    // start-up, activation, closing and small handlers (program_startup.cpp).
public:
    /// Stops a loader that still runs before the window's parts go away.
    ~TfrmMain() override;
    /// Builds what the table of controls cannot: the command line, translation,
    /// language list, stored settings, the handlers. Call once, first.
    void FormCreate(const TMainFormStart& Start);
    /// Does its work at the first activation only.
    void FormActivate();
    /// Saves the settings and lets the source list go.
    void FormClose();
    void FormDestroy();
    /// Translates the window's texts again after a change of language.
    void RetranslateWindow();

    /// Starts listing the source files again (stopping a loader that runs).
    void ReloadSourceFiles();
    /// The controls that depend on the subfolder choice follow it: "Keep
    /// directories structure" means nothing without subfolders.
    void FollowListSettings();
    /// The loader's body (on the loader's thread).
    void LoadFilesThreadExecute(TLoadFilesThread& Thread, const TLoadFilesSettings& Settings);
    /// Sorts Files by the key chosen in cmbSortImagesBy.
    void SortFiles();
    /// The count label's text; the browser is offered unless it is "0" or "?".
    void ShowReloadedSourceFiles(const std::string& Status);
    /// Waits until no loader runs, handling messages meanwhile.
    void WaitForThreadToStop();
    /// True while a loader runs.
    bool LoaderRunning() const;
    /// Target := the source's folder + edDefaultSubdirectory, when wanted.
    void SetDefaultTarget();
    void cmbSourceExit();
    void cmbTargetExit();
    /// Ctrl+V in the source box with files on the clipboard.
    bool PasteSourceFiles();
    /// Files dropped on the window.
    void WMDropFiles(const base::TStringList& Dropped);
    /// The items of mnSelectSource; Append adds to the source.
    void SelectSourceFiles(bool Append);
    void SelectSourceDirectory(bool Append);
    void SelectScanner();
    /// btSelectSource: offers the items of mnSelectSource.
    void btSelectSourceClick();
    void btSelectTargetClick();
    void btBrowserClick();
    void btWebPageClick();
    /// The file-name dialog, with the first source file as its example.
    void btConvertFileNamesClick();
    /// The file-name dialog, made when first needed.
    TfrmFileNameSets& FileNameSets();
    /// The folder of the first listed file, or the root.
    std::string GetSourceDirectory() const;
    /// True while a batch run uses Files: sources stay as they are.
    bool IsResampling() const;

    /// The loader; kept after its body ends until the next one replaces it.
    std::unique_ptr<TLoadFilesThread> SourceReloadThread;
    /// Loaders started so far: tells one listing from the next, where the
    /// address of a new loader may be the one a stopped loader had.
    std::uint64_t LoaderGeneration = 0;
    /// The source text the file list was last made for: leaving the source
    /// box with this text unchanged neither lists again nor moves the target.
    std::string ListedSource;
    bool fSortingByPhotoTaken = false;
    /// ";ext;...;" of the extensions the loader lists.
    std::string SeparatedListOfFileFormats;
    /// The command-line source waiting for the first activation.
    std::string InputParams;
    bool FirstActivation = true;
    /// The interface scale set at the first activation.
    double ScaleFactorX = 1.0;
    double ScaleFactorY = 1.0;
    TMainFormHooks Hooks;
    /// The languages given at creation, "en" first.
    base::TStringList LanguageList;
    /// Made when first needed.
    std::unique_ptr<TfrmFileNameSets> frmFileNameSets;
    std::unique_ptr<TfrmMetadataSettings> frmMetadataSettings;
    std::unique_ptr<TfrmHtmlGenSets> frmHtmlGenSets;
    std::unique_ptr<TfrmGetText> frmGetText;
    /// The metadata dialog (metadata_unit.cpp), its choices translated first.
    void btMetadataSetsClick();
    /// The gallery dialog (gallery_unit.cpp).
    void btGenerateHtmlSetsClick();
    /// The GPS dialog (app/gps/gps_unit.cpp).
    void btGPSCoordinatesClick();
    std::unique_ptr<TfrmGPSCoordinates> frmGPSCoordinates;

    // ---- The dialogs of the main window (main_dialogs.cpp) ----
    /// The preset list and the preset dialog.
    TPresets Presets{*this};
    std::unique_ptr<TfrmDragDropFilesQuestion> frmDragDropFilesQuestion;
    /// Shown at the first start; gone with the main window.
    std::unique_ptr<TfrmWelcomeForm> frmWelcomeForm;
    /// Makes the dialogs the program keeps for its whole run, once each.
    void CreateForms();
    /// The other windows of the program that exist now.
    std::vector<platform::ui::TForm*> DialogForms() const;
    /// The dropped-files question, made when first needed.
    TfrmDragDropFilesQuestion& DragDropFilesQuestion();
    /// Makes the welcome window if needed, gives it the language list and
    /// shows it without waiting.
    void ShowWelcome();

private:
    /// Binds the layout, language, preset and dialog handlers.
    void BindDialogs();
    /// Translates the dialogs of main_dialogs.cpp again.
    void RetranslateOwnDialogs();
    void BindHandlers();
    void ScaleWindow(double Factor);
    /// Waits for the loader's end and lets it go.
    void EndLoader();
    /// Stops the loader and starts one for the current source.
    void StartLoader();

    /// Set by the loader's body as its last act: from then on it calls
    /// nothing on the UI thread and can be joined.
    std::atomic<bool> fLoaderDone{true};
    /// A listing is being started; a request meanwhile sets m_reloadAgain.
    bool m_reloading = false;
    bool m_reloadAgain = false;
    std::unique_ptr<TTP_Retranslator> m_retranslator;

    // ---- The batch run: the window's side (run_panel.cpp); the run itself
    // is the engine's (app/engine/batch_dispatcher.cpp) ----
public:
    /// The source files of the next run, in processing order.
    TFilesListArray Files;
    /// The target file-name pattern of the file-name unit.
    std::string FileNamePattern{kDefaultFileNamePattern};
    /// The metadata unit's settings: the export and the write-back.
    TMetadataInfo MetadataInfo;
    /// The gallery unit's settings.
    THtmlGenSettings HtmlGenSettings;
    /// The GPS unit's settings: the GPX folder and the time shift.
    TGPSSettings GPSSettings;
    /// The points of the GPX files as last loaded (at the start of a run);
    /// never changed once loaded, so a run may go on reading them.
    std::shared_ptr<const TGPSPointList> GPSCoordinatesList;
    /// The learned bytes per megapixel of the "Filesize" mode.
    TFileSizeRatios FileSizeRatios;
    /// The user confirmed closing while a process ran.
    bool QuittingTheProgram = false;
    /// Translates the texts the run shows.
    TTranslateFunc Translate = [](std::string_view text) { return std::string(text); };

    /// Start: checks the input and starts the workers; nothing while a run
    /// exists.
    void StartResampling();
    /// Hands the next file of the worker's run to worker ThreadID (UI
    /// thread); a run that has ended hands out nothing.
    void ResampleNextID(TBatchRun& Run, TNextFile& next, int ThreadID);
    /// A status row of the worker's run, or a box (UI thread); none for the
    /// window's own rows.
    void ResampleThreadCallBack(TBatchRun* Run, int ThreadID, const std::string& Status1, const std::string& Status2);
    /// Stop: asks the workers to finish their image, or gives them up.
    void btStopResamplingClick();
    /// Whether the window may close; stops a running process when the user agrees.
    bool FormCloseQuery();

    // The run panel, as the run shows itself.
    TTranslateFunc RunTranslate() const override;
    void ShowRunRow(int ThreadID, const std::string& Text1, const std::string& Text2, bool Red) override;
    void ShowRunProgress(int Percent) override;
    void ShowRunTimeLeft(const std::string& Text) override;
    void ShowRunStarted() override;
    void ShowRunEnded() override;
    void ShowRunNotices(std::vector<TRunNotice> Notices) override;
    /// The window that names what a run did not do as asked; made at the
    /// first end of a run that has something to say.
    std::unique_ptr<TfrmRunNotices> frmRunNotices;

private:
    void BindBatchRun();
    // The metadata and gallery units plug into the settings, the run and
    // their buttons.
    void BindMetadataUnit();
    void BindGalleryUnit();
    void BindGPSUnit();
    void GuardedHandler(const std::function<void()>& handler);
    void SetAsideUnreadableSettings(platform::TIniFile& ini);
    /// The settings as this window last read or wrote them: what it holds
    /// now differs from them only where it changed something since.
    platform::TIniFile m_settingsAsStored{""};
    int QvBox(const std::string& text, std::string_view caption, unsigned flags);
    /// Tells the user, once a session and without waiting for an answer,
    /// that the settings could not be saved.
    void ReportSettingsNotSaved(const std::string& reason);
    /// Shows, without waiting for an answer, what the run's notices say
    /// (app/engine/run_notices.cpp); nothing when there are none.
    std::string Tr(std::string_view text) const;
    void SetRunControlsEnabled(bool enabled);
    /// The window's controls as a run's end leaves them.
    void ShowRunControlsAgain();
    /// A box of the window that no file of a run could be processed with,
    /// and what to tell the person about it.
    struct TUnusableSetting {
        platform::ui::TComponent* Box = nullptr;
        std::string Text;
    };
    std::optional<TUnusableSetting> FindUnusableSetting();
    /// Start's check of the numbers the run reads (run_settings_check.cpp):
    /// the first one that cannot be used is named once, its box shown and
    /// focused, and true answered: the run does not begin.
    bool RefuseUnusableSetting();

    // ---- Text and logo overlays (app/overlays/overlay_unit.cpp) ----
public:
    /// The text and logo settings, their dialogs and the run's logo.
    TOverlayUnit Overlays;
    /// The text dialog (">>" beside "Add text to result").
    void btWriteTextClick();
    /// The logo dialog (">>" beside "Add image/logo"), previewing the first source file.
    void btWriteImageClick();

private:
    void BindOverlayUnit();

    // ---- Context menu, power-off and scanner pages (app/system_actions/, app/scanner/) ----
private:
    void BindSystemActions();
    void ShowScannerError(int Step, int Code);
    /// The window's messages while a scanner's window is open; it outlives
    /// the component that uses it.
    std::unique_ptr<platform::twain::TMessagePump> m_scanPump;

public:
    /// chkProgramInContextMenu: registers or unregisters the extension;
    /// when that does not happen the box shows its state before the click.
    void chkProgramInContextMenuClick();
    /// Asks, then registers (or unregisters) the extension libraries beside
    /// the program and shows what the tool reported for each; false when
    /// the user declined or none was registered.
    bool RegisterContextMenu(bool Register);
    /// Runs the registration tool on one library of the program's folder
    /// and waits for its answer; adds a line "library: what the tool said"
    /// to Report, and answers whether the library was registered.
    bool RunRegsvr32(const std::string& LibraryName, bool Register, std::string& Report);
    /// At the end of a run: asks, with a countdown that answers Yes by
    /// itself, whether to switch the computer off.
    void AskPowerOff();
    /// Acquires the next pages of a "SCAN" run, writes them beside the
    /// settings file and lists them in Files; false when no page came.
    bool ScanOnePage();
    /// Deletes the pages this run wrote, and nothing else.
    void DeleteScannedFiles();

    TSystemServices SystemServices;
    /// The scanner source chosen in this run; empty until the user picks one.
    std::string fTwainSelected;
    /// The pages written in this run.
    TScannedPages ScannedPages;
    /// The scanner component; made at the first page.
    std::unique_ptr<TAcquireImage> acquireImg1;

    // ---- The image browser (app/browser/) ----
public:
    /// Made with the window's other parts in FormCreate; btBrowser opens it
    /// over Files.
    std::unique_ptr<TfrmBrowser> frmBrowser;

private:
    void BindBrowser();

public:
    /// The runs. Declared last: it stops the workers before any other
    /// member of the window goes away.
    TBatchEngine Batch{Services(), *this, FileSizeRatios};
};

/// Reads the run's values from the window. The size boxes' lone "0" is put
/// right here, on the UI thread, and written back into the boxes.
TRunSnapshot TakeRunSnapshot(TfrmMain& form);

namespace detail {

/// A control's designed selection.
struct TDesignIndex {
    std::string_view Name;
    int ItemIndex;
};

platform::ui::TFormDef MainFormDef();
/// The main window's components in creation order.
std::span<const platform::ui::TControlDef> MainFormControls();
/// The combo boxes the user types into; the others are drop-down lists.
std::span<const std::string_view> MainFormEditableCombos();
std::span<const TDesignIndex> MainFormItemIndexes();
std::span<const std::string_view> MainFormCheckedControls();
std::span<const std::string_view> MainFormHiddenControls();

}  // namespace detail

}  // namespace app

// The main window's side of a batch run: the Start button's checks, the
// run panel, and the window's handlers that forward to the run.

#include <algorithm>
#include <exception>

#include "app/common/translatable.h"
#include "app/common/unit_functions.h"
#include "app/filters/filter_steps.h"
#include "app/window/main_form.h"
#include "platform/files.h"

namespace app {

using platform::ui::TComponent;

namespace {

constexpr unsigned kMbExclamationOk = 48;
constexpr unsigned kMbExclamationYesNo = 52;
constexpr platform::ui::TColor kRowRed = 0x0000FF;
constexpr platform::ui::TColor kRowBlack = 0x000000;
constexpr std::string_view kQuorvane = "Quorvane";
constexpr std::string_view kBreak = "\r\n\r\n";

}  // namespace

void TfrmMain::BindBatchRun() {
    btStart.OnClick = [this](TComponent*) { GuardedHandler([this] { StartResampling(); }); };
    btStopResampling.OnClick = [this](TComponent*) { GuardedHandler([this] { btStopResamplingClick(); }); };
    OnCloseQuery = [this](TComponent*, bool& canClose) {
        canClose = true;
        GuardedHandler([&] { canClose = FormCloseQuery(); });
    };
    if (!SettingsHooks.SaveFileSizeRatios)
        SettingsHooks.SaveFileSizeRatios = [this](platform::TIniFile& ini) { FileSizeRatios.SaveFileSizeRatios(ini); };
    if (!SettingsHooks.LoadFileSizeRatios)
        SettingsHooks.LoadFileSizeRatios = [this](platform::TIniFile& ini) { FileSizeRatios.LoadFileSizeRatios(ini); };
    BindFilterSteps(Batch.PipelineHooks);
}

void TfrmMain::GuardedHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // Nothing may escape into the toolkit: say what failed, and leave
        // the window usable when no worker got going.
        Services().SetCursor(platform::ui::TCursor::Default);
        if (Batch.Current && Batch.RunActive && Batch.Current->LiveWorkers() <= 0)
            Batch.FinishRun(*Batch.Current, true);
        try {
            QvBox(std::string(e.what()), "Error", kMbExclamationOk);
        } catch (...) {
        }
    }
}

int TfrmMain::QvBox(const std::string& text, std::string_view caption, unsigned flags) {
    return Batch.Box(text, caption, flags);
}

void TfrmMain::ReportSettingsNotSaved(const std::string& reason) {
    TBatchEngine& b = Batch;
    if (b.SettingsFailureReported)
        return;
    b.SettingsFailureReported = true;
    if (!b.NoticeBox)
        b.NoticeBox = std::make_unique<TfrmQVMessagebox>(Services(), Translate);
    b.NoticeBox->ShowModeless(Tr("The settings could not be saved.") + std::string(kBreak) + reason,
                              Translate(kQuorvane), kMbExclamationOk);
}

void TfrmMain::ShowRunNotices(std::vector<TRunNotice> Notices) {
    if (Notices.empty() || QuittingTheProgram)
        return;
    // A list that scrolls: a box sized to its text would cut a long one
    // off at the bottom of the screen.
    if (!frmRunNotices)
        frmRunNotices = std::make_unique<TfrmRunNotices>(Services());
    frmRunNotices->ShowNotices(Notices, Translate);
}

std::string TfrmMain::Tr(std::string_view text) const { return Translate ? Translate(text) : std::string(text); }

void TfrmMain::StartResampling() {
    TBatchEngine& b = Batch;
    // The run exists from this click on: a click on Start during the pauses
    // and the wait for the loader below, which serve the window, finds it
    // and does nothing.
    const std::shared_ptr<TBatchRun> run = b.BeginRun();
    if (!run)
        return;
    struct TDropUnstarted {
        TBatchEngine& engine;
        const TBatchRun& run;
        ~TDropUnstarted() { engine.DropRun(run); }
    } dropUnstarted{b, *run};

    for (int i = 0; i < 6; ++i) b.Pause(50);
    b.JoinFinished();
    while (b.Hooks.LoaderRunning && b.Hooks.LoaderRunning()) {
        b.Pause(5);
        if (QuittingTheProgram) return;
    }
    try {
        SaveToIni("");
    } catch (const std::exception& e) {
        // A read-only or full home folder must not block every run: the
        // run goes ahead, the old file stays as it was (the save replaces it
        // only when complete), and the user is told once, without a question.
        ReportSettingsNotSaved(e.what());
    }

    const std::string source = cmbSource.Text();
    const std::string target = cmbTarget.Text();
    const bool scan = source == kScannerSource;
    if (b.Hooks.BrowserVisible && b.Hooks.BrowserVisible()) {
        QvBox(Tr("Close Browser and try again"), "Error", kMbExclamationOk);
        return;
    }
    if (source.empty() || target.empty()) {
        QvBox(Tr("Source or target is not specified"), "Error", kMbExclamationOk);
        return;
    }
    // The scanner's pages are listed as they come: files of an earlier
    // source must not be processed with them.
    if (scan)
        Files.clear();
    if (Files.empty() && !scan) {
        QvBox(Tr("No files to be processed"), "Error", kMbExclamationOk);
        return;
    }
    if (RefuseUnusableSetting()) return;
    const std::string targetFolder = platform::IncludeTrailingPathDelimiter(target);
    for (const auto& file : Files) {
        if (platform::ExtractFilePath(file->FileName) == targetFolder) {
            if (QvBox(Tr("Some source images are located in the target directory. These files may be replaced.") +
                          std::string(kBreak) + Tr("Continue?"),
                      "Warning", kMbExclamationYesNo) != platform::ui::kIdYes)
                return;
            break;
        }
    }
    if (!scan && chkIncludeSubdirs.Checked() &&
        target.find(platform::IncludeTrailingPathDelimiter(source)) != std::string::npos) {
        QvBox(Tr("You included subdirectories but the target directory is one of them."), "Error",
              kMbExclamationOk);
        return;
    }
    platform::ForceDirectories(target);
    // Said once here rather than once for every file by the workers.
    if (!CanWriteFolder(target)) {
        QvBox(Tr("Cannot write to target directory.") + std::string(kBreak) + target, "Error", kMbExclamationOk);
        return;
    }
    if (chkWriteImage.Checked() && b.Hooks.LoadRunLogo && !b.Hooks.LoadRunLogo()) {
        Services().SetCursor(platform::ui::TCursor::Default);
        QvBox(Tr("Cannot open logo"), kQuorvane, kMbExclamationOk);
        return;
    }

    auto snapshot = std::make_shared<TRunSnapshot>(TakeRunSnapshot(*this));
    if (b.PushSaveOptions)
        b.PushSaveOptions(snapshot->FormatSettings);

    if (scan && b.Hooks.StartScanning)
        b.Hooks.StartScanning();
    const int processors = b.ProcessorCountFunc ? b.ProcessorCountFunc() : ProcessorCount();
    const int n = WorkerCount(snapshot->NumOfThreads, processors, Files.size(), scan);

    SetRunControlsEnabled(false);
    try {
        for (int i = 1; i <= 8; ++i) ShowRunRow(i, "", "", false);
        const int rowTop = lbThread[0]->Top();
        const int rowStep = lbThread[1]->Top() - rowTop;
        pnlResampling.SetHeight(rowTop + rowStep * n + 4);
        // The panel ends a few pixels into the first unused row; its labels
        // would show there as a cut line of text.
        for (std::size_t row = 0; row < lbThread.size(); ++row) {
            const bool used = static_cast<int>(row) < n;
            lbThread[row]->SetVisible(used);
            lbThreadText[row]->SetVisible(used);
            lbThreadText2[row]->SetVisible(used);
        }
        pnlResampling.SetVisible(true);
        pbResampleProgress.SetPosition(0);
        SetHeight(pnlResampling.Top() + pnlResampling.Height() + 8);

        if (snapshot->GPSCoordinates && b.Hooks.LoadGPXFiles) {
            lbThreadText[0]->SetCaption(Tr("Loading GPX file"));
            snapshot->GPSPoints = b.Hooks.LoadGPXFiles(*lbThreadText[0]);
        }
        run->Files.reserve(Files.size());
        for (const auto& file : Files) run->Files.push_back(*file);
        run->Snapshot = snapshot;
    } catch (...) {
        ShowRunEnded();
        throw;
    }
    b.StartWorkers(*run, n);
}

void TfrmMain::SetRunControlsEnabled(bool enabled) {
    if (Batch.Hooks.SetControlsEnabled) {
        Batch.Hooks.SetControlsEnabled(enabled);
        return;
    }
    for (TComponent* c : Components()) {
        if (c->Parent() != this || c == &pnlResampling || c == &btStopResampling || c == &btStart)
            continue;
        c->SetEnabled(enabled);
    }
}

void TfrmMain::ResampleNextID(TBatchRun& Run, TNextFile& next, int ThreadID) { Run.ResampleNextID(next, ThreadID); }

void TfrmMain::ResampleThreadCallBack(TBatchRun* Run, int ThreadID, const std::string& Status1,
                                      const std::string& Status2) {
    Batch.ShowStatus(Run, ThreadID, Status1, Status2);
}

void TfrmMain::btStopResamplingClick() { Batch.StopClick(); }

bool TfrmMain::FormCloseQuery() { return Batch.CloseQuery(QuittingTheProgram); }

// ---- The run panel, as the run shows itself ----

TTranslateFunc TfrmMain::RunTranslate() const {
    return [this](std::string_view text) { return Tr(text); };
}

void TfrmMain::ShowRunRow(int ThreadID, const std::string& Text1, const std::string& Text2, bool Red) {
    if (ThreadID < 1 || ThreadID > static_cast<int>(lbThreadText.size()))
        return;
    const auto row = static_cast<std::size_t>(ThreadID - 1);
    lbThreadText[row]->SetCaption(Text1);
    lbThreadText2[row]->SetCaption(Text2);
    platform::ui::TFont font = lbThreadText2[row]->Font();
    font.Color = Red ? kRowRed : kRowBlack;
    lbThreadText2[row]->SetFont(font);
}

void TfrmMain::ShowRunProgress(int Percent) { pbResampleProgress.SetPosition(Percent); }

void TfrmMain::ShowRunTimeLeft(const std::string& Text) { lbResamplingTimeLeft.SetCaption(Text); }

void TfrmMain::ShowRunStarted() {
    btStart.SetVisible(false);
    btStopResampling.SetVisible(true);
    btStopResampling.SetEnabled(true);
}

void TfrmMain::ShowRunEnded() {
    btStart.SetVisible(true);
    btStopResampling.SetVisible(false);
    SetHeight(pnlResampling.Top());
    pnlResampling.SetVisible(false);
    SetRunControlsEnabled(true);
}

}  // namespace app

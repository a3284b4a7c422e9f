#include "app/engine/batch_dispatcher.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include "app/common/translatable.h"
#include "app/filters/filter_steps.h"
#include "app/window/main_form.h"
#include "app/engine/save_options.h"
#include "app/common/unit_functions.h"
#include "base/stream.h"
#include "platform/files.h"

namespace app {

using platform::ui::TComponent;

namespace {

constexpr unsigned kMbExclamationOk = 48;
constexpr unsigned kMbExclamationYesNo = 52;
constexpr unsigned kMbQuestionYesNo = 36;
constexpr unsigned kMbOverwriteQuestion = 0x1000002B;
constexpr unsigned kMbWorkerBox = platform::ui::kMbOkCancel | platform::ui::kMbIconExclamation;
constexpr platform::ui::TColor kRowRed = 0x0000FF;
constexpr platform::ui::TColor kRowBlack = 0x000000;
constexpr std::string_view kQuorvane = "Quorvane";
constexpr std::string_view kBreak = "\r\n\r\n";
// A pattern whose numbered names are all taken (or that the name filter
// strips of its number) is treated like any existing target after this.
constexpr int kMaxAutoIdTries = 100000;

// Decoded images are freed and allocated again for every file. Left to the
// defaults, each large block is a fresh mapping whose pages fault in anew;
// kept in the heap, the next file reuses pages already touched.
void KeepImageBlocksInHeap() {
    constexpr int kLargestMappedBlock = 512 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestMappedBlock);
    mallopt(M_TRIM_THRESHOLD, kLargestMappedBlock);
}

// Anything under the name counts, a folder too: it cannot be replaced by
// the new file and must be asked about like a protected one.
bool NameTaken(const std::string& fileName) {
    std::error_code code;
    return std::filesystem::exists(std::filesystem::symlink_status(fileName, code));
}

}  // namespace

// ---- TBatchEngine ----

TBatchEngine::~TBatchEngine() {
    for (auto& slot : ResampleThreads)
        if (slot) slot->Terminate();
    for (auto& t : Abandoned) t->Terminate();
    // Workers may be waiting for the UI thread; serve them until each has
    // handed itself over as finished.
    const auto anyRunning = [this] {
        return std::any_of(ResampleThreads.begin(), ResampleThreads.end(), [](const auto& s) { return s != nullptr; }) ||
               !Abandoned.empty();
    };
    while (anyRunning()) {
        try {
            Ui.ProcessMessagesFor(2);
        } catch (...) {
            // Whatever a late status update raises no longer matters.
        }
    }
    JoinFinished();
}

void TBatchEngine::JoinFinished() {
    for (auto& t : Finished) t->Join();
    Finished.clear();
}

int TBatchEngine::LiveWorkers() {
    std::scoped_lock lock(Locks.WorkerCountLock);
    return Locks.ResamplingThreads;
}

// ---- helpers ----

int WorkerCount(int numOfThreadsItem, int processors, std::size_t files, bool scan) {
    int n = numOfThreadsItem;
    if (numOfThreadsItem <= 0) {
        n = processors;
        if (n <= 1) n = 2;
    }
    n = std::min(n, kMaxWorkers);
    if (files < static_cast<std::size_t>(n)) n = static_cast<int>(files);
    if (scan) n = 1;
    return n;
}

std::string KeepStructureFolder(std::string targetFolder, const std::string& fileName, int dirBracketPos) {
    if (dirBracketPos <= 0 || static_cast<std::size_t>(dirBracketPos) >= fileName.size())
        return targetFolder;
    // Every folder level between the source root and the file is made
    // again below the target, one level at a time.
    std::string collected;
    for (std::size_t i = static_cast<std::size_t>(dirBracketPos); i < fileName.size(); ++i) {
        const char c = fileName[i];
        if (c == platform::kPathDelim) {
            if (collected.empty()) continue;
            targetFolder += collected;
            targetFolder += platform::kPathDelim;
            platform::ForceDirectories(targetFolder);
            collected.clear();
        } else {
            collected += c;
        }
    }
    return targetFolder;
}

bool CanReplaceFile(const std::string& fileName) {
    std::error_code code;
    if (std::filesystem::is_directory(fileName, code))
        return false;
    std::string folder = platform::ExtractFilePath(fileName);
    if (folder.empty()) folder = ".";
    // The new file is written beside the old one and renamed over it: that
    // needs the right to add and remove entries of the folder.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool CanWriteFolder(const std::string& folder) {
    std::error_code code;
    if (!std::filesystem::is_directory(folder, code))
        return false;
    const std::string probe =
        base::TemporaryNameBeside(platform::IncludeTrailingPathDelimiter(folder) + ".quorvane-write-test");
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// ---- TfrmMain: the run ----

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
        if (Batch.RunActive && Batch.LiveWorkers() <= 0)
            FinishRun(true);
        try {
            QvBox(std::string(e.what()), "Error", kMbExclamationOk);
        } catch (...) {
        }
    }
}

int TfrmMain::QvBox(const std::string& text, std::string_view caption, unsigned flags) {
    if (!Batch.MessageBox)
        Batch.MessageBox = std::make_unique<TfrmQVMessagebox>(Services(), Translate);
    return ShowMessageBox(*Batch.MessageBox, text, Translate(caption), flags);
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

std::string TfrmMain::Tr(std::string_view text) const { return Translate ? Translate(text) : std::string(text); }

void TfrmMain::StartResampling() {
    TBatchEngine& b = Batch;
    // The pauses of a start serve the window: Start clicked again meanwhile
    // must not touch the run being started.
    if (b.RunActive)
        return;
    for (int i = 0; i < 6; ++i) b.Pause(50);
    b.JoinFinished();
    const auto slotsTaken = [&b] {
        return std::any_of(b.ResampleThreads.begin(), b.ResampleThreads.end(), [](const auto& s) { return s != nullptr; });
    };
    // The last worker of a run that has ended may still be handing itself
    // over; it is past its last file, so a click right after the end waits
    // for it instead of being ignored.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!b.RunActive && slotsTaken() && std::chrono::steady_clock::now() < deadline) {
        Services().ProcessMessages();
        SleepMs(1);
        b.JoinFinished();
        if (QuittingTheProgram) return;
    }
    if (b.RunActive || slotsTaken())
        return;  // the last run is still ending, or one began during the pauses
    b.FileNameState = TFileNameRunState{};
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
    const bool scan = source == "SCAN";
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
    KeepImageBlocksInHeap();

    b.ResamplingCurrentID = 0;
    b.HandOutCancelled = false;
    if (scan && b.Hooks.StartScanning)
        b.Hooks.StartScanning();
    b.FileNameState.FileNameCounter = 0;
    b.AlwaysReplaceExisting = false;
    b.HandedOutTargets.clear();
    b.HgiList.Take();  // what a stopped run left
    b.RunNotices.Take();
    const int processors = b.ProcessorCountFunc ? b.ProcessorCountFunc() : ProcessorCount();
    const int n = WorkerCount(snapshot->NumOfThreads, processors, Files.size(), scan);

    SetRunControlsEnabled(false);
    b.RunActive = true;
    for (int i = 1; i <= 16; ++i) ResampleThreadCallBack(i, "", "");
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
    if (!scan)
        b.fArrayOfSettingsStream =
            std::make_unique<TImageInfoFolders>(platform::ExtractFilePath(Files.front()->FileName));
    b.Snapshot = snapshot;

    // The count is set for every worker before the first starts, so a fast
    // first worker cannot bring it to 0 and end the run while others start.
    {
        std::scoped_lock lock(b.Locks.WorkerCountLock);
        b.Locks.ResamplingThreads = n;
    }
    b.WorkersToStart = n;
    const TPipelineHooks hooks = b.PipelineHooks;
    const std::uint64_t run = ++b.RunGeneration;
    try {
    // A stop while the workers are being started leaves WorkersToStart at 0.
    for (int id = 1; id <= n && b.WorkersToStart > 0; ++id) {
        ResampleThreadCallBack(id, "", N_("Starting"));
        auto worker = std::make_unique<TResampleThread>(
            Services(), b.Locks, id,
            [this, run](TNextFile& next, int threadID) {
                // Files go to the workers of the run that lists them only: a
                // worker given up in an earlier run gets nothing.
                if (run != Batch.RunGeneration || !Batch.RunActive) {
                    next = TNextFile{};
                    return;
                }
                ResampleNextID(next, threadID);
            },
            [this, snapshot, hooks](TResampleThread& thread) {
                const TPipelineContext context{*snapshot, FileSizeRatios, hooks, Batch.HgiList, Batch.RunNotices};
                ResampleThreadExecute(thread, context);
                try {
                    thread.CallSynchronization([this, &thread] { WorkerFinished(thread); });
                } catch (...) {
                    // The UI thread's handler never raises; nothing to add.
                }
            },
            [this](int threadID, const std::string& s1, const std::string& s2) {
                ResampleThreadCallBack(threadID, s1, s2);
            },
            b.Sleep);
        TResampleThread& thread = *worker;
        b.ResampleThreads[static_cast<std::size_t>(id)] = std::move(worker);
        thread.Start(b.LowestPriorityWorkers);
        --b.WorkersToStart;
        b.Pause(200);
    }
    } catch (...) {
        CancelWorkerStarts();
        throw;
    }
    if (n > 0 && b.RunActive) {
        btStart.SetVisible(false);
        btStopResampling.SetVisible(true);
        btStopResampling.SetEnabled(true);
    }
}

void TfrmMain::CancelWorkerStarts() {
    TBatchEngine& b = Batch;
    if (b.WorkersToStart <= 0)
        return;
    bool none = false;
    {
        // Workers that never start will not count themselves out.
        std::scoped_lock lock(b.Locks.WorkerCountLock);
        b.Locks.ResamplingThreads -= b.WorkersToStart;
        none = b.Locks.ResamplingThreads <= 0;
    }
    b.WorkersToStart = 0;
    // The workers that did start have all ended already: none of them is
    // left to end the run.
    if (none && b.RunActive)
        FinishRun(true);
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

void TfrmMain::WorkerFinished(TResampleThread& thread) {
    TBatchEngine& b = Batch;
    for (auto& slot : b.ResampleThreads) {
        if (slot.get() == &thread) {
            b.Finished.push_back(std::move(slot));
            return;
        }
    }
    const auto it = std::find_if(b.Abandoned.begin(), b.Abandoned.end(),
                                 [&](const auto& t) { return t.get() == &thread; });
    if (it != b.Abandoned.end()) {
        b.Finished.push_back(std::move(*it));
        b.Abandoned.erase(it);
    }
}

void TfrmMain::ResampleNextID(TNextFile& next, int ThreadID) {
    TBatchEngine& b = Batch;
    if (b.DispatchBusy) {
        next.Busy = true;
        return;
    }
    b.DispatchBusy = true;
    struct TClearBusy {
        bool& flag;
        ~TClearBusy() { flag = false; }
    } clearBusy{b.DispatchBusy};
    next = TNextFile{};
    try {
        HandOutNextFile(next, ThreadID);
    } catch (const std::exception& e) {
        next = TNextFile{};
        b.ResamplingCurrentID = static_cast<int>(Files.size());
        QvBox(std::string(e.what()), "Error", kMbExclamationOk);
    }
}

void TfrmMain::ShowRunProgress(int ThreadID) {
    TBatchEngine& b = Batch;
    const int n = static_cast<int>(Files.size());
    const int live = b.LiveWorkers();
    if (n > 0) {
        const int p = std::clamp(b.ResamplingCurrentID - live / 2, 0, n);
        pbResampleProgress.SetPosition(p * 100 / n);
    }
    const std::uint64_t now = Services().TickCount();
    if (b.ResamplingCurrentID == 0) {
        b.RunStartTicks = now;
        lbResamplingTimeLeft.SetCaption("??:??");
    } else if (ThreadID == 1 && now > b.RunStartTicks && n > 0 && b.ResamplingCurrentID - live > 0) {
        const double perFile = static_cast<double>(now - b.RunStartTicks) / b.ResamplingCurrentID;
        const std::int64_t secs =
            std::max<std::int64_t>(0, base::Round(perFile * (n + live - b.ResamplingCurrentID) / 1000));
        lbResamplingTimeLeft.SetCaption(SecondsToMinSec(secs));
    }
}

void TfrmMain::HandOutNextFile(TNextFile& next, int ThreadID) {
    TBatchEngine& b = Batch;
    const TRunSnapshot& s = *b.Snapshot;
    // A page is scanned when the pages listed so far are handed out (a
    // feeder may have listed several at once).
    if (s.Source == kScannerSource && !b.HandOutCancelled &&
        b.ResamplingCurrentID >= static_cast<int>(Files.size())) {
        ResampleThreadCallBack(ThreadID, "", "Scanning");
        if (!b.Hooks.ScanOnePage || !b.Hooks.ScanOnePage())
            return;  // nothing handed out: the worker ends, and the run with it
    }
    const int n = static_cast<int>(Files.size());
    TImageInfo info;
    for (;;) {
        ShowRunProgress(ThreadID);
        int nextID = -1;
        std::string targetName;
        const bool anyLeft = b.ResamplingCurrentID < n;
        int autoIdTries = 0;
        while (b.ResamplingCurrentID < n) {
            ++b.FileNameState.FileNameCounter;
            nextID = b.ResamplingCurrentID;
            const TFilesList& file = *Files[static_cast<std::size_t>(nextID)];
            ResampleThreadCallBack(ThreadID, platform::ExtractFileName(file.FileName), "");
            std::string folder = s.Target;
            if (folder.size() > 2 && folder.back() != platform::kPathDelim)
                folder += platform::kPathDelim;
            if (s.KeepStructureDir && file.DirBracketPos > 0)
                folder = KeepStructureFolder(folder, file.FileName, file.DirBracketPos);
            const std::string expanded = ExpandFileNamePattern(file.FileName, s.FileNamePattern, s.OutputExtension,
                                                               s.ConvertFileName, b.FileNameState);
            if (expanded.empty())
                throw base::Exception(Tr("Invalid file name pattern") + ": " + s.FileNamePattern);
            targetName = folder + platform::ExtractFileName(expanded);
            if (s.UnixFilenames)
                MakeUnixFileName(targetName);
            ++b.ResamplingCurrentID;

            if (!NameTaken(targetName) && !b.HandedOutTargets.contains(targetName))
                break;
            if (b.FileNameState.AutoIDUsed && ++autoIdTries < kMaxAutoIdTries) {
                // The counter has moved on: the same source gets another name.
                --b.ResamplingCurrentID;
                continue;
            }
            autoIdTries = 0;
            if (s.AutoReplace == TAutoReplace::Always)
                break;
            if (s.AutoReplace == TAutoReplace::Never) {
                nextID = -1;
                continue;
            }
            if (b.AlwaysReplaceExisting)
                break;
            const int answer = QvBox(Tr("Target file exists. Do you wish to overwrite it?") + std::string(kBreak) +
                                         platform::ExtractFileName(targetName),
                                     kQuorvane, kMbOverwriteQuestion);
            if (b.ResamplingCurrentID == 1)
                b.RunStartTicks = Services().TickCount();  // time spent answering is not counted
            if (answer == platform::ui::kIdYes)
                break;
            if (answer == kMrAlways) {
                b.AlwaysReplaceExisting = true;
                break;
            }
            nextID = -1;
            if (answer == platform::ui::kIdCancel) {
                b.ResamplingCurrentID = n;
                break;
            }
        }
        if (!anyLeft) {
            nextID = -1;
            targetName.clear();
        }
        if (nextID >= 0) {
            info = b.fArrayOfSettingsStream
                       ? b.fArrayOfSettingsStream->Read(Files[static_cast<std::size_t>(nextID)]->FileName, s.QuickFilter)
                       : NewImageInfo(s.QuickFilter);
            if (info.IgnoreFlag)
                continue;
        }
        if (nextID < 0)
            targetName.clear();
        // An existing target is not deleted here: the new file replaces it
        // only once it is complete, so a failed image keeps the old output.
        if (targetName.empty() || !NameTaken(targetName) || CanReplaceFile(targetName)) {
            next.NextID = nextID;
            next.TargetName = targetName;
            break;
        }
        const int answer =
            QvBox(Tr("Cannot write to target directory.") + std::string(kBreak) +
                      Tr("The following file cannot be deleted:") + "\r\n" + platform::ExtractFileName(targetName) +
                      std::string(kBreak) + Tr("Continue?"),
                  kQuorvane, kMbQuestionYesNo);
        if (answer == platform::ui::kIdYes)
            continue;
        if (answer == platform::ui::kIdNo) {
            b.ResamplingCurrentID = n;
            next.NextID = -1;
            break;
        }
        next.NextID = nextID;
        next.TargetName = targetName;
        break;
    }
    if (next.NextID >= 0) {
        b.HandedOutTargets.insert(next.TargetName);
        next.SourceName = Files[static_cast<std::size_t>(next.NextID)]->FileName;
        next.ImageInfo = info;
    }
}

void TfrmMain::ResampleThreadCallBack(int ThreadID, const std::string& Status1, const std::string& Status2) {
    TBatchEngine& b = Batch;
    if (Status1 == "Dlg") {
        // Worker messages travel untranslated; the part before the first
        // colon (or, without one, the first line) is one sentence of the
        // catalogue.
        std::string message = Status2;
        const std::size_t colon = message.find(':');
        const std::size_t end =
            colon != std::string::npos ? colon : std::min(message.find_first_of("\r\n"), message.size());
        if (end >= 1) message = Tr(message.substr(0, end)) + message.substr(end);
        if (Services().MessageBox(message, kQuorvane, kMbWorkerBox) == platform::ui::kIdCancel) {
            b.ResamplingCurrentID = static_cast<int>(Files.size());
            b.HandOutCancelled = true;
        }
        return;
    }
    if (Status1 == "END") {
        const auto& slot = ThreadID >= 0 && static_cast<std::size_t>(ThreadID) < kWorkerSlots
                               ? b.ResampleThreads[static_cast<std::size_t>(ThreadID)]
                               : b.ResampleThreads[0];
        const bool stopped = slot && slot->isTerminated();
        if (!stopped && b.Snapshot && b.Snapshot->GenerateHtml)
            ResampleThreadCallBack(ThreadID, " ", N_("Generating HTML"));
        FinishRun(stopped);
        return;
    }
    if (ThreadID < 1 || ThreadID > 8)
        return;
    const bool red = Status2 == "Error" || Status2 == "Not found";
    const auto row = static_cast<std::size_t>(ThreadID - 1);
    lbThreadText[row]->SetCaption(Status1);
    lbThreadText2[row]->SetCaption(TranslateNoticeText(Status2, Translate));
    platform::ui::TFont font = lbThreadText2[row]->Font();
    font.Color = red ? kRowRed : kRowBlack;
    lbThreadText2[row]->SetFont(font);
}

void TfrmMain::FinishRun(bool stopped) {
    TBatchEngine& b = Batch;
    if (b.Snapshot && b.Snapshot->GenerateHtml && b.Hooks.WriteGallery)
        b.Hooks.WriteGallery(stopped);
    ShowRunNotices();
    btStart.SetVisible(true);
    btStopResampling.SetVisible(false);
    SetHeight(pnlResampling.Top());
    pnlResampling.SetVisible(false);
    SetRunControlsEnabled(true);
    b.fArrayOfSettingsStream.reset();
    b.RunActive = false;
    if (b.Snapshot && b.Snapshot->Source == kScannerSource && b.Hooks.DeleteScannedFiles)
        b.Hooks.DeleteScannedFiles();
    if (b.Snapshot && b.Snapshot->PowerOffOnEnd && b.Hooks.AskPowerOff)
        b.Hooks.AskPowerOff();
}

void TfrmMain::btStopResamplingClick() {
    TBatchEngine& b = Batch;
    if (b.LiveWorkers() <= 0)
        return;
    // The question is modal, and the workers go on meanwhile: the run may
    // end, and its workers go, before the answer. Every slot is read again
    // after it, and an answer to a run that has ended does nothing.
    const std::uint64_t run = b.RunGeneration;
    const auto confirmed = [&](const std::string& question) {
        const int answer = QvBox(question, kQuorvane, kMbQuestionYesNo);
        return answer == platform::ui::kIdYes && b.RunActive && b.RunGeneration == run;
    };
    bool asked = false;
    for (std::size_t i = 1; i < kWorkerSlots; ++i) {
        std::unique_ptr<TResampleThread>& slot = b.ResampleThreads[i];
        if (!slot)
            continue;
        if (slot->isTerminated()) {
            if (!asked) {
                if (!confirmed(Tr("Are you sure to stop the process?") + std::string(kBreak) +
                               Tr("It is strongly recommended to restart the application if you click Yes!")))
                    return;
                asked = true;
                if (!slot)
                    continue;  // it ended while the question was open
            }
            // The worker is given up: it counts out here, under the same
            // lock its own end takes, and will neither count out again nor
            // end the run.
            bool given = false;
            {
                std::scoped_lock lock(b.Locks.WorkerCountLock);
                if (!slot->CountedOut()) {
                    slot->Abandon();
                    --b.Locks.ResamplingThreads;
                    given = true;
                }
            }
            if (given)
                b.Abandoned.push_back(std::move(slot));
        } else {
            if (!asked) {
                if (!confirmed(Tr("Are you sure to stop the process?")))
                    return;
                asked = true;
                if (!slot)
                    continue;  // it ended while the question was open
            }
            slot->Terminate();
        }
    }
    // Every worker given up: no worker will end the run, so it ends here.
    if (b.LiveWorkers() <= 0 && !btStart.Visible())
        FinishRun(true);
}

bool TfrmMain::FormCloseQuery() {
    TBatchEngine& b = Batch;
    const bool loader = b.Hooks.LoaderRunning && b.Hooks.LoaderRunning();
    if (!loader && b.LiveWorkers() <= 0)
        return true;
    if (QvBox(Tr("A process is running. Are you sure to stop it?"), kQuorvane, kMbQuestionYesNo) !=
        platform::ui::kIdYes)
        return false;
    QuittingTheProgram = true;
    if (b.Hooks.StopLoader)
        b.Hooks.StopLoader();
    CancelWorkerStarts();
    for (auto& slot : b.ResampleThreads)
        if (slot) slot->Terminate();
    while ((b.Hooks.LoaderRunning && b.Hooks.LoaderRunning()) || b.LiveWorkers() > 0)
        b.Pause(20);
    // The last worker counts itself out before it ends the run on this
    // thread: the run's end (the buttons, a stopped run's gallery) comes
    // before the window goes, unless that hand-over never arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (b.RunActive && std::chrono::steady_clock::now() < deadline)
        b.Pause(20);
    return true;
}

}  // namespace app

#include "app/engine/batch_dispatcher.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include "app/common/translatable.h"
#include "app/engine/save_options.h"
#include "app/common/unit_functions.h"
#include "base/stream.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr unsigned kMbExclamationOk = 48;
constexpr unsigned kMbQuestionYesNo = 36;
constexpr unsigned kMbOverwriteQuestion = 0x1000002B;
constexpr unsigned kMbWorkerBox = platform::ui::kMbOkCancel | platform::ui::kMbIconExclamation;
constexpr std::string_view kQuorvane = "Quorvane";
constexpr std::string_view kBreak = "\r\n\r\n";
// The result of a Stop or close question that closed itself because its
// run ended: none of the box's buttons.
constexpr int kMrClosedByRunEnd = -1;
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
    base::RemoveTemporary(probe);
    return true;
}

// ---- TBatchRun ----

TBatchRun::~TBatchRun() {
    JoinFinished();
    for (auto& slot : ResampleThreads)
        if (slot) slot->Join();
}

bool TBatchRun::NothingLeftToHandOut() const {
    if (Ended || HandOutCancelled)
        return true;
    // The scanner's pages come one by one: its single worker is never
    // short of work.
    if (Snapshot && Snapshot->Source == kScannerSource)
        return false;
    return ResamplingCurrentID >= static_cast<int>(Files.size());
}

int TBatchRun::LiveWorkers() {
    std::scoped_lock lock(Locks.WorkerCountLock);
    return Locks.ResamplingThreads;
}

bool TBatchRun::HasRunningWorkers() const {
    return std::any_of(ResampleThreads.begin(), ResampleThreads.end(), [](const auto& s) { return s != nullptr; });
}

void TBatchRun::JoinFinished() {
    for (auto& t : Finished) t->Join();
    Finished.clear();
}

void TBatchRun::WorkerFinished(TResampleThread& thread) {
    for (auto& slot : ResampleThreads) {
        if (slot.get() == &thread) {
            Finished.push_back(std::move(slot));
            return;
        }
    }
}

void TBatchRun::ResampleThreadCallBack(int ThreadID, const std::string& Status1, const std::string& Status2) {
    Engine.ShowStatus(this, ThreadID, Status1, Status2);
}

void TBatchRun::ResampleNextID(TNextFile& next, int ThreadID) {
    next = TNextFile{};
    // A run that has ended hands out nothing: a worker it gave up ends.
    if (Ended || Snapshot == nullptr)
        return;
    // While a Stop or close question is open, a worker that would get a
    // file waits for the answer like one that finds the dispatcher busy.
    const bool anyLeft = Snapshot->Source == kScannerSource
                             ? !HandOutCancelled
                             : ResamplingCurrentID < static_cast<int>(Files.size());
    if (DispatchBusy || (QuestionsOpen > 0 && anyLeft)) {
        next.Busy = true;
        return;
    }
    DispatchBusy = true;
    struct TClearBusy {
        bool& flag;
        ~TClearBusy() { flag = false; }
    } clearBusy{DispatchBusy};
    try {
        HandOutNextFile(next, ThreadID);
    } catch (const std::exception& e) {
        next = TNextFile{};
        ResamplingCurrentID = static_cast<int>(Files.size());
        Engine.Box(std::string(e.what()), "Error", kMbExclamationOk);
    }
}

void TBatchRun::ShowRunProgress(int ThreadID) {
    const int n = static_cast<int>(Files.size());
    const int live = LiveWorkers();
    if (n > 0) {
        const int p = std::clamp(ResamplingCurrentID - live / 2, 0, n);
        Engine.Window.ShowRunProgress(p * 100 / n);
    }
    const std::uint64_t now = Engine.Ui.TickCount();
    if (ResamplingCurrentID == 0) {
        RunStartTicks = now;
        Engine.Window.ShowRunTimeLeft("??:??");
    } else if (ThreadID == 1 && now > RunStartTicks && n > 0 && ResamplingCurrentID - live > 0) {
        const double perFile = static_cast<double>(now - RunStartTicks) / ResamplingCurrentID;
        const std::int64_t secs =
            std::max<std::int64_t>(0, base::Round(perFile * (n + live - ResamplingCurrentID) / 1000));
        Engine.Window.ShowRunTimeLeft(SecondsToMinSec(secs));
    }
}

void TBatchRun::HandOutNextFile(TNextFile& next, int ThreadID) {
    const TRunSnapshot& s = *Snapshot;
    const TBatchHooks& hooks = Engine.Hooks;
    // A page is scanned when the pages listed so far are handed out (a
    // feeder may have listed several at once).
    if (s.Source == kScannerSource && !HandOutCancelled && ResamplingCurrentID >= static_cast<int>(Files.size())) {
        ResampleThreadCallBack(ThreadID, "", "Scanning");
        if (!hooks.ScanOnePage || !hooks.ScanOnePage(Files))
            return;  // nothing handed out: the worker ends, and the run with it
    }
    const int n = static_cast<int>(Files.size());
    TImageInfo info;
    for (;;) {
        ShowRunProgress(ThreadID);
        int nextID = -1;
        std::string targetName;
        const bool anyLeft = ResamplingCurrentID < n;
        int autoIdTries = 0;
        while (ResamplingCurrentID < n) {
            ++FileNameState.FileNameCounter;
            nextID = ResamplingCurrentID;
            const TFilesList& file = Files[static_cast<std::size_t>(nextID)];
            ResampleThreadCallBack(ThreadID, platform::ExtractFileName(file.FileName), "");
            std::string folder = s.Target;
            if (folder.size() > 2 && folder.back() != platform::kPathDelim)
                folder += platform::kPathDelim;
            if (s.KeepStructureDir && file.DirBracketPos > 0)
                folder = KeepStructureFolder(folder, file.FileName, file.DirBracketPos);
            const std::string expanded = ExpandFileNamePattern(file.FileName, s.FileNamePattern, s.OutputExtension,
                                                               s.ConvertFileName, FileNameState);
            if (expanded.empty())
                throw base::Exception(Engine.Tr("Invalid file name pattern") + ": " + s.FileNamePattern);
            targetName = folder + platform::ExtractFileName(expanded);
            if (s.UnixFilenames)
                MakeUnixFileName(targetName);
            ++ResamplingCurrentID;

            if (!NameTaken(targetName) && !HandedOutTargets.contains(targetName))
                break;
            if (FileNameState.AutoIDUsed && ++autoIdTries < kMaxAutoIdTries) {
                // The counter has moved on: the same source gets another name.
                --ResamplingCurrentID;
                continue;
            }
            autoIdTries = 0;
            if (s.AutoReplace == TAutoReplace::Always)
                break;
            if (s.AutoReplace == TAutoReplace::Never) {
                nextID = -1;
                continue;
            }
            if (AlwaysReplaceExisting)
                break;
            const int answer = Engine.Box(Engine.Tr("Target file exists. Do you wish to overwrite it?") +
                                              std::string(kBreak) + platform::ExtractFileName(targetName),
                                          kQuorvane, kMbOverwriteQuestion);
            if (ResamplingCurrentID == 1)
                RunStartTicks = Engine.Ui.TickCount();  // time spent answering is not counted
            if (answer == platform::ui::kIdYes)
                break;
            if (answer == kMrAlways) {
                AlwaysReplaceExisting = true;
                break;
            }
            nextID = -1;
            if (answer == platform::ui::kIdCancel) {
                ResamplingCurrentID = n;
                break;
            }
        }
        if (!anyLeft) {
            nextID = -1;
            targetName.clear();
        }
        if (nextID >= 0) {
            const std::string& fileName = Files[static_cast<std::size_t>(nextID)].FileName;
            info = fArrayOfSettingsStream ? fArrayOfSettingsStream->Read(fileName, s.QuickFilter)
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
        const int answer = Engine.Box(
            Engine.Tr("Cannot write to target directory.") + std::string(kBreak) +
                Engine.Tr("The following file cannot be deleted:") + "\r\n" + platform::ExtractFileName(targetName) +
                std::string(kBreak) + Engine.Tr("Continue?"),
            kQuorvane, kMbQuestionYesNo);
        if (answer == platform::ui::kIdYes)
            continue;
        if (answer == platform::ui::kIdNo) {
            ResamplingCurrentID = n;
            next.NextID = -1;
            break;
        }
        next.NextID = nextID;
        next.TargetName = targetName;
        break;
    }
    if (next.NextID >= 0) {
        HandedOutTargets.insert(next.TargetName);
        next.SourceName = Files[static_cast<std::size_t>(next.NextID)].FileName;
        next.ImageInfo = info;
    }
}

// ---- TBatchEngine ----

TBatchEngine::TBatchEngine(platform::ui::UiServices& ui, TRunWindow& window, TFileSizeRatios& ratios)
    : Ui(ui), Window(window), FileSizeRatios(ratios), Pause([this](int ms) { ServeWindow(ms); }) {}

void TBatchEngine::ServeWindow(int ms) {
    if (!m_pauseEndsEarly) {
        Ui.ProcessMessagesFor(ms);
        return;
    }
    constexpr int kSliceMs = 5;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || m_pauseEndsEarly())
            return;
        Ui.ProcessMessagesFor(static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
    }
}

TBatchEngine::~TBatchEngine() {
    std::vector<std::shared_ptr<TBatchRun>> runs = EndedRuns;
    if (Current) runs.push_back(Current);
    for (const auto& run : runs)
        for (auto& slot : run->ResampleThreads)
            if (slot) slot->Terminate();
    // Workers may be waiting for the UI thread; serve them until each has
    // handed itself over as finished.
    const auto anyRunning = [&runs] {
        return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return run->HasRunningWorkers(); });
    };
    while (anyRunning()) {
        try {
            Ui.ProcessMessagesFor(2);
        } catch (...) {
            // Whatever a late status update raises no longer matters.
        }
    }
    for (const auto& run : runs) run->JoinFinished();
}

std::shared_ptr<TBatchRun> TBatchEngine::BeginRun() {
    if (Current)
        return nullptr;
    Current = std::make_shared<TBatchRun>(*this);
    return Current;
}

void TBatchEngine::DropRun(const TBatchRun& run) {
    if (Current.get() == &run && run.Generation == 0)
        Current.reset();
}

void TBatchEngine::JoinFinished() {
    if (Current) Current->JoinFinished();
    for (const auto& run : EndedRuns) run->JoinFinished();
    std::erase_if(EndedRuns, [](const auto& run) { return !run->HasRunningWorkers(); });
}

int TBatchEngine::LiveWorkers() { return Current ? Current->LiveWorkers() : 0; }

bool TBatchEngine::AnyWorker() const {
    return (Current && Current->HasRunningWorkers()) ||
           std::any_of(EndedRuns.begin(), EndedRuns.end(), [](const auto& run) { return run->HasRunningWorkers(); });
}

std::string TBatchEngine::Tr(std::string_view text) const {
    const TTranslateFunc translate = Window.RunTranslate();
    return translate ? translate(text) : std::string(text);
}

int TBatchEngine::Box(const std::string& text, std::string_view caption, unsigned flags) {
    if (!MessageBox)
        MessageBox = std::make_unique<TfrmQVMessagebox>(Ui, Window.RunTranslate());
    ++m_boxesOpen;
    struct TClose {
        int& open;
        ~TClose() { --open; }
    } close{m_boxesOpen};
    return ShowMessageBox(*MessageBox, text, Tr(caption), flags);
}

void TBatchEngine::StartWorkers(TBatchRun& run, int Count) {
    const std::shared_ptr<const TRunSnapshot> snapshot = run.Snapshot;
    KeepImageBlocksInHeap();
    if (snapshot->Source != kScannerSource && !run.Files.empty())
        run.fArrayOfSettingsStream =
            std::make_unique<TImageInfoFolders>(platform::ExtractFilePath(run.Files.front().FileName));
    run.PipelineHooks = PipelineHooks;
    run.Generation = ++RunGeneration;
    RunActive = true;

    // The count is set for every worker before the first starts, so a fast
    // first worker cannot bring it to 0 and end the run while others start.
    {
        std::scoped_lock lock(run.Locks.WorkerCountLock);
        run.Locks.ResamplingThreads = Count;
    }
    run.WorkersToStart = Count;
    TBatchRun* const owner = &run;
    // The pauses between the starts end once all files are handed out: the
    // run's end must not wait for pauses that start nothing more.
    m_pauseEndsEarly = [owner] { return owner->NothingLeftToHandOut(); };
    // A worker's box waits until the workers are started: answered inside
    // a pause, it would hold up the next start and Stop.
    run.StartingWorkers = true;
    struct TPauseRestore {
        std::function<bool()>& ends;
        bool& starting;
        ~TPauseRestore() {
            ends = nullptr;
            starting = false;
        }
    } pauseRestore{m_pauseEndsEarly, run.StartingWorkers};
    try {
        // A stop while the workers are being started leaves WorkersToStart at 0.
        for (int id = 1; id <= Count && run.WorkersToStart > 0; ++id) {
            // Every file already handed out: a further worker would only
            // start and end again.
            if (id > 1 && run.NothingLeftToHandOut()) {
                CancelWorkerStarts(run, false);
                break;
            }
            run.ResampleThreadCallBack(id, "", N_("Starting"));
            auto worker = std::make_unique<TResampleThread>(
                Ui, run.Locks, id, [owner](TNextFile& next, int threadID) { owner->ResampleNextID(next, threadID); },
                [this, owner, snapshot](TResampleThread& thread) {
                    const TPipelineContext context{*snapshot, FileSizeRatios, owner->PipelineHooks, owner->HgiList,
                                                   owner->RunNotices};
                    ResampleThreadExecute(thread, context);
                    try {
                        thread.CallSynchronization([owner, &thread] { owner->WorkerFinished(thread); });
                    } catch (...) {
                        // The UI thread's handler never raises; nothing to add.
                    }
                },
                [owner](int threadID, const std::string& s1, const std::string& s2) {
                    owner->ResampleThreadCallBack(threadID, s1, s2);
                },
                Sleep);
            worker->SetBoxSink([this, owner](int threadID, std::string_view kind, const std::string& text) {
                return ShowWorkerBox(owner, threadID, kind, text);
            });
            TResampleThread& thread = *worker;
            auto& slot = run.ResampleThreads[static_cast<std::size_t>(id)];
            slot = std::move(worker);
            try {
                StartThread(thread, LowestPriorityWorkers);
            } catch (...) {
                // A thread that never ran never hands itself over: left in
                // its slot, the run and the window's end would wait for it
                // for ever.
                slot.reset();
                if (id == 1)
                    throw;
                // The run goes on with the workers it has.
                CancelWorkerStarts(run, false);
                break;
            }
            --run.WorkersToStart;
            Pause(200);
        }
    } catch (...) {
        CancelWorkerStarts(run, true);
        throw;
    }
    if (Count > 0 && !run.Ended)
        Window.ShowRunStarted();
}

void TBatchEngine::CancelWorkerStarts(TBatchRun& run, bool stopped) {
    if (run.WorkersToStart <= 0)
        return;
    bool none = false;
    {
        // Workers that never start will not count themselves out.
        std::scoped_lock lock(run.Locks.WorkerCountLock);
        run.Locks.ResamplingThreads -= run.WorkersToStart;
        none = run.Locks.ResamplingThreads <= 0;
    }
    run.WorkersToStart = 0;
    // The workers that did start have all ended already: none of them is
    // left to end the run.
    if (!none)
        return;
    if (!stopped && run.Snapshot && run.Snapshot->GenerateHtml)
        ShowStatus(&run, 1, " ", N_("Generating HTML"));
    FinishRun(run, stopped);
}

void TBatchEngine::ShowStatus(TBatchRun* run, int ThreadID, const std::string& Status1, const std::string& Status2) {
    if (Status1 == kErrorBoxStatus || Status1 == kTargetFaultStatus) {
        ShowBoxNow(run, Status1, Status2);
        return;
    }
    if (Status1 == "END") {
        if (!run || run->Ended)
            return;
        const auto& slot = ThreadID >= 0 && static_cast<std::size_t>(ThreadID) < kWorkerSlots
                               ? run->ResampleThreads[static_cast<std::size_t>(ThreadID)]
                               : run->ResampleThreads[0];
        const bool stopped = slot && slot->isTerminated();
        if (!stopped && run->Snapshot && run->Snapshot->GenerateHtml)
            ShowStatus(run, ThreadID, " ", N_("Generating HTML"));
        FinishRun(*run, stopped);
        return;
    }
    // The rows belong to the current run: a worker of an ended one shows
    // nothing there.
    if (ThreadID < 1 || ThreadID > 8 || (run && run->Ended))
        return;
    const bool red = Status2 == "Error" || Status2 == "Not found";
    Window.ShowRunRow(ThreadID, Status1, TranslateNoticeText(Status2, Window.RunTranslate()), red);
}

bool TBatchEngine::ShowWorkerBox(TBatchRun* run, int, std::string_view Kind, const std::string& Text) {
    if ((run && run->StartingWorkers) || m_questionsOpen > 0 || m_boxesOpen > 0)
        return false;
    ShowBoxNow(run, Kind, Text);
    return true;
}

void TBatchEngine::ShowBoxNow(TBatchRun* run, std::string_view Kind, const std::string& Text) {
    // Worker messages travel untranslated; the part before the first colon
    // (or, without one, the first line) is one sentence of the catalogue.
    const auto translated = [this](const std::string& text) {
        const std::size_t colon = text.find(':');
        const std::size_t end =
            colon != std::string::npos ? colon : std::min(text.find_first_of("\r\n"), text.size());
        return end >= 1 ? Tr(text.substr(0, end)) + text.substr(end) : text;
    };
    // The fault was told in the box that stopped the run; the workers that
    // were still busy meet it too, and their files are named at the end.
    if (run && run->TargetFault)
        return;
    ++m_boxesOpen;
    struct TClose {
        int& open;
        ~TClose() { --open; }
    } close{m_boxesOpen};
    if (Kind == kTargetFaultStatus) {
        if (run) {
            run->TargetFault = true;
            const int left = static_cast<int>(run->Files.size()) - run->ResamplingCurrentID;
            if (left > 0)
                run->RunNotices.Add("", N_("Files not processed after the run was stopped") + std::string(": ") +
                                            std::to_string(left));
            run->ResamplingCurrentID = static_cast<int>(run->Files.size());
            run->HandOutCancelled = true;
        }
        // The cause on the first line, the folder after it.
        const std::size_t lineEnd = std::min(Text.find("\r\n"), Text.size());
        Ui.MessageBox(Tr("The target cannot take any more files. The run has been stopped; the files written so far "
                         "are kept.") +
                          std::string(kBreak) + Tr(Text.substr(0, lineEnd)) + Text.substr(lineEnd),
                      kQuorvane, kMbExclamationOk);
        return;
    }
    // Cancel stops the hand-out of the worker's own run only.
    if (Ui.MessageBox(translated(Text), kQuorvane, kMbWorkerBox) == platform::ui::kIdCancel && run) {
        run->ResamplingCurrentID = static_cast<int>(run->Files.size());
        run->HandOutCancelled = true;
    }
}

void TBatchEngine::FinishRun(TBatchRun& run, bool stopped) {
    if (run.Ended)
        return;
    run.Ended = true;
    // A question about the run asks nothing any more: it goes first, so
    // that the boxes of the end (the gallery's, power-off) are not shown
    // behind it.
    if (QuestionRun == &run && QuestionBox && QuestionBox->IsModal()) {
        QuestionBox->SetModalResult(kMrClosedByRunEnd);
        QuestionBox->SetVisible(false);
    }
    // A target that took no more files takes no page either: nothing is
    // asked for one, and the end says so.
    if (run.TargetFault && run.Snapshot && run.Snapshot->GenerateHtml && run.HgiList.Count() > 0)
        run.RunNotices.Add("index.html", N_("not written (the run was stopped)"));
    if (run.Snapshot && run.Snapshot->GenerateHtml && Hooks.WriteGallery)
        Hooks.WriteGallery(run.HgiList, *run.Snapshot, run.RunNotices, stopped || run.TargetFault);
    else
        run.HgiList.Take();
    // A temporary whose folder would not let it go under a write (made
    // read-only meanwhile) is tried again; one still there is named.
    for (std::string& left : base::RemoveLeftTemporaries())
        run.RunNotices.Add(std::move(left), N_("temporary file that could not be removed"));
    Window.ShowRunEnded();
    Window.ShowRunNotices(run.RunNotices.Take());
    run.fArrayOfSettingsStream.reset();
    if (Current.get() == &run) {
        EndedRuns.push_back(std::move(Current));
        Current.reset();
    }
    RunActive = false;
    if (run.Snapshot && run.Snapshot->Source == kScannerSource && Hooks.DeleteScannedFiles)
        Hooks.DeleteScannedFiles();
    if (run.Snapshot && run.Snapshot->PowerOffOnEnd && Hooks.AskPowerOff)
        Hooks.AskPowerOff();
}

void TBatchEngine::StopClick() {
    // Held here: the run stays whole while its question is open, even when
    // it ends meanwhile.
    const std::shared_ptr<TBatchRun> run = Current;
    if (!run || run->LiveWorkers() <= 0)
        return;
    // The question is modal, and the workers go on meanwhile: the run may
    // end, and its workers go, before the answer. Every slot is read again
    // after it, and an answer to a run that has ended does nothing.
    const auto confirmed = [&](const std::string& question) {
        return AskAboutRun(run.get(), question) == platform::ui::kIdYes && !run->Ended;
    };
    bool asked = false;
    for (std::size_t i = 1; i < kWorkerSlots; ++i) {
        std::unique_ptr<TResampleThread>& slot = run->ResampleThreads[i];
        if (!slot || slot->isAbandoned())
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
            // end the run. It stays in its run's slot until it ends.
            std::scoped_lock lock(run->Locks.WorkerCountLock);
            if (!slot->CountedOut()) {
                slot->Abandon();
                --run->Locks.ResamplingThreads;
            }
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
    if (run->LiveWorkers() <= 0 && !run->Ended)
        FinishRun(*run, true);
}

int TBatchEngine::AskAboutRun(TBatchRun* run, const std::string& question) {
    if (!QuestionBox)
        QuestionBox = std::make_unique<TfrmQVMessagebox>(Ui, Window.RunTranslate());
    // Only a run whose workers started is paused and can end under the question.
    if (run && run->Generation == 0)
        run = nullptr;
    TBatchRun* const outer = QuestionRun;
    QuestionRun = run;
    if (run) ++run->QuestionsOpen;
    // No worker's box opens over the question: it could not be answered
    // until the other box is.
    ++m_questionsOpen;
    struct TRestore {
        TBatchEngine& engine;
        TBatchRun* run;
        TBatchRun* outer;
        ~TRestore() {
            if (run) --run->QuestionsOpen;
            engine.QuestionRun = outer;
            --engine.m_questionsOpen;
        }
    } restore{*this, run, outer};
    return ShowMessageBox(*QuestionBox, question, Tr(kQuorvane), kMbQuestionYesNo);
}

bool TBatchEngine::CloseQuery(bool& Quitting) {
    const bool loader = Hooks.LoaderRunning && Hooks.LoaderRunning();
    const std::shared_ptr<TBatchRun> run = Current;
    if (!loader && (!run || run->LiveWorkers() <= 0))
        return true;
    const int answer = AskAboutRun(run.get(), Tr("A process is running. Are you sure to stop it?"));
    // The run ended under the question: the window closes as asked unless
    // the loader still runs, which is asked about again.
    if (answer == kMrClosedByRunEnd)
        return CloseQuery(Quitting);
    if (answer != platform::ui::kIdYes)
        return false;
    Quitting = true;
    if (Hooks.StopLoader)
        Hooks.StopLoader();
    if (run) {
        CancelWorkerStarts(*run, true);
        for (auto& slot : run->ResampleThreads)
            if (slot) slot->Terminate();
    }
    while ((Hooks.LoaderRunning && Hooks.LoaderRunning()) || (run && run->LiveWorkers() > 0))
        Pause(20);
    // The last worker counts itself out before it ends the run on this
    // thread: the run's end (the buttons, a stopped run's gallery) comes
    // before the window goes, unless that hand-over never arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (run && run->Generation != 0 && !run->Ended && std::chrono::steady_clock::now() < deadline)
        Pause(20);
    return true;
}

}  // namespace app

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/file_names/file_name_pattern.h"
#include "app/engine/file_size_ratio.h"
#include "app/engine/files_list.h"
#include "app/engine/image_info.h"
#include "app/engine/image_pipeline.h"
#include "app/common/message_box.h"
#include "app/engine/run_snapshot.h"
#include "app/engine/run_window.h"
#include "app/engine/save_options.h"
#include "app/engine/worker_threads.h"
#include "imaging/format_registry.h"

namespace app {

/// Slots of the worker table: 1..8 hold live workers; 0 and 9..16 stay empty.
inline constexpr std::size_t kWorkerSlots = 17;
/// The most workers a run starts.
inline constexpr int kMaxWorkers = 8;

/// The main window's steps of a run that other units provide. An empty one
/// is skipped: its setting has no effect until the unit plugs it in.
struct TBatchHooks {
    /// The image browser window is open (a run must not start then).
    std::function<bool()> BrowserVisible;
    /// A source-list loader is running; StopLoader asks it to end.
    std::function<bool()> LoaderRunning;
    std::function<void()> StopLoader;
    /// Loads the logo of the run; false when it cannot be opened.
    std::function<bool()> LoadRunLogo;
    /// Loads the GPX files of the run, reporting progress in the label.
    std::function<std::shared_ptr<const TGPSPointList>(platform::ui::TComponent& Label)> LoadGPXFiles;
    /// Writes the gallery of the run's records into its target folder (or
    /// drops them when the run was stopped); a page not written is said
    /// among the run's notices.
    std::function<void(THtmlGenList& List, const TRunSnapshot& Run, TRunNotices& Notices, bool Stopped)> WriteGallery;
    /// The window's controls on and off for a run.
    std::function<void(bool Enabled)> SetControlsEnabled;
    /// Asks whether to switch the computer off at the end of a run.
    std::function<void()> AskPowerOff;
    /// A run from the scanner starts: no source chosen, no page written yet.
    std::function<void()> StartScanning;
    /// Acquires the next pages of a run from the scanner and adds them to
    /// Pages; false when none came (the run then ends).
    std::function<bool(std::vector<TFilesList>& Pages)> ScanOnePage;
    /// Deletes the pages the run wrote, at its end.
    std::function<void()> DeleteScannedFiles;
};

class TBatchEngine;

/// One batch run: made when Start is clicked, ended by its last worker, by
/// Stop or by closing the window. Everything a run changes lives here, and
/// each worker holds the run it belongs to, so a worker of an ended run can
/// finish its image but never hand out, cancel, count or record anything
/// in another run. Its members are touched on the UI thread only, except
/// the locks and the gallery records, which say what guards them.
class TBatchRun {
public:
    explicit TBatchRun(TBatchEngine& engine) : Engine(engine) {}
    /// Joins its workers; each has handed itself over as finished.
    ~TBatchRun();
    TBatchRun(const TBatchRun&) = delete;
    TBatchRun& operator=(const TBatchRun&) = delete;

    TBatchEngine& Engine;
    /// Counted from 1 when its workers start; 0 while Start still checks.
    std::uint64_t Generation = 0;
    /// The source files, copied at Start (the scanner's pages are added as
    /// they come).
    std::vector<TFilesList> Files;
    /// What the workers of the run read.
    std::shared_ptr<const TRunSnapshot> Snapshot;
    TPipelineHooks PipelineHooks;
    /// The locks and the live-worker count (ResamplingThreads) of the run.
    TWorkerLocks Locks;
    /// Slot i holds worker i until it has ended (a worker given up by a
    /// second Stop stays in its slot).
    std::array<std::unique_ptr<TResampleThread>, kWorkerSlots> ResampleThreads;
    /// Workers whose body has returned, joined later by the UI thread.
    std::vector<std::unique_ptr<TResampleThread>> Finished;
    /// Index in Files of the next file to hand out.
    int ResamplingCurrentID = 0;
    bool AlwaysReplaceExisting = false;
    bool DispatchBusy = false;
    /// Cancel on a worker's error box: nothing more is handed out, and a
    /// run from the scanner scans no further page.
    bool HandOutCancelled = false;
    std::uint64_t RunStartTicks = 0;
    TFileNameRunState FileNameState;
    /// Targets handed out in this run: a second source with the same target
    /// name finds it taken although its file is not written yet.
    std::set<std::string> HandedOutTargets;
    /// The per-folder settings files of the run's images, each read when
    /// the first image of its folder is handed out; none for the scanner's
    /// pages.
    std::unique_ptr<TImageInfoFolders> fArrayOfSettingsStream;
    /// The gallery records the workers of the run add (HgiList).
    THtmlGenList HgiList;
    /// What the end of the run reports besides the rows (damaged sources,
    /// XMP edits left out, a gallery page not written).
    TRunNotices RunNotices;
    /// Workers counted into the run but not started yet: the pauses between
    /// the starts serve the window, and closing it then must not wait for
    /// workers that will never run.
    int WorkersToStart = 0;
    /// The run's end has begun: it shows nothing in the window any more.
    bool Ended = false;
    /// Start is starting the run's workers: a worker's box waits until they
    /// are all started, so that neither they nor Stop wait for its answer.
    bool StartingWorkers = false;
    /// A fault of the target that every further file would meet stopped
    /// the run; it was told in one box, and the workers' later boxes are not
    /// shown (their files are named at the end of the run).
    bool TargetFault = false;
    /// A Stop or close question about the run is open: no file is handed
    /// out meanwhile, each worker finishes its image and waits.
    int QuestionsOpen = 0;

    /// Every file is handed out (or the hand-out was ended): a worker
    /// started now would find nothing to do.
    bool NothingLeftToHandOut() const;
    /// Live workers of the run (abandoned ones excluded).
    int LiveWorkers();
    /// Some worker of the run has not handed itself over yet.
    bool HasRunningWorkers() const;
    void JoinFinished();

    /// Hands the next file to worker ThreadID (UI thread).
    void ResampleNextID(TNextFile& next, int ThreadID);
    /// The workers' status sink (UI thread).
    void ResampleThreadCallBack(int ThreadID, const std::string& Status1, const std::string& Status2);
    /// The worker's body has returned: it is joined later.
    void WorkerFinished(TResampleThread& thread);

private:
    void HandOutNextFile(TNextFile& next, int ThreadID);
    void ShowRunProgress(int ThreadID);
};

/// The main-thread side of the batch runs, owned by the main window: the
/// current run, the runs that have ended while a worker of theirs still
/// runs, and what every run takes from the window.
class TBatchEngine {
public:
    TBatchEngine(platform::ui::UiServices& ui, TRunWindow& window, TFileSizeRatios& ratios);
    /// Asks every worker to stop and waits for all of them, serving their
    /// calls to the UI thread meanwhile.
    ~TBatchEngine();
    TBatchEngine(const TBatchEngine&) = delete;
    TBatchEngine& operator=(const TBatchEngine&) = delete;

    platform::ui::UiServices& Ui;
    TRunWindow& Window;
    /// The learned bytes per megapixel of the "Filesize" mode, shared by runs.
    TFileSizeRatios& FileSizeRatios;

    /// The run from the click on Start to its end; none when idle. While it
    /// exists (checking, waiting for the loader, starting, running) Start
    /// does nothing.
    std::shared_ptr<TBatchRun> Current;
    /// Runs that have ended while some worker of theirs (given up by a
    /// second Stop) still runs or waits to be joined.
    std::vector<std::shared_ptr<TBatchRun>> EndedRuns;
    /// From the start of the workers to the end of the run.
    bool RunActive = false;
    /// Runs started so far.
    std::uint64_t RunGeneration = 0;

    TPipelineHooks PipelineHooks;
    TBatchHooks Hooks;
    /// The file formats of the run (the library's own unless a test says otherwise).
    const imaging::TFormatRegistry* Registry = &imaging::FormatRegistry();
    std::function<int()> ProcessorCountFunc;
    /// Sets the run's save options in the imaging library.
    std::function<void(const TFormatSettings&)> PushSaveOptions = &app::PushSaveOptions;
    /// Pauses of the workers (tests shorten them).
    TSleepFunc Sleep = SleepMs;
    /// Starts a worker's thread (tests make it fail); raises when the
    /// system cannot start one.
    std::function<void(TResampleThread& Worker, bool LowestPriority)> StartThread =
        [](TResampleThread& worker, bool lowest) { worker.Start(lowest); };
    /// Pauses of the UI thread while a run starts and while it waits for
    /// workers to end: the window and the workers' calls are served
    /// meanwhile, so no worker waits for a pause to be over (tests shorten
    /// them). A pause between the starts of workers ends early once it can
    /// start nothing more.
    TSleepFunc Pause;
    /// The program's own box of the run's messages.
    std::unique_ptr<TfrmQVMessagebox> MessageBox;
    /// The box of the Stop and close questions, apart from MessageBox so
    /// that a box the end of the run shows cannot take its place.
    std::unique_ptr<TfrmQVMessagebox> QuestionBox;
    /// The run the open question is about; none while no question is open.
    TBatchRun* QuestionRun = nullptr;
    /// Notices that must not hold up a run (the settings not saved), and
    /// whether that one was shown already in this session.
    std::unique_ptr<TfrmQVMessagebox> NoticeBox;
    bool SettingsFailureReported = false;
    /// Workers run at the lowest priority so the window stays responsive;
    /// a benchmark that competes with other programs turns this off.
    bool LowestPriorityWorkers = true;

    /// The run of a click on Start, made current; none while a run exists.
    std::shared_ptr<TBatchRun> BeginRun();
    /// A run whose Start ended before its workers: it is let go.
    void DropRun(const TBatchRun& run);
    /// Starts Count workers for the run (its files and snapshot are set).
    void StartWorkers(TBatchRun& run, int Count);
    /// Ends the run: the gallery (unless stopped), the window idle again,
    /// the scanned pages deleted, the power-off question.
    void FinishRun(TBatchRun& run, bool stopped);
    /// Stop: asks the workers to finish their image, or gives them up.
    void StopClick();
    /// Whether the window may close; stops a running process when the user
    /// agrees (Quitting is then set).
    bool CloseQuery(bool& Quitting);
    /// A status for row ThreadID; run is the run of the worker that sends
    /// it, none for the window's own rows.
    void ShowStatus(TBatchRun* run, int ThreadID, const std::string& Status1, const std::string& Status2);
    /// A worker's box (Kind: kErrorBoxStatus or kTargetFaultStatus) about
    /// its run; false when it cannot open yet: while the run's workers are
    /// being started, while a Stop or close question or another box of the
    /// runs is open. The worker then asks again and the others go on.
    bool ShowWorkerBox(TBatchRun* run, int ThreadID, std::string_view Kind, const std::string& Text);

    /// The program's own box with the run's caption and flags.
    int Box(const std::string& text, std::string_view caption, unsigned flags);
    std::string Tr(std::string_view text) const;
    /// Joins the workers that have finished and lets go the ended runs
    /// that have no worker left.
    void JoinFinished();
    /// Live workers of the current run.
    int LiveWorkers();
    /// Some worker of any run has not handed itself over yet.
    bool AnyWorker() const;

private:
    /// Shows a worker's box now.
    void ShowBoxNow(TBatchRun* run, std::string_view Kind, const std::string& Text);
    /// Stop or close questions open, and boxes of the runs open (a worker's
    /// or the hand-out's): a worker's box waits while either is.
    int m_questionsOpen = 0;
    int m_boxesOpen = 0;
    /// The window served for ms milliseconds, or until the pause between
    /// worker starts has nothing left to wait for.
    void ServeWindow(int ms);
    /// Set during the pauses between worker starts: whether they may end.
    std::function<bool()> m_pauseEndsEarly;
    /// Asks the Stop or close question about the run (Yes/No). The run hands
    /// out nothing while it is open; when the run ends meanwhile the
    /// question closes itself and answers nothing (0).
    int AskAboutRun(TBatchRun* run, const std::string& question);
    /// Counts out the workers of a starting run that are not started yet;
    /// ends the run when no started one is left to do it.
    void CancelWorkerStarts(TBatchRun& run, bool stopped);
};

/// Workers a run starts: "Auto" (item 0) takes the processor count, and 2
/// when that is 1 or less; at most 8, at most one per file, one for "SCAN".
int WorkerCount(int numOfThreadsItem, int processors, std::size_t files, bool scan);

/// The folder part of a target with the source's sub-folders below the
/// source root (after dirBracketPos, 1-based) appended and created.
std::string KeepStructureFolder(std::string targetFolder, const std::string& fileName, int dirBracketPos);

/// A file may be replaced by a new one renamed over it: it is not a folder
/// and its folder takes new entries.
bool CanReplaceFile(const std::string& fileName);

/// The folder exists and a new file can be made in it (one is made and
/// removed again: rights alone do not tell on a read-only file system).
bool CanWriteFolder(const std::string& folder);

}  // namespace app

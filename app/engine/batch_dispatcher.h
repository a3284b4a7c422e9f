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
#include "app/engine/image_info.h"
#include "app/engine/image_pipeline.h"
#include "app/common/message_box.h"
#include "app/engine/run_snapshot.h"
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
    /// Writes the gallery of the run into the target folder (or drops it
    /// when the run was stopped).
    std::function<void(bool Stopped)> WriteGallery;
    /// The window's controls on and off for a run.
    std::function<void(bool Enabled)> SetControlsEnabled;
    /// Asks whether to switch the computer off at the end of a run.
    std::function<void()> AskPowerOff;
    /// A run from the scanner starts: no source chosen, no page written yet.
    std::function<void()> StartScanning;
    /// Acquires the next pages of a run from the scanner into the source
    /// list; false when none came (the run then ends).
    std::function<bool()> ScanOnePage;
    /// Deletes the pages the run wrote, at its end.
    std::function<void()> DeleteScannedFiles;
};

/// The main-thread state of the batch run, owned by the main window.
struct TBatchEngine {
    explicit TBatchEngine(platform::ui::UiServices& ui)
        : Ui(ui), Pause([&ui](int ms) { ui.ProcessMessagesFor(ms); }) {}
    /// Asks every worker to stop and waits for all of them, serving their
    /// calls to the UI thread meanwhile.
    ~TBatchEngine();
    TBatchEngine(const TBatchEngine&) = delete;
    TBatchEngine& operator=(const TBatchEngine&) = delete;

    platform::ui::UiServices& Ui;
    /// Locks and the live-worker count (ResamplingThreads).
    TWorkerLocks Locks;
    /// Slot i holds worker i while it runs.
    std::array<std::unique_ptr<TResampleThread>, kWorkerSlots> ResampleThreads;
    /// Workers given up by a second Stop, still running on their own.
    std::vector<std::unique_ptr<TResampleThread>> Abandoned;
    /// Workers whose body has returned, joined by the UI thread.
    std::vector<std::unique_ptr<TResampleThread>> Finished;

    int ResamplingCurrentID = 0;
    bool AlwaysReplaceExisting = false;
    bool DispatchBusy = false;
    /// Cancel on a worker's error box: nothing more is handed out, and a
    /// run from the scanner scans no further page.
    bool HandOutCancelled = false;
    /// From the start of the workers to the end of the run.
    bool RunActive = false;
    /// Runs started so far: a worker of an earlier run (given up by a
    /// second Stop) is told apart from the workers of this one by it.
    std::uint64_t RunGeneration = 0;
    std::uint64_t RunStartTicks = 0;
    TFileNameRunState FileNameState;
    /// Targets handed out in this run: a second source with the same target
    /// name finds it taken although its file is not written yet.
    std::set<std::string> HandedOutTargets;
    /// The per-folder settings files of the run's images, each read when
    /// the first image of its folder is handed out; empty when idle and for
    /// the scanner's pages.
    std::unique_ptr<TImageInfoFolders> fArrayOfSettingsStream;
    /// What the workers of the current run read.
    std::shared_ptr<const TRunSnapshot> Snapshot;
    TPipelineHooks PipelineHooks;
    TBatchHooks Hooks;
    /// The gallery records the workers of the run add (HgiList).
    THtmlGenList HgiList;
    /// What the end of the run reports besides the rows.
    TRunNotices RunNotices;
    /// The file formats of the run (the library's own unless a test says otherwise).
    const imaging::TFormatRegistry* Registry = &imaging::FormatRegistry();
    std::function<int()> ProcessorCountFunc;
    /// Sets the run's save options in the imaging library.
    std::function<void(const TFormatSettings&)> PushSaveOptions = &app::PushSaveOptions;
    /// Pauses of the workers (tests shorten them).
    TSleepFunc Sleep = SleepMs;
    /// Pauses of the UI thread while a run starts and while it waits for
    /// workers to end: the window and the workers' calls are served
    /// meanwhile, so no worker waits for a pause to be over (tests shorten
    /// them).
    TSleepFunc Pause;
    /// Workers counted into the run but not started yet: the pauses between
    /// the starts serve the window, and closing it then must not wait for
    /// workers that will never run.
    int WorkersToStart = 0;
    std::unique_ptr<TfrmQVMessagebox> MessageBox;
    /// Notices that must not hold up a run (the settings not saved), and
    /// whether that one was shown already in this session.
    std::unique_ptr<TfrmQVMessagebox> NoticeBox;
    bool SettingsFailureReported = false;
    /// Workers run at the lowest priority so the window stays responsive;
    /// a benchmark that competes with other programs turns this off.
    bool LowestPriorityWorkers = true;

    /// Joins the workers that have finished.
    void JoinFinished();
    /// Live workers of the run.
    int LiveWorkers();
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

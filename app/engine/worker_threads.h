#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/engine/image_info.h"
#include "app/engine/run_notices.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The locks and the live-worker count one batch engine shares between its
/// workers and the UI thread.
struct TWorkerLocks {
    /// Held around a worker's box hand-over ("Dlg", "Fault"): one worker
    /// box of the run at a time.
    std::mutex DialogLock;
    /// Held around a logo merge (in the worker that stamps the picture): one
    /// merge at a time.
    std::mutex LogoLock;
    /// Held around the pixel-format conversions before a save.
    std::mutex ColorFormatLock;
    /// Guards ResamplingThreads.
    std::mutex WorkerCountLock;
    /// Workers of the run that have not ended yet (abandoned ones excluded).
    int ResamplingThreads = 0;
};

/// The first status text of a worker's error box (the second is the message).
inline constexpr std::string_view kErrorBoxStatus = "Dlg";
/// The first status text of a fault of the run's target that every further
/// file would meet too (the second: the cause on its first line, then the
/// folder); it stops the run.
inline constexpr std::string_view kTargetFaultStatus = "Fault";

/// How long a thread pauses; tests pass a shorter one.
using TSleepFunc = std::function<void(int ms)>;
/// Sleeps the calling thread for ms milliseconds.
void SleepMs(int ms);

/// Runs the calling thread at the "lowest" of seven levels (idle, lowest,
/// lower, normal, higher, highest, time-critical), so the window stays
/// responsive during a run.
void SetLowestThreadPriority();

/// What a worker is handed by the dispatcher.
struct TNextFile {
    /// Index in the source list; -1 = nothing handed out.
    int NextID = -1;
    std::string TargetName;
    /// The source's full name, copied on the UI thread so the worker never
    /// reads the list itself.
    std::string SourceName;
    TImageInfo ImageInfo;
    /// The dispatcher was busy showing a box: ask again shortly. Kept apart
    /// from the record, whose bytes come from the settings file.
    bool Busy = false;
};

/// One batch worker: a thin shell that runs its body on its own thread and
/// reaches the UI thread only through Synchronize.
class TResampleThread {
public:
    using TShowStatus = std::function<void(int ThreadID, const std::string& Status1, const std::string& Status2)>;
    using TExecuteFunction = std::function<void(TResampleThread& Thread)>;
    using TGetNextID = std::function<void(TNextFile& next, int ThreadID)>;
    /// Shows a box (Kind: kErrorBoxStatus or kTargetFaultStatus) on the UI
    /// thread; false when it cannot be opened yet, and the worker asks again
    /// shortly.
    using TShowBox = std::function<bool(int ThreadID, std::string_view Kind, const std::string& Text)>;

    /// Stores the routines; Start runs the body.
    TResampleThread(platform::ui::UiServices& ui, TWorkerLocks& locks, int aThreadID, TGetNextID GetNextIDFunc,
                    TExecuteFunction ExecuteFunction, TShowStatus ShowStatus, TSleepFunc sleep = SleepMs);
    /// Joins the thread when it still runs (it must have been asked to end).
    ~TResampleThread();
    TResampleThread(const TResampleThread&) = delete;
    TResampleThread& operator=(const TResampleThread&) = delete;

    /// Where the worker's boxes go; without one they go to the status sink
    /// like any status.
    void SetBoxSink(TShowBox showBox) { FOnShowBox = std::move(showBox); }
    /// The notices of the run the worker works for (set before its files).
    void SetRunNotices(TRunNotices& notices) { m_notices = &notices; }

    /// Starts the thread, at the lowest priority unless told otherwise.
    void Start(bool lowestPriority = true);
    /// Waits for the thread to end; UI thread only, never from inside a
    /// Synchronize call of this worker.
    void Join();
    bool Joinable() const { return m_thread.joinable(); }

    /// Status line update; see the body of the method for the rules.
    void UpdateStatus(const std::string& Text1, const std::string& Text2);
    /// A failure whose cause lies in the run's settings or target rather
    /// than in the worker's file (the same for every file it touches): the
    /// first report of Cause in the run shows Box in a worker's box; every
    /// report names the file at the end of the run with Notice. The row
    /// keeps its lines. Texts travel untranslated.
    void ReportRunCause(std::string_view Cause, const std::string& Box, std::string Notice);
    /// Asks the dispatcher for the next file until it is not busy; fills
    /// CurrentImgID, TargetName, SourceName and ImageInfo.
    void GetNextID();
    /// Runs fn on the UI thread and waits (pass-through).
    void CallSynchronization(const std::function<void()>& fn);

    /// Asks the worker to stop before its next image pass.
    void Terminate() { m_terminated = true; }
    bool isTerminated() const { return m_terminated; }
    /// A second Stop gave up on the worker: it neither counts down the live
    /// workers nor ends the run when it finishes.
    void Abandon() { m_abandoned = true; }
    bool isAbandoned() const { return m_abandoned; }
    /// The worker has taken itself off the live count. Both this and
    /// Abandon are read and written under WorkerCountLock, so the count
    /// drops once per worker whichever side comes first.
    bool CountedOut() const { return m_countedOut; }
    void MarkCountedOut() { m_countedOut = true; }

    platform::ui::UiServices& Ui() const { return m_ui; }
    TWorkerLocks& Locks() const { return m_locks; }
    void Sleep(int ms) const { m_sleep(ms); }

    std::string StatusText1;
    std::string StatusText2;
    const int ThreadID;
    int CurrentImgID = -1;
    std::string TargetName;
    std::string SourceName;
    TImageInfo ImageInfo;

private:
    void Execute();

    platform::ui::UiServices& m_ui;
    TWorkerLocks& m_locks;
    TShowStatus FOnShowStatus;
    TExecuteFunction FExecuteFunction;
    TGetNextID FOnGetNextID;
    TShowBox FOnShowBox;
    TRunNotices* m_notices = nullptr;
    TSleepFunc m_sleep;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_abandoned{false};
    bool m_countedOut = false;  // guarded by TWorkerLocks::WorkerCountLock
    std::thread m_thread;
};

/// The background loader of the source list: the body fills the list, the
/// status sink shows the running count. The loader itself is a body bound
/// by the main window.
class TLoadFilesThread {
public:
    using TShowStatus = std::function<void(const std::string& Status)>;
    using TExecuteFunction = std::function<void(TLoadFilesThread& Thread)>;

    TLoadFilesThread(platform::ui::UiServices& ui, bool aInclude_Subdirs, std::string aDest, std::string aSource,
                     TExecuteFunction ExecuteFunction, TShowStatus ShowStatus);
    ~TLoadFilesThread();
    TLoadFilesThread(const TLoadFilesThread&) = delete;
    TLoadFilesThread& operator=(const TLoadFilesThread&) = delete;

    void Start();
    void Join();
    bool Joinable() const { return m_thread.joinable(); }

    /// Remembers Text and shows it through the status sink on the UI thread.
    void UpdateStatus(const std::string& Text);
    /// The last status; "-" set by the main window asks the loader to stop.
    std::string StatusText() const;
    /// A "-" status was set at some time; later statuses do not cancel it.
    bool StopRequested() const { return m_stopRequested; }
    void CallSynchronization(const std::function<void()>& fn);
    void Terminate() { m_terminated = true; }
    bool isTerminated() const { return m_terminated; }

    const std::string Source;
    const std::string Dest;
    const bool Include_Subdirs;

private:
    void Execute();

    platform::ui::UiServices& m_ui;
    TExecuteFunction FExecuteFunction;
    TShowStatus FOnShowStatus;
    mutable std::mutex m_statusLock;  // guards fStatusText: the UI thread writes "-" to stop the loader
    std::string fStatusText;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
};

}  // namespace app

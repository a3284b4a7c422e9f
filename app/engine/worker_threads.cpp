#include "app/engine/worker_threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "platform/files.h"

namespace app {

namespace {

constexpr std::string_view kNoBody = "Function to execute not assigned";
constexpr int kNoBodyPauseMs = 5000;
constexpr int kBusyRetryMs = 100;
// Niceness of the "lowest" of the seven levels (idle, lowest, lower, normal,
// higher, highest, time-critical): well below normal, above idle.
constexpr int kLowestNice = 15;

}  // namespace

void SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetLowestThreadPriority() {
    // On Linux the niceness belongs to the thread named by its id. Failure
    // only leaves the thread at the normal level.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    [[maybe_unused]] const int ignored = ::setpriority(PRIO_PROCESS, tid, kLowestNice);
}

// ---- TResampleThread ----

TResampleThread::TResampleThread(platform::ui::UiServices& ui, TWorkerLocks& locks, int aThreadID,
                                 TGetNextID GetNextIDFunc, TExecuteFunction ExecuteFunction, TShowStatus ShowStatus,
                                 TSleepFunc sleep)
    : ThreadID(aThreadID),
      m_ui(ui),
      m_locks(locks),
      FOnShowStatus(std::move(ShowStatus)),
      FExecuteFunction(std::move(ExecuteFunction)),
      FOnGetNextID(std::move(GetNextIDFunc)),
      m_sleep(sleep ? std::move(sleep) : TSleepFunc(SleepMs)) {}

TResampleThread::~TResampleThread() {
    m_terminated = true;
    Join();
}

void TResampleThread::Start(bool lowestPriority) {
    m_thread = std::thread([this, lowestPriority] {
        if (lowestPriority)
            SetLowestThreadPriority();
        Execute();
    });
}

void TResampleThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void TResampleThread::Execute() {
    if (FExecuteFunction) {
        FExecuteFunction(*this);
        return;
    }
    UpdateStatus(std::string(kNoBody), "");
    Sleep(kNoBodyPauseMs);
    StatusText1.clear();
    UpdateStatus("", "");
}

void TResampleThread::UpdateStatus(const std::string& Text1, const std::string& Text2) {
    // An empty first text keeps the file-name line; only a finished box
    // hand-over is not kept.
    const auto isBox = [](std::string_view text) { return text == kErrorBoxStatus || text == kTargetFaultStatus; };
    if (!Text1.empty())
        StatusText1 = Text1;
    else if (isBox(StatusText1))
        StatusText1.clear();
    StatusText2 = Text2;
    const std::string s1 = StatusText1, s2 = StatusText2;
    if (!isBox(s1)) {
        if (FOnShowStatus)
            m_ui.Synchronize([&] { FOnShowStatus(ThreadID, s1, s2); });
        return;
    }
    // The box is modal on the UI thread; a second worker's box waits here
    // while ordinary status updates go on.
    std::scoped_lock lock(m_locks.DialogLock);
    if (!FOnShowBox) {
        if (FOnShowStatus)
            m_ui.Synchronize([&] { FOnShowStatus(ThreadID, s1, s2); });
        return;
    }
    // A box the UI thread cannot open yet is asked for again; meanwhile the
    // UI thread goes on, and so do the other workers.
    for (;;) {
        bool shown = false;
        m_ui.Synchronize([&] { shown = FOnShowBox(ThreadID, s1, s2); });
        if (shown)
            return;
        Sleep(kBusyRetryMs);
    }
}

void TResampleThread::ReportRunCause(std::string_view Cause, const std::string& Box, std::string Notice) {
    const std::string line1 = StatusText1, line2 = StatusText2;
    const bool first = m_notices == nullptr || m_notices->FirstOfRun(Cause);
    if (m_notices)
        m_notices->Add(platform::ExtractFileName(SourceName), std::move(Notice));
    if (!first)
        return;
    UpdateStatus(std::string(kErrorBoxStatus), Box);
    UpdateStatus(line1, line2);
}

void TResampleThread::GetNextID() {
    for (;;) {
        TNextFile next;
        if (isTerminated()) {
            // Asked to stop while it waited for a busy dispatcher.
            CurrentImgID = -1;
            TargetName.clear();
            SourceName.clear();
            return;
        }
        m_ui.Synchronize([&] {
            if (FOnGetNextID)
                FOnGetNextID(next, ThreadID);
        });
        if (!next.Busy) {
            CurrentImgID = next.NextID;
            TargetName = std::move(next.TargetName);
            SourceName = std::move(next.SourceName);
            ImageInfo = std::move(next.ImageInfo);
            return;
        }
        Sleep(kBusyRetryMs);
    }
}

void TResampleThread::CallSynchronization(const std::function<void()>& fn) { m_ui.Synchronize(fn); }

// ---- TLoadFilesThread ----

TLoadFilesThread::TLoadFilesThread(platform::ui::UiServices& ui, bool aInclude_Subdirs, std::string aDest,
                                   std::string aSource, TExecuteFunction ExecuteFunction, TShowStatus ShowStatus)
    : Source(std::move(aSource)),
      Dest(std::move(aDest)),
      Include_Subdirs(aInclude_Subdirs),
      m_ui(ui),
      FExecuteFunction(std::move(ExecuteFunction)),
      FOnShowStatus(std::move(ShowStatus)) {}

TLoadFilesThread::~TLoadFilesThread() {
    m_terminated = true;
    Join();
}

void TLoadFilesThread::Start() {
    m_thread = std::thread([this] {
        SetLowestThreadPriority();
        Execute();
    });
}

void TLoadFilesThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void TLoadFilesThread::Execute() {
    if (FExecuteFunction) {
        FExecuteFunction(*this);
        return;
    }
    UpdateStatus(std::string(kNoBody));
    SleepMs(kNoBodyPauseMs);
    UpdateStatus("");
}

void TLoadFilesThread::UpdateStatus(const std::string& Text) {
    {
        std::scoped_lock lock(m_statusLock);
        fStatusText = Text;
    }
    if (Text == "-")
        m_stopRequested = true;
    if (FOnShowStatus)
        m_ui.Synchronize([&] { FOnShowStatus(Text); });
}

std::string TLoadFilesThread::StatusText() const {
    std::scoped_lock lock(m_statusLock);
    return fStatusText;
}

void TLoadFilesThread::CallSynchronization(const std::function<void()>& fn) { m_ui.Synchronize(fn); }

}  // namespace app

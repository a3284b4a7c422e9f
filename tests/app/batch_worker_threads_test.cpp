/*
 * Runs worker threads against a fake UI and checks what arrives on the UI side. A body runs on its
 * own thread, and its status calls wait in the UI's queue until the test thread drains them, so
 * the status lists are written by the test thread alone. Each test therefore starts its threads,
 * keeps draining until the work is known to be over, and joins last. Where pauses matter, the
 * pause function is passed in, so they are recorded instead of slept through.
 */
#include "app/engine/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/fake_ui.h"

namespace {

using app::TNextFile;
using app::TResampleThread;
using app::TWorkerLocks;
using platform::ui::FakeUi;

struct TStatusLog {
    std::vector<std::string> lines;  // "id|s1|s2", recorded on the UI thread
    // The callback holds a pointer to this log, so the log has to outlive the thread; declaring it
    // before the thread ensures that.
    TResampleThread::TShowStatus Sink() {
        return [this](int id, const std::string& s1, const std::string& s2) {
            lines.push_back(std::to_string(id) + "|" + s1 + "|" + s2);
        };
    }
};

// Keeps the UI thread serving the worker until it has ended.
void ServeUntilJoined(FakeUi& ui, TResampleThread& thread, const std::atomic<bool>& done) {
    while (!done) {
        ui.WaitForPending(1, 20);
        ui.DrainPending();
    }
    // Calls may have been queued between the last drain and the moment done was set. They are run
    // before Join, as a worker still waiting for one would never end.
    ui.DrainPending();
    thread.Join();
}

TEST(WorkerThreadTest, StepUpdateKeepsTheFileLineAndAFinishedBoxLineIsCleared) {
    FakeUi ui;
    TWorkerLocks locks;
    TStatusLog log;
    std::atomic<bool> done{false};
    TResampleThread thread(ui, locks, 3, nullptr,
                           [&](TResampleThread& t) {
                               t.UpdateStatus("a.jpg", "");
                               t.UpdateStatus("", "Saving");
                               t.UpdateStatus("Dlg", "Cannot load image");
                               // An empty first text repeats the last file line, as "Saving" did
                               // with a.jpg. After a "Dlg" box there is no line left to repeat, so
                               // this arrives as "3||Error".
                               t.UpdateStatus("", "Error");
                               done = true;
                           },
                           log.Sink());
    thread.Start();
    ServeUntilJoined(ui, thread, done);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"3|a.jpg|", "3|a.jpg|Saving", "3|Dlg|Cannot load image",
                                                   "3||Error"}));
}

TEST(WorkerThreadTest, ASecondWorkersBoxWaitsUntilTheFirstIsClosed) {
    FakeUi ui;
    TWorkerLocks locks;
    std::vector<std::string> events;
    const auto sink = [&](int id, const std::string& s1, const std::string& s2) {
        if (s1 != "Dlg") {
            events.push_back("row" + std::to_string(id));
            return;
        }
        events.push_back("open" + std::to_string(id));
        // If the second worker's call could be queued while this box is open, it would run inside
        // here and give open, open, close, close.
        ui.MessageBox(s2, "Quorvane", 0x31);  // runs waiting calls first, like a real box
        events.push_back("close" + std::to_string(id));
    };
    std::atomic<int> finished{0};
    const auto body = [&](TResampleThread& t) {
        t.UpdateStatus("Dlg", "failure");
        ++finished;
    };
    TResampleThread first(ui, locks, 1, nullptr, body, sink);
    TResampleThread second(ui, locks, 2, nullptr, body, sink);
    ui.QueueAnswer(platform::ui::kIdOk);
    ui.QueueAnswer(platform::ui::kIdOk);
    first.Start();
    ASSERT_TRUE(ui.WaitForPending(1));
    second.Start();
    // Nothing is drained during these 50 ms, which gives the second worker time to reach its own
    // box call while the first is still unserved.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (finished < 2) {
        ui.WaitForPending(1, 20);
        ui.DrainPending();
    }
    first.Join();
    second.Join();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].substr(0, 4), "open");
    EXPECT_EQ(events[1].substr(0, 5), "close");
    EXPECT_EQ(events[2].substr(0, 4), "open");
    EXPECT_EQ(events[3].substr(0, 5), "close");
}

TEST(WorkerThreadTest, ABusyDispatcherIsAskedAgainEvery100ms) {
    FakeUi ui;
    TWorkerLocks locks;
    int asked = 0;
    std::vector<int> pauses;
    std::mutex pausesLock;
    std::atomic<bool> done{false};
    TResampleThread thread(
        ui, locks, 1,
        [&](TNextFile& next, int) {
            // Calls one and two answer busy and the third hands out the file, which makes two
            // pauses of 100 ms between three questions.
            if (++asked < 3) {
                next.Busy = true;
                next.ImageInfo.future[16] = 82;  // whatever the record holds does not count
                return;
            }
            next.NextID = 4;
            next.TargetName = "/t/a.jpg";
            next.SourceName = "/s/a.jpg";
        },
        [&](TResampleThread& t) {
            t.GetNextID();
            done = true;
        },
        nullptr,
        [&](int ms) {
            std::scoped_lock lock(pausesLock);
            pauses.push_back(ms);
        });
    thread.Start();
    ServeUntilJoined(ui, thread, done);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
    EXPECT_EQ(thread.CurrentImgID, 4);
    EXPECT_EQ(thread.TargetName, "/t/a.jpg");
    EXPECT_EQ(thread.SourceName, "/s/a.jpg");
}

TEST(WorkerThreadTest, AStoredBusyByteInTheRecordDoesNotSkipTheFile) {
    FakeUi ui;
    TWorkerLocks locks;
    int asked = 0;
    std::atomic<bool> done{false};
    TResampleThread thread(
        ui, locks, 1,
        [&](TNextFile& next, int) {
            ++asked;
            next.NextID = 0;
            // The record carries the same byte as in the busy test, but Busy is not set, so the
            // first answer counts, with 0 as a valid id.
            next.ImageInfo.future[16] = 82;
            next.ImageInfo.future[17] = 0;
        },
        [&](TResampleThread& t) {
            t.GetNextID();
            done = true;
        },
        nullptr, [](int) {});
    thread.Start();
    ServeUntilJoined(ui, thread, done);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(thread.CurrentImgID, 0);
}

TEST(WorkerThreadTest, AThreadWithoutABodySaysSoForFiveSeconds) {
    FakeUi ui;
    TWorkerLocks locks;
    TStatusLog log;
    std::atomic<int> paused{0};
    TResampleThread thread(ui, locks, 2, nullptr, nullptr, log.Sink(), [&](int ms) { paused = ms; });
    thread.Start();
    // With no body there is no done flag to wait for, so the loop counts lines: the message, then,
    // after the pause, the empty line that clears it.
    while (log.lines.size() < 2) {
        ui.WaitForPending(1, 20);
        ui.DrainPending();
    }
    thread.Join();
    EXPECT_EQ(paused, 5000);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"2|Function to execute not assigned|", "2||"}));
}

TEST(LoadFilesThreadTest, AStopRequestOutlivesLaterStatuses) {
    FakeUi ui;
    std::vector<std::string> shown;
    std::atomic<bool> done{false};
    app::TLoadFilesThread loader(
        ui, true, "/dest", "/src",
        [&](app::TLoadFilesThread& t) {
            t.UpdateStatus("-");
            t.UpdateStatus("3 (0 MB)");
            done = true;
        },
        [&](const std::string& s) { shown.push_back(s); });
    loader.Start();
    while (!done) {
        ui.WaitForPending(1, 20);
        ui.DrainPending();
    }
    ui.DrainPending();
    loader.Join();
    // The second status replaces the first in StatusText but leaves the stop request standing; the
    // callback still saw both, in order.
    EXPECT_TRUE(loader.StopRequested());
    EXPECT_EQ(loader.StatusText(), "3 (0 MB)");
    EXPECT_EQ(shown, (std::vector<std::string>{"-", "3 (0 MB)"}));
}

}  // namespace

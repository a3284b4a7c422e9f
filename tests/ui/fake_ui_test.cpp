/*
 * Checks the fake user interface by queueing answers in advance, opening boxes, dialogs and modal
 * forms, and then reading what Shown() recorded. Answers are taken in order, and one that the
 * dialog could not give raises base::Exception instead of being passed on. Timers run on a fake
 * clock, while the thread tests wait in real time. There a worker blocks in Synchronize until the
 * test's own thread serves its call, so the test has to pump before it joins.
 */
#include "platform/ui/fake_ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/exception.h"

namespace {

using namespace platform::ui;

// The flags are read by hex digit: the lowest picks the buttons and the next the icon, so 0x41 is
// OK and Cancel with the information icon. An escape of 0 means that no button answers the Escape
// key, as with Yes/No; a lone OK answers it itself.
TEST(StandardBoxTest, FlagsGiveButtonsIconAndAnswers) {
    struct Case {
        unsigned flags;
        std::vector<int> results;
        TBoxIcon icon;
        int escape;
    };
    const Case cases[] = {
        {0x30, {kIdOk}, TBoxIcon::Exclamation, kIdOk},
        {0x41, {kIdOk, kIdCancel}, TBoxIcon::Information, kIdCancel},
        {0x12, {kIdAbort, kIdRetry, kIdIgnore}, TBoxIcon::Stop, 0},
        {0x23, {kIdYes, kIdNo, kIdCancel}, TBoxIcon::Question, kIdCancel},
        {0x34, {kIdYes, kIdNo}, TBoxIcon::Exclamation, 0},
        {0x05, {kIdRetry, kIdCancel}, TBoxIcon::None, kIdCancel},
        {0x06, {kIdCancel, kIdTryAgain, kIdContinue}, TBoxIcon::None, kIdCancel},
        // Undefined button codes still offer a way out.
        {0x0B, {kIdOk}, TBoxIcon::None, kIdOk},
        {0x7F, {kIdOk}, TBoxIcon::None, kIdOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<int> results;
        for (const TBoxButton& b : StandardBoxButtons(c.flags))
            results.push_back(b.Result);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(StandardBoxIcon(c.flags), c.icon);
        EXPECT_EQ(StandardBoxEscape(c.flags), c.escape);
    }
    // The third hex digit is the default button counted from zero: 0x104 is Yes/No with the second
    // button, index 1.
    EXPECT_EQ(StandardBoxDefault(0x104), 1);
    EXPECT_EQ(StandardBoxDefault(0x204), 0);  // no third button: the first
}

TEST(FakeUiTest, AnswersInOrderRecordsWhatWasShownAndRefusesImpossibleAnswers) {
    FakeUi ui;
    ui.QueueAnswer(kIdNo);
    ui.QueueAnswer(kIdNo);
    EXPECT_EQ(ui.MessageBox("Continue?", "Quorvane", 0x24), kIdNo);
    // This refusal uses up the second queued No, which is why the next box finds nothing.
    EXPECT_THROW(ui.MessageBox("Note", "Quorvane", 0x40), base::Exception);  // OK only
    EXPECT_THROW(ui.MessageBox("Again", "Quorvane", 0x40), base::Exception);  // nothing scripted
    // The two refused boxes count as well: a box is recorded whether or not it gets a valid
    // answer.
    ASSERT_EQ(ui.Shown().size(), 3u);
    EXPECT_EQ(ui.Shown()[0].Text, "Continue?");
    EXPECT_EQ(ui.Shown()[0].Flags, 0x24u);

    // File and folder dialogs draw on the same queue; nullopt stands for a cancelled dialog.
    ui.QueueFiles(base::TStringList{"/x/a.jpg"});
    ui.QueueFiles(std::nullopt);
    EXPECT_EQ(ui.OpenFileDialog({}), base::TStringList{"/x/a.jpg"});
    EXPECT_EQ(ui.SelectFolder("Target", "/"), std::nullopt);

    // The colour dialog takes a colour or -1; the font dialog a font.
    ui.QueueAnswer(0x0000FF);
    ui.QueueAnswer(-1);
    TFontChoice font{"Liberation Serif", 1, 20, true, false, kClRed};
    ui.QueueFont(font);
    ui.QueueFont(std::nullopt);
    // Colours keep red in the lowest byte, so the queued 0x0000FF comes back as kClRed, and -1
    // comes back as no choice.
    EXPECT_EQ(ui.ChooseColor(kClWhite), kClRed);
    EXPECT_EQ(ui.ChooseColor(kClWhite), std::nullopt);
    EXPECT_EQ(ui.ChooseFont({"Arial"}), font);
    EXPECT_EQ(ui.ChooseFont({"Arial"}), std::nullopt);
    // The boxes take entries 0 to 2, the file and folder dialogs 3 and 4 and the colour dialogs 5
    // and 6, so 7 is the first font dialog. Text holds the value the dialog was opened with.
    EXPECT_EQ(ui.Shown()[5].Kind, "ColorDialog");
    EXPECT_EQ(ui.Shown()[5].Text, "FFFFFF");
    EXPECT_EQ(ui.Shown()[7].Kind, "FontDialog");
    EXPECT_EQ(ui.Shown()[7].Text, "Arial");
    ui.QueueFont(std::nullopt);
    EXPECT_THROW(ui.ChooseColor(0), base::Exception);  // a font does not answer the colour dialog
}

TEST(FakeUiTest, TimersFireByTheFakeClockAndRestartWhenReenabled) {
    constexpr TControlDef controls[] = {{"tmr", TComponentKind::Timer, ""}};
    FakeUi ui;
    TForm form(ui, {"f"}, controls);
    TComponent& tmr = form.Component("tmr");
    std::vector<std::uint64_t> ticks;
    tmr.OnTimer = [&](TComponent*) { ticks.push_back(ui.TickCount()); };
    tmr.SetInterval(300);
    ui.AdvanceTime(1000);
    // The handler sees the clock at each due time, not at 1000, where the step ends.
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{300, 600, 900}));
    tmr.SetEnabled(false);
    ui.AdvanceTime(1000);
    tmr.SetEnabled(true);
    // Enabled again at 2000, the timer begins a full interval and fires at 2300, inside the step
    // to 2350. Resuming the old interval, which had 200 left, would have given 2200.
    ui.AdvanceTime(350);
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks.back(), 2300u);
}

TEST(FakeUiTest, ModalFormAnswersByButtonScriptOrItsOwnTimer) {
    constexpr TControlDef controls[] = {
        {"btYes", TComponentKind::Button, ""}, {"btNo", TComponentKind::Button, ""},
        {"tmr", TComponentKind::Timer, ""}};
    FakeUi ui;
    TForm form(ui, {"frmAsk"}, controls);
    form.Component("btYes").SetModalResult(kMrYes);
    form.Component("btNo").SetModalResult(kMrNo);
    TComponent& tmr = form.Component("tmr");
    // Off for now, so that the first two ShowModal calls are closed by what is queued.
    tmr.SetEnabled(false);
    tmr.OnTimer = [&](TComponent*) { form.Component("btYes").Click(); };

    ui.QueueAnswer(kMrNo);
    EXPECT_EQ(form.ShowModal(), kMrNo);
    EXPECT_FALSE(form.Visible());
    ui.QueueModal([](TForm& f) { f.Component("btYes").Click(); });
    EXPECT_EQ(form.ShowModal(), kMrYes);

    tmr.SetEnabled(true);
    // With nothing queued, ShowModal moves the fake clock on until the timer closes the form. No
    // interval was set, so the 1000 is the timer's default, and the two calls before took no fake
    // time.
    EXPECT_EQ(form.ShowModal(), kMrYes);
    EXPECT_EQ(ui.TickCount(), 1000u);

    tmr.SetEnabled(false);  // nothing would ever close it
    EXPECT_THROW(form.ShowModal(), base::Exception);
    form.Component("btNo").SetVisible(false);
    // An answer must belong to a button the user could press: with btNo hidden, kMrNo is refused.
    ui.QueueAnswer(kMrNo);
    EXPECT_THROW(form.ShowModal(), base::Exception);
}

// A worker's call into the UI thread runs inside a modal box the way a
// nested message loop runs it, while the call that opened the box waits.
TEST(FakeUiTest, ModalBoxRunsWaitingSynchronizeCalls) {
    FakeUi ui;
    bool busy = false;
    char workerSaw = 0;
    std::thread worker;
    // On the UI's own thread Synchronize runs the call directly, so busy stays true until the box
    // has returned. An 'R' therefore proves that the worker's call ran while the box was open; a
    // blank would mean it ran later.
    ui.Synchronize([&] {
        busy = true;
        worker = std::thread([&] { ui.Synchronize([&] { workerSaw = busy ? 'R' : ' '; }); });
        // Without this wait the box could open and close before the worker's call is queued.
        ASSERT_TRUE(ui.WaitForPending(1));
        ui.QueueAnswer(kIdOk);
        ui.MessageBox("Error", "Quorvane", 0x30);
        busy = false;
    });
    worker.join();
    EXPECT_EQ(workerSaw, 'R');
}

// A box held open by its script: the script sees the box as shown, serves
// a worker's call meanwhile, and its result is the box's answer (which must
// be one of its buttons).
TEST(FakeUiTest, AStandardBoxStaysOpenWhileItsScriptRuns) {
    FakeUi ui;
    bool served = false;
    std::size_t shownWhileOpen = 0;
    ui.QueueBoxScript([&] {
        shownWhileOpen = ui.Shown().size();
        std::thread worker([&] { ui.Synchronize([&] { served = true; }); });
        // The script runs on the test's thread, which must serve the call itself. Joining the
        // worker before that would hang, since it waits in Synchronize until the call is done.
        while (!served) {
            ui.WaitForPending(1, 20);
            ui.DrainPending();
        }
        worker.join();
        return kIdCancel;
    });
    EXPECT_EQ(ui.MessageBox("Error", "Quorvane", 0x31), kIdCancel);
    EXPECT_EQ(shownWhileOpen, 1u);
    EXPECT_TRUE(served);
    ui.QueueBoxScript([] { return kIdNo; });
    EXPECT_THROW(ui.MessageBox("Note", "Quorvane", 0x40), base::Exception);  // OK only
}

TEST(FakeUiTest, SynchronizeRaisesTheCallsErrorInTheWorker) {
    FakeUi ui;
    std::atomic<bool> raised = false;
    std::thread worker([&] {
        try {
            ui.Synchronize([] { throw base::Exception("boom"); });
        } catch (const base::Exception&) {
            raised = true;
        }
    });
    ASSERT_TRUE(ui.WaitForPending(1));
    // The call throws on this thread, but the error goes to the waiting Synchronize and
    // ProcessMessages returns normally.
    ui.ProcessMessages();
    worker.join();
    EXPECT_TRUE(raised);
    int posted = 0;
    // Post only queues the call, even on the UI's own thread.
    ui.Post([&] { ++posted; });
    EXPECT_EQ(posted, 0);
    ui.ProcessMessages();
    EXPECT_EQ(posted, 1);
}

TEST(FakeUiTest, ProcessMessagesForServesCallsAsTheyComeForItsTime) {
    FakeUi ui;
    std::atomic<int> served = 0;
    // Each call is made only when the one before was served: a pause that
    // served calls only at its end would get through one.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) ui.Synchronize([&] { ++served; });
    });
    const auto start = std::chrono::steady_clock::now();
    ui.ProcessMessagesFor(500);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(served, 20);
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    // The pause takes real time and leaves the fake clock alone.
    EXPECT_EQ(ui.TickCount(), 0u);
    while (served < 20) ui.ProcessMessagesFor(10);
    // The loop above serves whatever the pause missed; a worker still waiting in Synchronize would
    // never end and the join would hang.
    worker.join();
}

}  // namespace

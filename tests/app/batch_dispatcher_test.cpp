#include "app/engine/batch_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "app/common/get_text_form.h"
#include "base/text_encoding.h"
#include "tests/app/batch_fixture.h"
#include "platform/files.h"

namespace {

using batchtest::BatchRunTest;
using batchtest::MakeRaw;
using platform::ui::kIdCancel;
using platform::ui::kIdNo;
using platform::ui::kIdYes;

std::string Content(const std::string& fileName) {
    const auto bytes = testsupport::ReadAll(fileName);
    return std::string(bytes.begin(), bytes.end());
}

// The text of a UTF-16LE file after its byte-order mark.
std::string Utf16Page(const std::string& fileName) {
    const auto bytes = testsupport::ReadAll(fileName);
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
    return base::Utf16ToUtf8(units);
}

TEST(WorkerCountTest, AutoTakesTheProcessorsButNoMoreWorkersThanFilesOrEight) {
    struct Case {
        int item, processors;
        std::size_t files;
        bool scan;
        int expected;
    } const cases[] = {
        {0, 8, 3, false, 3},   {0, 8, 100, false, 8}, {0, 16, 100, false, 8}, {0, 1, 100, false, 2},
        {0, 0, 100, false, 2}, {0, 4, 100, false, 4}, {5, 8, 100, false, 5},  {8, 2, 3, false, 3},
        {0, 8, 0, true, 1},    {4, 8, 100, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::WorkerCount(c.item, c.processors, c.files, c.scan), c.expected)
            << c.item << " " << c.processors << " " << c.files;
}

TEST(KeepStructureTest, SubFoldersBelowTheSourceRootAreMadeUnderTheTarget) {
    testsupport::TempDir dir;
    const std::string root = dir.File("Photos") + "/";
    const std::string target = dir.File("out") + "/";
    const std::string folder =
        app::KeepStructureFolder(target, root + "2010/May/a.jpg", static_cast<int>(root.size()));
    EXPECT_EQ(folder, target + "2010/May/");
    EXPECT_TRUE(platform::DirectoryExists(target + "2010/May"));
    EXPECT_EQ(app::KeepStructureFolder(target, root + "a.jpg", static_cast<int>(root.size())), target);
    EXPECT_EQ(app::KeepStructureFolder(target, root + "x/a.jpg", 0), target);
}

TEST_F(BatchRunTest, EveryFileIsWrittenAndTheRunEndsOnce) {
    form->cmbNumOfThreads.SetItemIndex(0);  // auto: eight processors, five files
    for (int i = 0; i < 5; ++i) AddSource("p" + std::to_string(i) + ".fak", MakeRaw(4, 3));
    Run();
    for (int i = 0; i < 5; ++i) {
        const imaging::TImageData image = batchtest::ReadRaw(registry, Target("p" + std::to_string(i) + ".fak"));
        EXPECT_EQ(image.Width, 4);
        EXPECT_EQ(image.Height, 3);
    }
    EXPECT_EQ(runsEnded, 1);
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_FALSE(form->pnlResampling.Visible());
    EXPECT_TRUE(form->cmbSource.Enabled());
    // One status row per worker; the panel's edge cuts into the next row,
    // whose labels must not show there.
    for (std::size_t row = 0; row < form->lbThread.size(); ++row) {
        EXPECT_EQ(form->lbThread[row]->Visible(), row < 5) << row;
        EXPECT_EQ(form->lbThreadText2[row]->Visible(), row < 5) << row;
    }
}

TEST_F(BatchRunTest, NeverLeavesExistingTargetsUntouchedEvenForTheLastFile) {
    form->cmbAutoReplace.SetItemIndex(2);
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(2, 2));
    WriteTarget("b.fak", "old");
    Run();
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("a.fak")).Width, 2);
    EXPECT_EQ(Content(Target("b.fak")), "old");
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(BatchRunTest, CancelOnTheOverwriteQuestionKeepsTheTargetAndEndsTheHandOut) {
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(2, 2));
    WriteTarget("a.fak", "old");
    Answer(kIdCancel);
    Run();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Target file exists. Do you wish to overwrite it?"), std::string::npos);
    EXPECT_NE(questions[0].find("a.fak"), std::string::npos);
    EXPECT_EQ(Content(Target("a.fak")), "old");
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(BatchRunTest, AlwaysOverwritesThisAndLaterTargetsWithoutAskingAgain) {
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) {
        AddSource(name, MakeRaw(3, 1));
        WriteTarget(name, "old");
    }
    Answer(app::kMrAlways);
    Run();
    EXPECT_EQ(questions.size(), 1u);
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) EXPECT_EQ(batchtest::ReadRaw(registry, Target(name)).Width, 3);
}

TEST_F(BatchRunTest, NoAnswerSkipsOnlyThatFile) {
    AddSource("a.fak", MakeRaw(3, 1));
    AddSource("b.fak", MakeRaw(3, 1));
    WriteTarget("a.fak", "old");
    Answer(kIdNo);
    Run();
    EXPECT_EQ(Content(Target("a.fak")), "old");
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("b.fak")).Width, 3);
}

TEST_F(BatchRunTest, AutoIdFindsAFreeNameWithoutAsking) {
    form->chkConvertFileName.SetChecked(true);
    form->FileNamePattern = "Image%AID%";
    AddSource("a.fak", MakeRaw(2, 2));
    WriteTarget("Image0001.fak", "old");
    WriteTarget("Image0002.fak", "old");
    Run();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(Content(Target("Image0001.fak")), "old");
    EXPECT_EQ(Content(Target("Image0002.fak")), "old");
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("Image0003.fak")).Width, 2);
}

TEST_F(BatchRunTest, KeepStructureRecreatesTheSubFoldersUnderTheTarget) {
    form->chkKeepStructureDir.SetChecked(true);
    const int root = static_cast<int>(src.size()) + 1;
    AddSource("2010/May/a.fak", MakeRaw(2, 2), root);
    AddSource("b.fak", MakeRaw(2, 2), root);
    Run();
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("2010/May/a.fak")).Width, 2);
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("b.fak")).Width, 2);
}

TEST_F(BatchRunTest, TwoSourcesWithOneTargetNameAreNotWrittenAtOnce) {
    form->cmbNumOfThreads.SetItemIndex(2);
    form->cmbAutoReplace.SetItemIndex(2);  // never
    AddSource("a/x.fak", MakeRaw(5, 1));
    AddSource("b/x.fak", MakeRaw(6, 1));
    Run();
    // The second source finds the name handed out and is skipped like any
    // existing target.
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("x.fak")).Width, 5);
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(BatchRunTest, AFailedImageKeepsTheOldTarget) {
    AddSource("a.fak", {'b', 'r', 'o', 'k', 'e', 'n', 'Q', 'V', 'F', 'K', 1});
    WriteTarget("a.fak", "old");
    Answer(kIdYes);
    ui.QueueAnswer(platform::ui::kIdOk);  // "Cannot load image"
    Run();
    EXPECT_EQ(Content(Target("a.fak")), "old");
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_EQ(WorkerBoxes()[0].rfind("Cannot load image:", 0), 0u);
}

TEST_F(BatchRunTest, ATargetThatCannotBeReplacedIsOfferedToBeSkipped) {
    form->cmbAutoReplace.SetItemIndex(1);  // always
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) AddSource(name, MakeRaw(2, 2));
    std::filesystem::create_directories(Target("a.fak"));  // a folder holds the name
    std::filesystem::create_directories(Target("b.fak"));
    Answer(kIdYes);  // skip a.fak and go on
    Answer(kIdNo);   // end the run at b.fak
    Run();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].find("Cannot write to target directory."), std::string::npos);
    EXPECT_NE(questions[0].find("The following file cannot be deleted:\r\na.fak"), std::string::npos);
    EXPECT_NE(questions[1].find("b.fak"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(Target("a.fak")));
    EXPECT_FALSE(platform::FileExists(Target("c.fak")));
    EXPECT_TRUE(WorkerBoxes().empty());
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(BatchRunTest, AQuestionMakesAnotherWorkerWaitAndThenServesIt) {
    form->cmbNumOfThreads.SetItemIndex(2);
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(3, 3));
    AddSource("c.fak", MakeRaw(4, 4));
    WriteTarget("b.fak", "old");
    // Worker 2 asks about b.fak; while the question is open worker 1 is done
    // with a.fak, and its request runs inside the box and is told to come back.
    ui.QueueModal([this](platform::ui::TForm& box) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 20);
            ui.DrainPending();
        }
        questions.push_back(box.Component("stText").Caption());
        box.Component("btYes").Click();
    });
    Run();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("a.fak")).Width, 2);
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("b.fak")).Width, 3);
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("c.fak")).Width, 4);
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(BatchRunTest, CancelOnAWorkersErrorBoxStopsTheHandOutAndTheRunEnds) {
    AddSource("a.xyz", {1, 2, 3});
    AddSource("b.fak", MakeRaw(2, 2));
    ui.QueueAnswer(kIdCancel);
    Run();
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_EQ(WorkerBoxes()[0], "Input file format not supported: xyz\r\n\r\n" + src + "/a.xyz");
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
    EXPECT_EQ(runsEnded, 1);
}

// Holds every worker inside its image until the test lets it go.
struct TGate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> entered{0};

    void Hold(app::TfrmMain& form) {
        form.chkWriteText.SetChecked(true);
        form.Batch.PipelineHooks.AddTextAndLogo = [this](const app::TRunSnapshot&, app::TResampleThread&,
                                                         imaging::TImageData&, const base::TStringList&) {
            ++entered;
            opened.wait();
        };
    }
    /// Holds only the image of the source whose name ends with name; with a
    /// failure, that image then fails with it.
    void HoldOnly(app::TfrmMain& form, std::string name, std::string failure = {}) {
        form.chkWriteText.SetChecked(true);
        form.Batch.PipelineHooks.AddTextAndLogo = [this, name, failure](
                                                      const app::TRunSnapshot&, app::TResampleThread& thread,
                                                      imaging::TImageData&, const base::TStringList&) {
            if (!thread.SourceName.ends_with(name)) return;
            ++entered;
            opened.wait();
            if (!failure.empty()) throw base::Exception(failure);
        };
    }
    /// Serves the workers until count of them hold an image.
    void WaitUntilHeld(platform::ui::FakeUi& ui, int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (entered < count && std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 10);
            ui.DrainPending();
        }
        ASSERT_GE(entered, count);
    }
};

// A run whose only worker holds its first image until the test opens the gate.
class HeldRunTest : public BatchRunTest {
protected:
    void StartHeld(std::initializer_list<const char*> names) {
        gate.Hold(*form);
        for (const char* name : names) AddSource(name, MakeRaw(2, 2));
        form->StartResampling();
        gate.WaitUntilHeld(ui, 1);
    }
    /// A worker of an ended run has not handed itself over yet.
    bool GivenUpWorkerRuns() const {
        const auto& runs = form->Batch.EndedRuns;
        return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return run->HasRunningWorkers(); });
    }
    /// Lets the held worker go on (once).
    void Open() {
        if (!m_opened) gate.open.set_value();
        m_opened = true;
    }

    void TearDown() override {
        Open();  // a failed check must not leave the worker held
        BatchRunTest::TearDown();
    }
    TGate gate;

private:
    bool m_opened = false;
};

TEST_F(HeldRunTest, StopAnsweredNoChangesNothingAndYesFinishesTheCurrentImage) {
    StartHeld({"a.fak", "b.fak", "c.fak"});
    Answer(kIdNo);
    form->btStopResamplingClick();
    EXPECT_TRUE(form->btStopResampling.Visible());
    EXPECT_FALSE(form->Batch.Current->ResampleThreads[1]->isTerminated());
    Answer(kIdYes);
    form->btStopResamplingClick();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "Are you sure to stop the process?");
    Open();
    WaitForEnd();
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(HeldRunTest, ASecondStopGivesTheWorkerUpAndItDoesNotEndTheRunAgain) {
    StartHeld({"a.fak", "b.fak"});
    Answer(kIdYes);
    form->btStopResamplingClick();
    Answer(kIdYes);
    form->btStopResamplingClick();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[1].find("strongly recommended to restart"), std::string::npos);
    // The window is idle again although the worker still holds its image.
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_EQ(form->Batch.LiveWorkers(), 0);
    EXPECT_EQ(runsEnded, 1);
    Open();
    form.reset();  // waits for the given-up worker
    EXPECT_EQ(runsEnded, 1);
}

// While the question is open the worker finishes its image and the run ends;
// "Yes" then finds no worker to stop, and must not reach for one. Both
// questions: the first Stop's and the second's, which gives workers up.
class StopWhileTheRunEndsTest : public HeldRunTest, public testing::WithParamInterface<bool> {};

TEST_P(StopWhileTheRunEndsTest, YesAfterTheRunEndedDoesNothing) {
    const bool secondStop = GetParam();
    StartHeld({"a.fak"});
    if (secondStop) {
        Answer(kIdYes);
        form->btStopResamplingClick();  // asked to stop after its image
    }
    ui.QueueModal([this](platform::ui::TForm& box) {
        questions.push_back(box.Component("stText").Caption());
        Open();
        WaitForEnd();
        // ... and the worker has handed itself over: its slot is empty.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (form->Batch.AnyWorker() && std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 10);
            ui.DrainPending();
        }
        ASSERT_FALSE(form->Batch.AnyWorker());
        box.Component("btYes").Click();
    });
    form->btStopResamplingClick();
    EXPECT_EQ(questions.size(), secondStop ? 2u : 1u);
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_FALSE(form->btStopResampling.Visible());
    EXPECT_EQ(form->Batch.LiveWorkers(), 0);
    EXPECT_FALSE(form->Batch.AnyWorker());
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_EQ(runsEnded, 1);
}

INSTANTIATE_TEST_SUITE_P(FirstAndSecondStop, StopWhileTheRunEndsTest, testing::Bool());

// A worker given up by a second Stop finishes its image later, when the next
// run is under way: it must take no file of that run, or the file is lost.
TEST_F(HeldRunTest, AWorkerGivenUpTakesNoFileOfTheNextRun) {
    StartHeld({"a.fak", "b.fak"});
    Answer(kIdYes);
    form->btStopResamplingClick();
    Answer(kIdYes);
    form->btStopResamplingClick();
    ASSERT_FALSE(form->Batch.RunActive);
    ASSERT_TRUE(form->Batch.AnyWorker());

    // The next run holds its own worker on its first file.
    TGate next;
    next.Hold(*form);
    form->Files.clear();
    AddSource("c.fak", MakeRaw(2, 2));
    AddSource("d.fak", MakeRaw(2, 2));
    form->StartResampling();
    next.WaitUntilHeld(ui, 1);

    Open();  // the given-up worker finishes "a" and ends
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GivenUpWorkerRuns() && std::chrono::steady_clock::now() < until) {
        ui.WaitForPending(1, 10);
        ui.DrainPending();
    }
    ASSERT_FALSE(GivenUpWorkerRuns());
    next.open.set_value();
    WaitForEnd();
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
    EXPECT_TRUE(platform::FileExists(Target("c.fak")));
    EXPECT_TRUE(platform::FileExists(Target("d.fak")));
    EXPECT_EQ(runsEnded, 2);
}

// Start waits for the source loader with the window served; a click on
// Start (or Enter) meanwhile must neither start a run of its own nor make
// the first one start twice.
TEST_F(BatchRunTest, StartClickedAgainWhileStartWaitsForTheLoaderGivesOneRun) {
    form->cmbNumOfThreads.SetItemIndex(2);
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) AddSource(name, MakeRaw(2, 2));
    int waits = 0;
    form->Batch.Hooks.LoaderRunning = [&waits] { return waits < 3; };
    form->Batch.Pause = [&](int ms) {
        if (ms == 5 && ++waits == 1) form->btStart.Click();
        ui.ProcessMessagesFor(ms >= 100 ? 1 : 0);
    };
    Run();
    form->Batch.Pause = [this](int ms) { ui.ProcessMessagesFor(ms >= 100 ? 1 : 0); };
    form->Batch.Hooks.LoaderRunning = nullptr;
    EXPECT_TRUE(questions.empty()) << questions.front();  // no file was handed out twice
    EXPECT_EQ(form->Batch.RunGeneration, 1u);
    EXPECT_EQ(runsEnded, 1);
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) EXPECT_TRUE(platform::FileExists(Target(name))) << name;
}

// Two workers given up by a second Stop finish their images while the next
// run is under way: one's gallery record and the other's error box belong to
// the run they came from.
TEST_F(BatchRunTest, WorkersGivenUpReachNothingOfTheNextRun) {
    form->cmbNumOfThreads.SetItemIndex(2);
    form->chkGenerateHtml.SetChecked(true);
    form->HtmlGenSettings.fIsThumbnails = false;  // the fake format has no JPEG to make them in
    form->chkWriteText.SetChecked(true);
    TGate first;
    form->Batch.PipelineHooks.AddTextAndLogo = [&first](const app::TRunSnapshot&, app::TResampleThread& thread,
                                                        imaging::TImageData&, const base::TStringList&) {
        ++first.entered;
        first.opened.wait();
        if (thread.SourceName.ends_with("b.fak")) throw base::Exception("b is damaged");
    };
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(2, 2));
    form->StartResampling();
    first.WaitUntilHeld(ui, 2);
    Answer(kIdYes);
    form->btStopResamplingClick();
    Answer(kIdYes);
    form->btStopResamplingClick();
    ASSERT_FALSE(form->Batch.RunActive);

    // The next run, on another folder, with one worker held on its first file.
    form->cmbNumOfThreads.SetItemIndex(1);
    TGate next;
    next.Hold(*form);
    form->Files.clear();
    AddSource("next/c.fak", MakeRaw(2, 2));
    AddSource("next/d.fak", MakeRaw(2, 2));
    form->StartResampling();
    next.WaitUntilHeld(ui, 1);

    ui.QueueAnswer(kIdCancel);  // b's error box
    first.open.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (form->Batch.EndedRuns.size() > 0 && form->Batch.EndedRuns.front()->HasRunningWorkers() &&
           std::chrono::steady_clock::now() < until) {
        ui.WaitForPending(1, 10);
        ui.DrainPending();
    }
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_NE(WorkerBoxes()[0].find("b is damaged"), std::string::npos);

    ui.QueueModal([](platform::ui::TForm& prompt) {  // the description of the next run's page
        static_cast<app::TfrmGetText&>(prompt).edText.UserEdit("next");
        static_cast<app::TfrmGetText&>(prompt).btOk.Click();
    });
    next.open.set_value();
    WaitForEnd();
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    // The Cancel belonged to the stopped run: the next one handed out d.
    EXPECT_TRUE(platform::FileExists(Target("c.fak")));
    EXPECT_TRUE(platform::FileExists(Target("d.fak")));
    const std::string page = Utf16Page(Target("index.html"));
    EXPECT_NE(page.find("'c.fak'"), std::string::npos) << page;
    EXPECT_NE(page.find("'d.fak'"), std::string::npos) << page;
    EXPECT_EQ(page.find("a.fak"), std::string::npos) << "a record of the stopped run";
    EXPECT_EQ(runsEnded, 2);
}

// While the Stop or the close question is open the workers finish the image
// they hold and take no further one; No lets the run go on to its end.
class QuestionPausesTheRunTest : public HeldRunTest, public testing::WithParamInterface<bool> {};

TEST_P(QuestionPausesTheRunTest, NoFileIsHandedOutUntilTheAnswer) {
    const bool close = GetParam();
    StartHeld({"a.fak", "b.fak", "c.fak", "d.fak"});
    int handedOutWhenAsked = -1, handedOutAtTheAnswer = -1;
    ui.QueueModal([&](platform::ui::TForm& box) {
        questions.push_back(box.Component("stText").Caption());
        handedOutWhenAsked = form->Batch.Current->ResamplingCurrentID;
        Open();
        // The worker finishes a.fak and asks for the next file meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 10);
            ui.DrainPending();
        }
        handedOutAtTheAnswer = form->Batch.Current->ResamplingCurrentID;
        box.Component("btNo").Click();
    });
    if (close)
        EXPECT_FALSE(form->FormCloseQuery());
    else
        form->btStopResamplingClick();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(handedOutWhenAsked, 1);
    EXPECT_EQ(handedOutAtTheAnswer, 1);
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));  // the image it held was finished
    WaitForEnd();
    for (const char* name : {"b.fak", "c.fak", "d.fak"}) EXPECT_TRUE(platform::FileExists(Target(name))) << name;
    EXPECT_EQ(runsEnded, 1);
}

INSTANTIATE_TEST_SUITE_P(StopAndClose, QuestionPausesTheRunTest, testing::Bool());

// The run ends while its Stop question is open: the question closes itself,
// the window is idle behind it, and Start begins the next run.
TEST_F(HeldRunTest, TheStopQuestionClosesItselfWhenTheRunEnds) {
    StartHeld({"a.fak"});
    bool closedByItself = false;
    ui.QueueModal([&](platform::ui::TForm& box) {
        questions.push_back(box.Component("stText").Caption());
        Open();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (box.ModalResult() == platform::ui::kMrNone && std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 10);
            ui.DrainPending();
        }
        closedByItself = box.ModalResult() != platform::ui::kMrNone && !box.Visible();
    });
    form->btStopResampling.Click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(closedByItself);
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));

    form->Files.clear();
    AddSource("b.fak", MakeRaw(2, 2));
    Run();
    EXPECT_TRUE(platform::FileExists(Target("b.fak")));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(runsEnded, 2);
}

TEST_F(BatchRunTest, InputErrorsStartNothing) {
    form->cmbTarget.SetText("");
    Answer(platform::ui::kIdOk);
    form->StartResampling();
    form->cmbTarget.SetText(out);
    Answer(platform::ui::kIdOk);
    form->StartResampling();  // no files
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Source or target is not specified");
    EXPECT_EQ(questions[1], "No files to be processed");
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_EQ(runsEnded, 0);
}

TEST_F(BatchRunTest, AFailureInTheStartHandlerIsShownNotRaised) {
    AddSource("a.fak", MakeRaw(2, 2));
    form->Batch.PushSaveOptions = [](const app::TFormatSettings&) { throw base::Exception("no options"); };
    Answer(platform::ui::kIdOk);
    EXPECT_NO_THROW(form->btStart.Click());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "no options");
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_FALSE(platform::FileExists(Target("a.fak")));
}

// A read-only or full home folder must not block the runs: each goes ahead,
// and the failure is told once, in a box that waits for nobody.
TEST_F(BatchRunTest, SettingsThatCannotBeSavedDoNotStopTheRun) {
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(3, 2));
    testsupport::WriteAll(dir.File("plain"), {1});
    form->SettingsFileName = dir.File("plain") + "/settings.ini";  // its folder cannot be made
    Run();
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_TRUE(platform::FileExists(Target("b.fak")));
    EXPECT_TRUE(questions.empty());  // nothing modal was asked
    ASSERT_NE(form->Batch.NoticeBox, nullptr);
    app::TfrmQVMessagebox& notice = *form->Batch.NoticeBox;
    EXPECT_TRUE(notice.Visible());
    EXPECT_FALSE(notice.IsModal());
    EXPECT_EQ(notice.stText.Caption().rfind("The settings could not be saved.", 0), 0u);
    notice.btOk.Click();
    EXPECT_FALSE(notice.Visible());

    std::filesystem::remove(Target("a.fak"));
    Run();
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_FALSE(notice.Visible());  // told once
    EXPECT_EQ(runsEnded, 2);
}

// Said once, naming the folder, instead of once for every file.
TEST_F(BatchRunTest, ATargetThatCannotBeWrittenStartsNoWorker) {
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(2, 2));
    AddSource("c.fak", MakeRaw(2, 2));
    testsupport::WriteAll(dir.File("plain"), {1});
    const std::string target = dir.File("plain") + "/out";  // cannot be made
    form->cmbTarget.SetText(target);
    Answer(platform::ui::kIdOk);
    form->btStart.Click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Cannot write to target directory.\r\n\r\n" + target);
    EXPECT_TRUE(WorkerBoxes().empty());
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_EQ(form->Batch.RunGeneration, 0u);
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_EQ(runsEnded, 0);
}

TEST_F(HeldRunTest, CloseWhileRunningAsksAndStopsTheWorkers) {
    StartHeld({"a.fak", "b.fak"});
    Answer(kIdNo);
    EXPECT_FALSE(form->FormCloseQuery());
    Open();
    Answer(kIdYes);
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_TRUE(form->QuittingTheProgram);
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
}

// The pauses of Start, recorded. The first pause after a worker has started
// serves the workers until Ready() holds, then runs During, as a user's
// click in that pause would; a pause of ms20 runs OnWait.
class StartPausesTest : public BatchRunTest {
protected:
    void RecordPauses(std::function<bool()> Ready, std::function<void()> During,
                      std::function<void()> OnWait = nullptr) {
        form->Batch.Pause = [this, Ready, During, OnWait](int ms) {
            pauses.push_back(ms);
            if (ms == 20 && OnWait) OnWait();
            if (ms != 200 || served) {
                ui.ProcessMessagesFor(ms >= 100 ? 1 : 0);
                return;
            }
            served = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!Ready() && std::chrono::steady_clock::now() < until) ui.ProcessMessagesFor(5);
            readyInThePause = Ready();
            secondStartedBeforeIt = form->Batch.Current && form->Batch.Current->ResampleThreads[2] != nullptr;
            if (During) During();
        };
    }
    void TearDown() override {
        if (!m_opened) gate.open.set_value();  // a failed check must not leave a worker held
        BatchRunTest::TearDown();
    }
    void Open() {
        if (!m_opened) gate.open.set_value();
        m_opened = true;
    }

    std::vector<int> pauses;
    bool served = false;
    bool readyInThePause = false;
    bool secondStartedBeforeIt = true;
    TGate gate;

private:
    bool m_opened = false;
};

TEST_F(StartPausesTest, ThePausesKeepTheirPlacesAndTheWorkersAreServedDuringThem) {
    form->cmbNumOfThreads.SetItemIndex(2);
    for (const char* name : {"a.fak", "b.fak", "c.fak", "d.fak", "e.fak", "f.fak", "g.fak", "h.fak"})
        AddSource(name, MakeRaw(2, 2));
    // The first worker writes a.fak in its pause and holds b.fak until the
    // pause is over: done with every file, it would leave the second
    // worker unstarted, however fast the machine.
    gate.HoldOnly(*form, "b.fak");
    RecordPauses([this] { return platform::FileExists(Target("a.fak")) && gate.entered >= 1; },
                 [this] { Open(); });
    Run();
    EXPECT_EQ(pauses, (std::vector<int>{50, 50, 50, 50, 50, 50, 200, 200}));
    // The first worker got its file and wrote it while Start still paused
    // before starting the second.
    EXPECT_TRUE(readyInThePause);
    EXPECT_FALSE(secondStartedBeforeIt);
    for (const char* name : {"a.fak", "b.fak", "c.fak", "d.fak", "e.fak", "f.fak", "g.fak", "h.fak"})
        EXPECT_TRUE(platform::FileExists(Target(name)));
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(StartPausesTest, StartClickedAgainWhileTheWorkersStartLeavesTheRunAlone) {
    // A second start would have begun the numbering again: the next file
    // would get the first one's name and be asked about.
    form->chkConvertFileName.SetChecked(true);
    form->FileNamePattern = "Image%ID%";
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) AddSource(name, MakeRaw(2, 2));
    gate.Hold(*form);
    RecordPauses([this] { return gate.entered >= 1; }, [this] {
        form->StartResampling();
        Open();
    });
    Run();
    EXPECT_EQ(pauses, (std::vector<int>{50, 50, 50, 50, 50, 50, 200}));
    EXPECT_TRUE(questions.empty());
    for (const char* name : {"Image0001.fak", "Image0002.fak", "Image0003.fak"})
        EXPECT_TRUE(platform::FileExists(Target(name))) << name;
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(StartPausesTest, ClosingTheWindowWhileTheWorkersStartDoesNotWaitForThoseNotStarted) {
    form->cmbNumOfThreads.SetItemIndex(3);
    for (const char* name : {"a.fak", "b.fak", "c.fak", "d.fak"}) AddSource(name, MakeRaw(2, 2));
    gate.Hold(*form);
    bool closed = false;
    RecordPauses([this] { return gate.entered >= 1; },
                 [&] {
                     Answer(kIdYes);
                     closed = form->FormCloseQuery();
                 },
                 [this] { Open(); });  // the held worker finishes once the close waits for it
    form->StartResampling();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(form->QuittingTheProgram);
    // Only the first worker ran, and only its image; the run is over.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 200), 1);
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_EQ(form->Batch.LiveWorkers(), 0);
    EXPECT_EQ(form->Batch.Current, nullptr);
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_FALSE(form->btStopResampling.Visible());
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
    EXPECT_EQ(runsEnded, 1);
}

// The first worker is done with every file during the pause after its start:
// no further worker is started, and no pause is waited for after that.
TEST_F(StartPausesTest, NoWorkerIsStartedOnceEveryFileIsHandedOut) {
    form->cmbNumOfThreads.SetItemIndex(3);
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) AddSource(name, MakeRaw(2, 2));
    RecordPauses(
        [this] {
            return platform::FileExists(Target("a.fak")) && platform::FileExists(Target("b.fak")) &&
                   platform::FileExists(Target("c.fak"));
        },
        nullptr);
    form->chkGenerateHtml.SetChecked(true);
    form->HtmlGenSettings.fIsThumbnails = false;  // the fake format has no JPEG to make them in
    bool galleryWritten = false;
    form->Batch.Hooks.WriteGallery = [&](app::THtmlGenList& list, const app::TRunSnapshot&, app::TRunNotices&, bool stopped) {
        galleryWritten = !stopped && list.Count() == 3;
        list.Take();
    };
    Run();
    EXPECT_TRUE(readyInThePause);
    EXPECT_EQ(pauses, (std::vector<int>{50, 50, 50, 50, 50, 50, 200}));
    EXPECT_EQ(form->lbThreadText2[1]->Caption(), "");  // row 2 never showed "Starting"
    EXPECT_TRUE(galleryWritten);  // the run ended as done, not as stopped
    EXPECT_EQ(runsEnded, 1);
    EXPECT_FALSE(form->Batch.RunActive);
}

// Serves the workers until one of the run's holds its box lock (it is
// handing its box over), then serves the call it makes to the UI thread.
void ServeUntilABoxIsHandedOver(platform::ui::FakeUi& ui, app::TBatchRun& run) {
    std::mutex& boxLock = run.Locks.DialogLock;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (boxLock.try_lock() && std::chrono::steady_clock::now() < until) {
        boxLock.unlock();
        ui.WaitForPending(1, 10);
        ui.DrainPending();
    }
    ui.WaitForPending(1, 2000);
    ui.DrainPending();
}

// A file that cannot be read is the first one handed out: its box waits
// until every worker is started and Stop is shown, and while it stays
// open the other workers write the rest.
TEST_F(BatchRunTest, AnErrorBoxOnTheFirstFileHoldsUpNeitherTheStartsNorTheOtherWorkers) {
    form->cmbNumOfThreads.SetItemIndex(6);
    AddSource("a000.fak", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    std::vector<std::string> good;
    for (int i = 1; i <= 30; ++i) {
        good.push_back("p" + std::to_string(100 + i) + ".fak");
        AddSource(good.back(), MakeRaw(8, 8));
    }
    const auto written = [&] {
        return std::count_if(good.begin(), good.end(),
                             [&](const std::string& n) { return platform::FileExists(Target(n)); });
    };
    // The first worker meets the unreadable file and hands its box over
    // during the pause after its start (the box lock held, its call to the
    // UI thread served).
    bool firstPause = true;
    form->Batch.Pause = [&](int ms) {
        if (ms != 200 || !firstPause) {
            ui.ProcessMessagesFor(ms >= 100 ? 1 : 0);
            return;
        }
        firstPause = false;
        ServeUntilABoxIsHandedOver(ui, *form->Batch.Current);
    };
    bool stopShown = false, stillStarting = true;
    std::ptrdiff_t writtenWhileOpen = 0;
    ui.QueueBoxScript([&] {
        stopShown = form->btStopResampling.Visible();
        stillStarting = form->Batch.Current && form->Batch.Current->StartingWorkers;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (written() < 30 && std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 10);
            ui.DrainPending();
        }
        writtenWhileOpen = written();
        return platform::ui::kIdOk;
    });
    Run();
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_TRUE(WorkerBoxes()[0].starts_with("Cannot load image")) << WorkerBoxes()[0];
    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(stillStarting);
    EXPECT_EQ(writtenWhileOpen, 30);
    EXPECT_EQ(runsEnded, 1);
}

// A worker's error box does not open over the Stop question (it could not
// be answered before the question): it waits, and opens after the answer.
TEST_F(HeldRunTest, AWorkersBoxWaitsUntilTheStopQuestionIsAnswered) {
    gate.HoldOnly(*form, "a.fak", "a is damaged");
    AddSource("a.fak", MakeRaw(2, 2));
    AddSource("b.fak", MakeRaw(2, 2));
    form->StartResampling();
    gate.WaitUntilHeld(ui, 1);
    std::size_t boxesUnderTheQuestion = 99;
    ui.QueueModal([&](platform::ui::TForm& box) {
        questions.push_back(box.Component("stText").Caption());
        Open();
        ServeUntilABoxIsHandedOver(ui, *form->Batch.Current);
        boxesUnderTheQuestion = WorkerBoxes().size();
        box.Component("btNo").Click();
    });
    ui.QueueAnswer(platform::ui::kIdOk);  // the worker's box, once the question is answered
    form->btStopResamplingClick();
    WaitForEnd();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(boxesUnderTheQuestion, 0u);
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_NE(WorkerBoxes()[0].find("a is damaged"), std::string::npos);
    EXPECT_TRUE(platform::FileExists(Target("b.fak")));
}

// A worker whose thread the system cannot start takes no slot: the run goes
// on with the workers it has, or, with none, ends at once and says why; the
// window's end waits for no worker that never ran.
TEST_F(BatchRunTest, AWorkerWhoseThreadCannotStartIsNotWaitedFor) {
    form->cmbNumOfThreads.SetItemIndex(2);
    int failing = 1;
    form->Batch.StartThread = [&failing](app::TResampleThread& worker, bool lowest) {
        if (worker.ThreadID == failing)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        worker.Start(lowest);
    };
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) AddSource(name, MakeRaw(2, 2));
    Answer(platform::ui::kIdOk);
    form->btStart.Click();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_FALSE(form->Batch.AnyWorker());
    EXPECT_TRUE(form->btStart.Visible());
    EXPECT_FALSE(platform::FileExists(Target("a.fak")));

    failing = 2;
    Run();
    for (const char* name : {"a.fak", "b.fak", "c.fak"}) EXPECT_TRUE(platform::FileExists(Target(name))) << name;
    EXPECT_EQ(questions.size(), 1u);
    form.reset();
}

// The target folder goes while three workers hold an image each: the first
// failed save stops the run in one box naming the cause; the others meet
// the same fault without a box, and the end of the run names every file.
TEST_F(HeldRunTest, ATargetFolderGoneStopsTheRunWithOneBox) {
    form->cmbNumOfThreads.SetItemIndex(3);
    gate.Hold(*form);
    for (int i = 0; i < 12; ++i) AddSource("p" + std::to_string(100 + i) + ".fak", MakeRaw(4, 4));
    form->StartResampling();
    gate.WaitUntilHeld(ui, 3);
    std::filesystem::remove_all(out);
    ui.QueueAnswer(platform::ui::kIdOk);
    Open();
    WaitForEnd();
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_TRUE(WorkerBoxes()[0].starts_with("The target cannot take any more files.")) << WorkerBoxes()[0];
    EXPECT_NE(WorkerBoxes()[0].find("The target folder is gone"), std::string::npos) << WorkerBoxes()[0];
    EXPECT_EQ(runsEnded, 1);
    const std::string end = EndOfRun();
    for (const char* name : {"p100.fak", "p101.fak", "p102.fak"})
        EXPECT_NE(end.find(std::string(name) + ": not written (could not be saved)"), std::string::npos) << end;
    EXPECT_NE(end.find("Files not processed after the run was stopped: 9"), std::string::npos) << end;
}

// Writes the same 10,000 bytes whatever the picture's size.
class TFixedSizeFormat : public imaging::TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;
    bool LoadData(imaging::TIOContext&, imaging::TDynImageDataArray&, bool) override { return false; }
    bool SaveData(imaging::TIOContext& c, std::span<const imaging::TImageData>, std::int32_t) override {
        const std::vector<std::uint8_t> bytes(10000, 0x5A);
        const auto size = static_cast<std::int32_t>(bytes.size());
        return c.Write(bytes.data(), size) == size;
    }
    bool TestFormat(imaging::TIOContext&) override { return false; }

protected:
    void Define() override {
        FName = "Fixed Size";
        AddMasks("*.fix");
        FFeatures = {imaging::TFileFormatFeature::ffSave};
        FSupportedFormats = {imaging::ifR8G8B8};
    }
};

// "Filesize" passes that cannot come near the size asked: the row and the
// end of the run say the size reached and the size asked.
TEST_F(BatchRunTest, FileSizePassesThatStopShortSayByHowMuch) {
    registry.Register<TFixedSizeFormat>();
    form->cmbOutputFormat.SetItems({"* (Same as original)", "fix (Fixed Size)"});
    form->cmbOutputFormat.SetItemIndex(1);
    form->cmbResampleTo.SetItemIndex(5);
    form->edFileSize.SetText("100");
    AddSource("a.fak", MakeRaw(64, 48));
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    EXPECT_EQ(platform::GetFileSizeBytes(Target("a.fix")), 10000);
    const std::string said = "File size missed: 10 KB of 100 KB";
    EXPECT_EQ(form->lbThreadText2[0]->Caption(), said);
    EXPECT_NE(EndOfRun().find("a.fak: " + said), std::string::npos) << EndOfRun();
}

}  // namespace

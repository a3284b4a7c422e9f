// Runs whose source is the scanner, over the scripted manager: pages are
// acquired when the worker asks, written beside the settings file, turned
// into output images and deleted at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/twain/global_memory.h"
#include "tests/app/batch_fixture.h"
#include "tests/support/fake_twain.h"
#include "tests/support/page_formats.h"

namespace {

namespace fs = std::filesystem;
namespace tw = platform::twain;
using testsupport::MakeDib;
using testsupport::TFakePage;
using testsupport::TFakeSession;

// Each test scripts the manager's sources and the user's choices, calls Run() and then checks the
// output files, the recorded calls and the boxes shown. The checks that do not depend on the
// outcome stand in TearDown.
class ScannerRunTest : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        testsupport::RegisterPageFormats(registry);
        // TearDown compares with this count instead of with zero, so blocks that were alive before
        // the test are not held against it.
        blocksBefore = tw::GlobalBlocksAlive();
        // The lambda asks the member at each call, so a test may fill the manager later or assign
        // a fresh one without setting the hook again.
        form->SystemServices.TwainModule = [this] { return manager.Module(); };
        form->cmbSource.SetText("SCAN");
        form->cmbOutputFormat.SetItems({"* (Same as original)", "bmp (Windows Bitmap)"});
        form->cmbOutputFormat.SetItemIndex(1);
    }
    void TearDown() override {
        BatchRunTest::TearDown();
        EXPECT_EQ(tw::GlobalBlocksAlive(), blocksBefore) << "blocks of global memory were not freed";
        EXPECT_EQ(manager.SequenceErrors, std::vector<std::string>{});
        EXPECT_EQ(manager.Loads, manager.Unloads);
    }

    std::string PagesFolder() const { return dir.Path().string() + "/"; }
    int CountCalls(std::string_view call) const {
        return static_cast<int>(std::count(manager.Calls.begin(), manager.Calls.end(), call));
    }
    /// The seed of an output image's pixels, or -1 when it cannot be read.
    int OutputSeed(const std::string& name, std::int32_t width, std::int32_t height) {
        const imaging::TImageData image = batchtest::ReadRaw(registry, Target(name));
        if (image.Width != width || image.Height != height || image.Format != imaging::ifR8G8B8) return -1;
        // Pixels are stored blue, green, red, so byte 2 is the red of the first pixel; for a page
        // from MakeDib(5, 3, 1) it has to be 1, the last argument.
        return image.Bits[2];
    }

    testsupport::TFakeTwainManager manager;
    std::size_t blocksBefore = 0;
};

TEST_F(ScannerRunTest, TwoPagesWithOneSelectionBecomeTwoImagesAndOnlyTheyAreDeleted) {
    // Each opening of the source takes the next session, and the empty one ends the run. The pages
    // differ in size and seed, so swapping them or using one twice would show.
    manager.Sources.push_back({"Flatbed 3000",
                               {TFakeSession{{TFakePage{MakeDib(5, 3, 1)}}}, TFakeSession{{TFakePage{MakeDib(4, 2, 2)}}},
                                TFakeSession{}}});  // the third time the user closes the scanner's window
    manager.UserChoices.push_back("Flatbed 3000");
    // Files of the folder that only look like pages stay.
    testsupport::WriteAll(PagesFolder() + "Scan.txt", {1});
    testsupport::WriteAll(PagesFolder() + "Scanner notes.png", {2});
    // A list left from the source before must not be processed with the pages.
    AddSource("earlier.fak", batchtest::MakeRaw(2, 2));
    // The folder is listed each time a source closes, so a page can turn up in several listings
    // and in no fixed order. Hence the sorting and the removal of repeats below.
    std::vector<std::string> pagesDuringTheRun;
    manager.OnSourceClosed = [&] {
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            if (entry.path().filename().string().starts_with("Scan0"))
                pagesDuringTheRun.push_back(entry.path().filename().string());
    };

    Run();

    EXPECT_EQ(OutputSeed("Scan0001.bmp", 5, 3), 1);
    EXPECT_EQ(OutputSeed("Scan0002.bmp", 4, 2), 2);
    EXPECT_FALSE(fs::exists(Target("earlier.fak")));
    EXPECT_EQ(WorkerBoxes(), std::vector<std::string>{});
    // The source dialog once; the second and third page find the source by name.
    EXPECT_EQ(CountCalls("USERSELECT"), 1);
    EXPECT_EQ(CountCalls("OPENDS Flatbed 3000"), 3);
    // In TWAIN a transfer count of -1 means that the application takes as many images as the
    // source has, which a document feeder needs.
    EXPECT_EQ(manager.RequestedXferCount, -1);
    std::sort(pagesDuringTheRun.begin(), pagesDuringTheRun.end());
    pagesDuringTheRun.erase(std::unique(pagesDuringTheRun.begin(), pagesDuringTheRun.end()), pagesDuringTheRun.end());
    EXPECT_EQ(pagesDuringTheRun, (std::vector<std::string>{"Scan0001.png", "Scan0002.png"}));

    // The pages are gone, and nothing else of the folder.
    EXPECT_FALSE(fs::exists(PagesFolder() + "Scan0001.png"));
    EXPECT_FALSE(fs::exists(PagesFolder() + "Scan0002.png"));
    EXPECT_TRUE(fs::exists(PagesFolder() + "Scan.txt"));
    EXPECT_TRUE(fs::exists(PagesFolder() + "Scanner notes.png"));
    EXPECT_TRUE(form->Files.empty());
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(ScannerRunTest, APageNeverReplacesAFileOfTheSameName) {
    // One session is scripted; opening the source again after it counts as the user closing the
    // window, so the run ends by itself.
    manager.Sources.push_back({"Flatbed 3000", {TFakeSession{{TFakePage{MakeDib(3, 3, 7)}}}}});
    manager.UserChoices.push_back("Flatbed 3000");
    const std::vector<std::uint8_t> mine{'m', 'i', 'n', 'e'};
    testsupport::WriteAll(PagesFolder() + "Scan0001.png", mine);

    Run();

    // Number 1 is taken, so the page becomes Scan0002.png and its output takes the same number.
    // The clean-up then has to delete number 2 and leave the older file with its bytes unchanged.
    EXPECT_EQ(OutputSeed("Scan0002.bmp", 3, 3), 7);
    EXPECT_EQ(testsupport::ReadAll(PagesFolder() + "Scan0001.png"), mine);
    EXPECT_FALSE(fs::exists(PagesFolder() + "Scan0002.png"));
}

TEST_F(ScannerRunTest, AFeedersPagesAreAllProcessedBeforeTheNextScan) {
    manager.Sources.push_back(
        {"Feeder", {TFakeSession{{TFakePage{MakeDib(2, 2, 1)}, TFakePage{MakeDib(2, 2, 2)}, TFakePage{MakeDib(2, 2, 3)}}}}});
    manager.UserChoices.push_back("Feeder");

    Run();

    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(OutputSeed("Scan000" + std::to_string(page) + ".bmp", 2, 2), page);
    // One session for the three pages, one in which the user closes the window.
    EXPECT_EQ(CountCalls("OPENDS Feeder"), 2);
    EXPECT_EQ(CountCalls("NATIVEXFER"), 3);
}

TEST_F(ScannerRunTest, WithSubdirectoriesTickedATargetUnderAFolderNamedScanIsAccepted) {
    manager.Sources.push_back({"Flatbed 3000", {TFakeSession{{TFakePage{MakeDib(2, 2, 5)}}}}});
    manager.UserChoices.push_back("Flatbed 3000");
    form->chkIncludeSubdirs.SetChecked(true);
    // The target has the source's word as a folder name in its path. The word names no folder to
    // search, so the target does not lie inside the source and no question may come up.
    const std::string target = dir.File("SCAN/out");
    form->cmbTarget.SetText(target);

    Run();

    EXPECT_EQ(questions, std::vector<std::string>{});
    EXPECT_EQ(batchtest::ReadRaw(registry, target + "/Scan0001.bmp").Width, 2);
}

TEST_F(ScannerRunTest, CancellingTheSourceDialogEndsTheRunQuietly) {
    manager.Sources.push_back({"Flatbed 3000", {}});
    // An empty choice stands for cancelling the dialog. No source is opened after it, yet the run
    // still has to report its end once.
    manager.UserChoices.push_back(std::nullopt);

    Run();

    EXPECT_EQ(manager.Calls, (std::vector<std::string>{"OPENDSM", "USERSELECT", "CLOSEDSM"}));
    EXPECT_EQ(ui.Shown().size(), 0u);
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(ScannerRunTest, ARunThatGetsNoFurtherPageSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int outputs;
        std::string box;  // the start of the one box shown
    };
    const Case cases[] = {
        {"no manager library",
         [this] { manager.LibraryPresent = false; }, 0, "Cannot work with Twain"},
        {"the remembered scanner was unplugged",
         [this] {
             manager.Sources.push_back({"Flatbed 3000", {TFakeSession{{TFakePage{MakeDib(2, 2, 1)}}}}});
             manager.UserChoices.push_back("Flatbed 3000");
             // The source vanishes when its first session closes. The next page looks for it by
             // the remembered name and fails, while the page already scanned still gives its one
             // output.
             manager.OnSourceClosed = [this] { manager.Sources.clear(); };
         },
         1, "Scanning failed: finding the scanner\r\n\r\nResult code: 7"},
        {"a transfer failed after the first page",
         [this] {
             // The second page fails in transfer, so only the first becomes an output and the
             // third is not used. The 2 in the box is TWCC_LOWMEMORY, given with the failing page.
             manager.Sources.push_back(
                 {"Feeder", {TFakeSession{{TFakePage{MakeDib(2, 2, 1)},
                                           TFakePage{MakeDib(2, 2, 2), tw::TWRC_FAILURE, tw::TWCC_LOWMEMORY},
                                           TFakePage{MakeDib(2, 2, 3)}}}}});
             manager.UserChoices.push_back("Feeder");
         },
         1, "Scanning failed: transferring the image\r\n\r\nCondition code: 2"},
        {"the page cannot be written",
         [this] {
             manager.Sources.push_back({"Flatbed 3000", {TFakeSession{{TFakePage{MakeDib(2, 2, 1)}}}}});
             manager.UserChoices.push_back("Flatbed 3000");
             testsupport::WriteAll(dir.File("file"), {});
             form->SettingsFileName = dir.File("file/settings.ini");  // its folder is a file
         },
         0, "Cannot save scanned image\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager also drops the sources, choices and callback of the case before.
        // TearDown then sees only the last one, which is why the sequence and load checks are
        // repeated at the end of each pass.
        manager = testsupport::TFakeTwainManager{};
        form->SettingsFileName = dir.File("settings.ini");
        fs::remove_all(out);
        c.arrange();
        ui.QueueAnswer(platform::ui::kIdOk);
        // The list of shown windows grows over all cases, so only entries from this index on
        // belong to this run.
        const std::size_t shown = ui.Shown().size();

        Run();

        std::vector<std::string> boxes;
        for (std::size_t i = shown; i < ui.Shown().size(); ++i)
            if (ui.Shown()[i].Kind == "MessageBox") boxes.push_back(ui.Shown()[i].Text);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].substr(0, c.box.size()), c.box);
        EXPECT_EQ(fs::exists(out) ? std::distance(fs::directory_iterator(out), fs::directory_iterator{}) : 0,
                  c.outputs);
        EXPECT_EQ(manager.SequenceErrors, std::vector<std::string>{});
        EXPECT_EQ(manager.Loads, manager.Unloads);
    }
}

TEST_F(ScannerRunTest, CancelOnAWorkersErrorBoxScansNoFurtherPage) {
    std::vector<std::uint8_t> noRows = MakeDib(4, 1, 1);
    // In the bitmap header the height fills bytes 8 to 11, lowest byte first. For a height of 1
    // they are 1, 0, 0, 0, so clearing byte 8 is enough to make it 0.
    noRows[8] = 0;  // a height of 0: a page no loader takes
    // The good second page is there to be refused: a run that went on after Cancel would open the
    // source twice.
    manager.Sources.push_back({"Flatbed 3000", {TFakeSession{{TFakePage{noRows}}}, TFakeSession{{TFakePage{MakeDib(2, 2, 2)}}}}});
    manager.UserChoices.push_back("Flatbed 3000");
    ui.QueueAnswer(platform::ui::kIdCancel);

    Run();

    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_TRUE(WorkerBoxes()[0].starts_with("Cannot load image")) << WorkerBoxes()[0];
    EXPECT_EQ(CountCalls("OPENDS Flatbed 3000"), 1);
    EXPECT_FALSE(fs::exists(PagesFolder() + "Scan0001.png"));
}

}  // namespace

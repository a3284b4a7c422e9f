// Whole runs whose target stops taking files in the middle (a full disk, a
// folder made read-only, the right to add files taken away), with the
// failure put where the system reports it: the run says so once, stops,
// keeps what it wrote, leaves no temporary behind and names the rest.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/stream.h"
#include "imaging/formats/jpeg.h"
#include "imaging/startup.h"
#include "platform/files.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::MakeRaw;

constexpr std::string_view kStopped = "The target cannot take any more files.";

// Every write into Folder fails at Step with Error once Healthy files
// have been written there (counted at their replacing step).
class TTargetFault {
public:
    TTargetFault(std::string folder, base::TWriteStep step, int error, int healthy)
        : m_folder(std::move(folder)), m_step(step), m_error(error), m_healthy(healthy) {
        base::SetWriteFault([this](const std::string& name, base::TWriteStep s) { return Fault(name, s); });
    }
    ~TTargetFault() { base::SetWriteFault({}); }
    TTargetFault(const TTargetFault&) = delete;
    TTargetFault& operator=(const TTargetFault&) = delete;

private:
    int Fault(const std::string& name, base::TWriteStep step) {
        if (std::filesystem::path(name).parent_path() != m_folder || step == base::TWriteStep::Remove)
            return 0;
        if (m_written.load() >= m_healthy)
            return step == m_step ? m_error : 0;
        if (step == base::TWriteStep::Replace)
            ++m_written;
        return 0;
    }

    const std::filesystem::path m_folder;
    const base::TWriteStep m_step;
    const int m_error;
    const int m_healthy;
    std::atomic<int> m_written{0};
};

class TargetFaultRun : public batchtest::BatchRunTest {
protected:
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out))
            if (e.path().filename().string().starts_with(".quorvane-")) names.push_back(e.path().string());
        return names;
    }
    int Prompts(std::string_view window) const {
        return static_cast<int>(std::count_if(ui.Shown().begin(), ui.Shown().end(), [&](const auto& shown) {
            return shown.Kind == "Form" && shown.Text == window;
        }));
    }
};

// The save's or the copy's own reason decides, also where the failed write
// has just given its space back; "Ignore errors" does not make the run go
// on into a target that takes nothing.
TEST_F(TargetFaultRun, AWriteTheTargetRefusesStopsTheRunWithOneBox) {
    const struct {
        bool copy;
        base::TWriteStep step;
        int error;
        bool ignoreErrors;
        const char* cause;
    } cases[] = {
        {false, base::TWriteStep::Write, ENOSPC, false, "There is no space left on the target"},
        {false, base::TWriteStep::Write, ENOSPC, true, "There is no space left on the target"},
        {false, base::TWriteStep::Replace, EDQUOT, false, "There is no space left on the target"},
        {false, base::TWriteStep::Open, EROFS, false, "The target is read-only"},
        {false, base::TWriteStep::Open, EACCES, true, "The target folder takes no new files"},
        {true, base::TWriteStep::Write, ENOSPC, false, "There is no space left on the target"},
        {true, base::TWriteStep::Open, EROFS, true, "The target is read-only"},
        {true, base::TWriteStep::Open, EACCES, false, "The target folder takes no new files"},
    };
    constexpr int kFiles = 9;
    for (int i = 0; i < kFiles; ++i) AddSource("p" + std::to_string(i) + ".fak", MakeRaw(4, 4));
    form->cmbNumOfThreads.SetItemIndex(3);
    for (const auto& c : cases) {
        const std::string what = std::string(c.copy ? "copy " : "save ") + std::strerror(c.error);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        form->cmbResampleTo.SetItemIndex(c.copy ? 7 : 1);
        form->chkIgnoreErrors.SetChecked(c.ignoreErrors);
        const std::size_t boxesBefore = WorkerBoxes().size();
        ui.QueueAnswer(platform::ui::kIdOk);
        {
            const TTargetFault fault(out, c.step, c.error, 2);
            Run();
        }
        std::vector<std::string> boxes = WorkerBoxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore));
        ASSERT_EQ(boxes.size(), 1u) << what;
        EXPECT_TRUE(boxes[0].starts_with(kStopped)) << what << ": " << boxes[0];
        EXPECT_NE(boxes[0].find(c.cause), std::string::npos) << what << ": " << boxes[0];
        EXPECT_TRUE(Temporaries().empty()) << what;

        // Every source is written, named as not written, or counted among
        // those the stop left.
        const std::string end = EndOfRun();
        int written = 0, named = 0, left = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "p" + std::to_string(i) + ".fak";
            if (platform::FileExists(Target(name)))
                ++written;
            else if (end.find(name + ": not written") != std::string::npos)
                ++named;
        }
        const std::string count = "Files not processed after the run was stopped: ";
        if (const std::size_t at = end.find(count); at != std::string::npos)
            left = std::stoi(end.substr(at + count.size()));
        EXPECT_GE(written, 2) << what;
        EXPECT_GE(named, 1) << what << "\n" << end;
        EXPECT_GT(left, 0) << what << "\n" << end;
        EXPECT_EQ(written + named + left, kFiles) << what << "\n" << end;
    }
}

class GalleryFaultRun : public TargetFaultRun {
protected:
    void SetUp() override {
        imaging::InitImagingLibrary();
        TargetFaultRun::SetUp();
        // The thumbnails of pictures of other formats are JPEGs.
        registry.Register<imaging::TJpegFileFormat>();
        form->chkGenerateHtml.SetChecked(true);
        for (const char* name : {"a.fak", "b.fak", "c.fak", "d.fak"}) AddSource(name, MakeRaw(40, 30));
    }
};

// The folder turns read-only at the second photo's thumbnail: one box, the
// photo written before stays with its thumbnail, and a page that could not
// be written is neither asked for nor tried.
TEST_F(GalleryFaultRun, AThumbnailTheTargetRefusesStopsTheRunAndAsksForNoPage) {
    ui.QueueAnswer(platform::ui::kIdOk);
    {
        const TTargetFault fault(out, base::TWriteStep::Open, EROFS, 2);  // a's thumbnail and photo
        Run();
    }
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_TRUE(WorkerBoxes()[0].starts_with(kStopped)) << WorkerBoxes()[0];
    EXPECT_NE(WorkerBoxes()[0].find("The target is read-only"), std::string::npos) << WorkerBoxes()[0];
    EXPECT_TRUE(platform::FileExists(Target("a.fak")));
    EXPECT_TRUE(platform::FileExists(Target("small_a.fak.jpg")));
    EXPECT_FALSE(platform::FileExists(Target("b.fak")));
    EXPECT_EQ(Prompts("frmGetText"), 0);
    EXPECT_FALSE(platform::FileExists(Target("index.html")));
    EXPECT_TRUE(Temporaries().empty());
    const std::string end = EndOfRun();
    for (const char* said : {"b.fak: thumbnail not written", "b.fak: not written (could not be saved)",
                             "Files not processed after the run was stopped: 2",
                             "index.html: not written (the run was stopped)"})
        EXPECT_NE(end.find(said), std::string::npos) << said << "\n" << end;
}

// Thumbnails that cannot be written for a reason of their own cost no
// photo: the run says so once, writes every photo, and the page shows the
// photos themselves where their thumbnails are missing.
TEST_F(GalleryFaultRun, AThumbnailThatCannotBeWrittenCostsNoPhoto) {
    form->cmbNumOfThreads.SetItemIndex(2);
    base::SetWriteFault([](const std::string& name, base::TWriteStep step) {
        return step == base::TWriteStep::Replace && std::filesystem::path(name).filename().string().starts_with("small_")
                   ? ENAMETOOLONG
                   : 0;
    });
    ui.QueueAnswer(platform::ui::kIdOk);
    ui.QueueModal([](platform::ui::TForm& prompt) {
        prompt.FindComponent("edText")->UserEdit("Trip");
        prompt.FindComponent("btOk")->Click();
    });
    Run();
    base::SetWriteFault({});
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_TRUE(WorkerBoxes()[0].starts_with("Cannot create thumbnail: ")) << WorkerBoxes()[0];
    const std::string end = EndOfRun();
    for (const char* name : {"a.fak", "b.fak", "c.fak", "d.fak"}) {
        EXPECT_TRUE(platform::FileExists(Target(name))) << name;
        EXPECT_NE(end.find(std::string(name) + ": thumbnail not written"), std::string::npos) << name << "\n" << end;
    }
    EXPECT_TRUE(Temporaries().empty());
    const std::vector<std::uint8_t> page = testsupport::ReadAll(Target("index.html"));
    ASSERT_FALSE(page.empty());
    // UTF-16: every other byte of the ASCII names is zero.
    std::string ascii;
    for (std::size_t i = 2; i < page.size(); i += 2) ascii += static_cast<char>(page[i]);
    EXPECT_NE(ascii.find("files[4]='d.fak'"), std::string::npos);
    EXPECT_EQ(ascii.find("small_"), std::string::npos);
}

}  // namespace

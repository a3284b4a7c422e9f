// The whole road as the program takes it: the window on the Qt view, a
// "/src:" argument, the first activation listing the files, Start, the
// workers, the written images.

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/window/main_form.h"
#include "app/engine/target_size.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "platform/qt/qt_ui.h"
#include "tests/qt/qt_app_suite.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the main form once from source argument to resized files, with no widget clicked through Qt
// itself. WriteJpeg makes three small photos in a temporary folder. The test then drives the
// form's own methods and controls, pumps messages until the batch has ended, and reads the results
// back from disk. The calls depend on their order: the file list must be complete before Start is
// clicked, and the workers must be gone before the results are loaded.
class ProgramRunTest : public QtAppSuite {};

void WriteJpeg(const std::string& fileName, int width, int height) {
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(width, height, imaging::ifR8G8B8, image));
    const std::uint8_t orange[3] = {0x20, 0x80, 0xF0};
    ASSERT_TRUE(imaging::FillImageRect(image, 0, 0, width, height, orange));
    ASSERT_TRUE(imaging::SaveImageToFile(fileName, image));
}

TEST_F(ProgramRunTest, SourceFromTheCommandLineIsResizedIntoTheDefaultTarget) {
    testsupport::TempDir tmp;
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteJpeg(src + "/a.jpg", 160, 120);
    WriteJpeg(src + "/b.jpg", 120, 160);
    WriteJpeg(src + "/c.JPEG", 200, 150);

    platform::qt::QtUi ui;
    app::TfrmMain form(ui);
    // The settings file lies in the temporary folder too, so settings kept on the machine do not
    // decide the result.
    form.SettingsFileName = tmp.File("Quorvane2010.ini");
    app::TMainFormStart start;
    start.Arguments = {"/src:" + src};
    start.Languages = {"en"};
    form.FormCreate(start);
    form.Show();
    form.Activate();
    form.WaitForThreadToStop();
    ASSERT_EQ(form.Files.size(), 3u);
    EXPECT_EQ(form.lbFilesToResample.Caption(), "3 (0 MB)");
    const std::string target = src + "/Resampled";
    EXPECT_EQ(form.cmbTarget.Text(), target);

    // Longest side 100 pixels, the formats of the sources kept.
    form.cmbResampleTo.SetItemIndex(static_cast<int>(app::TResampleTo::LongerSide));
    form.edLength.SetText("100");
    form.btStart.Click();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both conditions count: a worker may still be alive when the run is no longer active.
    // Messages are pumped here because this thread is the UI thread and is not inside a Qt event
    // loop.
    while ((form.Batch.RunActive || form.Batch.LiveWorkers() > 0) && std::chrono::steady_clock::now() < deadline) {
        ui.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(form.Batch.RunActive) << "the run did not end";
    EXPECT_TRUE(form.btStart.Visible());

    struct Expect {
        const char* name;
        int width, height;
    };
    // The longer side becomes 100 and the other follows in proportion: 160x120 gives 120 * 100 /
    // 160 = 75, and the upright 120x160 gives 75x100.
    for (const Expect& e : {Expect{"a.jpg", 100, 75}, Expect{"b.jpg", 75, 100}, Expect{"c.JPEG", 100, 75}}) {
        SCOPED_TRACE(e.name);
        imaging::TImageData out;
        ASSERT_TRUE(imaging::LoadImageFromFile(target + "/" + e.name, out));
        EXPECT_EQ(out.Width, e.width);
        EXPECT_EQ(out.Height, e.height);
    }
    form.Close();
}

}  // namespace

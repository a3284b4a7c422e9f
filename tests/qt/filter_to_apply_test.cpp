// "Filter to apply" chosen the way a person chooses it, in the real list of
// the main window, takes effect on the images the run writes.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/window/main_form.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "platform/qt/qt_ui.h"
#include "tests/qt/qt_app_suite.h"
#include "tests/support/test_support.h"

namespace {

// An empty fixture that gives the test the suite's Qt application. The test writes a small bitmap,
// lets the real main window read its folder, picks the filter with mouse events, starts the run
// and compares the written file with the source byte by byte.
class FilterToApplyTest : public QtAppSuite {};

TEST_F(FilterToApplyTest, TheChosenQuickFilterIsAppliedByTheRun) {
    testsupport::TempDir tmp;
    const std::string src = tmp.File("photos");
    std::filesystem::create_directory(src);
    imaging::TImageData source;
    ASSERT_TRUE(imaging::CreateImageData(12, 8, imaging::ifR8G8B8, source));
    // The product wraps at 256, so byte 37 holds 259 - 256 = 3. Neighbouring bytes differ, which
    // lets the comparison notice shifted pixels or swapped channels.
    for (std::size_t i = 0; i < source.Bits.size(); ++i) source.Bits[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/a.bmp", source));

    platform::qt::QtUi ui;
    app::TfrmMain form(ui);
    form.SettingsFileName = tmp.File("Quorvane2010.ini");
    app::TMainFormStart start;
    start.Arguments = {"/src:" + src};
    start.Languages = {"en"};
    form.FormCreate(start);
    form.Show();
    QWidget* window = ui.WidgetOf(form);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    form.WaitForThreadToStop();
    QApplication::processEvents();
    form.cmbResampleTo.SetItemIndex(1);  // percent of the original
    // At 100 percent the result keeps the source's size, so both buffers can be compared index by
    // index.
    form.edPercent.SetText("100");

    // Drop the list down with the mouse and click "Negative".
    auto* box = window->findChild<QComboBox*>("cmbFilterToApply");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    const int index = box->findText("Negative");
    ASSERT_EQ(index, 10);
    // Eight pixels in from the right edge, at half height, is where the drop-down arrow is.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    const QModelIndex item = list->model()->index(index, 0);
    list->scrollTo(item);
    const QRect area = list->viewport()->rect();
    for (const QPoint& p : {area.topLeft(), area.bottomRight(), list->visualRect(item).center()})
        QTest::mouseMove(list->viewport(), p);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    ASSERT_EQ(box->currentText(), "Negative");
    EXPECT_EQ(form.cmbFilterToApply.ItemIndex(), 10);

    QTest::mouseClick(window->findChild<QPushButton*>("btStart"), Qt::LeftButton);
    // The loop has to pump messages while the workers run, because the form lives on this thread.
    // The deadline turns a hanging run into a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((form.Batch.RunActive || form.Batch.LiveWorkers() > 0) && std::chrono::steady_clock::now() < deadline) {
        ui.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(form.Batch.RunActive) << "the run did not end";

    imaging::TImageData written;
    ASSERT_TRUE(imaging::LoadImageFromFile(src + "/Resampled/a.bmp", written));
    ASSERT_EQ(written.Format, imaging::ifR8G8B8);
    ASSERT_EQ(written.Bits.size(), source.Bits.size());
    // BMP stores the pixels without loss, so the match is exact: source byte 37 is 3 and must come
    // back as 252.
    for (std::size_t i = 0; i < written.Bits.size(); ++i) ASSERT_EQ(written.Bits[i], 255 - source.Bits[i]) << i;
    form.Close();
}

}  // namespace

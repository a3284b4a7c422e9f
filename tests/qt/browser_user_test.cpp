// The image browser driven the way a person drives it: opened from the main
// window's Browser button, stepped through a folder with the buttons and the
// arrow keys, a crop drawn with the mouse on the picture, filters chosen in
// the advanced filter window and colours in their dialog, and the run that
// follows made with those settings.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/window/main_form.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "platform/qt/qt_ui.h"
#include "tests/metadata/exif_builder.h"
#include "tests/qt/main_window_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A JPEG of four coloured quarters (red top left, green top right, blue
// bottom left, white bottom right), with the EXIF orientation when one is
// given.
void WriteQuarters(const std::string& fileName, int width, int height, int orientation = 0) {
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(width, height, imaging::ifR8G8B8, image));
    const std::uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // B, G, R
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            std::copy_n(c, 3, image.Bits.data() + static_cast<std::size_t>((y * width + x) * 3));
        }
    ASSERT_TRUE(imaging::SaveImageToFile(fileName, image));
    if (orientation == 0) return;
    std::vector<std::uint8_t> bytes = testsupport::ReadAll(fileName);
    const auto tiff =
        exiftest::TiffBuilder(false).Short(0, 0x0112, {static_cast<std::uint16_t>(orientation)}).Build();
    const std::vector<std::uint8_t> exif = exiftest::ExifSegment(tiff);
    bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());  // right after the start of image
    testsupport::WriteAll(fileName, bytes);
}

class BrowserUserTest : public MainWindowUserTest {
protected:
    void TearDown() override {
        if (form.frmBrowser && form.frmBrowser->Visible()) form.frmBrowser->Close();
        MainWindowUserTest::TearDown();
    }

    /// The main window over source, not at its first start nor at the
    /// browser's first opening (whose place the browser section holds),
    /// listing by file name.
    void OpenMain(const std::string& source,
                  const std::string& browserSection = "left=40\ntop=40\nwidth=808\nheight=560\n") {
        std::ofstream(tmp.File("Quorvane2010.ini"))
            << "[SETTINGS]\ncmbResampleTo=0\ncmbSortImagesBy=0\n[BROWSER]\n" << browserSection;
        Open(source);
        main = window;
    }

    /// Clicks the main window's Browser button; the browser's window.
    QWidget* OpenBrowser() {
        auto* button = main->findChild<QPushButton*>("btBrowser");
        EXPECT_NE(button, nullptr);
        EXPECT_TRUE(button && button->isEnabled());
        if (button) QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        QWidget* browser = ui.WidgetOf(*form.frmBrowser);
        EXPECT_TRUE(browser && browser->isVisible());
        return browser;
    }

    // The browser over one photo in the new folder src, and its advanced
    // filter window opened by its button; the browser is given back through
    // `browser`.
    QWidget* OpenFilterWindowOnOnePhoto(const std::string& src, QWidget*& browser) {
        fs::create_directory(src);
        WriteQuarters(src + "/a.jpg", 160, 120);
        OpenMain(src);
        browser = OpenBrowser();
        QTest::mouseClick(In<QPushButton>(browser, "btMoreFilters"), Qt::LeftButton);
        return ui.WidgetOf(*form.frmBrowser->frmBrowserFlying);
    }

    template <typename W>
    W* In(QWidget* in, const char* name) {
        W* w = in->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QPixmap Picture(QWidget* browser) { return In<QLabel>(browser, "img1")->pixmap(); }

    QWidget* main = nullptr;
};

// The smoke test: every image of a folder shown in turn, by the button and
// by the arrow key, each as a picture that fits the view; the buttons stop
// at the ends.
TEST_F(BrowserUserTest, StepsThroughAFolder) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteQuarters(src + "/a.jpg", 320, 240);
    WriteQuarters(src + "/b.jpg", 120, 400);
    WriteQuarters(src + "/c.png", 64, 64);
    WriteQuarters(src + "/d.jpg", 300, 200, 6);
    OpenMain(src);
    ASSERT_EQ(form.Files.size(), 4u);
    QWidget* browser = OpenBrowser();
    QLabel* info = In<QLabel>(browser, "lbInfo");
    QPushButton* next = In<QPushButton>(browser, "btNext");
    QPushButton* prev = In<QPushButton>(browser, "btPrev");
    EXPECT_FALSE(prev->isEnabled());
    QLabel* view = In<QLabel>(browser, "img1");
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info->text().toStdString(), std::to_string(i) + " / 4");
        const QPixmap picture = Picture(browser);
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(picture.width(), view->width());
        EXPECT_LE(picture.height(), view->height());
        EXPECT_TRUE(picture.width() == view->width() || picture.height() == view->height());
        const std::string name = form.frmBrowser->lbFileName.Caption();
        if (name == "d.jpg") {
            EXPECT_GT(picture.height(), picture.width());  // turned upright
        }
        if (i % 2)
            QTest::mouseClick(next, Qt::LeftButton);
        else
            QTest::keyClick(next, Qt::Key_Right);
        QApplication::processEvents();
    }
    EXPECT_EQ(info->text().toStdString(), "4 / 4");
    EXPECT_FALSE(next->isEnabled());
    QTest::keyClick(prev, Qt::Key_Left);
    EXPECT_EQ(info->text().toStdString(), "3 / 4");
    QTest::mouseClick(In<QPushButton>(browser, "btClose"), Qt::LeftButton);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_TRUE(fs::exists(src + "/QuorvaneInfo.dat"));
}

// Escape closes the filter window, which has no button to close it, and
// then the browser, whose Close button is its way out, as that button does.
TEST_F(BrowserUserTest, EscapeClosesTheFilterWindowAndTheBrowser) {
    const std::string src = tmp.File("photos");
    QWidget* browser = nullptr;
    QWidget* flying = OpenFilterWindowOnOnePhoto(src, browser);
    ASSERT_TRUE(flying->isVisible());
    QTest::keyClick(In<QTreeWidget>(flying, "tvFilters"), Qt::Key_Escape);
    EXPECT_FALSE(flying->isVisible());
    EXPECT_FALSE(form.frmBrowser->frmBrowserFlying->Visible());
    EXPECT_TRUE(browser->isVisible());

    QTest::keyClick(In<QPushButton>(browser, "btNext"), Qt::Key_Escape);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(form.frmBrowser->Visible());
    EXPECT_TRUE(fs::exists(src + "/QuorvaneInfo.dat"));  // closed as Close closes it
    EXPECT_TRUE(window->isVisible());
}

// A crop drawn with the mouse on the upright picture, and a turn chosen
// with its radio button, are what the run makes of the photo.
TEST_F(BrowserUserTest, ACropDrawnWithTheMouseIsWhatTheRunCuts) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteQuarters(src + "/lying.jpg", 400, 300, 6);  // upright 300 x 400
    WriteQuarters(src + "/turned.jpg", 200, 100);
    OpenMain(src);
    form.chkAutorotate.SetChecked(true);
    form.cmbResampleTo.SetItemIndex(1);  // percent of the original
    form.edPercent.SetText("100");
    QWidget* browser = OpenBrowser();
    ASSERT_EQ(form.frmBrowser->lbFileName.Caption(), "lying.jpg");
    QLabel* view = In<QLabel>(browser, "img1");
    const QSize shown = Picture(browser).size();
    ASSERT_EQ(shown.height(), view->height());
    // The upper left eighth of the upright picture, dragged out.
    const QPoint from(2, 2), to(shown.width() / 2 - 4, shown.height() / 4 - 4);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, (from + to) / 2);
    QWidget* outline = In<QWidget>(browser, "shpRectangle");
    EXPECT_TRUE(outline->isVisible());
    EXPECT_TRUE(In<QLabel>(browser, "stRectInfo")->isVisible());
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    const base::TRect crop = form.frmBrowser->fRectangle;
    ASSERT_GT(crop.Right, 0);
    EXPECT_LT(crop.Right, 150);
    EXPECT_LT(crop.Bottom, 100);
    EXPECT_EQ(In<QLabel>(browser, "lbCoordinates")->text().toStdString().rfind("[", 0), 0u);
    EXPECT_LE((outline->geometry().topLeft() - from).manhattanLength(), 2);

    QTest::mouseClick(In<QPushButton>(browser, "btNext"), Qt::LeftButton);
    auto radios = In<QWidget>(browser, "rgRotate")->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 5);
    QTest::mouseClick(radios[1], Qt::LeftButton, {}, QPoint(6, radios[1]->height() / 2));  // "right", on its circle
    EXPECT_EQ(form.frmBrowser->rgRotate.ItemIndex(), 1);
    EXPECT_EQ(form.frmBrowser->imgSets[1].RotateIndex, 1);
    EXPECT_GT(Picture(browser).height(), Picture(browser).width());
    QTest::mouseClick(In<QPushButton>(browser, "btClose"), Qt::LeftButton);

    ClickStartAndWait();
    imaging::TImageData cut, turned;
    ASSERT_TRUE(imaging::LoadImageFromFile(src + "/Resampled/lying.jpg", cut));
    EXPECT_EQ(cut.Width, crop.Right - crop.Left + 1);
    EXPECT_EQ(cut.Height, crop.Bottom - crop.Top + 1);
    // The upright picture's top left is the stored picture's bottom left:
    // blue, in the middle of the cut and at its corners alike.
    ASSERT_TRUE(imaging::ConvertImageFormat(cut, imaging::ifR8G8B8));
    const std::pair<int, int> places[] = {{cut.Width / 2, cut.Height / 2}, {1, 1}, {cut.Width - 2, cut.Height - 2}};
    for (const auto& [x, y] : places) {
        const std::uint8_t* p = cut.Bits.data() + static_cast<std::size_t>((y * cut.Width + x) * 3);
        EXPECT_GT(p[0], 200) << x << "," << y;
        EXPECT_LT(p[1], 60) << x << "," << y;
        EXPECT_LT(p[2], 60) << x << "," << y;
    }
    ASSERT_TRUE(imaging::LoadImageFromFile(src + "/Resampled/turned.jpg", turned));
    EXPECT_EQ(turned.Width, 100);
    EXPECT_EQ(turned.Height, 200);
}

// Filters chosen in the advanced filter window, reordered by dragging, and
// colours moved in their dialog, whose right picture follows the last move.
TEST_F(BrowserUserTest, FiltersAndColoursAreSetInTheirWindows) {
    const std::string src = tmp.File("photos");
    QWidget* browser = nullptr;
    QWidget* flying = OpenFilterWindowOnOnePhoto(src, browser);
    ASSERT_TRUE(flying->isVisible());
    auto* tree = In<QTreeWidget>(flying, "tvFilters");
    auto* list = In<QListWidget>(flying, "lblAppliedFilters");
    const auto add = [&](const QString& name) {
        const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        QTreeWidgetItem* item = found.back();  // the filter, not a group of the same name
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        QPushButton* addButton = In<QPushButton>(flying, "btAdd");
        ASSERT_TRUE(addButton->isVisible());
        QTest::mouseClick(addButton, Qt::LeftButton);
    };
    add("Negative");
    add("Blur");
    add("Emboss");
    ASSERT_EQ(list->count(), 3);
    // The first entry dragged below the last one.
    const QPoint first = list->visualItemRect(list->item(0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseMove(list->viewport(), first + QPoint(0, 12));
    QTest::mouseMove(list->viewport(), QPoint(first.x(), list->viewport()->height() - 4));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(first.x(), list->viewport()->height() - 4));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Blur");
    EXPECT_EQ(list->item(2)->text(), "Negative");
    // Let go beside the list (over the tree): the drag is given up.
    const QPoint outside = list->viewport()->mapFromGlobal(tree->mapToGlobal(tree->rect().center()));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseMove(list->viewport(), first + QPoint(0, 12));
    QTest::mouseMove(list->viewport(), outside);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, outside);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Blur");
    EXPECT_EQ(list->item(2)->text(), "Negative");

    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = ui.WidgetOf(*form.frmBrowser->frmBrowserColors);
        ASSERT_TRUE(dialog && dialog->isVisible());
        auto* slider = In<QSlider>(dialog, "tbBrightness");
        slider->setFocus();
        for (int i = 0; i < 5; ++i) QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(In<QLabel>(dialog, "lbRBrightness")->text(), "5");
        // The preview follows 300 ms after the last move.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !In<QLabel>(dialog, "img2")->pixmap().isNull(); }, 5000));
        seen = true;
        QTest::mouseClick(In<QPushButton>(dialog, "btOk"), Qt::LeftButton);
    });
    QTest::mouseClick(In<QPushButton>(browser, "btColors"), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(form.frmBrowser->imgSets[0].ColBright, 5);
    QTest::mouseClick(In<QPushButton>(browser, "btClose"), Qt::LeftButton);
    EXPECT_FALSE(flying->isVisible());

    const app::TImageInfo stored = app::LoadImageSettings(std::vector{src + "/a.jpg"}, 0)[0];
    EXPECT_EQ(stored.ColBright, 5);
    ASSERT_EQ(stored.FiltersSize, 4 + 4 + 2);
    EXPECT_EQ(stored.Filters[0], 53);  // Blur, Emboss, Negative
    EXPECT_EQ(stored.Filters[4], 43);
    EXPECT_EQ(stored.Filters[8], 42);
}

// The colour dialog judges the photo as the browser shows it: one stored
// lying on its side (EXIF orientation 6) stands upright in its picture.
TEST_F(BrowserUserTest, TheColourDialogShowsThePhotoUpright) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteQuarters(src + "/lying.jpg", 400, 300, 6);
    OpenMain(src);
    form.chkAutorotate.SetChecked(true);
    QWidget* browser = OpenBrowser();
    ASSERT_GT(Picture(browser).height(), Picture(browser).width());
    bool seen = false;
    QTimer::singleShot(0, [&] {
        app::TfrmBrowserColors& colours = *form.frmBrowser->frmBrowserColors;
        QWidget* dialog = ui.WidgetOf(colours);
        ASSERT_TRUE(dialog && dialog->isVisible());
        seen = true;
        const QImage shown = In<QLabel>(dialog, "img1")->pixmap().toImage();
        EXPECT_GT(colours.fImageHeight, colours.fImageWidth);
        // Turned right: the stored bottom left (blue) is the top left now,
        // the stored top left (red) the top right, and so on.
        const struct {
            int X, Y;
            QColor Colour;
        } quarters[] = {{1, 1, Qt::blue}, {3, 1, Qt::red}, {1, 3, Qt::white}, {3, 3, Qt::green}};
        for (const auto& q : quarters) {
            const QColor c = shown.pixelColor(colours.fImagePosX + colours.fImageWidth * q.X / 4,
                                              colours.fImagePosY + colours.fImageHeight * q.Y / 4);
            EXPECT_LT(std::abs(c.red() - q.Colour.red()) + std::abs(c.green() - q.Colour.green()) +
                          std::abs(c.blue() - q.Colour.blue()),
                      90)
                << q.X << "," << q.Y << ": " << c.name().toStdString();
        }
        QTest::mouseClick(In<QPushButton>(dialog, "btCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(In<QPushButton>(browser, "btColors"), Qt::LeftButton);
    EXPECT_TRUE(seen);
}

// Every drag on the picture ends, however it ends, and the browser answers
// the mouse at once afterwards: let go beyond the window, the crop is held
// to the picture's edge; the focus taken away mid-drag (another window
// came up), the crop is what was drawn so far; Escape mid-drag closes the
// browser and gives up the unfinished crop. A comment typed longer than
// its box stops at the box's 200 characters and breaks nothing.
TEST_F(BrowserUserTest, EveryDragEndsAndTheBrowserAnswersTheMouse) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteQuarters(src + "/" + name, 320, 240);
    OpenMain(src);
    QWidget* browser = OpenBrowser();
    QLabel* view = In<QLabel>(browser, "img1");
    app::TfrmBrowser& model = *form.frmBrowser;
    const auto startDrag = [&](QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        ASSERT_TRUE(model.fRectangling);
    };

    const QPoint outside = view->mapFrom(browser, QPoint(browser->width() + 60, browser->height() + 60));
    startDrag({10, 10}, outside);
    QTest::mouseRelease(view, Qt::LeftButton, {}, outside);
    EXPECT_FALSE(model.fRectangling);
    const base::TPoint corner = model.ScreenToImage(10, 10);
    EXPECT_EQ(model.fRectangle, (base::TRect{corner.X, corner.Y, 319, 239}));
    EXPECT_FALSE(In<QLabel>(browser, "stRectInfo")->isVisible());

    const base::TPoint p1 = model.ScreenToImage(50, 50), p2 = model.ScreenToImage(100, 80);
    const base::TRect drawn{p1.X, p1.Y, p2.X, p2.Y};
    startDrag({50, 50}, {100, 80});
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_FALSE(model.fRectangling);
    EXPECT_EQ(model.fRectangle, drawn);
    EXPECT_FALSE(In<QLabel>(browser, "stRectInfo")->isVisible());
    QTest::mouseRelease(view, Qt::LeftButton, {}, {100, 80});  // the hand lets go later, elsewhere
    EXPECT_EQ(model.fRectangle, drawn);
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));

    auto* comment = In<QLineEdit>(browser, "edCommentPhoto");
    comment->setFocus();
    QTest::keyClicks(comment, QString(210, QLatin1Char('x')));
    EXPECT_EQ(comment->text().size(), 200);
    EXPECT_EQ(model.edCommentPhoto.Text(), std::string(200, 'x'));
    QTest::mouseClick(In<QPushButton>(browser, "btNext"), Qt::LeftButton);
    EXPECT_EQ(In<QLabel>(browser, "lbInfo")->text().toStdString(), "2 / 3");
    auto* ignore = In<QCheckBox>(browser, "chkIgnore");
    QTest::mouseClick(ignore, Qt::LeftButton, {}, QPoint(6, ignore->height() / 2));
    EXPECT_TRUE(ignore->isChecked());
    QTest::mouseClick(In<QPushButton>(browser, "btClose"), Qt::LeftButton);
    EXPECT_FALSE(browser->isVisible());
    const std::vector<std::string> names{src + "/a.jpg", src + "/b.jpg"};
    std::vector<app::TImageInfo> stored = app::LoadImageSettings(names, 0);
    EXPECT_EQ(stored[0].rect, drawn);
    EXPECT_EQ(stored[0].CommentPhoto, std::string(200, 'x'));
    EXPECT_TRUE(stored[1].IgnoreFlag);

    browser = OpenBrowser();
    startDrag({5, 5}, {200, 200});
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(model.fRectangling);
    QTest::mouseRelease(view, Qt::LeftButton, {}, {200, 200});
    stored = app::LoadImageSettings(names, 0);
    EXPECT_EQ(stored[0].rect, drawn);
}

// Opened at a size stored far too small, and at a place beyond every
// screen, the browser comes back at its smallest usable size on the
// screen: its panels and buttons stand apart, each inside its parent.
TEST_F(BrowserUserTest, ATinyStoredSizeOpensUsable) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteQuarters(src + "/a.jpg", 320, 240);
    WriteQuarters(src + "/b.jpg", 320, 240);
    OpenMain(src, "left=-5000\ntop=-3000\nwidth=62\nheight=137\n");
    QWidget* browser = OpenBrowser();
    const QRect screen = browser->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(browser->frameGeometry().topLeft())) << browser->frameGeometry().x();
    EXPECT_GE(browser->width(), 400);
    EXPECT_GE(browser->height(), 500);
    EXPECT_EQ(browser->size(), QSize(form.frmBrowser->Width(), form.frmBrowser->Height()));
    std::vector<QWidget*> shown;
    for (platform::ui::TComponent* c : form.frmBrowser->Components()) {
        QWidget* w = ui.WidgetOf(*c);
        if (!w || w == browser || !w->isVisible() || w->geometry().isEmpty()) continue;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << c->Name() << " reaches outside its parent";
        for (QWidget* other : shown) {
            if (other->parentWidget() == w->parentWidget()) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << c->Name() << " overlaps " << other->objectName().toStdString();
            }
        }
        shown.push_back(w);
    }
    // The metadata summary, the one control that shrinks with the window,
    // keeps room for a few lines.
    EXPECT_GE(In<QWidget>(browser, "pnlLeft")->height() - In<QLabel>(browser, "lbMetadata")->y(), 40);
    // A window dragged smaller stops at the same size.
    EXPECT_EQ(browser->minimumSize(), browser->size());
    QTest::mouseClick(In<QPushButton>(browser, "btNext"), Qt::LeftButton);
    EXPECT_EQ(In<QLabel>(browser, "lbInfo")->text().toStdString(), "2 / 2");
    QTest::mouseClick(In<QPushButton>(browser, "btClose"), Qt::LeftButton);
    EXPECT_FALSE(browser->isVisible());
}

}  // namespace

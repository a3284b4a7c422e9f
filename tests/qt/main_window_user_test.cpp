// The main window driven the way a person drives it: the real Qt widgets,
// found by their control's name, clicked and typed into with QTest, and
// then what the person sees (the box that appears, the file count) and what
// the run writes.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <cstdlib>
#include <thread>

#include "app/overlays/text_overlay.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "platform/files.h"
#include "platform/qt/qt_text_drawing.h"
#include "tests/qt/main_window_fixture.h"
#include "tests/support/fake_twain.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::TComponent;

// Noise, so that the file-size mode has a picture whose size it must work for.
void WriteNoiseJpeg(const std::string& fileName, int width, int height) {
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(width, height, imaging::ifR8G8B8, image));
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : image.Bits) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    ASSERT_TRUE(imaging::SaveImageToFile(fileName, image));
}

void WriteJpeg(const std::string& fileName) {
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(8, 8, imaging::ifR8G8B8, image));
    ASSERT_TRUE(imaging::SaveImageToFile(fileName, image));
}

// Every "Resample to" item shows the box its value goes into; the value typed
// there is the one the run uses.
TEST_F(MainWindowUserTest, EachSizeModeIsSetInTheBoxThatAppears) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteNoiseJpeg(src + "/a.jpg", 400, 300);
    Open(src);
    ASSERT_EQ(FilesCount(), "1 (0 MB)");
    const std::string output = src + "/Resampled/a.jpg";

    struct Case {
        const char* item;
        std::vector<std::pair<const char*, const char*>> typed;   // box, text
        std::vector<std::pair<const char*, const char*>> chosen;  // combo box, item
        int width, height;  // 0: see below
    };
    const Case cases[] = {
        {"Resolution", {}, {{"cmbResolution", "0.1 Mpix"}}, 365, 274},
        {"Percent of original", {{"edPercent", "50"}}, {}, 200, 150},
        {"Exact Width and Height", {{"edWidth", "120"}, {"edHeight", "90"}}, {}, 120, 90},
        {"Max Width or Height", {{"edWidth", "100"}, {"edHeight", "100"}}, {}, 100, 75},
        {"Longer side will be", {{"edLength", "160"}}, {}, 160, 120},
        {"Size of a photo",
         {},
         {{"cmbPhotoSize", "13x9"}, {"cmbPhotoQuality", "low quality"}, {"cmbPhotoCut", "deform"}},
         1000,
         700},
        {"Filesize", {{"edFileSize", "40"}}, {}, 0, 0},
        {"Carbon copy", {}, {}, 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        fs::remove(output);
        Choose("cmbResampleTo", c.item);
        for (const auto& [combo, item] : c.chosen) Choose(combo, item);
        for (const auto& [box, text] : c.typed) Type(box, text);
        ClickStartAndWait();

        imaging::TImageData out;
        ASSERT_TRUE(imaging::LoadImageFromFile(output, out));
        if (std::string_view(c.item) == "Filesize") {
            // Within the tolerance the mode works to: 3 kB and 3 per cent.
            const std::int64_t size = platform::GetFileSizeBytes(output);
            EXPECT_LE(std::abs(size - 40 * 1024), 3072) << size;
            EXPECT_LT(out.Width, 400);
        } else {
            EXPECT_EQ(out.Width, c.width);
            EXPECT_EQ(out.Height, c.height);
        }
    }
    EXPECT_EQ(testsupport::ReadAll(output), testsupport::ReadAll(src + "/a.jpg"));  // the copy is the file
}

// "Filter to apply" chosen in its list changes what the run writes.
TEST_F(MainWindowUserTest, TheChosenQuickFilterIsApplied) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    imaging::TImageData source;
    ASSERT_TRUE(imaging::CreateImageData(12, 8, imaging::ifR8G8B8, source));
    for (std::size_t i = 0; i < source.Bits.size(); ++i) source.Bits[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/a.bmp", source));
    Open(src);
    ASSERT_EQ(FilesCount(), "1 (0 MB)");
    Choose("cmbResampleTo", "Percent of original");
    Type("edPercent", "100");
    Choose("cmbFilterToApply", "Negative");
    ClickStartAndWait();

    imaging::TImageData written;
    ASSERT_TRUE(imaging::LoadImageFromFile(src + "/Resampled/a.bmp", written));
    ASSERT_EQ(written.Format, imaging::ifR8G8B8);
    ASSERT_EQ(written.Bits.size(), source.Bits.size());
    for (std::size_t i = 0; i < written.Bits.size(); ++i) ASSERT_EQ(written.Bits[i], 255 - source.Bits[i]) << i;
}

// A folder typed into the source box is listed when the box is left, by Tab
// or by Enter, and a folder picked from the box's history as well; the typed
// text is never completed into a longer history entry.
TEST_F(MainWindowUserTest, ATypedOrPickedSourceFolderIsListed) {
    const std::string photos = tmp.File("photos");
    const std::string many = tmp.File("photos_many");
    fs::create_directory(photos);
    fs::create_directory(many);
    for (const char* name : {"a.jpg", "b.jpg"}) WriteJpeg(photos + "/" + name);
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}) WriteJpeg(many + "/" + name);
    Open(many);
    ASSERT_EQ(FilesCount(), "5 (0 MB)");
    auto* source = Find<QComboBox>("cmbSource");
    form.cmbSource.SetItems({many, tmp.File("other")});  // the history

    Type("cmbSource", QString::fromStdString(photos));
    EXPECT_EQ(source->currentText().toStdString(), photos);
    QTest::keyClick(source, Qt::Key_Tab);
    EXPECT_FALSE(source->hasFocus());
    EXPECT_EQ(FilesCount(), "2 (0 MB)");
    EXPECT_EQ(form.cmbSource.Text(), photos);
    EXPECT_EQ(form.cmbTarget.Text(), photos + "/Resampled");

    QTest::mouseClick(source, Qt::LeftButton);
    Choose("cmbSource", QString::fromStdString(many));
    QTest::keyClick(source, Qt::Key_Tab);
    EXPECT_EQ(FilesCount(), "5 (0 MB)");

    // Enter takes the text as well, and does not press Start.
    Type("cmbSource", QString::fromStdString(photos));
    QTest::keyClick(source, Qt::Key_Return);
    EXPECT_EQ(FilesCount(), "2 (0 MB)");
    EXPECT_FALSE(form.Batch.RunActive);
    EXPECT_EQ(form.Batch.RunGeneration, 0u);
    EXPECT_EQ(source->count(), 3);  // nothing was added to the list behind the model's back
}

// A window closes on Escape only through its Cancel button: the main window
// has none and stays; the file-name dialog has one and closes.
TEST_F(MainWindowUserTest, EscapeLeavesTheMainWindowOpen) {
    Open(tmp.File("nothing"));
    bool closed = false;
    const auto close = form.OnClose;
    form.OnClose = [&](TComponent* sender) {
        closed = true;
        if (close) close(sender);
    };
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(Find<QWidget>("cmbResampleTo"), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(form.Visible());
    EXPECT_FALSE(closed);

    bool escaped = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "frmFileNameSets");
        QTest::keyClick(dialog, Qt::Key_Escape);
        escaped = true;
    });
    QTabBar* tabs = Find<QTabWidget>("pgSettings")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());  // "Extras"
    QPushButton* fileNames = Find<QPushButton>("btConvertFileNames");
    ASSERT_TRUE(fileNames->isVisible());
    QTest::mouseClick(fileNames, Qt::LeftButton);
    EXPECT_TRUE(escaped);
    ASSERT_NE(form.frmFileNameSets, nullptr);
    EXPECT_FALSE(form.frmFileNameSets->Visible());
    EXPECT_FALSE(closed);
    form.OnClose = close;
}

// Every file of the run fails and its box is answered with Enter; the
// person presses Enter on, more times than there were boxes. Those presses
// land in the window once the run has ended, and begin no new run.
TEST_F(MainWindowUserTest, EnterAfterTheLastErrorBoxStartsNoNewRun) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    for (const char* name : {"a.jpg", "b.jpg"}) std::ofstream(src + "/" + name) << "not a picture";
    Open(src);
    ASSERT_EQ(FilesCount().substr(0, 2), "2 ");

    int boxes = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++boxes;
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    answer.start();
    ClickStartAndWait();
    EXPECT_EQ(boxes, 2);
    const bool stopVisible = Find<QPushButton>("btStopResampling")->isVisible();
    EXPECT_FALSE(stopVisible);

    for (int press = 0; press < 3; ++press) {
        QApplication::processEvents();
        // A closed box hands the keyboard back to the window, as a window
        // manager does.
        if (!QApplication::activeWindow()) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        }
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Return);
        WaitForRunEnd();
    }
    EXPECT_EQ(boxes, 2) << "Enter began another run";
    EXPECT_TRUE(Find<QPushButton>("btStart")->isVisible());
}

// A run that leaves many files unwritten names every one of them at its
// end: the list scrolls, and the person reaches its last line.
TEST_F(MainWindowUserTest, TheEndOfARunNamesEveryFileNotWrittenDownToTheLast) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    constexpr int kFiles = 60;
    std::set<std::string> said;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "photo" + std::to_string(100 + i) + ".jpg";
        std::ofstream(src + "/" + name) << "not a picture";
        said.insert(name + ": not written (could not be read)");
    }
    Open(src);
    ASSERT_EQ(FilesCount().substr(0, 3), "60 ");
    form.Batch.Sleep = [](int) {};
    Tick("chkIgnoreErrors", 3);  // on "Others"
    ASSERT_TRUE(form.chkIgnoreErrors.Checked());
    ClickStartAndWait();
    QApplication::processEvents();

    QWidget* notices = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmRunNotices" && w->isVisible()) notices = w;
    ASSERT_NE(notices, nullptr) << "the end of the run said nothing";
    auto* list = Find<QPlainTextEdit>("mmNotices", notices);
    ASSERT_NE(list, nullptr);
    std::set<std::string> lines;
    for (QTextBlock b = list->document()->firstBlock(); b.isValid(); b = b.next()) lines.insert(b.text().toStdString());
    EXPECT_EQ(lines, said);
    // The window keeps its size; the list scrolls to its end.
    EXPECT_LE(notices->height(), 600);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The person clicks into the bar below its handle until it goes no
    // further.
    for (int click = 0; click < 100 && bar->value() < bar->maximum(); ++click)
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - bar->width() - 2));
    EXPECT_EQ(bar->value(), bar->maximum());
    // The last line then stands at the bottom of what the list shows.
    const QTextBlock last = list->document()->lastBlock();
    const QTextBlock bottom =
        list->cursorForPosition(QPoint(4, list->viewport()->height() - list->fontMetrics().height())).block();
    EXPECT_EQ(bottom.text().toStdString(), last.text().toStdString());
    QTest::mouseClick(Find<QPushButton>("btOk", notices), Qt::LeftButton);
    EXPECT_FALSE(notices->isVisible());
}

// The source button's menu drops down from the button, inside the window,
// and its items do what they say.
TEST_F(MainWindowUserTest, TheSourceMenuOpensAtItsButton) {
    Open(tmp.File("nothing"));
    QPushButton* button = Find<QPushButton>("btSelectSource");
    QRect menuAt;
    QStringList items;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menuAt = menu->geometry();
        for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QAction* scanner = menu->actions().last();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(scanner).center());
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(items, (QStringList{"Select file(s)", "Select directory", "-", "Append file(s)", "Append directory",
                                  "-", "Scanner"}));
    EXPECT_EQ(menuAt.topLeft(), button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_EQ(form.cmbSource.Text(), "SCAN");
    EXPECT_EQ(Find<QLabel>("lbFilesToResample")->text(), "?");
}

// The main window can be minimised, and it stays where the person moved it
// when the program changes its size (the run panel showing).
TEST_F(MainWindowUserTest, TheMainWindowCanBeMovedAndMinimised) {
    Open(tmp.File("nothing"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    window->move(123, 45);
    QApplication::processEvents();
    EXPECT_EQ(form.Left(), 123);
    EXPECT_EQ(form.Top(), 45);
    form.SetHeight(form.Height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(window->pos(), QPoint(123, 45));
    EXPECT_EQ(window->height(), form.Height());
    window->showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(window->isMinimized());
    window->showNormal();
}

// While the program's own box with this caption is open, takes its text
// and presses the button; nothing else is touched.
class TBoxAnswerer {
public:
    TBoxAnswerer(QString caption, const char* button) : m_caption(std::move(caption)), m_button(button) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box->objectName() != "frmQVMessagebox" || box->windowTitle() != m_caption) return;
            Texts.push_back(box->findChild<QLabel*>("stText")->text().toStdString());
            // A note that follows the question has Ok alone.
            auto* press = box->findChild<QPushButton*>(m_button);
            if (!press->isVisible()) press = box->findChild<QPushButton*>("btOk");
            QTest::mouseClick(press, Qt::LeftButton);
        });
        m_timer.start();
    }
    std::vector<std::string> Texts;

private:
    QString m_caption;
    const char* m_button;
    QTimer m_timer;
};

// "Scanner" from the source menu, "Power off on end" ticked, Start: two
// pages from the scanner become two images, the pages are gone afterwards
// and the power-off question switches the computer off when answered Yes.
TEST_F(MainWindowUserTest, TwoScannedPagesBecomeTwoImagesAndThePowerOffQuestionFollows) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteJpeg(src + "/a.jpg");
    Open(src);
    ASSERT_EQ(FilesCount(), "1 (0 MB)");

    testsupport::TFakeTwainManager manager;
    manager.Sources.push_back({"Flatbed 3000",
                               {testsupport::TFakeSession{{testsupport::TFakePage{testsupport::MakeDib(6, 4, 1)}}},
                                testsupport::TFakeSession{{testsupport::TFakePage{testsupport::MakeDib(3, 5, 2)}}}}});
    manager.UserChoices.push_back("Flatbed 3000");
    std::set<std::string> pagesSeen;
    manager.OnSourceClosed = [&] {
        for (const char* page : {"Scan0001.png", "Scan0002.png"})
            if (fs::exists(tmp.File(page))) pagesSeen.insert(page);
    };
    form.SystemServices.TwainModule = [&] { return manager.Module(); };
    std::vector<unsigned> shutdowns;
    form.SystemServices.ShutdownWindows = [&](unsigned flags) {
        shutdowns.push_back(flags);
        return true;
    };

    QPushButton* button = Find<QPushButton>("btSelectSource");
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().last()).center());
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(form.cmbSource.Text(), "SCAN");
    Choose("cmbResampleTo", "Percent of original");
    Type("edPercent", "100");
    Tick("chkPowerOffOnEnd", 3);  // on "Others"
    ASSERT_TRUE(form.chkPowerOffOnEnd.Checked());

    TBoxAnswerer answer("System Power off", "btYes");
    ClickStartAndWait();

    // The pages were bitmap files found by their content; the outputs keep
    // the pages' names and are written in the format those ask for.
    const std::string target = src + "/Resampled/";
    for (const auto& [name, width, height] : {std::tuple{"Scan0001.png", 6, 4}, std::tuple{"Scan0002.png", 3, 5}}) {
        imaging::TImageData out;
        ASSERT_TRUE(imaging::LoadImageFromFile(target + name, out)) << name;
        EXPECT_EQ(imaging::DetectFileFormat(target + name), "png");
        EXPECT_EQ(out.Width, width);
        EXPECT_EQ(out.Height, height);
    }
    EXPECT_FALSE(fs::exists(target + "a.jpg"));  // the folder listed before is not the source now
    EXPECT_EQ(pagesSeen, (std::set<std::string>{"Scan0001.png", "Scan0002.png"}));
    EXPECT_FALSE(fs::exists(tmp.File("Scan0001.png")));
    EXPECT_FALSE(fs::exists(tmp.File("Scan0002.png")));
    EXPECT_TRUE(fs::exists(tmp.File("Quorvane2010.ini")));
    ASSERT_EQ(answer.Texts.size(), 1u);
    EXPECT_EQ(answer.Texts[0], "The system will be turned of in 60 secs. Click No to avoid power off.");
    EXPECT_EQ(shutdowns, std::vector<unsigned>{12});
    EXPECT_EQ(manager.SequenceErrors, std::vector<std::string>{});
}

// "Program in context menu" clicked: the question first; No leaves the box
// as it was, Yes runs the registration tool beside the program on the
// extension, says what the tool did, and the box keeps what really happened.
TEST_F(MainWindowUserTest, TheContextMenuBoxRegistersTheExtension) {
    const std::string registry = tmp.File("registry.txt");
    setenv("QUORVANE_REGISTRY", registry.c_str(), 1);
    Open(tmp.File("nothing"));
    form.SystemServices.ProgramFolder = fs::path(QV_HALVINE64_FILE).parent_path().string();
    QTabBar* tabs = Find<QTabWidget>("pgSettings")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());  // "Others"
    auto* box = Find<QCheckBox>("chkProgramInContextMenu");
    ASSERT_TRUE(box->isVisible());
    const auto registered = [&] {
        if (!fs::exists(registry)) return false;
        const std::vector<std::uint8_t> bytes = testsupport::ReadAll(registry);
        return std::string(bytes.begin(), bytes.end()).find("{53E8E219-6521-4841-BB24-42CC76D0C706}") !=
               std::string::npos;
    };

    for (const auto& [button, ticked] : {std::pair{"btNo", false}, std::pair{"btYes", true}, std::pair{"btYes", false}}) {
        SCOPED_TRACE(button);
        TBoxAnswerer answer("Quorvane", button);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_EQ(answer.Texts.size(), std::string(button) == "btYes" ? 2u : 1u);
        if (answer.Texts.size() == 2) {
            EXPECT_EQ(answer.Texts[1], std::string(ticked ? "The context menu entry was registered."
                                                          : "The context menu entry was removed.") +
                                           "\r\n\r\nHalvine64.so: done");
        }
        EXPECT_EQ(box->isChecked(), ticked);
        EXPECT_EQ(form.chkProgramInContextMenu.Checked(), ticked);
        EXPECT_EQ(registered(), ticked);
    }
    unsetenv("QUORVANE_REGISTRY");
}

// A picture as 0xAARRGGBB pixels, whatever format its file gave.
std::vector<std::uint32_t> Argb(const std::string& fileName, std::int32_t& width, std::int32_t& height) {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::LoadImageFromFile(fileName, image)) << fileName;
    EXPECT_TRUE(imaging::ConvertImageFormat(image, imaging::ifA8R8G8B8));
    width = image.Width;
    height = image.Height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::memcpy(pixels.data(), image.Bits.data(), pixels.size() * 4);
    return pixels;
}

// The text and the logo chosen in their dialogs, opened from their ">>"
// buttons and used with the mouse and keys, land in the written picture
// where the position tables put them: their boxes are found by comparing
// with a run without them. QV_OVERLAY_PICTURE names a file to keep the
// stamped picture in, to look at.
TEST_F(MainWindowUserTest, TextAndLogoChosenInTheirDialogsLandWhereTheirPositionsPutThem) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    imaging::TImageData picture;
    ASSERT_TRUE(imaging::CreateImageData(600, 400, imaging::ifR8G8B8, picture));
    for (std::size_t i = 0; i < picture.Bits.size(); i += 3) {
        picture.Bits[i] = 90;  // B, G, R: a dark blue
        picture.Bits[i + 1] = 40;
        picture.Bits[i + 2] = 20;
    }
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/beach.png", picture));
    const std::string logo = tmp.File("logo.png");
    ASSERT_TRUE(imaging::CreateImageData(60, 30, imaging::ifR8G8B8, picture));
    for (std::size_t i = 0; i < picture.Bits.size(); i += 3) picture.Bits[i + 2] = 230;  // red
    ASSERT_TRUE(imaging::SaveImageToFile(logo, picture));
    const platform::qt::QtTextDrawing drawing;
    form.Overlays.TextDrawing = &drawing;
    Open(src);
    ASSERT_EQ(FilesCount(), "1 (0 MB)");
    const std::string output = src + "/Resampled/beach.png";
    Choose("cmbResampleTo", "Percent of original");
    Type("edPercent", "100");
    ClickStartAndWait();
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint32_t> plain = Argb(output, w, h);
    ASSERT_EQ(w, 600);
    fs::remove(output);

    QTabBar* tabs = Find<QTabWidget>("pgSettings")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());  // "Extras"
    // The dialog a click opens is used once it is on screen.
    QWidget* dialog = nullptr;
    const auto inDialog = [&dialog](const char* name, std::function<void()> use) {
        QTimer::singleShot(0, [&dialog, name, use = std::move(use)] {
            dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName().toStdString(), name);
            use();
        });
    };
    bool textSet = false;
    inDialog("frmTextoutSets", [&] {
        Type("cmbText", "Quorvane %SW%", dialog);
        Type("cmbFontSize", "60", dialog);  // 60 per mille of 400: 24 pixels high
        Choose("cmbFontColor", "Yellow", dialog);
        QTest::mouseClick(Find<QRadioButton>("tbPosPD", dialog), Qt::LeftButton);
        Type("edDistance", "10", dialog);
        QTest::mouseClick(Find<QPushButton>("btOk", dialog), Qt::LeftButton);
        textSet = true;
    });
    QTest::mouseClick(Find<QPushButton>("btWriteText"), Qt::LeftButton);
    ASSERT_TRUE(textSet);
    const auto tick = [this](const char* name) {
        QCheckBox* box = Find<QCheckBox>(name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));  // on the box itself
        EXPECT_TRUE(box->isChecked()) << name;
    };
    tick("chkWriteText");

    bool logoSet = false;
    inDialog("frmImageOutSets", [&] {
        Type("edBitmapName", QString::fromStdString(logo), dialog);
        QTest::mouseClick(Find<QWidget>("pnlTransparentColor", dialog), Qt::RightButton);  // no transparent colour
        EXPECT_TRUE(Find<QLabel>("lbNoTranspColor", dialog)->isVisible());
        Choose("cmbMode", "CPY", dialog);
        QTest::mouseClick(Find<QRadioButton>("tbPosLH", dialog), Qt::LeftButton);
        EXPECT_FALSE(Find<QLabel>("imgExample", dialog)->pixmap().isNull());  // the preview of beach.png
        QTest::mouseClick(Find<QPushButton>("btOk", dialog), Qt::LeftButton);
        logoSet = true;
    });
    QTest::mouseClick(Find<QPushButton>("btWriteImage"), Qt::LeftButton);
    ASSERT_TRUE(logoSet);
    tick("chkWriteImage");
    ClickStartAndWait();


    const std::vector<std::uint32_t> stamped = Argb(output, w, h);
    ASSERT_EQ(stamped.size(), plain.size());
    if (const char* keep = std::getenv("QV_OVERLAY_PICTURE")) fs::copy_file(output, keep, fs::copy_options::overwrite_existing);
    const auto box = [&](int left, int top, int right, int bottom) {
        base::TRect b{right, bottom, left, top};
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (stamped[static_cast<std::size_t>(y * w + x)] != plain[static_cast<std::size_t>(y * w + x)])
                    b = {std::min(b.Left, x), std::min(b.Top, y), std::max(b.Right, x + 1), std::max(b.Bottom, y + 1)};
        return b;
    };
    // The logo, 60 x 30 at the distance 10 from the top-left corner.
    EXPECT_EQ(box(0, 0, 300, 200), (base::TRect{10, 10, 70, 40}));
    EXPECT_EQ(stamped[static_cast<std::size_t>(10 * w + 10)], 0xFFE60000u);

    // The text, measured as the run measures it, at the bottom right.
    const app::TFontSettings& text = form.Overlays.FontSettings;
    EXPECT_EQ(text.Text, "Quorvane %SW%");
    std::vector<std::uint8_t> scratch(4);
    const auto canvas = drawing.CreateCanvas({scratch.data(), 1, 1, 4, platform::TSurfaceFormat::Bgrx32, {}});
    platform::TTextFont font;
    app::SetTextFont(font, text);
    canvas->SetFont(font);
    app::FitFontHeight(24, *canvas, "Quorvane beach");
    const platform::TTextExtent e = canvas->TextExtent("Quorvane beach");
    EXPECT_GE(e.Height, 23);
    EXPECT_LE(e.Height, 25);
    const base::TPoint at = app::CalcTextPosition(text, false, e, 600, 400);
    EXPECT_EQ(at.X, 600 - 10 - e.Width - 2);
    const base::TRect ink = box(300, 200, 600, 400);
    EXPECT_GE(ink.Left, at.X);
    EXPECT_GE(ink.Top, at.Y);
    EXPECT_LE(ink.Right, at.X + e.Width + 1);
    EXPECT_LE(ink.Bottom, at.Y + e.Height);
    EXPECT_GE(ink.Right - ink.Left, e.Width * 9 / 10);
    EXPECT_GE(ink.Bottom - ink.Top, e.Height * 3 / 5);
    EXPECT_NE(std::count(stamped.begin(), stamped.end(), 0xFFFFFF00u), 0);  // yellow glyphs
    // Nothing else changed.
    EXPECT_EQ(box(0, 200, 300, 400).Right, 0);
    EXPECT_EQ(box(300, 0, 600, 200).Right, 300);
}

}  // namespace

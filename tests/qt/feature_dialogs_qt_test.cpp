// The metadata, gallery and GPS dialogs on screen: opened from their ">>"
// buttons in the real main window, driven with clicks and keys, and found
// again as they were left after the program starts anew.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/common/get_text_form.h"
#include "app/window/main_form.h"
#include "platform/qt/qt_ui.h"
#include "tests/qt/qt_app_suite.h"
#include "tests/support/test_support.h"

namespace {

class FeatureDialogsQt : public QtAppSuite {
protected:
    // One start of the program on the settings of this test: the window
    // made, its settings loaded and shown with the Extras page up.
    struct Session {
        platform::qt::QtUi ui;
        app::TfrmMain form{ui};
        explicit Session(const std::string& settings) {
            form.SettingsFileName = settings;
            app::TMainFormStart start;
            start.Languages = {"en"};
            form.FormCreate(start);
            form.Show();
            form.Activate();
            form.WaitForThreadToStop();  // the first activation lists the sources
            qobject_cast<QTabWidget*>(ui.WidgetOf(form.pgSettings))->setCurrentIndex(2);
        }
        ~Session() {
            form.WaitForThreadToStop();
            form.Close();  // saves the settings, as closing the program does
        }
        QWidget& Window() { return *ui.WidgetOf(form); }
    };

    // Clicks the button; the script acts on the dialog it opens (by then
    // the active modal window) and must close it.
    static void OpenFrom(QWidget& window, const char* button, const char* dialogName,
                         std::function<void(QWidget&)> script) {
        auto* b = window.findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isVisible()) << button;
        bool opened = false;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName(), dialogName);
            opened = true;
            script(*dialog);
            // A script stopped half-way must not leave the test waiting.
            if (::testing::Test::HasFatalFailure()) dialog->close();
        });
        Click(b);
        EXPECT_TRUE(opened) << button << " opened nothing";
    }
    // A check box or radio button takes clicks on its box and its text
    // only, not on the rest of its width: click where its box is.
    static void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        const bool boxed = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, boxed ? QPoint(6, w->height() / 2) : w->rect().center());
    }
    template <typename W>
    static W* Find(QWidget& parent, const char* name) {
        W* w = parent.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void Type(QWidget& parent, const char* name, const QString& text) {
        auto* edit = Find<QLineEdit>(parent, name);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        // Typed one character at a time, as a keyboard of any language
        // sends them (the test library's key table knows only ASCII).
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
        }
    }
    // Answers the platform's standard box that the next step opens, and
    // keeps its text.
    static void AnswerStandardBox(QMessageBox::StandardButton answer, QString* text) {
        auto* poll = new QTimer;
        auto tries = std::make_shared<int>(0);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, tries, answer, text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QAbstractButton* button = box && box->isVisible() ? box->button(answer) : nullptr;
            if (!button && ++*tries < 500) return;
            poll->stop();
            poll->deleteLater();
            if (!button) return;
            *text = box->text();
            button->click();
        });
        poll->start();
    }
    static QRadioButton* Radio(QWidget& parent, const char* group, int index) {
        auto buttons = Find<QGroupBox>(parent, group)->findChildren<QRadioButton*>();
        EXPECT_GT(buttons.size(), index) << group;
        return buttons.value(index);
    }

    testsupport::TempDir tmp;
    const std::string settings = tmp.File("Quorvane2010.ini");
};

TEST_F(FeatureDialogsQt, MetadataSettingsSurviveARestart) {
    {
        Session s(settings);
        OpenFrom(s.Window(), "btMetadataSets", "frmMetadataSettings", [](QWidget& d) {
            auto* names = Find<QListWidget>(d, "clbParamsList");
            EXPECT_FALSE(names->isEnabled());
            Click(Find<QCheckBox>(d, "chkExport"));
            Click(Radio(d, "rbExport", 1));  // "selected"
            Click(Radio(d, "rbFormat", 2));  // "<TABLE>"
            ASSERT_TRUE(names->isEnabled());
            ASSERT_GE(names->count(), 8);
            EXPECT_EQ(names->item(0)->text(), "Brand");
            EXPECT_EQ(names->item(0)->checkState(), Qt::Checked);
            names->setFocus();
            names->setCurrentRow(0);
            QTest::keyClick(names, Qt::Key_Space);  // untick "Brand"
            EXPECT_EQ(names->item(0)->checkState(), Qt::Unchecked);
            Click(Find<QCheckBox>(d, "chkKeepMetadata"));
            Type(d, "edAuthor", QString::fromUtf8("Jane Roe"));
            Type(d, "edComments", QString::fromUtf8("Žluťoučký kůň"));
            Click(Find<QCheckBox>(d, "chkKeepThumbnail"));
            Click(Find<QPushButton>(d, "btOk"));
        });
        EXPECT_EQ(s.form.MetadataInfo.NewAuthor, "Jane Roe");
    }
    Session again(settings);
    OpenFrom(again.Window(), "btMetadataSets", "frmMetadataSettings", [](QWidget& d) {
        EXPECT_TRUE(Find<QCheckBox>(d, "chkExport")->isChecked());
        EXPECT_TRUE(Radio(d, "rbExport", 1)->isChecked());
        EXPECT_TRUE(Radio(d, "rbFormat", 2)->isChecked());
        auto* names = Find<QListWidget>(d, "clbParamsList");
        EXPECT_EQ(names->item(0)->text(), "Brand");
        EXPECT_EQ(names->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(names->item(1)->checkState(), Qt::Checked);
        EXPECT_TRUE(Find<QCheckBox>(d, "chkKeepMetadata")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "edAuthor")->text(), "Jane Roe");
        EXPECT_EQ(Find<QLineEdit>(d, "edComments")->text(), QString::fromUtf8("Žluťoučký kůň"));
        EXPECT_TRUE(Find<QCheckBox>(d, "chkKeepThumbnail")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "chkAppendGPS")->isChecked());
        Click(Find<QPushButton>(d, "btCancel"));
    });
}

TEST_F(FeatureDialogsQt, GallerySettingsSurviveARestart) {
    {
        Session s(settings);
        OpenFrom(s.Window(), "btGenerateHtmlSets", "frmHtmlGenSets", [](QWidget& d) {
            auto* thumbnails = Find<QCheckBox>(d, "lbThumbnails");
            EXPECT_TRUE(thumbnails->isChecked());
            // The label stands for its check box.
            Click(Find<QLabel>(d, "lbGenerateThumbnails"));
            EXPECT_FALSE(thumbnails->isChecked());
            EXPECT_FALSE(Find<QLineEdit>(d, "edMaxSize")->isEnabled());
            Click(thumbnails);
            Type(d, "edMaxSize", "");
            EXPECT_FALSE(Find<QPushButton>(d, "btOk")->isEnabled());
            Type(d, "edMaxSize", "150");
            Type(d, "edPrefix", "thumb_");
            Click(Find<QCheckBox>(d, "chkShowPosOnMap"));
            Click(Find<QCheckBox>(d, "chkGeneratePhotoInfo"));
            EXPECT_FALSE(Find<QCheckBox>(d, "chkIncludeGPS")->isEnabled());
            auto* ok = Find<QPushButton>(d, "btOk");
            ASSERT_TRUE(ok->isEnabled());
            Click(ok);
        });
        EXPECT_EQ(s.form.HtmlGenSettings.fMaxSize, 150);
    }
    Session again(settings);
    OpenFrom(again.Window(), "btGenerateHtmlSets", "frmHtmlGenSets", [](QWidget& d) {
        EXPECT_TRUE(Find<QCheckBox>(d, "lbThumbnails")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(d, "edMaxSize")->text(), "150");
        EXPECT_EQ(Find<QLineEdit>(d, "edPrefix")->text(), "thumb_");
        EXPECT_FALSE(Find<QCheckBox>(d, "chkShowPosOnMap")->isChecked());
        EXPECT_FALSE(Find<QCheckBox>(d, "chkGeneratePhotoInfo")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "chkIncludeGPS")->isChecked());
        Click(Find<QPushButton>(d, "btCancel"));
    });
}

TEST_F(FeatureDialogsQt, GpsDialogAnalysesTheFolderAndItsValuesSurviveARestart) {
    const testsupport::TimeZoneScope zone("UTC0");
    const std::string tracks = tmp.File("tracks");
    std::filesystem::create_directories(tracks);
    const auto write = [&](const std::string& name, const std::string& text) {
        testsupport::WriteAll(tracks + "/" + name, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    write("walk.gpx", "<gpx><trk><trkseg><trkpt lat=\"49\" lon=\"16\"><time>2010-05-03T08:00:00Z</time></trkpt>"
                      "<trkpt lat=\"49\" lon=\"16.1\"><time>2010-05-03T08:30:00Z</time></trkpt></trkseg></trk></gpx>");
    write("broken.gpx", "<gpx><trk>");
    {
        Session s(settings);
        OpenFrom(s.Window(), "btGPSCoordinates", "frmGPSCoordinates", [&](QWidget& d) {
            // Leaving a box is what checks it: the window must have the focus.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            auto* directory = Find<QLineEdit>(d, "edDirectory");
            auto* shift = Find<QLineEdit>(d, "edTimeShift");
            EXPECT_EQ(directory->text(), ".");
            EXPECT_EQ(shift->text(), "0");
            const QString help = Find<QLabel>(d, "lbHelpText")->text();
            EXPECT_TRUE(help.contains("GPX file(s). The coordinates should refer")) << help.toStdString();
            auto* list = Find<QListWidget>(d, "lbAnalysis");
            EXPECT_FALSE(list->isVisible());
            const int closedHeight = d.height();

            // A shift that is no number is refused as the box is left.
            QString said;
            Type(d, "edTimeShift", "1.5h");
            AnswerStandardBox(QMessageBox::Ok, &said);
            QTest::keyClick(shift, Qt::Key_Tab);
            EXPECT_EQ(said, "Number expected");
            EXPECT_EQ(shift->text(), "0");

            Type(d, "edDirectory", QString::fromStdString(tracks));
            Type(d, "edTimeShift", "1,5");
            AnswerStandardBox(QMessageBox::Yes, &said);
            Click(Find<QPushButton>(d, "btAnalysis"));
            EXPECT_EQ(said, "Your changes have to be saved first. Continue?");
            ASSERT_TRUE(list->isVisible());
            EXPECT_GT(d.height(), closedHeight);
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(0)->text(), "broken.gpx\tnot a GPX file");
            EXPECT_EQ(list->item(1)->text(), "walk.gpx\t03.05.2010 09:30:00\t03.05.2010 10:00:00");

            // The times stand in their columns, below their headings.
            QApplication::processEvents();
            const QImage shown = list->viewport()->grab().toImage();
            const QRect row = list->visualItemRect(list->item(1));
            const auto ink = [&](int from, int to) {
                int dark = 0;
                for (int x = from; x < to; ++x)
                    for (int y = row.top(); y <= row.bottom(); ++y) dark += qGray(shown.pixel(x, y)) < 128;
                return dark;
            };
            EXPECT_GT(ink(2, 60), 0) << "the file's name";
            EXPECT_EQ(ink(70, 198), 0) << "the first time drawn before its column";
            EXPECT_GT(ink(200, 316), 0) << "the first time";
            EXPECT_GT(ink(320, row.right()), 0) << "the last time";
            Click(Find<QPushButton>(d, "btOk"));
        });
        EXPECT_EQ(s.form.GPSSettings.Dir, tracks);
        EXPECT_EQ(s.form.GPSSettings.ShiftR, 1.5);
    }
    Session again(settings);
    OpenFrom(again.Window(), "btGPSCoordinates", "frmGPSCoordinates", [&](QWidget& d) {
        EXPECT_EQ(Find<QLineEdit>(d, "edDirectory")->text(), QString::fromStdString(tracks));
        EXPECT_EQ(Find<QLineEdit>(d, "edTimeShift")->text(), "1.5");
        EXPECT_FALSE(Find<QListWidget>(d, "lbAnalysis")->isVisible());
        Click(Find<QPushButton>(d, "btCancel"));
    });
}

}  // namespace


namespace {

// The gallery's description prompt takes what is typed the moment it
// opens, every time: after a click on its Ok button the last time (or
// error boxes before it), typed letters went nowhere and a Space pressed
// the button, closing it with no description and so no page.
TEST_F(FeatureDialogsQt, TheDescriptionPromptTakesTypingAtOnce) {
    platform::qt::QtUi ui;
    app::TfrmGetText prompt(ui, [](std::string_view s) { return std::string(s); });
    // Typed where the focus is, then Ok clicked with the mouse (which
    // leaves the focus on the button for the next time).
    const auto typeAndAnswer = [&](const QString& text) {
        QTimer::singleShot(0, [&ui, &prompt, text] {
            QWidget* window = ui.WidgetOf(prompt);
            ASSERT_NE(window, nullptr);
            QWidget* focus = window->focusWidget();
            ASSERT_NE(focus, nullptr) << "nothing in the prompt has the focus";
            QTest::keyClicks(focus, text);
            if (prompt.Visible())
                QTest::mouseClick(window->findChild<QPushButton*>("btOk"), Qt::LeftButton);
        });
        return app::AskText(prompt, "Project description", "Specify project description");
    };
    EXPECT_EQ(typeAndAnswer("first trip"), "first trip");
    EXPECT_EQ(typeAndAnswer("second trip"), "second trip");
}

}  // namespace

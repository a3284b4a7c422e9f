// The layouts, the language list, the preset box and its dialog, the welcome
// window and the dropped-files question, each used as a person uses them:
// real widgets found by their control's name, the mouse and the keyboard.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>

#include "imaging/image_functions.h"
#include "platform/i18n.h"
#include "tests/qt/main_window_fixture.h"

namespace {

namespace fs = std::filesystem;

class MainWindowDialogsUserTest : public MainWindowUserTest {
protected:
    /// The window in the languages the build has a catalogue of, switched
    /// through the catalogue as the program does.
    void UseCatalogues() {
        translation = std::make_unique<platform::TTranslation>(QV_BUILD_DIR);
        translation->UseLanguage("en");
        Languages = translation->Languages();
        Translate = platform::Translate;
        form.SettingsHooks.CurrentLanguage = [this] { return translation->CurrentLanguage(); };
        form.SettingsHooks.UseLanguage = [this](std::string_view code) {
            translation->UseLanguage(code);
            ui.UseLanguage(code);
        };
        form.SettingsHooks.TranslatorNameAndEmail = platform::GetTranslatorNameAndEmail;
    }
    void TearDown() override {
        MainWindowUserTest::TearDown();
        if (translation) translation->UseLanguage("en");
        ui.UseLanguage("en");
    }

    /// Runs what the person does in the window that opens modally while
    /// act() is under way, and answers whether one opened.
    bool InModal(const char* name, const std::function<void(QWidget*)>& inside, const std::function<void()>& act) {
        bool seen = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (seen || !modal || modal->objectName() != QString::fromUtf8(name)) return;
            seen = true;
            watch.stop();
            inside(modal);
        });
        watch.start();
        act();
        return seen;
    }

    /// What the platform's standard box that opens while act() is under way
    /// shows (caption, text, the buttons' texts), once `press` is pressed.
    QStringList AnswerStandardBox(QMessageBox::StandardButton press, const std::function<void()>& act) {
        QStringList shown;
        const bool opened = InModal(
            "",
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) return;
                shown << box->windowTitle() << box->text();
                for (QAbstractButton* button : box->buttons()) shown << button->text();
                QTest::mouseClick(box->button(press), Qt::LeftButton);
            },
            act);
        EXPECT_TRUE(opened && !shown.isEmpty()) << "no standard box opened";
        return shown;
    }

    static QString Text(QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
        return {};
    }

    std::unique_ptr<platform::TTranslation> translation;
};

void WriteJpeg(const std::string& fileName, int width, int height) {
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(width, height, imaging::ifR8G8B8, image));
    ASSERT_TRUE(imaging::SaveImageToFile(fileName, image));
}

// "Compact" hides the settings pages and brings the two boxes beside the
// size; "Advanced" puts every control back.
TEST_F(MainWindowDialogsUserTest, TheLayoutButtonsSwitchTheWindow) {
    Open(tmp.File("nothing"));
    auto* pages = Find<QTabWidget>("pgSettings");
    auto* start = Find<QPushButton>("btStart");
    const QRect advancedStart = start->geometry();
    ASSERT_TRUE(pages->isVisible());

    QTest::mouseClick(Find<QPushButton>("btCompactMode"), Qt::LeftButton);
    EXPECT_FALSE(pages->isVisible());
    EXPECT_FALSE(Find<QComboBox>("cmbOutputFormat")->isVisible());
    auto* filter = Find<QComboBox>("cmbFilterToApply2");
    EXPECT_TRUE(filter->isVisible());
    EXPECT_EQ(filter->geometry().topLeft(), QPoint(360, 123));
    EXPECT_EQ(Find<QLabel>("lbFilterToApply2")->geometry().topLeft(), QPoint(200, 126));
    EXPECT_EQ(Find<QComboBox>("cmbLNGP")->geometry().topLeft(), QPoint(460, 98));
    EXPECT_EQ(start->geometry().topLeft(), QPoint(412, 233));
    EXPECT_EQ(window->height(), 233 + 25 + 8);

    // The twin follows the hidden box and back.
    Choose("cmbFilterToApply2", "Blur");
    EXPECT_EQ(form.cmbFilterToApply.Text(), "Blur");

    QTest::mouseClick(Find<QPushButton>("btAdvanced"), Qt::LeftButton);
    EXPECT_TRUE(pages->isVisible());
    EXPECT_FALSE(filter->isVisible());
    EXPECT_EQ(start->geometry(), advancedStart);
    EXPECT_EQ(window->height(), form.pnlResampling.Top());
}

// The settings tabs are drawn by the window: the active one white, the
// others in a light gradient.
TEST_F(MainWindowDialogsUserTest, TheSettingsTabsAreDrawnInTheirColours) {
    Open(tmp.File("nothing"));
    QTabBar* bar = Find<QTabWidget>("pgSettings")->tabBar();
    const QImage image = bar->grab().toImage();
    const QRect active = bar->tabRect(bar->currentIndex());
    const QRect other = bar->tabRect(bar->currentIndex() == 0 ? 1 : 0);
    EXPECT_EQ(image.pixelColor(active.left() + 3, active.top() + 3), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(image.pixelColor(other.left() + 3, other.top() + 2), QColor(0xFA, 0xFA, 0xFA));
    const QColor lower = image.pixelColor(other.left() + 3, other.bottom() - 3);
    EXPECT_LT(lower.red(), 0xFA);
    EXPECT_GE(lower.red(), 0xE0);
}

// German from the language list: the catalogue's translator is named, every
// window speaks German with the choices kept; English comes back the same way.
TEST_F(MainWindowDialogsUserTest, TheLanguageListSwitchesEveryWindow) {
    UseCatalogues();
    if (std::find(Languages.begin(), Languages.end(), "de") == Languages.end())
        GTEST_SKIP() << "the build has no German catalogue";
    Open(tmp.File("nothing"));
    Choose("cmbResampleTo", "Max Width or Height");

    QString told;
    EXPECT_TRUE(InModal(
        "frmQVMessagebox",
        [&](QWidget* box) {
            told = Text(Find<QLabel>("stText", box));
            // A note: the information icon, and Enter closes it.
            EXPECT_TRUE(Find<QWidget>("imgInformation", box)->isVisible());
            EXPECT_FALSE(Find<QWidget>("imgExclamation", box)->isVisible());
            QPushButton* ok = Find<QPushButton>("btOk", box);
            bool pressed = false;
            QObject::connect(ok, &QPushButton::clicked, [&pressed] { pressed = true; });
            QTest::keyClick(box, Qt::Key_Return);
            EXPECT_TRUE(pressed) << "Enter left the box open";
            if (!pressed) QTest::mouseClick(ok, Qt::LeftButton);
        },
        [&] { Choose("cmbLNGP", "de"); }));
    EXPECT_EQ(told.toStdString(), "Übersetzt von Quorvane-Übersetzungsteam \r\nE-Mail: de@quorvane.org");
    EXPECT_EQ(Find<QComboBox>("cmbLNGP")->currentText(), "de");
    EXPECT_EQ(Text(Find<QLabel>("lbResampleTo")), "Skalieren auf:");
    EXPECT_EQ(Find<QComboBox>("cmbResampleTo")->currentText(), "Max. Breite oder Höhe");
    EXPECT_EQ(Find<QTabWidget>("pgSettings")->tabText(0), "Allgemein");
    EXPECT_EQ(Text(Find<QPushButton>("btCompactMode")), "Kompakt");

    // A dialog made before the switch speaks German too, and so do the
    // platform's own boxes.
    const auto enter = [&] {
        Type("cmbPresets", "Neu");
        QTest::keyClick(Find<QComboBox>("cmbPresets"), Qt::Key_Return);
    };
    EXPECT_TRUE(InModal(
        "frmSavePresetDlg",
        [&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Voreinstellung speichern");
            EXPECT_EQ(Text(Find<QPushButton>("btCancel", dialog)), "Abbrechen");
            QTest::mouseClick(Find<QPushButton>("btSave", dialog), Qt::LeftButton);
        },
        enter));
    EXPECT_EQ(AnswerStandardBox(QMessageBox::No, enter),
              (QStringList{"Voreinstellung", "Wirklich zu dieser Voreinstellung wechseln: Neu?", "&Ja", "&Nein"}));

    Choose("cmbLNGP", "en");
    EXPECT_EQ(Text(Find<QLabel>("lbResampleTo")), "Resample to:");
    EXPECT_EQ(Find<QComboBox>("cmbResampleTo")->currentText(), "Max Width or Height");
}

// A preset is saved from the box and its dialog, chosen again from the box's
// list after the settings changed, and the run follows it.
TEST_F(MainWindowDialogsUserTest, APresetSavedAndChosenSetsTheRun) {
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    WriteJpeg(src + "/a.jpg", 400, 300);
    Open(src);
    Choose("cmbResampleTo", "Percent of original");
    Type("edPercent", "50");

    auto* presets = Find<QComboBox>("cmbPresets");
    EXPECT_TRUE(InModal(
        "frmSavePresetDlg",
        [&](QWidget* dialog) {
            EXPECT_TRUE(Find<QWidget>("chkSaveSource", dialog)->isVisible());
            QTest::mouseClick(Find<QPushButton>("btSave", dialog), Qt::LeftButton);
        },
        [&] {
            Type("cmbPresets", "Half");
            QTest::keyClick(presets, Qt::Key_Return);
        }));
    EXPECT_EQ(presets->currentText(), "Half");  // the preset in force
    ASSERT_EQ(presets->count(), 1);
    Type("edPercent", "100");
    EXPECT_EQ(presets->currentText(), "Half");

    const QStringList asked = AnswerStandardBox(QMessageBox::Yes, [&] { Choose("cmbPresets", "Half", nullptr, false); });
    EXPECT_EQ(asked.value(1), "Are you sure to switch to preset Half?");
    EXPECT_EQ(Find<QLineEdit>("edPercent")->text(), "50");
    EXPECT_EQ(presets->currentText(), "Half");

    ClickStartAndWait();
    imaging::TImageData out;
    ASSERT_TRUE(imaging::LoadImageFromFile(src + "/Resampled/a.jpg", out));
    EXPECT_EQ(out.Width, 200);
    EXPECT_EQ(out.Height, 150);

    // Deleted from the button: gone from the list.
    Type("cmbPresets", "Half");
    AnswerStandardBox(QMessageBox::Yes,
                      [&] { QTest::mouseClick(Find<QPushButton>("btPresetDelete"), Qt::LeftButton); });
    EXPECT_EQ(presets->count(), 0);
}

// A target the person typed is theirs: switching tabs, ticking boxes on
// other tabs, a run, saving a preset and the GPS dialog leave it alone, and
// the source that did not change is not listed again. Only a source that
// really changed brings the default target along.
TEST_F(MainWindowDialogsUserTest, ATypedTargetStaysUntilTheSourceChanges) {
    const std::string src = tmp.File("photos");
    const std::string other = tmp.File("other photos");
    const std::string mine = tmp.File("my output");
    fs::create_directory(src);
    fs::create_directory(other);
    fs::create_directory(mine);
    WriteJpeg(src + "/a.jpg", 40, 30);
    WriteJpeg(other + "/b.jpg", 40, 30);
    Open(src);
    ASSERT_EQ(form.cmbTarget.Text(), src + "/Resampled");

    const auto click = [&](const char* name) {
        QCheckBox* box = Find<QCheckBox>(name);
        ASSERT_TRUE(box->isVisible() && box->isEnabled()) << name;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    };
    click("chkIncludeSubdirs");  // a change of its own: listed again
    EXPECT_EQ(FilesCount(), "1 (0 MB)");

    Type("cmbTarget", QString::fromStdString(mine));
    QTest::keyClick(Find<QComboBox>("cmbTarget"), Qt::Key_Tab);
    const std::uint64_t listings = form.LoaderGeneration;
    const auto targetIsMine = [&](const char* after) {
        QApplication::processEvents();
        EXPECT_EQ(Find<QComboBox>("cmbTarget")->currentText().toStdString(), mine) << after;
        EXPECT_EQ(form.LoaderGeneration, listings) << after << ": the unchanged source was listed again";
    };
    QTabBar* tabs = Find<QTabWidget>("pgSettings")->tabBar();
    const auto tab = [&](int index) { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center()); };

    tab(2);  // "Extras"
    click("chkKeepStructureDir");
    tab(1);  // "Format settings"
    targetIsMine("switching tabs");

    // The source box had the focus when the tabs were switched.
    QTest::mouseClick(Find<QComboBox>("cmbSource"), Qt::LeftButton);
    for (int index : {3, 0, 2}) tab(index);
    click("chkKeepStructureDir");
    targetIsMine("tabs after the source box");

    ClickStartAndWait();
    EXPECT_TRUE(fs::exists(mine + "/a.jpg"));
    EXPECT_FALSE(fs::exists(src + "/Resampled"));
    EXPECT_EQ(Find<QComboBox>("cmbTarget")->currentText().toStdString(), mine) << "a run";

    form.WaitForThreadToStop();
    const std::uint64_t afterRun = form.LoaderGeneration;
    tab(0);  // "Main settings", where the preset box is
    EXPECT_TRUE(InModal(
        "frmSavePresetDlg",
        [&](QWidget* dialog) { QTest::mouseClick(Find<QPushButton>("btSave", dialog), Qt::LeftButton); },
        [&] {
            Type("cmbPresets", "Mine");
            QTest::keyClick(Find<QComboBox>("cmbPresets"), Qt::Key_Return);
        }));
    tab(2);
    EXPECT_TRUE(InModal(
        "frmGPSCoordinates",
        [&](QWidget* dialog) { QTest::mouseClick(Find<QPushButton>("btCancel", dialog), Qt::LeftButton); },
        [&] { QTest::mouseClick(Find<QPushButton>("btGPSCoordinates"), Qt::LeftButton); }));
    tab(0);
    QApplication::processEvents();
    EXPECT_EQ(Find<QComboBox>("cmbTarget")->currentText().toStdString(), mine) << "a preset and the GPS dialog";
    EXPECT_EQ(form.LoaderGeneration, afterRun);

    // The person comes back to the window from the dialog.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Type("cmbSource", QString::fromStdString(other));
    QTest::keyClick(Find<QComboBox>("cmbSource"), Qt::Key_Tab);
    EXPECT_EQ(FilesCount(), "1 (0 MB)");
    EXPECT_EQ(Find<QComboBox>("cmbTarget")->currentText().toStdString(), other + "/Resampled");
}

// The first start greets the person beside the main window; choosing "no"
// keeps the advanced layout, and the context-menu entry is ticked once the
// person agrees to its registration.
TEST_F(MainWindowDialogsUserTest, TheWelcomeWindowAppliesItsChoicesOnOk) {
    form.SystemServices.RunProgram = [](const std::string&, const base::TStringList&, const std::string&) {
        return platform::TProgramResult{true, 0, ""};
    };
    form.SettingsFileName = tmp.File("Quorvane2010.ini");
    form.FormCreate({});
    form.Show();
    window = ui.WidgetOf(form);
    window->activateWindow();
    QWidget* welcome = nullptr;
    for (int i = 0; i < 100 && !welcome; ++i) {
        QTest::qWait(20);
        QWidget* active = QApplication::activeWindow();
        if (active && active->objectName() == "frmWelcomeForm") welcome = active;
    }
    ASSERT_NE(welcome, nullptr) << "no welcome window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Text(Find<QLabel>("lbDescr", welcome)).startsWith("Main purpose of this application"));

    Choose("cmbBeginner", "no", welcome);
    // The question answered Yes, then the note of what the tool did.
    QStringList boxes;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != "frmQVMessagebox") return;
        boxes << Text(Find<QLabel>("stText", box));
        auto* yes = Find<QPushButton>("btYes", box);
        QTest::mouseClick(yes->isVisible() ? yes : Find<QPushButton>("btOk", box), Qt::LeftButton);
    });
    answer.start();
    QTest::mouseClick(Find<QPushButton>("btOk", welcome), Qt::LeftButton);
    answer.stop();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith("The context menu entry was registered.")) << boxes[1].toStdString();
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_EQ(form.MainFormMode, app::TMainFormMode::moAdvanced);
    EXPECT_TRUE(Find<QTabWidget>("pgSettings")->isVisible());
    EXPECT_TRUE(form.chkProgramInContextMenu.Checked());
    form.FormDestroy();
}

// Files dropped on the window are listed in the question; "Add to source"
// adds them, and the list is listed.
TEST_F(MainWindowDialogsUserTest, DroppedFilesAreAddedByTheQuestion) {
    const std::string a = tmp.File("a");
    const std::string b = tmp.File("b");
    fs::create_directory(a);
    fs::create_directory(b);
    WriteJpeg(a + "/1.jpg", 8, 8);
    WriteJpeg(b + "/2.jpg", 8, 8);
    WriteJpeg(b + "/3.jpg", 8, 8);
    Open(a);
    ASSERT_EQ(FilesCount(), "1 (0 MB)");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(b + "/2.jpg")),
                  QUrl::fromLocalFile(QString::fromStdString(b + "/3.jpg"))});
    QStringList listed;
    EXPECT_TRUE(InModal(
        "frmDragDropFilesQuestion",
        [&](QWidget* question) {
            auto* list = Find<QListWidget>("lbDroppedFiles", question);
            for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
            QTest::mouseClick(Find<QPushButton>("btAdd", question), Qt::LeftButton);
        },
        [&] {
            // The drag comes over the window first; a drop goes where the
            // drag was taken.
            QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window, &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window, &drop);
        }));
    EXPECT_EQ(listed, (QStringList{QString::fromStdString(b + "/2.jpg"), QString::fromStdString(b + "/3.jpg")}));
    EXPECT_EQ(form.cmbSource.Text(), a + ";" + b + "/2.jpg;" + b + "/3.jpg");
    EXPECT_EQ(FilesCount(), "3 (0 MB)");
}

}  // namespace

#pragma once

// The main window made and shown as the program does, on the real Qt view,
// and the hands of a person: choosing from a list with the mouse, typing
// into a box, pressing Start.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/window/main_form.h"
#include "platform/qt/qt_ui.h"
#include "tests/qt/qt_app_suite.h"
#include "tests/support/test_support.h"

class MainWindowUserTest : public QtAppSuite {
protected:
    void TearDown() override {
        WaitForRunEnd();
        form.Close();
    }

    /// The window made and shown as the program does, listing the source.
    void Open(const std::string& source) {
        form.SettingsFileName = tmp.File("Quorvane2010.ini");
        // Not the first start, which would greet the person first.
        if (!std::filesystem::exists(form.SettingsFileName))
            std::ofstream(form.SettingsFileName) << "[SETTINGS]\ncmbResampleTo=0\n";
        app::TMainFormStart start;
        start.Arguments = {"/src:" + source};
        start.Languages = Languages;
        start.Translate = Translate;
        // Shown once complete, as the program does: the view takes what
        // the window accepts (dropped files) when it shows it.
        form.SetVisible(false);
        form.FormCreate(start);
        form.Show();
        window = ui.WidgetOf(form);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        form.WaitForThreadToStop();
        QApplication::processEvents();
    }

    template <typename W>
    W* Find(const char* name, QWidget* in = nullptr) {
        W* w = (in ? in : window)->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    /// Opens the list of a combo box with the mouse and clicks the item;
    /// the box then shows it, unless the choice empties it.
    void Choose(const char* combo, const QString& text, QWidget* in = nullptr, bool shown = true) {
        QComboBox* box = Find<QComboBox>(combo, in);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible()) << combo;
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << combo << ": " << text.toStdString();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible()) << combo << ": the list did not drop down";
        const QModelIndex item = list->model()->index(index, 0);
        list->scrollTo(item);
        // The hand moves over the list before it clicks: a release right
        // after the list opened, near where it was opened, would be taken
        // for the end of the opening click.
        const QRect area = list->viewport()->rect();
        // An item may be laid out wider than a narrow list shows it.
        const QPoint at = list->visualRect(item).intersected(area).center();
        for (const QPoint& p : {area.topLeft(), area.bottomRight(), at}) QTest::mouseMove(list->viewport(), p);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(list->isVisible());
        if (shown) {
            EXPECT_EQ(box->currentText(), text);
        }
    }

    /// Clicks into a box the person can see, selects what it holds and types.
    void Type(const char* name, const QString& text, QWidget* in = nullptr) {
        QWidget* edit = Find<QWidget>(name, in);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible()) << name << " is hidden: the person cannot type into it";
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }

    /// Shows the settings tab and ticks the check box on it with the mouse.
    void Tick(const char* name, int tab) {
        QTabBar* tabs = Find<QTabWidget>("pgSettings")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        auto* box = Find<QCheckBox>(name);
        ASSERT_TRUE(box->isVisible()) << name;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_TRUE(box->isChecked()) << name;
    }

    void ClickStartAndWait() {
        QPushButton* start = Find<QPushButton>("btStart");
        ASSERT_TRUE(start->isVisible());
        QTest::mouseClick(start, Qt::LeftButton);
        WaitForRunEnd();
    }

    void WaitForRunEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((form.Batch.RunActive || form.Batch.LiveWorkers() > 0) && std::chrono::steady_clock::now() < deadline) {
            ui.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(form.Batch.RunActive) << "the run did not end";
    }

    /// What the count label shows once the listing is done.
    std::string FilesCount() {
        form.WaitForThreadToStop();
        QApplication::processEvents();
        return Find<QLabel>("lbFilesToResample")->text().toStdString();
    }

    testsupport::TempDir tmp;
    platform::qt::QtUi ui;
    app::TfrmMain form{ui};
    QWidget* window = nullptr;
    /// What the window is created with (tests of the language set them).
    base::TStringList Languages{"en"};
    app::TTranslateFunc Translate;
};


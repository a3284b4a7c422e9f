/*
 * Builds the main form on the Qt backend and checks the link between its controls and their
 * widgets in both directions. One test walks the form's components and compares the widgets with
 * the model; the other acts on widgets and reads the result back from the model.
 */
#include "app/window/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>

#include <memory>

#include "platform/qt/qt_ui.h"
#include "tests/qt/qt_app_suite.h"

namespace {

using namespace platform::ui;

class MainFormQtTest : public QtAppSuite {
protected:
    // Must stay declared before the form, which is constructed with a reference to it and, as
    // members are destroyed in reverse order, goes first.
    platform::qt::QtUi ui;
    app::TfrmMain form{ui};
};

// Kinds listed here skip the widget check; any other kind without a widget fails the test.
bool HasNoWidget(TComponentKind kind) {
    return kind == TComponentKind::PopupMenu || kind == TComponentKind::OpenDialog ||
           kind == TComponentKind::SaveDialog || kind == TComponentKind::FolderDialog ||
           kind == TComponentKind::Timer;
}

TEST_F(MainFormQtTest, EveryControlHasItsWidget) {
    int widgets = 0;
    for (TComponent* c : form.Components()) {
        if (HasNoWidget(c->Kind()))
            continue;
        QWidget* w = ui.WidgetOf(*c);
        ASSERT_NE(w, nullptr) << c->Name();
        ++widgets;
        // Tab sheets are exempt because QTabWidget reparents its pages into an internal stack, so
        // their direct parent is not the tab widget.
        if (c->Kind() != TComponentKind::TabSheet && c->Parent() != &form) {
            EXPECT_EQ(w->parentWidget(), ui.WidgetOf(*c->Parent())) << c->Name();
        }
    }
    // A floor rather than an exact count: it catches a nearly empty component list, which the loop
    // alone would pass.
    EXPECT_GT(widgets, 100);

    auto* tabs = qobject_cast<QTabWidget*>(ui.WidgetOf(form.pgSettings));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(2), "Extras");

    auto* source = qobject_cast<QComboBox*>(ui.WidgetOf(form.cmbSource));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isEditable());
    auto* filter = qobject_cast<QComboBox*>(ui.WidgetOf(form.cmbResampleFilter));
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(filter->isEditable());
    EXPECT_EQ(filter->currentText(), "Bicubic");
    EXPECT_EQ(filter->toolTip(), "Influences quality of resampling (Bicubic=best quality)");
    EXPECT_TRUE(qobject_cast<QCheckBox*>(ui.WidgetOf(form.chkCanEnlarge))->isChecked());
    EXPECT_EQ(ui.WidgetOf(form.btStart)->geometry(), QRect(412, 344, 90, 25));
}

// What the user does on screen reaches the model the settings are kept from.
TEST_F(MainFormQtTest, UserChoicesReachTheModel) {
    auto* threads = qobject_cast<QComboBox*>(ui.WidgetOf(form.cmbNumOfThreads));
    ASSERT_NE(threads, nullptr);
    // Setting the index from code would not emit this signal; emitting it passes 3 as the argument
    // without moving the box's own selection.
    emit threads->activated(3);  // what a choice in the list sends
    EXPECT_EQ(form.cmbNumOfThreads.ItemIndex(), 3);
    // A click toggles, so the expected tick relies on the box starting unticked and enabled.
    qobject_cast<QCheckBox*>(ui.WidgetOf(form.chkIgnoreErrors))->click();
    EXPECT_TRUE(form.chkIgnoreErrors.Checked());
}

}  // namespace

/*
 * Checks the bridge between the toolkit-neutral form model and real Qt widgets, in both
 * directions. A form is built from a constant table of controls, and WidgetOf finds the Qt widget
 * behind a model component. Tests act on one side, by Qt events or by model setters, and read the
 * other side. Later tests cover modal loops, the message box, and calls handed from a worker
 * thread to the UI thread. One QApplication serves the tests here and has to exist before a QtUi
 * or form is made.
 */
#include "platform/qt/qt_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace platform::ui;

// The application lives from the first test that needs it until the
// suite ends, and goes before the process starts tearing Qt down.
class QtEnvironment : public testing::Environment {
public:
    // Made on first use and not in SetUp, so a run that selects no test needing Qt widgets never
    // starts an application. Later calls return the same object, since Qt allows one application
    // at a time.
    QApplication& App() {
        if (!m_app)
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
        return *m_app;
    }
    // GoogleTest calls this after the last test, when the fixtures and their widgets are already
    // destroyed. Leaving it to static destruction would let Qt's own globals go first.
    void TearDown() override { m_app.reset(); }

private:
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // members and not locals of App(). They stand before m_app because members are destroyed in
    // reverse order.
    int m_argc = 1;
    // Eleven characters and the closing zero fill the array exactly; a longer name needs a larger
    // array. It is writable because argv takes char*, not const char*.
    char m_name[12] = "qv_tests_qt";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so this pointer must not be deleted here.
QtEnvironment* const environment =
    static_cast<QtEnvironment*>(testing::AddGlobalTestEnvironment(new QtEnvironment));

QApplication& App() {
    return environment->App();
}

// An empty parent puts a control directly on the form; otherwise the position counts from the
// named parent, which stands earlier in the table. List entries are separated by line breaks. The
// tests rely on these exact numbers and texts, so a change here must be carried into their
// expectations.
constexpr TControlDef kControls[] = {
    // name        kind                        parent     L    T    W   H  caption  hint    items
    {"pnlMain", TComponentKind::Panel, "", 8, 8, 300, 150},
    {"lbResult", TComponentKind::Label, "pnlMain", 10, 10, 0, 0, "nothing"},
    {"chkFlag", TComponentKind::CheckBox, "pnlMain", 10, 40, 120, 17, "Flag", "A flag"},
    {"cmbMode", TComponentKind::ComboBox, "pnlMain", 10, 70, 120, 21, "", "", "one\ntwo\nthree"},
    {"edName", TComponentKind::Edit, "pnlMain", 10, 100, 120, 21, "abc"},
    {"rgSide", TComponentKind::RadioGroup, "", 320, 8, 120, 80, "Side", "", "left\nright"},
    {"btGo", TComponentKind::Button, "", 8, 170, 75, 25, "Go"},
};

// The three members are built in the order they are declared and destroyed in reverse:
// application, then the Qt side, then the form that uses it. Each test gets a new QtUi and form,
// so handlers and values set in one test do not reach the next.
class QtUiTest : public testing::Test {
protected:
    QApplication& app = App();  // first: widgets need the application
    platform::qt::QtUi ui;
    TForm form{ui, {"frmTest", "Test", 460, 210}, kControls};
    template <typename W>
    W* Widget(const char* name) {
        // The cast gives null when the component is backed by another widget class. The check
        // below records that without ending the test, so the message naming the control appears
        // before a caller uses the pointer.
        W* w = qobject_cast<W*>(ui.WidgetOf(form.Component(name)));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(QtUiTest, WidgetsStandWhereTheTableSays) {
    QPushButton* go = Widget<QPushButton>("btGo");
    EXPECT_EQ(go->geometry(), QRect(8, 170, 75, 25));
    EXPECT_EQ(go->text(), "Go");
    EXPECT_EQ(Widget<QCheckBox>("chkFlag")->toolTip(), "A flag");
    EXPECT_EQ(Widget<QComboBox>("cmbMode")->count(), 3);
    // The edit must be a real child of the panel's widget, not just placed over it; otherwise its
    // coordinates would count from the window.
    EXPECT_EQ(ui.WidgetOf(form.Component("edName"))->parentWidget(), ui.WidgetOf(form.Component("pnlMain")));
    EXPECT_EQ(ui.ScreenPixelsPerInch(), 96);
}

TEST_F(QtUiTest, WhatTheUserDoesInQtReachesTheModel) {
    form.Component("btGo").OnClick = [&](TComponent*) { form.Component("lbResult").SetCaption("clicked"); };
    form.Show();
    Widget<QPushButton>("btGo")->click();
    EXPECT_EQ(form.Component("lbResult").Caption(), "clicked");
    EXPECT_EQ(Widget<QLabel>("lbResult")->text(), "clicked");  // and back to the widget

    int flagClicks = 0;
    form.Component("chkFlag").OnClick = [&](TComponent*) { ++flagClicks; };
    Widget<QCheckBox>("chkFlag")->click();
    EXPECT_TRUE(form.Component("chkFlag").Checked());
    EXPECT_EQ(flagClicks, 1);

    int changes = 0;
    form.Component("cmbMode").OnChange = [&](TComponent*) { ++changes; };
    // Qt sends activated for a choice made by the user, and not for setCurrentIndex. Emitting it
    // directly leaves the combo's own index alone, so the 2 expected in the model comes from the
    // signal's argument.
    emit Widget<QComboBox>("cmbMode")->activated(2);
    EXPECT_EQ(form.Component("cmbMode").ItemIndex(), 2);
    EXPECT_EQ(changes, 1);

    QLineEdit* edit = Widget<QLineEdit>("edName");
    edit->setFocus();
    // Puts the cursor behind "abc" without selecting anything. With the text selected, typing d
    // would replace it and give "d" instead of "abcd".
    edit->end(false);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
    QApplication::sendEvent(edit, &key);
    EXPECT_EQ(form.Component("edName").Text(), "abcd");

    // The group's buttons are found in the order they were created, which is the order of the
    // items: index 0 is "left" and index 1 is "right".
    auto buttons = ui.WidgetOf(form.Component("rgSide"))->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();
    EXPECT_EQ(form.Component("rgSide").ItemIndex(), 1);
}

TEST_F(QtUiTest, TypingAndEnterInAnEditableComboReachTheModel) {
    TComponent& cmb = form.Component("cmbMode");
    int enter = 0;
    cmb.OnKeyPress = [&](TComponent*, int& key) {
        // 13 is the carriage return code the model uses for Enter; Qt's own Key_Return has another
        // value, so the key must be translated on its way.
        if (key == 13)
            ++enter;
    };
    form.Show();
    // A QComboBox has a line edit only while it is editable, so a null here means the combo was
    // made as a plain drop-down list. Keys go to this inner edit because it holds the focus when a
    // person types.
    QLineEdit* part = Widget<QComboBox>("cmbMode")->lineEdit();
    ASSERT_NE(part, nullptr);
    part->setFocus();
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(part, &x);
    EXPECT_EQ(cmb.Text(), "x");
    QKeyEvent enterKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(part, &enterKey);
    // Exactly one: the key passes through an inner edit and its combo, and must not be reported
    // for both.
    EXPECT_EQ(enter, 1);
}

TEST_F(QtUiTest, WhatTheProgramSetsShowsInQt) {
    form.Component("chkFlag").SetChecked(true);
    EXPECT_TRUE(Widget<QCheckBox>("chkFlag")->isChecked());
    form.Component("cmbMode").SetItemIndex(1);
    EXPECT_EQ(Widget<QComboBox>("cmbMode")->currentIndex(), 1);
    // The new text replaces the old items and is not added to them: four entries, not seven.
    form.Component("cmbMode").SetItemsText("a\nb\nc\nd");
    EXPECT_EQ(Widget<QComboBox>("cmbMode")->count(), 4);
    form.Component("edName").SetText("xyz");
    EXPECT_EQ(Widget<QLineEdit>("edName")->text(), "xyz");
    form.Component("btGo").SetBounds(20, 30, 90, 28);
    EXPECT_EQ(Widget<QPushButton>("btGo")->geometry(), QRect(20, 30, 90, 28));
    form.Component("btGo").SetEnabled(false);
    EXPECT_FALSE(Widget<QPushButton>("btGo")->isEnabled());
    form.Component("rgSide").SetItemIndex(0);
    EXPECT_TRUE(ui.WidgetOf(form.Component("rgSide"))->findChildren<QRadioButton*>()[0]->isChecked());
    // The form must be shown before the next check. A child of a hidden window is never visible to
    // Qt, so without this the check would pass even if SetVisible did nothing.
    form.Show();
    form.Component("btGo").SetVisible(false);
    EXPECT_FALSE(Widget<QPushButton>("btGo")->isVisible());
    EXPECT_EQ(ui.WidgetOf(form)->windowTitle(), "Test");
}

// Shared by the mouse test and the window test. The shape lies inside the picture's area on
// purpose, so that it could catch the picture's mouse events if it did not let them through.
constexpr TControlDef kPictureControls[] = {
    {"imgView", TComponentKind::Image, "", 8, 8, 120, 90},
    {"shpMark", TComponentKind::Shape, "", 20, 20, 30, 30},
    {"lbLink", TComponentKind::Label, "", 8, 110, 0, 0, "More"},
    {"lbItems", TComponentKind::ListBox, "", 140, 8, 120, 90, "", "", "first\nsecond\nthird"},
    {"tvNodes", TComponentKind::TreeView, "", 270, 8, 150, 120},
    {"btKey", TComponentKind::Button, "", 8, 140, 75, 25, "Key"},
    {"edKey", TComponentKind::Edit, "", 90, 140, 75, 21},
};

TEST_F(QtUiTest, PicturesMouseListsAndTreesReachTheModelAsTheUserUsesThem) {
    TForm pictures(ui, {"frmPictures", "Pictures", 440, 180}, kPictureControls);
    auto widget = [&](const char* name) { return ui.WidgetOf(pictures.Component(name)); };
    pictures.Show();

    // The outline lets the mouse through to the picture below it.
    EXPECT_TRUE(widget("shpMark")->testAttribute(Qt::WA_TransparentForMouseEvents));

    std::vector<std::string> mouse;
    TComponent& view = pictures.Component("imgView");
    const auto point = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    view.OnMouseDown = [&](TComponent*, TMouseButton, int x, int y) { mouse.push_back("down " + point(x, y)); };
    view.OnMouseMove = [&](TComponent*, int x, int y) { mouse.push_back("move " + point(x, y)); };
    view.OnMouseUp = [&](TComponent*, TMouseButton, int x, int y) { mouse.push_back("up " + point(x, y)); };
    QTest::mousePress(widget("imgView"), Qt::LeftButton, {}, QPoint(5, 6));
    // The x of 200 lies outside the 120 pixel wide picture. It must arrive unclipped and still
    // counted from the picture's corner, as a drag that leaves the control needs.
    QTest::mouseMove(widget("imgView"), QPoint(200, 40));  // beyond the control, button held
    QTest::mouseRelease(widget("imgView"), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(mouse, (std::vector<std::string>{"down 5,6", "move 200,40", "up 30,40"}));
    int linkClicks = 0;
    pictures.Component("lbLink").OnClick = [&](TComponent*) { ++linkClicks; };
    QTest::mouseClick(widget("lbLink"), Qt::LeftButton);
    EXPECT_EQ(linkClicks, 1);

    // A list item dragged below the last one, and onto another.
    auto* list = qobject_cast<QListWidget*>(widget("lbItems"));
    std::vector<std::pair<int, int>> drops;
    pictures.Component("lbItems").OnDragDrop = [&](TComponent*, int from, int to) { drops.emplace_back(from, to); };
    // Item rectangles are measured in the list's viewport, so the mouse events below are sent to
    // the viewport and not to the list widget itself.
    const auto centre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(list->viewport(), centre(0) + QPoint(0, 20));
    // Three pixels above the lower edge is empty space under the third row, which is a drop on no
    // item.
    QTest::mouseMove(list->viewport(), QPoint(10, list->viewport()->height() - 3));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 3));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centre(2));
    QTest::mouseMove(list->viewport(), centre(1));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre(1));
    // The target is -1 for a drop below the last item, and otherwise the row under the mouse: row
    // 0 to the empty space, then row 2 onto row 1.
    EXPECT_EQ(drops, (std::vector<std::pair<int, int>>{{0, -1}, {2, 1}}));
    // A click on the chosen item reports again; a double click too.
    int listClicks = 0, doubleClicks = 0;
    pictures.Component("lbItems").OnClick = [&](TComponent*) { ++listClicks; };
    pictures.Component("lbItems").OnDblClick = [&](TComponent*) { ++doubleClicks; };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(1));
    // The second click changes no selection. A bridge that listened only for selection changes
    // would count one click here instead of two.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(pictures.Component("lbItems").ItemIndex(), 1);
    EXPECT_EQ(listClicks, 2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(doubleClicks, 1);

    // Tree nodes under their parents; a click chooses by the flat place.
    TComponent& tree = pictures.Component("tvNodes");
    // The second number is the depth: a node of depth 1 belongs to the nearest depth 0 node before
    // it. The flat place counts nodes from the top, so "Leaf 2" is 2 and "Group B" is 3.
    tree.SetTreeItems({{"Group A", 0, 1}, {"Leaf 1", 1, 11}, {"Leaf 2", 1, 12}, {"Group B", 0, 2}, {"Leaf 3", 1, 21}});
    auto* qtree = qobject_cast<QTreeWidget*>(widget("tvNodes"));
    ASSERT_EQ(qtree->topLevelItemCount(), 2);
    EXPECT_EQ(qtree->topLevelItem(1)->child(0)->text(0), "Leaf 3");
    int treeClicks = 0;
    tree.OnClick = [&](TComponent*) { ++treeClicks; };
    QTreeWidgetItem* leaf = qtree->topLevelItem(0)->child(1);
    // A child in a collapsed branch has an empty rectangle, so the click can land only if the tree
    // shows its nodes expanded.
    const QPoint at = qtree->visualItemRect(leaf).center();
    QTest::mouseClick(qtree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(tree.ItemIndex(), 2);
    QTest::mouseClick(qtree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(treeClicks, 2);
    // -1 means no choice, and must clear Qt's current item as well as the model's index.
    tree.SetItemIndex(-1);
    EXPECT_EQ(qtree->currentItem(), nullptr);
}

TEST_F(QtUiTest, SizeableWindowFollowsTheUserAndArrowKeysReachTheWindowFirst) {
    TForm window(ui, {"frmSizeable", "Sizeable", 300, 200}, kPictureControls);
    window.SetBorderStyle(TBorderStyle::Sizeable);
    int resizes = 0;
    window.OnResize = [&](TComponent*) { ++resizes; };
    window.Show();
    QWidget* frame = ui.WidgetOf(window);
    // Resizing the Qt window stands for the user dragging its border. The events are processed
    // before the model is read, since the window system may report the new size later.
    frame->resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(window.Width(), 500);
    EXPECT_EQ(window.Height(), 400);
    // At least one, not exactly one: showing the window and resizing it may each bring a resize
    // event.
    EXPECT_GE(resizes, 1);
    // Now the other way round: a size set in the model must reach the frame, with the same client
    // size meaning as above.
    window.SetBounds(window.Left(), window.Top(), 450, 350);
    EXPECT_EQ(frame->size(), QSize(450, 350));

    std::vector<int> keys;
    // Qt normally uses arrow keys on a button to move the focus. The window's handler has to see
    // them before that happens.
    window.OnDialogKey = [&](TComponent*, int& key) {
        keys.push_back(key);
        key = 0;
    };
    QTest::keyClick(ui.WidgetOf(window.Component("btKey")), Qt::Key_Right);
    QTest::keyClick(ui.WidgetOf(window.Component("btKey")), Qt::Key_Left);
    QTest::keyClick(ui.WidgetOf(window.Component("edKey")), Qt::Key_Left);  // the edit's own
    // Three keys were pressed but two are expected: Left in the edit moves its cursor and is not
    // offered to the window.
    EXPECT_EQ(keys, (std::vector<int>{kVkRight, kVkLeft}));
}

TEST_F(QtUiTest, CheckListBoxTicksGoBothWaysAndWidgetsCarryTheirNames) {
    constexpr TControlDef controls[] = {{"clbNames", TComponentKind::CheckListBox, "", 8, 8, 120, 100, "", "", "a\nb\nc"}};
    TForm list(ui, {"frmList", "List", 140, 120}, controls);
    TComponent& names = list.Component("clbNames");
    // The tick is set before the widget is looked at, so the checks below show that it reached the
    // Qt item and left its neighbour alone.
    names.SetItemChecked(1, true);
    QWidget* window = ui.WidgetOf(list);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "frmList");
    // Found by its object name and not through WidgetOf, which proves that the component's name
    // was given to the widget.
    auto* widget = window->findChild<QListWidget*>("clbNames");
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->count(), 3);
    EXPECT_EQ(widget->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(widget->item(0)->checkState(), Qt::Unchecked);
    int clicks = 0;
    names.OnClick = [&](TComponent*) { ++clicks; };
    widget->item(2)->setCheckState(Qt::Checked);  // what a click on its box does
    EXPECT_TRUE(names.ItemChecked(2));
    EXPECT_EQ(clicks, 1);
    // Replacing the items builds new, unticked rows. Qt's item signals do not tell program changes
    // from user changes, so the bridge has to keep these from being reported as clicks.
    names.SetItems({"x", "y"});
    EXPECT_EQ(widget->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(clicks, 1);  // what the program does is no click
}

// Pictures the program draws, radio buttons, read-only edits and colour
// lists, used the way a person uses them.
TEST(QtUiPictureTest, DrawnPicturesRadioButtonsAndColourListsWork) {
    // This test has no fixture, so it must ask for the application itself before the first QtUi or
    // widget is made.
    QApplication& app = App();
    (void)app;
    constexpr TControlDef controls[] = {
        {"imgShow", TComponentKind::Image, "", 8, 8, 40, 30},
        {"pnlSide", TComponentKind::Panel, "", 60, 8, 100, 60},
        {"rbLeft", TComponentKind::RadioButton, "pnlSide", 4, 4, 17, 17},
        {"rbRight", TComponentKind::RadioButton, "pnlSide", 40, 4, 17, 17},
        {"edFixed", TComponentKind::Edit, "", 8, 80, 100, 21, "fixed"},
        {"cmbColor", TComponentKind::ComboBox, "", 8, 110, 120, 21, "", "", "Red\nBlue"},
    };
    platform::qt::QtUi ui;
    TForm form{ui, {"frmPictures", "Pictures", 200, 150}, controls};
    form.Show();

    auto bitmap = std::make_shared<TBitmapPicture>();
    bitmap->Width = 2;
    bitmap->Height = 1;
    // Each pixel is alpha, red, green, blue from the highest byte down: an opaque red one, then an
    // opaque blue one.
    bitmap->Pixels = {0xFFFF0000, 0xFF0000FF};
    form.Component("imgShow").SetBitmap(bitmap);
    auto* show = qobject_cast<QLabel*>(ui.WidgetOf(form.Component("imgShow")));
    ASSERT_NE(show, nullptr);
    const QImage shown = show->pixmap().toImage();
    // The picture keeps its 2x1 size although the control is 40x30; a stretched picture would make
    // the pixel checks below meaningless.
    ASSERT_EQ(shown.size(), QSize(2, 1));
    EXPECT_EQ(shown.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(shown.pixel(1, 0), 0xFF0000FFu);

    std::vector<std::string> events;
    form.Component("imgShow").OnMouseDown = [&](TComponent*, TMouseButton b, int x, int y) {
        events.push_back((b == TMouseButton::mbRight ? "right " : "left ") + std::to_string(x) + "," + std::to_string(y));
    };
    form.Component("imgShow").OnClick = [&](TComponent*) { events.emplace_back("click"); };
    QTest::mouseClick(show, Qt::RightButton, {}, QPoint(5, 6));
    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(1, 2));
    // The right button gives a mouse down but no click, while the left gives both, with the mouse
    // down first.
    EXPECT_EQ(events, (std::vector<std::string>{"right 5,6", "left 1,2", "click"}));

    auto* right = qobject_cast<QRadioButton*>(ui.WidgetOf(form.Component("rbRight")));
    ASSERT_NE(right, nullptr);
    // The left button is set by the program, so the user's click on the right one has to clear it
    // in the model too, not just in Qt's automatic group.
    form.Component("rbLeft").SetChecked(true);
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_TRUE(form.Component("rbRight").Checked());
    EXPECT_FALSE(form.Component("rbLeft").Checked());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(ui.WidgetOf(form.Component("rbLeft")))->isChecked());

    form.Component("edFixed").SetReadOnly(true);
    auto* fixed = qobject_cast<QLineEdit*>(ui.WidgetOf(form.Component("edFixed")));
    QTest::keyClicks(fixed, "x");
    // The key press was sent to the widget, but read-only text must stay the same in the model as
    // well.
    EXPECT_EQ(form.Component("edFixed").Text(), "fixed");

    // The model's colours hold blue in the high byte and red in the low one, the reverse of Qt's
    // order: 0xFF0000 is blue here. Without the swap the second swatch would be red.
    form.Component("cmbColor").SetItemColors({kClRed, 0xFF0000});
    auto* colors = qobject_cast<QComboBox*>(ui.WidgetOf(form.Component("cmbColor")));
    // The middle pixel is read so that a frame around the swatch would not matter.
    const QImage swatch = colors->itemIcon(1).pixmap(colors->iconSize()).toImage();
    EXPECT_EQ(QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2)), QColor(Qt::blue));
}

TEST_F(QtUiTest, ModalFormRunsItsOwnLoopUntilAnswered) {
    form.Component("btGo").SetModalResult(kMrOk);
    // The click is queued before ShowModal because that call does not return until the form is
    // answered. The timer fires inside the modal loop.
    QTimer::singleShot(0, [&] { Widget<QPushButton>("btGo")->click(); });
    EXPECT_EQ(form.ShowModal(), kMrOk);
    EXPECT_FALSE(ui.WidgetOf(form)->isVisible());
}

TEST_F(QtUiTest, StandardBoxOffersTheFlagsButtons) {
    // As with the modal form, the answer is queued first, since MessageBox blocks until a button
    // is chosen. By the time the timer fires, the box is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->buttons().size(), 3);
        box->button(QMessageBox::No)->click();
    });
    // In the Windows message box flags, 0x23 is 0x20 for the question icon plus 3 for Yes, No and
    // Cancel, hence three buttons.
    EXPECT_EQ(ui.MessageBox("Overwrite?", "Quorvane", 0x23), kIdNo);
}

TEST_F(QtUiTest, SynchronizeRunsOnTheUiThreadAndWaits) {
    const std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    QEventLoop loop;
    std::thread worker([&] {
        ui.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        // Posted after Synchronize has returned, so the loop cannot end before the thread id is
        // stored.
        ui.Post([&] { loop.quit(); });
    });
    // The loop must run before the join: the worker waits in Synchronize for this thread, and
    // joining first would leave both waiting for each other.
    loop.exec();
    worker.join();
    EXPECT_EQ(ranOn, uiThread);
}

TEST_F(QtUiTest, ProcessMessagesForServesWorkersForItsTime) {
    std::atomic<int> served = 0;
    // Each call is made only when the one before was served.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) ui.Synchronize([&] { ++served; });
    });
    QElapsedTimer timer;
    timer.start();
    ui.ProcessMessagesFor(500);
    // Ten milliseconds of slack allow for coarse timers. The call must use up its time even when
    // the workers' calls are served long before.
    EXPECT_GE(timer.elapsed(), 490);
    // A failure here does not leave the test, which matters: the worker must still be served and
    // joined, because destroying a joinable std::thread ends the process.
    EXPECT_EQ(served, 20);
    while (served < 20) ui.ProcessMessagesFor(10);
    worker.join();
}

}  // namespace

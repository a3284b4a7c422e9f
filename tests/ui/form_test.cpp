/*
 * Checks the form model on the fake user interface: a constant table is turned into components,
 * which are then changed either by code, through the Set methods, or as a user would, through
 * Click and the User methods. Handlers count or record events, because the two ways differ in what
 * they fire, and that differs again between kinds of control. The tests also pin down what happens
 * to a selection when items are replaced or an index is out of range, and that disabled controls
 * ignore the user.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <tuple>

#include "base/exception.h"
#include "platform/ui/fake_ui.h"

namespace {

using namespace platform::ui;

// Rows become components in this order, so a parent has to stand before its children. Tests rely
// on the eight rows and on cmbList at index 4; a row added or moved here changes those checks.
// Columns left out at the end of a row take their defaults.
constexpr TControlDef kControls[] = {
    // name          kind                         parent      L   T    W    H  caption   hint  items          tag
    {"pnlTop", TComponentKind::Panel, "", 8, 8, 400, 100},
    {"edValue", TComponentKind::Edit, "pnlTop", 10, 10, 50, 21, "5"},
    {"udValue", TComponentKind::UpDown, "pnlTop", 60, 10, 16, 21},
    {"chkFlag", TComponentKind::CheckBox, "pnlTop", 10, 40, 100, 17, "Flag", "A flag"},
    {"cmbList", TComponentKind::ComboBox, "", 8, 120, 120, 21, "", "", "one\ntwo\nthree", 999},
    {"rgMode", TComponentKind::RadioGroup, "", 8, 150, 120, 80, "Mode", "", "a\nb\nc"},
    {"btOk", TComponentKind::Button, "", 8, 240, 75, 25, "Ok"},
    {"lbInfo", TComponentKind::Label, "pnlTop", 10, 70, 0, 0, "two\nlines"},
};

class FormTest : public testing::Test {
protected:
    // Declared before form because members are built in this order and destroyed in reverse: the
    // form refers to ui and must not outlive it.
    FakeUi ui;
    TForm form{ui, {"frmTest", "Test", 500, 300}, kControls};
    int clicks = 0;
    int changes = 0;
    // Replaces the click and change handlers of one component. The totals are shared, so a test
    // that counts several components gets their sum.
    void Count(TComponent& c) {
        c.OnClick = [this](TComponent*) { ++clicks; };
        c.OnChange = [this](TComponent*) { ++changes; };
    }
};

TEST_F(FormTest, TableBuildsComponentsInOrderWithParentsAndClassNames) {
    ASSERT_EQ(form.Components().size(), 8u);
    EXPECT_EQ(form.Components()[4]->Name(), "cmbList");
    TComponent& ed = form.Component("edValue");
    EXPECT_EQ(ed.ClassName(), "TEdit");
    EXPECT_EQ(ed.Parent(), &form.Component("pnlTop"));
    EXPECT_EQ(ed.Text(), "5");
    EXPECT_EQ(form.Component("cmbList").Tag(), 999);
    EXPECT_EQ(form.Component("chkFlag").Hint(), "A flag");
    EXPECT_EQ(form.Component("rgMode").Items(), (base::TStringList{"a", "b", "c"}));
    std::vector<std::string> children;
    for (TComponent* c : form.Component("pnlTop").Controls())
        children.push_back(c->Name());
    // Children are listed in table order, and lbInfo belongs to them although rows with other
    // parents stand between.
    EXPECT_EQ(children, (std::vector<std::string>{"edValue", "udValue", "chkFlag", "lbInfo"}));
    // FindComponent is the lookup for names that may be missing; Component treats a missing name
    // as an error.
    EXPECT_EQ(form.FindComponent("nothing"), nullptr);
    EXPECT_THROW(form.Component("nothing"), base::Exception);
    // A label sizes itself to its caption (the fake measures 7 x 13 per character).
    EXPECT_EQ(form.Component("lbInfo").Width(), 35);
    // The longer line, "lines", has 5 characters, so the width is 5 x 7 = 35; two lines give a
    // height of 2 x 13 = 26.
    EXPECT_EQ(form.Component("lbInfo").Height(), 26);
}

// The constructor itself throws, for a name used twice, even by another kind of control, and for a
// parent that no earlier row has defined.
TEST_F(FormTest, BadTablesAreRefused) {
    constexpr TControlDef twice[] = {{"a", TComponentKind::Label, ""}, {"a", TComponentKind::Edit, ""}};
    constexpr TControlDef orphan[] = {{"a", TComponentKind::Label, "pnlLater"}};
    EXPECT_THROW(TForm(ui, {"f"}, twice), base::Exception);
    EXPECT_THROW(TForm(ui, {"f"}, orphan), base::Exception);
}

// The box starts unchecked, so the first SetChecked(true) is a change and fires, while the second
// changes nothing. The click then turns it off and brings the count to 2.
TEST_F(FormTest, CheckedSetInCodeFiresOnClickOnlyOnChange) {
    TComponent& chk = form.Component("chkFlag");
    Count(chk);
    chk.SetChecked(true);
    chk.SetChecked(true);
    EXPECT_EQ(clicks, 1);
    chk.Click();  // the user toggles
    EXPECT_FALSE(chk.Checked());
    EXPECT_EQ(clicks, 2);
}

TEST_F(FormTest, ComboIndexInCodeFiresNothingButTheUserChoiceDoes) {
    TComponent& cmb = form.Component("cmbList");
    cmb.SetStyle(TComboStyle::DropDownList);
    Count(cmb);
    cmb.SetItemIndex(2);
    EXPECT_EQ(cmb.Text(), "three");
    EXPECT_EQ(clicks + changes, 0);
    // The user's choice fires both events once, one click and one change, which is the total of 2
    // checked at the end.
    cmb.UserSelect(1);
    EXPECT_EQ(cmb.Text(), "two");
    EXPECT_EQ(changes, 1);
    cmb.SetItemIndex(7);  // out of range selects nothing
    EXPECT_EQ(cmb.ItemIndex(), -1);
    cmb.SetText("three");  // a drop-down list selects the matching item
    EXPECT_EQ(cmb.ItemIndex(), 2);
    cmb.SetItemsText("x\ny");  // new items drop the selection
    EXPECT_EQ(cmb.ItemIndex(), -1);
    EXPECT_EQ(cmb.Text(), "");
    EXPECT_EQ(clicks + changes, 2);  // only the user's choice fired
}

// Without SetStyle the combo box is editable. Its text then stands on its own: text that matches
// no item sets the index to -1, and replacing the list leaves the text alone, whereas the
// drop-down list in the test above loses it.
TEST_F(FormTest, EditableComboKeepsTypedTextAndItsHistory) {
    TComponent& cmb = form.Component("cmbList");
    cmb.SetItemIndex(0);
    cmb.UserEdit("typed");
    EXPECT_EQ(cmb.ItemIndex(), -1);
    cmb.AddItem("typed");
    cmb.SetItemsText("p\nq");
    EXPECT_EQ(cmb.Text(), "typed");
}

// Unlike the combo box, a radio group fires OnClick when code sets its index. New items keep the
// index where it still fits and otherwise move it to the last item, here from 2 to 1; neither case
// fires.
TEST_F(FormTest, RadioGroupIndexFiresOnClickAndSurvivesNewItems) {
    TComponent& rg = form.Component("rgMode");
    Count(rg);
    rg.SetItemIndex(2);
    EXPECT_EQ(clicks, 1);
    rg.SetItemsText("A\nB\nC");
    EXPECT_EQ(rg.ItemIndex(), 2);
    rg.SetItemsText("A\nB");
    EXPECT_EQ(rg.ItemIndex(), 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(FormTest, EditTextFiresOnChangeAndUpDownWritesItsEdit) {
    TComponent& ed = form.Component("edValue");
    TComponent& ud = form.Component("udValue");
    Count(ed);
    ud.SetRange(1, 100);
    // From here the two controls follow each other: a new position is limited to 1 to 100 and
    // written into the edit, and a number set in the edit becomes the position.
    ud.SetAssociate(&ed);
    ud.SetPosition(40);
    EXPECT_EQ(ed.Text(), "40");
    ud.SetPosition(400);
    EXPECT_EQ(ed.Text(), "100");
    ed.SetText("70");  // typing into the edit moves the up-down
    EXPECT_EQ(ud.Position(), 70);
    ed.SetText("junk");
    // After text that is no number the position reads 100, not the 70 that was entered before.
    EXPECT_EQ(ud.Position(), 100);
    // The other four changes are 40, 100, 70 and junk: text written by the up-down fires OnChange
    // just like text set directly.
    EXPECT_EQ(changes, 5);  // associating wrote "1" first
    ed.SetMaxLength(3);
    // The limit cuts text set by code too, not just typing.
    ed.SetText("123456");
    EXPECT_EQ(ed.Text(), "123");
    // Characters, not bytes: a cut must not leave half of one behind.
    ed.SetText("\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4");
    // Four characters of two bytes each are cut to three, which makes six bytes. A limit of three
    // bytes would have split the second character.
    EXPECT_EQ(ed.Text(), "\xC3\xA4\xC3\xA4\xC3\xA4");
}

// The form's result is set before OnClick runs, so a handler can already read it. Starting seen at
// -1 shows that the handler really ran.
TEST_F(FormTest, ButtonClickAnswersTheFormBeforeItsHandlerAndDisabledDoesNothing) {
    TComponent& bt = form.Component("btOk");
    bt.SetModalResult(kMrOk);
    int seen = -1;
    bt.OnClick = [&](TComponent*) { seen = form.ModalResult(); };
    bt.Click();
    EXPECT_EQ(seen, kMrOk);
    // Cleared so that the kMrOk from the first click cannot be mistaken for a result of the
    // disabled button.
    form.SetModalResult(kMrNone);
    bt.SetEnabled(false);
    bt.Click();
    EXPECT_EQ(form.ModalResult(), kMrNone);
}

TEST_F(FormTest, CloseAsksFirstAndDroppedFilesNeedAcceptance) {
    bool allow = false;
    // The handler answers through the reference: false makes Close return false and leaves the
    // form showing.
    form.OnCloseQuery = [&](TComponent*, bool& canClose) { canClose = allow; };
    form.Show();
    EXPECT_FALSE(form.Close());
    EXPECT_TRUE(form.Visible());
    allow = true;
    EXPECT_TRUE(form.Close());
    EXPECT_FALSE(form.Visible());

    base::TStringList got;
    form.OnDropFiles = [&](TComponent*, const base::TStringList& files) { got = files; };
    // Files dropped before SetAcceptFiles(true) are discarded, not kept for later: the handler is
    // set but does not run.
    form.DropFiles({"/a.jpg"});
    EXPECT_TRUE(got.empty());
    form.SetAcceptFiles(true);
    form.DropFiles({"/a.jpg"});
    EXPECT_EQ(got, base::TStringList{"/a.jpg"});
}

TEST(FormModelTest, ListAndTreeChoicesAndDragsStayWithinTheirItems) {
    constexpr TControlDef controls[] = {
        {"lbList", TComponentKind::ListBox, "", 8, 8, 100, 100, "", "", "a\nb\nc"},
        {"tvTree", TComponentKind::TreeView, "", 120, 8, 100, 100},
        {"imgView", TComponentKind::Image, "", 240, 8, 100, 100},
    };
    FakeUi ui;
    TForm form(ui, {"frmModel", "Model", 400, 200}, controls);
    TComponent& list = form.Component("lbList");
    std::vector<std::pair<int, int>> drops;
    list.OnDragDrop = [&](TComponent*, int from, int to) { drops.emplace_back(from, to); };
    // A drag needs an existing source, here 0 to 2, and a target that is an existing item or -1.
    // The handler gets both numbers as they are, so it has to deal with -1 itself.
    list.UserDragItem(0, -1);  // below the last item
    list.UserDragItem(2, 0);
    list.UserDragItem(3, 0);   // no such item: nothing
    list.UserDragItem(0, 3);
    list.UserDragItem(-1, 0);
    EXPECT_EQ(drops, (std::vector<std::pair<int, int>>{{0, -1}, {2, 0}}));
    int doubleClicks = 0;
    list.OnDblClick = [&](TComponent*) { ++doubleClicks; };
    list.UserDblClick();
    list.SetEnabled(false);
    list.UserDblClick();
    list.UserDragItem(0, 1);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(drops.size(), 2u);

    TComponent& tree = form.Component("tvTree");
    // The index counts nodes in the order of this list, whatever their depth: 1 is "Leaf", whose
    // Data is 12.
    tree.SetTreeItems({{"Group", 0, 1}, {"Leaf", 1, 12}, {"Other", 0, 2}});
    int clicks = 0;
    tree.OnClick = [&](TComponent*) { ++clicks; };
    tree.UserSelect(1);
    EXPECT_EQ(tree.ItemIndex(), 1);
    EXPECT_EQ(tree.TreeItems()[static_cast<std::size_t>(tree.ItemIndex())].Data, 12);
    tree.UserSelect(1);  // every click reports, also on the chosen node
    EXPECT_EQ(clicks, 2);
    // Setting the index in code fires no click, so the count stays at 2 to the end. An index past
    // the last node clears the selection.
    tree.SetItemIndex(5);
    EXPECT_EQ(tree.ItemIndex(), -1);
    // Selects a real node first, so that the -1 after the new items shows they drop the selection;
    // unlike in a radio group, it is not moved to a remaining item.
    tree.SetItemIndex(2);
    tree.SetTreeItems({{"Only", 0, 0}});
    EXPECT_EQ(tree.ItemIndex(), -1);
    EXPECT_EQ(clicks, 2);

    TComponent& image = form.Component("imgView");
    std::vector<std::string> mouse;
    const auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    image.OnMouseDown = [&](TComponent*, TMouseButton b, int x, int y) {
        mouse.push_back((b == TMouseButton::mbRight ? "right " : "down ") + at(x, y));
    };
    image.OnMouseMove = [&](TComponent*, int x, int y) { mouse.push_back("move " + at(x, y)); };
    image.OnMouseUp = [&](TComponent*, TMouseButton, int x, int y) { mouse.push_back("up " + at(x, y)); };
    image.UserMouseDown(TMouseButton::mbLeft, 1, 2);
    image.UserMouseMove(-5, 300);  // outside the control: still reported
    image.UserMouseUp(TMouseButton::mbLeft, 3, 4);
    image.UserMouseDown(TMouseButton::mbRight, 0, 0);
    image.SetEnabled(false);
    image.UserMouseDown(TMouseButton::mbLeft, 9, 9);
    // The last press is missing because the image was disabled by then.
    EXPECT_EQ(mouse, (std::vector<std::string>{"down 1,2", "move -5,300", "up 3,4", "right 0,0"}));
}

// OnResize depends on the size really changing: the move at the same size and the second 640 x 480
// add nothing. SetHeight in code counts as much as the user's resizing, and the handler already
// sees the new size, 640 x 500.
TEST(FormModelTest, EverySizeChangeOfAWindowFiresOnResize) {
    FakeUi ui;
    TForm form(ui, {"frmSized", "Sized", 300, 200}, {});
    form.SetBorderStyle(TBorderStyle::Sizeable);
    std::vector<std::pair<int, int>> sizes;
    form.OnResize = [&](TComponent*) { sizes.emplace_back(form.Width(), form.Height()); };
    form.SetBounds(10, 20, 300, 200);  // moved only
    form.UserResize(640, 480);
    form.UserResize(640, 480);
    form.SetHeight(500);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 480}, {640, 500}}));
    EXPECT_EQ(form.Left(), 10);

    // The key is passed by reference, and a handler sets it to 0 to mark it as used. With no
    // handler it comes back unchanged, so the caller can go on with it.
    int key = kVkRight;
    form.DialogKey(key);  // nobody takes it
    EXPECT_EQ(key, kVkRight);
    form.OnDialogKey = [](TComponent*, int& k) {
        if (k == kVkRight) k = 0;
    };
    form.DialogKey(key);
    EXPECT_EQ(key, 0);
}

// Radio buttons of one parent are one choice: checking one clears the others
// without a click of theirs, and only becoming checked fires.
TEST(RadioButtonTest, OneOfAParentIsCheckedAndOnlyTheNewOneFires) {
    constexpr TControlDef controls[] = {
        {"pnlA", TComponentKind::Panel, "", 0, 0, 100, 100},
        {"rbA1", TComponentKind::RadioButton, "pnlA"},
        {"rbA2", TComponentKind::RadioButton, "pnlA"},
        {"rbOther", TComponentKind::RadioButton, ""},
    };
    FakeUi ui;
    TForm form{ui, {"frmRadio", "Radio", 200, 200}, controls};
    TComponent& a1 = form.Component("rbA1");
    TComponent& a2 = form.Component("rbA2");
    TComponent& other = form.Component("rbOther");
    EXPECT_EQ(a1.ClassName(), "TRadioButton");
    std::vector<std::string> fired;
    for (TComponent* c : {&a1, &a2, &other})
        c->OnClick = [&fired](TComponent* sender) { fired.push_back(sender->Name()); };
    // Checked first, so that the clicks inside pnlA would clear it if the choice reached beyond
    // one parent. Its own parent is the form.
    other.SetChecked(true);
    a1.Click();
    a2.SetChecked(true);
    a2.Click();  // checked already: nothing
    EXPECT_FALSE(a1.Checked());
    EXPECT_TRUE(a2.Checked());
    EXPECT_TRUE(other.Checked());  // another parent's choice
    // Checking a2 cleared a1, yet rbA1 appears just once, for its own click.
    EXPECT_EQ(fired, (std::vector<std::string>{"rbOther", "rbA1", "rbA2"}));
    a2.SetChecked(false);  // the program may clear every one
    EXPECT_EQ(fired.size(), 3u);
}

// The panel passes the button and the coordinates on as given. The press after disabling leaves
// the list at one entry.
TEST_F(FormTest, MouseDownReportsButtonAndPlaceUnlessDisabled) {
    TComponent& panel = form.Component("pnlTop");
    std::vector<std::tuple<TMouseButton, int, int>> downs;
    panel.OnMouseDown = [&](TComponent*, TMouseButton b, int x, int y) { downs.emplace_back(b, x, y); };
    panel.UserMouseDown(TMouseButton::mbRight, 3, 4);
    panel.SetEnabled(false);
    panel.UserMouseDown(TMouseButton::mbLeft, 5, 6);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0], std::make_tuple(TMouseButton::mbRight, 3, 4));
}

// A break ends a line rather than starting a new one, so the final one adds no empty item, while
// an empty line in the middle is kept. JoinLines ends every line with a break, the last included,
// so splitting its result gives the same lines back.
TEST(SplitLinesTest, LineBreaksOfEitherKind) {
    EXPECT_EQ(SplitLines("a\r\nb\nc\r\n"), (base::TStringList{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (base::TStringList{"a", "", "b"}));
    EXPECT_TRUE(SplitLines("").empty());
    EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb\r\n");
}

// Ticks set in code fire nothing here, unlike SetChecked on a check box; the user's tick fires one
// click.
TEST(CheckListBox, ItemsCarryTheirOwnTicksWhichNewItemsClear) {
    constexpr TControlDef controls[] = {{"clbNames", TComponentKind::CheckListBox, "", 8, 8, 120, 100, "", "", "a\nb"}};
    FakeUi ui;
    TForm form(ui, {"frmList"}, controls);
    TComponent& list = form.Component("clbNames");
    EXPECT_EQ(list.ClassName(), "TCheckListBox");
    int clicks = 0;
    list.OnClick = [&](TComponent*) { ++clicks; };
    list.SetItemChecked(1, true);  // in code: no event
    EXPECT_TRUE(list.ItemChecked(1));
    EXPECT_FALSE(list.ItemChecked(0));
    // Asking about an item that does not exist answers false and raises no error.
    EXPECT_FALSE(list.ItemChecked(7));
    list.UserCheckItem(0, true);
    EXPECT_TRUE(list.ItemChecked(0));
    EXPECT_EQ(clicks, 1);
    // Adding an item leaves the existing ticks in place and starts the new one unticked. SetItems
    // replaces the whole list, so no tick passes to the new item at the same index.
    list.AddItem("c");
    EXPECT_FALSE(list.ItemChecked(2));
    EXPECT_TRUE(list.ItemChecked(1));
    list.SetItems({"x", "y"});
    EXPECT_FALSE(list.ItemChecked(0) || list.ItemChecked(1));
    list.SetEnabled(false);
    list.UserCheckItem(0, true);  // a disabled list takes no ticks
    EXPECT_FALSE(list.ItemChecked(0));
    EXPECT_EQ(clicks, 1);
}

}  // namespace

// Layout is measured, not hoped for: every form built so far is shown by the
// Qt view, and with the font the view really draws in, every caption, tab
// and list item must fit its control at the designed geometry, every control
// must lie inside its parent, and no two visible controls of one parent may
// overlap. A failure names the form and the control.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "app/common/get_text_form.h"
#include "app/common/message_box.h"
#include "app/file_names/file_name_sets_form.h"
#include "app/gallery/html_gen_sets_form.h"
#include "app/gps/gps_coordinates_form.h"
#include "app/metadata_output/metadata_settings_form.h"
#include "app/overlays/image_out_sets_form.h"
#include "app/overlays/textout_sets_form.h"
#include "app/window/main_form.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "tests/metadata/exif_builder.h"
#include "imaging/startup.h"
#include "platform/qt/qt_text_drawing.h"
#include "platform/i18n.h"
#include "platform/qt/qt_ui.h"
#include "tests/qt/qt_app_suite.h"
#include "tests/support/test_support.h"

namespace {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TForm;

// What a list item needs beside its text in a dropped-down list.
constexpr int kListItemPadding = 8;
// The edit box's frame and inner margins around its text.
constexpr int kEditPadding = 8;
// The smallest screen the windows are laid out for.
constexpr int kDesignScreenWidth = 1024;
// Free pixels after a label's text before the control beside it.
constexpr int kLabelGap = 2;

// The result is UTF-8, so translated captions stay readable in the failure messages.
std::string S(const QString& s) { return s.toStdString(); }

// The width of the widest line, in the font the widget draws with. For "ab\nabcd" that is the
// width of "abcd"; an empty text gives 0.
int TextWidth(const QWidget* w, const QString& text) {
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, w->fontMetrics().horizontalAdvance(line));
    return width;
}

// Each form in every language the build has a catalogue of: translations
// are longer than the English texts the forms were laid out for.
class FormLayoutTest : public QtAppSuite, public testing::WithParamInterface<std::string> {
protected:
    // A language without a catalogue skips the test here, before any form is built. Without the
    // skip the forms would be measured under that language's name with texts that are not its own.
    void SetUp() override {
        translation = std::make_unique<platform::TTranslation>(QV_BUILD_DIR);
        const base::TStringList& languages = translation->Languages();
        if (std::find(languages.begin(), languages.end(), GetParam()) == languages.end())
            GTEST_SKIP() << "the build has no catalogue for " << GetParam();
        translation->UseLanguage(GetParam());
    }
    // The tests translate through the free function platform::Translate, not through this object,
    // so the language is put back to English before the next test. The null check covers a SetUp
    // that ended before the object was made.
    void TearDown() override {
        if (translation) translation->UseLanguage("en");
    }
    static std::string Tr(std::string_view text) { return platform::Translate(text); }

    /// Measures every visible control of the form as it stands now.
    void Check(const TForm& form, const std::string& state) {
        // Kept for Problem, which adds it to the message. The helpers below therefore need no
        // state argument of their own.
        m_state = state;
        const std::string where = form.Name() + ": ";
        if (const QWidget* window = ui.WidgetOf(form); window && window->width() > kDesignScreenWidth)
            Problem(where + "the window is " + std::to_string(window->width()) + " pixels wide, wider than the screen");
        // The caption needs room as well: the title bar's width is worked out for the window's
        // present title, so a longer translation can fail here although every control fits.
        if (const QWidget* window = ui.WidgetOf(form); window && window->width() < platform::qt::TitleBarWidth(*window))
            Problem(where + "the caption \"" + S(window->windowTitle()) + "\" needs a window of " +
                    std::to_string(platform::qt::TitleBarWidth(*window)) + " pixels, it has " +
                    std::to_string(window->width()));
        std::vector<std::pair<const TComponent*, QWidget*>> shown;
        for (const TComponent* c : form.Components()) {
            QWidget* w = ui.WidgetOf(*c);
            // Qt reports a widget as hidden when one of its ancestors is hidden, so controls on
            // tab pages that are not selected drop out here. A test that wants them measured has
            // to select their page first and call Check again.
            if (!w || !w->isVisible() || w->geometry().isEmpty())
                continue;
            shown.emplace_back(c, w);
            // The face is checked first, since the widths measured afterwards mean little if
            // another font has been substituted.
            CheckFace(c, w);
            CheckInsideParent(where, c, w);
            CheckText(where, c, w);
        }
        // Starting j after i compares each pair once and no control with itself.
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const auto& [a, wa] = shown[i];
                const auto& [b, wb] = shown[j];
                // Geometry is relative to the parent, so rectangles of different parents cannot be
                // compared. Tab sheets are left out because the pages of one tab control occupy
                // the same area.
                if (wa->parentWidget() != wb->parentWidget() || a->Kind() == TComponentKind::TabSheet)
                    continue;
                // Rectangles that merely adjoin do not intersect in Qt. The label test widens the
                // label to the right by kLabelGap: one at x 0 with width 100 then covers pixels 0
                // to 101, so a neighbour starting at 101 is reported as touching and one starting
                // at 102 passes.
                if (wa->geometry().intersects(wb->geometry()))
                    Problem(where + a->Name() + " overlaps " + b->Name());
                // A label's text runs on into a control that starts where
                // it ends: a few pixels stay free beside it.
                else if ((a->Kind() == TComponentKind::Label &&
                          wa->geometry().adjusted(0, 0, kLabelGap, 0).intersects(wb->geometry())) ||
                         (b->Kind() == TComponentKind::Label &&
                          wb->geometry().adjusted(0, 0, kLabelGap, 0).intersects(wa->geometry())))
                    Problem(where + a->Name() + " touches " + b->Name());
            }
    }

    /// Each fault once, with the first state that shows it.
    void Problem(const std::string& text) {
        // The insert succeeds the first time a text is seen. The state is not part of the key, so
        // a control that is too narrow in every size mode and on every page gives one failure
        // instead of dozens.
        if (m_reported.insert(text).second)
            ADD_FAILURE() << text << (m_state.empty() ? "" : "  [" + m_state + "]");
    }

    // The forms are locals of the test bodies and hold on to this view, so as a member of the
    // fixture it outlives them.
    platform::qt::QtUi ui;
    // Created in SetUp, not in a constructor, because the choice of language can end in a skip
    // there.
    std::unique_ptr<platform::TTranslation> translation;

private:
    // QFontInfo tells which family was really matched, while the widget's QFont would repeat the
    // requested name even after a substitution. Two families are accepted for each kind of text.
    void CheckFace(const TComponent* c, const QWidget* w) {
        const QString family = QFontInfo(w->font()).family();
        // Text in columns (the metadata list) is drawn in the fixed-pitch face.
        if (c->Font().Name == "Courier New") {
            if (family != QStringLiteral("Liberation Mono") && family != QStringLiteral("DejaVu Sans Mono"))
                Problem(c->Name() + " is drawn in " + S(family) + ", not in the fixed-pitch face");
            return;
        }
        if (family != QStringLiteral("Liberation Sans") && family != QStringLiteral("DejaVu Sans Condensed"))
            Problem(c->Name() + " is drawn in " + S(family) + ", not in the UI face (is scripts/setup run?)");
    }

    void CheckInsideParent(const std::string& where, const TComponent* c, const QWidget* w) {
        const QWidget* parent = w->parentWidget();
        // The tab control places its sheets itself, and a window's geometry is in screen
        // coordinates, so neither can be held against a parent's rectangle.
        if (c->Kind() == TComponentKind::TabSheet || !parent || w->isWindow())
            return;
        // The parent's rect starts at 0,0, the same origin the child's geometry counts from. A
        // control at x 95 with width 10 in a parent 100 pixels wide is reported, as its last pixel
        // is 104.
        if (!parent->rect().contains(w->geometry()))
            Problem(where + c->Name() + " reaches outside its parent " +
                    (c->Parent() ? c->Parent()->Name() : std::string("window")));
    }

    // Each branch finds out how much room the style leaves for the text in its kind of widget,
    // then compares that with the width of the text. The order of the branches matters where one
    // Qt class serves two component kinds, as QGroupBox does.
    void CheckText(const std::string& where, const TComponent* c, QWidget* w) {
        // Measures with the font of w, so it suits texts drawn by the widget itself. Items drawn
        // by other widgets, such as radio buttons, tabs and drop-down lists, are measured below
        // with their own metrics.
        const auto tooNarrow = [&](const QString& text, int room) {
            const int need = TextWidth(w, text);
            if (need > room)
                Problem(where + c->Name() + ": \"" + S(text) + "\" needs " + std::to_string(need) + " pixels, has " +
                        std::to_string(room));
        };
        // The component's kind is asked before the cast, so a QLabel that stands behind another
        // kind of component is not held to the rules for label texts.
        auto* label = c->Kind() == TComponentKind::Label ? qobject_cast<QLabel*>(w) : nullptr;
        if (label && label->wordWrap()) {
            // Broken into lines at its width: all of them must show.
            if (label->heightForWidth(label->width()) > label->height())
                Problem(where + c->Name() + ": its lines need " + std::to_string(label->heightForWidth(label->width())) +
                        " pixels of height, it has " + std::to_string(label->height()));
        } else if (label) {
            // Without word wrap the line breaks in the text are the only ones, so the widest line
            // decides.
            tooNarrow(label->text(), label->width());
            // As the face lays the lines out (leading between them) and
            // draws them (an underscore may reach below the descent).
            const QFontMetrics metrics = label->fontMetrics();
            const QString text = label->text();
            // The rectangle is about a million pixels each way, so it neither wraps nor limits the
            // text, and the height is that of the lines as they are laid out.
            int need = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text).height();
            const QString last = text.section(QLatin1Char('\n'), -1);
            // tightBoundingRect counts from the baseline, and bottom() is the last pixel inside,
            // hence the + 1. With a descent of 3 and an underscore whose bottom is 3, the text
            // needs 3 + 1 - 3 = 1 pixel more. Letters that stay within the descent add nothing.
            need += std::max(0, metrics.tightBoundingRect(last).bottom() + 1 - metrics.descent());
            // One pixel of excess is tolerated: a need of 17 passes in a label 16 high, 18 is
            // reported. An empty label is not judged by its height.
            if (!text.isEmpty() && need > label->height() + 1)
                Problem(where + c->Name() + ": its text needs " + std::to_string(need) + " pixels of height, it has " +
                        std::to_string(label->height()));
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // The style is asked for the contents rectangle, so frame and margins are taken off as
            // they are really drawn. initFrom copies the button's size, state and font metrics
            // into the option; without it the rectangle would be worked out for an empty widget.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            tooNarrow(button->text(), button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            // The contents rectangle begins after the indicator box and its spacing, so the room
            // is less than the width of the control.
            tooNarrow(check->text(), check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w); group && c->Kind() == TComponentKind::GroupBox) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            // The style lays out the sub-controls named here, so the label has to be among them
            // before its rectangle is asked for.
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            // The label's rectangle can follow the length of the title and run past the box, so
            // the room also ends at the box's right edge. A title starting at 9 in a box 100 wide
            // has at most 91 pixels.
            tooNarrow(group->title(), std::min(title.width(), group->width() - title.left()));
        } else if (auto* radios = qobject_cast<QGroupBox*>(w); radios && c->Kind() == TComponentKind::RadioGroup) {
            // Each item within the frame, below the caption, its text whole.
            for (const QRadioButton* item : radios->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                // contentsRect leaves out the frame and the caption's strip, so an item that fits
                // the widget but crosses the border line is still reported.
                if (!radios->contentsRect().contains(item->geometry()))
                    Problem(where + c->Name() + ": item \"" + S(item->text()) + "\" lies on or outside the frame");
                QStyleOptionButton option;
                option.initFrom(item);
                option.text = item->text();
                const int room = item->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, item).width();
                // The item's own font metrics are used here, since tooNarrow would measure with
                // those of the group box.
                if (item->fontMetrics().horizontalAdvance(item->text()) > room)
                    Problem(where + c->Name() + ": item \"" + S(item->text()) + "\" is cut");
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            CheckCombo(where, c, combo, tooNarrow);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A line edit scrolls a text that is too long instead of showing that it is cut. With
            // the padding taken off, an edit 100 pixels wide has 92 for its text.
            tooNarrow(edit->text(), edit->width() - kEditPadding);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            const QTabBar* bar = tabs->tabBar();
            // The horizontal space the style adds around a tab's text. It counts towards the need
            // below, because tabRect covers the whole tab.
            const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                // The first test is in the tab bar's coordinates; the second adds the bar's
                // position to get those of the tab control. right() is the last pixel inside, so
                // in a bar 300 wide a tab ending at 299 passes and one ending at 300 is reported.
                if (tab.right() >= bar->width() || bar->x() + tab.right() >= tabs->width())
                    Problem(where + c->Name() + ": tab \"" + S(bar->tabText(i)) + "\" lies outside the tab row");
                // A tab can lie inside the row and still be squeezed, so its width is checked
                // separately from its position.
                if (bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + padding > tab.width())
                    Problem(where + c->Name() + ": tab \"" + S(bar->tabText(i)) + "\" is cut");
            }
        }
    }

    // A template because the callable is the lambda from CheckText, whose type has no name.
    template <typename TooNarrow>
    void CheckCombo(const std::string& where, const TComponent* c, QComboBox* combo, TooNarrow tooNarrow) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        // An editable box may place its text field differently, so the option has to say which
        // sort it is before the style is asked.
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // The box shows its chosen item whole; a list too long for it
        // drops down as wide as its longest item.
        tooNarrow(combo->currentText(), field.width());
        // The chosen item is measured on every call, the list on the first call for this
        // component. The main window alone is checked dozens of times, and opening each list every
        // time would add nothing unless its items changed. A test that refills a list and wants it
        // measured again has to allow for this.
        if (!m_listsChecked.insert(c).second || combo->count() == 0)
            return;
        // The list has to be open before it is measured, as its viewport gets its real width when
        // the popup is laid out.
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        for (int i = 0; i < combo->count(); ++i) {
            const QString item = combo->itemText(i);
            // The list's own font counts here, not the box's. An item whose text takes 120 pixels
            // needs 128 with the padding.
            const int need = list->fontMetrics().horizontalAdvance(item) + kListItemPadding;
            if (need > list->viewport()->width())
                Problem(where + c->Name() + ": list item \"" + S(item) + "\" needs " + std::to_string(need) +
                        " pixels, the list has " + std::to_string(list->viewport()->width()));
        }
        // Closed again, so that the popup does not cover the form or take the input while the next
        // controls are checked.
        combo->hidePopup();
    }

    std::string m_state;
    // The messages already given. googletest builds a new fixture for each test, so a fault found
    // in one language is still reported in the next.
    std::set<std::string> m_reported;
    // Combo boxes whose list has been opened once. The component's address is the key, which tells
    // apart equally named boxes of different forms.
    std::set<const TComponent*> m_listsChecked;
};

// Every size mode's panel, every settings page, and the run panel with
// texts as long as a run gives them, in both layouts.
TEST_P(FormLayoutTest, MainWindow) {
    testsupport::TempDir tmp;
    app::TfrmMain form(ui);
    form.SettingsFileName = tmp.File("Quorvane2010.ini");
    // The settings page asks for the current language through this hook, so it has to be in place
    // before FormCreate. The hook below passes a choice made in the form on to the fixture's
    // translation.
    form.SettingsHooks.CurrentLanguage = [] { return GetParam(); };
    form.SettingsHooks.UseLanguage = [this](std::string_view code) { translation->UseLanguage(code); };
    app::TMainFormStart start;
    start.Languages = translation->Languages();
    start.Translate = Tr;
    form.FormCreate(start);
    // Shows that the form has taken up the language under test. Otherwise the whole run could pass
    // on the texts of another one.
    ASSERT_EQ(form.cmbLNGP.Text(), GetParam());
    form.Show();
    QApplication::processEvents();
    for (int mode = 0; mode < static_cast<int>(form.cmbResampleTo.Items().size()); ++mode) {
        form.cmbResampleTo.UserSelect(mode);
        // All four settings pages are visited in every size mode, since Check leaves out controls
        // that are not visible.
        for (int page = 0; page < 4; ++page) {
            form.pgSettings.UserSelect(page);
            // Lets Qt carry out pending layout and show events. Measuring straight after the
            // selection could still find the old geometry.
            QApplication::processEvents();
            Check(form, form.cmbResampleTo.Text() + ", " + form.pgSettings.Controls()[static_cast<std::size_t>(page)]->Caption());
        }
    }
    form.btCompactMode.Click();
    // The compact layout is walked through by size mode alone, without the settings pages.
    for (int mode = 0; mode < static_cast<int>(form.cmbResampleTo.Items().size()); ++mode) {
        form.cmbResampleTo.UserSelect(mode);
        QApplication::processEvents();
        Check(form, "compact, " + form.cmbResampleTo.Text());
    }
    form.btAdvanced.Click();

    // A run of eight workers with long names and the longest statuses.
    form.btStart.SetVisible(false);
    form.btStopResampling.SetVisible(true);
    form.pnlResampling.SetVisible(true);
    // The window is made to end 8 pixels below the panel. At its former height the panel could
    // reach outside and be reported for a reason that has nothing to do with the texts.
    form.SetHeight(form.pnlResampling.Top() + form.pnlResampling.Height() + 8);
    form.lbResamplingTimeLeft.SetCaption("12:34");
    for (std::size_t i = 0; i < form.lbThreadText.size(); ++i) {
        form.lbThreadText[i]->SetCaption("IMG_20100517_083015_holiday_at_the_sea_with_everybody.jpg  (12.3 MPix) -> (1155 x 866)");
        // Workers with an odd index get the plain status, those with an even index the error, so
        // both translations are measured in a single pass.
        form.lbThreadText2[i]->SetCaption(Tr(i % 2 ? "Changing color format" : "Error changing color format"));
    }
    form.lbFilesToResample.SetCaption("12345 (67890 MB)");
    QApplication::processEvents();
    Check(form, "a run");
    form.Close();
}

// The windows the main window opens, each as it first shows.
TEST_P(FormLayoutTest, Dialogs) {
    testsupport::TempDir tmp;
    app::TfrmMain main(ui);
    main.SettingsFileName = tmp.File("Quorvane2010.ini");
    app::TMainFormStart start;
    start.Languages = translation->Languages();
    start.Translate = Tr;
    main.FormCreate(start);

    // ShowModal does not return until the dialog closes, so the check is queued first and runs
    // inside the dialog's own event loop, which it ends by closing the dialog. The references
    // captured by the timer stay valid, since this function is still waiting in ShowModal. The
    // other dialog tests below use the same pattern.
    const auto checkModal = [&](platform::ui::TForm& dialog, const std::string& state) {
        bool checked = false;
        QTimer::singleShot(0, [&] {
            Check(dialog, state);
            checked = true;
            dialog.Close();
        });
        dialog.ShowModal();
        // Without this a dialog that returned before the timer fired would pass unmeasured.
        EXPECT_TRUE(checked) << state;
    };
    checkModal(main.Presets.Dialog(), "save preset");
    // The list gets its path before the dialog is shown, so that it is measured with a real entry
    // in it.
    main.DragDropFilesQuestion().lbDroppedFiles.SetItems({"/home/anna/photos/IMG_0001.jpg"});
    checkModal(main.DragDropFilesQuestion(), "dropped files");

    main.ShowWelcome();
    // The welcome window is not modal, so it can be activated and measured directly, without a
    // timer.
    main.frmWelcomeForm->Activate();
    QApplication::processEvents();
    Check(*main.frmWelcomeForm, "welcome");
    // Closed without a choice that would ask more.
    main.frmWelcomeForm->cmbBeginner.SetItemIndex(1);
    main.frmWelcomeForm->cmbAddToContext.SetItemIndex(1);
    main.frmWelcomeForm->Close();
    main.Close();
}

// The end of a run with more files to name than a screen holds, with long
// names: the window keeps its size, and its sentence shows whole.
TEST_P(FormLayoutTest, RunNoticesWindow) {
    app::TfrmRunNotices notices(ui);
    // Counting from 100000 keeps six digits in every name, from 100000 to 100199, so all 200 lines
    // are equally long in characters.
    std::vector<app::TRunNotice> list;
    for (int i = 0; i < 200; ++i)
        list.push_back({"IMG_20100517_" + std::to_string(100000 + i) + "_holiday_at_the_sea_with_everybody.jpg",
                        "not written (could not be saved)"});
    // Returns with the window still open, so the check follows in plain order. The click on btOk
    // afterwards must hide the window.
    notices.ShowNotices(list, Tr);
    QApplication::processEvents();
    Check(notices, "200 files");
    notices.btOk.Click();
    EXPECT_FALSE(notices.Visible());
}

// Boxes with the texts the program gives them: long file names, several
// lines, an underscore on the last line. Every line shows whole and the box
// ends below its buttons.
TEST_P(FormLayoutTest, MessageBox) {
    app::TfrmQVMessagebox box(ui, Tr);
    const std::string name = "/home/anna/photos/IMG_20100517_083015_holiday_at_the_sea_with_everybody_and_the_dog.jpg";
    // The first case breaks its lines with an empty one between question and file name, and ends
    // in a name with underscores: the text whose height is easiest to get wrong. The flags go to
    // Execute unchanged.
    const struct {
        std::string text;
        unsigned flags;
    } cases[] = {
        {Tr("Target file exists. Do you wish to overwrite it?") + "\r\n\r\n" + name, 0x1000002B},
        {Tr("Some source images are located in the target directory. These files may be replaced.") + "\r\n\r\n" +
             Tr("Continue?"),
         0x24},
        {Tr("Error") + "\r\n\r\nCannot write file \"/home/anna/photos/Resampled/IMG_0001.jpg\". No space left on device",
         0x30},
        {Tr("Translated by") + " Quorvane-team \r\n" + Tr("e-mail:") + " de@quorvane.org\r\nIMG_0001.jpg", 0x40},
    };
    for (const auto& c : cases) {
        bool checked = false;
        // Queued before Execute, which waits for an answer. The lambda has to click a button in
        // the end, or the test would hang here.
        QTimer::singleShot(0, [&] {
            Check(box, c.text.substr(0, 30));
            // No empty band under the buttons.
            int bottom = 0;
            // The lowest edge among the visible buttons. Which of them are visible differs from
            // case to case, so all five are looked at.
            for (TComponent* b : {&box.btOk, &box.btCancel, &box.btYes, &box.btNo, &box.btAll})
                if (b->Visible()) bottom = std::max(bottom, b->Top() + b->Height());
            // Up to 16 pixels may stay free: with the buttons ending at 150 a window 166 high
            // passes and one 167 high is reported.
            if (const QWidget* window = ui.WidgetOf(box); window->height() - bottom > 16)
                Problem("frmQVMessagebox: " + std::to_string(window->height() - bottom) +
                        " empty pixels below the buttons  [" + c.text.substr(0, 30) + "]");
            checked = true;
            // The first visible button in this order ends the box, and the break keeps a second
            // click from reaching a box that has already closed.
            for (TComponent* b : {&box.btCancel, &box.btNo, &box.btOk})
                if (b->Visible()) {
                    b->Click();
                    break;
                }
        });
        box.Execute(c.text, "Quorvane", c.flags);
        EXPECT_TRUE(checked);
    }
}

// The long example name is set before the dialog opens, so the line that shows the resulting name
// is measured near its worst case. btCancel ends the modal loop.
TEST_P(FormLayoutTest, FileNameDialog) {
    std::string pattern = "Holiday_%Y%%M%%D%_%N%";
    app::TfrmFileNameSets dialog(ui, Tr, [] { return GetParam(); }, pattern);
    dialog.SetExampleName("/home/anna/photos/IMG_20100517_083015_holiday_at_the_sea_with_everybody.jpg", "jpg");
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(dialog, "a long example");
        checked = true;
        dialog.btCancel.Click();
    });
    dialog.ShowModal();
    EXPECT_TRUE(checked);
}

TEST_P(FormLayoutTest, MetadataDialog) {
    app::TMetadataInfo info;
    // Names of different lengths for the parameter list. The options set after them are all
    // switched on, so that controls depending on them are measured in their enabled state.
    for (const char* name : {"Brand", "Model", "Lens data settings", "FicalPlaneResolutionUnit"}) info.AllPars->Add(name);
    info.Export2Text = true;
    info.LoadAll = 1;
    info.CopyToTarget = true;
    info.NewAuthor = "Jane Roe";
    app::TfrmMetadataSettings dialog(ui, Tr, info);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(dialog, "everything enabled");
        checked = true;
        dialog.btCancel.Click();
    });
    dialog.ShowModal();
    EXPECT_TRUE(checked);
}

// Default settings are enough here: what is measured is the dialog's own captions, tabs and lists
// as it opens.
TEST_P(FormLayoutTest, GalleryDialog) {
    app::THtmlGenSettings settings;
    app::TfrmHtmlGenSets dialog(ui, Tr, settings);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(dialog, "as it opens");
        checked = true;
        dialog.btCancel.Click();
    });
    dialog.ShowModal();
    EXPECT_TRUE(checked);
}

TEST_P(FormLayoutTest, GpsDialog) {
    testsupport::TempDir tmp;
    // This file holds just the two characters "<g" and is no complete GPX document, while walk.gpx
    // has one waypoint with a time. The analysis thus meets a file it cannot use, under a long
    // name, as well as a good one.
    testsupport::WriteAll(tmp.File("IMG_20100517_083015_holiday_at_the_sea_with_everybody.gpx"), {'<', 'g'});
    const std::string walk = "<gpx><wpt lat=\"1\" lon=\"2\"><time>2010-12-28T23:59:58Z</time></wpt></gpx>";
    testsupport::WriteAll(tmp.File("walk.gpx"), std::vector<std::uint8_t>(walk.begin(), walk.end()));
    app::TGPSSettings settings{tmp.Path().string(), -12.5};
    app::TfrmGPSCoordinates dialog(ui, Tr, settings, [] { return std::string("/"); });
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(dialog, "as it opens");
        // The question before the analysis is answered as soon as it shows.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::Yes)->click();
        });
        poll.start(10);
        dialog.btAnalysis.Click();
        // Stopped before the second check, so that no later message box is answered unseen.
        poll.stop();
        QApplication::processEvents();
        // Two .gpx files were written above, and the analysis must list two entries. An empty list
        // would make the second check worthless.
        EXPECT_EQ(dialog.lbAnalysis.Items().size(), 2u);
        Check(dialog, "with its analysis");
        checked = true;
        dialog.btCancel.Click();
    });
    dialog.ShowModal();
    EXPECT_TRUE(checked);
}

TEST_P(FormLayoutTest, DescriptionPrompt) {
    app::TfrmGetText prompt(ui, Tr);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(prompt, "asking");
        checked = true;
        prompt.BitBtn2.Click();
    });
    // AskText waits for the prompt, and the timer above runs during that wait. An answer given
    // with BitBtn2 must come back as an empty text.
    EXPECT_EQ(app::AskText(prompt, Tr("Project description"), Tr("Specify project description")), "");
    EXPECT_TRUE(checked);
}

// The text dialog with and without the shadow's controls, with the
// longest sample text and a colour the list had to add.
TEST_P(FormLayoutTest, TextDialog) {
    // Starts with the shadow on, so the first check covers its controls. The click on
    // chkFontShadow then switches it off for the second check.
    app::TFontSettings settings;
    settings.name = "DejaVu Sans Condensed";
    settings.size = 100;
    settings.col = 0x123456;
    settings.shadow = true;
    settings.Text = Tr("Copyright (c) %Y%, ...");
    // Handed to the dialog by address, so it is declared first and destroyed after it.
    const platform::qt::QtTextDrawing drawing;
    app::TfrmTextoutSets dialog(ui, Tr,
                                [] { return std::string("en"); }, settings, &drawing);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(dialog, "with a shadow");
        dialog.chkFontShadow.Click();
        dialog.tbPosCenter.Click();
        QApplication::processEvents();
        Check(dialog, "without a shadow, centred");
        checked = true;
        dialog.btCancel.Click();
    });
    dialog.ShowModal();
    EXPECT_TRUE(checked);
}

// The logo dialog narrow without a logo, and wide with a large logo and its
// preview, on the screen where it opened.
TEST_P(FormLayoutTest, LogoDialog) {
    testsupport::TempDir tmp;
    imaging::TImageData picture;
    // Only the sizes matter here, so the pixels are left as CreateImageData makes them. The same
    // variable is then reused for the logo, once the first picture has been saved.
    ASSERT_TRUE(imaging::CreateImageData(900, 600, imaging::ifR8G8B8, picture));
    ASSERT_TRUE(imaging::SaveImageToFile(tmp.File("first.png"), picture));
    ASSERT_TRUE(imaging::CreateImageData(1000, 500, imaging::ifR8G8B8, picture));
    ASSERT_TRUE(imaging::SaveImageToFile(tmp.File("logo.png"), picture));
    // No file named none.png is ever written, which is how the dialog comes to open without a
    // logo.
    app::TImageOutSettings settings{tmp.File("none.png"), 0, 10, app::kNoTransparentColor, 0};
    app::TfrmImageOutSets dialog(ui, Tr, settings,
                                 []() -> const imaging::TFormatRegistry& { return imaging::FormatRegistry(); });
    dialog.SetFirstImage(tmp.File("first.png"));
    bool checked = false;
    QTimer::singleShot(0, [&] {
        Check(dialog, "without a logo");
        // Naming an existing picture brings up the preview and widens the dialog while it is open,
        // so events are processed before it is measured again.
        dialog.edBitmapName.UserEdit(tmp.File("logo.png"));
        QApplication::processEvents();
        EXPECT_TRUE(dialog.pnlShow.Visible());
        Check(dialog, "with a logo and its preview");
        const QWidget* window = ui.WidgetOf(dialog);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_GE(window->x(), screen.left());
        // right() is the last pixel inside the screen, and + 1 gives the first one beyond it. On a
        // screen from 0 to 1023, a window at x 24 that is 1000 wide ends at 1024 and just fits.
        EXPECT_LE(window->x() + window->width(), screen.right() + 1) << "the preview reaches past the screen's edge";
        checked = true;
        dialog.btCancel.Click();
    });
    dialog.ShowModal();
    EXPECT_TRUE(checked);
}

// The browser with a picture, a long name, a metadata summary and a crop
// with its size box; its three windows, the filter window with the
// controls of every filter.
TEST_P(FormLayoutTest, ImageBrowserAndItsWindows) {
    testsupport::TempDir tmp;
    const std::string file = tmp.File("IMG_20100517_083015_holiday_at_the_sea_with_everybody.jpg");
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(640, 480, imaging::ifR8G8B8, image));
    ASSERT_TRUE(imaging::SaveImageToFile(file, image));
    // The longest summary lines a camera gives.
    std::vector<std::uint8_t> bytes = testsupport::ReadAll(file);
    // A camera's full list: some thirty lines, a summary of the most of
    // them, its maker note's settings among them.
    exiftest::TiffBuilder tiff(false);
    // The maker note gets a directory of its own, and the Pointer entry near the end of the chain
    // ties it to the main one.
    const int makerNote = tiff.AddIfd();
    std::vector<std::uint16_t> settings(40, 0);
    settings[3] = 3;   // fine
    settings[18] = 1;  // automatic focus
    settings[28] = 1;  // the flash fired
    tiff.Short(makerNote, 0x0001, settings).Ascii(makerNote, 0x0006, "IMG:PowerShot SX230 HS JPEG");
    const auto exif = exiftest::ExifSegment(tiff.Ascii(0, 0x010E, "Holiday at the sea")
                                                .Ascii(0, 0x010F, "Canon")
                                                .Ascii(0, 0x0110, "Canon PowerShot SX230 HS")
                                                .Short(0, 0x0112, {1})
                                                .Rational(0, 0x011A, {{180, 1}})
                                                .Rational(0, 0x011B, {{180, 1}})
                                                .Short(0, 0x0128, {2})
                                                .Ascii(0, 0x0131, "Firmware Version 1.00")
                                                .Ascii(0, 0x0132, "2010:08:15 12:34:56")
                                                .Ascii(0, 0x013B, "Anna Example")
                                                .Ascii(0, 0x8298, "Anna Example, all rights reserved")
                                                .Rational(0, 0x829A, {{10, 2500}})
                                                .Rational(0, 0x829D, {{28, 10}})
                                                .Short(0, 0x8822, {2})
                                                .Short(0, 0x8827, {400})
                                                .Ascii(0, 0x9003, "2010:08:15 12:34:56")
                                                .Ascii(0, 0x9004, "2010:08:15 12:34:56")
                                                .Rational(0, 0x9204, {{0, 3}})
                                                .Rational(0, 0x9205, {{116, 32}})
                                                .Short(0, 0x9207, {5})
                                                .Short(0, 0x9208, {0})
                                                .Short(0, 0x9209, {95})
                                                .Rational(0, 0x920A, {{5000, 1000}})
                                                .Short(0, 0xA001, {1})
                                                .Long(0, 0xA002, {4000})
                                                .Long(0, 0xA003, {3000})
                                                .Short(0, 0xA401, {0})
                                                .Short(0, 0xA402, {0})
                                                .Short(0, 0xA403, {0})
                                                .Rational(0, 0xA404, {{4000, 4000}})
                                                .Short(0, 0xA405, {28})
                                                .Short(0, 0xA406, {0})
                                                .Short(0, 0xA408, {0})
                                                .Short(0, 0xA409, {0})
                                                .Short(0, 0xA40A, {0})
                                                .Short(0, 0xA40C, {0})
                                                .Pointer(0, 0x927C, makerNote, 7, 1200)
                                                .Build());
    // A JPEG file begins with its two-byte start marker. The Exif segment goes in right behind it,
    // ahead of the segments the encoder wrote, so the picture itself stays as it was.
    bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
    testsupport::WriteAll(file, bytes);
    app::TfrmMain main(ui);
    main.SettingsFileName = tmp.File("Quorvane2010.ini");
    main.SettingsHooks.CurrentLanguage = [] { return GetParam(); };
    main.SettingsHooks.UseLanguage = [this](std::string_view code) { translation->UseLanguage(code); };
    app::TMainFormStart start;
    start.Languages = translation->Languages();
    start.Translate = Tr;
    main.FormCreate(start);
    auto entry = std::make_unique<app::TFilesList>();
    entry->FileName = file;
    // Set by hand, not read from the file, so that a long number is shown for the size.
    entry->size = 123456789;
    main.Files.push_back(std::move(entry));
    app::TfrmBrowser& browser = *main.frmBrowser;
    browser.Browse(main.Files);
    // Proves that the inserted Exif data was read. If it were ignored, the summary would be short
    // and the layout check would pass without having tested anything.
    ASSERT_NE(browser.lbMetadata.Caption().find("Flash=fired, auto mode"), std::string::npos);
    browser.img1.UserMouseDown(platform::ui::TMouseButton::mbLeft, 100, 100);
    // The mouse button is still down when the form is checked, so the selection is measured in the
    // middle of being drawn. UserMouseUp follows after the check.
    browser.img1.UserMouseMove(300, 250);
    QApplication::processEvents();
    Check(browser, "a picture and a selection");
    browser.img1.UserMouseUp(platform::ui::TMouseButton::mbLeft, 300, 250);
    // A lower window leaves less room for the summary.
    browser.SetBounds(browser.Left(), browser.Top(), browser.Width(), 560);
    QApplication::processEvents();
    Check(browser, "a lower window");

    app::TfrmBrowserFlying& flying = *browser.frmBrowserFlying;
    flying.Show();
    // Every node of the tree is selected in turn, since each can bring up other controls. The
    // node's text becomes the state in a failure message.
    for (std::size_t i = 0; i < flying.tvFilters.TreeItems().size(); ++i) {
        flying.tvFilters.UserSelect(static_cast<int>(i));
        QApplication::processEvents();
        Check(flying, flying.tvFilters.TreeItems()[i].Text);
    }
    // Adds two entries, so that the list of applied filters has a second one to select below.
    for (const int node : {1, 2}) {
        flying.tvFilters.UserSelect(node);
        flying.btAdd.Click();
    }
    flying.lblAppliedFilters.UserSelect(1);
    QApplication::processEvents();
    Check(flying, "two filters applied");

    bool checked = false;
    // Queued before the click on btColors, which waits until the colour window closes.
    QTimer::singleShot(0, [&] {
        Check(*browser.frmBrowserColors, "the picture and its preview");
        checked = true;
        browser.frmBrowserColors->btCancel.Click();
    });
    browser.btColors.Click();
    EXPECT_TRUE(checked);

    // Reset because the variable is used twice. A value left from the colour window would hide a
    // metadata window that was not measured.
    checked = false;
    QTimer::singleShot(0, [&] {
        Check(*browser.frmShowMetadata, "a list");
        const std::string all = browser.frmShowMetadata->mmMetadata.Text();
        // Lines are counted as line breaks plus one, so 29 breaks make 30 lines. A shorter list
        // would not test the window with a full one.
        EXPECT_GE(std::count(all.begin(), all.end(), '\n') + 1, 30) << all;
        checked = true;
        browser.frmShowMetadata->btClose.Click();
    });
    browser.lbMetadata.Click();
    EXPECT_TRUE(checked);
    browser.Close();
    main.Close();
}

// Every test above runs once for each code given here. The code becomes the end of the test's
// name, where googletest allows letters, digits and underscores, so one with a hyphen would have
// to be rewritten first.
INSTANTIATE_TEST_SUITE_P(Languages, FormLayoutTest, testing::Values("en", "de"),
                         [](const testing::TestParamInfo<std::string>& language) { return language.param; });

}  // namespace

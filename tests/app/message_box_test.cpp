/*
 * Exercises the message box through the functions that show it, with no real window. A callback
 * given to QueueModal before the show runs while the box is open; it records the layout or moves
 * the fake clock, and may click a button. The value returned by the show is then compared with the
 * expected answer. Several tests show the same box object repeatedly, because text, timer and
 * captions from one show must not leak into the next.
 */
#include "app/common/message_box.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/ui/fake_ui.h"

namespace {

using namespace platform::ui;
using app::TfrmQVMessagebox;

// A translator that returns its input, so captions keep their source text in the tests where
// language does not matter.
std::string Identity(std::string_view s) { return std::string(s); }

// Holds copies taken while the box is open, so the checks can run after the show has returned.
struct BoxState {
    std::vector<std::string> buttons;  // visible, left to right
    std::string icon;
    int panelWidth = 0;
    int panelHeight = 0;
    int formWidth = 0;
    int buttonTop = 0;
    int firstLeft = 0;
    std::string text;
};

class MessageBoxTest : public testing::Test {
protected:
    FakeUi ui;
    TfrmQVMessagebox box{ui, Identity};

    // Reads only visible components. If no image is visible the icon stays empty, which is what
    // the case with flags 0x50 expects.
    BoxState Capture() {
        BoxState s;
        std::vector<TComponent*> shown;
        for (TComponent* c : box.Components()) {
            if (!c->Visible())
                continue;
            if (c->Kind() == TComponentKind::Button)
                shown.push_back(c);
            if (c->Kind() == TComponentKind::Image)
                s.icon = c->Name();
        }
        // Sorting by Left makes the names follow the order on screen, so the test does not depend
        // on the order in which the components were created.
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->Left() < b->Left(); });
        for (TComponent* c : shown)
            s.buttons.push_back(c->Name());
        s.panelWidth = box.pnlMain.Width();
        s.panelHeight = box.pnlMain.Height();
        s.formWidth = box.Width();
        s.buttonTop = shown.empty() ? 0 : shown.front()->Top();
        s.firstLeft = shown.empty() ? 0 : shown.front()->Left();
        s.text = box.stText.Caption();
        return s;
    }
};

TEST_F(MessageBoxTest, FlagsChooseButtonsIconAndAnswer) {
    struct Case {
        unsigned flags;
        std::string text;
        std::vector<std::string> buttons;
        std::string icon;
        // Used twice: it selects the button to click and is the answer the show must return.
        int press;
    };
    // The low digit chooses the buttons and the next one the icon, as in the Windows message box:
    // 0x34 is Yes/No (4) with an exclamation mark (0x30). Without icon bits the text decides, so
    // "Really?" gets the question mark and "Really." the information icon. An explicit icon wins
    // over the text, as "Replace?" shows.
    const Case cases[] = {
        {0x30, "Cannot open logo", {"btOk"}, "imgExclamation", kMrOk},
        {0x40, "Done", {"btOk"}, "imgInformation", kMrOk},
        {0x24, "Continue?", {"btYes", "btNo"}, "imgQuestion", kMrNo},
        {0x34, "Replace?", {"btYes", "btNo"}, "imgExclamation", kMrYes},
        {0x23, "Save?", {"btYes", "btNo", "btCancel"}, "imgQuestion", kMrCancel},
        {0x01, "Go on", {"btOk", "btCancel"}, "imgInformation", kMrCancel},
        {0x00, "Really?", {"btOk"}, "imgQuestion", kMrOk},
        {0x00, "Really.", {"btOk"}, "imgInformation", kMrOk},
        {0x00, "", {"btOk"}, "imgInformation", kMrOk},
        {0x10, "Stop", {"btOk"}, "imgStop", kMrOk},
        {0x50, "No icon", {"btOk"}, "", kMrOk},
        {0x2B, "Overwrite?", {"btYes", "btNo", "btAll"}, "imgQuestion", app::kMrAlways},
        {0x1000002B, "Target file exists. Do you wish to overwrite it?", {"btYes", "btNo", "btAll", "btCancel"},
         "imgQuestion", app::kMrAlways},
        // Codes that choose no button still offer Ok.
        {0x32, "Abort, retry, ignore", {"btOk"}, "imgExclamation", kMrOk},
        {0x05, "Retry", {"btOk"}, "imgInformation", kMrOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoxState state;
        ui.QueueModal([&](TForm& form) {
            state = Capture();
            // Searches by modal result but clicks only a visible button, so an answer whose button
            // is hidden cannot be given.
            for (TComponent* b : form.Components())
                if (b->Visible() && b->Kind() == TComponentKind::Button && b->ModalResult() == c.press)
                    b->Click();
        });
        EXPECT_EQ(app::ShowMessageBox(box, c.text, "Quorvane", c.flags), c.press);
        EXPECT_EQ(state.buttons, c.buttons);
        EXPECT_EQ(state.icon, c.icon);
        EXPECT_EQ(box.Caption(), "Quorvane");
    }
}

TEST_F(MessageBoxTest, SizeFollowsTextWithinLimits) {
    BoxState state;
    auto record = [&](TForm& form) {
        state = Capture();
        form.Component("btOk").Click();
    };
    // One short line under a short caption: the panel keeps its 200-pixel
    // minimum and the single button is centred under it.
    ui.QueueModal(record);
    // The caption "Note" is chosen to be short: 4 * 7 + 190 = 218, just under the form width of
    // 220, so it does not widen the box.
    app::ShowMessageBox(box, "Short", "Note", 0x30);
    EXPECT_EQ(state.panelWidth, 200);
    EXPECT_EQ(state.formWidth, 220);
    // Integer division: 145 / 2 gives 72.
    EXPECT_EQ(state.firstLeft, (220 - 75) / 2);
    EXPECT_EQ(state.panelHeight, 22 + 16 + 13);
    // 51 is the panel height from the line above, with 8 pixels over and under it, so the button
    // starts at 67 and the box is 67 + 25 + 8 = 100 high.
    EXPECT_EQ(state.buttonTop, 8 + 51 + 8);
    EXPECT_EQ(box.Height(), state.buttonTop + 25 + 8);  // the client area: no band below the button
    EXPECT_EQ(box.Left(), (1920 - 220) / 2);
    EXPECT_EQ(box.imgExclamation.Left(), 6);

    // A caption wider than the text widens the box until the title bar
    // holds it whole beside the window's buttons (190), the button centred.
    ui.QueueModal(record);
    app::ShowMessageBox(box, "Short", "Quorvane", 0x30);
    // Eight characters at 7 pixels each plus 190 give 246. The panel is then 226 wide and the
    // button starts at 171 / 2 = 85.
    EXPECT_EQ(state.formWidth, 8 * 7 + 190);
    EXPECT_EQ(state.panelWidth, state.formWidth - 20);
    EXPECT_EQ(state.firstLeft, (state.formWidth - 75) / 2);

    // A wide line widens the panel: label left 56 + width + 18.
    ui.QueueModal(record);
    app::ShowMessageBox(box, std::string(60, 'x'), "Quorvane", 0x30);
    // This comes to 494, wider than the 226 the caption asks for, so here the text decides the
    // width.
    EXPECT_EQ(state.panelWidth, 56 + 60 * 7 + 18);

    // A very long text stops the panel at 500 pixels.
    std::string lines;
    for (int i = 0; i < 60; ++i)
        lines += "line\n";
    ui.QueueModal(record);
    app::ShowMessageBox(box, lines, "Quorvane", 0x30);
    EXPECT_EQ(state.panelHeight, 500);

    // Scaled like the main window.
    box.ScaleX = 1.5;
    box.ScaleY = 1.5;
    ui.QueueModal(record);
    app::ShowMessageBox(box, "Short", "Quorvane", 0x30);
    EXPECT_EQ(state.panelHeight, 33 + 16 + 13);
    EXPECT_EQ(box.Height(), state.buttonTop + 25 + 12);
    EXPECT_EQ(box.imgExclamation.Top(), 9);
}

TEST_F(MessageBoxTest, FourButtonsFitTheirRow) {
    BoxState state;
    ui.QueueModal([&](TForm& form) {
        state = Capture();
        form.Component("btNo").Click();
    });
    EXPECT_EQ(app::ShowMessageBox(box, "?", "Quorvane", 0x1000002B), kMrNo);
    // The text "?" alone would leave the panel at its minimum of 200, so it is the button row that
    // widens it to 315. The row then starts at 10, level with the panel's left edge.
    EXPECT_EQ(state.panelWidth, 315);
    EXPECT_EQ(state.firstLeft, (335 - 315) / 2);
}

TEST(WrapMessageTextTest, BreaksAtTheFirstBlankFromTheHundredthCharacter) {
    std::string words;  // "abcdefg " repeated: blanks at 8, 16, ..., 248
    // The loop overshoots to 256 characters and the resize cuts back to 250. The last 42
    // characters, from 208 on, are too few for another break.
    while (words.size() < 250)
        words += "abcdefg ";
    words.resize(250);
    const std::string wrapped = app::WrapMessageText(words);
    // First blank at or after 100 is at 104; counting restarts after it,
    // so the next break is at the first blank 100 characters later (208).
    std::string expected = words.substr(0, 104) + "\r\n" + words.substr(104, 104) + "\r\n" + words.substr(208);
    EXPECT_EQ(wrapped, expected);

    // Text without a blank is left whole, however long: a word is never split. Where a break does
    // occur, the blank stays at the end of its line and the line end follows it.
    EXPECT_EQ(app::WrapMessageText(std::string(250, 'x')), std::string(250, 'x'));
    // After a line feed the count starts at 1: the blank that is the 99th
    // character of the new line breaks it.
    std::string afterFeed = "a\n" + std::string(98, 'y') + " z";
    EXPECT_EQ(app::WrapMessageText(afterFeed), "a\n" + std::string(98, 'y') + " \r\nz");
    // Characters, not bytes: 99 two-byte letters and a blank break there.
    std::string wide;
    for (int i = 0; i < 99; ++i)
        wide += "\xc3\xa9";
    EXPECT_EQ(app::WrapMessageText(wide + " e"), wide + " \r\ne");
    EXPECT_EQ(app::WrapMessageText(""), "");
}

TEST_F(MessageBoxTest, CountdownShowsSecondsAndAnswersAtTheSixtyFirstTick) {
    std::vector<std::string> seen;
    // Nothing is clicked here, so the answer has to come from the timer after the callback
    // returns.
    ui.QueueModal([&](TForm&) {
        seen.push_back(box.stText.Caption());
        ui.AdvanceTime(1000);
        seen.push_back(box.stText.Caption());
        // Brings the total to 60 seconds, where the text shows 0 but the box stays open. One more
        // tick answers it, hence the 61000 milliseconds below.
        ui.AdvanceTime(59000);
        seen.push_back(box.stText.Caption());
        EXPECT_EQ(box.ModalResult(), kMrNone);  // still open at 0
    });
    const int result =
        app::ShowTimedMessageBox(box, "Power off in ~ seconds.", "Quorvane", 0x24, kMrYes, 60);
    EXPECT_EQ(result, kMrYes);
    EXPECT_EQ(seen, (std::vector<std::string>{"Power off in 60 seconds.", "Power off in 59 seconds.",
                                              "Power off in 0 seconds."}));
    EXPECT_EQ(ui.TickCount(), 61000u);
    EXPECT_FALSE(box.tmrSecs.Enabled());
}

TEST_F(MessageBoxTest, AnEarlyAnswerEndsTheCountdown) {
    ui.QueueModal([](TForm& form) { form.Component("btNo").Click(); });
    EXPECT_EQ(app::ShowTimedMessageBox(box, "Power off in ~ seconds.", "Quorvane", 0x24, kMrYes, 60), kMrNo);
    EXPECT_FALSE(box.tmrSecs.Enabled());

    // The next box shows its own text and waits for its own answer.
    std::string text;
    ui.QueueModal([&](TForm& form) {
        // Two minutes would be enough to run out the 60-second countdown of the previous show. A
        // timer still running would change this text or answer the box.
        ui.AdvanceTime(120000);
        text = box.stText.Caption();
        EXPECT_EQ(form.ModalResult(), kMrNone);
        form.Component("btNo").Click();
    });
    EXPECT_EQ(app::ShowMessageBox(box, "Delete?", "Quorvane", 0x24), kMrNo);
    EXPECT_EQ(text, "Delete?");
}

TEST_F(MessageBoxTest, CountdownWithoutPlaceholderShowsItsOwnText) {
    ui.QueueModal([](TForm& form) { form.Component("btOk").Click(); });
    // Leaves another text in the label first, so the timed show fails if it updates the label only
    // when there is a "~" to replace.
    app::ShowMessageBox(box, "Old message", "Quorvane", 0x40);
    std::string text;
    ui.QueueModal([&](TForm&) { text = box.stText.Caption(); });
    EXPECT_EQ(app::ShowTimedMessageBox(box, "Closing soon", "Quorvane", 0x40, kMrOk, 3), kMrOk);
    EXPECT_EQ(text, "Closing soon");
}

// One box is shown three times while the language changes, so the captions must be translated at
// each show and not just once in the constructor.
TEST(MessageBoxTranslationTest, ButtonsFollowTheLanguage) {
    FakeUi ui;
    std::string language = "en";
    // The blank in "Cancel " is part of the lookup key. Without it the search finds nothing and
    // the English text comes back.
    const std::map<std::string, std::string> german = {{"Yes", "Ja"}, {"No", "Nein"}, {"Cancel ", "Abbrechen"}};
    TfrmQVMessagebox box(ui, [&](std::string_view s) {
        auto it = german.find(std::string(s));
        return language == "de" && it != german.end() ? it->second : std::string(s);
    });
    // Queues a new click for each show, as one queued callback serves one show.
    auto show = [&] {
        ui.QueueModal([](TForm& form) { form.Component("btYes").Click(); });
        app::ShowMessageBox(box, "?", "Quorvane", 0x23);
    };
    show();
    EXPECT_EQ(box.btYes.Caption(), "Yes");
    language = "de";
    show();
    EXPECT_EQ(box.btYes.Caption(), "Ja");
    EXPECT_EQ(box.btCancel.Caption(), "Abbrechen");
    // Going back to English works only if the source text is looked up again; "Abbrechen" is not a
    // key in the map.
    language = "en";
    show();
    EXPECT_EQ(box.btCancel.Caption(), "Cancel ");
}

}  // namespace

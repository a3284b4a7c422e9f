/*
 * Runs the file name pattern dialog over the fake UI and checks its example line, its Ok button
 * and the pattern it leaves behind. Each modal test queues a script, and ShowModal runs it while
 * the dialog is open, so checks inside the script see the live dialog and checks after it see the
 * result. The dialog starts from the fixture's pattern string and writes back to it on Ok alone.
 * Translations and language are fetched through callbacks, so a test may change them after the
 * form exists.
 */
#include "app/file_names/file_name_sets_form.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/ui/fake_ui.h"

namespace {

using namespace platform::ui;
using app::TfrmFileNameSets;

// The members handed to the form's constructor are declared before it, so they exist when it is
// built and outlive it.
class FileNameSetsTest : public testing::Test {
protected:
    FakeUi ui;
    std::string pattern = "Image%ID%";
    std::string language = "de";
    std::map<std::string, std::string, std::less<>> catalogue;
    // Both lambdas read the fixture's members on every call instead of copying their values.
    TfrmFileNameSets form{ui,
                          [this](std::string_view s) {
                              auto it = catalogue.find(s);
                              return it == catalogue.end() ? std::string(s) : it->second;
                          },
                          [this] { return language; }, pattern};

    // Shows the dialog modally, lets the script act on it, answers its result.
    int Show(std::function<void()> script) {
        // The TForm argument is ignored, as the scripts reach the same dialog through the form
        // member.
        ui.QueueModal([script = std::move(script)](TForm&) { script(); });
        return form.ShowModal();
    }
    // Valid needs both signs at once: Ok enabled and the example in black. An invalid pattern
    // turns it red.
    bool ShowsValid() const {
        return form.btOk.Enabled() && form.lbShowExample.Font().Color == kClBlack;
    }
};

TEST_F(FileNameSetsTest, OpensOnTheStoredPatternWithThePlaceholderExample) {
    const int result = Show([&] {
        EXPECT_EQ(form.cmbFormat.Text(), "Image%ID%");
        // No example file was set, so a placeholder name stands in. The counter shows as 1 padded
        // to four digits.
        EXPECT_EQ(form.lbShowExample.Caption(), "DSC 0192.jpg -> Image0001.jpg");
        EXPECT_TRUE(ShowsValid());
        form.btCancel.Click();
    });
    EXPECT_EQ(result, kMrCancel);
    EXPECT_EQ(form.Caption(), "Define file names conversion");
    EXPECT_EQ(form.cmbFormat.Items(),
              (base::TStringList{"Image%ID%", "Holiday_%Y%%M%%D%_%N%", "%O!%", "%C!%%ID%", "%MYMD%-%MT%"}));
}

TEST_F(FileNameSetsTest, ExampleFollowsTheTypedPatternAndTheChosenFile) {
    form.SetExampleName("/photos/IMG_0042.jpg", "png");
    Show([&] {
        form.cmbFormat.UserEdit("%C!%%ID%");
        // %C!% keeps "IMG_" from IMG_0042, %ID% adds 0001, and the extension given above replaces
        // jpg.
        EXPECT_EQ(form.lbShowExample.Caption(), "IMG_0042.jpg -> IMG_0001.png");
        EXPECT_TRUE(ShowsValid());

        form.cmbFormat.UserSelect(4);  // "%MYMD%-%MT%": no such file, so today
        EXPECT_EQ(form.cmbFormat.Text(), "%MYMD%-%MT%");
        // The date changes from day to day, so only the start of the year is compared.
        EXPECT_NE(form.lbShowExample.Caption().find(" -> 20"), std::string::npos) << form.lbShowExample.Caption();

        // Coming back to the window keeps what was typed.
        form.cmbFormat.UserEdit("Trip_%N%");
        form.Activate();
        EXPECT_EQ(form.cmbFormat.Text(), "Trip_%N%");
        form.btOk.Click();
    });
    EXPECT_EQ(pattern, "Trip_%N%");
}

TEST_F(FileNameSetsTest, InvalidPatternIsShownAndCannotBeStored) {
    catalogue["? Invalid format ?"] = "? Ungültiges Format ?";
    const int result = Show([&] {
        // An unknown code, a stray percent sign, an empty code, an unclosed code and a code in the
        // wrong case.
        for (const char* bad : {"%X%", "50%", "%%", "%O", "%o%"}) {
            form.cmbFormat.UserEdit(bad);
            EXPECT_EQ(form.lbShowExample.Caption(), "? Ungültiges Format ?") << bad;
            EXPECT_EQ(form.lbShowExample.Font().Color, kClRed) << bad;
            EXPECT_FALSE(form.btOk.Enabled()) << bad;
        }
        form.btOk.Click();  // refused while disabled
        EXPECT_EQ(form.ModalResult(), kMrNone);
        form.cmbFormat.UserEdit("");
        EXPECT_FALSE(form.btOk.Enabled());

        form.cmbFormat.UserEdit("%O%");
        EXPECT_TRUE(ShowsValid());
        // Leaves an invalid text behind, so the next opening shows whether the box is really
        // reloaded.
        form.cmbFormat.UserEdit("%X%");
        form.btCancel.Click();
    });
    EXPECT_EQ(result, kMrCancel);
    EXPECT_EQ(pattern, "Image%ID%");

    // The next opening starts again from the stored pattern.
    Show([&] {
        EXPECT_EQ(form.cmbFormat.Text(), "Image%ID%");
        EXPECT_TRUE(ShowsValid());
        form.btCancel.Click();
    });
}

TEST_F(FileNameSetsTest, HelpLinkOpensThePageInTheInterfaceLanguage) {
    form.lbInternetHelp.Click();
    language = "sr@latin";
    form.lbInternetHelp.Click();
    // Stops the test here if a link is missing, since the lines below index both entries.
    ASSERT_EQ(ui.OpenedUrls().size(), 2u);
    const std::string page = "filename_shortcuts.php?lng=";
    EXPECT_NE(ui.OpenedUrls()[0].find(page + "de"), std::string::npos) << ui.OpenedUrls()[0];
    // The "@" must arrive percent-encoded as %40 in the query.
    EXPECT_NE(ui.OpenedUrls()[1].find(page + "sr%40latin"), std::string::npos) << ui.OpenedUrls()[1];
}

TEST_F(FileNameSetsTest, LanguageSwitchTranslatesTextsButNotTheTypedPattern) {
    catalogue["Define file names conversion"] = "Umbenennung festlegen";
    catalogue["Format:"] = "Muster:";
    catalogue["? Invalid format ?"] = "? Ungültiges Format ?";
    Show([&] {
        form.cmbFormat.UserEdit("%X%");
        form.Retranslate();
        EXPECT_EQ(form.Caption(), "Umbenennung festlegen");
        EXPECT_EQ(form.lbFormat.Caption(), "Muster:");
        EXPECT_EQ(form.lbShowExample.Caption(), "? Ungültiges Format ?");
        // "%X%" is the user's input, so retranslating must leave it alone even though it is
        // invalid.
        EXPECT_EQ(form.cmbFormat.Text(), "%X%");
        form.btCancel.Click();
    });
}

}  // namespace

#include "app/welcome/welcome_form.h"

#include <gtest/gtest.h>

#include "app/dropped_files/drag_drop_question.h"
#include "app/window/main_form.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::ui;
using app::TfrmMain;
using app::TMainFormMode;

// The first start with three languages; "de" translates by a mark in front.
class WelcomeFormTest : public testing::Test {
protected:
    void SetUp() override {
        form.SettingsFileName = tmp.File("Quorvane2010.ini");
        form.SettingsHooks.UseLanguage = [this](std::string_view code) { language = code; };
        app::TMainFormStart start;
        start.Languages = {"en", "cs", "de"};
        start.Translate = [this](std::string_view text) {
            return language == "de" ? "[de] " + std::string(text) : std::string(text);
        };
        form.FormCreate(start);
        form.Activate();
        ASSERT_NE(form.frmWelcomeForm, nullptr);
        welcome = form.frmWelcomeForm.get();
        welcome->Activate();
    }
    void TearDown() override { form.FormDestroy(); }

    testsupport::TempDir tmp;
    FakeUi ui;
    TfrmMain form{ui};
    app::TfrmWelcomeForm* welcome = nullptr;
    std::string language = "en";
};

TEST_F(WelcomeFormTest, ShownAtTheFirstStartWithTheMainWindowsLanguages) {
    EXPECT_TRUE(welcome->Visible());
    EXPECT_FALSE(welcome->IsModal());
    EXPECT_EQ(welcome->cmbLNGP.Items(), (base::TStringList{"en", "cs", "de"}));
    EXPECT_EQ(welcome->cmbLNGP.ItemIndex(), form.cmbLNGP.ItemIndex());
    EXPECT_EQ(welcome->cmbBeginner.Text(), "yes");
    EXPECT_EQ(welcome->cmbAddToContext.Text(), "yes");
    EXPECT_EQ(welcome->lbDescr.Caption().rfind("Main purpose of this application", 0), 0u);
    EXPECT_NE(welcome->lbDescr2.Caption().find("GPX files"), std::string::npos);
}

// Ok with the defaults: the compact layout, and the context-menu entry
// through the box's own question and registration.
TEST_F(WelcomeFormTest, TheDefaultsMakeTheWindowCompactAndAddTheMenuEntry) {
    base::TStringList registration;
    form.SystemServices.RunProgram = [&](const std::string&, const base::TStringList& arguments, const std::string&) {
        registration = arguments;
        return platform::TProgramResult{true, 0, ""};
    };
    ui.QueueAnswer(kIdYes);
    welcome->btOk.Click();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_FALSE(welcome->Visible());
    EXPECT_EQ(form.MainFormMode, TMainFormMode::moCompact);
    EXPECT_FALSE(form.pgSettings.Visible());
    EXPECT_TRUE(form.chkProgramInContextMenu.Checked());
    ASSERT_EQ(registration.size(), 2u);  // "/s" and the library: registered
    EXPECT_EQ(registration.front(), "/s");
}

// "no" twice: the window closes and nothing changes.
TEST_F(WelcomeFormTest, NoTwiceChangesNothing) {
    welcome->cmbBeginner.UserSelect(1);
    welcome->cmbAddToContext.UserSelect(1);
    welcome->Close();  // the window's own close button applies the choices too
    EXPECT_EQ(form.MainFormMode, TMainFormMode::moAdvanced);
    EXPECT_TRUE(form.pgSettings.Visible());
    EXPECT_FALSE(form.chkProgramInContextMenu.Checked());
}

// A language chosen here switches the main window at once; this window and
// its descriptions follow, and the choice stays when it closes.
TEST_F(WelcomeFormTest, ALanguageChosenSwitchesAtOnce) {
    welcome->cmbBeginner.UserSelect(1);
    welcome->cmbAddToContext.UserSelect(1);
    welcome->cmbLNGP.UserSelect(2);
    EXPECT_EQ(language, "de");
    EXPECT_EQ(form.cmbLNGP.ItemIndex(), 2);
    EXPECT_EQ(form.btStart.Caption(), "[de] Start");
    EXPECT_EQ(welcome->lbBeginner.Caption(), "[de] I am a beginner:");
    EXPECT_EQ(welcome->cmbBeginner.ItemIndex(), 1);
    EXPECT_EQ(welcome->cmbBeginner.Text(), "[de] no");
    EXPECT_EQ(welcome->lbDescr.Caption().rfind("[de] Main purpose", 0), 0u);
    EXPECT_NE(welcome->lbDescr.Caption().find(" [de] Therefore"), std::string::npos);
    EXPECT_EQ(welcome->cmbLNGP.Items(), (base::TStringList{"en", "cs", "de"}));

    welcome->btOk.Click();
    EXPECT_EQ(form.cmbLNGP.ItemIndex(), 2);
    EXPECT_EQ(form.MainFormMode, TMainFormMode::moAdvanced);
}

// Filling the list does not switch the language.
TEST_F(WelcomeFormTest, LoadingTheLanguagesSwitchesNothing) {
    form.cmbLNGP.SetItemIndex(1);
    welcome->LoadLanguages(form.cmbLNGP);
    EXPECT_EQ(welcome->cmbLNGP.ItemIndex(), 1);
    EXPECT_EQ(language, "en");
}

// The question lists the dropped files while it asks, and answers by its
// buttons; closed otherwise it answers a blank and the source stays.
TEST(DragDropFilesQuestionTest, ReplaceAddOrNothing) {
    testsupport::TempDir tmp;
    FakeUi ui;
    TfrmMain form(ui);
    form.SettingsFileName = tmp.File("Quorvane2010.ini");
    form.FormCreate({});
    form.cmbSource.SetText("/a");
    app::TfrmDragDropFilesQuestion& question = form.DragDropFilesQuestion();

    struct Case {
        std::function<void(TForm&)> answer;
        std::string said;
        std::string source;
    };
    const Case cases[] = {
        {[](TForm& f) { f.Component("btAdd").Click(); }, "A", "/a;/b;/c"},
        {[](TForm& f) { f.Component("btReplace").Click(); }, "R", "/b;/c"},
        {[](TForm& f) { f.Close(); }, " ", "/b;/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        base::TStringList listed;
        ui.QueueModal([&](TForm& f) {
            listed = f.Component("lbDroppedFiles").Items();
            c.answer(f);
        });
        form.DropFiles({"/b", "/c"});
        form.WaitForThreadToStop();
        EXPECT_EQ(listed, (base::TStringList{"/b", "/c"}));
        EXPECT_TRUE(question.lbDroppedFiles.Items().empty());
        EXPECT_EQ(form.cmbSource.Text(), c.source);
    }
    ui.QueueModal([](TForm& f) { f.Close(); });
    EXPECT_EQ(question.ReplaceOrAppend({"/x"}), " ");
    form.FormDestroy();
}

}  // namespace

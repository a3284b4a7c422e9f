/*
 * Drives the main window from its creation through activation to its close against a fake user
 * interface, and checks what it shows, opens and leaves in its settings file. The fixture gives a
 * test its own temporary folder and settings path; a test first writes that file or leaves it
 * missing, then calls Create, which reads it, and then Activate, which does the work of the first
 * showing. Activation can list the source folder on a thread, so WaitForThreadToStop comes before
 * results are read. Where keeping is tested, the form is closed and the file is read again,
 * directly or through a second form.
 */
#include "app/window/program_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/common/message_box.h"
#include "app/browser/browser_form.h"
#include "app/window/main_form.h"
#include "imaging/startup.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

using app::TfrmMain;
using app::TMainFormStart;
using namespace platform::ui;

// The prefix must match exactly, slash and lower case included, and only the first argument is
// looked at: "/a" followed by "/src:/b" yields nothing. What follows the colon is taken whole, so
// "/a;/b/x.jpg" keeps its semicolon.
TEST(SourceArgumentTest, OnlyAFirstLowerCaseSrcArgumentCounts) {
    struct Case {
        base::TStringList args;
        std::string source;
    };
    const Case cases[] = {
        {{}, ""},
        {{"/src:/a;/b/x.jpg"}, "/a;/b/x.jpg"},
        {{"/SRC:/a"}, ""},
        {{"/Src:/a"}, ""},
        {{"/src:"}, ""},
        {{"/a", "/src:/b"}, ""},
        {{"/src:/a", "/src:/b"}, "/a"},
        {{"-src:/a"}, ""},
    };
    for (const Case& c : cases) {
        // An empty list has no front element to name, hence the substitute text.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(app::SourceFromArguments(c.args), c.source);
    }

    // The limit counts bytes of the source without its prefix: of 150000 letters the first 100000
    // remain.
    const std::string longSource(150000, 'a');
    EXPECT_EQ(app::SourceFromArguments({"/src:" + longSource}).size(), 100000u);
    // A character that straddles the limit is left out whole.
    const std::string straddling = std::string(99999, 'a') + "\xC3\xA9" + "b";
    // The two-byte character fills bytes 100000 and 100001. A plain cut at 100000 would keep its
    // first byte alone, which is not valid UTF-8, so the result ends at 99999.
    EXPECT_EQ(app::SourceFromArguments({"/src:" + straddling}), std::string(99999, 'a'));
}

TEST(ProgramPagesTest, QueriesAreEncoded) {
    // Only the part of the language before the underscore is sent. The ampersand in the ID must
    // become %26, or it would start a new query parameter, and blanks become %20, not a plus sign.
    EXPECT_EQ(app::VersionCheckUrl("2.0.0", 19, "de_AT", "12345 & 6"),
              std::string(app::kVersionCheckUrl) + "?vs=2.0.0&r=19&lngp=de&ii=12345%20%26%206");
    EXPECT_EQ(app::HomePageUrl("cs_CZ"), std::string(app::kHomePageUrl) + "?lngp=cs");
    // A language without a region part falls back to en, even for "de".
    EXPECT_EQ(app::HomePageUrl("de"), std::string(app::kHomePageUrl) + "?lngp=en");
}

// A screen that asks the application to scale its windows.
class HighDpiUi : public FakeUi {
public:
    // 144 against the usual 96 pixels per inch gives a scale factor of 1.5.
    int ScreenPixelsPerInch() override { return 144; }
};

// GoogleTest builds a new fixture object for each test, so no settings file carries over from one
// test to the next.
class ProgramStartupTest : public testing::Test {
protected:
    testsupport::TempDir tmp;
    // Members are initialised in the order they are declared, so this must stay below tmp. The
    // path is only named here; until a test writes the file, a start counts as the first run.
    std::string iniName = tmp.File("Quorvane2010.ini");

    // The number is the count before this start, which Create raises by one. The stream is a
    // temporary that closes at the end of the statement, so the text is on disk before a form
    // reads it.
    void WriteIni(int numRuns) {
        std::ofstream(iniName) << "[SETTINGS]\nNumRuns=" << numRuns << "\nInstallID=ID42\n";
    }

    void Create(TfrmMain& form, base::TStringList args = {}) {
        // Has to be set before FormCreate, which reads the settings from this path.
        form.SettingsFileName = iniName;
        TMainFormStart start;
        start.Arguments = std::move(args);
        start.Languages = {"cs", "de", "en"};
        form.FormCreate(start);
    }
};

TEST_F(ProgramStartupTest, CreationLaysTheWindowOutAndReadsTheCommandLine) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form, {"/src:" + tmp.Path().string()});

    EXPECT_EQ(form.InputParams, tmp.Path().string());
    // The right margin mirrors the left one: twice the panel's left edge plus its width.
    EXPECT_EQ(form.Width(), 2 * form.pnlTop.Left() + form.pnlTop.Width());
    EXPECT_FALSE(form.pnlResampling.Visible());
    EXPECT_EQ(form.pnlResampling.Top(), form.btStart.Top() + form.btStart.Height() + 8);
    // The hidden resampling panel begins exactly where the window ends, 8 below the start button,
    // so it takes up no visible room until the window grows.
    EXPECT_EQ(form.Height(), form.pnlResampling.Top());
    // English moves to the front, while the others keep the order in which Create passed them.
    EXPECT_EQ(form.cmbLNGP.Items(), (base::TStringList{"en", "cs", "de"}));
    EXPECT_TRUE(form.AcceptFiles());
    EXPECT_TRUE(form.FirstApplicationRun);
}

TEST_F(ProgramStartupTest, FirstActivationDoesItsWorkOnce) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form, {"/src:" + tmp.Path().string()});

    form.Activate();
    // The count label depends on the listing thread, so reading it earlier would race with that
    // thread.
    form.WaitForThreadToStop();
    EXPECT_EQ(form.Caption(), "Quorvane XE vs " + form.ProgramVersion);
    EXPECT_EQ(form.cmbSource.Text(), tmp.Path().string());
    EXPECT_EQ(form.cmbTarget.Text(), tmp.Path().string() + "/Resampled");
    // The argument is used up by the first activation, so a later one has no source left to apply.
    EXPECT_TRUE(form.InputParams.empty());
    EXPECT_EQ(form.lbFilesToResample.Caption(), "0");
    ASSERT_NE(form.SourceReloadThread, nullptr);
    const std::uint64_t loaders = form.LoaderGeneration;

    // A caption of its own shows whether the second activation writes the title again.
    form.SetCaption("changed");
    form.Activate();
    EXPECT_EQ(form.Caption(), "changed");
    EXPECT_EQ(form.LoaderGeneration, loaders);  // no second listing
}

TEST_F(ProgramStartupTest, SourceListTakesEveryLoadableFormat) {
    imaging::InitImagingLibrary();
    // A load-only format, a second extension and a text file beside them.
    for (const char* name : {"a.pcx", "b.JPEG", "c.tiff", "notes.txt"}) std::ofstream(tmp.File(name)) << "x";
    FakeUi ui;
    TfrmMain form(ui);
    Create(form, {"/src:" + tmp.Path().string()});
    form.Activate();
    form.WaitForThreadToStop();
    // TIFF support can differ between builds, so the expected count follows the form's own format
    // list: three files with it, two without. The semicolons on both sides make the search match a
    // whole entry. The files hold one byte each, which is shown as 0 MB.
    const bool haveTiff = form.SeparatedListOfFileFormats.find(";tiff;") != std::string::npos;
    EXPECT_EQ(form.lbFilesToResample.Caption(), haveTiff ? "3 (0 MB)" : "2 (0 MB)");
}

TEST_F(ProgramStartupTest, EveryTenthStartOpensTheVersionPage) {
    // These become runs 1, 8, 9, 10 and 19. Only 9 and 19 leave 9 when divided by 10, so the
    // neighbours 8 and 10 guard both sides of the condition.
    for (int stored : {0, 7, 8, 9, 18}) {
        SCOPED_TRACE(stored);
        WriteIni(stored);
        FakeUi ui;
        TfrmMain form(ui);
        Create(form);
        form.Activate();
        // A second activation in the same start must not open the page again; the whole list of
        // opened addresses is compared below, so a duplicate would fail.
        form.Activate();
        form.WaitForThreadToStop();
        const int run = stored + 1;
        if (run % 10 == 9) {
            EXPECT_EQ(ui.OpenedUrls(), (std::vector<std::string>{std::string(app::kVersionCheckUrl) + "?vs=" +
                                                                   form.ProgramVersion + "&r=" +
                                                                   std::to_string(run) + "&lngp=en&ii=ID42"}));
        } else {
            EXPECT_TRUE(ui.OpenedUrls().empty());
        }
    }
}

TEST_F(ProgramStartupTest, FirstRunSavesTheDefaultPresetAndWelcomesOnce) {
    FakeUi ui;
    // Declared outside the inner block because the hooks of both forms write to it by reference.
    std::vector<std::string> calls;
    {
        TfrmMain form(ui);
        // Hooks have to be in place before Activate, which calls them on a first run. The shared
        // list also records their order: the preset is saved before the welcome is shown.
        form.Hooks.SaveDefaultPreset = [&](const std::string& name) { calls.push_back("preset " + name); };
        form.Hooks.ShowWelcome = [&](const base::TStringList& langs) { calls.push_back("welcome " + langs.front()); };
        Create(form);
        ASSERT_TRUE(form.FirstApplicationRun);
        form.Activate();
        form.WaitForThreadToStop();
        EXPECT_FALSE(form.FirstApplicationRun);
        EXPECT_EQ(calls, (std::vector<std::string>{"preset Default", "welcome en"}));
        EXPECT_TRUE(ui.OpenedUrls().empty());
        EXPECT_TRUE(form.cmbSource.Text().empty());
        form.Close();  // saves the settings
    }
    // The next start is no longer the first.
    TfrmMain again(ui);
    // If the second start took itself for a first run, this would add a third entry to the list.
    again.Hooks.SaveDefaultPreset = [&](const std::string&) { calls.push_back("again"); };
    Create(again);
    EXPECT_FALSE(again.FirstApplicationRun);
    EXPECT_EQ(again.NumRuns, 2);
    again.Activate();
    again.WaitForThreadToStop();
    EXPECT_EQ(calls.size(), 2u);
}

// A settings file the program cannot read holds what the person kept: it is
// set aside byte for byte, the first activation says where (once), and the
// program goes on as on a first start with a new file.
TEST_F(ProgramStartupTest, AnUnreadableSettingsFileIsKeptAsideAndNamed) {
    std::string binary;
    // 7919 leaves 239 when divided by 256, so the bytes run 0, 239, 222 and so on. As 239 is odd,
    // all 256 values occur, 16 times each, zero bytes and control characters included.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    // The second content is readable text with keys but no section header, and it must be treated
    // like the binary one.
    for (const std::string& content : {binary, std::string("Holiday=1\nNumRuns=5\n")}) {
        SCOPED_TRACE(content.size());
        const std::vector<std::uint8_t> bytes(content.begin(), content.end());
        testsupport::WriteAll(iniName, bytes);
        FakeUi ui;
        std::string told;
        {
            TfrmMain form(ui);
            Create(form);
            EXPECT_TRUE(form.FirstApplicationRun);
            // The answer is queued before activation, since the message box asks for it while
            // Activate runs. One answer is enough, because the second activation shows no box.
            ui.QueueAnswer(kIdOk);
            form.Activate();
            form.Activate();
            form.WaitForThreadToStop();
            ASSERT_NE(form.Batch.MessageBox, nullptr);
            // Copied out because the message box is gone once the form has left its block.
            told = form.Batch.MessageBox->stText.Caption();
            form.Close();
        }
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
            if (entry.path().filename().string().starts_with("Quorvane2010.ini.unreadable-"))
                kept.push_back(entry.path().string());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(testsupport::ReadAll(kept.front()), bytes);
        // Removed so that the next round again finds exactly one file set aside.
        std::filesystem::remove(kept.front());
        EXPECT_NE(told.find(kept.front()), std::string::npos) << told;
        EXPECT_EQ(std::count_if(ui.Shown().begin(), ui.Shown().end(),
                                [](const FakeUi::TShown& shown) { return shown.Text == "frmQVMessagebox"; }),
                  1);
        // The settings of this start were kept in a new file.
        EXPECT_TRUE(platform::TIniFile(iniName).Unreadable().empty());
        // The count starts over: the NumRuns=5 of the second content does not carry on as 6.
        EXPECT_EQ(platform::TIniFile(iniName).ReadInteger("SETTINGS", "NumRuns", 0), 1);
    }
}

// A settings file far larger than usual (long notes beside a preset) is read.
TEST_F(ProgramStartupTest, ALargeSettingsFileKeepsItsPresets) {
    std::string text = "[SETTINGS]\ncmbResampleTo=2\nNumRuns=3\n[PRESETS]\nNumPresets=1\nPresetID1=4\n"
                       "PresetName1=Holiday\n";
    while (text.size() < 10 * 1000 * 1000) text += "; " + std::string(998, 'n') + "\n";
    testsupport::WriteAll(iniName, {text.begin(), text.end()});
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    EXPECT_FALSE(form.FirstApplicationRun);
    EXPECT_EQ(form.NumRuns, 4);
    EXPECT_EQ(form.cmbPresets.Items(), base::TStringList{"Holiday"});
    EXPECT_TRUE(form.SettingsNotice.empty());
}

// UTF-16 with its byte order mark, from ASCII text.
std::vector<std::uint8_t> Utf16Le(std::string_view ascii) {
    // The mark FF FE announces little-endian order, so each character is its own byte followed by
    // a zero: "[" becomes 5B 00. This holds for ASCII input only.
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (char c : ascii) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
    return bytes;
}

// Settings files as other editors leave them (carriage returns alone, line
// ends mixed, UTF-16) are the person's settings: read as such, no first
// start, and still there, in their form, once the window has closed.
TEST_F(ProgramStartupTest, SettingsOfAnyLineEndOrEncodingAreReadAndKept) {
    // The two line ends alternate, so passing different ones mixes them within each section. The
    // text has no NumRuns, which is why the count after this start is 1.
    const auto text = [](std::string_view a, std::string_view b) {
        return "[SETTINGS]" + std::string(a) + "cmbResampleTo=2" + std::string(b) + "edWidth=640" + std::string(a) +
               "[PRESETS]" + std::string(b) + "NumPresets=1" + std::string(a) + "PresetID1=4" + std::string(b) +
               "PresetName1=Holiday" + std::string(a) + "[PRESET4]" + std::string(b) + "cmbResampleTo=3" +
               std::string(a);
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string_view start;  // how the file begins after the close
        bool lineFeeds;          // whether it holds any
    };
    const std::string crOnly = text("\r", "\r");
    const std::string mixed = text("\r\n", "\r");
    const Case cases[] = {
        {"carriage returns only", {crOnly.begin(), crOnly.end()}, "[SETTINGS]\r", false},
        {"CR LF and CR mixed", {mixed.begin(), mixed.end()}, "[SETTINGS]\r\n", true},
        {"UTF-16", Utf16Le(text("\r\n", "\r\n")), "\xFF\xFE[\0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteAll(iniName, c.bytes);
        FakeUi ui;
        {
            TfrmMain form(ui);
            Create(form);
            EXPECT_FALSE(form.FirstApplicationRun);
            form.Activate();
            form.WaitForThreadToStop();
            EXPECT_FALSE(form.frmWelcomeForm) << "the welcome form was shown";
            EXPECT_TRUE(form.SettingsNotice.empty()) << form.SettingsNotice;
            EXPECT_EQ(form.cmbResampleTo.ItemIndex(), 2);
            EXPECT_EQ(form.edWidth.Text(), "640");
            EXPECT_EQ(form.cmbPresets.Items(), base::TStringList{"Holiday"});
            // A changed value makes the close write to the file, so the checks below see a saved
            // file and not merely an untouched one.
            form.edHeight.SetText("480");
            form.Close();
        }
        // Read as raw bytes, because reading through TIniFile would hide the line ends and the
        // encoding.
        const std::vector<std::uint8_t> kept = testsupport::ReadAll(iniName);
        EXPECT_EQ(std::string(kept.begin(), kept.end()).substr(0, c.start.size()), c.start);
        // In the first case even the lines added on saving must end in a carriage return alone; a
        // single line feed would fail here.
        EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n') > 0, c.lineFeeds);
        const platform::TIniFile ini(iniName);
        EXPECT_EQ(ini.ReadSectionValues("PRESETS"),
                  (base::TStringList{"NumPresets=1", "PresetID1=4", "PresetName1=Holiday"}));
        EXPECT_EQ(ini.ReadString("PRESET4", "cmbResampleTo", ""), "3");
        EXPECT_EQ(ini.ReadString("SETTINGS", "edHeight", ""), "480");
        EXPECT_EQ(ini.ReadString("SETTINGS", "NumRuns", ""), "1");
        // Nothing was set aside: the file was the settings.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
    }
}

// Two windows of the program (two processes) on one settings file: the
// presets each saves keep their own sections and both stay listed, and what
// each changed (settings, learned sizes, the browser's place) survives the
// other's close.
TEST_F(ProgramStartupTest, TwoWindowsOnOneSettingsFileKeepEachOthersChanges) {
    std::ofstream(iniName) << "[SETTINGS]\ncmbResampleTo=1\nedWidth=640\nedHeight=480\n"
                              "[PRESETS]\nNumPresets=1\nPresetID1=1\nPresetName1=One\n[PRESET1]\ncmbResampleTo=4\n";
    FakeUi uiA;
    FakeUi uiB;
    TfrmMain a(uiA);
    TfrmMain b(uiB);
    // Both windows load the file before either saves, so from here on each works from a copy that
    // the other's changes make out of date.
    for (TfrmMain* form : {&a, &b}) {
        Create(*form);
        form->Activate();
        form->WaitForThreadToStop();
        ASSERT_NE(form->frmBrowser, nullptr);
        // Both browse: each takes the browser's place from the file.
        form->frmBrowser->LoadFromIni(platform::TIniFile(iniName));
        form->frmBrowser->lbFileName.SetCaption("a.jpg");
    }
    const auto savePreset = [](FakeUi& ui, TfrmMain& form, const std::string& name) {
        // The handler is queued first because the Enter key (13) opens the dialog, which has to be
        // answered before KeyPress returns.
        ui.QueueModal([](TForm& dialog) { dialog.Component("btSave").Click(); });
        form.cmbPresets.UserEdit(name);
        int key = 13;
        form.cmbPresets.KeyPress(key);
    };
    a.edPercent.SetText("33");
    savePreset(uiA, a, "Holiday");
    b.edPercent.SetText("77");
    savePreset(uiB, b, "Winter");  // B has not seen Holiday come
    // The window's new preset comes first, then those in the file, among them Holiday, which the
    // other window saved meanwhile.
    EXPECT_EQ(b.cmbPresets.Items(), (base::TStringList{"Winter", "One", "Holiday"}));

    a.edWidth.SetText("1024");
    a.FileSizeRatios.LearnFileSizeRatio({"JPEG Image", 88, 90, false, false, false}, true, 111111);
    a.frmBrowser->SetBounds(123, 45, 800, 600);
    b.edHeight.SetText("768");
    b.FileSizeRatios.LearnFileSizeRatio({"PNG Image", 88, 0, false, false, false}, true, 222222);
    a.Close();
    // B loaded edWidth as 640 and closes last. Writing all its values back would undo A's 1024, so
    // only what B itself changed may reach the file.
    b.Close();

    const platform::TIniFile ini(iniName);
    // Winter gets ID 3 because A had already taken 2; reusing 2 would overwrite the section of
    // Holiday.
    EXPECT_EQ(ini.ReadSectionValues("PRESETS"),
              (base::TStringList{"NumPresets=3", "PresetID1=1", "PresetName1=One", "PresetID2=2",
                                 "PresetName2=Holiday", "PresetID3=3", "PresetName3=Winter"}));
    EXPECT_EQ(ini.ReadString("PRESET2", "edPercent", ""), "33");
    EXPECT_EQ(ini.ReadString("PRESET3", "edPercent", ""), "77");
    EXPECT_EQ(ini.ReadString("SETTINGS", "edWidth", ""), "1024");
    EXPECT_EQ(ini.ReadString("SETTINGS", "edHeight", ""), "768");
    EXPECT_EQ(ini.ReadString("FILESIZERATIO", "Num", ""), "2");
    EXPECT_EQ(ini.ReadString("BROWSER", "left", ""), "123");

    // The next start lists every preset.
    FakeUi ui;
    TfrmMain next(ui);
    Create(next);
    EXPECT_EQ(next.cmbPresets.Items(), (base::TStringList{"One", "Holiday", "Winter"}));
}

TEST_F(ProgramStartupTest, HighDpiScreenScalesTheWindowOnce) {
    HighDpiUi ui;
    TfrmMain form(ui);
    Create(form);
    // Measured after creation and before activation, since scaling belongs to the first
    // activation.
    const int width = form.btStart.Width();
    const int formWidth = form.Width();
    form.Activate();
    // Scaling again here would give 2.25 times the size instead of 1.5.
    form.Activate();
    form.WaitForThreadToStop();
    EXPECT_EQ(form.btStart.Width(), width * 3 / 2);
    EXPECT_EQ(form.Width(), formWidth * 3 / 2);
    EXPECT_DOUBLE_EQ(form.ScaleFactorX, 1.5);
}

TEST_F(ProgramStartupTest, SmallHandlers) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);

    // Each pair of boxes shows one setting in two places, so a choice in one has to appear in its
    // twin.
    form.cmbAutoReplace2.UserSelect(2);
    EXPECT_EQ(form.cmbAutoReplace.ItemIndex(), 2);
    form.cmbFilterToApply.UserSelect(3);
    EXPECT_EQ(form.cmbFilterToApply2.ItemIndex(), 3);

    form.btWebPage.Click();
    EXPECT_EQ(ui.OpenedUrls().back(), std::string(app::kHomePageUrl) + "?lngp=en");

    int browsed = 0;
    // The hook stands in for the browser, so the click can be counted.
    form.Hooks.Browse = [&] { ++browsed; };
    form.btBrowser.Click();
    EXPECT_EQ(browsed, 1);
}

TEST_F(ProgramStartupTest, FileNamePatternIsEditedAndKept) {
    FakeUi ui;
    {
        TfrmMain form(ui);
        Create(form);
        // Queued before the click, which runs the dialog and returns only after it is answered.
        ui.QueueModal([](TForm& dialog) {
            dialog.Component("cmbFormat").SetText("%O%_small");
            dialog.Component("btOk").Click();
        });
        form.btConvertFileNames.Click();
        EXPECT_EQ(form.FileNamePattern, "%O%_small");
        form.Close();
    }
    TfrmMain again(ui);
    Create(again);
    // The new form can know the pattern only from the settings file that the first one wrote on
    // closing.
    EXPECT_EQ(again.FileNamePattern, "%O%_small");
}

}  // namespace

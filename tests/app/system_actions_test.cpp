// The main window's actions outside the program: the context-menu
// extension registered by the registration tool (scripted, and the built
// tool on the built library), and the power-off question after a run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/common/message_box.h"
#include "platform/power.h"
#include "tests/app/batch_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::kIdCancel;
using platform::ui::kIdNo;
using platform::ui::kIdOk;
using platform::ui::kIdYes;
using Strings = std::vector<std::string>;

// One call of the scripted tool. The defaulted comparison covers all three fields, and the
// arguments are compared in order, so {"/u", "/s"} and {"/s", "/u"} count as different runs.
struct TRun {
    std::string Program;
    Strings Arguments;
    std::string Folder;
    bool operator==(const TRun&) const = default;
};

// Puts a script in place of the registration tool: each run is noted in runs and answered with the
// front entry of toolResults. A test fills toolResults before the click and compares runs after
// it.
class SystemActionsTest : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        fs::create_directories(program);
        form->SystemServices.ProgramFolder = program;
        form->SystemServices.RunProgram = [this](const std::string& p, const Strings& a, const std::string& f) {
            // The run is noted before the check for a missing result, so an unexpected run also
            // shows up in the comparison of runs.
            runs.push_back({p, a, f});
            platform::TProgramResult result;
            // Calling front() on an empty vector is undefined, so a run too many is reported as a
            // failure and gets a default result instead.
            if (toolResults.empty()) {
                ADD_FAILURE() << "the tool ran once more than expected";
                return result;
            }
            result = toolResults.front();
            toolResults.erase(toolResults.begin());
            return result;
        };
    }

    /// Ticks or unticks the box as loading the settings does: nothing runs.
    void SetBox(bool ticked) {
        // The flag is up only while the state changes. It has to be down again before a test
        // clicks the box, or the click would also pass for loading.
        form->LoadingFromIni = true;
        form->chkProgramInContextMenu.SetChecked(ticked);
        form->LoadingFromIni = false;
    }
    /// The texts of the program's own boxes shown so far (questions, failures).
    Strings BoxTexts() const { return questions; }

    const std::string program = dir.File("program");
    std::vector<TRun> runs;
    // Results still to be handed out, in the order of the expected runs; the front one is used up
    // by each run.
    std::vector<platform::TProgramResult> toolResults;
};

// A tool that ran to its end: the exit code decides between success and failure, and the output,
// when there is any, becomes the text shown for the library.
platform::TProgramResult Exited(int code, std::string output = {}) { return {true, code, std::move(output)}; }
// A tool that could not be started: there is no real exit code, and the text takes the place of
// the tool's output in the report.
platform::TProgramResult NotStarted() { return {false, -1, "quorvane-regsvr: No such file or directory"}; }

// Each case sets the box, queues the answers and the tool's results, clicks once, then compares
// the runs, the box and the texts shown. The click asks for the opposite of tickedBefore; a
// refused question or a failed run leaves the box as it was before.
TEST_F(SystemActionsTest, TheCheckBoxRegistersThroughTheToolAndSaysWhatItDid) {
    const std::string library = program + "/Halvine64.so";
    const std::string twin = program + "/Halvine.so";
    const std::string tool = program + "/quorvane-regsvr";
    const std::string question =
        "Quorvane will now try to register/unregister two libraries for Windows Explorer. This process needs "
        "administrator privileges.";
    const std::string failed = "Context Menu registration failed\r\n\r\n";
    const std::string registered = "The context menu entry was registered.\r\n\r\n";
    const std::string removed = "The context menu entry was removed.\r\n\r\n";
    struct Case {
        const char* name;
        bool tickedBefore;
        bool twinThere;
        int answer;
        std::vector<platform::TProgramResult> results;
        std::vector<TRun> expectedRuns;
        bool tickedAfter;
        std::string report;  // the box after the tool ran; empty: none
    };
    // The twin gets a run of its own, before the main library, only when its file exists.
    // Halvine64.so alone decides the outcome: codes 3 then 0 still end as registered, with both
    // lines in the report. A library's line is the tool's output without its final line break;
    // without output it is "done" for code 0 and names the code otherwise, as with 5.
    // Unregistering puts "/u" before "/s".
    const Case cases[] = {
        {"the question answered No", false, false, kIdNo, {}, {}, false, ""},
        {"the question cancelled", true, false, kIdCancel, {}, {}, true, ""},
        {"registered", false, false, kIdYes, {Exited(0)}, {{tool, {"/s", library}, program + "/"}}, true,
         registered + "Halvine64.so: done"},
        {"unregistered", true, false, kIdYes, {Exited(0)}, {{tool, {"/u", "/s", library}, program + "/"}}, false,
         removed + "Halvine64.so: done"},
        {"registered, with the tool's words", false, false, kIdYes, {Exited(0, "DllRegisterServer succeeded.\n")},
         {{tool, {"/s", library}, program + "/"}}, true, registered + "Halvine64.so: DllRegisterServer succeeded."},
        {"the tool could not load the library", false, false, kIdYes,
         {Exited(3, "quorvane-regsvr: cannot load Halvine64.so\n")}, {{tool, {"/s", library}, program + "/"}}, false,
         failed + "Halvine64.so: quorvane-regsvr: cannot load Halvine64.so"},
        {"the tool failed without a word", true, false, kIdYes, {Exited(5)},
         {{tool, {"/u", "/s", library}, program + "/"}}, true,
         failed + "Halvine64.so: The registration tool ended with code 5"},
        {"the tool is missing", false, false, kIdYes, {NotStarted()}, {{tool, {"/s", library}, program + "/"}}, false,
         failed + "Halvine64.so: quorvane-regsvr: No such file or directory"},
        {"the twin fails, the extension is registered", false, true, kIdYes, {Exited(3), Exited(0)},
         {{tool, {"/s", twin}, program + "/"}, {tool, {"/s", library}, program + "/"}}, true,
         registered + "Halvine.so: The registration tool ended with code 3\r\nHalvine64.so: done"},
        {"both fail", false, true, kIdYes, {Exited(4, "no entry"), Exited(3, "cannot load")},
         {{tool, {"/s", twin}, program + "/"}, {tool, {"/s", library}, program + "/"}}, false,
         failed + "Halvine.so: no entry\r\nHalvine64.so: cannot load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the twin of an earlier case. Removing a file that does not exist is no
        // error, so the first case passes here too.
        fs::remove(twin);
        // Only the presence of the file matters, as the scripted tool loads nothing; it is what
        // adds the first run to the expected ones.
        if (c.twinThere) testsupport::WriteAll(twin, {0x7F, 'E', 'L', 'F'});
        SetBox(c.tickedBefore);
        runs.clear();
        questions.clear();
        toolResults = c.results;
        // Answers are taken in the order the boxes appear, so the question's comes first. The Ok
        // is queued only where a report is expected, or it would be left over at the end of the
        // case.
        Answer(c.answer);
        if (!c.report.empty()) Answer(kIdOk);

        form->chkProgramInContextMenu.Click();

        EXPECT_EQ(runs, c.expectedRuns);
        EXPECT_EQ(form->chkProgramInContextMenu.Checked(), c.tickedAfter);
        // The question is compared in its wrapped form, the report exactly as written in the
        // table.
        Strings expectedBoxes{app::WrapMessageText(question)};
        if (!c.report.empty()) expectedBoxes.push_back(c.report);
        EXPECT_EQ(BoxTexts(), expectedBoxes);
        // An answer left over means that a box the case counted on never came up.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
}

TEST_F(SystemActionsTest, LoadingTheSettingsWithTheBoxTickedRegistersNothing) {
    const std::string text = "[SETTINGS]\nchkProgramInContextMenu=1\n";
    testsupport::WriteAll(form->SettingsFileName, batchtest::Bytes(text.begin(), text.end()));
    form->LoadFromIni("");
    EXPECT_TRUE(form->chkProgramInContextMenu.Checked());
    // The box did change its state, so the two empty lists show that the loading itself, not a
    // missing change, kept the tool and the question away.
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(ui.Shown().empty());
}

// The built tool on the built library, with a registry file of the test's
// own: the box follows what the tool really did.
TEST_F(SystemActionsTest, TheBuiltToolRegistersAndUnregistersTheBuiltExtension) {
    const std::string registryFile = dir.File("registry.txt");
    // Environment variables pass to child processes, so the tool started by the click sees this
    // path as well. The 1 replaces a value that is already set.
    setenv("QUORVANE_REGISTRY", registryFile.c_str(), 1);
    // Fresh services drop the scripted RunProgram of SetUp, so the clicks below start a real
    // process.
    form->SystemServices = app::TSystemServices{};
    form->SystemServices.ProgramFolder = fs::path(QV_HALVINE64_FILE).parent_path().string();
    const std::string classId = "{53E8E219-6521-4841-BB24-42CC76D0C706}";
    // A missing file reads as empty text, so the search works before anything is registered, and
    // after removal whether the file is emptied or deleted.
    const auto registryText = [&] {
        const std::vector<std::uint8_t> bytes = fs::exists(registryFile) ? testsupport::ReadAll(registryFile) : batchtest::Bytes{};
        return std::string(bytes.begin(), bytes.end());
    };

    // Both answers have to wait in the queue before the click, because the question, the tool's
    // run and the report all happen inside it.
    Answer(kIdYes);
    Answer(kIdOk);
    form->chkProgramInContextMenu.Click();
    EXPECT_TRUE(form->chkProgramInContextMenu.Checked());
    EXPECT_NE(registryText().find(classId), std::string::npos);
    // The next line reads questions[1], so a wrong count must end the test here. Entry 0 is the
    // question, entry 1 the report.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "The context menu entry was registered.\r\n\r\nHalvine64.so: done");

    // Emptied so that entry 1 is the report of the second click again. The box is ticked now, so
    // this click unregisters.
    questions.clear();
    Answer(kIdYes);
    Answer(kIdOk);
    form->chkProgramInContextMenu.Click();
    EXPECT_FALSE(form->chkProgramInContextMenu.Checked());
    EXPECT_EQ(registryText().find(classId), std::string::npos);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "The context menu entry was removed.\r\n\r\nHalvine64.so: done");

    // Beside a tool without the library the tool answers that it cannot load it.
    fs::create_directories(program);
    // The folder gets a link to the built tool but no library, so the tool starts and fails by
    // itself, and the box must fall back to unticked.
    fs::create_symlink(QV_REGSVR_FILE, program + "/quorvane-regsvr");
    form->SystemServices.ProgramFolder = program;
    questions.clear();
    Answer(kIdYes);
    Answer(kIdOk);
    form->chkProgramInContextMenu.Click();
    EXPECT_FALSE(form->chkProgramInContextMenu.Checked());
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].starts_with("Context Menu registration failed\r\n\r\nHalvine64.so: quorvane-regsvr: cannot load"))
        << questions[1];
    // The variable belongs to the whole process and would otherwise reach the tests that run later
    // in it.
    unsetenv("QUORVANE_REGISTRY");
}

// scripts/run builds what the welcome form's default needs on a first
// start: the registration tool and the extension, where the program looks
// for them (its own folder). Asked of the build graph, so it holds for a
// fresh build, not only for a tree where everything happens to be built.
TEST(RunScriptTest, BuildsTheRegistrationToolAndTheExtensionBesideTheProgram) {
    const fs::path build = QV_BUILD_DIR;
    if (!fs::exists(build / "build.ninja") || !testsupport::HaveTool("ninja"))
        GTEST_SKIP() << "the build graph is asked of ninja";
    const std::vector<std::uint8_t> script = testsupport::ReadAll(QV_SOURCE_DIR "/scripts/run");
    std::istringstream lines(std::string(script.begin(), script.end()));
    std::string targets;
    for (std::string line; std::getline(lines, line);) {
        // cmake --build "$build" --target a b -j ...
        const std::size_t at = line.find("--target ");
        if (!line.starts_with("cmake --build") || at == std::string::npos) continue;
        // The 9 is the length of "--target ". The names end at the next option: "a b -j 4" gives
        // "a b". With no option after them, find returns npos and substr keeps the rest of the
        // line.
        const std::string rest = line.substr(at + 9);
        targets += " " + rest.substr(0, rest.find(" -"));
    }
    // With no names the query below would say nothing about what the script builds.
    ASSERT_FALSE(targets.empty()) << "scripts/run builds no named target";

    std::set<std::string> built;
    // Ninja lists the files the targets depend on, also indirectly, without building anything. It
    // names them relative to the build folder, which is why the expected files are made relative
    // before the lookup.
    for (const std::string& input : testsupport::OutputLines("ninja -C '" + build.string() + "' -t inputs" + targets))
        built.insert(input);
    for (const fs::path& file : {fs::path(QV_REGSVR_FILE), fs::path(QV_HALVINE64_FILE)}) {
        SCOPED_TRACE(file.string());
        EXPECT_TRUE(built.contains(fs::relative(file, build).string())) << "scripts/run builds" << targets;
        // The program lies in the build's root, and looks beside itself.
        EXPECT_EQ(file.parent_path(), build);
    }
    // The program looks for the tool and the library under these two constants, so a renamed build
    // output must fail here.
    EXPECT_EQ(fs::path(QV_REGSVR_FILE).filename().string(), app::kRegistrationTool);
    EXPECT_EQ(fs::path(QV_HALVINE64_FILE).filename().string(), app::kContextMenuLibrary);
}

TEST_F(SystemActionsTest, ThePowerOffQuestionAnswersYesByItselfAfterAMinute) {
    AddSource("a.fak", batchtest::MakeRaw(2, 2));
    std::vector<unsigned> shutdowns;
    // Takes the place of the real power-off, so the machine stays on and the flags can be
    // compared.
    form->SystemServices.ShutdownWindows = [&](unsigned flags) {
        shutdowns.push_back(flags);
        return true;
    };
    form->Batch.Hooks.AskPowerOff = [this] { form->AskPowerOff(); };
    form->cmbAutoReplace.SetItemIndex(1);  // "Always": the second run asks nothing else
    struct Case {
        const char* name;
        bool pressNo;
        std::vector<unsigned> expected;
    };
    for (const Case& c : {Case{"nobody answers", false, {platform::kEwxPowerOff | platform::kEwxForce}},
                          Case{"No pressed", true, {}}}) {
        SCOPED_TRACE(c.name);
        shutdowns.clear();
        Strings texts;
        std::string caption;
        // Runs while the box is open, so caption and texts are copied out for the checks after the
        // run. Moving the test clock by 30000 ms takes the countdown from 60 to 30 seconds.
        // Without a press the box is left to run out and counts as Yes; with No there must be no
        // shutdown call at all.
        ui.QueueModal([&](platform::ui::TForm& box) {
            caption = box.Caption();
            texts.push_back(box.Component("stText").Caption());
            ui.AdvanceTime(30000);
            texts.push_back(box.Component("stText").Caption());
            if (c.pressNo) box.Component("btNo").Click();
        });
        Run();
        EXPECT_EQ(caption, "System Power off");
        EXPECT_EQ(texts, (Strings{"The system will be turned of in 60 secs. Click No to avoid power off.",
                                  "The system will be turned of in 30 secs. Click No to avoid power off."}));
        EXPECT_EQ(shutdowns, c.expected);
    }
}

}  // namespace

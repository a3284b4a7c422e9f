// The "Program in context menu" check box: the extension libraries beside
// the program are registered or unregistered by the registration tool that
// lies there too, and the tool's exit code says whether that happened.

#include "app/window/main_form.h"
#include "base/strings.h"
#include "platform/files.h"
#include "platform/system_info.h"

namespace app {

namespace {

constexpr unsigned kMbQuestionYesNoCancel = platform::ui::kMbYesNoCancel | platform::ui::kMbIconQuestion;
constexpr unsigned kMbExclamationOk = platform::ui::kMbOk | platform::ui::kMbIconExclamation;
constexpr unsigned kMbInformationOk = platform::ui::kMbOk | platform::ui::kMbIconInformation;
constexpr std::string_view kQuorvane = "Quorvane";

// The folder of the extension and the tool, with its separator.
std::string ProgramFolderOf(const TSystemServices& services) {
    return platform::IncludeTrailingPathDelimiter(services.ProgramFolder.empty() ? platform::ProgramFolder()
                                                                                : services.ProgramFolder);
}

}  // namespace

void TfrmMain::chkProgramInContextMenuClick() {
    if (LoadingFromIni) return;
    const bool ticked = chkProgramInContextMenu.Checked();
    if (RegisterContextMenu(ticked)) return;
    // Setting the box back fires this handler again; the raised flag
    // keeps it from registering anything.
    LoadingFromIni = true;
    chkProgramInContextMenu.SetChecked(!ticked);
    LoadingFromIni = false;
}

bool TfrmMain::RegisterContextMenu(bool Register) {
    if (QvBox(Tr("Quorvane will now try to register/unregister two libraries for Windows Explorer. This process "
                 "needs administrator privileges."),
              kQuorvane, kMbQuestionYesNoCancel) != platform::ui::kIdYes)
        return false;
    std::string report;
    bool any = false;
    // The 32-bit twin is not built here; when a build of it lies beside the
    // program it is registered as well, and otherwise it is not tried.
    if (platform::FileExists(ProgramFolderOf(SystemServices) + std::string(kContextMenuLibrary32)))
        any = RunRegsvr32(std::string(kContextMenuLibrary32), Register, report);
    any = RunRegsvr32(std::string(kContextMenuLibrary), Register, report) || any;
    if (!any) {
        QvBox(Tr("Context Menu registration failed") + "\r\n\r\n" + report, kQuorvane, kMbExclamationOk);
        return false;
    }
    // The tool runs silently: the person learns here what it did.
    QvBox((Register ? Tr("The context menu entry was registered.") : Tr("The context menu entry was removed.")) +
              "\r\n\r\n" + report,
          kQuorvane, kMbInformationOk);
    return true;
}

bool TfrmMain::RunRegsvr32(const std::string& LibraryName, bool Register, std::string& Report) {
    const std::string folder = ProgramFolderOf(SystemServices);
    // Arguments reach the tool as they are: a folder with blanks or quotes
    // in its name stays one path.
    base::TStringList arguments;
    if (!Register) arguments.push_back("/u");
    arguments.push_back("/s");
    arguments.push_back(folder + LibraryName);
    const platform::TProgramResult result =
        SystemServices.RunProgram(folder + std::string(kRegistrationTool), arguments, folder);
    const bool done = result.Started && result.ExitCode == 0;
    std::string said = base::Trim(result.Output);
    if (said.empty()) {
        if (done)
            said = Tr("done");
        else
            said = result.Started ? Tr("The registration tool ended with code") + " " + std::to_string(result.ExitCode)
                                  : Tr("The registration tool could not be started.");
    }
    if (!Report.empty()) Report += "\r\n";
    Report += LibraryName + ": " + said;
    return done;
}

}  // namespace app

// The end of a run, when "Power off on end" is ticked: a question that
// answers Yes by itself after a minute, so an unattended run still switches
// the computer off, and the place where the actions that reach outside the
// program are bound to the window.

#include "app/window/main_form.h"
#include "platform/power.h"

namespace app {

void TfrmMain::AskPowerOff() {
    if (!Batch.MessageBox) Batch.MessageBox = std::make_unique<TfrmQVMessagebox>(Services(), Translate);
    const int answer = ShowTimedMessageBox(
        *Batch.MessageBox, Tr("The system will be turned of in ~ secs. Click No to avoid power off."),
        Tr("System Power off"), platform::ui::kMbYesNo | platform::ui::kMbIconQuestion, platform::ui::kIdYes,
        kPowerOffSeconds);
    if (answer == platform::ui::kIdYes && SystemServices.ShutdownWindows)
        SystemServices.ShutdownWindows(platform::kEwxPowerOff | platform::kEwxForce);
}

void TfrmMain::BindSystemActions() {
    chkProgramInContextMenu.OnClick = [this](platform::ui::TComponent*) {
        GuardedHandler([this] { chkProgramInContextMenuClick(); });
    };
    Batch.Hooks.AskPowerOff = [this] { AskPowerOff(); };
    Batch.Hooks.StartScanning = [this] {
        fTwainSelected.clear();
        ScannedPages.DeleteAll();
    };
    Batch.Hooks.ScanOnePage = [this](std::vector<TFilesList>& pages) {
        // The pages are listed in Files and handed to the run as well.
        const std::size_t listed = Files.size();
        if (!ScanOnePage())
            return false;
        for (std::size_t i = listed; i < Files.size(); ++i) pages.push_back(*Files[i]);
        return true;
    };
    Batch.Hooks.DeleteScannedFiles = [this] { DeleteScannedFiles(); };
}

}  // namespace app

#include "platform/power.h"

#include "platform/process.h"

namespace platform {

bool ShutdownWindows(unsigned Flags) {
    base::TStringList arguments;
    if ((Flags & (kEwxPowerOff | kEwxShutdown)) != 0)
        arguments.push_back("poweroff");
    else if ((Flags & kEwxReboot) != 0)
        arguments.push_back("reboot");
    else
        return false;
    // Whether this user may switch the machine off is the system's to say:
    // the service manager asks its authorisation and refuses otherwise.
    if ((Flags & kEwxForce) != 0) arguments.push_back("--ignore-inhibitors");
    arguments.push_back("--no-ask-password");
    const TProgramResult result = RunProgram("systemctl", arguments, "");
    return result.Started && result.ExitCode == 0;
}

}  // namespace platform

// A settings file may have been edited by hand or damaged. Parsing must never
// crash, and what it makes of a file must read back the same once written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::TIniFile ini("");
    ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section)) {
            ini.ReadInteger(section, key, 0);
            ini.ReadFloat(section, key, 0);
        }
    ini.ReadBool("SETTINGS", "chkAutorotate", true);

    std::string text = ini.Text();
    platform::TIniFile again("");
    again.SetText(text);
    if (again.Text() != text) std::abort();
    return 0;
}

// The registry file may have been edited by hand or damaged. Reading it must
// never crash, and what it makes of a file must read back the same once
// written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shellext/platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using shellext::platform::TRegistryData;
    TRegistryData registry;
    try {
        registry = TRegistryData::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const shellext::platform::ERegistryError&) {
        return 0;
    }
    const std::string text = registry.Text();
    TRegistryData again = TRegistryData::Parse(text);
    if (again.Text() != text) std::abort();
    for (const std::string& path : registry.KeyPaths()) {
        if (!again.KeyExists(path)) std::abort();
        // A key is deleted only once nothing hangs below it.
        if (again.DeleteKey(path) == registry.HasSubKeys(path)) std::abort();
    }
    return 0;
}

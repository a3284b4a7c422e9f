// A dropped-files block comes from another program. Reading it must stay
// within the block, and the names it yields must survive being handed on
// in a block of either kind.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "shellext/platform/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shellext::platform;
    std::vector<std::string> names = ParseDropFiles(std::span(data, size));
    for (const std::string& name : names)
        if (name.empty() || name.find('\0') != std::string::npos) std::abort();
    if (ParseDropFiles(MakeDropFiles(names, false)) != names) std::abort();
    return 0;
}

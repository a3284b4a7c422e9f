// What the shared library does when a host loads it, before any of its
// exports is called. Kept out of the code the test harness links, which
// plays each load itself.
#include "shellext/halvine_main.h"

namespace {

struct TLoad {
    TLoad() { shellext::InitializeLibrary(); }
};

const TLoad g_load;

}  // namespace

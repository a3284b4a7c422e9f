#pragma once

// The largest single request made through operator new since the last
// reset, so a test can show that a loader refused a file before it
// allocated what the file declared. The counting replacement of the global
// operator new lives in allocation_probe.cpp and serves every test program
// linked with the test support library.

#include <cstddef>

namespace testsupport {

/// Forgets the requests counted so far.
void ResetLargestAllocation();
/// The largest request counted since the last reset, in bytes.
std::size_t LargestAllocation();

}  // namespace testsupport

#pragma once

// What the program allocated since the last reset: the largest single
// request and the most bytes held at once, so a test can show that a loader
// refused a file before it allocated what the file declared, or that a load
// stayed within what it may take. Every allocation of the process counts,
// the C libraries' (libjpeg, libtiff, OpenJPEG, zlib) as well as
// operator new's: under a sanitizer through its allocator's hooks, in a
// plain build by replacing malloc and its family over glibc's own
// (allocation_probe.cpp). The probe serves every test program linked with
// the test support library that calls it.

#include <cstddef>

namespace testsupport {

/// Forgets the requests counted so far; the bytes held now become the
/// level PeakAllocatedBytes counts from.
void ResetLargestAllocation();
/// The largest request counted since the last reset, in bytes.
std::size_t LargestAllocation();
/// The most bytes held at once since the last reset, above what was held
/// at the reset (a block is counted at its allocator's usable size).
std::size_t PeakAllocatedBytes();

}  // namespace testsupport

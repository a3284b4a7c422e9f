#pragma once

#include <cstddef>
#include <cstdint>

// A fuzz target as the replay program calls it: its name and its
// LLVMFuzzerTestOneInput, compiled under a name of its own.
struct TFuzzTarget {
    const char* Name;
    int (*Run)(const std::uint8_t* data, std::size_t size);
};

extern const TFuzzTarget kFuzzTargets[];
extern const std::size_t kFuzzTargetCount;

#pragma once

// The body of the fuzz targets of formats whose loads cannot all be saved
// again: load hostile bytes through memory I/O with the registered format
// of a class; a load must refuse with a message or yield valid images.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"

template <class TFormat>
int FuzzFormatLoadOnly(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    InitImagingLibrary();
    TFormat& format = *FindFileFormatByClass<TFormat>();
    TDynImageDataArray images;
    try {
        if (!format.LoadFromMemory(data, static_cast<std::int64_t>(size), images, true)) return 0;
    } catch (const std::exception&) {
        return 0;  // refused with a message: what hostile data should get
    }
    if (!AreImagesValid(images)) __builtin_trap();
    return 0;
}

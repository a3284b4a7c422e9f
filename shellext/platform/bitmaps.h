#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shellext/platform/com_types.h"

namespace shellext::platform {

/// A device-independent picture with a palette, rows top to bottom.
struct TBitmapObject {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 8;
    /// 32-bit entries $00RRGGBB.
    std::vector<std::uint32_t> Palette;
    std::vector<std::uint8_t> Pixels;
};

/// Hands out a handle for a picture; it stays live until DeleteObject.
com::HBITMAP CreateBitmapObject(TBitmapObject bitmap);
/// Frees a live picture and answers kTrue; kFalse for a handle that is not
/// live (never given, or already freed).
com::BOOL DeleteObject(com::HBITMAP bitmap);
/// The number of live pictures of the process, so a leak shows.
std::size_t LiveBitmapCount();
/// True while the handle names a live picture.
bool IsLiveBitmap(com::HBITMAP bitmap);

}  // namespace shellext::platform

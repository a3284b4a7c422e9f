#pragma once

#include "shellext/platform/com_types.h"

namespace shellext {

/// The menu item's 16 x 16 picture.
inline constexpr com::UINT kMenuBitmapId = 102;

/// A new live bitmap made from the library's bitmap resource id; null for
/// an id the library does not hold. The caller deletes it.
com::HBITMAP LoadBitmapResource(com::UINT id);

}  // namespace shellext

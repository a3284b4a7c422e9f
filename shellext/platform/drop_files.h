#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shellext/platform/com_types.h"

namespace shellext::platform {

/// The names of a dropped-files block as 8-bit text of the system's encoding,
/// in their order. The block comes from another program and is read within
/// its bounds only: a head too short or pointing outside the block gives no
/// names, a name whose terminator is missing ends the list without being
/// taken, and the list ends at its first empty name. Wide names are
/// converted to UTF-8, losing nothing: a "?" in a path would make it a
/// mask of other files.
std::vector<std::string> ParseDropFiles(std::span<const std::uint8_t> block);

/// ParseDropFiles over the bytes of a global block.
std::vector<std::string> DragQueryFiles(com::HDROP drop);

/// A dropped-files block as a host builds one: wide names are given in
/// UTF-8 and stored as UTF-16, 8-bit names are stored as they are given.
std::vector<std::uint8_t> MakeDropFiles(const std::vector<std::string>& names, bool wide);

}  // namespace shellext::platform

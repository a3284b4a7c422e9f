#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shellext/platform/com_types.h"

namespace shellext::platform {

/// A block of memory handed by handle between a host and the library, the
/// way dropped-file lists travel. Whoever ends up holding the handle frees
/// it once: with FreeGlobal, or with ReleaseStgMedium for a medium.
struct TGlobalBlock {
    std::vector<std::uint8_t> Bytes;
};

/// A new block holding a copy of bytes.
com::HGLOBAL AllocGlobal(std::span<const std::uint8_t> bytes);
/// Frees a block; a null handle is ignored.
void FreeGlobal(com::HGLOBAL block);
/// The bytes of a block; empty for a null handle.
std::span<const std::uint8_t> GlobalBytes(com::HGLOBAL block);

/// Frees what a medium holds: through its release object when it names one
/// (the giver frees it then), else the global block itself. The medium is
/// emptied, so a second call does nothing.
void ReleaseStgMedium(com::STGMEDIUM* medium);

}  // namespace shellext::platform

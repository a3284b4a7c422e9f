/*
 * Keeps blocks on the heap behind raw handles, so a block can outlive the call that made it until
 * its holder passes the handle to one of the freeing functions.
 */
#include "shellext/platform/global_memory.h"

#include <memory>

namespace shellext::platform {

com::HGLOBAL AllocGlobal(std::span<const std::uint8_t> bytes) {
    auto block = std::make_unique<TGlobalBlock>();
    block->Bytes.assign(bytes.begin(), bytes.end());
    // The handle owns the block from here on, across the host's boundary.
    return block.release();
}

void FreeGlobal(com::HGLOBAL block) { std::unique_ptr<TGlobalBlock> owned(block); }

std::span<const std::uint8_t> GlobalBytes(com::HGLOBAL block) {
    if (block == nullptr) return {};
    return block->Bytes;
}

void ReleaseStgMedium(com::STGMEDIUM* medium) {
    if (medium == nullptr) return;
    // A medium with a release object leaves its block to that object, so freeing here too would be
    // a double free.
    if (medium->pUnkForRelease != nullptr)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == com::TYMED_HGLOBAL)
        FreeGlobal(medium->hGlobal);
    *medium = com::STGMEDIUM{};
}

}  // namespace shellext::platform

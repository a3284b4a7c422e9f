/*
 * Recycles large pixel buffers through a thread-local list that is filled only while at least one
 * scope is alive on the thread. Giving back moves a buffer into the list, and taking moves the
 * best fit out again, so a block is never both kept and in use. Blocks are compared by capacity,
 * not size.
 */
#include "imaging/pixel_storage.h"

#include <algorithm>
#include <utility>

namespace imaging {

namespace {

// Each thread's own keep: nothing here is shared between threads.
struct TKeptBlocks {
    int Scopes = 0;
    std::vector<std::vector<std::uint8_t>> Blocks;
};

TKeptBlocks& Kept() {
    thread_local TKeptBlocks kept;
    return kept;
}

}  // namespace

TPixelStorageScope::TPixelStorageScope() { ++Kept().Scopes; }

TPixelStorageScope::~TPixelStorageScope() {
    TKeptBlocks& kept = Kept();
    // Only the outermost scope's end brings the count to zero and frees the blocks; an inner scope
    // leaves them.
    if (--kept.Scopes == 0) kept.Blocks = {};
}

std::size_t TPixelStorageScope::KeptBytes() {
    std::size_t bytes = 0;
    for (const auto& block : Kept().Blocks) bytes += block.capacity();
    return bytes;
}

std::vector<std::uint8_t> TakePixelStorage(std::size_t bytes) {
    // A small image would tie up a large block that the next photo needs.
    if (bytes < kKeptPixelBlockMin) return std::vector<std::uint8_t>(bytes);
    auto& blocks = Kept().Blocks;
    auto best = blocks.end();
    auto largestTooSmall = blocks.end();
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->capacity() >= bytes) {
            // Tightest fit: with 4, 10 and 20 MB kept, a request for 8 MB takes the 10 MB block.
            if (best == blocks.end() || it->capacity() < best->capacity()) best = it;
        } else if (largestTooSmall == blocks.end() || it->capacity() > largestTooSmall->capacity()) {
            largestTooSmall = it;
        }
    }
    if (best != blocks.end()) {
        std::vector<std::uint8_t> storage = std::move(*best);
        blocks.erase(best);
        // Capacity already covers bytes, so this never reallocates.
        storage.resize(bytes);
        return storage;
    }
    // Growing: the block it outgrows goes first, so the thread never holds
    // both.
    if (largestTooSmall != blocks.end()) blocks.erase(largestTooSmall);
    return std::vector<std::uint8_t>(bytes);
}

void GiveBackPixelStorage(std::vector<std::uint8_t>&& storage) {
    TKeptBlocks& kept = Kept();
    // Taking ownership first empties the caller's vector and frees the memory even on the early
    // return.
    std::vector<std::uint8_t> block = std::move(storage);
    if (kept.Scopes == 0 || block.capacity() < kKeptPixelBlockMin) return;
    kept.Blocks.push_back(std::move(block));
    // A fifth block evicts the smallest, which may be the one just added.
    if (kept.Blocks.size() > kKeptPixelBlocks) {
        const auto smallest = std::min_element(kept.Blocks.begin(), kept.Blocks.end(), [](const auto& a, const auto& b) {
            return a.capacity() < b.capacity();
        });
        kept.Blocks.erase(smallest);
    }
}

}  // namespace imaging

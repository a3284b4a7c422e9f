#pragma once

// Large pixel blocks kept by a thread from one image to the next. A batch
// worker decodes, turns and resizes photo after photo; left to the
// allocator, every block of many megabytes is mapped afresh (above the
// size of a thread's heap no malloc setting keeps it), every page faults in
// again and is cleared twice, by the kernel and by the vector. While a
// TPixelStorageScope lives on a thread, the blocks its images give back are
// kept and handed out again, grown when a larger picture needs it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

/// Keeps the pixel blocks given back on this thread for reuse while it
/// lives, and frees them when it ends. Scopes nest; the outermost one keeps
/// the blocks.
class TPixelStorageScope {
public:
    TPixelStorageScope();
    ~TPixelStorageScope();
    TPixelStorageScope(const TPixelStorageScope&) = delete;
    TPixelStorageScope& operator=(const TPixelStorageScope&) = delete;

    /// Bytes of the blocks the calling thread keeps now.
    static std::size_t KeptBytes();
};

/// Blocks smaller than this are left to the allocator, which serves them
/// well from its own free lists.
inline constexpr std::size_t kKeptPixelBlockMin = 1u << 20;
/// At most this many blocks are kept: a photo, its turned copy and the
/// small images made from them.
inline constexpr std::size_t kKeptPixelBlocks = 4;

/// Storage of exactly bytes bytes for pixels that the caller writes in full
/// before anything reads them: the smallest kept block that holds them,
/// with whatever it held (grown within its capacity, only the growth is
/// cleared), or a new zero-filled one, which replaces the largest kept
/// block too small for it. Requests below kKeptPixelBlockMin always get a
/// new block.
std::vector<std::uint8_t> TakePixelStorage(std::size_t bytes);

/// Keeps storage for the thread's next TakePixelStorage when a scope lives
/// on the thread and the block is large enough, else frees it.
void GiveBackPixelStorage(std::vector<std::uint8_t>&& storage);

}  // namespace imaging

#pragma once

// Movable memory blocks handed between the program and the scanner's
// driver by handle: a native transfer gives the program a block holding the
// page, and capabilities travel in blocks the receiver frees. Only handles
// made here are honoured; any other value is treated as no block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/twain/twain_types.h"

namespace platform::twain {

inline constexpr unsigned GMEM_FIXED = 0x0000;
inline constexpr unsigned GMEM_MOVEABLE = 0x0002;
inline constexpr unsigned GMEM_ZEROINIT = 0x0040;
inline constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

/// A new block of size bytes (zero-filled with GMEM_ZEROINIT); nullptr
/// when it cannot be had.
TW_HANDLE GlobalAlloc(unsigned flags, std::size_t size);
/// Frees a block; nullptr and unknown handles are ignored. Answers nullptr
/// on success, else the handle, as the system's call does.
TW_HANDLE GlobalFree(TW_HANDLE handle);
/// The block's bytes, valid until it is freed; nullptr for an unknown handle.
void* GlobalLock(TW_HANDLE handle);
/// Ends one GlobalLock; false when the block is no longer locked.
bool GlobalUnlock(TW_HANDLE handle);
/// The block's size in bytes; 0 for an unknown handle.
std::size_t GlobalSize(TW_HANDLE handle);
/// The blocks made and not freed yet, in this process.
std::size_t GlobalBlocksAlive();

/// A block's bytes for reading, locked for as long as this lives.
class TGlobalLock {
public:
    explicit TGlobalLock(TW_HANDLE handle);
    ~TGlobalLock();
    TGlobalLock(const TGlobalLock&) = delete;
    TGlobalLock& operator=(const TGlobalLock&) = delete;
    /// Empty for an unknown handle.
    std::span<std::uint8_t> Bytes() const { return m_bytes; }

private:
    TW_HANDLE m_handle;
    bool m_locked = false;
    std::span<std::uint8_t> m_bytes;
};

/// Owns a block and frees it when it goes.
class TGlobalBlock {
public:
    TGlobalBlock() = default;
    explicit TGlobalBlock(TW_HANDLE handle) : m_handle(handle) {}
    ~TGlobalBlock() { GlobalFree(m_handle); }
    TGlobalBlock(TGlobalBlock&& other) noexcept : m_handle(other.Release()) {}
    TGlobalBlock& operator=(TGlobalBlock&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TGlobalBlock(const TGlobalBlock&) = delete;
    TGlobalBlock& operator=(const TGlobalBlock&) = delete;

    TW_HANDLE Get() const { return m_handle; }
    TW_HANDLE Release() {
        TW_HANDLE h = m_handle;
        m_handle = nullptr;
        return h;
    }
    void Reset(TW_HANDLE handle = nullptr) { GlobalFree(std::exchange(m_handle, handle)); }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    TW_HANDLE m_handle = nullptr;
};

}  // namespace platform::twain

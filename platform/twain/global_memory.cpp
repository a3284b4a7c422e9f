#include "platform/twain/global_memory.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace platform::twain {

namespace {

struct TBlock {
    std::vector<std::uint8_t> Bytes;
    int Locks = 0;
};

// Every live block by its handle. A driver may hand back any value as a
// handle; looking it up here, instead of following it, keeps a stale or
// invented one from reaching memory.
struct TBlockTable {
    std::mutex Lock;
    std::unordered_map<TW_HANDLE, std::unique_ptr<TBlock>> Blocks;
};

TBlockTable& Table() {
    static TBlockTable table;
    return table;
}

}  // namespace

TW_HANDLE GlobalAlloc(unsigned flags, std::size_t size) {
    (void)flags;  // blocks never move and always start zero-filled
    std::unique_ptr<TBlock> block;
    try {
        block = std::make_unique<TBlock>();
        block->Bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    TW_HANDLE handle = block.get();
    TBlockTable& table = Table();
    std::scoped_lock lock(table.Lock);
    table.Blocks.emplace(handle, std::move(block));
    return handle;
}

TW_HANDLE GlobalFree(TW_HANDLE handle) {
    if (handle == nullptr) return nullptr;
    std::unique_ptr<TBlock> freed;
    TBlockTable& table = Table();
    std::scoped_lock lock(table.Lock);
    auto it = table.Blocks.find(handle);
    if (it == table.Blocks.end()) return handle;
    freed = std::move(it->second);
    table.Blocks.erase(it);
    return nullptr;
}

void* GlobalLock(TW_HANDLE handle) {
    TBlockTable& table = Table();
    std::scoped_lock lock(table.Lock);
    auto it = table.Blocks.find(handle);
    if (it == table.Blocks.end()) return nullptr;
    ++it->second->Locks;
    // A block of no bytes still has an address while it is locked.
    return it->second->Bytes.empty() ? static_cast<void*>(it->second.get()) : it->second->Bytes.data();
}

bool GlobalUnlock(TW_HANDLE handle) {
    TBlockTable& table = Table();
    std::scoped_lock lock(table.Lock);
    auto it = table.Blocks.find(handle);
    if (it == table.Blocks.end() || it->second->Locks == 0) return false;
    return --it->second->Locks > 0;
}

std::size_t GlobalSize(TW_HANDLE handle) {
    TBlockTable& table = Table();
    std::scoped_lock lock(table.Lock);
    auto it = table.Blocks.find(handle);
    return it == table.Blocks.end() ? 0 : it->second->Bytes.size();
}

std::size_t GlobalBlocksAlive() {
    TBlockTable& table = Table();
    std::scoped_lock lock(table.Lock);
    return table.Blocks.size();
}

TGlobalLock::TGlobalLock(TW_HANDLE handle) : m_handle(handle) {
    void* data = GlobalLock(handle);
    m_locked = data != nullptr;
    if (m_locked) m_bytes = {static_cast<std::uint8_t*>(data), GlobalSize(handle)};
}

TGlobalLock::~TGlobalLock() {
    if (m_locked) GlobalUnlock(m_handle);
}

}  // namespace platform::twain

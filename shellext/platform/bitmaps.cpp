#include "shellext/platform/bitmaps.h"

#include <map>
#include <memory>
#include <mutex>

namespace shellext::platform {

namespace {

// The pictures handed out and not yet deleted. Hosts call from several
// threads (each extension object lives on the thread that made it), so the
// table is taken under its lock.
struct TBitmapTable {
    std::mutex Lock;
    std::map<com::HBITMAP, std::unique_ptr<TBitmapObject>> Live;
};

TBitmapTable& Table() {
    static TBitmapTable table;
    return table;
}

}  // namespace

com::HBITMAP CreateBitmapObject(TBitmapObject bitmap) {
    auto owned = std::make_unique<TBitmapObject>(std::move(bitmap));
    com::HBITMAP handle = owned.get();
    TBitmapTable& table = Table();
    std::scoped_lock lock(table.Lock);
    table.Live.emplace(handle, std::move(owned));
    return handle;
}

com::BOOL DeleteObject(com::HBITMAP bitmap) {
    TBitmapTable& table = Table();
    std::scoped_lock lock(table.Lock);
    return table.Live.erase(bitmap) != 0 ? com::kTrue : com::kFalse;
}

std::size_t LiveBitmapCount() {
    TBitmapTable& table = Table();
    std::scoped_lock lock(table.Lock);
    return table.Live.size();
}

bool IsLiveBitmap(com::HBITMAP bitmap) {
    TBitmapTable& table = Table();
    std::scoped_lock lock(table.Lock);
    return table.Live.contains(bitmap);
}

}  // namespace shellext::platform

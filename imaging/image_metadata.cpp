/*
 * Keeps image metadata as two lists of named values, one for loaded items and one for items to be
 * saved, both guarded by the same lock. Each list stays sorted by a case-insensitive key built
 * from the item's id and image index, so storing and finding both use binary search. The public
 * setters and getters build the key and pick the list, then do the work under the lock. Physical
 * pixel sizes are ordinary items held in micrometres and converted to or from the caller's unit at
 * the boundary.
 */
#include "imaging/image_metadata.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"

namespace imaging {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The order of both lists. Store and Lookup must search with this same comparison, or the binary
// search misses entries. Only A to Z are folded, so "Delay" and "DELAY" are one key.
bool KeyLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

// The value as a float, or -1 (not a size) when it holds none.
float ValueAsFloat(const TMetadataValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<float>(*i);
    if (const auto* d = std::get_if<double>(&value)) return static_cast<float>(*d);
    if (const auto* s = std::get_if<std::string>(&value))
        if (const std::optional<double> parsed = base::TryStrToFloat(*s)) return static_cast<float>(*parsed);
    // Also reached by an empty value and by text that does not parse.
    return -1.0f;
}

}  // namespace

// Works in both directions, because dividing the factor by a value undoes itself: 254 dpi gives
// 25400 / 254 = 100 micrometres, and 100 micrometres gives 254 dpi again.
void ConvertResolution(TResolutionUnit resUnit, float& x, float& y) {
    float factor = 0;
    switch (resUnit) {
        case ruDpi: factor = 25400.0f; break;
        case ruDpm: factor = 1000000.0f; break;
        case ruDpcm: factor = 10000.0f; break;
        case ruSizeInMicroMeters: return;
    }
    auto convert = [factor](float& v) {
        // Zero, negative and non-finite values pass unchanged, which avoids a division by zero and
        // keeps the -1 marker recognisable.
        if (std::isfinite(v) && v > 0.0f) v = factor / v;
    };
    convert(x);
    convert(y);
}

// Image 0 uses the bare id and image 2 gives "id/2", so a lookup by id alone finds the item of
// image 0.
std::string TMetadata::GetMetaItemName(std::string_view id, std::int32_t imageIndex) {
    if (imageIndex == 0) return std::string(id);
    return base::Format("%s/%d", {id, imageIndex});
}

void TMetadata::Store(TItemList& list, std::string_view id, const TMetadataValue& value, std::int32_t imageIndex) {
    std::string key = GetMetaItemName(id, imageIndex);
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const TEntry& e, const std::string& k) { return KeyLess(e.Key, k); });
    // lower_bound gives the first key not less than the wanted one; if the wanted one is not less
    // either, they are equal. The existing entry then keeps its first spelling and only its value
    // changes.
    if (it != list.end() && !KeyLess(key, it->Key)) {
        it->Item.Value = value;
        return;
    }
    // Inserting at the found position keeps the list sorted.
    list.insert(it, TEntry{std::move(key), TMetadataItem{std::string(id), imageIndex, value}});
}

TMetadataValue TMetadata::Lookup(const TItemList& list, std::string_view key) {
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const TEntry& e, std::string_view k) { return KeyLess(e.Key, k); });
    if (it != list.end() && !KeyLess(key, it->Key)) return it->Item.Value;
    return {};
}

void TMetadata::LockedStore(bool forSaving, std::string_view id, const TMetadataValue& value,
                            std::int32_t imageIndex) {
    std::scoped_lock lock(m_lock);
    Store(forSaving ? m_saveItems : m_loadItems, id, value, imageIndex);
}

TMetadataValue TMetadata::LockedLookup(bool forSaving, std::string_view key) const {
    std::scoped_lock lock(m_lock);
    return Lookup(forSaving ? m_saveItems : m_loadItems, key);
}

void TMetadata::SetMetaItem(std::string_view id, const TMetadataValue& value, std::int32_t imageIndex) {
    LockedStore(false, id, value, imageIndex);
}

void TMetadata::SetMetaItemForSaving(std::string_view id, const TMetadataValue& value, std::int32_t imageIndex) {
    LockedStore(true, id, value, imageIndex);
}

bool TMetadata::HasMetaItem(std::string_view id, std::int32_t imageIndex) const {
    // An item stored with an empty value counts as absent here, though it still occupies a place
    // in the list.
    return !std::holds_alternative<std::monostate>(LockedLookup(false, GetMetaItemName(id, imageIndex)));
}

bool TMetadata::HasMetaItemForSaving(std::string_view id, std::int32_t imageIndex) const {
    return !std::holds_alternative<std::monostate>(LockedLookup(true, GetMetaItemName(id, imageIndex)));
}

void TMetadata::ClearMetaItems() {
    std::scoped_lock lock(m_lock);
    m_loadItems.clear();
}

void TMetadata::ClearMetaItemsForSaving() {
    std::scoped_lock lock(m_lock);
    m_saveItems.clear();
}

void TMetadata::CopyLoadedMetaItemsForSaving() {
    std::scoped_lock lock(m_lock);
    // Replaces the whole save list, so items set for saving earlier are dropped.
    m_saveItems = m_loadItems;
}

TMetadataValue TMetadata::GetMetaById(std::string_view id) const { return LockedLookup(false, id); }

TMetadataValue TMetadata::GetMetaByIdMulti(std::string_view id, std::int32_t imageIndex) const {
    return LockedLookup(false, GetMetaItemName(id, imageIndex));
}

TMetadataValue TMetadata::GetSaveMetaById(std::string_view id) const { return LockedLookup(true, id); }

TMetadataValue TMetadata::GetSaveMetaByIdMulti(std::string_view id, std::int32_t imageIndex) const {
    return LockedLookup(true, GetMetaItemName(id, imageIndex));
}

std::optional<TMetadataItem> TMetadata::GetMetaByIdx(std::int32_t index) const {
    std::scoped_lock lock(m_lock);
    // The index is a position in key order, so storing a new item can shift the ones after it.
    if (index < 0 || static_cast<std::size_t>(index) >= m_loadItems.size()) return std::nullopt;
    return m_loadItems[static_cast<std::size_t>(index)].Item;
}

std::int32_t TMetadata::GetMetaItemCount() const {
    std::scoped_lock lock(m_lock);
    return static_cast<std::int32_t>(m_loadItems.size());
}

bool TMetadata::GetPhysicalPixelSize(TResolutionUnit resUnit, float& xSize, float& ySize, bool metaForSave,
                                     std::int32_t imageIndex) const {
    TMetadataValue x;
    TMetadataValue y;
    {
        // Both axes are read under one lock, so a concurrent SetPhysicalPixelSize cannot leave a
        // mix of old and new sizes.
        std::scoped_lock lock(m_lock);
        const TItemList& list = metaForSave ? m_saveItems : m_loadItems;
        x = Lookup(list, GetMetaItemName(kMetaPhysicalPixelSizeX, imageIndex));
        y = Lookup(list, GetMetaItemName(kMetaPhysicalPixelSizeY, imageIndex));
    }
    xSize = -1;
    ySize = -1;
    if (std::holds_alternative<std::monostate>(x) && std::holds_alternative<std::monostate>(y)) return false;
    xSize = ValueAsFloat(x);
    ySize = ValueAsFloat(y);
    // The negated test also catches NaN. An unusable axis borrows the other's size: with only Y
    // stored as 100, both become 100.
    if (!(xSize >= 0)) xSize = ySize;
    if (!(ySize >= 0)) ySize = xSize;
    ConvertResolution(resUnit, xSize, ySize);
    return true;
}

void TMetadata::SetPhysicalPixelSize(TResolutionUnit resUnit, float xSize, float ySize, bool metaForSave,
                                     std::int32_t imageIndex) {
    // Converted before storing, since the lists hold micrometres whatever unit the caller uses.
    ConvertResolution(resUnit, xSize, ySize);
    std::scoped_lock lock(m_lock);
    TItemList& list = metaForSave ? m_saveItems : m_loadItems;
    Store(list, kMetaPhysicalPixelSizeX, static_cast<double>(xSize), imageIndex);
    Store(list, kMetaPhysicalPixelSizeY, static_cast<double>(ySize), imageIndex);
}

namespace {
// Constant initialisation makes the object ready before any dynamic initialiser in the program
// runs.
constinit TMetadata gGlobalMetadata;
}  // namespace

TMetadata& GlobalMetadata() { return gGlobalMetadata; }

}  // namespace imaging

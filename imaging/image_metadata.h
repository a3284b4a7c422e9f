#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace imaging {

/// Units of a physical pixel size: micrometres per pixel, or dots per inch,
/// metre or centimetre.
enum TResolutionUnit : std::uint8_t { ruSizeInMicroMeters, ruDpi, ruDpm, ruDpcm };

/// A metadata value: null (absent), integer, floating point or text.
using TMetadataValue = std::variant<std::monostate, std::int64_t, double, std::string>;

/// Keys of the physical pixel size, in micrometres per pixel (single precision).
inline constexpr std::string_view kMetaPhysicalPixelSizeX = "PhysicalPixelSizeX";
inline constexpr std::string_view kMetaPhysicalPixelSizeY = "PhysicalPixelSizeY";

struct TMetadataItem {
    std::string Id;
    std::int32_t ImageIndex = 0;
    TMetadataValue Value;
};

/// Turns micrometres per pixel into dots per unit and back (the same
/// formula both ways). A value that is not finite and positive is left as
/// it is: it means "unknown", and dividing by it gave infinities.
void ConvertResolution(TResolutionUnit resUnit, float& x, float& y);

/// Values file formats read from or write to files: one list of items from
/// the last load, one offered to the next save. Keys compare without regard
/// to case. Every method holds the store's lock for its whole run, so loads
/// on several threads may share one store; which load's items a later
/// reader sees is not defined.
class TMetadata {
public:
    constexpr TMetadata() = default;
    TMetadata(const TMetadata&) = delete;
    TMetadata& operator=(const TMetadata&) = delete;

    /// Id alone for image 0, else "Id/ImageIndex".
    static std::string GetMetaItemName(std::string_view id, std::int32_t imageIndex);

    void SetMetaItem(std::string_view id, const TMetadataValue& value, std::int32_t imageIndex = 0);
    void SetMetaItemForSaving(std::string_view id, const TMetadataValue& value, std::int32_t imageIndex = 0);
    /// True when a value that is not null is stored under the key.
    bool HasMetaItem(std::string_view id, std::int32_t imageIndex = 0) const;
    bool HasMetaItemForSaving(std::string_view id, std::int32_t imageIndex = 0) const;
    void ClearMetaItems();
    void ClearMetaItemsForSaving();
    /// Replaces the saving list by copies of the loaded items.
    void CopyLoadedMetaItemsForSaving();

    /// The loaded value under the exact key; null when absent.
    TMetadataValue GetMetaById(std::string_view id) const;
    TMetadataValue GetMetaByIdMulti(std::string_view id, std::int32_t imageIndex) const;
    TMetadataValue GetSaveMetaById(std::string_view id) const;
    TMetadataValue GetSaveMetaByIdMulti(std::string_view id, std::int32_t imageIndex) const;
    /// A copy of the loaded item at index in key order; nothing when out of range.
    std::optional<TMetadataItem> GetMetaByIdx(std::int32_t index) const;
    std::int32_t GetMetaItemCount() const;

    /// The stored pixel size in resUnit; a single stored axis serves both.
    /// False only when neither axis is stored.
    bool GetPhysicalPixelSize(TResolutionUnit resUnit, float& xSize, float& ySize, bool metaForSave = false,
                              std::int32_t imageIndex = 0) const;
    /// Stores the pixel size given in resUnit as micrometres per pixel.
    void SetPhysicalPixelSize(TResolutionUnit resUnit, float xSize, float ySize, bool metaForSave = false,
                              std::int32_t imageIndex = 0);

private:
    struct TEntry {
        std::string Key;
        TMetadataItem Item;
    };
    using TItemList = std::vector<TEntry>;  // sorted by key without regard to case

    static void Store(TItemList& list, std::string_view id, const TMetadataValue& value, std::int32_t imageIndex);
    static TMetadataValue Lookup(const TItemList& list, std::string_view key);
    void LockedStore(bool forSaving, std::string_view id, const TMetadataValue& value, std::int32_t imageIndex);
    TMetadataValue LockedLookup(bool forSaving, std::string_view key) const;

    mutable std::mutex m_lock;  // guards both lists
    TItemList m_loadItems;
    TItemList m_saveItems;
};

/// The process's one metadata store, shared by every file format.
TMetadata& GlobalMetadata();

}  // namespace imaging

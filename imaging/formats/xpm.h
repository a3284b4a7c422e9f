#pragma once

// X Window pixmaps: C source text in which each pixel is a run of symbol
// characters and a table maps symbols to colours. Images are always
// A8R8G8B8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "imaging/file_format.h"

namespace imaging {

/// The colour of one colour-table entry while loading.
struct TColorHolder {
    std::uint32_t Color = 0;  // $AARRGGBB
};

/// A small hash table from 32-bit keys to texts of at most 8 characters
/// that enumerates its keys in a fixed order: bucket by bucket (257 of
/// them, by a hash of the key's bytes), each in insertion order. The
/// writer numbers the colours of a picture in that order.
class TSimpleBucketList {
public:
    static constexpr std::size_t kBucketCount = 257;
    static constexpr std::size_t kMaxDataLength = 8;

    TSimpleBucketList();

    /// Adds the key with its text (cut to 8 characters); nothing when the
    /// key is there already.
    void Add(std::uint32_t key, std::string_view data);
    bool Exists(std::uint32_t key) const;
    /// The key's text; empty when the key is absent.
    std::string GetData(std::uint32_t key) const;
    /// Replaces the text of a key that is there; nothing otherwise.
    void SetData(std::uint32_t key, std::string_view data);
    /// The next key in enumeration order and its text; after the last key
    /// the enumeration starts over. False, with nothing set, when empty.
    bool EnumNext(std::uint32_t& key, std::string& data);
    std::int32_t ItemCount() const { return FItemCount; }

    /// The bucket of a key: its bytes in memory order weighed 11, 119, 59
    /// and 1 (for a colour: blue, green, red, alpha), modulo 257.
    static std::size_t BucketOf(std::uint32_t key);

private:
    struct TBucketItem {
        std::uint32_t Key = 0;
        std::string Data;
    };
    using TBucketItemArray = std::vector<TBucketItem>;
    struct TBucket {
        TBucketItemArray Items;
    };
    using TBucketArray = std::vector<TBucket>;

    TBucketItem* Find(std::uint32_t key);
    const TBucketItem* Find(std::uint32_t key) const;

    TBucketArray FBuckets;
    std::int32_t FItemCount = 0;
    std::size_t FABucket = 0;
    std::size_t FAIndex = 0;
    // Where each key lies: a picture of a million colours would otherwise
    // search thousands of items per pixel.
    std::unordered_map<std::uint32_t, std::size_t> m_indexInBucket;
};

class TXPMFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
};

namespace detail {

/// The 92 characters pixel symbols are made of; the one at position p
/// stands for the base-92 digit p.
extern const std::string_view kXpmSymbolAlphabet;

/// The colour of an X Window colour name ($AARRGGBB), compared without
/// regard to case and blanks; "None" and names no table knows give 0
/// (transparent black).
std::uint32_t XpmNamedColor(std::string_view name);

/// The colour of a colour-table entry's value: "#" and 3, 6, 9 or 12 hex
/// digits (read per channel; longer channels keep their top 8 bits) or
/// up to 8 digits read as one number, opaque; else a known name. Raises
/// EImagingError for a "#" value that is no such number.
std::uint32_t ParseXpmColor(std::string_view value);

}  // namespace detail

}  // namespace imaging

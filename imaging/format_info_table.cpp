// The pixel-format table: one row per format id, fixed at compile time and
// read by every thread.

#include <array>
#include <cstring>

#include "imaging/image_data.h"
#include "imaging/pixel_access.h"

namespace imaging {

namespace {

// The arguments are the bit counts of alpha, red, green and blue, with 0 for alpha where a format
// has none. These constants have static storage, so a compile-time row can hold a pointer to one
// and readers can follow it for the life of the program.
constexpr TPixelFormatInfo kX5R1G1B1 = MakePixelFormat(0, 1, 1, 1);
constexpr TPixelFormatInfo kR3G3B2 = MakePixelFormat(0, 3, 3, 2);
constexpr TPixelFormatInfo kR5G6B5 = MakePixelFormat(0, 5, 6, 5);
constexpr TPixelFormatInfo kA1R5G5B5 = MakePixelFormat(1, 5, 5, 5);
constexpr TPixelFormatInfo kA4R4G4B4 = MakePixelFormat(4, 4, 4, 4);
constexpr TPixelFormatInfo kX1R5G5B5 = MakePixelFormat(0, 5, 5, 5);
constexpr TPixelFormatInfo kX4R4G4B4 = MakePixelFormat(0, 4, 4, 4);

// Bits that a row combines with | and MakeInfo splits into separate booleans. Index8 holds kAlpha
// | kIndexed, 2 + 16 = 18, so it comes out with alpha and indexed set and the other three clear.
enum Flags : unsigned {
    kGray = 1u << 0,
    kAlpha = 1u << 1,
    kFloat = 1u << 2,
    kSwapped = 1u << 3,
    kIndexed = 1u << 4,
};

// Selects the function that MakeInfo stores in GetPixelsSize. Standard goes with the rows that
// have a non-zero bytesPerPixel, the other rules with the rows where it is 0.
enum class SizeRule { Standard, Block, BTC, Binary };
// One accessor family: the four per-pixel procedures a row points to.
struct Accessors {
    TGetPixel32Func getPixel32;
    TGetPixelFPFunc getPixelFP;
    TSetPixel32Proc setPixel32;
    TSetPixelFPProc setPixelFP;
};

// Used by the rows that name a nearest format. Code that works on single pixels has to check
// IsSpecial, or the pointers themselves, before calling one, and convert such an image first.
constexpr Accessors kNoAccessors{nullptr, nullptr, nullptr, nullptr};
constexpr Accessors kARGB{ReadPixel32ARGB, ReadPixelFPARGB, WritePixel32ARGB, WritePixelFPARGB};
constexpr Accessors kByte{ReadPixel32Byte, ReadPixelFPByte, WritePixel32Byte, WritePixelFPByte};
// Only the floating-point pair is particular to this family; the 32-bit pair is the general one
// that kAny uses too.
constexpr Accessors kFloat32{ReadPixel32Any, ReadPixelFPFloat32, WritePixel32Any, WritePixelFPFloat32};
constexpr Accessors kAny{ReadPixel32Any, ReadPixelFPAny, WritePixel32Any, WritePixelFPAny};

// The hand-written source of one table entry, from which MakeInfo derives the booleans and
// function pointers. Rows are filled by position, so adding or moving a field here means changing
// each row of kRows to match.
struct FormatRow {
    TImageFormat id;
    const char* name;
    // 0 in the special rows. Width * height * bytesPerPixel would give 0 bytes for them, which is
    // why they need a size rule of their own.
    std::int32_t bytesPerPixel;
    std::int32_t channels;
    // Set for the indexed format alone: 256 entries, as many as an 8-bit index can address.
    std::int32_t paletteEntries;
    unsigned flags;
    // Null when the format has no bit layout of this kind. A non-null pointer is also what turns
    // UsePixelFormat on, so there is no flag to keep in step with it.
    const TPixelFormatInfo* packed;
    // Both rows of a pair have to name each other, so that swapping twice leads back to the start:
    // ifR32G32B32F to ifB32G32R32F and back. kSwapped marks just one of the two.
    TImageFormat twin;     // RB-swapped twin, named from both sides
    // Doubles as the mark of a special format, so naming a format here in a plain row would make
    // that row special as well.
    TImageFormat nearest;  // special rows only: the plain format they convert through
    SizeRule size;
    // Refers to one of the shared constants above. MakeInfo copies the four pointers out, so a
    // finished entry does not depend on its row.
    const Accessors& accessors;
};

// The lookup table has no entry for ifUnknown, so handing an absent twin or nearest format to
// GetFormatInfo gives nullptr.
constexpr TImageFormat kNone = ifUnknown;
constexpr SizeRule kStd = SizeRule::Standard;

// clang-format off
constexpr FormatRow kRows[] = {
//   id                 name              bpp ch  pal  flags                     packed      twin               nearest      size              accessors
    {ifIndex8,          "Index8",           1, 1, 256, kAlpha | kIndexed,        nullptr,    kNone,             kNone,       kStd,             kAny},
    {ifGray8,           "Gray8",            1, 1,   0, kGray,                    nullptr,    kNone,             kNone,       kStd,             kByte},
    {ifA8Gray8,         "A8Gray8",          2, 2,   0, kGray | kAlpha,           nullptr,    kNone,             kNone,       kStd,             kByte},
    {ifGray16,          "Gray16",           2, 1,   0, kGray,                    nullptr,    kNone,             kNone,       kStd,             kAny},
    {ifGray32,          "Gray32",           4, 1,   0, kGray,                    nullptr,    kNone,             kNone,       kStd,             kAny},
    {ifGray64,          "Gray64",           8, 1,   0, kGray,                    nullptr,    kNone,             kNone,       kStd,             kAny},
    {ifA16Gray16,       "A16Gray16",        4, 2,   0, kGray | kAlpha,           nullptr,    kNone,             kNone,       kStd,             kAny},
    {ifX5R1G1B1,        "X5R1G1B1",         1, 3,   0, 0,                        &kX5R1G1B1, kNone,             kNone,       kStd,             kAny},
    {ifR3G3B2,          "R3G3B2",           1, 3,   0, 0,                        &kR3G3B2,   kNone,             kNone,       kStd,             kAny},
    {ifR5G6B5,          "R5G6B5",           2, 3,   0, 0,                        &kR5G6B5,   kNone,             kNone,       kStd,             kAny},
    {ifA1R5G5B5,        "A1R5G5B5",         2, 4,   0, kAlpha,                   &kA1R5G5B5, kNone,             kNone,       kStd,             kAny},
    {ifA4R4G4B4,        "A4R4G4B4",         2, 4,   0, kAlpha,                   &kA4R4G4B4, kNone,             kNone,       kStd,             kAny},
    {ifX1R5G5B5,        "X1R5G5B5",         2, 3,   0, 0,                        &kX1R5G5B5, kNone,             kNone,       kStd,             kAny},
    {ifX4R4G4B4,        "X4R4G4B4",         2, 3,   0, 0,                        &kX4R4G4B4, kNone,             kNone,       kStd,             kAny},
    {ifR8G8B8,          "R8G8B8",           3, 3,   0, 0,                        nullptr,    kNone,             kNone,       kStd,             kByte},
    {ifA8R8G8B8,        "A8R8G8B8",         4, 4,   0, kAlpha,                   nullptr,    kNone,             kNone,       kStd,             kARGB},
    {ifX8R8G8B8,        "X8R8G8B8",         4, 3,   0, 0,                        nullptr,    kNone,             kNone,       kStd,             kByte},
    {ifR16G16B16,       "R16G16B16",        6, 3,   0, 0,                        nullptr,    ifB16G16R16,       kNone,       kStd,             kAny},
    {ifA16R16G16B16,    "A16R16G16B16",     8, 4,   0, kAlpha,                   nullptr,    ifA16B16G16R16,    kNone,       kStd,             kAny},
    {ifB16G16R16,       "B16G16R16",        6, 3,   0, kSwapped,                 nullptr,    ifR16G16B16,       kNone,       kStd,             kAny},
    {ifA16B16G16R16,    "A16B16G16R16",     8, 4,   0, kAlpha | kSwapped,        nullptr,    ifA16R16G16B16,    kNone,       kStd,             kAny},
    {ifR32F,            "R32F",             4, 1,   0, kFloat,                   nullptr,    kNone,             kNone,       kStd,             kFloat32},
    {ifA32R32G32B32F,   "A32R32G32B32F",   16, 4,   0, kAlpha | kFloat,          nullptr,    ifA32B32G32R32F,   kNone,       kStd,             kFloat32},
    {ifA32B32G32R32F,   "A32B32G32R32F",   16, 4,   0, kAlpha | kFloat | kSwapped, nullptr,  ifA32R32G32B32F,   kNone,       kStd,             kFloat32},
    {ifR16F,            "R16F",             2, 1,   0, kFloat,                   nullptr,    kNone,             kNone,       kStd,             kAny},
    {ifA16R16G16B16F,   "A16R16G16B16F",    8, 4,   0, kAlpha | kFloat,          nullptr,    ifA16B16G16R16F,   kNone,       kStd,             kAny},
    {ifA16B16G16R16F,   "A16B16G16R16F",    8, 4,   0, kAlpha | kFloat | kSwapped, nullptr,  ifA16R16G16B16F,   kNone,       kStd,             kAny},
    {ifR32G32B32F,      "R32G32B32F",      12, 3,   0, kFloat,                   nullptr,    ifB32G32R32F,      kNone,       kStd,             kFloat32},
    {ifB32G32R32F,      "B32G32R32F",      12, 3,   0, kFloat | kSwapped,        nullptr,    ifR32G32B32F,      kNone,       kStd,             kFloat32},
    {ifDXT1,            "DXT1",             0, 4,   0, kAlpha,                   nullptr,    kNone,             ifA8R8G8B8,  SizeRule::Block,  kNoAccessors},
    {ifDXT3,            "DXT3",             0, 4,   0, kAlpha,                   nullptr,    kNone,             ifA8R8G8B8,  SizeRule::Block,  kNoAccessors},
    {ifDXT5,            "DXT5",             0, 4,   0, kAlpha,                   nullptr,    kNone,             ifA8R8G8B8,  SizeRule::Block,  kNoAccessors},
    {ifBTC,             "BTC",              0, 1,   0, 0,                        nullptr,    kNone,             ifGray8,     SizeRule::BTC,    kNoAccessors},
    {ifATI1N,           "ATI1N",            0, 1,   0, 0,                        nullptr,    kNone,             ifGray8,     SizeRule::Block,  kNoAccessors},
    {ifATI2N,           "ATI2N",            0, 2,   0, 0,                        nullptr,    kNone,             ifA8R8G8B8,  SizeRule::Block,  kNoAccessors},
    {ifBinary,          "Binary",           0, 1,   0, 0,                        nullptr,    kNone,             ifGray8,     SizeRule::Binary, kNoAccessors},
};
// clang-format on

constexpr TImageFormatInfo MakeInfo(const FormatRow& row) {
    TImageFormatInfo info;
    info.Format = row.id;
    info.Name = row.name;
    info.BytesPerPixel = row.bytesPerPixel;
    info.ChannelCount = row.channels;
    info.PaletteEntries = row.paletteEntries;
    info.HasGrayChannel = (row.flags & kGray) != 0;
    info.HasAlphaChannel = (row.flags & kAlpha) != 0;
    info.IsFloatingPoint = (row.flags & kFloat) != 0;
    info.UsePixelFormat = row.packed != nullptr;
    info.IsRBSwapped = (row.flags & kSwapped) != 0;
    info.RBSwapFormat = row.twin;
    info.IsIndexed = (row.flags & kIndexed) != 0;
    // DXT1 names ifA8R8G8B8 and becomes special; Gray8 holds ifUnknown and does not.
    info.IsSpecial = row.nearest != ifUnknown;
    // The same for each row, so it is fixed here and has no column.
    info.IsPasstrough = false;
    info.PixelFormat = row.packed;
    info.SpecialNearestFormat = row.nearest;
    // Block formats keep the picture's own size too: their size rule gives
    // the edge blocks that reach past it whole.
    info.CheckDimensions = StdCheckDimensions;
    // There is no default case: a new SizeRule needs its own case here, or this function would
    // leave GetPixelsSize unassigned.
    switch (row.size) {
        case SizeRule::Standard: info.GetPixelsSize = StdPixelsSize; break;
        case SizeRule::Block: info.GetPixelsSize = BlockPixelsSize; break;
        case SizeRule::BTC: info.GetPixelsSize = BTCPixelsSize; break;
        case SizeRule::Binary: info.GetPixelsSize = BinaryPixelsSize; break;
    }
    info.GetPixel32 = row.accessors.getPixel32;
    info.GetPixelFP = row.accessors.getPixelFP;
    info.SetPixel32 = row.accessors.setPixel32;
    info.SetPixelFP = row.accessors.setPixelFP;
    return info;
}

constexpr std::size_t kRowCount = std::size(kRows);

// The lambda runs during compilation, so the finished entries exist before any thread starts and
// reading them needs no lock. Entries keep the order of kRows, and their addresses stay valid
// until the program ends.
constexpr std::array<TImageFormatInfo, kRowCount> kInfos = [] {
    std::array<TImageFormatInfo, kRowCount> infos{};
    for (std::size_t i = 0; i < kRowCount; ++i) infos[i] = MakeInfo(kRows[i]);
    return infos;
}();

// Maps a format id straight to its entry, with nullptr for ids that have no row. An id of 256 or
// more would stop the build, because constant evaluation rejects an index outside the array. Of
// two rows with the same id, the later would win.
constexpr std::array<const TImageFormatInfo*, 256> kById = [] {
    std::array<const TImageFormatInfo*, 256> byId{};
    // The loop variable must be a reference: the stored address has to be that of the element in
    // kInfos, not of a copy that ends with the iteration.
    for (const TImageFormatInfo& info : kInfos) byId[info.Format] = &info;
    // Has to follow the loop, since before it the A8R8G8B8 slot is still null. ifDefault shares
    // that entry, so its Format field reads ifA8R8G8B8 and not ifDefault.
    byId[ifDefault] = byId[ifA8R8G8B8];
    return byId;
}();

static_assert(kById[ifDefault]->Format == ifA8R8G8B8);
// The gaps must stay null, because the functions below take a null slot to mean an unknown format.
// 2 and 207 are sample ids without a row.
static_assert(kById[ifUnknown] == nullptr && kById[2] == nullptr && kById[207] == nullptr);
// Checks the derived layout on one case: blue fills bits 0 to 4, so green starts at bit 5; green's
// six bits end at 10, so red's mask is 0x1F << 11 = 0xF800.
static_assert(kById[ifR5G6B5]->PixelFormat->GShift == 5 && kById[ifR5G6B5]->PixelFormat->RBitMask == 0xF800);

}  // namespace

// Gives nullptr for an id without a row. The entry belongs to the table, so callers can keep the
// pointer but must not free it.
const TImageFormatInfo* GetFormatInfo(TImageFormat format) { return kById[format]; }

// Copies the entry out, for callers that want a record of their own instead of a pointer into the
// table.
bool FetchFormatInfo(TImageFormat format, TImageFormatInfo& info) {
    // Cleared before the lookup, so a failed call leaves an empty record and not the values of an
    // earlier one.
    info = TImageFormatInfo{};
    const TImageFormatInfo* row = kById[format];
    if (row == nullptr) return false;
    info = *row;
    return true;
}

// True for ifDefault as well, through its shared entry, and false for ifUnknown.
bool IsFormatKnown(TImageFormat format) { return kById[format] != nullptr; }

// ifDefault shows as "A8R8G8B8", the name in the entry it shares. An id without a row gets a fixed
// text, so the result can go into a message without a check.
std::string FormatDisplayName(TImageFormat format) {
    const TImageFormatInfo* row = kById[format];
    return row != nullptr ? row->Name : "Unknown and unsupported format";
}

}  // namespace imaging

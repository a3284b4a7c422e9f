// GIF: the LZW codec against hand-made code streams and other tools' files,
// interlaced rows, frames and how they are composed, animation metadata,
// and hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/gif.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;
using testing::ToRgba;

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct Code {
    std::int32_t value;
    std::int32_t size;
};

// The codes packed least significant bit first, without sub-blocks.
Bytes PackCodes(const std::vector<Code>& codes) {
    Bytes out;
    std::uint64_t buffer = 0;
    int count = 0;
    for (const Code& c : codes) {
        buffer |= std::uint64_t(c.value) << count;
        count += c.size;
        for (; count >= 8; count -= 8, buffer >>= 8) out.push_back(static_cast<std::uint8_t>(buffer));
    }
    if (count > 0) out.push_back(static_cast<std::uint8_t>(buffer));
    return out;
}

// What DecodeLzwData takes: the minimum code size, then the code bytes.
Bytes LzwData(int minCodeSize, const std::vector<Code>& codes) {
    Bytes data{static_cast<std::uint8_t>(minCodeSize)};
    const Bytes packed = PackCodes(codes);
    data.insert(data.end(), packed.begin(), packed.end());
    return data;
}

// Pixels as codes no decoder can get wrong: single pixels only, with a
// clear code before the table would make the codes grow (each pixel after
// the first adds a string, and the codes grow once the next free code
// reaches twice the clear code).
std::vector<Code> PlainCodes(const Bytes& pixels, int minCodeSize) {
    const int clear = 1 << minCodeSize;
    const int size = minCodeSize + 1;
    std::vector<Code> codes;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % static_cast<std::size_t>(clear - 2) == 0) codes.push_back({clear, size});
        codes.push_back({pixels[i], size});
    }
    codes.push_back({clear + 1, size});
    return codes;
}

// The rows of a height-row picture in the order an interlaced file stores them.
std::vector<int> InterlacedOrder(int height) {
    std::vector<int> rows;
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int row = start; row < height; row += step) rows.push_back(row);
    return rows;
}

// Eight distinct colours: 0 black, 1 red, 2 green, 3 blue, 4 white,
// 5 yellow, 6 cyan, 7 magenta.
const std::vector<std::uint32_t> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                            0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
constexpr std::uint32_t kOpaque = 0xFF000000;

void PutTable(Bytes& b, const std::vector<std::uint32_t>& colors) {
    for (std::uint32_t c : colors)
        b.insert(b.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c)});
}

// A GIF file made block by block; the global table is kColors (three bits).
class GifFile {
public:
    explicit GifFile(std::uint16_t width, std::uint16_t height, bool globalTable = true, std::uint8_t background = 4) {
        const std::string signature = "GIF89a";
        m_bytes.assign(signature.begin(), signature.end());
        Put16(m_bytes, width);
        Put16(m_bytes, height);
        m_bytes.insert(m_bytes.end(), {static_cast<std::uint8_t>(globalTable ? 0xF2 : 0x72), background, 0});
        if (globalTable) PutTable(m_bytes, kColors);
    }
    GifFile& Loops(std::uint16_t repeats) {
        const std::string id = "NETSCAPE2.0";
        m_bytes.insert(m_bytes.end(), {0x21, 0xFF, 11});
        m_bytes.insert(m_bytes.end(), id.begin(), id.end());
        m_bytes.insert(m_bytes.end(), {3, 1});
        Put16(m_bytes, repeats);
        m_bytes.push_back(0);
        return *this;
    }
    // transparent < 0: none.
    GifFile& Control(int disposal, int transparent = -1, std::uint16_t delay = 0) {
        m_bytes.insert(m_bytes.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>((disposal << 2) | (transparent >= 0))});
        Put16(m_bytes, delay);
        m_bytes.insert(m_bytes.end(), {static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0), 0});
        return *this;
    }
    // pixels in display order; data, when given, replaces their LZW data.
    GifFile& Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                   const Bytes& pixels, bool interlaced = false, const Bytes& data = {},
                   const std::vector<std::uint32_t>& localTable = {}) {
        m_bytes.push_back(0x2C);
        Put16(m_bytes, left);
        Put16(m_bytes, top);
        Put16(m_bytes, width);
        Put16(m_bytes, height);
        std::uint8_t packed = interlaced ? 0x40 : 0;
        if (!localTable.empty()) packed |= 0x80 | 2;  // eight entries
        m_bytes.push_back(packed);
        if (!localTable.empty()) PutTable(m_bytes, localTable);
        Bytes stored = pixels;
        if (interlaced && width > 0) {
            stored.clear();
            for (int row : InterlacedOrder(height))
                stored.insert(stored.end(), pixels.begin() + row * width, pixels.begin() + (row + 1) * width);
        }
        const Bytes lzw = data.empty() ? LzwData(3, PlainCodes(stored, 3)) : data;
        m_bytes.push_back(lzw[0]);
        for (std::size_t at = 1; at < lzw.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
            m_bytes.push_back(static_cast<std::uint8_t>(n));
            m_bytes.insert(m_bytes.end(), lzw.begin() + static_cast<std::ptrdiff_t>(at),
                           lzw.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        m_bytes.push_back(0);
        return *this;
    }
    GifFile& Raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes Done() const {
        Bytes file = m_bytes;
        file.push_back(0x3B);
        return file;
    }

private:
    Bytes m_bytes;
};

// Four frames on a red 4 x 2 picture that stays: a green pixel beside a
// transparent one (index 5), cleared afterwards; a blue pixel that restores
// what lay beneath it; a cyan pixel.
Bytes DisposalAnimation() {
    return GifFile(4, 2)
        .Loops(2)
        .Control(1, -1, 7)
        .Frame(0, 0, 4, 2, Bytes(8, 1))
        .Control(2, 5)
        .Frame(1, 0, 2, 1, {2, 5})
        .Control(3)
        .Frame(0, 1, 1, 1, {3})
        .Frame(3, 1, 1, 1, {6})
        .Done();
}

std::uint32_t PixelAt(const TImageData& image, int x, int y) {
    std::uint32_t color = 0;
    std::memcpy(&color, image.Bits.data() + (static_cast<std::size_t>(y) * image.Width + x) * 4, 4);
    return color;
}

// Index8 noise over a palette of 256 distinct colours.
TImageData Noise(std::int32_t width, std::int32_t height, std::uint32_t seed, int colors = 256) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, ifIndex8, image));
    std::mt19937 random(seed);
    for (std::uint8_t& b : image.Bits) b = static_cast<std::uint8_t>(random() % static_cast<std::uint32_t>(colors));
    for (std::size_t i = 0; i < image.Palette.size(); ++i)
        image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 7), 255};
    return image;
}

class GifFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TGIFFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    void TearDown() override {
        format->SetLoadAnimated(true);
        GlobalMetadata().ClearMetaItemsForSaving();
    }

    TDynImageDataArray LoadAll(const Bytes& bytes) {
        TDynImageDataArray images;
        format->LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, false);
        return images;
    }
    Bytes SaveAll(std::span<const TImageData> images) {
        base::TMemoryStream stream;
        EXPECT_TRUE(format->SaveToStream(stream, images, false));
        return stream.Data();
    }
    std::int64_t Meta(std::string_view id, std::int32_t index = 0) {
        const TMetadataValue value = GlobalMetadata().GetMetaByIdMulti(id, index);
        return std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : -1;
    }

    TGIFFileFormat* format = nullptr;
};

TEST_F(GifFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "Graphics Interchange Format");
    EXPECT_EQ(format->MasksText(), "*.gif");
    EXPECT_TRUE(format->IsMultiImageFormat());
    EXPECT_TRUE(format->CanSave());
    struct Case {
        std::string head;
        bool accepted;
    };
    const Case cases[] = {{"GIF87a1234567", true}, {"GIF89a1234567", true}, {"GIF89a123456", false},
                          {"GIF88a1234567", false}, {"gif89a1234567", false}};
    for (const Case& c : cases) {
        Bytes head(c.head.begin(), c.head.end());
        TMemoryHandleRec rec;
        InitMemoryHandle(head.data(), static_cast<std::int64_t>(head.size()), rec);
        TIOContext context{&MemoryIOTable, &rec};
        EXPECT_EQ(format->TestFormat(context), c.accepted) << c.head;
        EXPECT_EQ(rec.Position, 0);
    }
}

TEST_F(GifFormat, LzwDecoding) {
    struct Case {
        const char* name;
        Bytes data;
        std::int32_t width;
        Bytes expected;  // empty: the data is refused
    };
    const Case cases[] = {
        // Without a leading clear code the first code adds no string: the
        // next free code (6) is then 1 followed by 2.
        {"no leading clear code", LzwData(2, {{1, 3}, {2, 3}, {6, 3}, {5, 3}}), 4, {1, 2, 1, 2}},
        // Codes 6 and 7 are each defined by the code that uses them.
        {"code defined by its own use", LzwData(2, {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}}), 6, {1, 1, 1, 1, 1, 1}},
        {"code size 8", LzwData(8, {{256, 9}, {200, 9}, {7, 9}, {258, 9}, {257, 9}}), 4, {200, 7, 200, 7}},
        {"end right after a clear code", LzwData(2, {{4, 3}, {5, 3}}), 2, {0, 0}},
        {"two clear codes in a row", LzwData(2, {{4, 3}, {4, 3}, {2, 3}, {5, 3}}), 2, {2, 0}},
        {"data ends early", LzwData(2, {{4, 3}, {1, 3}, {3, 3}}), 4, {1, 3, 0, 0}},
        {"codes after the last pixel", LzwData(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}}), 2, {1, 2}},
        // Beyond the next free code: the last string once more, as the
        // next free code would be.
        {"code beyond the table", LzwData(2, {{4, 3}, {3, 3}, {7, 3}}), 3, {3, 3, 3}},
        {"first code refers to no string", LzwData(2, {{6, 3}, {1, 3}}), 2, {}},
        {"minimum code size 1", LzwData(1, {{2, 2}, {1, 2}}), 1, {}},
        {"minimum code size 10", LzwData(10, {{1024, 11}, {1, 11}}), 1, {}},
        {"no data at all", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels(static_cast<std::size_t>(c.width), 0);
        if (c.expected.empty()) {
            EXPECT_THROW(detail::DecodeLzwData(c.data, pixels.data(), false, 1, c.width), EImagingError);
        } else {
            detail::DecodeLzwData(c.data, pixels.data(), false, 1, c.width);
            EXPECT_EQ(pixels, c.expected);
        }
    }
}

// Without clear codes the codes grow from 3 to 12 bits as the table fills;
// a full table takes no more strings and the codes stay at 12 bits until a
// clear code starts again at 3.
TEST_F(GifFormat, CodesGrowToTwelveBitsAndAFullTableKeepsThem) {
    std::vector<Code> codes{{4, 3}};
    Bytes expected;
    int nextFree = 6;
    for (int i = 0; i < 5000; ++i) {
        int size = 0;
        while ((1 << size) <= std::min(nextFree, 4095)) ++size;
        const int pixel = (i * 7 + i / 3) % 4;
        codes.push_back({pixel, size});
        expected.push_back(static_cast<std::uint8_t>(pixel));
        if (i > 0 && nextFree < 4096) ++nextFree;
    }
    codes.push_back({4, 12});
    codes.push_back({2, 3});
    codes.push_back({5, 3});
    expected.push_back(2);
    Bytes pixels(expected.size(), 9);
    detail::DecodeLzwData(LzwData(2, codes), pixels.data(), false, 1, static_cast<std::int32_t>(pixels.size()));
    EXPECT_EQ(pixels, expected);
}

TEST_F(GifFormat, LzwEncoding) {
    // The smallest stream: clear, the pixel, end, 9 bits each.
    const std::uint8_t pixel = 7;
    Bytes out;
    detail::EncodeLzwData(&pixel, 1, 1, out);
    EXPECT_EQ(out, (Bytes{8, 4, 0x00, 0x0F, 0x04, 0x04, 0}));

    // Every picture comes back; noise of 300 x 300 outgrows the table many
    // times, a flat picture makes the longest strings.
    struct Case {
        const char* name;
        TImageData image;
    };
    Case cases[] = {{"1 x 1", Noise(1, 1, 1)},           {"1 x 1000", Noise(1, 1000, 2)},
                    {"300 x 300 noise", Noise(300, 300, 3)}, {"300 x 300 of 4 colours", Noise(300, 300, 4, 4)},
                    {"300 x 300 flat", Noise(300, 300, 5, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes lzw;
        detail::EncodeLzwData(c.image.Bits.data(), c.image.Height, c.image.Width, lzw);
        // Sub-blocks of 255 bytes, a shorter last one and the terminator.
        Bytes data{lzw[0]};
        std::size_t at = 1;
        while (lzw.at(at) != 0) {
            ASSERT_LE(at + 1 + lzw[at], lzw.size());
            if (at + 1 + lzw[at] < lzw.size() - 1) {
                EXPECT_EQ(lzw[at], 255);
            }
            data.insert(data.end(), lzw.begin() + static_cast<std::ptrdiff_t>(at + 1),
                        lzw.begin() + static_cast<std::ptrdiff_t>(at + 1 + lzw[at]));
            at += 1 + lzw[at];
        }
        EXPECT_EQ(at, lzw.size() - 1);
        Bytes decoded(c.image.Bits.size(), 0);
        detail::DecodeLzwData(data, decoded.data(), false, c.image.Height, c.image.Width);
        EXPECT_EQ(decoded, c.image.Bits);
    }
}

TEST_F(GifFormat, InterlacedRows) {
    for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE(height);
        std::vector<int> visited;
        std::int32_t pass = 0;
        for (int row = 0; row < height; row = detail::NextInterlacedRow(row, height, pass)) visited.push_back(row);
        EXPECT_EQ(visited, InterlacedOrder(height));
        if (height == 1) {
            EXPECT_EQ(pass, 3);
        }

        Bytes pixels;
        for (int i = 0; i < 3 * height; ++i) pixels.push_back(static_cast<std::uint8_t>(i % 8));
        format->SetLoadAnimated(false);
        const TDynImageDataArray images = LoadAll(GifFile(3, 9).Frame(0, 0, 3, height, pixels, true).Done());
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].Bits, pixels);
    }
}

TEST_F(GifFormat, FramesAndTheirMetadata) {
    // Repeats 3 mean 4 plays; a delay of 7 hundredths is 70 ms.
    const Bytes file = GifFile(6, 4)
                           .Loops(3)
                           .Control(1, -1, 7)
                           .Frame(0, 0, 6, 4, Bytes(24, 1))
                           .Control(1, -1, 12)
                           .Frame(1, 1, 0, 2, Bytes(12, 2))  // width 0: as wide as the screen
                           .Frame(2, 1, 3, 1, {3, 3, 3})
                           .Done();
    format->SetLoadAnimated(false);
    TDynImageDataArray raw = LoadAll(file);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(Meta("AnimationLoops"), 4);
    EXPECT_EQ(Meta("FrameDelay", 0), 70);
    EXPECT_EQ(Meta("FrameDelay", 1), 120);
    EXPECT_EQ(Meta("FrameDelay", 2), -1);
    const std::pair<int, int> sizes[] = {{6, 4}, {6, 2}, {3, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(raw[i].Format, ifIndex8);
        EXPECT_EQ(raw[i].Width, sizes[i].first);
        EXPECT_EQ(raw[i].Height, sizes[i].second);
    }
    EXPECT_EQ(raw[2].Palette[3], (TColor32Rec{255, 0, 0, 255}));

    // Composed, the second frame overhangs the screen, so the canvas grows.
    format->SetLoadAnimated(true);
    TDynImageDataArray composed = LoadAll(file);
    ASSERT_EQ(composed.size(), 3u);
    EXPECT_EQ(composed[0].Format, ifA8R8G8B8);
    EXPECT_EQ(composed[2].Width, 7);
    EXPECT_EQ(composed[2].Height, 4);
    EXPECT_EQ(PixelAt(composed[2], 6, 2), kOpaque | kColors[2]);
    EXPECT_EQ(PixelAt(composed[2], 3, 1), kOpaque | kColors[3]);

    // Repeats 0 mean for ever, which the item says with 0; the one-image
    // loaders read the first frame only.
    TDynImageDataArray first;
    const Bytes forever = GifFile(1, 1).Loops(0).Frame(0, 0, 1, 1, {5}).Frame(0, 0, 1, 1, {6}).Done();
    ASSERT_TRUE(format->LoadFromMemory(forever.data(), static_cast<std::int64_t>(forever.size()), first, true));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(PixelAt(first[0], 0, 0), kOpaque | kColors[5]);
    EXPECT_EQ(Meta("AnimationLoops"), 0);
}

// Each frame is drawn over what the one before left after its disposal.
TEST_F(GifFormat, ComposesFramesByTheirDisposal) {
    const std::uint32_t red = kOpaque | kColors[1], white = kOpaque | kColors[4];
    const std::uint32_t clearYellow = kColors[5];  // the transparent entry, alpha 0
    const TDynImageDataArray frames = LoadAll(DisposalAnimation());
    ASSERT_EQ(frames.size(), 4u);
    using Row = std::vector<std::uint32_t>;
    auto rows = [](const TImageData& image) {
        std::vector<Row> result(2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) result[y].push_back(PixelAt(image, x, y));
        return result;
    };
    const std::uint32_t green = kOpaque | kColors[2], blue = kOpaque | kColors[3], cyan = kOpaque | kColors[6];
    EXPECT_EQ(rows(frames[0]), (std::vector<Row>{{red, red, red, red}, {red, red, red, red}}));
    EXPECT_EQ(rows(frames[1]), (std::vector<Row>{{red, green, red, red}, {red, red, red, red}}));
    // Frame 1 cleared to its transparent colour, frame 2 drawn.
    EXPECT_EQ(rows(frames[2]), (std::vector<Row>{{red, clearYellow, clearYellow, red}, {blue, red, red, red}}));
    // Frame 2 restored what lay beneath it.
    EXPECT_EQ(rows(frames[3]), (std::vector<Row>{{red, clearYellow, clearYellow, red}, {red, red, red, cyan}}));

    // Without transparency a cleared frame shows the background entry (4,
    // white); a first frame with transparency starts from clear pixels.
    const TDynImageDataArray cleared = LoadAll(
        GifFile(2, 1).Control(2).Frame(0, 0, 1, 1, {1}).Frame(1, 0, 1, 1, {2}).Done());
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(PixelAt(cleared[0], 1, 0), white);
    EXPECT_EQ(PixelAt(cleared[1], 0, 0), white);
    const TDynImageDataArray clearStart = LoadAll(GifFile(2, 1).Control(0, 7).Frame(1, 0, 1, 1, {1}).Done());
    ASSERT_EQ(clearStart.size(), 1u);
    EXPECT_EQ(PixelAt(clearStart[0], 0, 0), kColors[7]);
}

TEST_F(GifFormat, PalettesOfFrames) {
    format->SetLoadAnimated(false);
    // A local table replaces the global one; without either, index i is
    // red 3 bits, green 3 bits, blue 2 bits.
    const TDynImageDataArray local =
        LoadAll(GifFile(1, 1).Frame(0, 0, 1, 1, {0}, false, {}, {0x123456, 1, 2, 3, 4, 5, 6, 7}).Done());
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].Palette[0], (TColor32Rec{0x56, 0x34, 0x12, 255}));
    const TDynImageDataArray none = LoadAll(GifFile(1, 1, false).Frame(0, 0, 1, 1, {0}).Done());
    ASSERT_EQ(none.size(), 1u);
    TPalette32 bits(256);
    FillBitsPalette(bits.data(), 8, 3, 3, 2, 255);
    EXPECT_EQ(none[0].Palette, bits);
}

TEST_F(GifFormat, SavedFilesHeaderAndMetadata) {
    TImageData images[2];
    ASSERT_TRUE(CreateImageData(10, 30, ifIndex8, images[0]));
    ASSERT_TRUE(CreateImageData(20, 5, ifR8G8B8, images[1]));
    images[1].Bits[4] = 200;
    GlobalMetadata().SetMetaItemForSaving("AnimationLoops", std::int64_t{4});
    GlobalMetadata().SetMetaItemForSaving("FrameDelay", std::int64_t{75}, 1);
    const Bytes file = SaveAll(images);
    // The screen covers both images.
    EXPECT_EQ(file[6] | (file[7] << 8), 20);
    EXPECT_EQ(file[8] | (file[9] << 8), 30);
    EXPECT_EQ(file[10], 0x70);
    // 4 plays are 3 repeats.
    EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 27), "NETSCAPE2.0");
    EXPECT_EQ(file[29] | (file[30] << 8), 3);
    // Without an item the delay is 65; 75 ms is 7 hundredths.
    EXPECT_EQ(file[36] | (file[37] << 8), 65);
    format->SetLoadAnimated(false);
    TDynImageDataArray loaded = LoadAll(file);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Bits, images[0].Bits);
    EXPECT_EQ(Meta("FrameDelay", 0), 650);
    EXPECT_EQ(Meta("FrameDelay", 1), 70);
    EXPECT_EQ(Meta("AnimationLoops"), 4);
    EXPECT_EQ(loaded[1].Width, 20);
    EXPECT_EQ(ToRgba(loaded[1]), ToRgba(images[1]));

    // For ever is written as 0 repeats; one play is a file without the block.
    struct Case {
        std::int64_t plays;
        int written;  // -1: no block
    };
    for (const Case& c : {Case{0, 0}, Case{1, -1}, Case{2, 1}, Case{100000, 65535}}) {
        GlobalMetadata().SetMetaItemForSaving("AnimationLoops", c.plays);
        const Bytes one = testing::SaveToBytes(*format, images[0]);
        const bool hasBlock = one[13] == 0x21 && one[14] == 0xFF;
        ASSERT_EQ(hasBlock, c.written >= 0) << c.plays;
        if (hasBlock) {
            EXPECT_EQ(one[29] | (one[30] << 8), c.written) << c.plays;
        }
    }
}

TEST_F(GifFormat, SidesBeyondSixteenBitsAreNotSaved) {
    TImageData wide;
    ASSERT_TRUE(CreateImageData(70000, 1, ifIndex8, wide));
    base::TMemoryStream stream;
    EXPECT_FALSE(format->SaveToStream(stream, std::span<const TImageData>(&wide, 1), true));
    EXPECT_EQ(stream.Size(), 0);
}

// Frames that cannot be decoded or placed are left out; the others load,
// and the first names what was damaged.
TEST_F(GifFormat, BrokenFramesAreLeftOut) {
    format->SetLoadAnimated(false);
    struct Case {
        const char* name;
        Bytes file;
        std::size_t frames;
        std::string_view damage = {};
    };
    const Case cases[] = {
        {"minimum code size 1", GifFile(2, 1).Frame(0, 0, 2, 1, {}, false, LzwData(1, {{2, 2}, {1, 2}})).Frame(0, 0, 2, 1, {1, 2}).Done(), 1, kDamageCorrupt},
        {"minimum code size 10", GifFile(2, 1).Frame(0, 0, 2, 1, {1, 2}).Frame(0, 0, 2, 1, {}, false, LzwData(10, {{1024, 11}})).Done(), 1, kDamageCorrupt},
        {"codes end before the frame is full", GifFile(3, 1).Frame(0, 0, 3, 1, {}, false, LzwData(2, {{4, 3}, {1, 3}, {5, 3}})).Done(), 1, kDamageCorrupt},
        {"first code refers to no string", GifFile(2, 1).Frame(0, 0, 2, 1, {}, false, LzwData(3, {{10, 4}})).Done(), 0},
        {"frame placed beyond the screen", GifFile(2, 1).Frame(4, 0, 1, 1, {1}).Frame(0, 0, 1, 1, {1}).Done(), 1},
        {"zero-sized frame on a zero screen", GifFile(0, 0).Frame(0, 0, 0, 0, {}).Done(), 0},
        {"file ends inside a frame", [] {
             Bytes b = GifFile(3, 1).Frame(0, 0, 3, 1, {1, 2, 3}).Done();
             b.erase(b.end() - 4, b.end());
             return b;
         }(), 1, kDamageEndsEarly},
        {"stray bytes before the first block", GifFile(1, 1).Raw({0, 7}).Frame(0, 0, 1, 1, {1}).Done(), 1},
        {"empty graphic control block", GifFile(1, 1).Raw({0x21, 0xF9, 0}).Frame(0, 0, 1, 1, {1}).Done(), 1},
        {"other extensions", GifFile(1, 1).Raw({0x21, 0xFE, 2, 'h', 'i', 0, 0x21, 0x77, 1, 0, 0}).Frame(0, 0, 1, 1, {1}).Done(), 1},
    };
    for (const Case& c : cases) {
        TDynImageDataArray images;
        EXPECT_NO_THROW(format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, false))
            << c.name;
        EXPECT_EQ(images.size(), c.frames) << c.name;
        if (!images.empty()) {
            EXPECT_EQ(images[0].Damage, c.damage) << c.name;
        }
    }
    // A screen side of 0 says nothing: frames keep their own size.
    const TDynImageDataArray own = LoadAll(GifFile(0, 0).Frame(0, 0, 3, 2, Bytes(6, 1)).Done());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Width, 3);
    EXPECT_EQ(own[0].Height, 2);
}

// Small files that ask for huge canvases or endless frames: refused with a
// message before anything of that size is allocated, or loaded within bounds.
TEST_F(GifFormat, CanvasAndFramesStayWithinTheLoadBudget) {
    constexpr std::size_t kSmall = 16u << 20;
    auto refusal = [&](const Bytes& file, bool onlyFirst) {
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        std::string message;
        try {
            format->LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images, onlyFirst);
        } catch (const EImagingError& e) {
            message = e.what();
        }
        EXPECT_LT(testsupport::LargestAllocation(), kSmall);
        return message;
    };
    const Bytes hugeScreen = GifFile(65535, 65535).Frame(0, 0, 2, 2, {1, 2, 3, 4}).Done();
    EXPECT_NE(refusal(hugeScreen, true).find("65535 x 65535"), std::string::npos);
    format->SetLoadAnimated(false);
    EXPECT_EQ(LoadAll(hugeScreen).size(), 1u);
    format->SetLoadAnimated(true);

    GifFile many(200, 200);
    for (int i = 0; i < 10000; ++i) many.Control(1).Frame(static_cast<std::uint16_t>(i % 200), 0, 1, 1, {1});
    const Bytes manyFrames = many.Done();
    EXPECT_NE(refusal(manyFrames, false).find("frames on a canvas of 200 x 200"), std::string::npos);
    TDynImageDataArray first;
    ASSERT_TRUE(format->LoadFromMemory(manyFrames.data(), static_cast<std::int64_t>(manyFrames.size()), first, true));
    EXPECT_EQ(first.size(), 1u);

    GifFile tiny(1, 1);
    for (int i = 0; i < 10000; ++i) tiny.Frame(0, 0, 1, 1, {static_cast<std::uint8_t>(i % 8)});
    const TDynImageDataArray all = LoadAll(tiny.Done());
    ASSERT_EQ(all.size(), 10000u);
    EXPECT_EQ(PixelAt(all[9999], 0, 0), kOpaque | kColors[9999 % 8]);
}

// Files of other writers: code sizes 2 to 8 (from the number of colours),
// interlaced pictures of every height up to 9.
TEST_F(GifFormat, LoadsImageMagickFiles) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    struct Case {
        std::string options;
        int minCodeSize;  // 0: any
    };
    std::vector<Case> cases;
    for (int bits = 1; bits <= 8; ++bits)
        cases.push_back({"-size 37x23 plasma:fractal -seed 3 -colors " + std::to_string(1 << bits), std::max(bits, 2)});
    for (int height = 1; height <= 9; ++height)
        cases.push_back({"-size 5x" + std::to_string(height) + " plasma:fractal -seed 4 -colors 16 -interlace GIF", 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string gif = dir.File("their.gif");
        ASSERT_EQ(testsupport::RunCommand("convert " + c.options + " " + gif + " >/dev/null 2>&1"), 0);
        ASSERT_EQ(testsupport::RunCommand("convert " + gif + " -depth 8 RGBA:" + dir.File("ref.rgba")), 0);
        const Bytes file = testsupport::ReadAll(gif);
        const std::size_t table = (file[10] & 0x80) != 0 ? (2u << (file[10] & 7)) * 3 : 0;
        std::size_t at = 13 + table;
        while (file.at(at) == 0x21) {  // extensions before the frame
            at += 2;
            while (file.at(at) != 0) at += file[at] + 1u;
            ++at;
        }
        const std::size_t local = (file.at(at + 9) & 0x80) != 0 ? (2u << (file[at + 9] & 7)) * 3 : 0;
        if (c.minCodeSize > 0) {
            EXPECT_EQ(file.at(at + 10 + local), c.minCodeSize);
        }
        const TDynImageDataArray images = LoadAll(file);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(ToRgba(images[0]), testsupport::ReadAll(dir.File("ref.rgba")));
    }
}

// An animation of frames at offsets that stay, and one that restores what
// lay beneath it, composed as the other tool composes it.
TEST_F(GifFormat, ComposesImageMagickAnimationsAsItDoes) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string gif = dir.File("anim.gif");
    const std::string make = "convert -dispose none -size 16x12 xc:navy "
                             "-dispose previous -page +3+2 -size 5x4 xc:orange "
                             "-dispose none -page +8+6 -size 6x5 xc:lime "
                             "-page +1+1 -size 3x3 plasma:fractal -seed 9 -colors 8 " + gif + " >/dev/null 2>&1";
    ASSERT_EQ(testsupport::RunCommand(make), 0);
    ASSERT_EQ(testsupport::RunCommand("convert " + gif + " -coalesce -depth 8 RGBA:" + dir.File("ref.rgba")), 0);
    const TDynImageDataArray frames = LoadAll(testsupport::ReadAll(gif));
    ASSERT_EQ(frames.size(), 4u);
    Bytes ours;
    for (const TImageData& frame : frames) {
        const Bytes rgba = ToRgba(frame);
        ours.insert(ours.end(), rgba.begin(), rgba.end());
    }
    EXPECT_EQ(ours, testsupport::ReadAll(dir.File("ref.rgba")));
}

// Our files read the same in other readers: one pixel, one column, and
// noise that outgrows the code table many times.
TEST_F(GifFormat, SavedFilesReadTheSameInOtherTools) {
    testsupport::TempDir dir;
    const char* readers[] = {"convert", "gm convert"};
    TImageData cases[] = {Noise(1, 1, 7), Noise(1, 77, 8), Noise(300, 300, 9)};
    for (const TImageData& image : cases) {
        SCOPED_TRACE(std::to_string(image.Width) + " x " + std::to_string(image.Height));
        testsupport::WriteAll(dir.File("ours.gif"), testing::SaveToBytes(*format, image));
        for (const char* reader : readers) {
            const std::string program = std::string(reader).substr(0, std::string(reader).find(' '));
            if (!testsupport::HaveTool(program)) continue;
            SCOPED_TRACE(reader);
            const std::string ref = dir.File("ref.rgba");
            ASSERT_EQ(testsupport::RunCommand(std::string(reader) + " " + dir.File("ours.gif") + " -depth 8 RGBA:" + ref),
                      0);
            EXPECT_EQ(testsupport::ReadAll(ref), ToRgba(image));
        }
    }
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(GifFormat, DISABLED_WriteFuzzSeeds) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_gif_load/";
    testsupport::WriteAll(dir + "single.gif", testing::SaveToBytes(*format, Noise(5, 3, 1, 16)));
    testsupport::WriteAll(dir + "disposal.gif", DisposalAnimation());
    testsupport::WriteAll(dir + "interlaced.gif",
                          GifFile(3, 5).Frame(0, 0, 3, 5, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6}, true).Done());
    testsupport::WriteAll(dir + "no_clear.gif",
                          GifFile(4, 1, false).Frame(0, 0, 4, 1, {}, false, LzwData(2, {{1, 3}, {2, 3}, {6, 3}, {5, 3}})).Done());
}

}  // namespace
}  // namespace imaging

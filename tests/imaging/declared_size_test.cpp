// Small files that declare huge pictures: every loader refuses them with a
// message naming the declared size, before it allocates anything of that
// size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/formats/dds.h"
#include "imaging/formats/gif.h"
#include "imaging/formats/jpeg.h"
#include "imaging/formats/jpeg2000.h"
#include "imaging/formats/pcx.h"
#include "imaging/formats/png.h"
#include "imaging/formats/portable_maps.h"
#include "imaging/formats/psd.h"
#include "imaging/formats/radiance_hdr.h"
#include "imaging/formats/targa.h"
#include "imaging/formats/tiff.h"
#include "imaging/formats/xpm.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"
#include "imaging/options.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/png_test_files.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;

constexpr std::size_t kSmallAllocation = 16u << 20;

void Put16LE(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void Put32LE(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16LE(b, at, v);
    Put16LE(b, at + 2, v >> 16);
}

Bytes BmpDeclaring(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t compression,
                   std::size_t fileSize) {
    Bytes b(fileSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    const std::uint32_t paletteBytes = bitCount <= 8 ? (4u << bitCount) : 0;
    Put32LE(b, 10, 54 + paletteBytes);
    Put32LE(b, 14, 40);
    Put32LE(b, 18, static_cast<std::uint32_t>(width));
    Put32LE(b, 22, static_cast<std::uint32_t>(height));
    Put16LE(b, 26, 1);
    Put16LE(b, 28, bitCount);
    Put32LE(b, 30, compression);
    return b;
}

// A real small JPEG (of a 16 x 16 picture in format, progressive when
// asked) whose frame header is changed to declare width x height.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height, TImageFormat format = ifR8G8B8,
                    bool progressive = false) {
    TImageData picture;
    EXPECT_TRUE(CreateImageData(16, 16, format, picture));
    EXPECT_TRUE(PushImagingOptions());
    SetImagingOption(OptionJpegProgressive, progressive ? 1 : 0);
    Bytes jpeg = testing::SaveToBytes(*FindFileFormatByClass<TJpegFileFormat>(), picture);
    PopImagingOptions();
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Puts a comment of padding bytes after the start of a JPEG.
void PadJpeg(Bytes& jpeg, std::size_t padding) {
    Bytes comment = {0xFF, 0xFE, static_cast<std::uint8_t>((padding + 2) >> 8), static_cast<std::uint8_t>(padding + 2)};
    comment.resize(comment.size() + padding, ' ');
    jpeg.insert(jpeg.begin() + 2, comment.begin(), comment.end());
}

TEST(DeclaredImageSize, TinyFilesDeclaringHugePicturesAreRefusedBeforeAllocating) {
    InitImagingLibrary();
    TImageFileFormat* bmp = FindFileFormatByClass<TBitmapFileFormat>();
    TImageFileFormat* jpeg = FindFileFormatByClass<TJpegFileFormat>();
    struct Case {
        const char* name;
        TImageFileFormat* format;
        Bytes file;
        const char* declared;
    };
    const Case cases[] = {
        {"24-bit bitmap over the pixel limit", bmp, BmpDeclaring(851968, 1792, 24, 0, 170), "851968 x 1792"},
        {"RLE4 bitmap over the pixel limit", bmp, BmpDeclaring(60000, 30000, 4, 2, 264), "60000 x 30000"},
        // Under the pixel limit, but the file holds less than one row.
        {"24-bit bitmap without a whole row", bmp, BmpDeclaring(10000, 10000, 24, 0, 200), "at least 30000"},
        {"JPEG too short for its blocks", jpeg, JpegDeclaring(12000, 12000), "12000 x 12000"},
    };
    for (const Case& c : cases) {
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        std::string message;
        try {
            c.format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true);
        } catch (const EImagingError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.declared), std::string::npos) << c.name << ": " << message;
        EXPECT_LT(testsupport::LargestAllocation(), kSmallAllocation) << c.name;
        EXPECT_TRUE(images.empty()) << c.name;
    }
}

// A zlib stream of one fixed-code deflate block holding count zero bytes
// (rounded up to a whole number of 258-byte matches after the first): the
// densest data deflate has, about 1032 bytes for each byte.
Bytes ZlibOfZeros(std::size_t count) {
    Bytes out = {0x78, 0x01};
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint32_t value, int length) {  // least significant bit first
        acc |= value << bits;
        bits += length;
        for (; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<std::uint8_t>(acc));
    };
    auto putCode = [&](std::uint32_t code, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
    };
    put(1, 1);           // the last block
    put(1, 2);           // fixed codes
    putCode(0x30, 8);    // literal 0
    std::size_t produced = 1;
    for (; produced < count; produced += 258) {
        putCode(0xC5, 8);  // length 258
        putCode(0, 5);     // distance 1
    }
    putCode(0, 7);  // end of block
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
    testing::PutBE32(out, static_cast<std::uint32_t>((produced % 65521) << 16 | 1));
    return out;
}

// An animated PNG of grey frames (fcTL width, height, x, y each) on a
// width x height IHDR canvas; every frame's data is one row of zeros.
Bytes GreyAnimation(std::uint32_t width, std::uint32_t height,
                    const std::vector<std::array<std::uint32_t, 4>>& frames) {
    using testing::Chunk;
    Bytes actl;
    testing::PutBE32(actl, static_cast<std::uint32_t>(frames.size()));
    testing::PutBE32(actl, 0);
    std::vector<Bytes> chunks = {Chunk("IHDR", testing::Ihdr(width, height, 8, 0)), Chunk("acTL", actl)};
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Bytes fctl;
        testing::PutBE32(fctl, sequence++);
        for (std::uint32_t v : frames[i]) testing::PutBE32(fctl, v);
        fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});
        chunks.push_back(Chunk("fcTL", fctl));
        const Bytes data = ZlibOfZeros(frames[i][0] + 1);
        if (i == 0) {
            chunks.push_back(Chunk("IDAT", data));
        } else {
            Bytes fdat;
            testing::PutBE32(fdat, sequence++);
            chunks.push_back(Chunk("fdAT", testing::Concat(fdat, data)));
        }
    }
    chunks.push_back(Chunk("IEND", {}));
    return testing::File(testing::kPngSig, chunks);
}

// A GIF of a width x height screen and one-colour frames (x, y, width,
// height each) whose data is a single pixel.
Bytes GifOfDots(std::uint16_t width, std::uint16_t height, const std::vector<std::array<std::uint16_t, 4>>& frames) {
    Bytes b = testing::TextBytes("GIF89a");
    b.resize(13, 0);
    Put16LE(b, 6, width);
    Put16LE(b, 8, height);
    b[10] = 0x80;  // a global table of two entries
    b.insert(b.end(), {0, 0, 0, 255, 255, 255});
    for (const auto& f : frames) {
        const std::size_t at = b.size();
        b.resize(at + 10, 0);
        b[at] = 0x2C;
        for (std::size_t i = 0; i < 4; ++i) Put16LE(b, at + 1 + 2 * i, f[i]);
        b.insert(b.end(), {2, 2, 0x44, 0x01, 0});  // clear, 0, end in 3-bit codes
    }
    b.push_back(0x3B);
    return b;
}

Bytes PsdDeclaring(std::uint32_t width, std::uint32_t height, std::size_t dataBytes) {
    Bytes b = testing::TextBytes("8BPS");
    testing::PutBE16(b, 1);
    b.resize(12, 0);
    testing::PutBE16(b, 1);  // one channel
    testing::PutBE32(b, height);
    testing::PutBE32(b, width);
    testing::PutBE16(b, 8);
    testing::PutBE16(b, 1);  // greyscale
    b.resize(b.size() + 12 + 2 + dataBytes, 0);  // three empty sections, raw data
    return b;
}

// The MHDR chunk of an MNG of width x height frames.
Bytes MhdrChunk(std::uint32_t width, std::uint32_t height) {
    Bytes mhdr;
    testing::PutBE32(mhdr, width);
    testing::PutBE32(mhdr, height);
    mhdr.resize(28, 0);
    return testing::Chunk("MHDR", mhdr);
}

Bytes MngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    return testing::File(testing::kMngSig, {MhdrChunk(width, height), testing::Chunk("MEND", {})});
}

Bytes DdsDeclaring(std::uint32_t width, std::uint32_t height, std::size_t dataBytes) {
    Bytes b(128 + dataBytes, 0);
    b[0] = 'D';
    b[1] = 'D';
    b[2] = 'S';
    b[3] = ' ';
    Put32LE(b, 4, 124);
    Put32LE(b, 8, 0x100F);  // caps, height, width, pitch, pixel format
    Put32LE(b, 12, height);
    Put32LE(b, 16, width);
    Put32LE(b, 20, width * 4);
    Put32LE(b, 76, 32);
    Put32LE(b, 80, 0x41);  // RGB with alpha
    Put32LE(b, 88, 32);
    Put32LE(b, 92, 0x00FF0000);
    Put32LE(b, 96, 0x0000FF00);
    Put32LE(b, 100, 0x000000FF);
    Put32LE(b, 104, 0xFF000000);
    Put32LE(b, 108, 0x1000);
    return b;
}

Bytes TargaRleDeclaring(std::uint16_t width, std::uint16_t height, std::size_t dataBytes) {
    Bytes b(18 + dataBytes, 0);
    b[2] = 10;  // run-length true colour
    Put16LE(b, 12, width);
    Put16LE(b, 14, height);
    b[16] = 24;
    b[17] = 0x20;
    for (std::size_t at = 18; at + 4 <= b.size(); at += 4) b[at] = 0xFF;  // runs of 128 black pixels
    return b;
}

Bytes PcxRleDeclaring(std::uint16_t width, std::uint16_t height, std::size_t dataBytes) {
    Bytes b(128 + dataBytes, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    Put16LE(b, 8, width - 1);
    Put16LE(b, 10, height - 1);
    b[65] = 1;
    Put16LE(b, 66, width);
    Put16LE(b, 68, 1);
    for (std::size_t at = 128; at + 2 <= b.size(); at += 2) b[at] = 0xFF;  // runs of 63 zeros
    return b;
}

Bytes HdrRleDeclaring(std::int32_t width, std::int32_t height, std::size_t dataBytes) {
    Bytes b = testing::TextBytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                                 std::to_string(width) + "\n");
    b.insert(b.end(), {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)});
    for (std::size_t i = 0; i < dataBytes; i += 2) b.insert(b.end(), {255, 0});  // runs of 127
    return b;
}

Bytes XpmOfEmptyRows(std::int32_t width, std::int32_t height) {
    std::string text = "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(width) + " " + std::to_string(height) +
                       " 1 1\",\n\". c #000000\",\n";
    for (std::int32_t y = 0; y < height; ++y) text += "\"\",\n";
    return testing::TextBytes(text + "};\n");
}

struct TiffLayout {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t Bits = 8;
    std::uint16_t Compression = 1;
    std::uint16_t Photometric = 1;
    std::size_t DataBytes = 0;
    // Where the one strip starts: right after the directory (and colour
    // map), or at the file's first byte.
    bool StripAtStart = false;
};

// A one-sample TIFF of one strip whose byte count claims the whole
// picture while the file holds DataBytes of data; a palette picture
// carries its colour map after the directory.
Bytes TiffOf(const TiffLayout& t) {
    const bool palette = t.Photometric == 3;
    const std::uint32_t mapBytes = palette ? 6u << t.Bits : 0;
    const std::size_t count = palette ? 10 : 9;
    const std::size_t mapAt = 8 + 2 + count * 12 + 4;
    const std::size_t dataAt = mapAt + mapBytes;
    const std::uint32_t stripAt = t.StripAtStart ? 0 : static_cast<std::uint32_t>(dataAt);
    const std::uint32_t claimed = t.StripAtStart ? static_cast<std::uint32_t>(dataAt + t.DataBytes)
                                                 : (t.Width * t.Bits + 7) / 8 * t.Height;
    const std::uint32_t entries[][3] = {{256, 4, t.Width},       {257, 4, t.Height},        {258, 3, t.Bits},
                                        {259, 3, t.Compression}, {262, 3, t.Photometric},   {273, 4, stripAt},
                                        {277, 3, 1},             {278, 4, t.Height},        {279, 4, claimed},
                                        {320, 3, static_cast<std::uint32_t>(mapAt)}};
    Bytes b(dataAt + t.DataBytes, 0);
    b[0] = 'I';
    b[1] = 'I';
    Put16LE(b, 2, 42);
    Put32LE(b, 4, 8);
    Put16LE(b, 8, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 10 + i * 12;
        Put16LE(b, at, entries[i][0]);
        Put16LE(b, at + 2, entries[i][1]);
        Put32LE(b, at + 4, entries[i][0] == 320 ? mapBytes / 2 : 1);
        if (entries[i][1] == 3 && entries[i][0] != 320)
            Put16LE(b, at + 8, entries[i][2]);
        else
            Put32LE(b, at + 8, entries[i][2]);
    }
    return b;
}

// An uncompressed 8-bit grey TIFF of one strip whose byte count claims the
// whole picture while the file holds dataBytes of it.
Bytes TiffDeclaring(std::uint32_t width, std::uint32_t height, std::size_t dataBytes) {
    return TiffOf({.Width = width, .Height = height, .DataBytes = dataBytes});
}

// A JPEG 2000 codestream of one 8-bit component per entry of samplings
// (its dx, dy) whose size marker declares width x height in tiles of
// tileWidth x tileHeight, followed by dataBytes bytes and the end marker.
Bytes CodestreamDeclaring(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth, std::uint32_t tileHeight,
                          std::size_t components, std::size_t dataBytes) {
    using testing::PutBE16;
    using testing::PutBE32;
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
    PutBE16(b, static_cast<std::uint32_t>(38 + 3 * components));
    PutBE16(b, 0);
    for (std::uint32_t v : {width, height, 0u, 0u, tileWidth, tileHeight, 0u, 0u}) PutBE32(b, v);
    PutBE16(b, static_cast<std::uint32_t>(components));
    for (std::size_t c = 0; c < components; ++c) b.insert(b.end(), {7, 1, 1});
    b.resize(b.size() + dataBytes, 0);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The codestream in the boxes of a JP2 file: the signature, then the
// codestream box running to the end.
Bytes Jp2Around(const Bytes& codestream) {
    Bytes b = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0, 'j', 'p', '2', 'c'};
    return testing::Concat(b, codestream);
}

// ---- Files that make a codec library take far more than their data ----

// A JPEG 2000 codestream of width x height grey samples that decodes:
// every tile's packets are empty. The coding decides what the codec builds
// for it: the code-blocks (2^BlockExponent square), the precincts
// (2^PrecinctExponent square at every resolution; 15 gives none), the
// layers and the tiles.
struct CodestreamCoding {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t TileSide = 0;  // 0: one tile
    std::uint8_t Levels = 5;
    std::uint8_t BlockExponent = 6;
    std::uint8_t PrecinctExponent = 15;
    std::uint16_t Layers = 1;
};

Bytes CodedCodestream(const CodestreamCoding& c) {
    using testing::PutBE16;
    using testing::PutBE32;
    auto marker = [](Bytes& out, std::uint32_t code, const Bytes& payload) {
        PutBE16(out, code);
        PutBE16(out, static_cast<std::uint32_t>(payload.size() + 2));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    const std::uint32_t tileSide = c.TileSide != 0 ? c.TileSide : std::max(c.Width, c.Height);
    Bytes out = {0xFF, 0x4F};
    Bytes siz;
    PutBE16(siz, 0);
    for (std::uint32_t v : {c.Width, c.Height, 0u, 0u, tileSide, tileSide, 0u, 0u}) PutBE32(siz, v);
    PutBE16(siz, 1);
    siz.insert(siz.end(), {7, 1, 1});
    marker(out, 0xFF51, siz);
    const bool precincts = c.PrecinctExponent < 15;
    Bytes cod = {static_cast<std::uint8_t>(precincts ? 1 : 0), 0};
    PutBE16(cod, c.Layers);
    const auto block = static_cast<std::uint8_t>(c.BlockExponent - 2);
    cod.insert(cod.end(), {0, c.Levels, block, block, 0, 1});
    if (precincts) cod.insert(cod.end(), c.Levels + 1u, static_cast<std::uint8_t>(c.PrecinctExponent * 17));
    marker(out, 0xFF52, cod);
    Bytes qcd(2 + 3u * c.Levels, 8 << 3);
    qcd[0] = 0x40;  // two guard bits, no quantisation
    marker(out, 0xFF5C, qcd);
    const std::uint32_t tiles = (c.Width + tileSide - 1) / tileSide * ((c.Height + tileSide - 1) / tileSide);
    constexpr std::uint32_t kPacketBytes = 64;
    for (std::uint32_t t = 0; t < tiles; ++t) {
        out.insert(out.end(), {0xFF, 0x90, 0, 10});
        PutBE16(out, t);
        PutBE32(out, 14 + kPacketBytes);
        out.insert(out.end(), {0, 1, 0xFF, 0x93});
        out.resize(out.size() + kPacketBytes, 0);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A JP2 file of a grey codestream of width x height whose palette of two
// entries makes channels channels of depth bits.
Bytes Jp2WithPalette(const Bytes& codestream, std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                     std::uint8_t depth) {
    auto box = [](const char* type, const Bytes& contents) {
        Bytes b;
        testing::PutBE32(b, static_cast<std::uint32_t>(contents.size() + 8));
        b.insert(b.end(), type, type + 4);
        return testing::Concat(b, contents);
    };
    Bytes ihdr;
    testing::PutBE32(ihdr, height);
    testing::PutBE32(ihdr, width);
    testing::PutBE16(ihdr, 1);
    ihdr.insert(ihdr.end(), {7, 7, 0, 0});
    Bytes pclr = {0, 2, channels};
    pclr.insert(pclr.end(), channels, static_cast<std::uint8_t>(depth - 1));
    pclr.resize(pclr.size() + 2u * channels * ((depth + 7u) / 8), 0);
    Bytes cmap;
    for (std::uint8_t c = 0; c < channels; ++c) cmap.insert(cmap.end(), {0, 0, 1, c});
    const Bytes header = testing::Concat(
        testing::Concat(box("ihdr", ihdr), box("colr", {1, 0, 0, 0, 0, 0, 16})),
        testing::Concat(box("pclr", pclr), box("cmap", cmap)));
    const Bytes brand = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
    return testing::Concat(testing::Concat(box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}), box("ftyp", brand)),
                           testing::Concat(box("jp2h", header), box("jp2c", codestream)));
}

// A real small grey JPEG (progressive when asked), its frame header turned
// into marker sof declaring width x height, and a comment of padding bytes
// after its start.
Bytes GreyJpegFrameOf(std::uint8_t sof, std::uint16_t width, std::uint16_t height, std::size_t padding,
                      bool progressive = false) {
    Bytes jpeg = JpegDeclaring(width, height, ifGray8, progressive);
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 1] = sof;
            break;
        }
    PadJpeg(jpeg, padding);
    return jpeg;
}

// A progressive grey JPEG declaring side x side pixels, with as much data
// as Huffman coding needs for that, whose real scans are followed by
// scans more, each a header with no data: a pass over every block all the same.
Bytes JpegOfEmptyScans(std::uint16_t side, std::size_t scans) {
    const std::size_t blocks = std::size_t{side} * side / 64;
    Bytes jpeg = GreyJpegFrameOf(0xC2, side, side, blocks / 8 + 100, true);
    // An AC table of one code for the scans to name.
    Bytes more = {0xFF, 0xC4, 0, 20, 0x10, 1};
    more.resize(more.size() + 16, 0);
    for (std::size_t i = 0; i < scans; ++i) more.insert(more.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 63, 0});
    jpeg.insert(jpeg.end() - 2, more.begin(), more.end());  // before the end marker
    return jpeg;
}

// A little-endian TIFF of one directory of tags (id, type: 3 SHORT or 4
// LONG, values) whose data lies at offset 8, right after the header.
Bytes TiffOfTags(const Bytes& data, std::vector<std::pair<std::array<std::uint16_t, 2>, std::vector<std::uint32_t>>> tags) {
    std::sort(tags.begin(), tags.end());
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    b.insert(b.end(), data.begin(), data.end());
    if (b.size() % 2 != 0) b.push_back(0);
    Put32LE(b, 4, static_cast<std::uint32_t>(b.size()));
    const std::size_t ifd = b.size();
    std::size_t extra = ifd + 2 + 12 * tags.size() + 4;
    b.resize(extra, 0);
    Put16LE(b, ifd, static_cast<std::uint32_t>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const auto& [idType, values] = tags[i];
        const std::size_t at = ifd + 2 + 12 * i, size = idType[1] == 3 ? 2 : 4;
        Put16LE(b, at, idType[0]);
        Put16LE(b, at + 2, idType[1]);
        Put32LE(b, at + 4, static_cast<std::uint32_t>(values.size()));
        std::size_t to = at + 8;
        if (values.size() * size > 4) {
            Put32LE(b, at + 8, static_cast<std::uint32_t>(b.size()));
            to = b.size();
            b.resize(b.size() + values.size() * size, 0);
        }
        for (std::uint32_t v : values) {
            if (size == 2)
                Put16LE(b, to, v);
            else
                Put32LE(b, to, v);
            to += size;
        }
    }
    return b;
}

// A deflate TIFF of width x height 8-bit samples, samples a pixel, stored
// as one tile of the whole picture (width and height multiples of 16)
// whose data is dataBytes bytes of deflate.
Bytes TiffOfOneTile(std::uint32_t width, std::uint32_t height, std::uint16_t samples, const Bytes& data) {
    return TiffOfTags(data, {{{256, 4}, {width}},
                             {{257, 4}, {height}},
                             {{258, 3}, std::vector<std::uint32_t>(samples, 8)},
                             {{259, 3}, {8}},
                             {{262, 3}, {samples == 3 ? 2u : 1u}},
                             {{277, 3}, {samples}},
                             {{322, 4}, {width}},
                             {{323, 4}, {height}},
                             {{324, 4}, {8}},
                             {{325, 4}, {static_cast<std::uint32_t>(data.size())}}});
}

// An RGB TIFF of side x side 16-bit samples stored in planes apart, each
// plane one strip of the given data in compression: what libtiff's RGBA
// reader reads.
Bytes TiffOfPlanes(std::uint32_t side, std::uint16_t compression, const Bytes& plane) {
    const auto bytes = static_cast<std::uint32_t>(plane.size());
    return TiffOfTags(testing::Concat(testing::Concat(plane, plane), plane),
                      {{{256, 4}, {side}},
                       {{257, 4}, {side}},
                       {{258, 3}, {16, 16, 16}},
                       {{259, 3}, {compression}},
                       {{262, 3}, {2}},
                       {{273, 4}, {8, 8 + bytes, 8 + 2 * bytes}},
                       {{277, 3}, {3}},
                       {{278, 4}, {side}},
                       {{279, 4}, {bytes, bytes, bytes}},
                       {{284, 3}, {2}}});
}

// A PSD of one 8-bit grey layer over the whole width x height picture,
// whose one channel's record claims channelLength bytes and holds packed
// bytes after its compression word; the layer section claims sectionLength.
Bytes PsdWithLayer(std::uint32_t width, std::uint32_t height, std::uint16_t compression, std::uint32_t channelLength,
                   std::uint32_t sectionLength, const Bytes& packed) {
    using testing::PutBE16;
    using testing::PutBE32;
    Bytes b = testing::TextBytes("8BPS");
    PutBE16(b, 1);
    b.resize(12, 0);
    PutBE16(b, 1);
    PutBE32(b, height);
    PutBE32(b, width);
    PutBE16(b, 8);
    PutBE16(b, 1);
    PutBE32(b, 0);  // colour mode data
    PutBE32(b, 0);  // image resources
    PutBE32(b, sectionLength);
    PutBE32(b, sectionLength);  // layer information
    PutBE16(b, 1);
    for (std::uint32_t v : {0u, 0u, height, width}) PutBE32(b, v);
    PutBE16(b, 1);
    PutBE16(b, 0);  // channel 0
    PutBE32(b, channelLength);
    b.insert(b.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    PutBE32(b, 0);  // no extra data
    PutBE16(b, compression);
    return testing::Concat(b, packed);
}

// A GIF of a width x height screen of two colours and frames (x, y,
// width, height each) whose LZW data is dataBytes bytes each.
Bytes GifWithData(std::uint16_t width, std::uint16_t height, const std::vector<std::array<std::uint16_t, 4>>& frames,
                  std::size_t dataBytes) {
    Bytes b = GifOfDots(width, height, {});
    b.pop_back();  // the trailer
    for (const auto& f : frames) {
        const std::size_t at = b.size();
        b.resize(at + 10, 0);
        b[at] = 0x2C;
        for (std::size_t i = 0; i < 4; ++i) Put16LE(b, at + 1 + 2 * i, f[i]);
        b.push_back(2);
        for (std::size_t left = dataBytes; left > 0;) {
            const std::size_t block = std::min<std::size_t>(left, 255);
            b.push_back(static_cast<std::uint8_t>(block));
            b.resize(b.size() + block, 0);
            left -= block;
        }
        b.push_back(0);
    }
    b.push_back(0x3B);
    return b;
}

// A real small JPEG saved from a 16 x 16 colour picture, its frame header
// turned into marker sof declaring width x height with the components'
// sampling factors, and a comment of padding bytes after its start.
Bytes JpegFrameOf(std::uint8_t sof, std::uint16_t width, std::uint16_t height,
                  const std::array<std::uint8_t, 3>& sampling, std::size_t padding) {
    Bytes jpeg = JpegDeclaring(width, height);
    for (std::size_t i = 0; i + 18 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 1] = sof;
            for (std::size_t c = 0; c < 3; ++c) jpeg[i + 11 + 3 * c] = sampling[c];
            break;
        }
    PadJpeg(jpeg, padding);
    return jpeg;
}

// A JNG of a 16 x 16 grey picture whose alpha channel is a JPEG declaring
// alphaWidth x alphaHeight.
Bytes JngWithJpegAlpha(std::uint16_t alphaWidth, std::uint16_t alphaHeight) {
    const Bytes colour = JpegDeclaring(16, 16, ifGray8);
    const Bytes alpha = JpegDeclaring(alphaWidth, alphaHeight, ifGray8);
    Bytes jhdr;
    testing::PutBE32(jhdr, 16);
    testing::PutBE32(jhdr, 16);
    jhdr.insert(jhdr.end(), {12, 8, 8, 0, 8, 8, 0, 0});  // grey with alpha, both JPEG
    using testing::Chunk;
    return testing::File(testing::kJngSig,
                         {Chunk("JHDR", jhdr), Chunk("JDAT", colour), Chunk("JDAA", alpha), Chunk("IEND", {})});
}

// An MNG of count grey width x height PNGs, each holding one row of data.
Bytes MngOfThinPngs(std::uint32_t width, std::uint32_t height, std::size_t count) {
    using testing::Chunk;
    std::vector<Bytes> chunks = {MhdrChunk(width, height)};
    for (std::size_t i = 0; i < count; ++i) {
        chunks.push_back(Chunk("IHDR", testing::Ihdr(width, height, 8, 0)));
        chunks.push_back(Chunk("IDAT", ZlibOfZeros(width + 1)));
        chunks.push_back(Chunk("IEND", {}));
    }
    chunks.push_back(Chunk("MEND", {}));
    return testing::File(testing::kMngSig, chunks);
}

Bytes DdsVolumeDeclaring(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::size_t dataBytes) {
    Bytes b = DdsDeclaring(width, height, dataBytes);
    Put32LE(b, 8, 0x80100F);  // with a depth
    Put32LE(b, 24, depth);
    Put32LE(b, 112, 0x200000);  // a volume
    return b;
}

// An MNG of one 1-bit grey PNG of width x height with a tRNS colour,
// whose data is zeroBytes zeros.
Bytes MngOfTransparentGrey(std::uint32_t width, std::uint32_t height, std::size_t zeroBytes) {
    using testing::Chunk;
    return testing::File(testing::kMngSig,
                         {MhdrChunk(width, height), Chunk("IHDR", testing::Ihdr(width, height, 1, 0)),
                          Chunk("tRNS", {0, 0}), Chunk("IDAT", ZlibOfZeros(zeroBytes)), Chunk("IEND", {}),
                          Chunk("MEND", {})});
}

// An animated PNG of a 1-bit palette on a width x height canvas: the first
// frame the whole canvas (zeroBytes zeros of data), then frames - 1 frames
// of one pixel, every frame blended over what lies beneath.
Bytes BlendedPaletteAnimation(std::uint32_t width, std::uint32_t height, std::uint32_t frames, std::size_t zeroBytes) {
    using testing::Chunk;
    Bytes actl;
    testing::PutBE32(actl, frames);
    testing::PutBE32(actl, 0);
    std::vector<Bytes> chunks = {Chunk("IHDR", testing::Ihdr(width, height, 1, 3)),
                                 Chunk("PLTE", {255, 0, 0, 0, 0, 255}), Chunk("acTL", actl)};
    std::uint32_t sequence = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        Bytes fctl;
        testing::PutBE32(fctl, sequence++);
        for (std::uint32_t v : {i == 0 ? width : 1, i == 0 ? height : 1, 0u, 0u}) testing::PutBE32(fctl, v);
        fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 1});  // kept, blended over
        chunks.push_back(Chunk("fcTL", fctl));
        if (i == 0) {
            chunks.push_back(Chunk("IDAT", ZlibOfZeros(zeroBytes)));
            continue;
        }
        Bytes fdat;
        testing::PutBE32(fdat, sequence++);
        chunks.push_back(Chunk("fdAT", testing::Concat(fdat, ZlibOfZeros(2))));
    }
    chunks.push_back(Chunk("IEND", {}));
    return testing::File(testing::kPngSig, chunks);
}

// A JNG declaring width x height of grey with a 1-bit alpha channel: its
// JPEG is a real one of 16 x 16 pixels, its alpha data zeroBytes zeros.
Bytes JngWithLargeAlpha(std::uint32_t width, std::uint32_t height, std::size_t zeroBytes) {
    using testing::Chunk;
    TImageData picture;
    EXPECT_TRUE(CreateImageData(16, 16, ifGray8, picture));
    Bytes jhdr;
    testing::PutBE32(jhdr, width);
    testing::PutBE32(jhdr, height);
    jhdr.insert(jhdr.end(), {12, 8, 8, 0, 1, 0, 0, 0});  // grey with alpha, the alpha as PNG data
    return testing::File(testing::kJngSig,
                         {Chunk("JHDR", jhdr),
                          Chunk("JDAT", testing::SaveToBytes(*FindFileFormatByClass<TJpegFileFormat>(), picture)),
                          Chunk("IDAT", ZlibOfZeros(zeroBytes)), Chunk("IEND", {})});
}

// The files testers met: a few bytes (or one row) of data under a header
// declaring a picture of a hundred megabytes or more. Each is refused with
// the declared size in its message before anything of that size exists.
TEST(DeclaredImageSize, DataThatCannotFillTheDeclaredPictureIsRefused) {
    InitImagingLibrary();
    constexpr std::size_t kLargestAllowed = 64u << 20;
    struct Case {
        const char* name;
        TImageFileFormat* format;
        Bytes file;
        const char* declared;
        bool onlyFirstLevel = true;
    };
    TImageFileFormat* png = FindFileFormatByClass<TPNGFileFormat>();
    TImageFileFormat* gif = FindFileFormatByClass<TGIFFileFormat>();
    TImageFileFormat* j2k = FindFileFormatByClass<TJpeg2000FileFormat>();
    TImageFileFormat* psd = FindFileFormatByClass<TPSDFileFormat>();
    TImageFileFormat* jpeg = FindFileFormatByClass<TJpegFileFormat>();
    TImageFileFormat* tiff = FindFileFormatByClass<TTiffLibFileFormat>();
    TImageFileFormat* mng = FindFileFormatByClass<TMNGFileFormat>();
    using testing::Chunk;
    const Case cases[] = {
        {"PNG of 16-bit grey, one row of data", png,
         testing::File(testing::kPngSig, {Chunk("IHDR", testing::Ihdr(8192, 8192, 16, 0)),
                                         Chunk("IDAT", ZlibOfZeros(8192 * 2 + 1)), Chunk("IEND", {})}),
         "declared 8192 x 8192"},
        {"PNG of 8-bit grey, one row of data", png,
         testing::File(testing::kPngSig, {Chunk("IHDR", testing::Ihdr(12000, 12000, 8, 0)),
                                         Chunk("IDAT", ZlibOfZeros(12000 + 1)), Chunk("IEND", {})}),
         "declared 12000 x 12000"},
        {"APNG whose first frame is larger than its IHDR", png, GreyAnimation(1, 1, {{12000, 12000, 0, 0}}),
         "declared 1 x 1"},
        {"APNG frame leaving the canvas", png, GreyAnimation(64, 64, {{64, 64, 0, 0}, {64, 64, 32, 32}}),
         "declared 64 x 64", false},
        {"GIF frame of one pixel's data", gif, GifOfDots(12000, 12000, {{0, 0, 12000, 12000}}),
         "declared 12000 x 12000"},
        {"GIF of eight dots on a large screen", gif,
         GifOfDots(5792, 5792,
                   {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 1}, {5, 0, 1, 1}, {6, 0, 1, 1},
                    {7, 0, 1, 1}}),
         "declared 5792 x 5792", false},
        {"text PGM of two columns", FindFileFormatByClass<TPGMFileFormat>(),
         testing::TextBytes("P2\n2 50000000\n255\n0 0\n"), "declared 2 x 50000000"},
        {"PFM of one row", FindFileFormatByClass<TPFMFileFormat>(),
         testing::Concat(testing::TextBytes("PF\n4000 4000\n-1.0\n"), Bytes(4000 * 12, 0)), "declared 4000 x 4000"},
        {"PSD of one raw row", FindFileFormatByClass<TPSDFileFormat>(), PsdDeclaring(20000, 8000, 20000),
         "declared 20000 x 8000"},
        {"MNG of a header only", FindFileFormatByClass<TMNGFileFormat>(), MngHeaderOnly(6000, 6000),
         "declared 6000 x 6000"},
        {"DDS of one row", FindFileFormatByClass<TDDSFileFormat>(), DdsDeclaring(7000, 7000, 7000 * 4),
         "declared 7000 x 7000"},
        {"run-length Targa of a few runs", FindFileFormatByClass<TTargaFileFormat>(),
         TargaRleDeclaring(8000, 8000, 300), "declared 8000 x 8000"},
        {"run-length PCX of a few runs", FindFileFormatByClass<TPCXFileFormat>(),
         PcxRleDeclaring(12000, 12000, 400), "declared 12000 x 12000"},
        {"RLE8 bitmap of a few runs", FindFileFormatByClass<TBitmapFileFormat>(),
         BmpDeclaring(12000, 12000, 8, 1, 54 + 1024 + 200), "declared 12000 x 12000"},
        {"run-length Radiance HDR of a few runs", FindFileFormatByClass<THdrFileFormat>(),
         HdrRleDeclaring(4000, 4000, 300), "declared 4000 x 4000"},
        {"TIFF strip of one row", FindFileFormatByClass<TTiffLibFileFormat>(), TiffDeclaring(12000, 12000, 12000),
         "declared 12000 x 12000"},
        {"XPM of empty rows", FindFileFormatByClass<TXPMFileFormat>(), XpmOfEmptyRows(5000, 5000),
         "declared 5000 x 5000"},
        {"JPEG 2000 of 65535 tiles", j2k, CodestreamDeclaring(65535, 1, 1, 1, 1, 20), "declared 65535 x 1"},
        // Tiles and sample buffers of the largest fields multiply past 64 bits.
        {"JPEG 2000 of the largest size in tiles of one pixel", j2k,
         CodestreamDeclaring(0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 3, 20), "4294967295 x 4294967295"},
        {"JP2 of one tile of 16384 x 16384 RGB", j2k,
         Jp2Around(CodestreamDeclaring(16384, 16384, 16384, 16384, 3, 40)), "16384 x 16384 pixels"},
        // What a codec library builds, or passes over, besides the picture:
        // OpenJPEG's code-blocks, precincts and packets and a JP2 palette's
        // channels, libjpeg's coefficients and scans, a tile libtiff reads
        // into, a 1-bit palette read at four bytes a pixel. Each loaded at
        // hundreds of megabytes to gigabytes, or for many seconds.
        {"JPEG 2000 of code-blocks and precincts of 2 x 2 samples", j2k,
         CodedCodestream({.Width = 1200, .Height = 1200, .BlockExponent = 2, .PrecinctExponent = 1}),
         "1200 x 1200 pixels"},
        {"JPEG 2000 of 65535 layers", j2k,
         CodedCodestream({.Width = 1000, .Height = 1000, .PrecinctExponent = 5, .Layers = 65535}), "1000 x 1000 pixels"},
        {"JP2 whose palette makes four 16-bit channels of a grey picture", j2k,
         Jp2WithPalette(CodedCodestream({.Width = 4800, .Height = 4800}), 4800, 4800, 4, 16), "4800 x 4800 pixels"},
        {"progressive arithmetic JPEG whose coefficients pass the allowance", jpeg,
         GreyJpegFrameOf(0xCA, 16000, 14000, 4000), "16000 x 14000 pixels"},
        {"progressive JPEG of 300 scans without data", jpeg, JpegOfEmptyScans(2048, 300), "passes over its blocks"},
        {"TIFF of one tile as large as its picture", tiff, TiffOfOneTile(9600, 9600, 3, Bytes(34000, 0)),
         "9600 x 9600 pixels"},
        {"deflate TIFF of a 1-bit palette read at four bytes a pixel", tiff,
         TiffOf({.Width = 16384, .Height = 16384, .Bits = 1, .Compression = 8, .Photometric = 3, .DataBytes = 62000}),
         "16384 x 16384 pixels"},
        {"PSD layer of a few runs on a long row", psd,
         PsdWithLayer(268435456, 1, 1, 8, 64, {0, 4, 0x81, 0, 0x81, 0}), "declared 268435456 x 1"},
        {"PSD layer whose section runs past the file", psd,
         PsdWithLayer(20000, 8000, 0, 20000 * 8000 + 2, 0x7FFFFFFF, Bytes(20000, 0)),
         "declared 20000 x 8000"},
        // Arithmetic coding, which holds a flat picture in a few bytes: only
        // the allowance stops it; and blocks that lie in the later components.
        {"arithmetic-coded JPEG", jpeg, JpegFrameOf(0xC9, 16000, 16000, {0x22, 0x11, 0x11}, 600),
         "16000 x 16000 pixels"},
        {"progressive JPEG of wide chroma", jpeg, JpegFrameOf(0xC2, 2000, 1200, {0x11, 0x41, 0x11}, 600),
         "2000 x 1200"},
        {"JNG whose JPEG alpha is larger than the picture", FindFileFormatByClass<TJNGFileFormat>(),
         JngWithJpegAlpha(12000, 12000), "declared 16 x 16"},
        {"fax TIFF of a 1-bit palette", tiff,
         TiffOf({.Width = 16384, .Height = 16384, .Bits = 1, .Compression = 4, .Photometric = 3, .DataBytes = 16}),
         "declared 16384 x 16384"},
        {"JPEG TIFF of a few bytes", tiff,
         TiffOf({.Width = 16384, .Height = 16384, .Compression = 7, .DataBytes = 16}), "declared 16384 x 16384"},
        {"LZW TIFF of a 1-bit palette", tiff,
         TiffOf({.Width = 8000, .Height = 5000, .Bits = 1, .Compression = 5, .Photometric = 3, .DataBytes = 200}),
         "declared 8000 x 5000"},
        {"deflate TIFF strip over its own header and colour map", tiff,
         TiffOf({.Width = 3700, .Height = 3700, .Compression = 8, .Photometric = 3, .DataBytes = 8, .StripAtStart = true}),
         "declared 3700 x 3700"},
        {"GIF of two colours in growing codes", gif, GifWithData(5000, 5000, {{0, 0, 5000, 5000}}, 1600),
         "declared 5000 x 5000"},
        {"MNG of many small PNGs", mng, MngOfThinPngs(600, 600, 300), "declared 600 x 600", false},
        {"DDS volume of one row", FindFileFormatByClass<TDDSFileFormat>(), DdsVolumeDeclaring(512, 512, 256, 2048),
         "declared 512 x 512", false},
        // What a load makes of the decoded pixels: a copy with alpha for a
        // tRNS colour, the canvases of an animation, the picture an alpha
        // channel is merged into. Each of these small files makes hundreds
        // of megabytes to a gigabyte of them.
        {"PNG of 1-bit grey with a transparent colour", png,
         testing::File(testing::kPngSig,
                       {Chunk("IHDR", testing::Ihdr(16384, 16384, 1, 0)), Chunk("tRNS", {0, 0}),
                        Chunk("IDAT", ZlibOfZeros(800000)), Chunk("IEND", {})}),
         "declared 16384 x 16384"},
        {"MNG of 1-bit grey with a transparent colour", mng, MngOfTransparentGrey(16384, 16384, 800000),
         "declared 16384 x 16384"},
        {"APNG of a 1-bit palette blended onto canvases", png, BlendedPaletteAnimation(4096, 4096, 5, 300000),
         "declared 4096 x 4096", false},
        {"GIF of a one-pixel frame on the largest screen", gif, GifWithData(16384, 16384, {{0, 0, 1, 1}}, 56000),
         "declared 16384 x 16384"},
        {"JNG of a small JPEG and a large 1-bit alpha channel", FindFileFormatByClass<TJNGFileFormat>(),
         JngWithLargeAlpha(16384, 16384, 800000), "declared 16384 x 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ResetLargestAllocation();
        const std::string message = testing::LoadError(*c.format, c.file, c.onlyFirstLevel);
        EXPECT_NE(message.find(c.declared), std::string::npos) << message;
        EXPECT_LT(testsupport::LargestAllocation(), kLargestAllowed);
    }
}

// Canvases no data fills (a GIF's screen around its frames) are the load's
// to afford: files whose frames' data fills the frames load, and what they
// take is charged to the load, within its allowance.
TEST(DeclaredImageSize, CanvasesAroundTheDataLoadWithinTheAllowance) {
    InitImagingLibrary();
    struct Case {
        const char* name;
        Bytes file;
        std::int64_t canvasBytes;
        bool onlyFirstLevel = true;
    };
    const Case cases[] = {
        {"GIF screen at four bytes a pixel", GifWithData(3000, 3000, {{0, 0, 3000, 3000}}, 3000), 3000 * 3000 * 4},
        {"GIF animation of eight full screens",
         GifWithData(2000, 2000, std::vector<std::array<std::uint16_t, 4>>(8, {0, 0, 2000, 2000}), 1600),
         8 * 2000 * 2000 * 4, false},
    };
    TImageFileFormat* gif = FindFileFormatByClass<TGIFFileFormat>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<std::int64_t>(c.file.size());
        // The load's own scope charges this one, which outlives it.
        const TLoadAllowanceScope measure(size);
        TDynImageDataArray images;
        EXPECT_TRUE(gif->LoadFromMemory(c.file.data(), size, images, c.onlyFirstLevel));
        EXPECT_GE(TLoadAllowanceScope::Charged(), c.canvasBytes);
        EXPECT_LE(TLoadAllowanceScope::Charged(), LoadAllowanceFor(size));
    }
}

// A file refused as a whole for the frames or slices its data cannot fill
// still gives its first image, which is all the program loads: only that
// image is decoded and judged.
TEST(DeclaredImageSize, FirstImageAloneIsJudgedWhenLoadedAlone) {
    InitImagingLibrary();
    struct Case {
        const char* name;
        TImageFileFormat* format;
        Bytes file;
        std::int32_t width;
    };
    const Case cases[] = {
        {"MNG of many small PNGs", FindFileFormatByClass<TMNGFileFormat>(), MngOfThinPngs(600, 600, 300), 600},
        {"DDS volume of one row", FindFileFormatByClass<TDDSFileFormat>(), DdsVolumeDeclaring(512, 512, 256, 2048),
         512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        EXPECT_TRUE(c.format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].Width, c.width);
        EXPECT_LT(testsupport::LargestAllocation(), std::size_t{4} << 20);
    }
}

// The same TIFF with its directory moved in front of the pixels, as many
// writers store it (libtiff puts it last, where a cut takes it away with
// everything). Little-endian files of one directory, as libtiff writes here.
Bytes CutTiffWithDirectoryFirst(const Bytes& tiff) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(tiff.at(at) | tiff.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u16(0), 0x4949u);
    constexpr std::array<std::uint32_t, 17> kTypeSize = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 0, 0, 0, 8};
    const std::uint32_t ifd = u32(4);
    const std::uint32_t entries = u16(ifd);
    Bytes block(2 + 12 * std::size_t{entries} + 4, 0);
    std::copy_n(tiff.begin() + ifd, 2 + 12 * std::size_t{entries}, block.begin());
    // Values that do not fit their entry follow the directory; every offset
    // into the rest of the file moves by the block's size.
    std::vector<std::pair<std::size_t, std::uint32_t>> stripOffsets;  // where, and the value type
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = 2 + 12 * std::size_t{i};
        const std::uint32_t tag = u16(ifd + entry), type = u16(ifd + entry + 2), count = u32(ifd + entry + 4);
        const std::uint32_t bytes = (type < kTypeSize.size() ? kTypeSize[type] : 1) * count;
        std::size_t values = entry + 8;
        if (bytes > 4) {
            values = block.size();
            const std::uint32_t from = u32(ifd + entry + 8);
            block.insert(block.end(), tiff.begin() + from, tiff.begin() + from + bytes);
            if (bytes % 2 != 0) block.push_back(0);
            Put32LE(block, entry + 8, static_cast<std::uint32_t>(8 + values));
        }
        if (tag == 273 || tag == 324)
            for (std::uint32_t k = 0; k < count; ++k) stripOffsets.push_back({values + k * kTypeSize[type], type});
    }
    const auto delta = static_cast<std::uint32_t>(block.size());
    auto get16 = [&](std::size_t at) { return static_cast<std::uint32_t>(block[at] | block[at + 1] << 8); };
    for (const auto& [at, type] : stripOffsets) {
        if (type == 3)
            Put16LE(block, at, get16(at) + delta);
        else
            Put32LE(block, at, (get16(at) | get16(at + 2) << 16) + delta);
    }
    Bytes out = {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0};
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), tiff.begin() + 8, tiff.end());
    return out;
}

// file with chunk inserted after its first IHDR (a PNG or an MNG).
Bytes WithChunkAfterIhdr(const Bytes& file, const Bytes& chunk) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t next = at + 12 + testing::GetBE32(file, at);
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 8), std::begin("IHDR"))) {
            Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(next));
            out.insert(out.end(), chunk.begin(), chunk.end());
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(next), file.end());
            return out;
        }
        at = next;
    }
    ADD_FAILURE() << "no IHDR";
    return file;
}

// The share of a picture's channel rows (one channel of one row; alpha
// only where the format has it) that a cut file gives exactly as the whole
// one: the rows, or planes, the cut did not reach.
double KeptShare(const TImageData& whole, const TImageData& cut) {
    const Bytes a = testing::ToRgba(whole), b = testing::ToRgba(cut);
    if (a.size() != b.size()) return 0;
    const std::size_t width = static_cast<std::size_t>(whole.Width), height = static_cast<std::size_t>(whole.Height);
    const std::size_t channels = GetFormatInfo(whole.Format)->HasAlphaChannel ? 4 : 3;
    std::size_t kept = 0;
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t channel = 0; channel < channels; ++channel) {
            bool same = true;
            for (std::size_t x = 0; x < width && same; ++x)
                same = a[(row * width + x) * 4 + channel] == b[(row * width + x) * 4 + channel];
            kept += same ? 1 : 0;
        }
    return static_cast<double>(kept) / static_cast<double>(height * channels);
}

// The mean difference of the two pictures' samples, 0..255.
double MeanDifference(const TImageData& whole, const TImageData& cut) {
    const Bytes a = testing::ToRgba(whole), b = testing::ToRgba(cut);
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// What the rule must let through, and what a cut file says of itself: an
// ordinary picture cut to half or 60 % of its file (or at a place of the
// format's own) still loads at its full size in every format that reads a
// cut file, whatever its coding and layout, keeps what it read (the rows
// or planes before the cut as the whole file has them) and names the
// damage, also through a conversion or canvas after the decoding; the
// whole file names none. (A TIFF whose directory is cut away holds no
// picture; these keep theirs in front.)
TEST(DeclaredImageSize, PhotoCutShortLoadsAndSaysSo) {
    InitImagingLibrary();
    TImageData photo;
    ASSERT_TRUE(CreateImageData(640, 480, ifR8G8B8, photo));
    // Smooth light and shade with fine noise, as a photo has, so no coding
    // squeezes it far below its size.
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < photo.Height; ++y)
        for (std::int32_t x = 0; x < photo.Width; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t* p = photo.Bits.data() + (static_cast<std::size_t>(y) * photo.Width + x) * 3;
            p[0] = static_cast<std::uint8_t>((x * 255 / 639 + (noise >> 28)) & 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / 479 + (noise >> 24 & 15)) & 255);
            p[2] = static_cast<std::uint8_t>(((x + y) / 5 + (noise >> 20 & 15)) & 255);
        }
    // A second picture with an alpha channel of its own, for the formats
    // that keep it apart from the colours.
    TImageData translucent;
    ASSERT_TRUE(CloneImageData(photo, translucent));
    ASSERT_TRUE(ConvertImageFormat(translucent, ifA8R8G8B8));
    for (std::size_t i = 3; i < translucent.Bits.size(); i += 4) {
        noise = noise * 1103515245u + 12345u;
        translucent.Bits[i] = static_cast<std::uint8_t>(128 + (noise >> 25));
    }
    testsupport::TempDir dir;
    const bool haveTools = testsupport::HaveTool("convert") && testsupport::HaveTool("tiffcp");
    // The photo saved by our own format of ext after a conversion to
    // format (when given), with options set for the save.
    using Make = std::function<Bytes()>;
    auto saved = [&](std::string ext, TImageFormat format = ifUnknown,
                     std::vector<std::pair<std::int32_t, std::int32_t>> options = {}) -> Make {
        return [&photo, ext, format, options] {
            TImageData copy;
            EXPECT_TRUE(CloneImageData(photo, copy));
            if (format != ifUnknown) {
                EXPECT_TRUE(ConvertImageFormat(copy, format));
            }
            EXPECT_TRUE(PushImagingOptions());
            for (const auto& [id, value] : options) SetImagingOption(id, value);
            const Bytes bytes = testing::SaveToBytes(*FindFileFormatByExt(ext), copy);
            PopImagingOptions();
            return bytes;
        };
    };
    // What a command line makes of the photo saved as in.<from> (out.<to>).
    auto made = [&](Make from, std::string fromExt, std::string command, std::string toExt) -> Make {
        return [&dir, from, fromExt, command, toExt] {
            const std::string in = dir.File("in." + fromExt), out = dir.File("out." + toExt);
            std::filesystem::remove(out);
            testsupport::WriteAll(in, from());
            std::string line = command;
            line.replace(line.find("IN"), 2, "'" + in + "'");
            line.replace(line.find("OUT"), 3, "'" + out + "'");
            EXPECT_EQ(testsupport::RunCommand(line), 0) << line;
            return testsupport::ReadAll(out);
        };
    };
    auto directoryFirst = [](Make tiff) -> Make { return [tiff] { return CutTiffWithDirectoryFirst(tiff()); }; };
    // A tRNS colour no pixel has: the picture is converted to one with
    // alpha after its decoding.
    auto withTransparentColour = [](Make file) -> Make {
        return [file] { return WithChunkAfterIhdr(file(), testing::Chunk("tRNS", {0, 1, 0, 2, 0, 3})); };
    };
    // Two frames, the second half the size: the animation is composed on
    // canvases of the first one's size.
    const Make animation = [&photo] {
        TDynImageDataArray frames(2);
        EXPECT_TRUE(CloneImageData(photo, frames[0]));
        EXPECT_TRUE(CreateImageData(photo.Width / 2, photo.Height / 2, photo.Format, frames[1]));
        EXPECT_TRUE(CopyImageRect(photo, 0, 0, photo.Width / 2, photo.Height / 2, frames[1], 0, 0));
        base::TMemoryStream stream;
        EXPECT_TRUE(FindFileFormatByExt("png")->SaveToStream(stream, frames, false));
        return stream.Data();
    };
    const Make jngWithAlpha = [&translucent] {
        return testing::SaveToBytes(*FindFileFormatByExt("jng"), translucent);
    };
    const Make ppm = saved("ppm");
    const Make tif = saved("tif", ifUnknown, {{OptionTiffCompression, 0}});
    struct Case {
        const char* name;
        std::string ext;  // the format that reads it
        Make make;
        std::vector<int> percents = {50, 60};
        bool needsTools = false;
        // Its coding gives every sample from the whole data (no rows or
        // planes come out as the whole file's), so the cut picture is only
        // close to the whole one.
        bool progressive = false;
    };
    const std::vector<Case> cases = {
        {"bitmap", "bmp", saved("bmp")},
        {"run-length bitmap", "bmp", saved("bmp", ifIndex8, {{OptionBitmapRLE, 1}})},
        {"Targa", "tga", saved("tga", ifUnknown, {{OptionTargaRLE, 0}})},
        {"run-length Targa", "tga", saved("tga", ifUnknown, {{OptionTargaRLE, 1}})},
        {"GIF", "gif", saved("gif")},
        {"binary pixel map", "ppm", ppm},
        {"text pixel map", "ppm", saved("ppm", ifUnknown, {{OptionPpmSaveBinary, 0}})},
        {"binary grey map", "pgm", saved("pgm", ifGray8)},
        {"text grey map", "pgm", saved("pgm", ifGray8, {{OptionPgmSaveBinary, 0}})},
        {"binary bitmap", "pbm", made(ppm, "ppm", "convert IN -monochrome OUT", "pbm"), {50, 60}, true},
        {"text bitmap", "pbm", made(ppm, "ppm", "convert IN -monochrome -compress none OUT", "pbm"), {50, 60}, true},
        {"arbitrary map", "pam", saved("pam")},
        {"float map", "pfm", saved("pfm")},
        {"PCX", "pcx", made(ppm, "ppm", "convert IN OUT", "pcx"), {50, 60}, true},
        {"DDS", "dds", saved("dds")},
        {"DXT1 DDS", "dds", saved("dds", ifDXT1)},
        {"DXT5 DDS", "dds", saved("dds", ifDXT5)},
        {"Radiance HDR", "hdr", saved("hdr")},
        {"XPM", "xpm", saved("xpm", ifIndex8)},
        {"PSD", "psd", saved("psd", ifUnknown, {{OptionPsdSaveAsLayer, 0}})},
        // Cut after its layer, in the merged copy, a layered PSD is whole.
        {"layered PSD cut inside its layer", "psd", saved("psd"), {25, 40}},
        {"PNG", "png", saved("png")},
        {"PNG with a transparent colour", "png", withTransparentColour(saved("png"))},
        {"animated PNG", "png", animation},
        {"MNG", "mng", saved("mng")},
        {"MNG with a transparent colour", "mng", withTransparentColour(saved("mng"))},
        {"JNG", "jng", saved("jng")},
        {"JNG with alpha", "jng", jngWithAlpha, {15, 60}},
        {"JPEG", "jpg", saved("jpg")},
        {"JPEG 2000", "jp2", saved("jp2"), {50, 60}, false, true},
        {"JPEG 2000 codestream", "j2k", saved("j2k", ifUnknown, {{OptionJpeg2000CodeStreamOnly, 1}}), {50, 60}, false,
         true},
        {"TIFF strips", "tif", directoryFirst(saved("tif", ifUnknown, {{OptionTiffCompression, 1}}))},
        {"TIFF tiles", "tif", directoryFirst(made(tif, "tif", "tiffcp -t -w 64 -l 64 IN OUT", "tif")), {50, 60}, true},
        {"4-bit grey TIFF", "tif",
         directoryFirst(made(tif, "tif", "convert IN -strip -colorspace gray -depth 4 -compress none OUT", "tif")),
         {50, 60}, true},
        {"4-bit palette TIFF", "tif",
         directoryFirst(made(tif, "tif", "convert IN -strip -colors 16 -depth 4 -type palette -compress none OUT",
                             "tif")),
         {50, 60}, true},
        {"planar TIFF", "tif", directoryFirst(made(tif, "tif", "tiffcp -p separate IN OUT", "tif")), {50, 60}, true},
        {"YCbCr TIFF", "tif", directoryFirst(made(tif, "tif", "tiffcp -c jpeg -r 16 IN OUT", "tif")), {50, 60}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // scripts/setup installs both: a row left out for want of them
        // would pass without a word.
        if (c.needsTools && !haveTools) {
            ADD_FAILURE() << "needs ImageMagick's convert and libtiff's tiffcp";
            continue;
        }
        TImageFileFormat* format = FindFileFormatByExt(c.ext);
        ASSERT_NE(format, nullptr);
        const Bytes whole = c.make();
        ASSERT_FALSE(whole.empty());
        TDynImageDataArray images;
        ASSERT_TRUE(format->LoadFromMemory(whole.data(), static_cast<std::int64_t>(whole.size()), images, true));
        EXPECT_EQ(images.at(0).Damage, "");
        const TImageData wholeImage = std::move(images.at(0));
        for (const int percent : c.percents) {
            SCOPED_TRACE(percent);
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * percent / 100));
            images.clear();
            EXPECT_NO_THROW(EXPECT_TRUE(
                format->LoadFromMemory(cut.data(), static_cast<std::int64_t>(cut.size()), images, true)));
            ASSERT_GE(images.size(), 1u);
            EXPECT_EQ(images[0].Width, 640);
            EXPECT_EQ(images[0].Height, 480);
            EXPECT_EQ(images[0].Damage, kDamageEndsEarly);
            // The data before the cut is most of what was read: at least
            // four fifths of its share of the picture come out whole.
            if (c.progressive) {
                EXPECT_LT(MeanDifference(wholeImage, images[0]), 8);
            } else {
                EXPECT_GE(KeptShare(wholeImage, images[0]), 0.8 * percent / 100);
            }
        }
    }
}

TEST(DeclaredImageSize, LzwOutputGrowsOneByteACodeUpToTheTable) {
    // 24 bits: three 3-bit codes until the table holds 8 entries, then
    // three 4-bit ones; the n-th names at most n bytes.
    EXPECT_EQ(LzwLargestOutput(3, 2), 1 + 2 + 3 + 4 + 5 + 6);
    // Once the table is full each further 12-bit code names at most its
    // longest string: 4096 entries less the 256 roots and two codes, plus one.
    for (std::int64_t bytes : {8000, 100000})
        EXPECT_EQ(LzwLargestOutput(bytes + 3, 8) - LzwLargestOutput(bytes, 8), 2 * 3839);
    EXPECT_EQ(LzwLargestOutput(100003, 2) - LzwLargestOutput(100000, 2), 2 * 4091);
}

TEST(DeclaredImageSize, LimitIsTwoToTheTwentyEighthPixels) {
    EXPECT_NO_THROW(CheckDeclaredImageSize("Test", ifGray8, 16384, 16384));
    EXPECT_THROW(CheckDeclaredImageSize("Test", ifGray8, 16384, 16385), EImagingError);
    EXPECT_THROW(CheckDeclaredImageSize("Test", ifGray8, 0x7FFFFFFF, 0x7FFFFFFF), EImagingError);
    EXPECT_THROW(CheckDeclaredImageSize("Test", ifGray8, 0, 5), EImagingError);
}

// A smooth grey picture of side x side saved as a progressive JPEG: small
// as a file, while libjpeg keeps 2 bytes of coefficients for each pixel.
Bytes ProgressiveGreyJpeg(std::int32_t side) {
    TImageData grey;
    EXPECT_TRUE(CreateImageData(side, side, ifGray8, grey));
    for (std::size_t i = 0; i < grey.Bits.size(); ++i)
        grey.Bits[i] = static_cast<std::uint8_t>((i % static_cast<std::size_t>(side) + i / static_cast<std::size_t>(side)) / 16);
    EXPECT_TRUE(PushImagingOptions());
    SetImagingOption(OptionJpegProgressive, 1);
    Bytes jpeg = testing::SaveToBytes(*FindFileFormatByClass<TJpegFileFormat>(), grey);
    PopImagingOptions();
    return jpeg;
}

// The allocation probe counts what libjpeg, libtiff and OpenJPEG allocate
// too, not only what operator new gives: in each of these loads the
// library takes a block larger than any the load takes itself.
TEST(DeclaredImageSize, ProbeSeesWhatTheCodecLibrariesAllocate) {
    InitImagingLibrary();
    TImageFileFormat* j2k = FindFileFormatByClass<TJpeg2000FileFormat>();
    TImageData grey;
    ASSERT_TRUE(CreateImageData(1024, 1024, ifGray8, grey));
    struct Case {
        const char* name;
        TImageFileFormat* format;
        Bytes file;
        std::size_t libraryBlock;
    };
    const Case cases[] = {
        // Every block's coefficients: 2 bytes for each pixel of 1.
        {"libjpeg", FindFileFormatByClass<TJpegFileFormat>(), ProgressiveGreyJpeg(1024), std::size_t{2} << 20},
        // Every sample at 4 bytes.
        {"OpenJPEG", j2k, testing::SaveToBytes(*j2k, grey), std::size_t{4} << 20},
        // A strip of each of three planes of 16-bit samples at once, for a
        // picture of 4 bytes a pixel.
        {"libtiff", FindFileFormatByClass<TTiffLibFileFormat>(), TiffOfPlanes(128, 1, Bytes(128 * 128 * 2, 0)),
         3 * 128 * 128 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        EXPECT_TRUE(c.format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true));
        EXPECT_GE(testsupport::LargestAllocation(), c.libraryBlock);
    }
}

// What the codec libraries take while loading these files is charged to
// the load: no more is held at once than the load was charged, but for
// what a library keeps for itself (a megabyte) and copies of the file.
// Each file makes a library take more than the picture: OpenJPEG's
// code-blocks, precincts, packets, tiles and palette channels, libjpeg's
// coefficients, libtiff's strips of three planes, the tile it is read into.
TEST(DeclaredImageSize, CodecLibrariesTakeNoMoreThanTheLoadIsCharged) {
    InitImagingLibrary();
    TImageFileFormat* j2k = FindFileFormatByClass<TJpeg2000FileFormat>();
    TImageFileFormat* tiff = FindFileFormatByClass<TTiffLibFileFormat>();
    struct Case {
        const char* name;
        TImageFileFormat* format;
        Bytes file;
    };
    const Case cases[] = {
        {"JPEG 2000 of small code-blocks and precincts", j2k,
         CodedCodestream({.Width = 256, .Height = 256, .BlockExponent = 2, .PrecinctExponent = 1})},
        {"JPEG 2000 of many layers", j2k,
         CodedCodestream({.Width = 512, .Height = 512, .PrecinctExponent = 4, .Layers = 300})},
        {"JPEG 2000 of many tiles", j2k, CodedCodestream({.Width = 512, .Height = 512, .TileSide = 32})},
        {"JP2 with a palette of four 16-bit channels", j2k,
         Jp2WithPalette(CodedCodestream({.Width = 512, .Height = 512}), 512, 512, 4, 16)},
        {"progressive JPEG", FindFileFormatByClass<TJpegFileFormat>(), ProgressiveGreyJpeg(2048)},
        {"TIFF of one tile", tiff, TiffOfOneTile(2048, 2048, 1, ZlibOfZeros(2048 * 2048))},
        {"TIFF of planes apart", tiff, TiffOfPlanes(2048, 8, ZlibOfZeros(2048 * 2048 * 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<std::int64_t>(c.file.size());
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        std::int64_t charged = 0;
        {
            // The load's own scope charges this one, which outlives it.
            const TLoadAllowanceScope measure(size);
            EXPECT_TRUE(c.format->LoadFromMemory(c.file.data(), size, images, true));
            charged = TLoadAllowanceScope::Charged();
        }
        EXPECT_LE(static_cast<std::int64_t>(testsupport::PeakAllocatedBytes()), charged + (1 << 20) + 2 * size);
    }
}

// Writes the files above that the loaders refuse, and small ones of the
// same codings that load, as seeds of the fuzz targets.
TEST(DeclaredImageSize, DISABLED_WriteFuzzSeeds) {
    InitImagingLibrary();
    const std::string corpus = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/";
    const std::string j2k = corpus + "fuzz_jpeg2000_load/", jpeg = corpus + "fuzz_jpeg_load/", tiff = corpus + "fuzz_tiff_load/";
    testsupport::WriteAll(j2k + "small_code_blocks.j2k",
                          CodedCodestream({.Width = 1200, .Height = 1200, .BlockExponent = 2, .PrecinctExponent = 1}));
    testsupport::WriteAll(j2k + "layers_65535.j2k",
                          CodedCodestream({.Width = 1000, .Height = 1000, .PrecinctExponent = 5, .Layers = 65535}));
    testsupport::WriteAll(j2k + "palette_large.jp2",
                          Jp2WithPalette(CodedCodestream({.Width = 4800, .Height = 4800}), 4800, 4800, 4, 16));
    testsupport::WriteAll(j2k + "palette.jp2", Jp2WithPalette(CodedCodestream({.Width = 16, .Height = 16}), 16, 16, 3, 8));
    testsupport::WriteAll(jpeg + "coefficients_large.jpg", GreyJpegFrameOf(0xCA, 16000, 14000, 4000));
    testsupport::WriteAll(jpeg + "empty_scans.jpg", JpegOfEmptyScans(2048, 300));
    testsupport::WriteAll(tiff + "one_tile_as_picture.tif", TiffOfOneTile(9600, 9600, 3, Bytes(34000, 0)));
    testsupport::WriteAll(tiff + "planes16.tif", TiffOfPlanes(16, 1, Bytes(16 * 16 * 2, 0x55)));
}

}  // namespace
}  // namespace imaging

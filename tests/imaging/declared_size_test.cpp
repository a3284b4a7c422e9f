// Small files that declare huge pictures: every loader refuses them with a
// message naming the declared size, before it allocates anything of that
// size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/formats/jpeg.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/allocation_probe.h"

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

// A real small JPEG whose frame header is changed to declare width x height.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    TImageData picture;
    EXPECT_TRUE(CreateImageData(16, 16, ifR8G8B8, picture));
    Bytes jpeg = testing::SaveToBytes(*FindFileFormatByClass<TJpegFileFormat>(), picture);
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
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

TEST(DeclaredImageSize, LimitIsTwoToTheTwentyEighthPixels) {
    EXPECT_NO_THROW(CheckDeclaredImageSize("Test", ifGray8, 16384, 16384));
    EXPECT_THROW(CheckDeclaredImageSize("Test", ifGray8, 16384, 16385), EImagingError);
    EXPECT_THROW(CheckDeclaredImageSize("Test", ifGray8, 0x7FFFFFFF, 0x7FFFFFFF), EImagingError);
    EXPECT_THROW(CheckDeclaredImageSize("Test", ifGray8, 0, 5), EImagingError);
}

}  // namespace
}  // namespace imaging

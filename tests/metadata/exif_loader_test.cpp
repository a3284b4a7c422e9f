/*
 * Checks how TExifData fills itself from JPEG files and bare EXIF payloads, and how LoadTiffInfo
 * follows chains of directories. The tests build their input in memory with TiffBuilder and the
 * segment helpers, and most pass it through LoadJpeg, which hands back loaded data to question.
 * They draw a line between damage inside a directory, which is recorded in LoadErrors while good
 * tags stay readable, and a container or header that isn't recognised, which throws. Several
 * offsets are written as sums of the parts in front of them, so a change to the layout of the
 * built blocks must be followed there.
 */
#include "metadata/exif_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/stream.h"
#include "metadata/exif_data.h"
#include "metadata/jpeg_segments.h"
#include "metadata/maker_notes.h"
#include "metadata/startup.h"
#include "metadata/xmp_packet.h"
#include "tests/metadata/exif_builder.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::TiffBuilder;
using enum TExifSectionKind;
using enum TTiffDirectoryLoadError;

constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kSoftware = 0x0131;
constexpr std::uint16_t kExposureTime = 0x829A;

// The stream ends with this function while the tests go on to use the data, even an XMP segment
// that is still pending. Whatever a load leaves for later must therefore not need the stream.
std::unique_ptr<TExifData> LoadJpeg(const Bytes& jpeg) {
    InitMetadataLibrary();
    auto data = std::make_unique<TExifData>();
    base::TReadOnlyMemoryStream stream(jpeg);
    data->LoadFromJPEG(stream);
    return data;
}

// The creator text goes into an XML attribute unescaped, so a quote, an ampersand or a less-than
// sign in it would break the packet.
Bytes XmpSegment(const std::string& creator) {
    std::string text = std::string(kXMPSegmentHeader) +
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"" +
                       creator + "\"/></rdf:RDF></x:xmpmeta>";
    return exiftest::Segment(0xE1, Bytes(text.begin(), text.end()));
}

// A TIFF block with IFD1 pointing at JPEG bytes appended after everything.
Bytes TiffWithThumbnail(const Bytes& thumbnail, bool bigEndian = false) {
    // The thumbnail's offset is known only once the block is built, so it is built twice. The
    // first pass, with offset 0, gives the size, and the second stores that size as the offset.
    // The LONG sits inside its entry, so its value can't change the length of the block.
    auto build = [&](std::uint32_t at) {
        TiffBuilder b(bigEndian);
        b.Ascii(0, kSoftware, "loader test");
        const int ifd1 = b.AddIfd();
        b.Next(0, ifd1);
        b.Raw(ifd1, kJPEGInterchangeFormatTag, 4, 1, at);
        b.Raw(ifd1, 0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
        return b.Build();
    };
    Bytes tiff = build(0);
    tiff = build(static_cast<std::uint32_t>(tiff.size()));
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    return tiff;
}

TEST(ExifLoader, FindsTheFirstExifAndTheFirstXmpSegmentInAnyOrder) {
    TiffBuilder first(false);
    first.Ascii(0, kSoftware, "first");
    TiffBuilder second(false);
    second.Ascii(0, kSoftware, "second");
    const Bytes jpeg = exiftest::JpegWith({XmpSegment("one"), exiftest::ExifSegment(first.Build()),
                                           exiftest::ExifSegment(second.Build()), XmpSegment("two")});
    auto data = LoadJpeg(jpeg);
    EXPECT_TRUE(data->MetadataInSource().Contains(TJPEGMetadataKind::mkExif));
    EXPECT_TRUE(data->MetadataInSource().Contains(TJPEGMetadataKind::mkXMP));
    EXPECT_EQ(data->Software(), "first");
    // The XMP segment waits until it is used; OffsetBase is in the file.
    EXPECT_TRUE(data->HasPendingXMPSegment());
    EXPECT_EQ(data->XMPSegmentPosition(), 2);
    // 2 bytes of start-of-image marker, the XMP segment, 4 bytes of marker and length, and 6 bytes
    // of "Exif" with two zeros stand before the TIFF header, from which offsets count.
    EXPECT_EQ(data->OffsetBase(), 2 + static_cast<std::int64_t>(XmpSegment("one").size()) + 4 + 6);
    TXMPSchema* schema = nullptr;
    TXMPProperty* prop = nullptr;
    // Using the packet is what brings in the waiting segment. That must not count as a change,
    // hence the check of Modified at the end.
    ASSERT_TRUE(data->XMPPacket().FindSchema(TXMPSchemaKind::xsXMPBasic, schema));
    ASSERT_TRUE(schema->FindProperty("CreatorTool", prop));
    EXPECT_EQ(prop->ReadValue(), "one");
    EXPECT_FALSE(data->HasPendingXMPSegment());
    EXPECT_FALSE(data->Modified());
}

TEST(ExifLoader, ByteOrderComesFromTheMarkAndTheMagicNumber) {
    TiffBuilder big(true);
    big.Short(0, 0x0112, {6}).Rational(0, 0x011A, {{300, 1}});
    Bytes tiff = big.Build();
    tiff[0] = tiff[1] = 'I';  // "II" with 42 stored big-endian: read big-endian
    auto data = LoadJpeg(exiftest::JpegWithExif(tiff));
    EXPECT_EQ(data->Endianness(), TEndianness::BigEndian);
    // Stored as 00 06, the value would come out as 0x0600, or 1536, if the letters "II" were
    // believed.
    EXPECT_EQ(data->Sections(esGeneral).GetWordValue(0x0112, 0, 0), 6);
    EXPECT_EQ(data->Sections(esGeneral).GetFractionValue(0x011A, 0), TTiffLongWordFraction::Create(300));
}

// Each case gives the number of tags kept and the exact set of errors. A bad entry can stay in the
// section as dtUndefined with no elements, and then it is part of the tag count.
TEST(ExifLoader, DamagedDirectoriesAreRecordedNotRaised) {
    struct Case {
        const char* name;
        std::function<Bytes()> tiff;
        int tags;
        TTiffDirectoryLoadErrors errors;
    };
    const Case cases[] = {
        {"count larger than the block",
         [] {
             TiffBuilder b(false);
             b.Short(0, 0x0100, {1}).Short(0, 0x0101, {2}).Short(0, 0x0112, {1});
             Bytes t = b.Build();
             t[8] = 0xF4;  // 500 entries
             t[9] = 0x01;
             // Behind the 8-byte header and the 2-byte count, 40 bytes are left: three entries of
             // 12 and the 4-byte link. The load has to go by what fits, not by the count of 500.
             t.resize(8 + 2 + 3 * 12 + 4);
             return t;
         },
         3, {leBadTagCount}},
        {"one bad type between good entries",
         [] {
             TiffBuilder b(false);
             b.Short(0, 0x0100, {1}).Raw(0, 0x0101, 0, 1, 0).Short(0, 0x0112, {1});
             return b.Build();
         },
         3, {leBadTagHeader}},
        {"two bad entries in a row end the directory",
         [] {
             TiffBuilder b(false);
             // The first bad entry is kept and the second ends the directory, so the good entry
             // behind them isn't read. That leaves two tags and both errors.
             b.Short(0, 0x0100, {1}).Raw(0, 0x0101, 0, 1, 0).Raw(0, 0x0102, 99, 1, 0).Short(0, 0x0112, {1});
             return b.Build();
         },
         2, {leBadTagHeader, leBadTagCount}},
        {"data one byte past the end",
         [] {
             TiffBuilder b(false);
             // The value starts right behind the block, at 26, and claims 20 bytes. Only 19 are
             // added, so its last byte is missing.
             b.Raw(0, kSoftware, 2, 20, 8 + 2 + 12 + 4);
             Bytes t = b.Build();
             t.resize(t.size() + 19);
             return t;
         },
         1, {leBadTagHeader}},
        {"count times size wraps in 32 bits",
         [] {
             TiffBuilder b(false);
             // 0x40000001 LONGs are 4 bytes in 32-bit arithmetic.
             b.Raw(0, 0x0111, 4, 0x40000001u, 8);
             return b.Build();
         },
         1, {leBadTagHeader}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = LoadJpeg(exiftest::JpegWithExif(c.tiff()));
        const TExifSection& general = data->Sections(esGeneral);
        EXPECT_EQ(general.Count(), c.tags);
        EXPECT_EQ(general.LoadErrors(), c.errors);
        for (const TExifTag& tag : general) {
            if (tag.WellFormed()) continue;
            EXPECT_EQ(tag.DataType(), TTiffDataType::dtUndefined);
            EXPECT_EQ(tag.ElementCount(), 0);
        }
    }
}

TEST(ExifLoader, SubDirectoriesNeedOneLongPointer) {
    // Types 4 (LONG) and 13 (IFD) are followed. A SHORT pointer or a count of 2 leaves the
    // sub-directory empty without making the load fail.
    auto load = [](std::uint16_t pointerType, std::uint32_t count) {
        TiffBuilder b(false);
        const int exif = b.AddIfd();
        b.Pointer(0, kExifOffsetTag, exif, pointerType, count);
        b.Rational(exif, kExposureTime, {{1, 250}});
        return LoadJpeg(exiftest::JpegWithExif(b.Build()));
    };
    EXPECT_EQ(load(4, 1)->ExposureTime(), TTiffLongWordFraction::Create(1, 250));
    EXPECT_EQ(load(13, 1)->Sections(esDetails).Count(), 1);
    EXPECT_EQ(load(3, 1)->Sections(esDetails).Count(), 0);
    EXPECT_EQ(load(4, 2)->Sections(esDetails).Count(), 0);
}

TEST(ExifLoader, EndlessDirectoryChainsEnd) {
    // IFD1 links back to IFD0; another block links IFD0 to itself.
    TiffBuilder b(false);
    b.Ascii(0, kSoftware, "loop");
    const int ifd1 = b.AddIfd();
    b.Short(ifd1, 0x0103, {6});
    b.Next(0, ifd1).Next(ifd1, 0);
    auto data = LoadJpeg(exiftest::JpegWithExif(b.Build()));
    EXPECT_EQ(data->Software(), "loop");
    EXPECT_EQ(data->Sections(esThumbnail).GetWordValue(0x0103, 0, 0), 6);

    TiffBuilder self(false);
    self.Ascii(0, kSoftware, "self");
    self.NextRaw(0, 8);
    const Bytes selfBlock = self.Build();
    base::TReadOnlyMemoryStream stream(selfBlock);
    TTiffInfo info;
    LoadTiffInfo(stream, info);
    EXPECT_EQ(info.Directories.size(), 1u);

    // A long chain of distinct directories stops at the cap.
    TiffBuilder chain(false);
    // Each new directory is linked from the one before it, which makes 20 with IFD0. None repeats,
    // so only the cap can end the chain, not a check for offsets already seen.
    for (int i = 1; i < 20; ++i) chain.Next(chain.AddIfd() - 1, i);
    const Bytes chainBlock = chain.Build();
    base::TReadOnlyMemoryStream chainStream(chainBlock);
    LoadTiffInfo(chainStream, info);
    EXPECT_EQ(static_cast<int>(info.Directories.size()), kMaxTiffChainLength);

    // A next offset beyond the block ends the chain quietly.
    TiffBuilder far(false);
    far.Ascii(0, kSoftware, "far").NextRaw(0, 100000);
    data = LoadJpeg(exiftest::JpegWithExif(far.Build()));
    EXPECT_EQ(data->Software(), "far");
    EXPECT_EQ(data->Sections(esThumbnail).Count(), 0);
}

TEST(ExifLoader, ThumbnailLoadsOnlyWhenItIsAWholeJpeg) {
    const Bytes thumb = exiftest::TinyJpeg();
    auto data = LoadJpeg(exiftest::JpegWithExif(TiffWithThumbnail(thumb)));
    ASSERT_TRUE(data->HasThumbnail());
    EXPECT_EQ(data->Thumbnail().Bytes(), thumb);
    EXPECT_EQ(data->Thumbnail().Width(), 1);
    EXPECT_FALSE(data->Modified());

    // Not pointing at FF D8: no thumbnail.
    Bytes notJpeg = thumb;
    notJpeg[1] = 0x00;
    EXPECT_FALSE(LoadJpeg(exiftest::JpegWithExif(TiffWithThumbnail(notJpeg)))->HasThumbnail());

    // Cut inside a segment: the segment walk fails; the rest still loads.
    Bytes cut(thumb.begin(), thumb.begin() + 60);
    // The zeros are counted in the stored length, so that length agrees with the data. It is the
    // segment walk, not a length check, that has to turn this thumbnail down.
    cut.resize(cut.size() + 20, 0);
    data = LoadJpeg(exiftest::JpegWithExif(TiffWithThumbnail(cut)));
    EXPECT_FALSE(data->HasThumbnail());
    EXPECT_EQ(data->Software(), "loader test");

    // A frame of 60000 x 60000 pixels is no thumbnail.
    Bytes huge = thumb;
    // In a frame header the height stands 5 bytes and the width 7 bytes behind the FF, high byte
    // first, and 0xEA60 is 60000. The bound on i + 8 keeps the last write inside the data.
    for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_FALSE(LoadJpeg(exiftest::JpegWithExif(TiffWithThumbnail(huge)))->HasThumbnail());
}

TEST(ExifLoader, ErrorsOfTheContainer) {
    auto data = std::make_unique<TExifData>();
    data->SetSoftware("kept?");
    const Bytes notJpeg{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    base::TReadOnlyMemoryStream notJpegStream(notJpeg);
    EXPECT_THROW(data->LoadFromJPEG(notJpegStream), EInvalidJPEGHeader);
    // The software set above is gone although the load threw: old data doesn't outlive a failed
    // load.
    EXPECT_TRUE(data->Empty());

    const Bytes badTiff = exiftest::JpegWithExif({'X', 'X', 42, 0, 8, 0, 0, 0});
    base::TReadOnlyMemoryStream badTiffStream(badTiff);
    EXPECT_THROW(data->LoadFromJPEG(badTiffStream), EInvalidTiffData);

    const Bytes noHeader{'E', 'x', 'i', 'f', 1, 0, 'I', 'I'};
    base::TReadOnlyMemoryStream noHeaderStream(noHeader);
    EXPECT_THROW(data->LoadFromStream(noHeaderStream), EInvalidExifData);
    // A refused stream is back at its starting position, so a caller can try something else on it.
    EXPECT_EQ(noHeaderStream.Position(), 0);

    // No EXIF at all: empty data, no error.
    data = LoadJpeg(exiftest::TinyJpeg());
    EXPECT_TRUE(data->Empty());
    EXPECT_TRUE(data->MetadataInSource().Empty());
}

TEST(ExifLoader, LoadFromStreamKeepsTheXmpPacket) {
    TExifData data;
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    data.XMPPacket().UpdateProperty(TXMPSchemaKind::xsXMPBasic, "CreatorTool", "kept");
    TiffBuilder b(false);
    b.Ascii(0, kMake, "Maker");
    // This is the content of an EXIF segment without marker and length, so the TIFF header stands
    // at 6. The payload brings no XMP, and the packet already held must survive the load.
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = b.Build();
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    base::TReadOnlyMemoryStream stream(payload);
    data.LoadFromStream(stream);
    EXPECT_EQ(data.CameraMake(), "Maker");
    EXPECT_EQ(data.OffsetBase(), 6);
    EXPECT_FALSE(data.XMPPacket().Empty());
}

}  // namespace

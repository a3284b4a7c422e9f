#include "metadata/jpeg_segments.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exception.h"
#include "metadata/endian_stream.h"
#include "tests/support/test_support.h"

namespace {

using base::TMemoryStream;
using metadata::JPEGMarkers;
using Bytes = std::vector<std::uint8_t>;

TMemoryStream StreamOf(const Bytes& bytes) {
    TMemoryStream s;
    s.Data() = bytes;
    return s;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// SOI, an APP1 with 14 data bytes, a scan header and scan data holding byte
// stuffing and restart markers, EOI and trailing garbage.
Bytes SampleJpeg() {
    Bytes app1 = {0xFF, 0xE1, 0x00, 0x10};
    for (int i = 0; i < 14; ++i) app1.push_back(static_cast<std::uint8_t>('a' + i));
    return Concat({{0xFF, 0xD8}, app1, {0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02},
                   {0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD0, 0x33, 0xFF, 0xD9}, {0x99, 0xFF, 0xD9, 0x77}});
}

TEST(JpegSegments, FoundSegmentKnowsWhereItWas) {
    TMemoryStream s = StreamOf(SampleJpeg());
    auto parser = metadata::JPEGHeader(s, JPEGMarkers({0xE1}));
    ASSERT_TRUE(parser->MoveNext());
    const metadata::IFoundJPEGSegment& seg = parser->Current();
    EXPECT_EQ(seg->MarkerNum(), 0xE1);
    EXPECT_EQ(seg->Data().Size(), 14);
    EXPECT_EQ(seg->Data().Position(), 0);
    EXPECT_EQ(seg->Data().Data()[0], 'a');
    EXPECT_EQ(seg->Offset(), 2);
    EXPECT_EQ(seg->OffsetOfData(), 6);
    EXPECT_EQ(seg->TotalSize(), 18);
    EXPECT_FALSE(parser->MoveNext());
    EXPECT_EQ(parser->Current(), nullptr);
}

TEST(JpegSegments, FillBytesBeforeAMarkerAreSkipped) {
    TMemoryStream s = StreamOf({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x03, 0x42, 0xFF, 0xD9});
    auto parser = metadata::JPEGHeader(s, JPEGMarkers({0xE0, 0xD9}));
    std::vector<std::uint8_t> markers;
    std::vector<std::int64_t> offsets;
    for (const auto& seg : *parser) {
        markers.push_back(seg->MarkerNum());
        offsets.push_back(seg->Offset());
    }
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE0, 0xD9}));
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{4, 9}));
}

TEST(JpegSegments, EndOfImageSearchSkipsScanData) {
    Bytes jpeg = SampleJpeg();
    TMemoryStream s = StreamOf(jpeg);
    auto parser = metadata::JPEGHeader(s, JPEGMarkers({0xD9}));
    ASSERT_TRUE(parser->MoveNext());
    EXPECT_EQ(parser->Current()->MarkerNum(), 0xD9);
    EXPECT_EQ(parser->Current()->Offset(), 33);  // the first FF D9 after the scan data
    EXPECT_EQ(s.Position(), 35);
    EXPECT_FALSE(parser->MoveNext());

    s.SetPosition(0);
    EXPECT_EQ(metadata::MeasureJpegData(s), 35);
    EXPECT_EQ(s.Position(), 0);

    // The same through a stream that is not in memory.
    testsupport::TempDir dir;
    testsupport::WriteAll(dir.File("a.jpg"), jpeg);
    base::TFileStream file(dir.File("a.jpg"), base::TFileMode::fmOpenRead);
    EXPECT_EQ(metadata::MeasureJpegData(file), 35);

    // Files are searched in pieces of 64 KiB; here the FF ends the first
    // piece (the search starts after the first scan byte, at 9) and the D9
    // begins the next.
    Bytes big = Concat({{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02}, Bytes(65536, 0x11), {0xFF, 0xD9, 0x00}});
    testsupport::WriteAll(dir.File("big.jpg"), big);
    base::TFileStream bigFile(dir.File("big.jpg"), base::TFileMode::fmOpenRead);
    EXPECT_EQ(metadata::MeasureJpegData(bigFile), static_cast<std::int64_t>(big.size()) - 1);
}

TEST(JpegSegments, EndOfImageSearchHandlesStuffingAndFillBytes) {
    struct Case {
        const char* what;
        Bytes scan;
        std::int64_t expected;  // bytes from SOI through EOI, or -1 for the whole stream
    } cases[] = {
        // Scan data that starts with a stuffed FF must not end the search.
        {"stuffed first byte", {0xFF, 0x00, 0x12, 0xFF, 0xD9, 0x55}, 13},
        // A fill byte in front of the end-of-image marker.
        {"fill before EOI", {0x12, 0xFF, 0xFF, 0xD9, 0x55}, 12},
        {"restart then EOI", {0x12, 0xFF, 0xD3, 0x34, 0xFF, 0xD9}, 14},
        {"no EOI", {0x12, 0xFF, 0x00, 0x34}, -1},
    };
    for (const Case& c : cases) {
        Bytes jpeg = Concat({{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02}, c.scan});
        TMemoryStream s = StreamOf(Concat({{0xAA, 0xBB}, jpeg}));
        s.SetPosition(2);  // measuring starts where the stream stands
        EXPECT_EQ(metadata::MeasureJpegData(s), c.expected < 0 ? static_cast<std::int64_t>(jpeg.size()) : c.expected)
            << c.what;
        EXPECT_EQ(s.Position(), 2) << c.what;
    }
}

TEST(JpegSegments, MeasuresARealJpegFollowedByGarbage) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::RunCommand("convert -size 40x30 plasma:fractal -seed 1 -quality 80 '" + dir.File("p.jpg") +
                                      "' 2>/dev/null"),
              0);
    Bytes jpeg = testsupport::ReadAll(dir.File("p.jpg"));
    Bytes withTail = Concat({jpeg, {0x00, 0xFF, 0xD9, 0x12}});
    TMemoryStream s = StreamOf(withTail);
    EXPECT_EQ(metadata::MeasureJpegData(s), static_cast<std::int64_t>(jpeg.size()));

    auto parser = metadata::JPEGHeader(s, JPEGMarkers({0xC0}));
    ASSERT_TRUE(parser->MoveNext());
    const Bytes& sof = parser->Current()->Data().Data();
    EXPECT_EQ(metadata::SOFImageHeight(sof), 30);
    EXPECT_EQ(metadata::SOFImageWidth(sof), 40);
}

TEST(JpegSegments, RejectsStreamsThatAreNotJpeg) {
    for (const Bytes& bytes : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xD9, 0xFF}, Bytes{0x89, 'P', 'N', 'G'}}) {
        TMemoryStream s = StreamOf(bytes);
        EXPECT_THROW(metadata::JPEGHeader(s, JPEGMarkers({0xE1})), metadata::EInvalidJPEGHeader);
        s.SetPosition(0);
        EXPECT_THROW(metadata::MeasureJpegData(s), metadata::EInvalidJPEGHeader);
        EXPECT_EQ(s.Position(), 0);
        EXPECT_FALSE(metadata::StartsWithJpegSOI(s));
        EXPECT_EQ(s.Position(), 0);
    }
    TMemoryStream ok = StreamOf({0xFF, 0xD8});
    EXPECT_TRUE(metadata::StartsWithJpegSOI(ok));
    EXPECT_EQ(ok.Position(), 0);
}

TEST(JpegSegments, TruncatedSegmentsRaiseTheReadError) {
    const Bytes truncated[] = {
        {0xFF, 0xD8, 0xFF},                                // inside a marker
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00},                    // inside the length word
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 0x01},        // inside wanted data
        {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x10, 0x01},        // inside skipped data
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0x01, 0x02},  // a length below 2 wraps to 65534
    };
    for (const Bytes& bytes : truncated) {
        TMemoryStream s = StreamOf(bytes);
        auto parser = metadata::JPEGHeader(s, JPEGMarkers({0xE1}));
        EXPECT_THROW(parser->MoveNext(), base::EStreamError) << bytes.size();
    }
    // A stream that ends between segments simply ends the walk.
    TMemoryStream s = StreamOf({0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x02});
    auto parser = metadata::JPEGHeader(s, JPEGMarkers({0xE1}));
    EXPECT_FALSE(parser->MoveNext());
}

TEST(JpegSegments, OwnedStreamIsFreedWhenTheWalkEnds) {
    auto owned = std::make_unique<TMemoryStream>();
    owned->Data() = SampleJpeg();
    auto parser = metadata::JPEGHeader(std::move(owned), JPEGMarkers({0xE1}));
    ASSERT_TRUE(parser->MoveNext());
    metadata::IFoundJPEGSegment kept = parser->Current();
    EXPECT_FALSE(parser->MoveNext());
    EXPECT_FALSE(parser->MoveNext());
    EXPECT_EQ(kept->Data().Size(), 14);  // the segment owns its copy
}

TEST(JpegSegments, WritesSegments) {
    TMemoryStream out;
    metadata::PutJpegSegment(out, 0xE1, nullptr, 0);
    EXPECT_EQ(out.Data(), (Bytes{0xFF, 0xE1, 0x00, 0x02}));

    out.Clear();
    const std::uint8_t data[] = {1, 2, 3};
    metadata::PutJpegSegment(out, 0xE2, data, 3);
    EXPECT_EQ(out.Data(), (Bytes{0xFF, 0xE2, 0x00, 0x05, 1, 2, 3}));

    // From a stream: a count of 0 takes all of it from its start, otherwise
    // the count from where it stands.
    out.Clear();
    TMemoryStream source = StreamOf({9, 8, 7});
    source.SetPosition(2);
    metadata::PutJpegSegment(out, 0xE3, source, 0);
    source.SetPosition(1);
    metadata::PutJpegSegment(out, 0xE4, source, 2);
    EXPECT_EQ(out.Data(), (Bytes{0xFF, 0xE3, 0x00, 0x05, 9, 8, 7, 0xFF, 0xE4, 0x00, 0x04, 8, 7}));
    EXPECT_EQ(source.Position(), 3);

    out.Clear();
    metadata::TUserJPEGSegment segment(0xED, Bytes{5, 6});
    metadata::PutJpegSegment(out, segment);
    EXPECT_EQ(out.Data(), (Bytes{0xFF, 0xED, 0x00, 0x04, 5, 6}));
}

// A length word holds at most 65535, that is 65533 bytes of data; a larger
// block must fail before anything is written instead of wrapping.
TEST(JpegSegments, SegmentsOverTheLengthLimitRaise) {
    Bytes big(65534, 0x41);
    TMemoryStream out;
    EXPECT_THROW(metadata::PutJpegSegment(out, 0xE1, big.data(), 65534), metadata::EJPEGSegmentTooLarge);
    EXPECT_THROW(metadata::PutJpegSegment(out, 0xE1, big.data(), 65536), metadata::EJPEGSegmentTooLarge);
    TMemoryStream source = StreamOf(big);
    EXPECT_THROW(metadata::PutJpegSegment(out, 0xE1, source, 0), metadata::EJPEGSegmentTooLarge);
    metadata::TUserJPEGSegment segment(0xE1, big);
    EXPECT_THROW(metadata::PutJpegSegment(out, segment), metadata::EJPEGSegmentTooLarge);
    EXPECT_EQ(out.Size(), 0);

    metadata::PutJpegSegment(out, 0xE1, big.data(), 65533);
    ASSERT_EQ(out.Size(), 65537);
    EXPECT_EQ(out.Data()[2], 0xFF);
    EXPECT_EQ(out.Data()[3], 0xFF);
}

TEST(JpegSegments, HexTextAndShortFrameHeaders) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(metadata::BytesToHexText(bytes, 3), "00AB7F");
    EXPECT_EQ(metadata::BytesToHexText(bytes, 0), "");
    EXPECT_THROW(metadata::SOFImageWidth(Bytes{8, 0, 1, 0}), base::EStreamError);
    EXPECT_EQ(metadata::SOFImageHeight(Bytes{8, 0x01, 0x02, 0x03, 0x04}), 0x0102);
    EXPECT_EQ(metadata::SOFImageWidth(Bytes{8, 0x01, 0x02, 0x03, 0x04}), 0x0304);
}

}  // namespace

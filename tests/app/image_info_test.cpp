#include "app/engine/image_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::uint32_t v) {
    PutU16(b, static_cast<std::uint16_t>(v));
    PutU16(b, static_cast<std::uint16_t>(v >> 16));
}

// A fixed part with distinct bytes in every field, so that a field written
// at the wrong offset shows.
Bytes FixedPart(std::uint16_t filtersSize, std::uint16_t commentLen) {
    Bytes b;
    PutU32(b, 3);                                            // FilterIndex
    b.insert(b.end(), {1, 0xA1, 0xA2, 0xA3});                // IgnoreFlag, alignment
    for (std::uint32_t v : {10u, 20u, 310u, 0xFFFFFFFEu}) PutU32(b, v);  // rect (Bottom -2)
    b.insert(b.end(), {2, 0, 7, 0x9C, 50, 0xF6, 1, 100, 1, 0});  // RotateIndex .. MtdtRotate
    PutU16(b, filtersSize);
    PutU16(b, commentLen);
    for (std::uint8_t i = 0; i < 18; ++i) b.push_back(static_cast<std::uint8_t>(0xB0 + i));
    return b;
}

app::TImageInfo ExpectedInfo() {
    app::TImageInfo info;
    info.FilterIndex = 3;
    info.IgnoreFlag = true;
    info.Alignment = {0xA1, 0xA2, 0xA3};
    info.rect = {10, 20, 310, -2};
    info.RotateIndex = 2;
    info.RedEyeReducs = 7;
    info.ColContrast = -100;
    info.ColBright = 50;
    info.ColRed = -10;
    info.ColGreen = 1;
    info.ColBlue = 100;
    info.isGray = true;
    for (std::uint8_t i = 0; i < 18; ++i) info.future[i] = static_cast<std::uint8_t>(0xB0 + i);
    return info;
}

Bytes WideRecord(const std::u16string& name, std::uint16_t filtersSize, const std::u16string& comment) {
    Bytes b;
    PutU32(b, static_cast<std::uint32_t>(name.size() + 65537));
    for (char16_t c : name) PutU16(b, c);
    PutU16(b, 0);
    Bytes fixed = FixedPart(filtersSize, static_cast<std::uint16_t>(comment.size()));
    b.insert(b.end(), fixed.begin(), fixed.end());
    for (std::uint16_t i = 0; i < filtersSize; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
    for (char16_t c : comment) PutU16(b, c);
    return b;
}

app::TImageInfoIndex IndexOf(const Bytes& bytes, std::string_view directory = "") {
    base::TReadOnlyMemoryStream stream(bytes);
    return app::TImageInfoIndex(stream, directory);
}

TEST(ImageInfo, WritesTheStoredLayoutFieldByField) {
    app::TImageInfo info = ExpectedInfo();
    info.FiltersSize = 3;
    info.Filters[0] = 0;
    info.Filters[1] = 7;
    info.Filters[2] = 14;
    info.CommentPhoto = "Zoë";
    info.CommentLen = 3;
    std::vector<std::string> names = {"/p/a.jpg"};
    Bytes expected = WideRecord(u"/p/a.jpg", 3, u"Zo\u00EB");
    EXPECT_EQ(expected, app::EncodeImageInfos(names, std::span(&info, 1)));

    // And the same bytes read back give the same record.
    std::optional<app::TImageInfo> read = IndexOf(expected).Find("/p/a.jpg");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(info, *read);
}

TEST(ImageInfo, RecordWithoutFiltersOrCommentHasTheMinimalSize) {
    app::TImageInfo info = app::NewImageInfo(-1);
    std::vector<std::string> names = {"abcd"};
    EXPECT_EQ(4u + 2 * 4 + 2 + 56, app::EncodeImageInfos(names, std::span(&info, 1)).size());
}

TEST(ImageInfo, SaveAndLoadRoundTripThroughTheFileOfEachFolder) {
    testsupport::TempDir dir;
    const std::string photos = dir.Path().string() + "/photos/";
    std::filesystem::create_directories(photos + "sub");
    EXPECT_EQ(photos + "QuorvaneInfo.dat", app::ImageInfoFileName(photos));

    std::vector<std::string> names = {photos + "one.jpg", photos + "sub/Zwei ü.png", photos + "three.jpg"};
    std::vector<app::TImageInfo> infos(3, app::NewImageInfo(0));
    infos[0].rect = {1, 2, 3, 4};
    infos[0].FiltersSize = 5;
    infos[0].Filters = {9, 8, 7, 6, 5};
    infos[1].IgnoreFlag = true;
    infos[1].CommentPhoto = "Gipfel \xF0\x9F\x98\x80";  // a character outside the 16-bit plane
    infos[1].CommentLen = 9;
    infos[1].future[16] = 0x52;  // bytes a dispatcher once used for itself: plain data now
    infos[2].RotateIndex = 3;
    ASSERT_TRUE(app::SaveImageSettings(names, infos).empty());

    // Each folder's file holds the records of its own images, in list order.
    EXPECT_EQ((std::vector<std::string>{names[0], names[2]}),
              app::TImageInfoIndex::FromFile(app::ImageInfoFileName(photos), photos).Names());
    EXPECT_EQ(std::vector<std::string>{names[1]},
              app::TImageInfoIndex::FromFile(app::ImageInfoFileName(photos + "sub/"), photos + "sub/").Names());

    std::vector<std::string> asked = {names[1], photos + "missing.jpg", names[0], photos + "ONE.jpg", names[2]};
    std::vector<app::TImageInfo> loaded = app::LoadImageSettings(asked, 4);
    ASSERT_EQ(5u, loaded.size());
    EXPECT_EQ(infos[1], loaded[0]);
    EXPECT_EQ(app::NewImageInfo(4), loaded[1]);
    EXPECT_EQ(infos[0], loaded[2]);
    EXPECT_EQ(app::NewImageInfo(4), loaded[3]);  // names match with their case
    EXPECT_EQ(infos[2], loaded[4]);

    // No file: every image gets a new record.
    const std::vector<std::string> elsewhere = {dir.File("nothing/a.jpg")};
    EXPECT_EQ(app::NewImageInfo(2), app::LoadImageSettings(elsewhere, 2)[0]);
    // A folder that cannot be written to is named, nothing is thrown, and
    // the other folders are written all the same.
    std::vector<std::string> someUnwritable = {dir.File("no/such/folder/x.jpg"), photos + "one.jpg"};
    std::vector<app::TImageInfo> two(2, app::NewImageInfo(0));
    two[1].RotateIndex = 1;
    EXPECT_EQ(base::TStringList{dir.File("no/such/folder/QuorvaneInfo.dat")}, app::SaveImageSettings(someUnwritable, two));
    EXPECT_EQ(1, app::LoadImageSettings(std::span(&someUnwritable[1], 1), 0)[0].RotateIndex);
}

// A file that holds the records of a whole list in the folder of its first
// image, subfolders included, still gives them; a record in the image's own
// folder comes first, and the first saving moves each record home.
TEST(ImageInfo, RecordsOfAWholeListInTheFirstFolderAreStillRead) {
    testsupport::TempDir dir;
    const std::string photos = dir.Path().string() + "/photos/";
    std::filesystem::create_directories(photos + "sub");
    const std::vector<std::string> names = {photos + "a.jpg", photos + "sub/b.jpg", photos + "sub/c.jpg"};
    std::vector<app::TImageInfo> whole(3, app::NewImageInfo(0));
    for (std::uint8_t i = 0; i < 3; ++i) whole[i].RotateIndex = static_cast<std::uint8_t>(i + 1);
    testsupport::WriteAll(app::ImageInfoFileName(photos), app::EncodeImageInfos(names, whole));
    app::TImageInfo own = app::NewImageInfo(0);
    own.IgnoreFlag = true;
    testsupport::WriteAll(app::ImageInfoFileName(photos + "sub/"),
                          app::EncodeImageInfos(std::span(&names[2], 1), std::span(&own, 1)));

    const std::vector<app::TImageInfo> loaded = app::LoadImageSettings(names, 5);
    EXPECT_EQ(whole[0], loaded[0]);
    EXPECT_EQ(whole[1], loaded[1]);
    EXPECT_EQ(own, loaded[2]);
    // A list that starts in the subfolder looks nowhere else.
    EXPECT_EQ(app::NewImageInfo(5), app::LoadImageSettings(std::span(&names[1], 1), 5)[0]);

    ASSERT_TRUE(app::SaveImageSettings(names, loaded).empty());
    EXPECT_EQ(whole[1], app::LoadImageSettings(std::span(&names[1], 1), 5)[0]);
}

TEST(ImageInfo, WriterLeavesOutNamesNoReaderCouldHold) {
    std::vector<std::string> names = {std::string(5001, 'n'), std::string(5000, 'm')};
    std::vector<app::TImageInfo> infos(2);
    app::TImageInfoIndex index = IndexOf(app::EncodeImageInfos(names, infos));
    EXPECT_EQ(std::vector<std::string>{names[1]}, index.Names());
}

TEST(ImageInfo, FirstRecordOfANameWins) {
    Bytes bytes = WideRecord(u"x", 0, u"first");
    Bytes second = WideRecord(u"x", 0, u"second");
    bytes.insert(bytes.end(), second.begin(), second.end());
    app::TImageInfoIndex index = IndexOf(bytes);
    EXPECT_EQ(1u, index.Count());
    EXPECT_EQ("first", index.Find("x")->CommentPhoto);
}

TEST(ImageInfo, OlderRecordWithAnAnsiNameIsRelativeToTheFilesFolder) {
    Bytes bytes;
    PutU32(bytes, 11);
    for (char c : std::string("Caf\xE9_1.jpg")) bytes.push_back(static_cast<std::uint8_t>(c));  // 10 bytes, é in 1252
    bytes.push_back(0);
    Bytes fixed = FixedPart(0, 0);
    bytes.insert(bytes.end(), fixed.begin(), fixed.end());

    app::TImageInfoIndex index = IndexOf(bytes, "/photos/");
    std::optional<app::TImageInfo> info = index.Find("/photos/Café_1.jpg");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(ExpectedInfo(), *info);
    EXPECT_FALSE(index.Find("Café_1.jpg").has_value());
}

TEST(ImageInfo, ShortFragmentAfterTheLastRecordIsIgnored) {
    Bytes bytes = WideRecord(u"a", 0, u"");
    for (int i = 0; i < 10; ++i) bytes.push_back(0xFF);
    EXPECT_EQ(1u, IndexOf(bytes).Count());
}

// A record cut off by the end of the file reads what is there and zero for
// the rest, and ends the scan; a record whose name is cut off is not used
// (it could be the start of another image's name).
TEST(ImageInfo, RecordCutOffByTheEndOfTheFileReadsZeroForWhatIsMissing) {
    const Bytes good = WideRecord(u"good", 0, u"");
    const Bytes cut = WideRecord(u"cut", 4, u"comment");
    const std::size_t fixedAt = 4 + 8;  // marker, "cut" and its terminator
    const std::size_t commentAt = fixedAt + 56 + 4;
    struct Case {
        std::size_t keep;
        std::string comment;
        bool fixedWhole;
    };
    for (const Case& c : {Case{cut.size() - 1, "commen", true}, Case{commentAt + 3, "c", true},
                          Case{commentAt - 2, "", true}, Case{fixedAt + 26, "", false}}) {
        SCOPED_TRACE(c.keep);
        Bytes bytes = good;
        bytes.insert(bytes.end(), cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(c.keep));
        const app::TImageInfoIndex index = IndexOf(bytes);
        EXPECT_EQ((std::vector<std::string>{"good", "cut"}), index.Names());
        const std::optional<app::TImageInfo> info = index.Find("cut");
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(c.comment, info->CommentPhoto);
        EXPECT_EQ(c.comment.size(), info->CommentLen);
        if (c.fixedWhole) {
            EXPECT_EQ(ExpectedInfo().rect, info->rect);
            EXPECT_EQ(4, info->FiltersSize);
            // The filter bytes that were there, then zeros.
            const std::size_t filtersThere = std::min<std::size_t>(4, c.keep - (fixedAt + 56));
            for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(i < filtersThere ? i * 7 : 0, info->Filters[i]) << i;
        } else {
            // The fields before the cut kept, those from the red-eye count on zero.
            EXPECT_EQ(3, info->FilterIndex);
            EXPECT_EQ(ExpectedInfo().rect, info->rect);
            EXPECT_EQ(2, info->RotateIndex);
            EXPECT_EQ(0, info->RedEyeReducs);
            EXPECT_EQ(0, info->ColContrast);
            EXPECT_EQ(0, info->FiltersSize);
        }
    }
    // The name itself cut off: only the records before it.
    Bytes bytes = good;
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + 11);
    EXPECT_EQ(std::vector<std::string>{"good"}, IndexOf(bytes).Names());
}

// Each damaged record ends the scan; the records before it stay.
TEST(ImageInfo, DamagedRecordsEndTheScan) {
    Bytes good = WideRecord(u"good", 0, u"");
    struct Case {
        const char* what;
        Bytes tail;
    };
    Bytes tooLongWide;
    PutU32(tooLongWide, 65536 + 5002);
    tooLongWide.resize(tooLongWide.size() + 2 * 5002 + 100, 0);
    Bytes tooLongAnsi;
    PutU32(tooLongAnsi, 257);
    tooLongAnsi.resize(tooLongAnsi.size() + 257 + 100, 'a');
    Bytes tooManyFilters = WideRecord(u"f", 0, u"");
    tooManyFilters[4 + 4 + 34] = 0x02;  // FiltersSize 2050
    tooManyFilters[4 + 4 + 35] = 0x08;
    tooManyFilters.resize(tooManyFilters.size() + 2050, 0);
    Bytes nameBeyondEnd(20, 0);
    nameBeyondEnd[2] = 0xFF;  // marker 0xFFFF0000
    nameBeyondEnd[3] = 0xFF;

    for (const Case& c : {Case{"wide name over 5001 units", tooLongWide}, Case{"8-bit name over 256 bytes", tooLongAnsi},
                          Case{"filters over 2049 bytes", tooManyFilters}, Case{"huge marker", nameBeyondEnd}}) {
        Bytes bytes = good;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        Bytes after = WideRecord(u"after", 0, u"");
        bytes.insert(bytes.end(), after.begin(), after.end());
        app::TImageInfoIndex index = IndexOf(bytes);
        EXPECT_EQ(std::vector<std::string>{"good"}, index.Names()) << c.what;
    }
}

}  // namespace

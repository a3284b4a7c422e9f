/*
 * Checks how one filter setting is written as bytes and read back. SaveDataToArray and
 * CreateFromArray both move a caller's position forward, so records lie one after another with no
 * separator, and ReadFilterRecords walks such an area until it ends or a record is damaged. A
 * record starts with a two-byte id, and that id decides which fields follow. Filter builds a
 * record and Encode turns it into bytes for the tests that need them.
 */
#include "app/filters/filter_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using app::TCustomFilterData;
using Bytes = std::vector<std::uint8_t>;

// The id is not checked against the catalogue, so tests can also ask for ids such as 7 or -1 that
// have no filter.
TCustomFilterData Filter(std::int16_t id) {
    TCustomFilterData d;
    d.id = id;
    return d;
}

Bytes Encode(const TCustomFilterData& d) {
    Bytes area(app::kMaxFiltersSize);
    std::size_t pos = 0;
    EXPECT_TRUE(d.SaveDataToArray(area, pos));
    area.resize(pos);
    return area;
}

TEST(FilterRecordTest, EachTypeHasItsLayoutAndReadsBackTheSame) {
    TCustomFilterData sharpen = Filter(12);
    TCustomFilterData frame = Filter(201);
    frame.frametype = app::ftEllipse;
    frame.color = 255;
    frame.width = 10;
    TCustomFilterData tmpl = Filter(202);
    tmpl.template_name = "frame1.png";
    tmpl.tolerance = 50;
    tmpl.centeronly = true;
    TCustomFilterData rotate = Filter(152);
    rotate.angle = -12.5f;
    rotate.rotnum = 3;
    TCustomFilterData focus = Filter(19);
    focus.intensity = -7;
    focus.PosH = -20;
    focus.PosV = 30;
    focus.SizHV = 25;
    TCustomFilterData place = Filter(151);
    place.SizHV = 1000;
    TCustomFilterData gray = Filter(101);
    gray.intensity = 100;

    struct Case {
        // A reference is enough for temporaries like Filter(42): brace initialisation of an
        // aggregate keeps them alive as long as cases. Giving Case a constructor would end that
        // and leave the references dangling.
        const TCustomFilterData& filter;
        Bytes bytes;
    } const cases[] = {
        {sharpen, {12, 0, 0, 0}},
        {Filter(42), {42, 0}},  // "Negative" takes no parameter
        {Filter(254), {254, 0}},
        {gray, {101, 0, 100, 0}},
        {frame, {201, 0, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 0}},
        {tmpl, {202, 0, 10, 0, 'f', 'r', 'a', 'm', 'e', '1', '.', 'p', 'n', 'g', 50, 0, 1}},
        {rotate, {152, 0, 0x00, 0x00, 0x48, 0xC1, 3, 0}},
        {focus, {19, 0, 0xF9, 0xFF, 0xEC, 0xFF, 30, 0, 25, 0}},
        {place, {151, 0, 0, 0, 0, 0, 0xE8, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.id);
        // Numbers are stored low byte first: -7 is 0xFFF9 and becomes F9 FF, and -12.5f is
        // 0xC1480000 and becomes 00 00 48 C1. The frame takes 2 + 2 + 1 + 4 + 4 = 13 bytes.
        EXPECT_EQ(Encode(c.filter), c.bytes);
        EXPECT_EQ(c.filter.RecordSize(), c.bytes.size());
        std::size_t pos = 0;
        std::optional<TCustomFilterData> read = TCustomFilterData::CreateFromArray(c.bytes, pos);
        ASSERT_TRUE(read);
        EXPECT_EQ(pos, c.bytes.size());
        EXPECT_EQ(read->filter_descr, app::FindFilterType(c.filter.id)->name);
        // Reading fills the description from the catalogue, but it is not part of the bytes, so it
        // is cleared before the comparison.
        read->filter_descr.clear();
        EXPECT_EQ(*read, c.filter);
    }
    EXPECT_EQ(Filter(-1).RecordSize(), 0u);
}

TEST(FilterRecordTest, AnUnknownIdSkipsTwoBytesAndReadingGoesOn) {
    // Ids 7 and 2504 (200 + 9 x 256) are unknown and cost two bytes each; 12 with intensity 5 and
    // 42 are still read after them.
    const Bytes area = {7, 0, 12, 0, 5, 0, 200, 9, 42, 0};
    std::size_t unknown = 0;
    const std::vector<TCustomFilterData> filters = app::ReadFilterRecords(area, &unknown);
    EXPECT_EQ(unknown, 2u);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].id, 12);
    EXPECT_EQ(filters[0].intensity, 5);
    EXPECT_EQ(filters[1].id, 42);

    std::size_t pos = 0;
    const std::optional<TCustomFilterData> bad = TCustomFilterData::CreateFromArray(area, pos);
    // An unknown id still gives a record, with no filter type; an empty result is kept for damaged
    // data.
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->id, 7);
    EXPECT_EQ(bad->FilterType(), nullptr);
    EXPECT_EQ(pos, 2u);
}

// Lengths come from the settings file: a record that does not fit in the
// area ends the reading instead of reading past it.
TEST(FilterRecordTest, ARecordCutOffOrWithAnImpossibleLengthEndsTheArea) {
    const Bytes cases[] = {
        {202, 0, 10, 0, 'f', 'r', 'a', 'm'},      // name cut off
        {202, 0, 0xFF, 0xFF, 'a', 'b', 0, 0, 0},  // length -1
        {202, 0, 0xFF, 0x7F, 'a', 'b', 0, 0, 0},  // length 32767
        {202, 0, 2, 0, 'a', 'b', 50},             // tolerance cut off
        {201, 0, 0, 0, 1, 255, 0},                // colour cut off
        {12, 0, 5},                               // half an intensity
        {12},                                     // half an id
    };
    for (const Bytes& area : cases) {
        SCOPED_TRACE(area.size());
        std::size_t pos = 0;
        EXPECT_FALSE(TCustomFilterData::CreateFromArray(area, pos));
        // A failed read moves the position to the end, so a loop over the area stops there.
        EXPECT_EQ(pos, area.size());
    }
    // The filters before the damaged record stay.
    const Bytes area = {42, 0, 12, 0, 9, 0, 202, 0, 20, 0, 'x'};
    const std::vector<TCustomFilterData> filters = app::ReadFilterRecords(area);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[1].intensity, 9);
}

TEST(FilterRecordTest, StoredValuesAreKeptInTheRangesTheFiltersUse) {
    auto read = [](const Bytes& bytes) {
        std::size_t pos = 0;
        std::optional<TCustomFilterData> d = TCustomFilterData::CreateFromArray(bytes, pos);
        EXPECT_TRUE(d);
        return d.value_or(TCustomFilterData{});
    };
    EXPECT_EQ(read({12, 0, 0x2C, 0x01}).intensity, 100);   // 300
    EXPECT_EQ(read({43, 0, 0x00, 0x80}).intensity, -100);  // -32768
    const TCustomFilterData frame = read({201, 0, 0x00, 0x80, 0, 1, 2, 3, 4, 0xE8, 0x03, 0, 0});
    EXPECT_EQ(frame.intensity, -100);
    EXPECT_EQ(frame.width, 100);  // 1000 %
    EXPECT_EQ(frame.color, 0x04030201u);
    EXPECT_EQ(read({201, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}).width, 0);  // -1 %
    const TCustomFilterData tmpl = read({202, 0, 1, 0, 'a', 0xE7, 0x03, 7});
    EXPECT_EQ(tmpl.tolerance, 300);  // 999
    EXPECT_TRUE(tmpl.centeronly);    // any non-zero byte
    EXPECT_EQ(read({202, 0, 1, 0, 'a', 0xFB, 0xFF, 0}).tolerance, 0);
    const TCustomFilterData place = read({151, 0, 0x10, 0x27, 0xF0, 0xD8, 0x00, 0x00});
    EXPECT_EQ(place.PosH, 100);
    EXPECT_EQ(place.PosV, -100);
    EXPECT_EQ(place.SizHV, 1);
    EXPECT_EQ(read({151, 0, 0, 0, 0, 0, 0xD0, 0x07}).SizHV, 1000);  // 2000 %
    // The upper limit of SizHV depends on the filter: 1000 for id 151 above, 50 for id 19.
    EXPECT_EQ(read({19, 0, 0, 0, 0, 0, 0, 0, 80, 0}).SizHV, 50);

    auto rotate = [&](float angle, std::int16_t count) {
        TCustomFilterData d = Filter(152);
        d.angle = angle;
        d.rotnum = count;
        return read(Encode(d));
    };
    // NaN compares false with both limits, so clamping alone would not catch it. Infinity also
    // gives 0, while the finite 1e9 goes to the limit of 180.
    EXPECT_EQ(rotate(std::numeric_limits<float>::quiet_NaN(), 0).angle, 0.0f);
    EXPECT_EQ(rotate(std::numeric_limits<float>::infinity(), 5000).angle, 0.0f);
    EXPECT_EQ(rotate(1e9f, 5000).angle, 180.0f);
    EXPECT_EQ(rotate(-1e9f, 0).angle, -180.0f);
    EXPECT_EQ(rotate(0.0f, 0).rotnum, 1);
    EXPECT_EQ(rotate(0.0f, 5000).rotnum, 100);
}

// The area holds 2049 bytes: a record is added only when all of it fits.
TEST(FilterRecordTest, ARecordIsWrittenOnlyWhenItFitsWhole) {
    Bytes area(app::kMaxFiltersSize, 0xAA);
    std::size_t pos = 0;
    ASSERT_TRUE(Filter(201).SaveDataToArray(area, pos));  // 13 bytes, then 509 of 4
    const TCustomFilterData sharpen = Filter(12);
    while (sharpen.SaveDataToArray(area, pos)) {
    }
    EXPECT_EQ(pos, 2049u);  // the last byte of the area is used
    EXPECT_FALSE(Filter(42).SaveDataToArray(area, pos));
    // The size of this record is 0, which would fit even a full area, so the id itself has to be
    // refused.
    EXPECT_FALSE(Filter(-1).SaveDataToArray(area, pos));
    EXPECT_EQ(app::ReadFilterRecords(area).size(), 510u);

    Bytes small(6, 0xAA);
    pos = 0;
    EXPECT_TRUE(sharpen.SaveDataToArray(small, pos));
    // Two bytes are left and the record needs four; the id alone would fit, so the size must be
    // checked before the first byte is written.
    EXPECT_FALSE(sharpen.SaveDataToArray(small, pos));
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(small[4], 0xAA);  // the record that did not fit left nothing behind
    EXPECT_EQ(small[5], 0xAA);
}

TEST(FilterRecordTest, TemplateNamesTravelInTheAnsiCodePage) {
    TCustomFilterData d = Filter(202);
    d.template_name = "Rähmchen €.bmp";
    const Bytes bytes = Encode(d);
    EXPECT_EQ(bytes[2], 14);  // one byte per character
    // The name starts at byte 4, after id and length, so ä as its second character is byte 5 and €
    // as its tenth is byte 13. In UTF-8 the name would take 17 bytes.
    EXPECT_EQ(bytes[5], 0xE4);
    EXPECT_EQ(bytes[13], 0x80);
    std::size_t pos = 0;
    EXPECT_EQ(TCustomFilterData::CreateFromArray(bytes, pos)->template_name, "Rähmchen €.bmp");

    for (const char* name : {"frame1.bmp", "a..b.bmp", ".hidden.bmp"})
        EXPECT_TRUE(app::IsPlainTemplateName(name)) << name;
    for (const char* name : {"", ".", "..", "../frame.bmp", "sub/frame.bmp", "..\\frame.bmp", "/etc/passwd"})
        EXPECT_FALSE(app::IsPlainTemplateName(name)) << name;
    // The explicit length carries the zero byte into the string; the literal alone would end after
    // the "a".
    EXPECT_FALSE(app::IsPlainTemplateName(std::string("a\0b", 3)));
}

TEST(FilterRecordTest, TheDescriptionIsTheTranslatedNameOrQuestionMarks) {
    TCustomFilterData d = Filter(53);
    EXPECT_EQ(d.GetFilterDescription([](std::string_view s) { return "[" + std::string(s) + "]"; }), "[Blur]");
    EXPECT_EQ(d.filter_descr, "[Blur]");
    EXPECT_EQ(Filter(7).GetFilterDescription({}), "???");
}

}  // namespace

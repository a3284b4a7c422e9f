/*
 * Exercises the in-memory model of Exif data: an owner holds sections, a section holds tags sorted
 * by ID, and a tag holds typed elements as raw bytes. Most tests write through a section's setters
 * or a tag's text form, then check the stored bytes, the element count or the text read back.
 * Edits that are refused raise an exception and must leave the earlier content as it was, while
 * the typed readers report trouble through a false result, a default or an invalid value. Sections
 * of TExifData can grow; the TCustomExifData section tested here cannot.
 */
#include "metadata/exif_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "metadata/exif_data.h"
#include "tests/metadata/exif_test_support.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using enum TTiffDataType;

// Collects the IDs in iteration order, so comparing the result checks the sorting as well as the
// content.
std::vector<TTiffTagID> IDs(const TExifSection& section) {
    std::vector<TTiffTagID> ids;
    for (const TExifTag& tag : section) ids.push_back(tag.ID());
    return ids;
}

TEST(ExifSection, KeepsTagsSortedAndRefusesDuplicates) {
    TExifData data;
    // Add is reached through the extendable type. The cast to a reference throws if the section is
    // of another kind, which fails the test at once.
    auto& general = dynamic_cast<TExtendableExifSection&>(data[TExifSectionKind::esGeneral]);
    general.Add(0x0110, dtAscii, 1);
    general.Add(0x010F, dtAscii, 1);
    general.Add(0x0132, dtAscii, 1);
    EXPECT_EQ(IDs(general), (std::vector<TTiffTagID>{0x010F, 0x0110, 0x0132}));

    try {
        general.Add(0x010F, dtShort, 1);
        FAIL() << "a second tag 0x010F was accepted";
    } catch (const ETagAlreadyExists& e) {
        // The message gives the ID in decimal: 0x010F is 271.
        EXPECT_NE(std::string(e.what()).find("271"), std::string::npos) << e.what();
    }

    // A changed ID moves the tag to keep the order; taking a used ID is refused.
    general.Find(0x010F)->SetID(0x8298);
    EXPECT_EQ(IDs(general), (std::vector<TTiffTagID>{0x0110, 0x0132, 0x8298}));
    // The check for a used ID must come before any change, or the section would end up with two
    // equal IDs or a lost order.
    EXPECT_THROW(general.Find(0x0110)->SetID(0x0132), ETagAlreadyExists);
    EXPECT_EQ(IDs(general), (std::vector<TTiffTagID>{0x0110, 0x0132, 0x8298}));
}

TEST(ExifSection, PlainSectionRefusesStructuralEdits) {
    TCustomExifData data;
    TExifSection& general = data[TExifSectionKind::esGeneral];
    EXPECT_FALSE(general.IsExtendable());
    EXPECT_THROW(general.AddTag(0x0131, dtAscii, 4), EIllegalEditOfExifData);
    EXPECT_THROW(general.SetStringValue(0x0131, "Quorvane"), EIllegalEditOfExifData);

    // A loaded tag may change in place, within the size it came with.
    auto loaded = std::make_unique<TExifTag>(&general, 0x0131, dtAscii, 9);
    // The section takes over the tag here, and the returned reference serves the later checks.
    // This route adds a tag even though AddTag is refused.
    TExifTag& tag = general.AppendLoadedTag(std::move(loaded));
    // "Short" needs 6 bytes with its terminator and fits into the 9 loaded; "Much too long" needs
    // 14 and is refused.
    general.SetStringValue(0x0131, "Short");
    EXPECT_EQ(general.GetStringValue(0x0131), "Short");
    EXPECT_THROW(general.SetStringValue(0x0131, "Much too long"), EIllegalEditOfExifData);
    EXPECT_EQ(tag.AsString(), "Short");
    // A new ID could move the tag within the section, so it counts as a structural edit.
    EXPECT_THROW(tag.SetID(0x0132), EIllegalEditOfExifData);
}

TEST(ExifTag, TypeChangesKeepIntegerValues) {
    TExifData data;
    TExifSection& details = data[TExifSectionKind::esDetails];
    // Index 0 creates the tag, and each later index extends it by one element.
    for (int i = 0; i < 3; ++i) details.SetWordValue(0xA002, i, static_cast<std::uint16_t>(i + 1));
    TExifTag& tag = *details.Find(0xA002);

    // The values are converted one by one, not reinterpreted as bytes: three SHORTs become three
    // LONGs of 4 bytes each, 12 in all.
    tag.SetDataType(dtLong);
    EXPECT_EQ(tag.DataSize(), 12);
    EXPECT_EQ(tag.AsString(), "1,2,3");

    tag.UpdateData(dtLong, 5, nullptr);  // growing zero-fills
    EXPECT_EQ(tag.AsString(), "1,2,3,0,0");
    // The text also sets the element count, so five elements shrink to two. Stored as LONG, 300
    // fits; as BYTE it keeps only its low eight bits, 300 - 256 = 44.
    tag.SetAsString("300, 2");
    tag.SetDataType(dtByte);  // narrowing truncates each value to the new width
    EXPECT_EQ(Bytes(tag), (std::vector<std::uint8_t>{300 & 0xFF, 2}));
}

TEST(ExifTag, ElementCountsCannotOverflowTheSize) {
    TExifData data;
    TExifTag& tag = data[TExifSectionKind::esDetails].SetWordValue(0xA002, 0, 7);
    // 2^31 RATIONAL elements would be 16 GiB; in 32 bits the size wraps to 0.
    EXPECT_THROW(tag.UpdateData(dtRational, std::int64_t(1) << 31, nullptr), EInvalidTiffData);
    // The size has to be checked before type, count or data are touched, so the tag still holds
    // one SHORT with the value 7.
    EXPECT_EQ(tag.DataType(), dtShort);
    EXPECT_EQ(tag.ElementCount(), 1);
    EXPECT_EQ(tag.ReadWord(0, 0), 7);
}

TEST(ExifSection, ZeroFractionShrinksOrDeletesTheTag) {
    TExifData data;
    TExifSection& gps = data[TExifSectionKind::esGPS];
    for (int i = 0; i < 3; ++i) gps.SetFractionValue(0x0007, i, TTiffLongWordFraction::Create(i + 10));

    // Dropping a leading element would shift the others to wrong indices, so the count stays 3.
    gps.SetFractionValue(0x0007, 0, {});  // an earlier index stores 0/0 in place
    EXPECT_EQ(gps.Find(0x0007)->ElementCount(), 3);
    EXPECT_TRUE(gps.GetFractionValue(0x0007, 0).MissingOrInvalid());

    // Index 2 is the last element, which can go without moving any other: 3 elements become 2.
    gps.SetFractionValue(0x0007, 2, {});
    EXPECT_EQ(gps.Find(0x0007)->ElementCount(), 2);
    gps.SetFractionValue(0x0007, 5, {});  // beyond the end: nothing
    EXPECT_EQ(gps.Find(0x0007)->ElementCount(), 2);

    gps.SetFractionValue(0x0006, 0, TTiffLongWordFraction::Create(250));
    // Here the last element is also the only one, so the whole tag disappears.
    gps.SetFractionValue(0x0006, 0, {});
    EXPECT_EQ(gps.Find(0x0006), nullptr);

    // Writing index 1 of an absent tag creates two elements. The untouched first one is 0/0, whose
    // text is empty, which explains the leading comma.
    gps.SetSignedFractionValue(0x0008, 1, TTiffLongIntFraction::Create(-3, 2));
    EXPECT_EQ(gps.Find(0x0008)->AsString(), ",-3/2");  // element 0 is the empty 0/0
}

TEST(ExifSection, AsciiTextsGoThroughTheCodePage) {
    TExifData data;
    TExifSection& general = data[TExifSectionKind::esGeneral];
    general.SetStringValue(0x010F, "A\x7F");
    // The count includes the terminating zero: two characters make 3.
    EXPECT_EQ(general.Find(0x010F)->ElementCount(), 3);
    EXPECT_EQ(general.GetStringValue(0x010F), "A\x7F");
    EXPECT_THROW(general.SetStringValue(0x010F, "A\xC2\x80"), ENotOnlyASCIIError);  // U+0080
    EXPECT_THROW(general.SetStringValue(0x010F, "Stra\xC3\x9F" "e"), ENotOnlyASCIIError);
    // Both refused texts must leave the earlier value in place.
    EXPECT_EQ(general.GetStringValue(0x010F), "A\x7F");

    // With enforcement off, characters outside ASCII are converted to the code page instead of
    // being refused.
    data.SetEnforceASCII(false);
    general.SetStringValue(0x010F, "Caf\xC3\xA9 \xE2\x82\xAC");  // é and € have Windows-1252 bytes
    // Nine bytes of UTF-8 become six code page bytes and a terminator. Reading converts them back
    // to the same UTF-8 text.
    EXPECT_EQ(Bytes(*general.Find(0x010F)), (std::vector<std::uint8_t>{'C', 'a', 'f', 0xE9, ' ', 0x80, 0}));
    EXPECT_EQ(general.GetStringValue(0x010F), "Caf\xC3\xA9 \xE2\x82\xAC");

    // An empty text deletes the tag; no lone terminator is kept.
    general.SetStringValue(0x010F, "");
    EXPECT_EQ(general.Find(0x010F), nullptr);
}

TEST(ExifSection, WindowsTextsAreUtf16LittleEndian) {
    TExifData data;
    TExifSection& general = data[TExifSectionKind::esGeneral];
    general.SetWindowsStringValue(0x9C9B, "ab");
    // Each unit is stored low byte first, and the terminator is a full unit too: two letters take
    // 6 bytes.
    EXPECT_EQ(Bytes(*general.Find(0x9C9B)), (std::vector<std::uint8_t>{0x61, 0, 0x62, 0, 0, 0}));
    EXPECT_EQ(general.GetWindowsStringValue(0x9C9B), "ab");
    EXPECT_EQ(general.Find(0x9C9B)->AsString(), "ab");

    // U+1F600 takes a surrogate pair: two units, then the terminator.
    const std::string smile = "x\xF0\x9F\x98\x80";
    general.SetWindowsStringValue(0x9C9C, smile);
    // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits give 0xD800 + 0x3D = 0xD83D, its lower ten
    // 0xDC00 + 0x200 = 0xDE00, stored as 3D D8 00 DE.
    EXPECT_EQ(Bytes(*general.Find(0x9C9C)),
              (std::vector<std::uint8_t>{0x78, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_EQ(general.GetWindowsStringValue(0x9C9C), smile);

    // Some writers leave the terminator out; the last letter must survive.
    const std::uint8_t bare[] = {0x68, 0, 0x69, 0};
    // These four bytes hold just "hi". A reader that cut off the last unit unconditionally would
    // return "h".
    data[TExifSectionKind::esGeneral].Find(0x9C9B)->UpdateData(dtByte, 4, bare);
    EXPECT_EQ(general.GetWindowsStringValue(0x9C9B), "hi");
    EXPECT_EQ(general.Find(0x9C9B)->AsString(), "hi");
}

TEST(ExifSection, DateTimesWithSubSeconds) {
    TExifData data;
    TExifSection& general = data[TExifSectionKind::esGeneral];
    TExifSection& details = data[TExifSectionKind::esDetails];
    // The date text sits in the general section and its sub-second text in the details section.
    // The getter is called on the former and has to reach the latter through the owner.
    general.SetStringValue(0x0132, "2011:05:07 13:45:10");
    const base::TDateTime whole = base::EncodeDateTime({2011, 5, 7, 13, 45, 10, 0});

    struct Case {
        const char* subSec;
        int ms;
    };
    // The text is read as the digits after a decimal point, not as a number of milliseconds: "5"
    // is 0.5 s or 500 ms, and "05" is 50 ms. Digits past the third are cut off, and unreadable
    // text adds nothing but leaves the date valid.
    for (const Case& c : {Case{"5", 500}, Case{"123456", 123}, Case{"05", 50}, Case{"x", 0}}) {
        details.SetStringValue(0x9290, c.subSec);
        const base::TDateParts p = base::DecodeDateTime(general.GetDateTimeValue(0x0132, 0x9290));
        EXPECT_EQ(p.Second, 10) << c.subSec;
        EXPECT_EQ(p.MilliSecond, c.ms) << c.subSec;
    }
    EXPECT_DOUBLE_EQ(general.GetDateTimeValue(0x0132, 0), whole);

    // A zero date is written as blanks over the full 19 characters of a date text, the length of
    // "2011:05:07 13:45:10".
    EXPECT_EQ(ExifDateTimeText(0), std::string(19, ' '));
    // The leading zero matters: 50 ms written as "50" would be read back as 500 ms.
    EXPECT_EQ(SubSecText(base::EncodeDateTime({2011, 5, 7, 13, 45, 10, 50})), "050");
    base::TDateTime parsed = 0;
    EXPECT_TRUE(TryParseExifDateTime("2011-05-07T13.45.10", parsed) == false);  // ':' required at 5 and 8
    EXPECT_TRUE(TryParseExifDateTime("2011:05:07T13.45.10", parsed));
    EXPECT_DOUBLE_EQ(parsed, whole);
    EXPECT_FALSE(TryParseExifDateTime("2011:13:07 13:45:10", parsed));
    EXPECT_FALSE(TryParseExifDateTime("    :  :     :  :  ", parsed));

    // Writing keeps an existing sub-second tag in step and creates one
    // only when asked to.
    details.Remove(0x9290);
    general.SetDateTimeValue(0x0132, 0x9290, base::EncodeDateTime({2020, 1, 2, 3, 4, 5, 678}));
    EXPECT_EQ(general.GetStringValue(0x0132), "2020:01:02 03:04:05");
    EXPECT_EQ(details.Find(0x9290), nullptr);
    // From here on a missing sub-second tag is created along with the date.
    data.SetAlwaysWritePreciseTimes(true);
    general.SetDateTimeValue(0x0132, 0x9290, base::EncodeDateTime({2020, 1, 2, 3, 4, 5, 678}));
    EXPECT_EQ(details.GetStringValue(0x9290), "678");
    // A zero date removes the date tag and its sub-second tag together, so no stray fraction is
    // left.
    general.SetDateTimeValue(0x0132, 0x9290, 0);
    EXPECT_EQ(general.Find(0x0132), nullptr);
    EXPECT_EQ(details.Find(0x9290), nullptr);
}

TEST(TiffFraction, TextForms) {
    // The numerator exceeds the signed 32-bit maximum of 2147483647, so a signed conversion would
    // print it as negative.
    EXPECT_EQ(TTiffLongWordFraction::Create(3000000000u, 7).AsString(), "3000000000/7");
    EXPECT_EQ(TTiffLongWordFraction::Create(5, 1).AsString(), "5");
    EXPECT_EQ(TTiffLongWordFraction{}.AsString(), "");
    EXPECT_EQ(TTiffLongIntFraction::Create(-3, 1).AsString(), "-3");
    EXPECT_DOUBLE_EQ(TTiffLongWordFraction::Create(1, 4).Quotient(), 0.25);
    // 0/0 stands for a missing value, and its quotient is defined as 0 instead of dividing by
    // zero.
    EXPECT_EQ(TTiffLongWordFraction{}.Quotient(), 0);

    struct Case {
        const char* text;
        std::uint32_t n, d;
    };
    // A lone number gets the denominator 1. 4294967295 is the largest 32-bit value, so 4294967296
    // no longer fits. Unusable text gives 0/0 without an exception, and a minus sign is unusable
    // for the unsigned type.
    for (const Case& c : {Case{"12", 12, 1}, Case{"4294967295/2", 4294967295u, 2}, Case{"4294967296", 0, 0},
                          Case{"1/2/3", 0, 0}, Case{"-1", 0, 0}, Case{"a/b", 0, 0}, Case{"", 0, 0}}) {
        const TTiffLongWordFraction f = TTiffLongWordFraction::CreateFromString(c.text);
        EXPECT_EQ(f.Numerator, c.n) << c.text;
        EXPECT_EQ(f.Denominator, c.d) << c.text;
    }
    EXPECT_EQ(TTiffLongIntFraction::CreateFromString("-7/2"), TTiffLongIntFraction::Create(-7, 2));
}

TEST(ExifTag, TextFormByType) {
    TExifData data;
    auto& details = dynamic_cast<TExtendableExifSection&>(data[TExifSectionKind::esDetails]);

    // Tags in this test start with no elements; setting the text decides the count. For UNDEFINED
    // data the text is a run of hex digit pairs.
    TExifTag& undefined = details.Add(0x9000, dtUndefined, 0);
    undefined.SetAsString("30323231");
    EXPECT_EQ(Bytes(undefined), (std::vector<std::uint8_t>{0x30, 0x32, 0x32, 0x31}));
    // Seven characters make three whole pairs, so three bytes are reserved. 0a and Ff are stored,
    // zz ends the conversion, and the third byte remains zero.
    undefined.SetAsString("0aFfzz1");  // stops at the first pair that is not hex
    EXPECT_EQ(Bytes(undefined), (std::vector<std::uint8_t>{0x0A, 0xFF, 0x00}));
    EXPECT_EQ(undefined.AsString(), "0AFF00");

    TExifTag& shorts = details.Add(0x8827, dtShort, 0);
    // Blanks after a comma are accepted but not kept in the text read back.
    shorts.SetAsString("100, 200,400");
    EXPECT_EQ(shorts.ElementCount(), 3);
    EXPECT_EQ(shorts.AsString(), "100,200,400");
    // 70000 exceeds 65535 and is a range error, while letters are a conversion error. In both
    // cases the valid 100 in front must not be stored either.
    EXPECT_THROW(shorts.SetAsString("100,70000"), ERangeError);
    EXPECT_THROW(shorts.SetAsString("100,abc"), base::EConvertError);
    EXPECT_EQ(shorts.AsString(), "100,200,400");  // unchanged after a refusal
    // Three elements have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(shorts.GetElementAsString(3), EListError);
    shorts.SetAsString("");
    EXPECT_EQ(shorts.ElementCount(), 0);

    TExifTag& signedByte = details.Add(0x9999, dtSByte, 0);
    // These are the two ends of the signed byte range; 128 is one too many.
    signedByte.SetAsString("-128,127");
    EXPECT_EQ(signedByte.AsString(), "-128,127");
    EXPECT_THROW(signedByte.SetAsString("128"), ERangeError);

    TExifTag& rationals = details.Add(0x829A, dtSRational, 0);
    rationals.SetAsString("-1/3");
    EXPECT_EQ(rationals.AsString(), "-1/3");

    TExifTag& doubles = details.Add(0x9998, dtDouble, 0);
    doubles.SetAsString("2.5,1e20");
    EXPECT_EQ(doubles.AsString(), "2.5,1E20");
}

TEST(ExifTag, PaddingTag) {
    TExifData data;
    auto& details = dynamic_cast<TExtendableExifSection&>(data[TExifSectionKind::esDetails]);
    // Turning a tag into padding replaces its ID, so it is looked up below under 0xEA1C. The
    // argument is the total size in bytes: the ID itself, low byte first, then zeros up to 10.
    details.Add(0x0001, dtLong, 1).SetAsPadding(10);
    const TExifTag& padding = *details.Find(0xEA1C);
    EXPECT_EQ(Bytes(padding), (std::vector<std::uint8_t>{0x1C, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(padding.IsPadding());
    EXPECT_TRUE(details.RemovePaddingTag());
    // Nothing is left to remove the second time, which is reported by false and not by an
    // exception.
    EXPECT_FALSE(details.RemovePaddingTag());
    EXPECT_EQ(details.Count(), 0);
}

TEST(ExifSection, ReadersNeverRaise) {
    TExifData data;
    TExifSection& details = data[TExifSectionKind::esDetails];
    // 0xFFFE is 65534 unsigned and -2 as a signed 16-bit number; the readers below see the same
    // two bytes.
    details.SetWordValue(0xA001, 0, 0xFFFE);
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t l = 0;
    std::string s;
    EXPECT_FALSE(details.TryGetByteValue(0xA001, 0, b));  // SHORT is no byte
    EXPECT_TRUE(details.TryGetWordValue(0xA001, 0, w));
    EXPECT_FALSE(details.TryGetWordValue(0xA001, 1, w));
    // A SHORT may be read as a LONG because each value fits, whereas reading it as a byte is
    // refused.
    EXPECT_TRUE(details.TryGetLongWordValue(0xA001, 0, l));
    EXPECT_EQ(l, 0xFFFEu);
    EXPECT_FALSE(details.TryGetStringValue(0xA001, s));
    // The bits are taken as signed: 65534 - 65536 = -2. The default 99 is not used, since the
    // element exists.
    EXPECT_EQ(details.GetSmallIntValue(0xA001, 0, 99), -2);
    EXPECT_EQ(details.GetWordValue(0xA001, 0, 7, 0, 100), 7);  // outside the range
    // Without a default, an absent tag gives a value marked as missing, which callers can tell
    // apart from a stored 0.
    EXPECT_TRUE(details.GetWordValue(0x1234, 0).MissingOrInvalid());
    EXPECT_TRUE(details.GetFractionValue(0xA001, 0).MissingOrInvalid());
    EXPECT_EQ(details.GetLongIntValue(0x1234, 0, -5), -5);
}

TEST(ExifSection, EnumerationSurvivesDeletingTheCurrentTag) {
    TExifData data;
    TExifSection& details = data[TExifSectionKind::esDetails];
    for (TTiffTagID id : {1, 2, 3, 4}) details.SetWordValue(id, 0, id);
    std::vector<TTiffTagID> seen;
    // Tags 2 and 4 are deleted while the loop stands on them. Tag 3 must not be skipped when it
    // moves up into the place of 2, and deleting 4, the last tag, must not carry the loop past the
    // end.
    for (TExifTag& tag : details) {
        seen.push_back(tag.ID());
        if (tag.ID() % 2 == 0) tag.Delete();
    }
    EXPECT_EQ(seen, (std::vector<TTiffTagID>{1, 2, 3, 4}));
    EXPECT_EQ(IDs(details), (std::vector<TTiffTagID>{1, 3}));
}

TEST(ExifSection, ChangesReachTheOwner) {
    TExifData data;
    int events = 0;
    data.OnChange = [&](TCustomExifData&) { ++events; };
    data[TExifSectionKind::esGeneral].SetWordValue(0x0112, 0, 6);
    EXPECT_EQ(events, 2);  // added, then its value stored
    EXPECT_TRUE(data.Modified());
    // The flag is cleared so that the check after the bracket proves the edits inside it set it
    // again.
    data.SetModified(false);
    {
        // While the guard lives, changes are held back. Storing a value and removing the tag then
        // lead to a single event when the scope ends, taking the count from 2 to 3.
        TExifUpdateGuard bracket(data);
        data[TExifSectionKind::esGeneral].SetWordValue(0x0112, 0, 1);
        data[TExifSectionKind::esGeneral].Remove(0x0112);
        EXPECT_EQ(events, 2);
    }
    EXPECT_EQ(events, 3);
    EXPECT_TRUE(data.Modified());
    // The only tag was removed inside the bracket, so no section holds anything now.
    EXPECT_TRUE(data.Empty());

    std::vector<TExifSectionKind> kinds;
    // All six sections are visited although they are empty, starting with the general one and
    // ending with the maker note.
    for (TExifSection& section : data.AllSections()) kinds.push_back(section.Kind());
    EXPECT_EQ(kinds.front(), TExifSectionKind::esGeneral);
    EXPECT_EQ(kinds.back(), TExifSectionKind::esMakerNote);
    EXPECT_EQ(kinds.size(), 6u);
}

}  // namespace

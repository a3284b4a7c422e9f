/*
 * Drives the property setters of an EXIF object and checks what they leave in two places: the tags
 * in its sections and the matching properties in its XMP packet. One setter may touch several tags
 * and several XMP properties, and the write policy decides whether the packet follows. Tests often
 * read or plant tags by their numeric ID, past the properties, so that stored data and getter are
 * checked separately. Setters run on a fresh object in each test or block, but within one the
 * steps build on each other and their order matters.
 */
#include "metadata/exif_data.h"
#include "tests/metadata/exif_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::FindXmp;
using enum TTiffDataType;
using enum TExifSectionKind;

// Gives an XMP property as one comparable text. An absent property reads "(none)", which keeps it
// apart from an empty one. Array items are joined with "|", so an array of one item reads just
// like a simple value.
std::string XmpText(TCustomExifData& data, TXMPSchemaKind kind, const std::string& name) {
    TXMPProperty* prop = FindXmp(data, kind, name);
    if (!prop) return "(none)";
    if (prop->Kind() == TXMPPropertyKind::xpSimple) return prop->ReadValue();
    std::string text;
    for (int i = 0; i < prop->SubPropertyCount(); ++i) text += (i ? "|" : "") + prop->SubProperties(i).ReadValue();
    return text;
}

// A tag as a loader leaves it: in place without the extendability rules.
TExifTag& Loaded(TExifSection& section, TTiffTagID id, TTiffDataType type, const std::vector<std::uint8_t>& bytes) {
    // The count is in elements, not bytes: 22 bytes make 22 elements of a one-byte type but 11 of
    // a two-byte type. The bytes must make up whole elements, because the division rounds down
    // while the copy below takes them all.
    const auto count = static_cast<std::int64_t>(bytes.size() / TiffElementSize(type));
    auto tag = std::make_unique<TExifTag>(&section, id, type, count);
    if (!bytes.empty()) std::memcpy(tag->MutableData(), bytes.data(), bytes.size());
    // The section owns the tag from here on; the local pointer is empty after the move, so the
    // reference has to come from the call.
    TExifTag& result = section.AppendLoadedTag(std::move(tag));
    section.SortTags();
    return result;
}

// Adds the closing zero that belongs to an ASCII value and counts in its length, so "Jo" takes
// three bytes.
std::vector<std::uint8_t> Ascii(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

TEST(ExifData, FreshObjectLeavesTheXmpPacketAlone) {
    TExifData data;
    EXPECT_EQ(data.XMPWritePolicy(), TXMPWritePolicy::xwUpdateIfExists);
    EXPECT_TRUE(data.EnforceASCII());
    EXPECT_TRUE(data.Empty());
    EXPECT_FALSE(data.Modified());
    // The tag is written, but the packet has no Software property yet, so under the default policy
    // it stays empty.
    data.SetSoftware("Quorvane");
    EXPECT_EQ(Bytes(*data[esGeneral].Find(0x0131)), Ascii("Quorvane"));
    EXPECT_TRUE(data.XMPPacket().Empty());
    EXPECT_TRUE(data.Modified());
    // ASCII is enforced by default, so a make with an accented letter is refused with an
    // exception.
    EXPECT_THROW(data.SetCameraMake("Gr\xC3\xBCn"), ENotOnlyASCIIError);
}

// With the default policy a setter changes an XMP property only when the
// packet already has it.
TEST(ExifData, UpdateIfExistsTouchesOnlyPresentProperties) {
    struct Case {
        const char* what;
        TXMPSchemaKind schema;
        const char* name;
        std::function<void(TExifData&)> set;
        const char* mirrored;
    };
    // The last column is the XMP text, whose form follows the property: the fraction stays
    // unreduced as 1234/10, the orientation becomes its number 6, and four stars become 75.
    const Case cases[] = {
        {"Software", TXMPSchemaKind::xsTIFF, "Software", [](TExifData& d) { d.SetSoftware("Quorvane"); }, "Quorvane"},
        {"Title", TXMPSchemaKind::xsDublinCore, "title", [](TExifData& d) { d.SetTitle("Alps"); }, "Alps"},
        {"Subject", TXMPSchemaKind::xsDublinCore, "description", [](TExifData& d) { d.SetSubject("Snow"); },
         "Snow"},
        {"GPSAltitude", TXMPSchemaKind::xsExif, "GPSAltitude",
         [](TExifData& d) { d.SetGPSAltitude(TTiffLongWordFraction::Create(1234, 10)); }, "1234/10"},
        {"Orientation", TXMPSchemaKind::xsTIFF, "Orientation",
         [](TExifData& d) { d.SetOrientation(TExifOrientation::toRightTop); }, "6"},
        {"UserRating", TXMPSchemaKind::xsMicrosoftPhoto, "Rating",
         [](TExifData& d) { d.SetUserRating(TWindowsStarRating::urFourStars); }, "75"},
        {"ExposureProgram", TXMPSchemaKind::xsExif, "ExposureProgram",
         [](TExifData& d) { d.SetWordProperty(TExifPropertyID::ExposureProgram, 2); }, "2"},
        {"DateTimeOriginal", TXMPSchemaKind::xsExif, "DateTimeOriginal",
         [](TExifData& d) { d.SetDateTimeOriginal(base::EncodeDateTime({2011, 5, 7, 13, 45, 10, 0})); },
         "2011-05-07T13:45:10.000"},
    };
    // Each setter meets three fresh objects: default policy with an empty packet, default policy
    // with the property present, and the policy that always updates.
    for (const Case& c : cases) {
        TExifData absent;
        c.set(absent);
        EXPECT_TRUE(absent.XMPPacket().Empty()) << c.what;

        TExifData present;
        // The property is added without a value: its presence alone is enough for the setter to
        // fill it.
        present.XMPPacket().FindOrAddSchema(c.schema).AddProperty(c.name);
        c.set(present);
        EXPECT_EQ(XmpText(present, c.schema, c.name), c.mirrored) << c.what;

        TExifData always;
        always.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
        c.set(always);
        EXPECT_EQ(XmpText(always, c.schema, c.name), c.mirrored) << c.what;
    }
}

TEST(ExifData, AuthorChoosesBetweenArtistAndTheWindowsTag) {
    const std::string accented = "Ren\xC3\xA9";
    {  // not ASCII: Artist goes, the Windows tag takes the name
        TExifData data;
        data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
        data[esGeneral].SetStringValue(0x013B, "Old");
        data.SetAuthor(accented);
        // Were Artist left in place, the old name would stand beside the new one.
        EXPECT_EQ(data[esGeneral].Find(0x013B), nullptr);
        EXPECT_EQ(data[esGeneral].GetWindowsStringValue(0x9C9D), accented);
        EXPECT_EQ(data.Author(), accented);
        // The packet can hold the accented name in both properties, even though the Artist tag
        // itself is gone.
        EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsDublinCore, "creator"), accented);
        EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsTIFF, "Artist"), accented);
    }
    {  // ASCII with Artist alone: only Artist changes
        TExifData data;
        data[esGeneral].SetStringValue(0x013B, "Someone");
        data.SetAuthor("Jo");
        // Two letters and the closing zero: the tag shrank from the eight bytes of "Someone".
        EXPECT_EQ(data[esGeneral].Find(0x013B)->ElementCount(), 3);
        EXPECT_EQ(data[esGeneral].Find(0x9C9D), nullptr);
        EXPECT_EQ(data.Author(), "Jo");
    }
    {  // ASCII with both: both change
        TExifData data;
        data[esGeneral].SetStringValue(0x013B, "Someone");
        data[esGeneral].SetWindowsStringValue(0x9C9D, "Someone");
        data.SetAuthor("Jo");
        EXPECT_EQ(data[esGeneral].GetStringValue(0x013B), "Jo");
        EXPECT_EQ(data[esGeneral].GetWindowsStringValue(0x9C9D), "Jo");
    }
    {  // ASCII without Artist: the Windows tag only; empty removes both
        TExifData data;
        data.SetAuthor("Jo");
        EXPECT_EQ(data[esGeneral].Find(0x013B), nullptr);
        EXPECT_EQ(data[esGeneral].GetWindowsStringValue(0x9C9D), "Jo");
        // SetAuthor did not create Artist, so it is planted here to give the empty author two tags
        // to remove.
        data[esGeneral].SetStringValue(0x013B, "Jo");
        data.SetAuthor("");
        EXPECT_EQ(data[esGeneral].Count(), 0);
    }
}

TEST(ExifData, CommentsFillTheWindowsTagAndAnExistingUserComment) {
    const std::string comment = "ten letter";  // 10 characters: 8 + 20 bytes as UNICODE
    std::vector<std::uint8_t> oldComment(20, 0);
    // Eight bytes name the character code; eleven characters of text and the literal's own closing
    // zero fill the other twelve.
    std::memcpy(oldComment.data(), "ASCII\0\0\0old text   ", 20);
    {
        TExifData data;
        data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
        // The tag has to be there first, since SetComments changes a UserComment but does not add
        // one.
        Loaded(data[esDetails], 0x9286, dtUndefined, oldComment);
        EXPECT_EQ(data.Comments(), "old text");  // trailing blanks dropped
        data.SetComments(comment);
        const TExifTag& userComment = *data[esDetails].Find(0x9286);
        EXPECT_EQ(userComment.DataType(), dtUndefined);
        // Stops the test here on a wrong size, because the comparison below reads the first 14
        // bytes: the 8-byte code and "ten" at two bytes a letter, low byte first.
        ASSERT_EQ(userComment.DataSize(), 28);
        EXPECT_EQ(std::memcmp(userComment.Data(), "UNICODE\0t\0e\0n\0", 14), 0);
        EXPECT_EQ(data[esGeneral].GetWindowsStringValue(0x9C9C), comment);
        EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "UserComment"), comment);
        // With the Windows tag gone, the getter has only UserComment to read from.
        data[esGeneral].Remove(0x9C9C);
        EXPECT_EQ(data.Comments(), comment);  // read back from UserComment
        data.SetComments("");
        EXPECT_EQ(data[esDetails].Find(0x9286), nullptr);
        EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "UserComment"), "(none)");
    }
    {  // a plain section cannot grow the tag: it is emptied instead
        TCustomExifData data;
        // 22 bytes are just enough for ten letters and a closing zero in UTF-16, so this tag need
        // not grow. UserComment would need 8 + 20 = 28 bytes and has 20, so it is the one that
        // ends up empty.
        Loaded(data[esGeneral], 0x9C9C, dtByte, std::vector<std::uint8_t>(22, 0));
        Loaded(data[esDetails], 0x9286, dtUndefined, oldComment);
        data.SetComments(comment);
        EXPECT_EQ(data[esDetails].Find(0x9286)->ElementCount(), 0);
        EXPECT_EQ(data.Comments(), comment);
    }
    {  // UserComment is never created
        TExifData data;
        data.SetComments(comment);
        EXPECT_EQ(data[esDetails].Find(0x9286), nullptr);
    }
    {  // a big-endian block holds the text high byte first; text stored
       // little-endian there by other writers still reads right
        TExifData data;
        data.SetEndianness(TEndianness::BigEndian);
        Loaded(data[esDetails], 0x9286, dtUndefined, oldComment);
        data.SetComments(comment);
        // Again leaves UserComment as the only source, so the reads below depend on the byte order
        // of its text.
        data[esGeneral].Remove(0x9C9C);
        EXPECT_EQ(std::memcmp(data[esDetails].Find(0x9286)->Data(), "UNICODE\0\0t\0e\0n", 14), 0);
        EXPECT_EQ(data.Comments(), comment);
        // Exactly the 28 bytes the tag already has: UpdateData is given a pointer and no length,
        // so the buffer must cover the tag's whole size.
        std::vector<std::uint8_t> little(28, 0);
        std::memcpy(little.data(), "UNICODE\0t\0e\0n\0 \0l\0e\0t\0t\0e\0r\0", 28);
        data[esDetails].Find(0x9286)->UpdateData(little.data());
        EXPECT_EQ(data.Comments(), comment);
    }
}

TEST(ExifData, KeywordsSplitAtSemicolonsAndMirrorAsBags) {
    TExifData data;
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    // The empty part between the two semicolons is kept as a keyword of its own, giving four
    // words.
    data.SetKeywords("a;b;;c");
    base::TStringList words;
    data.GetKeywords(words);
    EXPECT_EQ(words, (base::TStringList{"a", "b", "", "c"}));
    // The second item brings a blank of its own; the joined text has exactly one after the
    // semicolon.
    data.SetKeywords(base::TStringList{"sea", " sky"});
    EXPECT_EQ(data.Keywords(), "sea; sky");
    TXMPProperty* subject = FindXmp(data, TXMPSchemaKind::xsDublinCore, "subject");
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->Kind(), TXMPPropertyKind::xpBagArray);
    EXPECT_EQ(subject->SubPropertyCount(), 2);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsMicrosoftPhoto, "LastKeywordXMP")->Kind(),
              TXMPPropertyKind::xpBagArray);
    data.SetKeywords(std::string());
    data.GetKeywords(words);
    // An empty text still splits into one empty keyword, so a list of one does not prove that a
    // keyword is set. The XMP bag is gone all the same.
    EXPECT_EQ(words, (base::TStringList{""}));
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsDublinCore, "subject"), nullptr);
}

// Description and subject share one XMP property. Clearing the description must not wipe it while
// a subject is set; only once both are empty does the property go.
TEST(ExifData, ClearingTheDescriptionKeepsTheSubjectsMirror) {
    TExifData data;
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    data.SetImageDescription("desc");
    data.SetSubject("subject");
    data.SetImageDescription("");
    EXPECT_EQ(data[esGeneral].Find(0x010E), nullptr);
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsDublinCore, "description"), "subject");
    data.SetSubject("");
    data.SetImageDescription("");
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsDublinCore, "description"), "(none)");
}

TEST(ExifData, SmallValueProperties) {
    TExifData data;
    data.SetGPSAltitudeRef(TGPSAltitudeRef::alBelowSeaLevel);
    EXPECT_EQ(Bytes(*data[esGPS].Find(0x0005)), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(data.GPSAltitudeRef(), TGPSAltitudeRef::alBelowSeaLevel);
    // Stores a zero byte past the setter, so that the getter is seen to read 0 as above sea level.
    data[esGPS].SetByteValue(0x0005, 0, 0);
    EXPECT_EQ(data.GPSAltitudeRef(), TGPSAltitudeRef::alAboveSeaLevel);

    data.SetFractionProperty(TExifPropertyID::SubjectDistance, TTiffLongWordFraction::Create(5, 2));
    // Written between setting and reading SubjectDistance, which must still be 5/2 afterwards.
    data.SetSubjectLocation({100, 200});
    const TExifTag& location = *data[esDetails].Find(0xA214);
    EXPECT_EQ(location.DataType(), dtShort);
    EXPECT_EQ(location.AsString(), "100,200");
    EXPECT_EQ(data.SubjectLocation(), (TSmallPoint{100, 200}));
    EXPECT_EQ(data.GetFractionProperty(TExifPropertyID::SubjectDistance), TTiffLongWordFraction::Create(5, 2));
    // A default point counts as missing and removes the tag.
    data.SetSubjectLocation({});
    EXPECT_EQ(data[esDetails].Find(0xA214), nullptr);

    // A new width tag is LONG even for a value that would fit 16 bits.
    data.SetExifImageWidth(640);
    EXPECT_EQ(data[esDetails].Find(0xA002)->DataType(), dtLong);
    // Retypes the tag as a single SHORT and passes no data, as the next setter fills in the value.
    data[esDetails].Find(0xA002)->UpdateData(dtShort, 1, nullptr);
    data.SetExifImageWidth(1024);
    EXPECT_EQ(data[esDetails].Find(0xA002)->DataType(), dtShort);  // fits and was SHORT: stays SHORT
    // Above 65535 a SHORT cannot hold the width, so the tag turns into LONG rather than cut the
    // number to 4464.
    data.SetExifImageWidth(70000);
    EXPECT_EQ(data[esDetails].Find(0xA002)->DataType(), dtLong);
    EXPECT_EQ(data.ExifImageWidth().Value(), 70000u);
    data.SetExifImageWidth(TLongWordTagValue::CreateMissingOrInvalid());
    EXPECT_TRUE(data.ExifImageWidth().MissingOrInvalid());

    data.SetWordProperty(TExifPropertyID::ColorSpace, 1);
    EXPECT_EQ(data.GetWordProperty(TExifPropertyID::ColorSpace), 1);
    // For ColorSpace, writing 0 removes the tag. Reading an absent property gives another value:
    // MeteringMode, not set here, answers 0xFFFF.
    data.SetWordProperty(TExifPropertyID::ColorSpace, 0);
    EXPECT_EQ(data[esDetails].Find(0xA001), nullptr);
    EXPECT_EQ(data.GetWordProperty(TExifPropertyID::MeteringMode), 0xFFFF);

    // The getter accepts the lower-case letter as well; the setter below writes a capital.
    data[esGPS].SetStringValue(0x000C, "k");
    EXPECT_EQ(data.GPSSpeedRef(), TGPSSpeedRef::srKilometresPerHour);
    data.SetGPSSpeedRef(TGPSSpeedRef::srKnots);
    EXPECT_EQ(data[esGPS].GetStringValue(0x000C), "N");
    data.SetGPSSpeedRef(TGPSSpeedRef::srMissingOrInvalid);
    EXPECT_EQ(data[esGPS].Find(0x000C), nullptr);

    data.SetFileSource(TExifFileSource::fsDigitalCamera);
    EXPECT_EQ(data[esDetails].Find(0xA300)->DataType(), dtUndefined);
    EXPECT_EQ(data.FileSource(), TExifFileSource::fsDigitalCamera);

    // The value is a power of two: 6 stands for 1/64 of a second, which is 15.625 ms.
    data.SetShutterSpeedValue(TTiffLongIntFraction::Create(6, 1));
    EXPECT_DOUBLE_EQ(data.ShutterSpeedInMSecs(), 15.625);

    data.SetOrientation(TExifOrientation::toBottomRight);
    EXPECT_EQ(data.Orientation(), TExifOrientation::toBottomRight);
    // The undefined orientation is not stored as a value but removes the tag.
    data.SetOrientation(TExifOrientation::toUndefined);
    EXPECT_EQ(data[esGeneral].Find(0x0112), nullptr);
}

TEST(ExifData, GPSDateAndTime) {
    TExifData data;
    const base::TDateTime when = base::EncodeDateTime({2010, 5, 1, 14, 3, 7, 0});
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    // One call fills the date tag and the three-part time tag; the mirror joins both into a single
    // XMP time.
    data.SetGPSDateTimeUTC(when);
    EXPECT_EQ(data.GPSDateStamp(), "2010:05:01");
    EXPECT_EQ(data[esGPS].Find(0x0007)->AsString(), "14,3,7");
    EXPECT_DOUBLE_EQ(data.GPSDateTimeUTC(), when);
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "GPSTimeStamp"), "2010-05-01T14:03:07.000");

    // One element alone cannot be mirrored: the XMP time goes.
    data.SetGPSTimeStamp(2, TTiffLongWordFraction::Create(8));
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "GPSTimeStamp"), "(none)");

    // A time without a date takes the day of DateTime.
    data.SetGPSDateStamp("");
    data.SetDateTime(base::EncodeDateTime({2012, 3, 4, 23, 0, 0, 0}));
    // The day comes from DateTime, but its 23:00 is ignored: hours and minutes are still those of
    // the GPS time, with the seconds changed from 7 to 8 above.
    EXPECT_DOUBLE_EQ(data.GPSDateTimeUTC(), base::EncodeDateTime({2012, 3, 4, 14, 3, 8, 0}));

    // A zero date means none, and both the date and the time tag go, leaving the section empty.
    data.SetGPSDateTimeUTC(0);
    EXPECT_EQ(data[esGPS].Count(), 0);
}

TEST(ExifData, RewriteBringsTheXmpPacketInLine) {
    TExifData data;
    TExifSection& general = data[esGeneral];
    // Most values go straight into the sections, past the property setters, and the default policy
    // adds nothing for the latitude either, so the packet has nothing until Rewrite.
    general.SetStringValue(0x010F, "Maker");
    general.SetWindowsStringValue(0x9C9B, "Title");
    general.SetWordValue(0x0112, 0, 3);
    data[esDetails].SetFractionValue(0x829D, 0, TTiffLongWordFraction::Create(28, 10));
    data.GPSLatitude().Assign(48, 12, 30, TGPSLatitudeRef::ltNorth);
    data[esDetails].SetLongWordValue(0xA002, 0, 800);  // fits 16 bits but stays LONG
    EXPECT_TRUE(data.XMPPacket().Empty());

    // Without this policy Rewrite would meet an empty packet and have no present property to
    // update.
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    int events = 0;
    // Counts notifications: however many tags and properties Rewrite touches, the handler runs
    // once.
    data.OnChange = [&](TCustomExifData&) { ++events; };
    data.Rewrite();
    EXPECT_EQ(events, 1);  // one bracket
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsTIFF, "Make"), "Maker");
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsDublinCore, "title"), "Title");
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsTIFF, "Orientation"), "3");
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "FNumber"), "28/10");
    // Degrees, minutes and seconds are joined by commas, with the direction letter at the end.
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "GPSLatitude"), "48,12,30N");
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "PixelXDimension"), "800");
    EXPECT_EQ(general.GetStringValue(0x010F), "Maker");

    // Under this policy the same call works the other way and takes the mirrored properties out of
    // the packet.
    data.SetXMPWritePolicy(TXMPWritePolicy::xwRemove);
    data.Rewrite();
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsTIFF, "Make"), "(none)");
    EXPECT_EQ(XmpText(data, TXMPSchemaKind::xsExif, "GPSLatitude"), "(none)");
    EXPECT_EQ(data.CameraMake(), "Maker");  // the tags stay
}

}  // namespace

/*
 * Checks the reader that turns a photo's EXIF block into "Name=value" lines, from memory or from a
 * named file. Most tests build a TIFF block, wrap it in a JPEG, read it through ReadJpeg or
 * ReadTiff and compare the complete list, so order, extra lines and missing lines all count. A
 * failure in a sub-IFD normally costs only the rest of that IFD and leaves an "[ ERROR ]" line,
 * while one in the main chain makes the call answer false but keeps the lines already read. Later
 * groups cover limits on work and text, damaged JPEGs, Canon and Nikon maker notes, parallel calls
 * and a comparison with exiftool.
 */
#include "metadata/exif_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/exception.h"
#include "metadata/maker_note_lines.h"
#include "tests/metadata/exif_builder.h"
#include "tests/support/test_support.h"

using exiftest::Bytes;
using exiftest::TiffBuilder;

namespace {

// A call that answers false may still have added lines, so the tests look at both results.
struct ReadResult {
    bool ok;
    base::TStringList lines;
};

ReadResult ReadJpeg(const Bytes& jpeg) {
    ReadResult r;
    r.ok = metadata::ReadExifInfoFromMemory(jpeg, r.lines);
    return r;
}

ReadResult ReadTiff(const TiffBuilder& tiff) { return ReadJpeg(exiftest::JpegWithExif(tiff.Build())); }

bool Has(const base::TStringList& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Used to rule out a whole family of lines, such as everything that starts with "Canon", where Has
// would need the exact text.
bool HasPrefix(const base::TStringList& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// ---------------------------------------------------------------------------
// Value texts

struct ValueCase {
    const char* what;
    std::function<void(TiffBuilder&, int)> add;  // adds entries to the Exif IFD
    // The complete list, in order. An empty one means that the entry gives no line, while the call
    // still has to succeed.
    base::TStringList expected;
};

// The table fixes the text rules tag by tag. XResolution and ExposureTime are simplified, so
// 10/2500 becomes 1/250, but ExposureBiasValue is not: -3/3 stays as it is and doesn't become -1.
// A focal length of 35/0 gives 35 instead of failing. A count of 0 is read as one value, hence
// ThumbnailOffset=77. A NUL inside ASCII is removed like other control bytes and doesn't end the
// text, so "d" survives behind it. Text that is blank or all NUL gives no line.
const std::vector<ValueCase>& ValueCases() {
    // The Flash cases follow the bits of the value. Bit 0 is "fired", bits 1 and 2 hold the strobe
    // return, bits 3 and 4 the mode, bit 5 means no flash function and bit 6 red-eye reduction. So
    // 25 is 16 + 8 + 1, fired in auto mode, 31 adds 4 + 2 for detected return light, and 89 is 25
    // + 64. In 16 only the upper mode bit is set: the flash was suppressed and did not fire.
    static const std::vector<ValueCase> cases = {
        {"XResolution 72/1", [](TiffBuilder& b, int i) { b.Rational(i, 0x011A, {{72, 1}}); }, {"XResolution=72"}},
        {"XResolution 720/10", [](TiffBuilder& b, int i) { b.Rational(i, 0x011A, {{720, 10}}); }, {"XResolution=72"}},
        {"ExposureTime 10/2500", [](TiffBuilder& b, int i) { b.Rational(i, 0x829A, {{10, 2500}}); },
         {"ExposureTime=1/250"}},
        {"ExposureTime 1/250", [](TiffBuilder& b, int i) { b.Rational(i, 0x829A, {{1, 250}}); },
         {"ExposureTime=1/250"}},
        {"ShutterSpeedValue 864/100", [](TiffBuilder& b, int i) { b.Rational(i, 0x9201, {{864, 100}}, 10); },
         {"ShutterSpeedValue=864/100"}},
        {"FNumber 28/10", [](TiffBuilder& b, int i) { b.Rational(i, 0x829D, {{28, 10}}); }, {"FocusNumber=F2.8"}},
        {"FocalLength 50/1", [](TiffBuilder& b, int i) { b.Rational(i, 0x920A, {{50, 1}}); }, {"FocalLength=50"}},
        {"FocalLength 1850/100", [](TiffBuilder& b, int i) { b.Rational(i, 0x920A, {{1850, 100}}); },
         {"FocalLength=18.5"}},
        {"FocalLength over zero", [](TiffBuilder& b, int i) { b.Rational(i, 0x920A, {{35, 0}}); },
         {"FocalLength=35"}},
        {"ExifVersion 0230", [](TiffBuilder& b, int i) { b.Undefined(i, 0x9000, {'0', '2', '3', '0'}); },
         {"ExifVersion=0230"}},
        {"ComponentsConfiguration", [](TiffBuilder& b, int i) { b.Undefined(i, 0x9101, {1, 2, 3, 0}); },
         {"ComponentsConfiguration=01 02 03 00"}},
        {"UNDEFINED out of line", [](TiffBuilder& b, int i) { b.Undefined(i, 0xA302, {0, 2, 0, 2, 0xAB, 1}); },
         {"CFAPattern=00 02 00 02 AB 01"}},
        {"UNDEFINED of 301 bytes", [](TiffBuilder& b, int i) { b.Undefined(i, 0xA302, Bytes(301, 7)); }, {}},
        {"ResolutionUnit 2", [](TiffBuilder& b, int i) { b.Short(i, 0x0128, {2}); }, {"ResolutionUnit=inch"}},
        {"ResolutionUnit 3", [](TiffBuilder& b, int i) { b.Short(i, 0x0128, {3}); }, {"ResolutionUnit=3"}},
        {"MeteringMode 0", [](TiffBuilder& b, int i) { b.Short(i, 0x9207, {0}); }, {}},
        {"MeteringMode 2", [](TiffBuilder& b, int i) { b.Short(i, 0x9207, {2}); },
         {"MeteringMode=center-weighted avrg."}},
        {"MeteringMode 5", [](TiffBuilder& b, int i) { b.Short(i, 0x9207, {5}); }, {"MeteringMode=multi-segment"}},
        {"MeteringMode 255", [](TiffBuilder& b, int i) { b.Short(i, 0x9207, {255}); }, {"MeteringMode=255"}},
        {"Flash 0", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {0}); }, {"Flash=not fired"}},
        {"Flash 25", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {25}); }, {"Flash=fired, auto mode"}},
        {"Flash 31", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {31}); },
         {"Flash=fired, auto mode, strobe return light detected"}},
        {"Flash 89", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {89}); },
         {"Flash=fired, auto mode, red-eye reduction"}},
        {"Flash 16", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {16}); },
         {"Flash=not fired, compulsory flash supressed"}},
        {"Flash 9 and 5", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {9}).Short(i, 0x9209, {5}); },
         {"Flash=fired, compulsory flash", "Flash=fired, strobe return light not detected"}},
        {"Flash 32", [](TiffBuilder& b, int i) { b.Short(i, 0x9209, {32}); }, {"Flash=no flash function"}},
        {"Artist with trailing blanks", [](TiffBuilder& b, int i) { b.Ascii(i, 0x013B, "Ann Lee   "); },
         {"Artist=Ann Lee"}},
        {"ASCII of blanks", [](TiffBuilder& b, int i) { b.Ascii(i, 0x013B, "      "); }, {}},
        {"ASCII of NUL bytes", [](TiffBuilder& b, int i) { b.Ascii(i, 0x013B, std::string(6, '\0')); }, {}},
        {"ASCII control bytes removed",
         [](TiffBuilder& b, int i) { b.Ascii(i, 0x010E, std::string("a\tb\nc\0d", 7)); },
         {"ImageDescription=abcd"}},
        {"ASCII inline", [](TiffBuilder& b, int i) { b.Ascii(i, 0x0110, "EOS"); }, {"Model=EOS"}},
        {"ASCII Windows-1252", [](TiffBuilder& b, int i) { b.Ascii(i, 0x8298, "\xA9 Ren\xE9 \x80"); },
         {"Copyright=\xC2\xA9 Ren\xC3\xA9 \xE2\x82\xAC"}},
        {"SSHORT FFFF", [](TiffBuilder& b, int i) { b.Short(i, 0x8822, {0xFFFF}, 8); }, {"ExposureProgram=-1"}},
        {"SLONG FFFFFFFF", [](TiffBuilder& b, int i) { b.Long(i, 0x8822, {0xFFFFFFFF}, 9); }, {"ExposureProgram=-1"}},
        {"LONG FFFFFFFF", [](TiffBuilder& b, int i) { b.Long(i, 0x8822, {0xFFFFFFFF}); },
         {"ExposureProgram=4294967295"}},
        {"LONG of count 0", [](TiffBuilder& b, int i) { b.Raw(i, 0x0201, 4, 0, 77); }, {"ThumbnailOffset=77"}},
        {"LONG list", [](TiffBuilder& b, int i) { b.Long(i, 0x0111, {1, 2, 3}); }, {"StripOffsets=1,2,3"}},
        {"SLONG list", [](TiffBuilder& b, int i) { b.Long(i, 0x0111, {0xFFFFFFFE, 5}, 9); }, {"StripOffsets=-2,5"}},
        {"SHORT inline pair", [](TiffBuilder& b, int i) { b.Short(i, 0x0212, {2, 1}); }, {"YCbCrSubSampling=2,1"}},
        {"SHORT list", [](TiffBuilder& b, int i) { b.Short(i, 0x0102, {8, 8, 8}); }, {"BitsPerSample=8,8,8"}},
        {"SSHORT list", [](TiffBuilder& b, int i) { b.Short(i, 0x0102, {0xFFFF, 2, 0x8000}, 8); },
         {"BitsPerSample=-1,2,-32768"}},
        {"BYTE list", [](TiffBuilder& b, int i) { b.Byte(i, 0x0102, {1, 200, 3, 4, 255}); },
         {"BitsPerSample=1,200,3,4,255"}},
        {"RATIONAL list", [](TiffBuilder& b, int i) { b.Rational(i, 0x013E, {{313, 1000}, {329, 1000}}); },
         {"WhitePoint=313/1000,329/1000"}},
        {"SRATIONAL", [](TiffBuilder& b, int i) { b.Rational(i, 0x9204, {{0xFFFFFFFD, 3}}, 10); },
         {"ExposureBiasValue=-3/3"}},
        {"width and height make a size",
         [](TiffBuilder& b, int i) { b.Long(i, 0xA002, {4000}).Short(i, 0xA003, {3000}); },
         {"Width=4000", "Height=3000", "Size=4000 x 3000"}},
        {"unknown tags and comments go", [](TiffBuilder& b, int i) {
             // 0xA401 and the user comment 0x9286 leave no line, and the ColorSpace entry behind
             // them shows that they are passed over without ending the IFD.
             b.Short(i, 0xA401, {1}).Undefined(i, 0x9286, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'});
             b.Short(i, 0xA001, {1});
         },
         {"ColorSpace=1"}},
    };
    return cases;
}

TEST(ExifReaderValues, EveryCaseInBothByteOrders) {
    for (const bool big : {false, true}) {
        for (const ValueCase& c : ValueCases()) {
            // The entries go into the Exif IFD, reached by a pointer from IFD0, so each case also
            // runs through the sub-IFD walk. A failure there would show as an "Exif IFD=[ ERROR ]"
            // line in the comparison, as the call itself would still succeed.
            TiffBuilder b(big);
            const int exif = b.AddIfd();
            b.Pointer(0, 0x8769, exif);
            c.add(b, exif);
            const ReadResult r = ReadTiff(b);
            EXPECT_TRUE(r.ok) << c.what << (big ? " (MM)" : " (II)");
            EXPECT_EQ(r.lines, c.expected) << c.what << (big ? " (MM)" : " (II)");
        }
    }
}

// SimplifyFraction shortens only when one part divides the other: 720/10 gives 72 and 10/2500
// gives 1/250, but 864/100 stays although both could be divided by 4. Text that isn't a single
// fraction, and a zero denominator, come back unchanged. -2147483648/-1 needs more than 32 signed
// bits for its result. FractionToDecimal is stricter and throws when the slash or the numerator is
// missing, yet it takes 7/0 as 7.
TEST(ExifReaderValues, FractionHelpers) {
    struct {
        const char* in;
        const char* out;
    } simplify[] = {{"72/1", "72"},     {"720/10", "72"},       {"10/2500", "1/250"}, {"1/250", "1/250"},
                    {"7/3", "7/3"},     {"864/100", "864/100"}, {"0/5", "0"},         {"5/0", "5/0"},
                    {"abc", "abc"},     {"4/x", "4/x"},         {"-10/2", "-5"},      {"-2147483648/-1", "2147483648"},
                    {"1/250,1/125", "1/250,1/125"}};
    for (const auto& c : simplify) EXPECT_EQ(metadata::SimplifyFraction(c.in), c.out) << c.in;

    struct {
        const char* in;
        const char* out;
    } decimal[] = {{"28/10", "2.8"}, {"50/1", "50"}, {"1850/100", "18.5"}, {"0/1", "0"},
                   {"10/1", "10"},  {"1/3", "0.33333"}, {"7/0", "7"}, {"100/1", "100"}};
    for (const auto& c : decimal) EXPECT_EQ(metadata::FractionToDecimal(c.in), c.out) << c.in;
    EXPECT_THROW(metadata::FractionToDecimal("28"), base::EConvertError);
    EXPECT_THROW(metadata::FractionToDecimal("/10"), base::EConvertError);
}

// The f-number is stored as ASCII without a slash and can't be converted. That ends the Exif IFD:
// the date before it stays, the width behind it gives no line, and IFD0 goes on with Software.
TEST(ExifReaderValues, BadFractionOrWidthEndsOnlyThatIfd) {
    TiffBuilder b(false);
    const int exif = b.AddIfd();
    b.Ascii(0, 0x0110, "Cam");
    b.Pointer(0, 0x8769, exif);
    b.Ascii(0, 0x0131, "Soft");
    b.Ascii(exif, 0x9003, "2010:05:12 14:22:01");
    b.Ascii(exif, 0x829D, "no digits");  // an f-number that is no fraction
    b.Ascii(exif, 0xA002, "wide");
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Model=Cam", "DateTimeOriginal=2010:05:12 14:22:01", "Exif IFD=[ ERROR ]",
                                          "Software=Soft"}));
}

// ---------------------------------------------------------------------------
// Walk order and failures

TEST(ExifReaderWalk, SubIfdLinesStandWhereTheirPointerIsAndTheChainFollows) {
    // Lines come in the order of the entries, with a sub-IFD's lines in the place of its pointer.
    // InteroperabilityIndex therefore stands before ISOSpeedRatings, and Orientation=6 comes after
    // all GPS lines. The linked IFD follows when IFD0 is done, which is why Orientation appears
    // twice. GPS tag 40 leaves no line.
    TiffBuilder b(true);
    const int exif = b.AddIfd(), gps = b.AddIfd(), interop = b.AddIfd(), thumb = b.AddIfd();
    b.Ascii(0, 0x010F, "Maker").Pointer(0, 0x8769, exif).Pointer(0, 0x8825, gps).Short(0, 0x0112, {6});
    b.Next(0, thumb);
    b.Pointer(exif, 0xA005, interop).Short(exif, 0x8827, {200});
    b.Byte(gps, 0, {2, 2, 0, 0}).Ascii(gps, 1, "N").Rational(gps, 2, {{48, 1}, {8, 1}, {0, 1}}).Short(gps, 40, {1});
    b.Ascii(interop, 1, "R98");
    b.Long(thumb, 0x0201, {1234}).Long(thumb, 0x0112, {1});
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=Maker", "InteroperabilityIndex=R98", "ISOSpeedRatings=200",
                                          "GPSVersionID=2,2,0,0", "GPSLatitudeRef=N", "GPSLatitude=48/1,8/1,0/1",
                                          "Orientation=6", "ThumbnailOffset=1234", "Orientation=1"}));
}

// Type 11 (FLOAT) isn't supported. The entry before it keeps its line, the one behind it is lost,
// and the error line carries the name of the pointer.
TEST(ExifReaderWalk, FloatInGpsFailsOnlyTheGpsIfd) {
    TiffBuilder b(false);
    const int gps = b.AddIfd();
    b.Ascii(0, 0x0110, "M1").Pointer(0, 0x8825, gps).Ascii(0, 0x0131, "After");
    b.Ascii(gps, 1, "S").Raw(gps, 2, 11, 1, 0x3F800000).Ascii(gps, 3, "E");
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Model=M1", "GPSLatitudeRef=S", "GPS Info Pointer=[ ERROR ]",
                                          "Software=After"}));
}

// The same kind of error as in the GPS test, but IFD0 has no pointer entry that could carry an
// error line, so the result of the call reports it.
TEST(ExifReaderWalk, UnsupportedTypeInIfd0FailsTheCallKeepingItsLines) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1").Raw(0, 0x0131, 12, 1, 0).Ascii(0, 0x013B, "Never");
    const ReadResult r = ReadTiff(b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.lines, base::TStringList{"Model=M1"});
}

// A link that can't be followed counts as a failure here, whereas TExifData ends the chain quietly
// at such an offset.
TEST(ExifReaderWalk, NextIfdBeyond65535FailsTheChain) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1").NextRaw(0, 70000);
    const ReadResult r = ReadTiff(b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.lines, base::TStringList{"Model=M1"});
}

// The reader gives no line for a UserComment of its own, so the caller's line of that name shows
// that leaving lines out must not reach back to what was in the list before the call.
TEST(ExifReaderWalk, ListIsAppendedToAndCallersLinesAreKept) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1").Short(0, 0xA401, {1});
    base::TStringList lines{"Tag 0001=mine", "UserComment=mine"};
    EXPECT_TRUE(metadata::ReadExifInfoFromMemory(exiftest::JpegWithExif(b.Build()), lines));
    EXPECT_EQ(lines, (base::TStringList{"Tag 0001=mine", "UserComment=mine", "Model=M1"}));
}

// ---------------------------------------------------------------------------
// Hostile structure: every case must end, fast, without reading outside the
// EXIF segment.

TEST(ExifReaderHostile, SelfLinkedIfdEndsWithFalse) {
    TiffBuilder b(false);
    // IFD0 names itself as the next IFD. Its line must appear once, not once per round.
    b.Ascii(0, 0x0110, "M1").Next(0, 0);
    const ReadResult r = ReadTiff(b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.lines, base::TStringList{"Model=M1"});
}

TEST(ExifReaderHostile, ChainCycleThroughTwoIfdsEndsWithFalse) {
    TiffBuilder b(true);
    const int second = b.AddIfd();
    b.Ascii(0, 0x0110, "M1").Next(0, second);
    b.Ascii(second, 0x0131, "S").Next(second, 0);
    const ReadResult r = ReadTiff(b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Model=M1", "Software=S"}));
}

// A cycle through a pointer is milder than one through the next link: it costs one error line, and
// both the Exif IFD and IFD0 are finished.
TEST(ExifReaderHostile, SubIfdCycleGivesErrorLinesAndTheWalkGoesOn) {
    TiffBuilder b(false);
    const int exif = b.AddIfd();
    b.Ascii(0, 0x0110, "M1").Pointer(0, 0x8769, exif).Ascii(0, 0x0131, "S");
    b.Short(exif, 0x8827, {100}).Pointer(exif, 0x8769, 0);  // back to IFD0
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Model=M1", "ISOSpeedRatings=100", "Exif IFD=[ ERROR ]", "Software=S"}));
}

TEST(ExifReaderHostile, SharedOffsetsDoNotMultiplyTheWalks) {
    // Without a cap, 40 pointers per level over 4 levels are 40^4 walks.
    TiffBuilder b(false);
    int level = 0;
    for (int depth = 0; depth < 4; ++depth) {
        const int next = b.AddIfd();
        for (int k = 0; k < 40; ++k) b.Pointer(level, 0x8769, next);
        level = next;
    }
    // Only the innermost IFD has a value, so without a limit its line would come 2,560,000 times.
    // The bound of 200 lines catches that even on a machine fast enough to meet the time limit.
    b.Short(level, 0x8827, {100});
    const auto start = std::chrono::steady_clock::now();
    const ReadResult r = ReadTiff(b);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(r.ok);
    EXPECT_LT(r.lines.size(), 200u);
}

TEST(ExifReaderHostile, DeepNestingIsCut) {
    TiffBuilder b(false);
    int level = 0;
    for (int depth = 0; depth < 20; ++depth) {
        const int next = b.AddIfd();
        b.Pointer(level, 0x8769, next);
        level = next;
    }
    b.Short(level, 0x8827, {100});
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    // The value sits 20 levels down and must not be reached. An error line marks where the descent
    // stopped, and the call still succeeds.
    EXPECT_FALSE(Has(r.lines, "ISOSpeedRatings=100"));
    EXPECT_TRUE(Has(r.lines, "Exif IFD=[ ERROR ]"));
}

TEST(ExifReaderHostile, EntriesSharingOneLargeValueDoNotMultiplyTheText) {
    // 60 pointers to one IFD of 2000 entries that all name the same 3500
    // rationals: read in full that would be about 9 GB of text.
    constexpr std::uint32_t kRationals = 3500;
    // Built twice: the first pass gives the size of the block, which is where the values will
    // start. The offsets have a fixed width, so the second pass has the same size.
    auto build = [](std::uint32_t valueAt) {
        TiffBuilder b(false);
        const int shared = b.AddIfd();
        b.Ascii(0, 0x0110, "M1");
        for (int k = 0; k < 60; ++k) b.Pointer(0, 0x8769, shared);
        for (int k = 0; k < 2000; ++k) b.Raw(shared, 0x013E, 5, kRationals, valueAt);
        return b.Build();
    };
    const std::uint32_t valueAt = static_cast<std::uint32_t>(build(0).size());
    Bytes tiff = build(valueAt);
    // 0xFF bytes make each rational as long as it can be, 4294967295/4294967295 and a comma, or 22
    // characters. 60 pointers times 2000 entries times 3500 rationals times 22 is about 9.2
    // billion characters.
    tiff.resize(tiff.size() + 8 * kRationals, 0xFF);
    // A segment's 16-bit length reaches 65535 and includes its own 2 bytes and the 6 of "Exif"
    // with two zeros, which leaves 65527 for the TIFF block.
    ASSERT_LT(tiff.size(), 65527u);
    const auto start = std::chrono::steady_clock::now();
    const ReadResult r = ReadJpeg(exiftest::JpegWithExif(tiff));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(r.ok);
    std::size_t text = 0;
    for (const std::string& line : r.lines) text += line.size();
    EXPECT_LT(text, 2u << 20);
    EXPECT_TRUE(Has(r.lines, "Model=M1"));
    EXPECT_TRUE(Has(r.lines, "Exif IFD=[ ERROR ]"));
}

TEST(ExifReaderHostile, HugeCountsFailTheirIfd) {
    struct {
        const char* what;
        std::uint16_t type;
    } types[] = {{"BYTE", 1}, {"ASCII", 2}, {"SHORT", 3}, {"LONG", 4}, {"RATIONAL", 5}, {"SSHORT", 8},
                 {"SLONG", 9}, {"SRATIONAL", 10}};
    for (const auto& t : types) {
        TiffBuilder b(false);
        const int exif = b.AddIfd();
        b.Ascii(0, 0x0110, "M1").Pointer(0, 0x8769, exif).Ascii(0, 0x0131, "S");
        // 2^30 elements of 4 or 8 bytes are 2^32 or 2^33 bytes, both 0 in 32-bit arithmetic, so a
        // size worked out in 32 bits would seem to fit. The ISO entry in front shows that what was
        // read before the failure is kept.
        b.Short(exif, 0x8827, {100}).Raw(exif, 0x9003, t.type, 1u << 30, 8);
        const ReadResult r = ReadTiff(b);
        EXPECT_TRUE(r.ok) << t.what;
        EXPECT_EQ(r.lines, (base::TStringList{"Model=M1", "ISOSpeedRatings=100", "Exif IFD=[ ERROR ]", "Software=S"}))
            << t.what;
    }
}

TEST(ExifReaderHostile, ValuesAndIfdsOutsideTheSegmentFail) {
    // The file goes on behind the EXIF segment (the JPEG's tables), but a
    // value there is not part of the EXIF block.
    auto build = [](std::uint32_t valueAt) {
        TiffBuilder b(false);
        const int exif = b.AddIfd();
        // The GPS pointer is so close to the top of the 32-bit range that adding 16 to it gives 0.
        // A bounds check must not wrap there.
        b.Ascii(0, 0x0110, "M1").Pointer(0, 0x8769, exif).Raw(0, 0x8825, 4, 1, 0xFFFFFFF0).Ascii(0, 0x0131, "S");
        b.Raw(exif, 0x013E, 5, 2, valueAt);  // 16 bytes
        return b.Build();
    };
    // The value starts 8 bytes before the end of the block and needs 16, so its second half would
    // come from the JPEG data behind the segment.
    const Bytes tiff = build(static_cast<std::uint32_t>(build(0).size()) - 8);
    const ReadResult r = ReadJpeg(exiftest::JpegWithExif(tiff));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines,
              (base::TStringList{"Model=M1", "Exif IFD=[ ERROR ]", "GPS Info Pointer=[ ERROR ]", "Software=S"}));
}

TEST(ExifReaderHostile, Ifd0OutsideTheSegmentFails) {
    TiffBuilder b(false);
    Bytes tiff = b.Build();
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0, here 0xFFFFFFF0 in little-endian
    // order. Without IFD0 there is nothing to keep.
    tiff[4] = 0xF0, tiff[5] = 0xFF, tiff[6] = 0xFF, tiff[7] = 0xFF;
    const ReadResult r = ReadJpeg(exiftest::JpegWithExif(tiff));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.lines.empty());
}

// ---------------------------------------------------------------------------
// The JPEG around the block

TEST(ExifReaderJpeg, FilesWithoutUsableExifAnswerFalseAndAddNothing) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1");
    const Bytes tiff = b.Build();
    const Bytes good = exiftest::JpegWithExif(tiff);

    Bytes badMark = tiff;
    badMark[0] = badMark[1] = 'X';
    Bytes badMagic = tiff;
    badMagic[2] = 43;
    Bytes xmpPayload{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', 0};
    Bytes notExifId = exiftest::ExifSegment(tiff);
    // The segment starts with 2 bytes of marker and 2 of length, so "Exif" is at 4 to 7 and the
    // zero word at 8 and 9.
    notExifId[9] = 1;  // "Exif", then 00 01

    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"no start of image", Bytes(good.begin() + 2, good.end())},
        {"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}},
        {"no EXIF at all", exiftest::TinyJpeg()},
        {"start of image only", {0xFF, 0xD8}},
        {"end of image first", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xE1, 0, 2}},
        {"no FF before a marker", {0xFF, 0xD8, 0x00, 0xE0, 0x00, 0x04, 0, 0}},
        {"XMP alone", exiftest::JpegWith({exiftest::Segment(0xE1, xmpPayload)})},
        {"EXIF id without zero word", exiftest::JpegWith({notExifId})},
        {"bad byte-order mark", exiftest::JpegWithExif(badMark)},
        {"bad TIFF magic", exiftest::JpegWithExif(badMagic)},
        {"segment too short for its header", exiftest::JpegWith({exiftest::Segment(0xE1, {'E', 'x', 'i'})})},
    };
    for (const auto& c : cases) {
        const ReadResult r = ReadJpeg(c.file);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.lines.empty()) << c.what;
    }
    // The undamaged file has to read well, or the cases above would prove nothing about the damage
    // in them.
    EXPECT_TRUE(ReadJpeg(good).ok);
}

TEST(ExifReaderJpeg, TruncatedMarkerChainAnswersFalseAtEveryCut) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1");
    const Bytes app0 = exiftest::Segment(0xE0, Bytes(20, 'j'));
    const Bytes dqt = exiftest::Segment(0xDB, Bytes(65, 1));
    const Bytes file = exiftest::JpegWith({app0, dqt, exiftest::ExifSegment(b.Build())});
    // Offset of the EXIF marker: 2 + 24 + 69 = 95. The longest cut leaves 3 bytes of that segment,
    // the marker and half of the length, so no cut in the loop lets the reader know the segment's
    // size.
    const std::size_t exifAt = 2 + app0.size() + dqt.size();
    for (std::size_t cut = 0; cut <= exifAt + 3; ++cut) {
        base::TStringList lines;
        EXPECT_FALSE(metadata::ReadExifInfoFromMemory(std::span(file.data(), cut), lines)) << cut;
        EXPECT_TRUE(lines.empty());
    }
    EXPECT_TRUE(ReadJpeg(file).ok);
}

// The cut comes at 58: 2 for the start of the image, 4 and 6 up to the TIFF header, 8 for that
// header, 2 + 24 + 4 for the IFD, and 8 bytes of the software name. "M1" fits inside its entry and
// is read, while the name lacks its end.
TEST(ExifReaderJpeg, TruncatedExifSegmentKeepsWhatItCouldRead) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1").Ascii(0, 0x0131, "A long software name");
    const Bytes file = exiftest::JpegWithExif(b.Build());
    // Cut inside the second value: the first line is read, the IFD fails.
    const std::size_t cut = 2 + 4 + 6 + 8 + 2 + 24 + 4 + 8;
    base::TStringList lines;
    EXPECT_FALSE(metadata::ReadExifInfoFromMemory(std::span(file.data(), cut), lines));
    EXPECT_EQ(lines, base::TStringList{"Model=M1"});
}

TEST(ExifReaderJpeg, SegmentsBeforeExifAreSkippedEvenPastTheFirstWindow) {
    TiffBuilder b(true);
    b.Ascii(0, 0x0110, "M1");
    std::vector<Bytes> segments;
    // Three segments of 60000 bytes put the EXIF marker at 2 + 3 * 60004 = 180014, beyond what 16
    // bits can address. The test goes through a real file because it is about how ReadExifInfo
    // reads on from disk.
    for (int i = 0; i < 3; ++i) segments.push_back(exiftest::Segment(0xE2, Bytes(60000, std::uint8_t(i))));
    segments.push_back(exiftest::ExifSegment(b.Build()));
    const Bytes jpeg = exiftest::JpegWith(segments);
    testsupport::TempDir dir;
    const std::string name = dir.File("far.jpg");
    testsupport::WriteAll(name, jpeg);
    base::TStringList lines;
    EXPECT_TRUE(metadata::ReadExifInfo(name, lines));
    EXPECT_EQ(lines, base::TStringList{"Model=M1"});
}

// Writers that put their XMP packet first still have their EXIF read: a
// photo whose orientation were missed would be written sideways.
TEST(ExifReaderJpeg, AnXmpSegmentBeforeTheExifIsPassedOver) {
    TiffBuilder b(false);
    b.Ascii(0, 0x0110, "M1");
    // This segment has the same marker, 0xE1, as EXIF. The reader must tell them apart by the
    // identifier and go on searching, not give up at the first 0xE1.
    const Bytes xmp = exiftest::Segment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, '<', '/', '>'});
    const ReadResult r = ReadJpeg(exiftest::JpegWith({xmp, exiftest::ExifSegment(b.Build())}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, base::TStringList{"Model=M1"});
}

TEST(ExifReaderJpeg, MissingFileAnswersFalse) {
    testsupport::TempDir dir;
    base::TStringList lines;
    EXPECT_FALSE(metadata::ReadExifInfo(dir.File("none.jpg"), lines));
    // A directory is given as the file name here. It must be answered like a missing file.
    EXPECT_FALSE(metadata::ReadExifInfo(dir.Path().string(), lines));
    EXPECT_TRUE(lines.empty());
}

// ---------------------------------------------------------------------------
// Canon maker note

Bytes CanonFile(const std::string& make, bool withMakerNote, bool brokenMakerNote = false) {
    TiffBuilder b(false);
    const int exif = b.AddIfd();
    b.Ascii(0, 0x010F, make).Ascii(0, 0x0110, "Canon PowerShot").Pointer(0, 0x8769, exif);
    b.Short(exif, 0x8827, {100});
    if (withMakerNote) {
        const int note = b.AddIfd();
        // The note is an IFD inside the outer block, so its offsets count from the outer TIFF
        // header. Its pointer has type 7 with a byte count, as a maker note is an UNDEFINED value
        // and not a LONG pointer.
        b.Pointer(exif, 0x927C, note, 7, 1200);
        std::vector<std::uint16_t> settings(40, 0);
        settings[1] = 1;    // macro
        settings[2] = 100;  // self-timer
        settings[3] = 5;    // superfine
        settings[11] = 8;   // portrait
        settings[12] = 1;   // 2x
        settings[16] = 18;  // ISO 200
        settings[18] = 1;   // auto focus
        settings[28] = 1;   // fired
        std::vector<std::uint16_t> shot(30, 0);
        // Field 7 gives the white balance line and field 19 the subject distance.
        shot[7] = 4;
        shot[19] = 350;
        b.Short(note, 0x0001, settings).Ascii(note, 0x0006, "IMG:PowerShot JPEG").Short(note, 0x0004, shot);
        b.Long(note, 0x0008, {1234567});
        // Type 13 isn't supported by this reader. The entry comes last so that the settings in
        // front of it have been read when the note fails.
        if (brokenMakerNote) b.Raw(note, 0x0010, 13, 1, 0);
    }
    b.Short(exif, 0xA001, {1});
    return exiftest::JpegWithExif(b.Build());
}

// Text and image number get their lines where the note stands. The two arrays are decoded only at
// the end, so their lines follow ColorSpace, and no raw line of them remains. In the settings, 18
// in field 16 becomes ISO 200 and 1 in field 12 becomes 2x.
TEST(ExifReaderCanon, MakerNoteBecomesDecodedLines) {
    const ReadResult r = ReadJpeg(CanonFile("Canon", true));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=Canon", "Model=Canon PowerShot", "ISOSpeedRatings=100",
                                          "CanonImage=IMG:PowerShot JPEG", "CanonImageNumber=1234567", "ColorSpace=1",
                                          "CanonImageQuality=superfine", "CanonImageMode=macro",
                                          "CanonSelfTimer=100sec", "CanonISO=200", "CanonFocusType=auto",
                                          "CanonDigitalZoom=2x", "CanonShootingMode=portrait", "CanonFlashInfo=fired",
                                          "CanonSubjectDistance=350", "CanonWhiteBalance=flourescent"}));
}

// A field the maker note does not hold is no setting: a file without a
// maker note gets no Canon line, and a short camera-settings array only
// the lines of the fields it has.
TEST(ExifReaderCanon, OnlyFieldsTheMakerNoteHoldsGiveLines) {
    ReadResult r = ReadJpeg(CanonFile("Canon", false));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=Canon", "Model=Canon PowerShot", "ISOSpeedRatings=100",
                                          "ColorSpace=1"}));

    TiffBuilder b(false);
    const int note = b.AddIfd();
    // The maker note hangs directly on IFD0 here, without an Exif IFD between them. Fields 1 and 2
    // are present but zero, and they give no line either.
    b.Ascii(0, 0x010F, "Canon").Pointer(0, 0x927C, note, 7, 1000);
    b.Short(note, 0x0001, {0, 0, 0, 2});  // fields 0 to 3: quality "normal", nothing further
    r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=Canon", "CanonImageQuality=normal"}));
}

// The brand line loses its trailing blank, but the choice of the maker note goes by the make as
// stored. "Canon " therefore prints as Canon and still has its note ignored, without an error
// line.
TEST(ExifReaderCanon, MakeWithTrailingBlankIsNotCanon) {
    const ReadResult r = ReadJpeg(CanonFile("Canon ", true));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=Canon", "Model=Canon PowerShot", "ISOSpeedRatings=100",
                                          "ColorSpace=1"}));
}

// The failed note costs only its own remaining entries. Its settings array was read before the
// failure and must still be decoded, and the Exif IFD goes on to ColorSpace.
TEST(ExifReaderCanon, BrokenMakerNoteGivesErrorLineAndStillTheCanonLines) {
    const ReadResult r = ReadJpeg(CanonFile("Canon", true, true));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(Has(r.lines, "MakerNote=[ ERROR ]"));
    EXPECT_TRUE(Has(r.lines, "CanonImageNumber=1234567"));
    EXPECT_TRUE(Has(r.lines, "CanonImageQuality=superfine"));
    EXPECT_TRUE(Has(r.lines, "ColorSpace=1"));
}

TEST(ExifReaderCanon, NoMakerNoteInsideAMakerNote) {
    TiffBuilder b(false);
    const int note = b.AddIfd(), inner = b.AddIfd();
    b.Ascii(0, 0x010F, "Canon").Pointer(0, 0x927C, note, 7, 1000);
    // The note holds a maker note pointer of its own. It must not be followed, or the inner entry
    // 0006 would give a CanonImage line.
    b.Ascii(note, 0x0007, "1.0").Pointer(note, 0x927C, inner, 7, 1000);
    b.Ascii(inner, 0x0006, "hidden");
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(Has(r.lines, "CanonFirmware=1.0"));
    EXPECT_FALSE(HasPrefix(r.lines, "CanonImage="));
}

TEST(ExifReaderCanon, ThirdMakeAddsNothing) {
    TiffBuilder b(false);
    const int note = b.AddIfd();
    b.Ascii(0, 0x010F, "OtherMaker").Pointer(0, 0x927C, note, 7, 1000);
    b.Ascii(note, 0x0006, "x");
    const ReadResult r = ReadTiff(b);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, base::TStringList{"Brand=OtherMaker"});
}

// Fields count from 0, and the first line with the name wins, so "9,9" is not looked at. A field
// past the end, a missing name or a line without an equals sign gives an empty string, and 0 in
// the integer form. That 0 can't be told from a stored zero.
TEST(MakerNoteLines, ListFields) {
    const base::TStringList list{"Other=1,2", "CanonTag0001=0,2,0,5,17", "CanonTag0001=9,9", "NoEquals"};
    EXPECT_EQ(metadata::GetListField(list, "CanonTag0001", 0), "0");
    EXPECT_EQ(metadata::GetListField(list, "CanonTag0001", 3), "5");
    EXPECT_EQ(metadata::GetListField(list, "CanonTag0001", 4), "17");  // last field, last character included
    EXPECT_EQ(metadata::GetListField(list, "CanonTag0001", 5), "");
    EXPECT_EQ(metadata::GetListField(list, "CanonTag0004", 0), "");
    EXPECT_EQ(metadata::GetListField(list, "NoEquals", 0), "");
    EXPECT_EQ(metadata::GetListFieldInt(list, "CanonTag0001", 4), 17);
    EXPECT_EQ(metadata::GetListFieldInt(list, "CanonTag0001", 9), 0);
}

// ---------------------------------------------------------------------------
// Nikon maker note

Bytes NikonInnerTiff(bool big) {
    TiffBuilder inner(big);
    // Lens data of version 0101: bytes 11 to 17 and the lens type (0083)
    // make the key, here a D70s with its AF-S DX 18-70. The type follows the
    // data in this directory: it is found wherever it stands.
    Bytes lens(20, 0x2F);
    const std::uint8_t key[] = {0x7F, 0x40, 0x2D, 0x5C, 0x2C, 0x34, 0x84};
    // The seven bytes fill 11 to 17. The version copied below takes the first four without its
    // closing NUL, so the two don't overlap.
    std::copy(std::begin(key), std::end(key), lens.begin() + 11);
    const char version[] = "0101";
    std::copy(version, version + 4, lens.begin());
    // 0001 and 00A3 are there to leave no line. 0002 holds two numbers, of which the second is the
    // ISO value. 00E0 has no name and shows up by number as Nikon2Tag00E0, whereas unknown tags of
    // the Exif IFD are left out.
    inner.Short(0, 0x0001, {1})
        .Short(0, 0x0002, {0, 200})
        .Ascii(0, 0x0004, "FINE")
        .Ascii(0, 0x0005, "AUTO")
        .Undefined(0, 0x0098, lens)
        .Byte(0, 0x0083, {6})
        .Short(0, 0x00A3, {5})
        .Short(0, 0x00E0, {7});
    return inner.Build();
}

Bytes NikonFile(bool big, const Bytes& makerNote) {
    TiffBuilder b(big);
    const int exif = b.AddIfd();
    b.Ascii(0, 0x010F, "NIKON CORPORATION").Pointer(0, 0x8769, exif);
    // The ISO and ColorSpace entries frame the note, so each test sees that its lines stand
    // between them and that the IFD goes on behind it.
    b.Short(exif, 0x8827, {200}).Undefined(exif, 0x927C, makerNote).Short(exif, 0xA001, {1});
    return exiftest::JpegWithExif(b.Build());
}

// Ten bytes of header, then a complete TIFF block with its own byte-order mark. Offsets inside
// count from byte 10 of the note, so the note can stand anywhere in the outer block.
Bytes Type3MakerNote(bool big) {
    Bytes note{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    const Bytes inner = NikonInnerTiff(big);
    note.insert(note.end(), inner.begin(), inner.end());
    return note;
}

TEST(ExifReaderNikon, Type3BigEndianGivesTheInnerNames) {
    const ReadResult r = ReadJpeg(NikonFile(true, Type3MakerNote(true)));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=NIKON CORPORATION", "ISOSpeedRatings=200", "ISO=200",
                                          "Quality=FINE", "WhiteBalance=AUTO",
                                          "Lens data settings=Nikon AF-S DX Zoom-Nikkor 18-70mm f/3.5-4.5G IF-ED",
                                          "LensType=6", "Nikon2Tag00E0=7",
                                          "ColorSpace=1"}));
}

// With a little-endian block outside, the same note gives nothing. It fails without an error line,
// unlike a broken Canon note, and ColorSpace is still read.
TEST(ExifReaderNikon, Type3InLittleEndianBlockIsReadAsAHeaderlessIfdAndFails) {
    const ReadResult r = ReadJpeg(NikonFile(false, Type3MakerNote(true)));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=NIKON CORPORATION", "ISOSpeedRatings=200", "ColorSpace=1"}));
}

TEST(ExifReaderNikon, HeaderlessAndShortHeaderNotesUseTheFirstNames) {
    for (const bool withHeader : {false, true}) {
        // Big-endian IFD of two inline entries; offsets stay those of the outer block.
        Bytes note;
        if (withHeader) note = {'N', 'i', 'k', 'o', 'n', 0, 1, 0};
        // A count of two entries, the entries and an empty link. A SHORT stands at the left of the
        // 4-byte value field, so 9 is 0, 9, 0, 0. In these notes 0003 is Quality, while type 3
        // notes keep that in 0004.
        const Bytes entries{0, 2,    0, 3, 0, 3, 0, 0, 0, 1, 0, 9, 0, 0,  // 0003 SHORT 9
                            0, 0x20, 0, 3, 0, 0, 0, 1, 0, 4, 0, 0,        // 0020 SHORT 4
                            0, 0,    0, 0};
        note.insert(note.end(), entries.begin(), entries.end());
        const ReadResult r = ReadJpeg(NikonFile(true, note));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.lines, (base::TStringList{"Brand=NIKON CORPORATION", "ISOSpeedRatings=200", "Quality=9",
                                              "NikonTag0020=4", "ColorSpace=1"}))
            << withHeader;
    }
}

TEST(ExifReaderNikon, BadInnerHeaderAddsNothing) {
    // Byte 10 is the first letter of the inner byte-order mark, and byte 12 the high byte of the
    // number 42 behind it.
    for (const int damage : {10, 12}) {
        Bytes note = Type3MakerNote(true);
        note[damage] = 'X';
        const ReadResult r = ReadJpeg(NikonFile(true, note));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.lines, (base::TStringList{"Brand=NIKON CORPORATION", "ISOSpeedRatings=200", "ColorSpace=1"}));
    }
}

TEST(ExifReaderNikon, InnerIfdLinkingBackIsCut) {
    TiffBuilder inner(true);
    // The inner IFD links to itself. Quality must come once, and the failure stays inside the
    // note.
    inner.Ascii(0, 0x0004, "FINE").Next(0, 0);
    Bytes note{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    const Bytes innerBytes = inner.Build();
    note.insert(note.end(), innerBytes.begin(), innerBytes.end());
    const ReadResult r = ReadJpeg(NikonFile(true, note));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (base::TStringList{"Brand=NIKON CORPORATION", "ISOSpeedRatings=200", "Quality=FINE",
                                          "ColorSpace=1"}));
}

// If the reader kept maker note data in shared state, lines of one make would turn up in the
// other's result. The expected lists are read before the threads start, and neighbouring threads
// begin with different makes. Each thread counts in its own element of mismatches, so no lock is
// needed, and the main thread looks at them only after the joins.
TEST(ExifReaderThreads, ConcurrentCallsKeepTheirOwnMakerNotes) {
    const Bytes canon = CanonFile("Canon", true);
    const Bytes nikon = NikonFile(true, Type3MakerNote(true));
    const ReadResult canonAlone = ReadJpeg(canon), nikonAlone = ReadJpeg(nikon);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool isCanon = (t + i) % 2 == 0;
                if (ReadJpeg(isCanon ? canon : nikon).lines != (isCanon ? canonAlone : nikonAlone).lines)
                    ++mismatches[t];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// ---------------------------------------------------------------------------
// Cross-check with a file written by a well-known tool

TEST(ExifReaderCrossCheck, TagsWrittenByExiftoolReadTheSame) {
    if (!testsupport::HaveTool("exiftool") || !testsupport::HaveTool("convert"))
        GTEST_SKIP() << "exiftool or convert missing";
    testsupport::TempDir dir;
    const std::string file = dir.File("photo.jpg");
    ASSERT_EQ(testsupport::RunCommand("convert -size 64x48 gradient:red-blue '" + file + "'"), 0);
    ASSERT_EQ(testsupport::RunCommand(
                  "exiftool -q -overwrite_original -n -Make=Canon -Model='Canon EOS 5D' -Orientation=6 "
                  "-XResolution=72 -YResolution=72 -ResolutionUnit=2 -ExposureTime=0.004 -FNumber=2.8 "
                  "-FocalLength=50 -ISO=400 -DateTimeOriginal='2010:05:12 14:22:01' "
                  "-ModifyDate='2010:05:13 08:00:00' -EXIF:Flash=25 -MeteringMode=5 -Artist='Ann Lee' "
                  "-ExifImageWidth=64 -ExifImageHeight=48 -GPSLatitudeRef=N -GPSLatitude=48.5 '" +
                  file + "'"),
              0);
    base::TStringList lines;
    ASSERT_TRUE(metadata::ReadExifInfo(file, lines));
    // Compared line by line and in no fixed order, as the tool decides how it lays out the tags
    // and may add others. It stores 48.5 degrees as 48 degrees, 30 minutes and 0 seconds.
    const base::TStringList expected = {"Brand=Canon",        "Model=Canon EOS 5D",
                                        "Orientation=6",      "XResolution=72",
                                        "YResolution=72",     "ResolutionUnit=inch",
                                        "DateTime=2010:05:13 08:00:00", "Artist=Ann Lee",
                                        "ExposureTime=1/250", "FocusNumber=F2.8",
                                        "ISOSpeedRatings=400", "DateTimeOriginal=2010:05:12 14:22:01",
                                        "MeteringMode=multi-segment", "Flash=fired, auto mode",
                                        "FocalLength=50",     "Width=64",
                                        "Height=48",          "Size=64 x 48",
                                        "GPSLatitudeRef=N",   "GPSLatitude=48/1,30/1,0/1"};
    for (const std::string& line : expected) EXPECT_TRUE(Has(lines, line)) << line;
    // The tool writes no maker note: no Canon setting is made up.
    EXPECT_FALSE(HasPrefix(lines, "Canon"));

    // And the values as the tool reads them back.
    const std::string out = dir.File("tags.txt");
    // With -n and -s3 the tool prints bare numbers without tag names, one value per line, in the
    // order asked for.
    ASSERT_EQ(testsupport::RunCommand("exiftool -n -s3 -Orientation -ISO -Model -DateTimeOriginal -ExifImageWidth '" +
                                      file + "' > '" + out + "'"),
              0);
    const auto bytes = testsupport::ReadAll(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "6\n400\nCanon EOS 5D\n2010:05:12 14:22:01\n64\n");
}

// The other Nikon tests rely on a note built by hand. Here exiftool has to find the same make,
// ISO, quality and white balance in it, which shows that the builder makes a note a different
// reader understands, not just one that suits this reader.
TEST(ExifReaderCrossCheck, BuiltNikonMakerNoteReadsAsTheToolReadsIt) {
    if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    testsupport::TempDir dir;
    const std::string file = dir.File("nikon.jpg"), out = dir.File("tags.txt");
    testsupport::WriteAll(file, NikonFile(true, Type3MakerNote(true)));
    ASSERT_EQ(testsupport::RunCommand("exiftool -n -s3 -Make -ISO -MakerNotes:Quality -MakerNotes:WhiteBalance '" +
                                      file + "' > '" + out + "'"),
              0);
    const auto bytes = testsupport::ReadAll(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "NIKON CORPORATION\n200\nFINE\nAUTO\n");
    base::TStringList lines;
    ASSERT_TRUE(metadata::ReadExifInfo(file, lines));
    for (const char* line : {"Brand=NIKON CORPORATION", "ISOSpeedRatings=200", "Quality=FINE", "WhiteBalance=AUTO"})
        EXPECT_TRUE(Has(lines, line)) << line;
}

}  // namespace

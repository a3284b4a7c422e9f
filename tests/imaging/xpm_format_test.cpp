// X Window pixmaps: the text written for a picture, the colour table and
// rows read back, the hash list that numbers the colours, damaged text,
// and files of another reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <string>
#include <vector>

#include "imaging/format_registry.h"
#include "imaging/formats/xpm.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/format_checks.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::AsRgba;
using testing::Bytes;
using testing::ImageMagickRgba;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An ARGB image of the given $AARRGGBB pixels.
TImageData Pixels(std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& argb) {
    // The caller must not pass more colours than width times height, as the copy does not check
    // the end of Bits. It takes four bytes starting at B, so the colour record has to keep its
    // channels next to each other in the order the image stores them.
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, ifA8R8G8B8, image));
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const TColor32Rec c = TColor32Rec::FromColor(argb[i]);
        std::copy_n(&c.B, 4, image.Bits.begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
    return image;
}

// The inverse of Pixels. It takes four bytes a pixel without looking at the format, so it suits
// 32-bit images only.
std::vector<std::uint32_t> ArgbOf(const TImageData& image) {
    std::vector<std::uint32_t> argb;
    for (std::size_t i = 0; i + 3 < image.Bits.size(); i += 4)
        argb.push_back(TColor32Rec{image.Bits[i], image.Bits[i + 1], image.Bits[i + 2], image.Bits[i + 3]}.Color());
    return argb;
}

// Sets up the library once for the suite, then looks the format up before each test. The fixture
// does not own the format it finds. A failed lookup ends SetUp with a fatal failure, so no test
// body runs with a null pointer.
class XpmFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TXPMFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    TImageData Load(std::string_view text) { return testing::LoadFromBytes(*format, Text(text)); }

    TXPMFileFormat* format = nullptr;
};

TEST_F(XpmFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "X Window Pixmap");
    EXPECT_EQ(format->MasksText(), "*.xpm");
    // Colours get their symbols by position in this alphabet, so its length and order decide the
    // text of saved files. Its 92 entries are also the limit for one character a pixel.
    EXPECT_EQ(detail::kXpmSymbolAlphabet.size(), 92u);
    EXPECT_EQ(detail::kXpmSymbolAlphabet[85], '`');
    EXPECT_EQ(detail::kXpmSymbolAlphabet[86], '\'');
    for (const char* head : {"/* XPM */", "/* XPM *", "/*XPM */x", "/* xpm */", "/* XPM /"}) {
        const Bytes bytes = Text(head);
        EXPECT_EQ(testing::RecognisesContent(*format, bytes, bytes.size()), std::string(head) == "/* XPM */") << head;
    }
}

// The whole text of a small picture: the half-transparent blue enumerates
// first (its bucket comes first) and is written as None.
TEST_F(XpmFormat, TheTextWrittenForAPicture) {
    // Symbols are handed out in the order of the hash list. The blue has A 100 and B 255, so 100 +
    // 11 * 255 = 2905, which is 78 mod 257; the red falls into bucket 137. The blue therefore gets
    // the first symbol, a blank, and the red gets the dot, which makes the row ". " for red and
    // then blue.
    const Bytes file = Save(Pixels(2, 1, {0xFFFF0000, 0x640000FF}));
    EXPECT_EQ(std::string(file.begin(), file.end()),
              "/* XPM */\r\n"
              "static char *graphic[] = {\r\n"
              "/* width height num_colors chars_per_pixel */\r\n"
              "\"2 1 2 1\", \r\n"
              "/* colors */\r\n"
              "\"  c None\",\r\n"
              "\". c #FF0000\",\r\n"
              "/* pixels */\r\n"
              "\". \"\r\n"
              "};\r\n");
    // Rows but the last end in a comma.
    const Bytes two = Save(Pixels(1, 2, {0xFF102030, 0xFF102030}));
    // Both pixels have the same colour, so there is one table entry and each row is the blank
    // symbol.
    EXPECT_NE(std::string(two.begin(), two.end()).find("\" \",\r\n\" \"\r\n};"), std::string::npos);
}

// Up to 92 colours take one character a pixel, more take two; what is
// saved loads back the same.
TEST_F(XpmFormat, SymbolsGrowWithTheNumberOfColours) {
    for (std::uint32_t count : {92u, 93u}) {
        std::vector<std::uint32_t> argb;
        // The products stay below 2^24 and differ for each i, so the picture has exactly count
        // colours and the alpha byte is untouched. With 93, one more than the alphabet holds, each
        // key takes two characters.
        for (std::uint32_t i = 0; i < count; ++i) argb.push_back(0xFF000000 | (i * 0x010203));
        const TImageData image = Pixels(static_cast<std::int32_t>(count), 1, argb);
        const Bytes file = Save(image);
        const std::string text(file.begin(), file.end());
        const std::string values =
            "\"" + std::to_string(count) + " 1 " + std::to_string(count) + " " + (count == 92 ? "1" : "2") + "\", ";
        EXPECT_NE(text.find(values), std::string::npos) << count;
        if (count == 93) {
            EXPECT_NE(text.find("/* colors */\r\n\"   c #"), std::string::npos);  // two blanks, then " c"
        }
        EXPECT_EQ(ArgbOf(Load(text)), argb) << count;
    }
}

TEST_F(XpmFormat, ColourTableAndRows) {
    // An empty damage text means the picture has to load without any damage noted.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> argb;
        std::string_view damage = {};
    };
    auto xpm = [](std::string_view values, std::string_view colors, std::string_view rows) {
        return "/* XPM */\nstatic char *x[] = {\n/* width height colours characters */\n\"" + std::string(values) +
               "\",\n" + std::string(colors) + std::string(rows) + "};\n";
    };
    // Short channels repeat their digit, so #F80 is FF 88 00; long ones keep their top byte, so
    // FFFF 8000 1234 is FF 80 12. The "c" entry wins over "s" and "m", and its name may hold
    // blanks up to the next context; without a "c", the "m" or "g4" entry is used. A line that is
    // present but too short counts as corrupt, while a text that stops before all rows are there
    // counts as ending early. In both cases the pixels read so far are kept.
    const Case cases[] = {
        {"named colours in any case",
         xpm("3 1 3 1", "\"a c gray\",\n\"b c RED\",\n\"c c None\",\n", "\"abc\"\n"),
         {0xFFBEBEBE, 0xFFFF0000, 0}},
        {"names with blanks, other contexts, older names",
         xpm("6 1 6 1",
             "\"a c light sea green\",\n\"b s border c Dark Slate Grey m black\",\n\"c m white\",\n"
             "\"d g4 Gray40\",\n\"e c dkGreen\",\n\"f c  Silver \",\n",
             "\"abcdef\"\n"),
         {0xFF20B2AA, 0xFF2F4F4F, 0xFFFFFFFF, 0xFF666666, 0xFF008000, 0xFFC0C0C0}},
        {"keys are case-sensitive",
         xpm("2 1 2 1", "\"a c #000001\",\n\"A c #000002\",\n", "\"aA\"\n"),
         {0xFF000001, 0xFF000002}},
        {"#RGB per channel", xpm("1 1 1 1", "\"x c #F80\",\n", "\"x\"\n"), {0xFFFF8800}},
        {"12 digits per channel", xpm("1 1 1 1", "\"x c #FFFF80001234\",\n", "\"x\"\n"), {0xFFFF8012}},
        {"9 digits per channel", xpm("1 1 1 1", "\"x c #FFF800123\",\n", "\"x\"\n"), {0xFFFF8012}},
        {"unknown names and keys are transparent", xpm("2 1 1 1", "\"x c gray101\",\n", "\"xy\"\n"), {0, 0}},
        {"a repeated key keeps its first colour",
         xpm("1 1 2 1", "\"x c #010203\",\n\"x c #040506\",\n", "\"x\"\n"),
         {0xFF010203}},
        {"short rows leave pixels transparent",
         xpm("3 2 1 2", "\"ab c #112233\",\n", "\"aba\",\n\"\"\n"),
         {0xFF112233, 0, 0, 0, 0, 0},
         kDamageCorrupt},
        {"rows a cut file lacks stay transparent", "/* XPM */\n\"2 2 1 1\",\n\"x c #000001\",\n\"xx\"\n",
         {0xFF000001, 0xFF000001, 0, 0},
         kDamageEndsEarly},
        {"a row cut before its closing quote", "/* XPM */\n\"2 2 1 1\",\n\"x c #000001\",\n\"xx\",\n\"x",
         {0xFF000001, 0xFF000001, 0xFF000001, 0},
         kDamageEndsEarly},
        {"CR line ends and tabs", "/* XPM */\r\"2 1 1 1\"\r\"x\tc\t#0000FF\"\r\"xx\"\r", {0xFF0000FF, 0xFF0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageData image = Load(c.text);
        EXPECT_EQ(image.Format, ifA8R8G8B8);
        EXPECT_EQ(ArgbOf(image), c.argb);
        EXPECT_EQ(image.Damage, c.damage);
    }
}

// Each text that used to read past its lines or loop is refused with a
// message; none allocates what a damaged values line declares.
TEST_F(XpmFormat, DamagedTextIsRefused) {
    // With no row at all there is nothing to show, so the load fails, whereas the cases above that
    // have at least one row load with damage noted. In the second case the table declares two
    // colours, and the only line left after the first is the pixel row.
    const char* cases[] = {
        "/* XPM */\n\"2 2 1 1\",\n\"x c #000000\",\n",  // no row at all
        "/* XPM */\n\"1 1 2 1\",\n\"x c #000000\",\n\"x\"\n",   // a colour missing
        "/* XPM */\n\"1 1 1 0\",\n\"x c #000000\",\n\"x\"\n",   // no characters per pixel
        "/* XPM */\n\"1 1 1 -3\",\n\"x c #000000\",\n\"x\"\n",
        "/* XPM */\n\"1 1 -1 1\",\n\"x\"\n",
        "/* XPM */\n\"1 x 1 1\",\n\"x c #000000\",\n\"x\"\n",  // values that are no numbers
        "/* XPM */\n\"1 1 1\",\n\"x c #000000\",\n\"x\"\n",
        "/* XPM */\n",
        "/* XPM */\n\"100000 100000 1 1\",\n\"x c #000000\",\n\"x\"\n",
        "/* XPM */\n\"1 1 1 1\",\n\"x c #GG0000\",\n\"x\"\n",  // colours that are no numbers
        "/* XPM */\n\"1 1 1 1\",\n\"x c #1234567890123\",\n\"x\"\n",
        "/* XPM */\n\"1 1 1 1\",\n\"x c #\",\n\"x\"\n",
    };
    for (const char* text : cases) {
        // The probe is reset for each text, so that an earlier case cannot hide or cause a
        // failure. The 100000 by 100000 case would need 40 GB at four bytes a pixel, far above the
        // 1 MiB allowed below.
        testsupport::ResetLargestAllocation();
        const Bytes bytes = Text(text);
        TDynImageDataArray images;
        EXPECT_THROW(format->LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, true),
                     EImagingError)
            << text;
        EXPECT_LT(testsupport::LargestAllocation(), 1u << 20) << text;
    }
}

TEST_F(XpmFormat, BucketListEnumeratesBucketByBucketAndStartsOver) {
    TSimpleBucketList list;
    std::uint32_t key = 7;
    std::string data = "x";
    EXPECT_FALSE(list.EnumNext(key, data));  // empty: nothing to stop at
    EXPECT_EQ(key, 7u);

    // Bucket of $AARRGGBB: A + 11 B + 119 G + 59 R, mod 257.
    EXPECT_EQ(TSimpleBucketList::BucketOf(0xFFFF0000), (255u + 59 * 255) % 257);
    const std::uint32_t inBucket11 = 0x00000001;  // blue 1
    const std::uint32_t inBucket0 = 0x00000000;
    const std::uint32_t alsoBucket0 = 0xF6000001;  // 246 + 11 = 257
    // The keys go in with bucket 11 first, so the order expected below can only come from the
    // buckets. Within bucket 0 the key added first comes first. A second Add of a key changes
    // neither its text nor the count, and texts are cut to 8 characters.
    list.Add(inBucket11, "one");
    list.Add(inBucket0, "zero and more than eight");
    list.Add(alsoBucket0, "x");
    list.Add(inBucket11, "ignored");
    EXPECT_EQ(list.ItemCount(), 3);
    EXPECT_EQ(list.GetData(inBucket0), "zero and");
    EXPECT_EQ(list.GetData(inBucket11), "one");
    EXPECT_EQ(list.GetData(12345), "");
    list.SetData(inBucket11, "uno");

    std::vector<std::uint32_t> order;
    // Six calls over three entries make two full passes. EnumNext goes on from the first entry
    // without returning false in between, so a caller has to count with ItemCount to know when a
    // pass is over.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(list.EnumNext(key, data));
        order.push_back(key);
    }
    const std::vector<std::uint32_t> once = {inBucket0, alsoBucket0, inBucket11};
    EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.begin() + 3), once);
    EXPECT_EQ(std::vector<std::uint32_t>(order.begin() + 3, order.end()), once);
}

TEST_F(XpmFormat, LoadsImageMagickFiles) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string file = dir.File("magick.xpm");
    for (const char* colors : {"-colors 30", "-colors 200"}) {
        SCOPED_TRACE(colors);
        ASSERT_EQ(
            testsupport::RunCommand("convert -seed 6 -size 23x9 plasma:fractal " + std::string(colors) + " " + file),
            0);
        const TImageData image = testing::LoadFromBytes(*format, testsupport::ReadAll(file));
        // Its 16-bit channels keep their top byte here; that reader rounds.
        const Bytes ours = AsRgba(image);
        const Bytes theirs = ImageMagickRgba(dir, file);
        ASSERT_EQ(ours.size(), theirs.size());
        // Keeping the top byte and rounding differ by at most 1: 0x12FF is 18 by its top byte, but
        // 4863 / 257 is 18.9 and rounds to 19.
        for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], theirs[i], 1) << "byte " << i;
    }
}

// Pixmaps name their colours as the X Window System does. An icon of such
// names reads as ImageMagick reads it; that reader lacks the numbered
// variants (red4, Blue2), so every name of the X server's own colour list is
// also checked against the list's values.
TEST_F(XpmFormat, XColourNamesReadAsOtherProgramsReadThem) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string file = dir.File("names.xpm");
    // Names such as green, maroon, purple and gray have other values in X than on the web, so they
    // show which list is in use.
    const std::vector<std::string> names = {"Gray75", "Gray40",    "green",  "grey0",  "gray100",
                                            "light goldenrod yellow", "LightGoldenrodYellow",
                                            "navy",   "maroon",    "purple", "gray",   "None"};
    auto pixmap = [](const std::vector<std::string>& colours) {
        // Two characters a pixel, one row of every colour.
        const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string text = "/* XPM */\nstatic char *icon[] = {\n\"" + std::to_string(colours.size()) + " 1 " +
                           std::to_string(colours.size()) + " 2\",\n";
        std::string row;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Quotient and remainder by 52 give each colour its own key: colour 53 is "bb". This
            // holds for up to 52 * 52 = 2704 colours.
            const std::string key = {alphabet[i % alphabet.size()], alphabet[i / alphabet.size()]};
            text += "\"" + key + " c " + colours[i] + "\",\n";
            row += key;
        }
        return text + "\"" + row + "\"};\n";
    };
    const std::string text = pixmap(names);
    testsupport::WriteAll(file, Text(text));
    const Bytes ours = AsRgba(Load(text));
    EXPECT_EQ(ours, ImageMagickRgba(dir, file));
    // A name that is not known loads as transparent, so the alpha byte tells whether it was found.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ours[4 * i + 3], names[i] == "None" ? 0 : 255) << names[i];

    std::ifstream list("/usr/share/X11/rgb.txt");
    if (!list) GTEST_SKIP() << "no X colour list";
    std::vector<std::string> listed;
    std::vector<std::uint32_t> values;
    for (std::string line; std::getline(list, line);) {
        int r = 0, g = 0, b = 0, used = 0;
        // sscanf does not count %n, so 3 means that all three numbers were read. The blank before
        // %n skips the space or tabs after them, so used is where the name starts: 13 for "255 250
        // 250", two tabs and "snow". The name may itself hold blanks.
        if (line.empty() || line[0] == '!' || std::sscanf(line.c_str(), "%d %d %d %n", &r, &g, &b, &used) != 3) continue;
        listed.push_back(line.substr(static_cast<std::size_t>(used)));
        values.push_back(0xFF000000u | static_cast<std::uint32_t>(r << 16 | g << 8 | b));
    }
    // Without this, a list that could not be parsed would leave nothing to compare and the test
    // would pass.
    ASSERT_GT(listed.size(), 700u);
    const std::vector<std::uint32_t> loaded = ArgbOf(Load(pixmap(listed)));
    ASSERT_EQ(loaded.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(loaded[i], values[i]) << listed[i];
}

TEST_F(XpmFormat, SavedFilesReadTheSameInImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string file = dir.File("ours.xpm");
    for (std::uint32_t count : {5u, 150u}) {
        SCOPED_TRACE(count);
        std::vector<std::uint32_t> argb;
        // A carry out of the blue, green and red bytes is absorbed by the OR with full alpha.
        // Every seventh pixel is fully transparent; half-transparent ones would be written as None
        // and could not compare equal. The 5 and 150 colours cover keys of one and of two
        // characters.
        for (std::uint32_t i = 0; i < 2 * count; ++i)
            argb.push_back(i % 7 == 3 ? 0 : 0xFF000000 | (i % count) * 0x030507);
        const TImageData image = Pixels(static_cast<std::int32_t>(count), 2, argb);
        testsupport::WriteAll(file, Save(image));
        EXPECT_EQ(ImageMagickRgba(dir, file), AsRgba(image));
    }
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(XpmFormat, DISABLED_WriteFuzzSeeds) {
    // This writes into the source tree, which is why the test is disabled: GoogleTest skips such
    // names unless told to run them.
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_xpm_load/";
    testsupport::WriteAll(dir + "two.xpm", Save(Pixels(2, 1, {0xFFFF0000, 0x640000FF})));
    std::vector<std::uint32_t> argb;
    for (std::uint32_t i = 0; i < 93; ++i) argb.push_back(0xFF000000 | (i * 0x010203));
    // 31 by 3 makes 93 pixels, one for each colour, so this seed has keys of two characters.
    testsupport::WriteAll(dir + "two_chars.xpm", Save(Pixels(31, 3, argb)));
    // The first row holds one key more than the width of 3 and the second one key less, so the
    // seed starts out with uneven rows.
    testsupport::WriteAll(dir + "names.xpm",
                          Text("/* XPM */\n\"3 2 4 1\",\n\"a c gray\",\n\"b c #F80\",\n"
                               "\"c c #FFFF80001234\",\n\"d s mask c None\",\n\"abcd\",\n\"dc\"\n};\n"));
}

}  // namespace
}  // namespace imaging

/*
 * Tests the gallery from its parts up to the finished page: thumbnail sizes and pictures, file
 * names, the record of one image, the stored settings, text escaping, and last the index page.
 * MakeHtmlGenInfo turns a target path and its metadata list into a THtmlGenInfo, while the page
 * tests fill a THtmlGenList with records made by hand. WriteHtmlIndex takes that list, asks for a
 * description through the callback in its environment and writes index.html. The page tests share
 * a fixture that owns the folder, the list and a log of the questions asked, and they also check
 * that the list is empty afterwards.
 */
#include "app/gallery/html_gen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text_encoding.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/support/test_support.h"

namespace {

using app::THtmlGenInfo;
using app::THtmlGenSettings;

TEST(HtmlGallery, ThumbnailSizesKeepTheProportionsAndAtLeastAPixel) {
    const struct {
        int w, h, edge, newW, newH;
    } cases[] = {{3000, 2000, 100, 100, 67}, {50, 20, 100, 100, 40}, {3000, 10, 100, 100, 1},
                 {10, 3000, 100, 1, 100},    {100, 100, 100, 100, 100}, {7, 5, 1, 1, 1}};
    for (const auto& c : cases) {
        // Zero is no valid result, so a size that was never set fails the checks.
        std::int32_t w = 0, h = 0;
        app::ThumbnailPictureSize(c.w, c.h, c.edge, w, h);
        EXPECT_EQ(w, c.newW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.newH) << c.w << "x" << c.h;
    }
}

TEST(HtmlGallery, ThumbnailIsTheFittedPictureOnABlackSquare) {
    imaging::InitImagingLibrary();
    testsupport::TempDir dir;
    THtmlGenSettings settings;
    const struct {
        int w, h;
        // The free space is halved and rounded down: a height of 67 leaves 33 rows, so the picture
        // starts at row 16, and a height of 1 leaves 99, so it starts at row 49.
        int left, top, width, height;  // where the picture lands
    } cases[] = {{3000, 2000, 0, 16, 100, 67}, {50, 20, 0, 30, 100, 40}, {3000, 10, 0, 49, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        imaging::TImageData image;
        ASSERT_TRUE(imaging::CreateImageData(c.w, c.h, imaging::ifR8G8B8, image));
        // White against the black border makes the edges of the picture easy to find.
        const std::uint8_t white[3] = {255, 255, 255};
        ASSERT_TRUE(imaging::FillImageRect(image, 0, 0, c.w, c.h, white));
        // Only the name of the target is used, as no such image exists here. Each case overwrites
        // the thumbnail of the one before.
        const std::string target = dir.File("IMG_1.png");
        ASSERT_TRUE(app::MakeHtmlThumbnail(image, target, settings, imaging::rfBicubic, imaging::FormatRegistry()));
        imaging::TImageData thumb;
        ASSERT_TRUE(imaging::LoadImageFromFile(dir.File("small_IMG_1.png"), thumb));
        ASSERT_EQ(thumb.Width, 100);
        ASSERT_EQ(thumb.Height, 100);
        // Reads the first of a pixel's three bytes. It counts on rows of exactly 100 * 3 bytes,
        // which is why the width is asserted first.
        auto blue = [&](int x, int y) { return thumb.Bits[(std::size_t(y) * 100 + x) * 3]; };
        // The first and last rows of the picture must be white and the rows just outside them
        // black, which pins its top and height to the pixel.
        EXPECT_EQ(blue(c.left + c.width / 2, c.top), 255);
        EXPECT_EQ(blue(c.left + c.width / 2, c.top + c.height - 1), 255);
        if (c.top > 0) {
            EXPECT_EQ(blue(50, c.top - 1), 0);
        }
        // Keeps the row index inside the thumbnail when a picture reaches its bottom edge.
        if (c.top + c.height < 100) {
            EXPECT_EQ(blue(50, c.top + c.height), 0);
        }
    }
    // A size nobody can use is held to what a thumbnail can have.
    settings.fMaxSize = 0;
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(4, 4, imaging::ifR8G8B8, image));
    ASSERT_TRUE(app::MakeHtmlThumbnail(image, dir.File("tiny.png"), settings, imaging::rfBicubic,
                                       imaging::FormatRegistry()));
    imaging::TImageData thumb;
    ASSERT_TRUE(imaging::LoadImageFromFile(dir.File("small_tiny.png"), thumb));
    // With a maximum size of 0 the thumbnail is still made, one pixel wide.
    EXPECT_EQ(thumb.Width, 1);
}

// A palette picture is shrunk as smoothly as any other and lies on black,
// whatever colour its palette's first entry holds.
TEST(HtmlGallery, APalettePictureIsShrunkInFullColourOnBlack) {
    imaging::InitImagingLibrary();
    testsupport::TempDir dir;
    THtmlGenSettings settings;
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(400, 200, imaging::ifIndex8, image));
    // No pixel uses entry 0, so its colour could show only if the border were filled with index 0.
    image.Palette[0] = imaging::MakeColor32(255, 255, 0, 0);
    image.Palette[1] = imaging::MakeColor32(255, 255, 255, 255);
    image.Palette[2] = imaging::MakeColor32(255, 0, 0, 0);
    // One-pixel columns of white and black: a smooth shrink makes grey.
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) image.Bits[std::size_t(y) * 400 + x] = x % 2 == 0 ? 1 : 2;
    ASSERT_TRUE(app::MakeHtmlThumbnail(image, dir.File("IMG_1.png"), settings, imaging::rfBicubic,
                                       imaging::FormatRegistry()));
    imaging::TImageData thumb;
    ASSERT_TRUE(imaging::LoadImageFromFile(dir.File("small_IMG_1.png"), thumb));
    // Brings the thumbnail to three bytes a pixel, whatever format it was loaded in, so that the
    // lookup below fits.
    ASSERT_TRUE(imaging::ConvertImageFormat(thumb, imaging::ifR8G8B8));
    ASSERT_EQ(thumb.Width, 100);
    auto pixel = [&](int x, int y) { return &thumb.Bits[(std::size_t(y) * 100 + x) * 3]; };
    // Shrinking 400 columns to 100 puts two white and two black ones into each pixel, about 128 on
    // average. Picking single columns would give 0 or 255 instead. The odd step visits both even
    // and odd columns, and the outermost ones are left out.
    for (int x = 10; x < 90; x += 7) {
        const std::uint8_t* p = pixel(x, 50);
        EXPECT_NEAR(p[0], 128, 24) << "x=" << x;
        // Equal first and third channels mean that no tint came in from the palette.
        EXPECT_EQ(p[0], p[2]) << "x=" << x;
    }
    // The picture is 100 x 50 in the middle: rows above it are border.
    const std::uint8_t* border = pixel(50, 5);
    // The bytes are unsigned, so a sum of 0 means that all three are 0.
    EXPECT_EQ(border[0] + border[1] + border[2], 0);
}

// Thumbnails are in a format every browser shows, whatever the images are
// written in; a picture with transparency keeps it in a PNG.
TEST(HtmlGallery, ThumbnailNamesAreOfFormatsBrowsersShow) {
    // JPEG and PNG targets keep their name behind the prefix, with the extension's case unchanged.
    // Other formats get a second extension instead of a new one, so a.tif and a.bmp in one folder
    // do not share a thumbnail.
    THtmlGenSettings settings;
    const struct {
        const char* target;
        bool transparent;
        const char* thumbnail;
    } cases[] = {
        {"/out/a.jpg", false, "/out/small_a.jpg"},       {"/out/a.JPEG", false, "/out/small_a.JPEG"},
        {"/out/a.png", false, "/out/small_a.png"},       {"/out/a.png", true, "/out/small_a.png"},
        {"/out/a.tif", false, "/out/small_a.tif.jpg"},   {"/out/a.tif", true, "/out/small_a.tif.png"},
        {"/out/a.bmp", false, "/out/small_a.bmp.jpg"},   {"/out/a.gif", false, "/out/small_a.gif.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::ThumbnailFileName(c.target, settings, c.transparent), c.thumbnail) << c.target;
    // The record has to name the same file as ThumbnailFileName would, here for a transparent
    // picture and without any metadata list.
    EXPECT_EQ(app::MakeHtmlGenInfo("/out/a.tga", nullptr, settings, 1, "/out", true).thumbs, "small_a.tga.png");
}

TEST(HtmlGallery, RecordOfAnImage) {
    THtmlGenSettings settings;
    // LatitudeR and LongitudeR are the plain decimal values. They feed the two map fields and are
    // left out of the visible texts, where the readable Latitude line stands.
    const base::TStringList list{"DateTime=2010:08:15 12:34:56", "ISO=200",        "FocusNumber=F5.6",
                                 "LatitudeR=49.195061",          "LongitudeR=16.600000", "Latitude=N49°11.704",
                                 "Elevation=250"};
    THtmlGenInfo r = app::MakeHtmlGenInfo("/out/IMG_1.jpg", &list, settings, 7, "/out");
    EXPECT_EQ(r.files, "IMG_1.jpg");
    EXPECT_EQ(r.thumbs, "small_IMG_1.jpg");
    EXPECT_EQ(r.ID, 7);
    // The date is turned from year:month:day into day.month.year, and each entry ends with <BR>,
    // the last one too.
    EXPECT_EQ(r.texts, "DateTime=15.08.2010 12:34:56<BR>ISO=200<BR>FocusNumber=F5.6<BR>Latitude=N49°11.704<BR>"
                       "Elevation=250<BR>");
    EXPECT_EQ(r.google_q, "49.195061+16.600000");
    EXPECT_EQ(r.google_ll, "49.195061,16.600000");

    // Below the page's folder the names keep their folders.
    r = app::MakeHtmlGenInfo("/out/2010/IMG_1.jpg", &list, settings, 7, "/out/");
    // The folder is passed with a trailing slash this time, and the names are still relative
    // without a leading one.
    EXPECT_EQ(r.files, "2010/IMG_1.jpg");
    EXPECT_EQ(r.thumbs, "2010/small_IMG_1.jpg");

    settings.fIsThumbnails = false;
    settings.fIncludeGPS = false;
    // The LatitudeR value is not a number. Neither it nor LongitudeR may reach the texts or the
    // map fields.
    const base::TStringList noPosition{"ISO=100", "LatitudeR=1');alert(1);//", "LongitudeR=2"};
    r = app::MakeHtmlGenInfo("/out/IMG_2.jpg", &noPosition, settings, 8, "/out");
    EXPECT_EQ(r.thumbs, "");
    EXPECT_EQ(r.texts, "ISO=100<BR>");
    EXPECT_EQ(r.google_q, "");  // no position of ours
    EXPECT_EQ(r.google_ll, "");
    r = app::MakeHtmlGenInfo("/out/IMG_3.jpg", nullptr, settings, 9, "/out");
    EXPECT_EQ(r.google_q, "");  // "+" alone is too short for a position
}

TEST(HtmlGallery, SettingsKeepTheMapFlagApartFromTheThumbnails) {
    platform::TIniFile ini("");
    THtmlGenSettings s;
    // The two flags are given opposite values, so that one stored or read in place of the other
    // would show.
    s.fIsThumbnails = true;
    s.fGoogleMaps = false;
    s.fMaxSize = 150;
    app::SaveHtmlGenToIni(ini, "SETTINGS", s);
    THtmlGenSettings back = app::LoadHtmlGenFromIni(ini, "SETTINGS");
    EXPECT_TRUE(back.fIsThumbnails);
    EXPECT_FALSE(back.fGoogleMaps);
    EXPECT_EQ(back.fMaxSize, 150);

    s.fIsThumbnails = false;
    app::SaveHtmlGenToIni(ini, "SETTINGS", s);
    // Saving without thumbnails removes the size stored by the first save. Loading then falls back
    // to 100 and not to the 150 still held in s.
    EXPECT_FALSE(ini.ValueExists("SETTINGS", "HtmlMaxSize"));
    back = app::LoadHtmlGenFromIni(ini, "SETTINGS");
    EXPECT_FALSE(back.fIsThumbnails);
    EXPECT_EQ(back.fMaxSize, 100);

    // Zero, negative, non-numeric and far too large sizes all load as the default of 100. They are
    // not moved to the nearest allowed size, unlike the 0 handed straight to MakeHtmlThumbnail
    // above.
    for (const char* bad : {"0", "-5", "abc", "99999"}) {
        ini.WriteString("SETTINGS", "HtmlMaxSize", bad);
        EXPECT_EQ(app::LoadHtmlGenFromIni(ini, "SETTINGS").fMaxSize, 100) << bad;
    }
    const THtmlGenSettings defaults = app::LoadHtmlGenFromIni(platform::TIniFile(""), "SETTINGS");
    EXPECT_TRUE(defaults.fIsThumbnails && defaults.fPhotoInfo && defaults.fIncludeGPS && defaults.fGoogleMaps);
    EXPECT_EQ(defaults.fPrefix, "small_");
}

// ScriptText prepares text for a quoted string inside a script element. Angle brackets become \x3C
// and \x3E because a browser ends the script at </script> even within a string, and line ends and
// U+2028 are escaped because they could break the string. Accented letters pass unchanged.
TEST(HtmlGallery, TextsAreEscapedForTheScriptAndForHtml) {
    const struct {
        const char* text;
        const char* script;
    } cases[] = {{"it's", "it\\'s"},
                 {"a\\b", "a\\\\b"},
                 {"say \"hi\"", "say \\\"hi\\\""},
                 {"one\r\ntwo", "one\\r\\ntwo"},
                 {"</script><!--", "\\x3C/script\\x3E\\x3C!--"},
                 {"tab\there", "tab\\x09here"},
                 {"line\xE2\x80\xA8sep", "line\\u2028sep"},
                 {"Žluťoučký", "Žluťoučký"}};
    for (const auto& c : cases) EXPECT_EQ(app::ScriptText(c.text), c.script) << c.text;
    // HtmlText replaces both kinds of quote as well, so the result also fits inside an attribute
    // value.
    EXPECT_EQ(app::HtmlText("<b>&\"'"), "&lt;b&gt;&amp;&quot;&#39;");
}

// Each test gets its own empty folder and list. Environment stands in for the program: it answers
// the description prompt, notes that it was asked, and gives a fixed version and time so that the
// page text is predictable.
class HtmlIndex : public ::testing::Test {
protected:
    app::THtmlIndexEnvironment Environment(std::string answer) {
        app::THtmlIndexEnvironment e;
        // The answer is captured by value because the callback outlives this call. It also holds
        // the fixture's pointer, so it must not be used after the test ends.
        e.AskText = [this, answer](std::string_view caption, std::string_view prompt) {
            asked.push_back(std::string(caption) + "|" + std::string(prompt));
            return answer;
        };
        e.ProgramVersion = "2.1";
        e.Now = "5.7.2026  09:41";
        return e;
    }
    // Texts and map fields stay at their defaults. The id is the image's place in the source list,
    // which may differ from the order of adding.
    void Add(const std::string& name, int id) {
        THtmlGenInfo r;
        r.files = name;
        r.thumbs = "small_" + name;
        r.ID = id;
        list.Append(r);
    }
    // Decodes from the first byte, so the byte order mark stays in front of the text. Use find on
    // the result and do not compare its beginning.
    std::string Page() {
        const auto bytes = testsupport::ReadAll(dir.File("index.html"));
        std::u16string units;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        return base::Utf16ToUtf8(units);
    }

    testsupport::TempDir dir;
    app::THtmlGenList list;
    THtmlGenSettings settings;
    std::vector<std::string> asked;
};

TEST_F(HtmlIndex, NothingToShowAsksNothingAndWritesNothing) {
    // An empty list counts as success, unlike a missing description.
    EXPECT_TRUE(app::WriteHtmlIndex(list, dir.Path().string(), settings, Environment("x")));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("index.html")));
}

TEST_F(HtmlIndex, NoDescriptionNoPage) {
    Add("a.jpg", 0);
    // An answer of blanks only counts as no description. The call then returns false and still
    // empties the list.
    EXPECT_FALSE(app::WriteHtmlIndex(list, dir.Path().string(), settings, Environment("   ")));
    EXPECT_EQ(asked, (std::vector<std::string>{"Project description|Specify project description"}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("index.html")));
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(HtmlIndex, PageInSourceOrderAsUtf16WithItsMark) {
    // Added as 5, 1, 3 and expected as a, b, c: the records are sorted by id. The script's array
    // index is the position after sorting, counted from 1, not the id itself.
    Add("c.jpg", 5);
    Add("a.jpg", 1);
    Add("b.jpg", 3);
    ASSERT_TRUE(app::WriteHtmlIndex(list, dir.Path().string(), settings, Environment(" Trip ")));
    const auto bytes = testsupport::ReadAll(dir.File("index.html"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[3], 0);  // "<" as two bytes
    const std::string page = Page();
    // The answer was " Trip ", so the blanks around it are removed before it becomes the title.
    EXPECT_NE(page.find("<TITLE>Trip</TITLE>"), std::string::npos);
    const auto a = page.find("files[1]='a.jpg'"), b = page.find("files[2]='b.jpg'"), c = page.find("files[3]='c.jpg'");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(page.find("var numimages=3;var thumb_size=100;"), std::string::npos);
    EXPECT_NE(page.find("<!-- Generated by Quorvane 2010 Vs 2.1 -->"), std::string::npos);
    EXPECT_NE(page.find("5.7.2026  09:41"), std::string::npos);
    EXPECT_EQ(list.Count(), 0u);

    // A folder that cannot take the page: no page, and the list is gone.
    Add("a.jpg", 1);
    // The list was emptied by the first page, so a new record is needed to get as far as writing.
    // An empty one would return true without touching the folder.
    EXPECT_FALSE(app::WriteHtmlIndex(list, dir.File("no/such/folder"), settings, Environment("Trip")));
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace

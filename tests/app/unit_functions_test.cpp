/*
 * Pins down the exact results of the program's small shared helpers: number, date and coordinate
 * texts, string and list editing, key lookup, distances, settings paths and combo box handling.
 * Most checks compare a returned text or number with a fixed one, so the tests need no order among
 * themselves. Two of them reach outside their own variables: one changes the process-wide
 * XDG_CONFIG_HOME, the other creates a folder at the path the program itself uses. Both put things
 * back before they end. The combo box tests get a fresh form on a fake user interface each time.
 */
#include "app/common/unit_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/exception.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

TEST(UnitFunctions, NumberTexts) {
    EXPECT_EQ("0007", app::IntToStrZeroPad(7, 4));
    EXPECT_EQ("12345", app::IntToStrZeroPad(12345, 4));
    // 185 is 3 x 60 + 5. Minutes never roll over into hours, so 7500 seconds stay 125 minutes.
    EXPECT_EQ("03:05", app::SecondsToMinSec(185));
    EXPECT_EQ("125:00", app::SecondsToMinSec(7500));

    EXPECT_EQ("3.14", app::FloatToFixed(2, 3.14159));
    EXPECT_EQ("-2.500", app::FloatToFixed(3, -2.5));
    EXPECT_EQ("2", app::FloatToZeroPadded(0, 5, 2.5));  // Round: halves to even, no padding
    // The first argument counts decimals, the second the least digits before the point: 5.5 with 3
    // and 2 gives "05.500".
    EXPECT_EQ("05.500", app::FloatToZeroPadded(3, 2, 5.5));
    EXPECT_EQ("0.50", app::FloatToZeroPadded(2, 1, 0.5));
    EXPECT_EQ("007.25", app::FloatToZeroPadded(2, 3, 7.25));
    // Trimming takes the point along with the zeros when no decimals are left, but the zero of the
    // 10 stays.
    EXPECT_EQ("10", app::FloatToTrimmed(2, 1, 10.0));
    EXPECT_EQ("1.5", app::FloatToTrimmed(3, 1, 1.5));
    EXPECT_EQ("2.0", app::FloatToTrimmed(1, 1, 2.0));  // one decimal is never trimmed

    EXPECT_DOUBLE_EQ(-1.25, app::ParseFloat(" -1.25 "));
    EXPECT_THROW(app::ParseFloat("1,5"), base::EConvertError);

    // Sizes one apart count as equal; the order starts at a difference of two.
    EXPECT_EQ(0, app::CompareSizes(100, 101));
    EXPECT_EQ(0, app::CompareSizes(101, 100));
    EXPECT_EQ(-1, app::CompareSizes(100, 102));
    EXPECT_EQ(1, app::CompareSizes(102, 100));
    EXPECT_EQ(1, app::CompareSizes(5, 0));

    // Red sits in the lowest byte, so 0x00FFFF is full red and green with no blue. Each part is
    // scaled from 0..255 to 0..1.
    EXPECT_DOUBLE_EQ(1.0, app::RedOf(0x0000FF));
    EXPECT_DOUBLE_EQ(0x80 / 255.0, app::GreenOf(0x008000));
    EXPECT_DOUBLE_EQ(0.0, app::BlueOf(0x00FFFF));
}

TEST(UnitFunctions, DateTexts) {
    base::TDateTime t = base::EncodeDateTime({2010, 5, 7, 9, 4, 3});
    EXPECT_EQ("7.5.2010  09:04", app::detail::DateTimeText(t));
    EXPECT_EQ("09:04:03", app::detail::TimeText(t, true));
    EXPECT_EQ("090403", app::detail::TimeText(t, false));
    EXPECT_EQ("07.05.2010 09:04:03", app::DateTimeToText(t));
    // These read the clock, so only the length can be checked: two digits, or eight characters
    // with the colons.
    EXPECT_EQ(2u, app::NowMonthText().size());
    EXPECT_EQ(2u, app::NowDayText().size());
    EXPECT_EQ(8u, app::NowTimeText(true).size());
}

TEST(UnitFunctions, TextEditing) {
    std::string s = "Hello world";
    // Positions count from 1: the 7th character is the "w", and five characters from there are
    // replaced. A count of 0, as in the next call, inserts.
    app::ReplaceAt(s, 7, 5, "there");
    EXPECT_EQ("Hello there", s);
    app::ReplaceAt(s, 1, 0, ">");
    EXPECT_EQ(">Hello there", s);
    app::ReplaceAt(s, 100, 3, "!");  // past the end: appended
    EXPECT_EQ(">Hello there!", s);

    EXPECT_EQ("a-b-c", app::ReplaceAll("a b c", " ", "-"));
    // A replacement holding the searched text must not be searched again.
    EXPECT_EQ("xaa", app::ReplaceAll("xa", "a", "aa"));
    EXPECT_EQ("abc", app::ReplaceAll("abc", "", "x"));

    EXPECT_EQ("IMG_", app::StripTrailingDigits("IMG_0042"));
    EXPECT_EQ("0042", app::TrailingDigits("IMG_0042"));
    EXPECT_EQ("", app::TrailingDigits("IMG"));
    EXPECT_EQ("Bild_Nr1", app::KeepIdentChars("Bild_Nr.1 (ä)"));

    std::string name = "/My Photos/Bild Nr.1 (Kopie).jpg";
    // Edits the string in place. Spaces and brackets go from the file name only; the folder part
    // keeps its space, or the path would point elsewhere.
    app::MakeUnixFileName(name);
    EXPECT_EQ("/My Photos/BildNr.1Kopie.jpg", name);

    // The result counts from 1, which leaves 0 free for "not found".
    EXPECT_EQ(4, app::LastIndexOf("a/b/c", '/'));
    EXPECT_EQ(0, app::LastIndexOf("abc", '/'));
    // Only the last extension is cut, and the dot in the folder "/x.y" does not count. A leading
    // dot, as in ".profile", starts no extension.
    EXPECT_EQ("photo.tar", app::FileNameWithoutExt("/x.y/photo.tar.gz"));
    EXPECT_EQ(".profile", app::FileNameWithoutExt("/home/.profile"));
    EXPECT_EQ("noext", app::FileNameWithoutExt("noext"));

    EXPECT_EQ("*", app::OutputExtension(std::nullopt));
    EXPECT_EQ("*", app::OutputExtension("* (Same as original)"));
    EXPECT_EQ("png", app::OutputExtension("png (Portable Network Graphics)"));
    // A space in first place does not end the extension, otherwise the result would be empty.
    EXPECT_EQ(" x", app::OutputExtension(" x"));
}

TEST(UnitFunctions, SemicolonLists) {
    std::string list = " C:\\A ; C:\\B ";
    // The list is trimmed as a whole, not item by item: the outer spaces vanish, those beside the
    // semicolon stay. Items count from 0, and an index outside the list gives an empty text.
    EXPECT_EQ(" C:\\B", app::GetListItem(list, 1));
    EXPECT_EQ("C:\\A ", app::GetListItem(list, 0));
    EXPECT_EQ("", app::GetListItem(list, 2));
    EXPECT_EQ("", app::GetListItem(list, -1));
    EXPECT_EQ(0, app::CountListItems("   "));
    // A closing semicolon opens one more, empty item; a blank list has none.
    EXPECT_EQ(2, app::CountListItems("a;"));
    EXPECT_EQ("a;b", app::CleanSourceList(";;a;;;b;"));
    EXPECT_EQ("", app::CleanSourceList(";"));
}

TEST(UnitFunctions, LookupKeyInInformationList) {
    base::TStringList list = {"Brand=Canon", "Model=EOS", "FocusNumber=5.6", "Brand=Other", "Model2=x"};
    EXPECT_EQ("Canon", app::LookupKey(list, "brand"));  // first line, any case, first match
    EXPECT_EQ("EOS", app::LookupKey(list, "Model"));
    EXPECT_EQ("", app::LookupKey(list, "Mod"));  // a key must be followed by "="
    EXPECT_EQ("", app::LookupKey(list, "Missing"));

    // The value is cut at 1000 characters, never inside a character.
    std::string longValue;
    for (int i = 0; i < 999; ++i) longValue += 'a';
    longValue += "\xF0\x9F\x98\x80";  // one character of two UTF-16 units
    list.push_back("Long=" + longValue);
    // 999 letters and a pair make 1001 UTF-16 units. Cutting at 1000 would split the pair, so the
    // whole character goes.
    EXPECT_EQ(999u, app::LookupKey(list, "Long").size());
    list.back() = "Long=" + std::string(1200, 'b');
    EXPECT_EQ(1000u, app::LookupKey(list, "Long").size());
}

TEST(UnitFunctions, DegreeTexts) {
    // The half degree becomes 0.5 x 60 = 30 minutes, and the sign becomes the letter. Longitudes
    // pad to three digits, and zero counts as north.
    EXPECT_EQ("S12\u00B030.000", app::LatitudeText(-12.5));
    EXPECT_EQ("E008\u00B015.000", app::LongitudeText(8.25));
    EXPECT_EQ("N00\u00B000.000", app::LatitudeText(0.0));
    EXPECT_EQ("W180\u00B000.000", app::LongitudeText(-180.0));
    // Minutes that round up to 60 carry into the degrees.
    EXPECT_EQ("N13\u00B000.000", app::LatitudeText(12.9999999));
    EXPECT_THROW(app::LatitudeText(std::nan("")), base::EConvertError);
}

TEST(UnitFunctions, GreatCircleDistance) {
    EXPECT_NEAR(111.12, app::GreatCircleDistance(10, 20, 11, 20), 1e-9);
    EXPECT_NEAR(111.12 * 180, app::GreatCircleDistance(0, 0, 0, 180), 1e-6);
    // Identical points must give 0, not NaN from a cosine just above 1.
    for (double lat : {0.0, 47.3769, -33.8688, 89.9999})
        for (double lon : {0.0, 8.5417, -151.2093}) {
            double d = app::GreatCircleDistance(lat, lon, lat, lon);
            EXPECT_FALSE(std::isnan(d)) << lat << " " << lon;
            // The tolerance is wide because an arccosine near 1 magnifies rounding: an error of
            // 1e-16 in the cosine already gives about 1e-4 here.
            EXPECT_NEAR(0.0, d, 1e-3) << lat << " " << lon;
        }
}

TEST(UnitFunctions, SystemAndProgram) {
    int n = app::ProcessorCount();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 16);
    // The build's version, not the fallback for a program without one.
    std::string version = app::ReadProgramVersion();
    EXPECT_NE("6", version);
    EXPECT_NE(std::string::npos, version.find('.'));
}

TEST(UnitFunctions, SettingsFolder) {
    testsupport::TempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards
    // "old" only tells whether the variable was set.
    std::string saved = old ? old : "";

    // A fresh account: the config folder itself does not exist yet.
    std::string config = dir.File("fresh/.config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Asking for the folder also creates it, missing parents included, which the next check relies
    // on.
    EXPECT_EQ(config + "/Quorvane/", app::GetSettingsFolder());
    EXPECT_TRUE(platform::DirectoryExists(config + "/Quorvane"));
    EXPECT_EQ(config + "/Quorvane/Quorvane2010.ini", app::GetSettingsFileName());

    // A folder that cannot be made: the program's folder.
    testsupport::WriteAll(dir.File("plainfile"), {1});
    ::setenv("XDG_CONFIG_HOME", dir.File("plainfile").c_str(), 1);
    // The variable now names a plain file, and no folder can be made beneath one.
    EXPECT_EQ(platform::ProgramFolder(), app::GetSettingsFolder());

    // Unset and empty are different states, so a variable that was missing is removed again.
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

class ComboHelpers : public testing::Test {
protected:
    // The last text of an entry holds the list items, one per line. Two of them start with "png"
    // in different case for the exact-match test.
    static constexpr platform::ui::TControlDef kControls[] = {
        {"cmbOutputFormat", platform::ui::TComponentKind::ComboBox, "", 8, 8, 200, 21, "", "",
         "* (Same as original)\nbmp (Windows Bitmap)\npng (Portable Network Graphics)\nPNG (Upper)"},
        {"cmbFrames", platform::ui::TComponentKind::ComboBox, "", 8, 40, 200, 21, "", "", "stale.png"},
    };
    // The order matters: the form is built on ui, and box refers into the form.
    platform::ui::FakeUi ui;
    platform::ui::TForm form{ui, {"frmTest", "Test"}, kControls};
    platform::ui::TComponent& box = form.Component("cmbOutputFormat");
};

TEST_F(ComboHelpers, SelectedItemTextAndExtension) {
    EXPECT_EQ("", app::ComboText(box));  // nothing selected
    EXPECT_EQ("*", app::OutputExtension(box));

    EXPECT_TRUE(app::SelectComboItem(box, "png (Portable Network Graphics)"));
    EXPECT_EQ(2, box.ItemIndex());
    EXPECT_EQ("png (Portable Network Graphics)", app::ComboText(box));
    EXPECT_EQ("png", app::OutputExtension(box));

    EXPECT_TRUE(app::SelectComboItem(box, "PNG (Upper)"));  // case counts
    EXPECT_EQ(3, box.ItemIndex());
    EXPECT_FALSE(app::SelectComboItem(box, "png (portable network graphics)"));
    EXPECT_FALSE(app::SelectComboItem(box, ""));
    EXPECT_EQ(3, box.ItemIndex());  // a failed choice keeps the one there was

    EXPECT_TRUE(app::SelectComboItem(box, "* (Same as original)"));
    EXPECT_EQ("*", app::OutputExtension(box));
}

TEST_F(ComboHelpers, FramesListHoldsThePlainFilesSorted) {
    const std::string folder = app::FramesFolder();
    // The test deletes this folder at the end, so it must not run on one that was already there.
    if (platform::DirectoryExists(folder)) GTEST_SKIP() << "a frames folder already lies beside the tests";
    // A directory whose name looks like a picture; the list must leave it out.
    platform::ForceDirectories(folder + "folder.png");
    testsupport::WriteAll(folder + "b.png", {1});
    testsupport::WriteAll(folder + "A.png", {2});
    platform::ui::TComponent& frames = form.Component("cmbFrames");
    // Selects the old entry, so that the final check shows the refill clearing the selection as
    // well as the items.
    frames.SetItemIndex(0);
    app::FillFramesList(frames);
    // Removed before the checks, so a failed one leaves no folder that would make the next run
    // skip.
    std::filesystem::remove_all(folder);
    EXPECT_EQ((base::TStringList{"A.png", "b.png"}), frames.Items());
    EXPECT_EQ(-1, frames.ItemIndex());
}

}  // namespace

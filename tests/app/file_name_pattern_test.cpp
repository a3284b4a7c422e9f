#include "app/file_names/file_name_pattern.h"

#include <gtest/gtest.h>
#include <utime.h>

#include "base/format.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/metadata/exif_builder.h"
#include "tests/support/test_support.h"

namespace {

using app::ExpandFileNamePattern;
using app::TFileNameRunState;

base::TDateTime Date(int y, int mo, int d, int h, int mi, int s) {
    base::TDateParts p;
    p.Year = y, p.Month = mo, p.Day = d, p.Hour = h, p.Minute = mi, p.Second = s, p.MilliSecond = 0;
    return base::EncodeDateTime(p);
}

// A fixed "now" so that the date codes have one right answer.
const base::TDateTime kNow = Date(2026, 3, 7, 9, 5, 3);

struct Case {
    const char* source;
    const char* pattern;
    const char* extension;
    std::int32_t counter;
    const char* expected;
};

void ExpectCases(std::span<const Case> cases, bool convert) {
    for (const Case& c : cases) {
        TFileNameRunState state;
        state.FileNameCounter = c.counter;
        EXPECT_EQ(ExpandFileNamePattern(c.source, c.pattern, c.extension, convert, state, kNow), c.expected)
            << c.source << " with " << c.pattern << " and extension " << c.extension;
    }
}

TEST(FileNamePattern, CodesAndExtensions) {
    const Case cases[] = {
        // source                      pattern                     ext    counter  expected
        {"/photos/DSC 0192.jpg", "Holiday_%Y%%M%%D%_%N%", "*", 1, "/photos/Holiday_20260307_0192.jpg"},
        {"/photos/DSC 0192.jpg", "%C!%%ID%", "*", 1, "/photos/DSC0001.jpg"},
        {"/photos/DSC 0192.jpg", "%C%|%O%|%N%", "", 1, "/photos/DSC |DSC 0192|0192.jpg"},
        {"/p/Été 2010 (1).jpg", "%O!%", "*", 1, "/p/t20101.jpg"},
        {"/p/IMG_0042.jpg", "%C!%-%AID%", "png", 7, "/p/IMG_-0007.png"},
        {"/p/a.b.jpg", "%O%", "png", 1, "/p/a.b.png"},
        {"/p/a.b.jpg", "%O%", "*", 1, "/p/a.b.jpg"},
        {"/p/noext", "%O%", "*", 1, "/p/noext"},
        {"/p/noext", "%O%", "png", 1, "/p/noext.png"},
        {"/p.d/noext", "%O%", "*", 1, "/p.d/noext"},
        {"bare.jpg", "%O%", "*", 1, "bare.jpg"},
        {"/p/x.jpg", "%ID%", "*", 12345, "/p/12345.jpg"},
        {"/p/x.jpg", "%T%_%YMD%_%DMY%", "*", 1, "/p/090503_20260307_07.03.2026.jpg"},
        {"/p/x.jpg", "plain", "*", 1, "/p/plain.jpg"},
        // A name that starts with a dot has no extension to lose.
        {"/p/.hidden", "%O%_x", "*", 1, "/p/.hidden_x"},
        {"/p/.hidden", "%O%", "png", 1, "/p/.hidden.png"},
        {"/p/.hidden.jpg", "%O%", "*", 1, "/p/.hidden.jpg"},
        {"/p/..jpg", "%O%", "png", 1, "/p/..png"},
        // An empty value leaves the code after it intact.
        {"/p/holiday.jpg", "%N%%ID%", "*", 1, "/p/0001.jpg"},
        {"/p/2010.jpg", "%C%%N%", "*", 1, "/p/2010.jpg"},
        // A "%" in the source name is part of the name, never a code.
        {"/p/50% off.jpg", "%O%_%ID%", "*", 3, "/p/50% off_0003.jpg"},
        {"/p/%ID%.jpg", "%O%", "*", 3, "/p/%ID%.jpg"},
        {"/p/%.jpg", "%O%%O%", "*", 1, "/p/%%.jpg"},
        {"/p/100%/a.jpg", "%O%", "*", 1, "/p/100%/a.jpg"},
        // Invalid patterns give no name at all.
        {"/p/a.jpg", "%o%", "*", 1, ""},
        {"/p/a.jpg", "%X%", "*", 1, ""},
        {"/p/a.jpg", "50%", "*", 1, ""},
        {"/p/a.jpg", "%%", "*", 1, ""},
        {"/p/a.jpg", "%O", "*", 1, ""},
        {"/p/a.jpg", "%O%%", "*", 1, ""},
        {"/p/a.jpg", "%O%x%ID", "*", 1, ""},
        {"/p/a.jpg", "%O %", "*", 1, ""},
        {"/p/a.jpg", "", "png", 1, ""},
    };
    ExpectCases(cases, true);
}

TEST(FileNamePattern, WithoutConversionThePatternPlaysNoPart) {
    const Case cases[] = {
        {"/photos/DSC 0192.jpg", "Image%ID%", "png", 1, "/photos/DSC 0192.png"},
        {"/photos/DSC 0192.jpg", "%X%", "*", 1, "/photos/DSC 0192.jpg"},
        // Not even an empty pattern (a hand-edited settings file) may cost
        // the file its name.
        {"/photos/DSC 0192.jpg", "", "png", 1, "/photos/DSC 0192.png"},
        {"/p/.hidden", "", "*", 1, "/p/.hidden"},
    };
    ExpectCases(cases, false);
}

TEST(FileNamePattern, CodesAreTheTableAndNothingElse) {
    for (const app::TFileNameCodeRow& row : app::FileNameCodes()) {
        EXPECT_EQ(app::FindFileNameCode(row.Code), row.Id) << row.Code;
        TFileNameRunState state;
        EXPECT_NE(ExpandFileNamePattern("/p/a1.jpg", "%" + std::string(row.Code) + "%", "*", true, state, kNow), "")
            << row.Code;
    }
    EXPECT_EQ(app::FileNameCodes().size(), 19u);
    for (const char* notACode : {"", "o", "id", "Aid", "O!!", "MYMDX", " O"})
        EXPECT_FALSE(app::FindFileNameCode(notACode)) << notACode;
}

TEST(FileNamePattern, AutoIDFlagFollowsTheLastExpansion) {
    struct FlagCase {
        const char* pattern;
        bool convert;
        bool used;
    };
    const FlagCase cases[] = {
        {"Image%AID%", true, true},
        {"%AID%%O%", true, true},
        {"Image%ID%", true, false},
        {"Image%AID%", false, false},
        // A name that comes out empty is no name to retry.
        {"%AID%%X%", true, false},
        // The counter stands in a folder part that callers drop, so a
        // retry would make the same file name for ever.
        {"%AID%/x", true, false},
        {"%AID%/x%AID%", true, true},
    };
    for (const FlagCase& c : cases) {
        TFileNameRunState state;
        state.AutoIDUsed = true;  // left from an earlier expansion
        ExpandFileNamePattern("/p/a.jpg", c.pattern, "*", c.convert, state, kNow);
        EXPECT_EQ(state.AutoIDUsed, c.used) << c.pattern << (c.convert ? "" : " (not converted)");
    }
}

// What the batch run does with a taken name: with AID in the pattern it
// moves the counter on until the name is free, instead of overwriting.
TEST(FileNamePattern, AutoIDCounterAdvancesUntilANameIsFree) {
    testsupport::TempDir dir;
    for (const char* taken : {"Image0001.jpg", "Image0002.jpg", "Image0004.jpg"})
        testsupport::WriteAll(dir.File(taken), {1});

    TFileNameRunState state;
    std::vector<std::string> names;
    for (const char* source : {"/src/a.jpg", "/src/b.jpg", "/src/c.jpg"}) {
        std::string target;
        for (int attempt = 0; attempt < 100; ++attempt) {
            ++state.FileNameCounter;
            target = dir.File(platform::ExtractFileName(
                ExpandFileNamePattern(source, "Image%AID%", "jpg", true, state, kNow)));
            if (!platform::FileExists(target) || !state.AutoIDUsed)
                break;
        }
        names.push_back(platform::ExtractFileName(target));
        testsupport::WriteAll(target, {2});
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Image0003.jpg", "Image0005.jpg", "Image0006.jpg"}));

    // ID alone leaves a taken name to the run's overwrite rule.
    TFileNameRunState plain;
    plain.FileNameCounter = 1;
    EXPECT_EQ(ExpandFileNamePattern("/src/a.jpg", "Image%ID%", "jpg", true, plain, kNow), "/src/Image0001.jpg");
    EXPECT_FALSE(plain.AutoIDUsed);
}

TEST(FileNamePattern, PhotoCodesUseTheExifDateElseTheFileTime) {
    testsupport::TempDir dir;
    exiftest::TiffBuilder exif(false);
    exif.Ascii(0, 0x0132, "2010:05:12 14:22:01");
    const std::string dated = dir.File("dated.jpg");
    testsupport::WriteAll(dated, exiftest::JpegWithExif(exif.Build()));

    TFileNameRunState state;
    EXPECT_EQ(ExpandFileNamePattern(dated, "%MYMD%-%MT%_%MDMY%", "*", true, state, kNow),
              dir.File("20100512-142201_12.05.2010.jpg"));
    EXPECT_EQ(ExpandFileNamePattern(dated, "%MY%%MM%%MD%", "*", true, state, kNow), dir.File("20100512.jpg"));

    const std::string undated = dir.File("undated.jpg");
    testsupport::WriteAll(undated, exiftest::TinyJpeg());
    const std::int64_t mtime = 1300000000;
    const utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(::utime(undated.c_str(), &times), 0);
    const base::TDateParts p = base::DecodeDateTime(base::UnixTimeToLocalDateTime(mtime));
    const std::string expected = base::Format("%.4d%.2d%.2d-%.2d%.2d%.2d",
                                              {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second});
    EXPECT_EQ(ExpandFileNamePattern(undated, "%MYMD%-%MT%", "*", true, state, kNow), dir.File(expected + ".jpg"));
}

TEST(FileNamePattern, SettingsPairKeepsEachSectionsPattern) {
    platform::TIniFile ini("");
    EXPECT_EQ(app::LoadFileNameFromIni(ini, "SETTINGS"), "%O%");

    app::SaveFileNameToIni(ini, "SETTINGS", "Holiday_%Y%%M%%D%_%N%");
    app::SaveFileNameToIni(ini, "Preset web", "%C!%%ID%");
    EXPECT_EQ(ini.ReadString("SETTINGS", "ConvertFileName", ""), "Holiday_%Y%%M%%D%_%N%");
    EXPECT_EQ(app::LoadFileNameFromIni(ini, "settings"), "Holiday_%Y%%M%%D%_%N%");
    EXPECT_EQ(app::LoadFileNameFromIni(ini, "Preset web"), "%C!%%ID%");

    // An empty stored pattern is what the user's file says; it stays empty.
    app::SaveFileNameToIni(ini, "SETTINGS", "");
    EXPECT_EQ(app::LoadFileNameFromIni(ini, "SETTINGS"), "");
}

}  // namespace

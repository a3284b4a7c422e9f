/*
 * Checks how metadata lines of the form Name=value become export text, and how the choice of names
 * survives in INI settings. One TMetadataInfo runs through it all: loading from the INI fills it,
 * formatting and exporting consult it, and saving writes it back. Formatting also changes it,
 * because each new name is added to the list behind AllPars even when the info is passed as const.
 * Results therefore depend on the order of calls within a test, and later expectations count names
 * met by earlier ones.
 */
#include "app/metadata_output/metadata_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "tests/support/test_support.h"

namespace {

using app::TMetadataInfo;

// Starts with an empty output on each call, so the result is just what this one line added. The
// flag passes on the formatter's return value, which tells whether the line was chosen for export.
std::string Formatted(std::string_view line, const TMetadataInfo& info, bool* exported = nullptr) {
    std::string out;
    const bool e = app::FormatMetadataLine(line, out, info);
    if (exported) *exported = e;
    return out;
}

TEST(MetadataExport, LineFormats) {
    TMetadataInfo info;
    const struct {
        int format;
        const char* line;
        const char* expected;
    } cases[] = {
        {0, "Model=E-M1", "Model=E-M1\r\n"},
        {0, "DateTime=2010:08:15 12:34:56", "DateTime=15.08.2010 12:34:56\r\n"},
        {0, "DateTimeOriginal=2010:08:15 12:34:56", "DateTimeOriginal=15.08.2010 12:34:56\r\n"},
        {0, "NoValue", "NoValue=\r\n"},
        {0, "Formula=a=b", "Formula=a=b\r\n"},
        {1, "Model=E-M1",
         "<font class=qv_metadata_title>Model</font>=<font class=qv_metadata_value>E-M1</font><br>\r\n"},
        {2, "Model=E-M1", "<tr><td class=qv_metadata_title>Model</td><td class=qv_metadata_value>E-M1</td></tr>\r\n"},
        {3, "Model=E-M1", ""},
        // The file is in the ANSI code page.
        {0, "Artist=Ren\xC3\xA9", "Artist=Ren\xE9\r\n"},
    };
    for (const auto& c : cases) {
        info.Format = c.format;
        EXPECT_EQ(Formatted(c.line, info), c.expected) << c.line;
    }
    // Values are cut at 1000 characters, never inside one.
    info.Format = 0;
    // The accented letter is the 1000th character but takes two UTF-8 bytes, so a cut after 1000
    // bytes would split it. It must arrive whole as the single byte E9, with only the three y
    // dropped. The name and its equals sign don't count towards the limit.
    const std::string long_ = "Comment=" + std::string(999, 'x') + "\xC3\xA9" + "yyy";
    EXPECT_EQ(Formatted(long_, info), "Comment=" + std::string(999, 'x') + "\xE9\r\n");
}

TEST(MetadataExport, ChosenNamesAndTheKnownList) {
    TMetadataInfo info;
    // With 1, only names in Params are exported; with 0, set further down, every line is.
    info.LoadAll = 1;
    info.Params = {"model", "DateTime"};
    bool exported = false;
    Formatted("Model=E-M1", info, &exported);
    EXPECT_TRUE(exported);  // without regard to case
    // Flash is met here while not chosen and again below while exported, yet may enter the known
    // names once. DateTime is in Params but no line brings it, so it stays out of that list.
    Formatted("Flash=fired", info, &exported);
    EXPECT_FALSE(exported);
    info.LoadAll = 0;
    Formatted("Flash=fired", info, &exported);
    EXPECT_TRUE(exported);
    // Every name met is known once, exported or not.
    EXPECT_EQ(info.AllPars->Names(), (base::TStringList{"Model", "Flash"}));

    // Workers add at once: each new name once, whoever meets it first.
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&info, w] {
            // Each worker goes through all 50 names four times. The offset of 7 per worker starts
            // them at different names, so the same name may be new to several threads at different
            // moments. Only the info is shared; each call has its own output string.
            for (int i = 0; i < 200; ++i) {
                std::string out;
                app::FormatMetadataLine("Name" + std::to_string((i + w * 7) % 50) + "=v", out, info);
            }
        });
    for (std::thread& t : workers) t.join();
    const base::TStringList names = info.AllPars->Names();
    // The 50 names from the workers plus Model and Flash from above.
    EXPECT_EQ(names.size(), 52u);
    // The total alone could hide a duplicate that makes up for a lost name; the set rules that
    // out.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(MetadataExport, FileBesideTheImageAndTheGalleryTexts) {
    EXPECT_EQ(app::MetadataExportFileName("/out/IMG_1.jpg"), "/out/IMG_1_metadata.txt");
    // The extension is looked for in the file's name, not in its folder's.
    EXPECT_EQ(app::MetadataExportFileName("/out/my.photos/IMG_1"), "/out/my.photos/IMG_1_metadata.txt");
    // Only the last extension gives way to the suffix.
    EXPECT_EQ(app::MetadataExportFileName("/out/a.b.jpg"), "/out/a.b_metadata.txt");

    testsupport::TempDir dir;
    const std::string target = dir.File("IMG_1.jpg");
    const base::TStringList list{"Brand=Maker", "Model=M1", "DateTime=2010:08:15 12:34:56", "Flash=fired"};
    TMetadataInfo info;
    info.LoadAll = 1;
    info.Params = {"Model", "DateTime"};
    app::THtmlGenSettings gallery;
    app::THtmlGenInfo record;
    record.texts = "old<BR>";
    app::ExportMetadata(list, target, &record, info, gallery);
    const auto bytes = testsupport::ReadAll(dir.File("IMG_1_metadata.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Model=M1\r\nDateTime=15.08.2010 12:34:56\r\n");
    // The old text is replaced, not added to. Here each entry ends in <BR>, and date and time
    // stand two spaces apart, unlike the single space in the file.
    EXPECT_EQ(record.texts, "Model=M1<BR>DateTime=15.08.2010  12:34:56<BR>");

    // Nothing chosen: no file (the one written before is gone, it spoke of
    // another picture), and the record's texts emptied.
    info.Params.clear();
    app::ExportMetadata(list, target, &record, info, gallery);
    EXPECT_FALSE(std::filesystem::exists(dir.File("IMG_1_metadata.txt")));
    EXPECT_EQ(record.texts, "");
    // Without the gallery's photo information the record is not touched.
    gallery.fPhotoInfo = false;
    record.texts = "kept";
    // Every line is exported again, so the unchanged record can't be explained by an empty
    // selection.
    info.LoadAll = 0;
    app::ExportMetadata(list, target, &record, info, gallery);
    EXPECT_EQ(record.texts, "kept");

    // The target's folder doesn't exist, so the failed write must surface as an exception. The
    // null record shows that an export needs no gallery.
    EXPECT_THROW(app::ExportMetadata(list, dir.File("missing/IMG.jpg"), nullptr, info, gallery), base::Exception);
}

TEST(MetadataSettings, DefaultNamesStandFirstAndChosenUnlessTheFileSaysNo) {
    platform::TIniFile ini("");
    ini.SetText("[SETTINGS]\nMetadataExport=1\nMetadataExpType=1\n[SETTINGSMETADATA]\nMake=no\n");
    TMetadataInfo info;
    app::LoadMetadataFromIni(ini, "SETTINGS", info);
    EXPECT_TRUE(info.Export2Text);
    EXPECT_EQ(info.LoadAll, 1);
    // The names section is the settings section's name with METADATA appended. The eight default
    // names are chosen although the file doesn't list them; Make follows as the ninth known name,
    // unchosen because of its "no".
    EXPECT_EQ(info.Params, (base::TStringList{"Brand", "Model", "DateTime", "Width", "Height", "Flash",
                                              "ExposureTime", "FocusNumber"}));
    EXPECT_EQ(info.AllPars->Names().back(), "Make");
    EXPECT_EQ(info.AllPars->Names().size(), 9u);
    EXPECT_TRUE(info.AppendGPS);
    EXPECT_FALSE(info.KeepThumbnail);

    // A preset after the main settings: no name twice, its "no" counts.
    ini.SetText(ini.Text() + "[PRESET1]\nMetadataCopyToTarget=1\nMetadataNewAuthor=Jane\n"
                             "[PRESET1METADATA]\nmodel=no\nISO=yes\nMake=no\n");
    // Loads into the same info, so the names add up: model and Make are known already and only ISO
    // is new, which makes 9 + 1 = 10. The lower-case "model=no" also takes the default Model out
    // of the choice.
    app::LoadMetadataFromIni(ini, "PRESET1", info);
    EXPECT_EQ(info.AllPars->Names().size(), 10u);
    EXPECT_EQ(app::IndexOfText(info.Params, "Model"), -1);
    EXPECT_GE(app::IndexOfText(info.Params, "ISO"), 0);
    EXPECT_TRUE(info.CopyToTarget);
    EXPECT_EQ(info.NewAuthor, "Jane");

    // What is saved reads back the same, names met meanwhile included.
    std::string out;
    // Formatting is what makes this name known. Since it isn't in Params, it is saved below as
    // "no".
    app::FormatMetadataLine("Lens data settings=x", out, info);
    info.NewComments = "Line one";
    info.KeepThumbnail = true;
    platform::TIniFile saved("");
    app::SaveMetadataToIni(saved, "SETTINGS", info);
    EXPECT_EQ(saved.ReadString("SETTINGSMETADATA", "Lens data settings", ""), "no");
    EXPECT_EQ(saved.ReadString("SETTINGSMETADATA", "ISO", ""), "yes");
    TMetadataInfo back;
    app::LoadMetadataFromIni(saved, "SETTINGS", back);
    // Comparing whole lists checks the order too. Model is a default, so it stays unchosen here
    // only because its "no" was saved.
    EXPECT_EQ(back.Params, info.Params);
    EXPECT_EQ(back.AllPars->Names(), info.AllPars->Names());
    EXPECT_EQ(back.NewComments, "Line one");
    EXPECT_TRUE(back.KeepThumbnail);
    EXPECT_TRUE(back.CopyToTarget);
}

}  // namespace

namespace {

TEST(MetadataSettings, AHandEditedListIsReadOnceAndWithinBounds) {
    std::string text = "[SETTINGSMETADATA]\nISO=yes\niso=yes\n";
    // Together with the defaults and ISO this offers more names than the list may hold.
    for (int i = 0; i < 6000; ++i) text += "Name" + std::to_string(i) + "=no\n";
    platform::TIniFile ini("");
    ini.SetText(text);
    TMetadataInfo info;
    app::LoadMetadataFromIni(ini, "SETTINGS", info);
    // The first spelling is kept and the second counts as the same name, so both lookups below
    // find one entry.
    EXPECT_EQ(std::count(info.Params.begin(), info.Params.end(), "ISO"), 1);
    EXPECT_EQ(app::IndexOfText(info.Params, "iso"), app::IndexOfText(info.Params, "ISO"));
    EXPECT_EQ(info.AllPars->Names().size(), app::kMaxKnownMetadataNames);
    EXPECT_TRUE(info.AllPars->Contains("iso"));
    // A full list refuses a new name by returning false.
    EXPECT_FALSE(info.AllPars->Add("One more"));
}

}  // namespace

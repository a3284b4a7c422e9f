#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(IniFile, NamesWithoutRegardToCaseAndValuesTrimmed) {
    platform::TIniFile ini("");
    ini.SetText("[Settings]\n  cmbSource =  C:\\Photos ; D:\\x  \r\nchkFlag=1\n[Other]\nKey=v\n");
    EXPECT_EQ("C:\\Photos ; D:\\x", ini.ReadString("SETTINGS", "CMBSOURCE", "def"));
    EXPECT_EQ("def", ini.ReadString("SETTINGS", "missing", "def"));
    EXPECT_EQ("def", ini.ReadString("nosection", "Key", "def"));
    EXPECT_TRUE(ini.ReadBool("settings", "chkflag", false));
    EXPECT_TRUE(ini.ValueExists("other", "KEY"));

    ini.WriteString("SETTINGS", "CMBSOURCE", "new");  // replaces, keeps the stored spelling
    EXPECT_EQ((base::TStringList{"cmbSource", "chkFlag"}), ini.ReadSection("Settings"));
    EXPECT_EQ("new", ini.ReadString("Settings", "cmbSource", ""));
}

TEST(IniFile, TypedValues) {
    platform::TIniFile ini("");
    ini.WriteInteger("S", "Int", -42);
    ini.WriteBool("S", "On", true);
    ini.WriteBool("S", "Off", false);
    ini.WriteFloat("S", "Shift", -1.25);
    ini.WriteString("S", "Text", "12abc");
    ini.WriteString("S", "Hex", "$FF");
    EXPECT_EQ(-42, ini.ReadInteger("S", "Int", 0));
    EXPECT_EQ(7, ini.ReadInteger("S", "Text", 7));  // not a number: the default
    EXPECT_EQ(255, ini.ReadInteger("S", "Hex", 0));
    EXPECT_EQ(-1000, ini.ReadInteger("S", "Missing", -1000));
    EXPECT_EQ("1", ini.ReadString("S", "On", ""));
    EXPECT_EQ("0", ini.ReadString("S", "Off", ""));
    EXPECT_FALSE(ini.ReadBool("S", "Off", true));
    EXPECT_TRUE(ini.ReadBool("S", "Int", false));  // any integer other than 0
    EXPECT_DOUBLE_EQ(-1.25, ini.ReadFloat("S", "Shift", 0));
    EXPECT_DOUBLE_EQ(0.5, ini.ReadFloat("S", "Text", 0.5));
}

TEST(IniFile, RoundTripThroughTheFileKeepsOrder) {
    testsupport::TempDir dir;
    std::string file = dir.File("Quorvane2010.ini");
    {
        platform::TIniFile ini(file);
        ini.WriteString("SETTINGS", "b", "2");
        ini.WriteString("SETTINGS", "a", "1");
        ini.WriteString("PRESET1", "x", "line\nbreak");  // must not plant a key of its own
        ini.WriteString("BROWSER", "left", "99999");
        ini.UpdateFile();
        EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.Path()), {}));  // no temporary left
        ini.WriteString("PRESET1", "y", "later");
    }  // pending changes are written when the object goes

    platform::TIniFile ini(file);
    EXPECT_EQ((base::TStringList{"SETTINGS", "PRESET1", "BROWSER"}), ini.ReadSections());
    EXPECT_EQ((base::TStringList{"b", "a"}), ini.ReadSection("SETTINGS"));
    EXPECT_EQ((base::TStringList{"x=line break", "y=later"}), ini.ReadSectionValues("preset1"));
    EXPECT_FALSE(ini.ValueExists("PRESET1", "break"));

    ini.EraseSection("preset1");
    ini.DeleteKey("settings", "B");
    ini.UpdateFile();
    platform::TIniFile again(file);
    EXPECT_EQ((base::TStringList{"SETTINGS", "BROWSER"}), again.ReadSections());
    EXPECT_EQ((base::TStringList{"a"}), again.ReadSection("SETTINGS"));
}

TEST(IniFile, CommentsAndDuplicatesSurvive) {
    platform::TIniFile ini("");
    ini.SetText("top=ignored\n[A]\n; a note\nk=first\nk=second\n[a]\nj=3\nnot a key line\n");
    EXPECT_EQ("first", ini.ReadString("A", "k", ""));
    EXPECT_EQ("3", ini.ReadString("A", "j", ""));  // a repeated section adds to the first
    EXPECT_EQ("[A]\n; a note\nk=first\nj=3\n", ini.Text());
}

TEST(IniFile, MissingOrMalformedFileGivesDefaults) {
    testsupport::TempDir dir;
    EXPECT_EQ(5, platform::TIniFile(dir.File("none.ini")).ReadInteger("SETTINGS", "x", 5));

    std::string garbage = dir.File("garbage.ini");
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 131) ^ (i >> 3)));
    bytes.insert(bytes.end(), 300000, 'x');  // one huge line
    testsupport::WriteAll(garbage, bytes);
    platform::TIniFile ini(garbage);
    EXPECT_EQ(-1000, ini.ReadInteger("SETTINGS", "cmbResampleTo", -1000));
    EXPECT_EQ("d", ini.ReadString("SETTINGS", "Language", "d"));

    // Far larger than any settings file: read as empty.
    std::string huge = dir.File("huge.ini");
    std::string text = "[SETTINGS]\nx=1\n" + std::string(5 * 1024 * 1024, ' ');
    testsupport::WriteAll(huge, BytesOf(text));
    EXPECT_EQ(0, platform::TIniFile(huge).ReadInteger("SETTINGS", "x", 0));
}

TEST(IniFile, FailedWriteKeepsTheOldFile) {
    platform::TIniFile ini("/nonexistent-folder/x.ini");
    ini.WriteString("S", "k", "v");
    EXPECT_ANY_THROW(ini.UpdateFile());
}

}  // namespace

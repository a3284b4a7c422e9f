#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/exception.h"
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
}

// What could not be read is never written over; what other readers of such
// files take (lines without "=", a byte order mark, text in another
// encoding than UTF-8) is read.
TEST(IniFile, OnlyAFileThatCannotBeReadIsRefused) {
    struct Case {
        std::string text;
        bool readable;
        std::string value;  // of S/k
    };
    const std::string utf16("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0", 16);
    const Case cases[] = {
        {utf16, true, "v"},
        {"; only a note\n\n# and another\n", true, "<none>"},
        {"\xEF\xBB\xBF[S]\r\nk=v\r\n", true, "v"},
        {"[S]\na line without an equals sign\nk=v\n", true, "v"},
        {"[S]\nk=caf\xE9\n", true, "caf\xE9"},
        {"k=v\nno section anywhere\n", false, "<none>"},
        {std::string("[S]\nk=v\0w\n", 10), false, "<none>"},
        // UTF-16 cut inside a character, and UTF-32 (its mark begins as
        // UTF-16's, and its characters hold zero units).
        {utf16 + "x", false, "<none>"},
        {std::string("\xFF\xFE\0\0[\0\0\0S\0\0\0]\0\0\0", 16), false, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::TempDir dir;
        const std::string name = dir.File("s.ini");
        testsupport::WriteAll(name, BytesOf(c.text));
        platform::TIniFile ini(name);
        EXPECT_EQ(c.readable, ini.Unreadable().empty()) << ini.Unreadable();
        EXPECT_EQ(c.value, ini.ReadString("S", "k", "<none>"));
        ini.WriteString("S", "k", "new");
        if (c.readable) {
            EXPECT_NO_THROW(ini.UpdateFile());
            continue;
        }
        EXPECT_THROW(ini.UpdateFile(), base::EFOpenError);
        EXPECT_EQ(BytesOf(c.text), testsupport::ReadAll(name));
        // Set aside whole; then a new file may be written.
        const std::string aside = ini.SetAside();
        EXPECT_TRUE(aside.starts_with(name + ".unreadable-")) << aside;
        EXPECT_EQ(BytesOf(c.text), testsupport::ReadAll(aside));
        ini.UpdateFile();
        EXPECT_EQ("new", platform::TIniFile(name).ReadString("S", "k", ""));
        EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
    }
}

// UTF-16 text with its byte order mark, from ASCII text.
std::string Utf16(std::string_view ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

// Files other editors write read as what they say, and a key added is
// written in the file's own form: its encoding, its mark and its first
// line end, so the editor that wrote it reads it as before.
TEST(IniFile, EveryLineEndAndEncodingIsReadAndKept) {
    struct Case {
        const char* name;
        std::string file;
        std::string written;  // after "n=x" is added to [S]
    };
    const Case cases[] = {
        {"line feeds", "[S]\nk=v\nj=w\n", "[S]\nk=v\nj=w\nn=x\n"},
        {"carriage returns only", "[S]\rk=v\rj=w\r", "[S]\rk=v\rj=w\rn=x\r"},
        {"CR LF", "[S]\r\nk=v\r\nj=w\r\n", "[S]\r\nk=v\r\nj=w\r\nn=x\r\n"},
        {"mixed, the first counts", "[S]\r\nk=v\rj=w\n\n", "[S]\r\nk=v\r\nj=w\r\nn=x\r\n"},
        {"no line end at the end", "[S]\rk=v\rj=w", "[S]\rk=v\rj=w\rn=x\r"},
        {"UTF-8 mark", "\xEF\xBB\xBF[S]\nk=v\nj=w\n", "\xEF\xBB\xBF[S]\nk=v\nj=w\nn=x\n"},
        {"notes above the first section", "; mine\n# too\n[S]\nk=v\nj=w\n", "; mine\n# too\n[S]\nk=v\nj=w\nn=x\n"},
        {"UTF-16 little-endian", Utf16("[S]\r\nk=v\r\nj=w\r\n", false), Utf16("[S]\r\nk=v\r\nj=w\r\nn=x\r\n", false)},
        {"UTF-16 big-endian", Utf16("[S]\rk=v\rj=w\r", true), Utf16("[S]\rk=v\rj=w\rn=x\r", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string name = dir.File("s.ini");
        testsupport::WriteAll(name, BytesOf(c.file));
        platform::TIniFile ini(name);
        EXPECT_TRUE(ini.Unreadable().empty()) << ini.Unreadable();
        EXPECT_EQ(ini.ReadSectionValues("S"), (base::TStringList{"k=v", "j=w"}));
        ini.WriteString("S", "n", "x");
        ini.UpdateFile();
        EXPECT_EQ(testsupport::ReadAll(name), BytesOf(c.written));
    }
    // Characters beyond ASCII come through UTF-16 whole.
    testsupport::TempDir dir;
    const std::string name = dir.File("s.ini");
    testsupport::WriteAll(name, BytesOf(std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xE9\0\x3D\xD8\x00\xDE", 20)));
    platform::TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "\xC3\xA9\xF0\x9F\x98\x80");
    ini.WriteString("S", "k", "\xC3\xA9");
    ini.UpdateFile();
    EXPECT_EQ(testsupport::ReadAll(name), BytesOf(std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xE9\0\n\0", 18)));
}

// A program that read the file as before and holds after writes only what
// it changed: keys another program wrote meanwhile stay.
TEST(IniFile, ApplyChangesKeepsWhatAnotherWroteMeanwhile) {
    platform::TIniFile before("");
    before.SetText("[S]\na=1\nb=2\nh0=x\nh1=y\n[M]\nm=1\n[Gone]\ng=1\n[B]\nleft=5\n[L]\nx=yes\ny=no\n");
    platform::TIniFile after("");
    after.SetText(before.Text());
    after.WriteString("s", "A", "10");  // changed
    after.WriteString("S", "c", "3");   // added
    after.DeleteKey("S", "h1");         // a list grown shorter
    after.EraseSection("M");
    after.EraseSection("Gone");
    after.WriteString("New", "n", "1");
    // A list rewritten in its writer's order, a new name first.
    after.EraseSection("L");
    for (const char* name : {"w", "x", "y"}) after.WriteString("L", name, "yes");

    platform::TIniFile file("");
    file.SetText("[S]\na=1\nb=20\nh0=x\nh1=y\nother=9\n[M]\nm=1\nm2=2\n[Gone]\ng=1\n[B]\nleft=7\n[P]\nx=1\n"
                 "[L]\nx=yes\ny=no\nz=no\n");
    file.ApplyChanges(before, after);
    EXPECT_EQ(file.Text(), "[S]\na=10\nb=20\nh0=x\nother=9\nc=3\n\n[M]\nm2=2\n\n[B]\nleft=7\n\n[P]\nx=1\n\n"
                           "[L]\nw=yes\nx=yes\ny=yes\n\n[New]\nn=1\n");
}

// A window that never read a list (the file had no settings when it
// started) still writes it in its own order, not the file's.
TEST(IniFile, ApplyChangesWithoutABeforeKeepsAListInItsWritersOrder) {
    const platform::TIniFile none("");
    platform::TIniFile after("");
    for (const char* name : {"w", "x", "y"}) after.WriteString("L", name, "yes");
    platform::TIniFile file("");
    file.SetText("[L]\ny=no\nx=no\nX=no\n");
    file.ApplyChanges(none, after);
    EXPECT_EQ(file.Text(), "[L]\nw=yes\nx=yes\ny=yes\n");
}

// Two processes that each read, change and write the file one after the
// other under the lock both keep their key; without it the later writer
// would write over what the earlier one wrote after the later one read.
TEST(IniFile, TheLockHoldsAnotherProcessOffBetweenReadAndWrite) {
    testsupport::TempDir dir;
    const std::string name = dir.File("s.ini");
    testsupport::WriteAll(name, BytesOf("[S]\nfirst=1\n"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        {
            const platform::TIniFileLock lock(name);
            platform::TIniFile ini(name);
            // The parent reads and writes now, unless the lock stops it.
            if (::write(ready[1], "r", 1) == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ini.WriteString("S", "child", "1");
                try {
                    ini.UpdateFile();
                    status = 0;
                } catch (...) {
                }
            }
        }
        ::_exit(status);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    {
        const platform::TIniFileLock lock(name);
        // Nested holds in one process take the one lock.
        const platform::TIniFileLock again(name);
        platform::TIniFile ini(name);
        ini.WriteString("S", "parent", "1");
        ini.UpdateFile();
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(platform::TIniFile(name).ReadSectionValues("S"), (base::TStringList{"first=1", "child=1", "parent=1"}));
}

TEST(IniFile, SizeBoundIsFarAboveAnyRealFile) {
    testsupport::TempDir dir;
    // A preset and ten megabytes of a person's notes are read.
    const std::string large = dir.File("large.ini");
    std::string text = "[SETTINGS]\nx=1\n";
    while (text.size() < 10 * 1000 * 1000) text += "; " + std::string(998, 'n') + "\n";
    text += "[PRESETS]\nNumPresets=1\n";
    testsupport::WriteAll(large, BytesOf(text));
    platform::TIniFile ini(large);
    EXPECT_TRUE(ini.Unreadable().empty());
    EXPECT_EQ(1, ini.ReadInteger("SETTINGS", "x", 0));
    EXPECT_EQ(1, ini.ReadInteger("PRESETS", "NumPresets", 0));

    // Beyond the bound: refused, not read as empty and written over.
    const std::string absurd = dir.File("absurd.ini");
    testsupport::WriteAll(absurd, BytesOf("[SETTINGS]\nx=1\n"));
    std::filesystem::resize_file(absurd, 65 << 20);
    platform::TIniFile refused(absurd);
    EXPECT_FALSE(refused.Unreadable().empty());
    refused.WriteInteger("SETTINGS", "x", 2);
    EXPECT_ANY_THROW(refused.UpdateFile());
    EXPECT_EQ(65u << 20, std::filesystem::file_size(absurd));
}

TEST(IniFile, FailedWriteKeepsTheOldFile) {
    platform::TIniFile ini("/nonexistent-folder/x.ini");
    ini.WriteString("S", "k", "v");
    EXPECT_ANY_THROW(ini.UpdateFile());
}

}  // namespace

// The file-backed registry: its text, its rules for keys and values, and
// the file it lives in.
#include "shellext/platform/registry_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/support/test_support.h"

namespace {

using shellext::platform::ERegistryError;
using shellext::platform::TRegistryData;
using shellext::platform::TRegistryFile;

// Checks the registry kept as text, first in memory and then on disk. Text goes through Parse into
// a TRegistryData, is read or changed by key path and value name, and comes out again through
// Text. TRegistryFile wraps that in a file: Read parses it, and Change hands the parsed data to a
// callback whose result decides whether the file is written. The last test covers how the file's
// name is chosen from environment variables.
std::string TextOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RegistryData, ReadsWhatItWritesBack) {
    // The sample mixes CRLF with bare LF, blanks around a name and its value, a comment, an empty
    // line and a repeated key, all of which Parse has to accept.
    TRegistryData data = TRegistryData::Parse(
        "; written by hand\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32]\r\n"
        "@=\"/opt/My Apps/Halvine64.so\"\r\n"
        "  \"ThreadingModel\" = \"Apartment\"  \r\n"
        "\"Odd\"=\"a \\\"quoted\\\" back\\\\slash\\nnext line\\r\"\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32]\n"
        "\"Debugging\"=\"1\"\n"
        "[HKEY_CLASSES_ROOT\\Empty]\n");
    const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32";
    EXPECT_EQ("/opt/My Apps/Halvine64.so", data.Value(key, ""));
    EXPECT_EQ("a \"quoted\" back\\slash\nnext line\r", data.Value(key, "Odd"));
    EXPECT_EQ("1", data.Value(key, "Debugging")) << "a key given twice holds the values of both";
    EXPECT_TRUE(data.KeyExists("HKEY_CLASSES_ROOT\\CLSID")) << "a key implies its parents";
    EXPECT_TRUE(data.KeyExists("HKEY_CLASSES_ROOT\\Empty"));
    // A key without a default value gives an empty optional, which is not the same as a value
    // holding the empty string.
    EXPECT_FALSE(data.Value("HKEY_CLASSES_ROOT\\Empty", ""));

    std::string text = data.Text();
    // The output is compared with its own reprint, not with the sample, since the sample's
    // repeated key is merged on parsing and cannot come back as it was.
    EXPECT_EQ(text, TRegistryData::Parse(text).Text());
    EXPECT_EQ(data.KeyPaths(), TRegistryData::Parse(text).KeyPaths());
    EXPECT_EQ("a \"quoted\" back\\slash\nnext line\r", TRegistryData::Parse(text).Value(key, "odd"));
}

TEST(RegistryData, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    TRegistryData data;
    data.SetValue("HKEY_CLASSES_ROOT\\Halvine64.Halvine64\\CLSID", "", "{A}");
    // Differs from the line before in case alone, so it must overwrite {A} in the same key and not
    // create a second one.
    data.SetValue("hkey_classes_root\\HALVINE64.halvine64\\clsid", "", "{B}");
    data.SetValue("HKEY_CLASSES_ROOT\\Halvine64.Halvine64", "Name", "1");
    data.SetValue("HKEY_CLASSES_ROOT\\Halvine64.Halvine64", "NAME", "2");
    EXPECT_EQ("{B}", data.Value("HKEY_CLASSES_ROOT\\halvine64.HALVINE64\\Clsid", ""));
    EXPECT_EQ("2", data.Value("HKEY_CLASSES_ROOT\\Halvine64.Halvine64", "name"));
    // Parents that were never set by themselves are listed too, and the spelling of the first
    // SetValue stays although a later one used other capitals.
    EXPECT_EQ((std::vector<std::string>{"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT\\Halvine64.Halvine64",
                                        "HKEY_CLASSES_ROOT\\Halvine64.Halvine64\\CLSID"}),
              data.KeyPaths());
    EXPECT_NE(std::string::npos, data.Text().find("\"Name\"=\"2\""));
}

TEST(RegistryData, KeysWithSubKeysAreNotDeleted) {
    TRegistryData data;
    data.SetValue("R\\CLSID\\{X}\\InprocServer32", "", "lib");
    data.SetValue("R\\CLSID\\{X} other", "", "neighbour");  // sorts between the key and its children
    // A blank sorts before a backslash, so "{X} other" comes ahead of "{X}\InprocServer32". A
    // check for sub-keys that looked just at the next key in order would meet the neighbour and
    // miss the child.
    EXPECT_FALSE(data.DeleteKey("R\\CLSID\\{X}"));
    EXPECT_FALSE(data.DeleteKey("R\\Missing"));
    EXPECT_TRUE(data.DeleteKey("R\\clsid\\{x}\\inprocserver32"));
    // Removing the last child leaves the parent in place, so it can still be deleted here, and now
    // successfully.
    EXPECT_TRUE(data.DeleteKey("R\\CLSID\\{X}"));
    EXPECT_TRUE(data.KeyExists("R\\CLSID\\{X} other"));

    EXPECT_FALSE(data.DeleteValue("R\\CLSID\\{X} other", "missing"));
    EXPECT_FALSE(data.DeleteValue("R\\Missing", ""));
    EXPECT_TRUE(data.DeleteValue("R\\CLSID\\{X} other", ""));
    EXPECT_FALSE(data.Value("R\\CLSID\\{X} other", ""));
}

TEST(RegistryData, DamagedTextIsRefusedNamingTheLine) {
    // Pairs a damaged text with the line its error must name, counted from 1. The doubled and the
    // leading backslash stand for key paths with an empty part.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"@=\"value before any key\"\n", "line 1"},
        {"[A]\n[unclosed\n", "line 2"},
        {"[]\n", "line 1"},
        {"[A\\\\B]\n", "line 1"},
        {"[\\A]\n", "line 1"},
        {"[A]\n\"name\"\"value\"\n", "line 2"},
        {"[A]\n@=\"open\n", "line 2"},
        {"[A]\n@=\"bad \\x escape\"\n", "line 2"},
        {"[A]\n@=\"value\" trailing\n", "line 2"},
        {"[A]\n@=unquoted\n", "line 2"},
        {"[A]\nname=\"v\"\n", "line 2"},
    };
    for (const auto& [text, line] : cases) {
        // Written out with try and catch because the message has to be searched for the line
        // number. An exception of another type is not caught and fails the test.
        try {
            TRegistryData::Parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ERegistryError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(line)) << text << " -> " << e.what();
        }
    }
    TRegistryData data;
    // A key stands on a single line between brackets, so a path with a line break could not be
    // read back.
    EXPECT_THROW(data.SetValue("A\nB", "", "v"), ERegistryError);
    EXPECT_THROW(data.CreateKey(""), ERegistryError);
}

TEST(RegistryFile, ChangesReplaceTheFileWhole) {
    testsupport::TempDir dir;
    TRegistryFile file(dir.File("sub/registry.txt"));
    EXPECT_TRUE(file.Read().KeyPaths().empty()) << "a missing file is an empty registry";

    // DeleteKey finds nothing in the empty registry and returns false; Change passes that on and
    // skips the write.
    EXPECT_FALSE(file.Change([](TRegistryData& data) { return data.DeleteKey("A"); }));
    EXPECT_FALSE(std::filesystem::exists(file.FileName())) << "nothing changed, nothing written";

    EXPECT_TRUE(file.Change([](TRegistryData& data) {
        data.SetValue("HKEY_CLASSES_ROOT\\A", "v", "1");
        return true;
    }));
    EXPECT_EQ("1", file.Read().Value("HKEY_CLASSES_ROOT\\A", "v"));
    // Just the registry and its lock file may remain, so a temporary file left over from the
    // replacement would fail here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("sub")))
        EXPECT_TRUE(entry.path().filename() == "registry.txt" || entry.path().filename() == "registry.txt.lock")
            << "left behind: " << entry.path();

    // A damaged file stays as it is; the change fails before writing.
    testsupport::WriteAll(file.FileName(), {'[', 'A', '\n'});
    EXPECT_THROW(file.Read(), ERegistryError);
    // The callback would ask for a write, so the unchanged bytes checked next show that parsing
    // failed first.
    EXPECT_THROW(file.Change([](TRegistryData&) { return true; }), ERegistryError);
    EXPECT_EQ("[A\n", TextOf(testsupport::ReadAll(file.FileName())));

    // A file far larger than any registry is not read into memory.
    std::filesystem::resize_file(file.FileName(), TRegistryFile::kMaxFileSize + 1);
    EXPECT_THROW(file.Read(), ERegistryError);

    // An ordinary file stands where the path needs a folder, so the registry's folder can be
    // neither found nor made.
    testsupport::WriteAll(dir.File("blocker"), {});
    TRegistryFile unreachable(dir.File("blocker/registry.txt"));
    EXPECT_THROW(unreachable.Change([](TRegistryData&) { return true; }), ERegistryError);
    // RegistryFileName gives an empty name when no variable helps, and a change must then fail
    // loudly.
    EXPECT_THROW(TRegistryFile("").Change([](TRegistryData&) { return true; }), ERegistryError);
}

TEST(RegistryFile, ChangesAtTheSameTimeAreAllKept) {
    testsupport::TempDir dir;
    const std::string name = dir.File("registry.txt");
    std::vector<std::thread> writers;
    // A change reads, edits and replaces the whole file. Unless the lock spans all three steps,
    // one writer would put back a copy lacking another's value, and some of the 6 x 10 = 60 values
    // would be gone.
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([&name, t] {
            TRegistryFile file(name);  // each its own, as separate programs have
            for (int i = 0; i < 10; ++i)
                file.Change([&](TRegistryData& data) {
                    data.SetValue("HKEY_CLASSES_ROOT\\T" + std::to_string(t), std::to_string(i), "x");
                    return true;
                });
        });
    for (std::thread& writer : writers) writer.join();
    TRegistryData data = TRegistryFile(name).Read();
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(data.Value("HKEY_CLASSES_ROOT\\T" + std::to_string(t), std::to_string(i))) << t << "/" << i;
}

TEST(RegistryFile, NameFromTheEnvironment) {
    struct TSaved {
        const char* Name;
        // Empty means the variable was not set, which has to be told apart from set to "" when it
        // is restored.
        std::optional<std::string> Value;
    };
    std::vector<TSaved> saved;
    for (const char* name : {shellext::platform::kRegistryVariable, "XDG_CONFIG_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("HOME", "/home/ann", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv(shellext::platform::kRegistryVariable, "/var/reg.txt", 1);
    EXPECT_EQ("/var/reg.txt", shellext::platform::RegistryFileName());
    unsetenv(shellext::platform::kRegistryVariable);
    EXPECT_EQ("/cfg/Quorvane/registry.txt", shellext::platform::RegistryFileName());
    // An empty XDG_CONFIG_HOME counts as unset, so the name falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ("/home/ann/.config/Quorvane/registry.txt", shellext::platform::RegistryFileName());
    unsetenv("HOME");
    EXPECT_EQ("", shellext::platform::RegistryFileName());
    // The checks above use EXPECT, which carries on after a failure, so the environment is
    // restored for later tests even then.
    for (const TSaved& s : saved) {
        if (s.Value)
            setenv(s.Name, s.Value->c_str(), 1);
        else
            unsetenv(s.Name);
    }
}

}  // namespace

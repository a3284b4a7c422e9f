// Registration, the class factory and the debug switch, driven through the
// library's exports.
#include <array>

#include "tests/shellext/harness.h"

namespace shellexttest {
namespace {

// One registry value as a test expects it. An empty Name stands for the key's default value.
struct TEntry {
    std::string Key;
    std::string Name;
    std::string Value;
};

// Every value registration writes, for a library in the fixture's folder.
std::vector<TEntry> ExpectedEntries(const std::string& clsid, const std::string& library) {
    const std::string hkcr = "HKEY_CLASSES_ROOT\\";
    // The class id serves as data in the handler keys, as part of a key name under CLSID and as
    // the name of a value in the Approved list. An entry with empty text still has to exist, since
    // an empty value is not the same as an absent one.
    const std::string classKey = hkcr + "CLSID\\" + clsid;
    return {
        {hkcr + "*\\shellex\\ContextMenuHandlers\\Halvine64", "", clsid},
        {hkcr + "Folder\\shellex\\ContextMenuHandlers\\Halvine64", "", clsid},
        {classKey, "", "Halvine64"},
        {classKey + "\\InprocServer32", "", library},
        {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {classKey + "\\ProgID", "", "Halvine64.Halvine64"},
        {hkcr + "Halvine64.Halvine64", "", ""},
        {hkcr + "Halvine64.Halvine64\\CLSID", "", clsid},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", clsid,
         "Quorvane"},
    };
}

TEST_F(ShellExtTest, RegistrationWritesTheKeyTableForFilesAndFolders) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    shellext::platform::TRegistryData registry = Registry();
    // The blank in the folder's name is kept: nothing splits the value.
    for (const TEntry& entry : ExpectedEntries(ClassId(), LibraryFolder() + "/Halvine64.so"))
        EXPECT_EQ(entry.Value, registry.Value(entry.Key, entry.Name)) << entry.Key << " / " << entry.Name;
    // The table is built from ClassId() itself and would follow a changed id unnoticed, so the id
    // is pinned here as text.
    EXPECT_EQ("{53E8E219-6521-4841-BB24-42CC76D0C706}", ClassId());

    // Comparing the bytes also rules out doubled or reordered entries.
    std::vector<std::uint8_t> once = testsupport::ReadAll(RegistryFile());
    ASSERT_EQ(S_OK, DllRegisterServer());
    EXPECT_EQ(once, testsupport::ReadAll(RegistryFile())) << "registering twice changed the registry";
}

TEST_F(ShellExtTest, UnregistrationRemovesEverythingAndLogsEachDeletion) {
    // Registration runs before the switch is on, so it leaves nothing in the log. The expected
    // text opens with the factory that SwitchDebuggingOn makes and drops at once.
    ASSERT_EQ(S_OK, DllRegisterServer());
    SetRegistryValue("HKEY_CLASSES_ROOT\\Other", "", "left alone");
    SwitchDebuggingOn();
    ASSERT_EQ(S_OK, DllUnregisterServer());

    shellext::platform::TRegistryData registry = Registry();
    for (const TEntry& entry : ExpectedEntries(ClassId(), ""))
        EXPECT_FALSE(registry.Value(entry.Key, entry.Name)) << entry.Key << " / " << entry.Name;
    EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\" + ClassId()));
    EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\Halvine64.Halvine64"));
    EXPECT_EQ("left alone", registry.Value("HKEY_CLASSES_ROOT\\Other", ""));

    // The folder pass finds the shared keys gone already.
    const std::string classKey = "CLSID\\" + ClassId();
    std::string expected = "ContextMenuFactory.Create\r\nContextMenuFactory.Destroy\r\n Unregister Server\r\n";
    // The pass for "*" logs 2 lines for the handler, 10 for the five shared keys and 2 for the
    // approved value. The Folder pass has no outcome line for the approved value, which makes 13.
    // With the 3 opening lines the log has 14 + 13 + 3 = 30.
    for (const char* type : {"*", "Folder"}) {
        const bool first = std::string(type) == "*";
        const std::string outcome = first ? " >> -> Success \r\n" : " >> -> Failed \r\n";
        expected += std::string(" >> DeleteKey ") + type + "\\shellex\\ContextMenuHandlers\\Halvine64\r\n" +
                    " >> -> Success \r\n";
        for (const std::string& key : {classKey + "\\InprocServer32", classKey + "\\ProgID", classKey,
                                       std::string("Halvine64.Halvine64\\CLSID"), std::string("Halvine64.Halvine64")})
            expected += " >> DeleteKey " + key + "\r\n" + outcome;
        expected += " >> DeleteApprovedValue " + ClassId() + "\r\n" + (first ? " >> -> success \r\n" : "");
    }
    // The whole log must be in the one file, although the key that names the library's folder is
    // deleted partway through.
    EXPECT_EQ(expected, LogText());
}

TEST_F(ShellExtTest, RegistrationLogsEachKeyItWrites) {
    // The first run stores the library's path, which decides where the log goes; the second run is
    // the one that is logged.
    ASSERT_EQ(S_OK, DllRegisterServer());
    SwitchDebuggingOn();
    ASSERT_EQ(S_OK, DllRegisterServer());
    std::string log = LogText();
    // Nothing stands between the slash and the equals sign because the handler's default value has
    // no name.
    EXPECT_NE(std::string::npos, log.find("Register Server\r\n >> CreateKey *\\shellex\\ContextMenuHandlers\\Halvine64 / ="
                                          + ClassId() + "\r\n"));
    EXPECT_NE(std::string::npos, log.find(" >> CreateKey CLSID\\" + ClassId() +
                                          "\\InprocServer32 / ThreadingModel=Apartment\r\n"));
}

TEST_F(ShellExtTest, FailedRegistrationAnswersAnErrorAndLeavesNothingBehind) {
    // A line break in the library's name cannot stand in a key name: the
    // ProgID key fails after the class keys were written.
    shell.LibraryPath = LibraryFolder() + "/Halvine\n64.so";
    EXPECT_EQ(E_FAIL, DllRegisterServer());
    // The error answer alone would not show whether the keys written before the failure were taken
    // back.
    shellext::platform::TRegistryData registry = Registry();
    EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\" + ClassId()));
    EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\*\\shellex\\ContextMenuHandlers\\Halvine64"));
    EXPECT_FALSE(registry.KeyExists("HKEY_CLASSES_ROOT\\Folder\\shellex\\ContextMenuHandlers\\Halvine64"));
}

TEST_F(ShellExtTest, RegistryThatCannotBeWrittenFailsBothWays) {
    testsupport::WriteAll(dir.File("blocker"), {});
    // blocker is a plain file, so no registry file can be made below it. This replaces the path
    // set by SetUp.
    setenv(shellext::platform::kRegistryVariable, dir.File("blocker/registry.txt").c_str(), 1);
    EXPECT_EQ(E_FAIL, DllRegisterServer());
    EXPECT_EQ(E_FAIL, DllUnregisterServer());

    // A damaged file is neither rewritten nor taken for empty.
    setenv(shellext::platform::kRegistryVariable, RegistryFile().c_str(), 1);
    const std::vector<std::uint8_t> damaged{'[', 'A', ']', '\n', 'n', 'o', 's', 'e', 'n', 's', 'e', '\n'};
    testsupport::WriteAll(RegistryFile(), damaged);
    EXPECT_EQ(E_FAIL, DllRegisterServer());
    EXPECT_EQ(E_FAIL, DllUnregisterServer());
    // Compared after both calls, so neither registering nor unregistering may have touched the
    // file.
    EXPECT_EQ(damaged, testsupport::ReadAll(RegistryFile()));
}

TEST_F(ShellExtTest, OnlyTheExactValueOneSwitchesTheLogOn) {
    const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + ClassId() + "\\InprocServer32";
    const std::array<std::pair<const char*, bool>, 6> cases{
        {{"1", true}, {"yes", false}, {"01", false}, {"1 ", false}, {"", false}, {"0", false}}};
    // Without a registered path the log would go to the current folder, and LogText would find
    // nothing.
    SetRegistryValue(key, "", LibraryFolder() + "/Halvine64.so");
    for (const auto& [value, on] : cases) {
        // Each value needs a fresh start: the reset lets the next factory read the switch again,
        // and the old log is removed so that text of an earlier case is not compared.
        shellext::ResetDebugLog();
        std::filesystem::remove(LogFile());
        SetRegistryValue(key, "Debugging", value);
        // The factory must live until the comparison, as its release would log
        // ContextMenuFactory.Destroy as well.
        TComPtr<IClassFactory> factory = Factory();
        EXPECT_EQ(on, LogText() == "ContextMenuFactory.Create\r\n") << "Debugging=\"" << value << "\"";
    }
}

TEST_F(ShellExtTest, LogBesideTheRegisteredLibraryElseInTheCurrentFolder) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    SwitchDebuggingOn();
    EXPECT_EQ(LogFile(), shellext::DebugFileName());

    ASSERT_EQ(S_OK, DllUnregisterServer());
    shellext::ResetDebugLog();
    // Unregistering removed the switch along with its key, so the test sets the flag itself.
    shellext::Debugging = 1;
    DllCanUnloadNow();
    EXPECT_EQ("Halvine64.log", shellext::DebugFileName());
    // The relative name is resolved in the current folder, which the fixture sets to dir.
    std::vector<std::uint8_t> line = testsupport::ReadAll(dir.File("Halvine64.log"));
    EXPECT_EQ(" DllCanUnloadNow 0\r\n", std::string(line.begin(), line.end()));

    // A log that cannot be written is dropped without disturbing the call.
    shellext::ResetDebugLog();
    SetRegistryValue("HKEY_CLASSES_ROOT\\CLSID\\" + ClassId() + "\\InprocServer32", "",
                     dir.File("no such folder/Halvine64.so"));
    shellext::Debugging = 1;
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    EXPECT_FALSE(std::filesystem::exists(dir.File("no such folder")));
}

TEST_F(ShellExtTest, ClassFactoryAnswers) {
    TComPtr<IClassFactory> factory;
    const CLSID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Any non-null value will do: it lets the test see that a refused call writes null to the
    // caller's pointer.
    void* stale = &factory;
    void** out = reinterpret_cast<void**>(&stale);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, DllGetClassObject(&other, &IID_IClassFactory, out));
    EXPECT_EQ(nullptr, stale) << "the answer must be emptied first";
    EXPECT_EQ(E_POINTER, DllGetClassObject(&shellext::Class_ContextMenu, &IID_IClassFactory, nullptr));
    EXPECT_EQ(E_NOINTERFACE, DllGetClassObject(&shellext::Class_ContextMenu, &IID_IContextMenu, out));
    EXPECT_EQ(S_OK, DllCanUnloadNow()) << "a refused factory must be freed again";

    factory = Factory();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow()) << "a factory is alive";
    // An outer object only has to be non-null to be refused, so the factory's own IUnknown serves.
    TComPtr<IUnknown> outer;
    ASSERT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, outer.Out()));
    TComPtr<IContextMenu> extension;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.Get(), IID_IContextMenu, extension.Out()));
    EXPECT_FALSE(extension);
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, extension.Out()));
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IContextMenu, extension.Out()));
    EXPECT_EQ(S_OK, factory->LockServer(kTrue));

    // outer and factory each hold a reference to the same factory, so both must go before the
    // library may be unloaded.
    outer.Reset();
    factory.Reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

}  // namespace
}  // namespace shellexttest

// The extension object as a file manager uses it: selection, menu entry,
// help text and the start of the program.
#include <array>
#include <cstring>

#include "shellext/platform/bitmaps.h"
#include "tests/shellext/harness.h"

namespace shellexttest {
namespace {

// Plays the part of a file manager towards the extension object. The fixture registers the
// library, and Use then walks one object through the host's sequence: hand over a selection, ask
// for the menu entry, invoke the command. A fake data object supplies the paths, and the fixture's
// shell records started programs and message boxes, which the tests compare with what they expect.
// Other tests take single steps of that sequence to check menu flags, bitmap lifetime, help text
// buffers, refused commands and the debug log.
class ExtensionTest : public ShellExtTest {
protected:
    // Registration has to come before the tests, because the extension finds its program through
    // the registered library path; without it, invoking ends in a "Cannot read registry" box.
    void SetUp() override {
        ShellExtTest::SetUp();
        ASSERT_EQ(S_OK, DllRegisterServer());
        std::filesystem::create_directories(Photos());
    }
    std::string Photos() const { return dir.File("Photos"); }
    std::string Photo(const std::string& name) const { return Photos() + "/" + name; }

    /// Whether the entry shows for the selection, the command's result and
    /// the parameter the program was started with ("" when not started).
    struct TOutcome {
        bool Shown = false;
        HRESULT Invoked = E_FAIL;
        std::string Parameter;
    };
    // The command is invoked even when no entry was shown, so a selection without a usable file is
    // also seen to be refused by InvokeCommand itself. The result of Select is left to the
    // callers' expectations about the outcome.
    TOutcome Use(const std::vector<std::string>& paths) {
        TOutcome outcome;
        TComPtr<IContextMenu> extension = NewExtension();
        TFakeDataObject selection(paths);
        Select(extension.Get(), &selection);
        shellext::platform::TMenu menu;
        // QueryContextMenu answers with the number of entries it added, not with plain S_OK, so 1
        // means shown and 0 means not shown.
        outcome.Shown = extension->QueryContextMenu(&menu, 0, 100, 200, CMF_NORMAL) == 1;
        EXPECT_EQ(outcome.Shown ? 1u : 0u, menu.Items().size());
        // Starts from an earlier Use would otherwise be taken for this one's parameter. Message
        // boxes are not cleared here, so a test that counts them over several calls clears them
        // itself.
        shell.Started.clear();
        CMINVOKECOMMANDINFO pick = PickCommand(0);
        outcome.Invoked = extension->InvokeCommand(&pick);
        if (!shell.Started.empty()) outcome.Parameter = shell.Started.back().Parameters;
        return outcome;
    }
};

TEST_F(ExtensionTest, SelectionDecidesTheEntryAndTheParameter) {
    // These exist as ordinary files, so they cannot be taken for folders and are refused for their
    // names.
    testsupport::WriteAll(Photo("README"), {});
    testsupport::WriteAll(Photo("jpg"), {});
    struct TCase {
        std::vector<std::string> Paths;
        bool Shown;
        std::string Parameter;  // "" when nothing is started
    };
    // One supported file is enough for the entry, and unsupported ones are dropped from the
    // parameter: a.JPG with notes.txt gives just a.JPG. Blanks at the end of a name are cut, so
    // "photo.png  " is passed as photo.png. A semicolon separates paths and a quote would end the
    // parameter, which is why "a;b.jpg" alone shows an entry but leaves nothing to start.
    const std::vector<TCase> cases{
        {{Photo("a.JPG"), Photo("notes.txt")}, true, "\"/src:" + Photo("a.JPG") + "\""},
        {{Photo("notes.txt")}, false, ""},
        {{Photos()}, true, "\"/src:" + Photos() + "\""},
        {{Photo("README")}, false, ""},
        {{Photo("jpg")}, false, ""},  // a name without a dot has no extension
        {{Photo("photo.png  ")}, true, "\"/src:" + Photo("photo.png") + "\""},
        {{Photo("image.jpeg.txt")}, false, ""},
        {{Photo("archive.TIFF"), Photo("b.jp2"), Photo("c.xpm")}, true,
         "\"/src:" + Photo("archive.TIFF") + ";" + Photo("b.jp2") + ";" + Photo("c.xpm") + "\""},
        {{Photo("x.gif "), Photo("y.tga"), Photo("z.psd"), Photo("w.jng"), Photo("v.bmp"), Photo("u.jpeg")}, true,
         "\"/src:" + Photo("x.gif") + ";" + Photo("y.tga") + ";" + Photo("z.psd") + ";" + Photo("w.jng") + ";" +
             Photo("v.bmp") + ";" + Photo("u.jpeg") + "\""},
        // Paths the program would split apart are left out of the parameter.
        {{Photo("a;b.jpg"), Photo("ok.png"), Photo("say \"cheese\".jpg")}, true, "\"/src:" + Photo("ok.png") + "\""},
        {{Photo("a;b.jpg")}, true, ""},
        // Paths are as long as they are, not cut at 260 characters.
        {{Photo(std::string(300, 'x') + ".jpg")}, true, "\"/src:" + Photo(std::string(300, 'x') + ".jpg") + "\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Paths.front());
        TOutcome outcome = Use(c.Paths);
        EXPECT_EQ(c.Shown, outcome.Shown);
        EXPECT_EQ(c.Parameter, outcome.Parameter);
        // No parameter stands for no start, and then the command must fail, whether the entry was
        // missing or the paths were all left out.
        EXPECT_EQ(c.Parameter.empty() ? E_FAIL : S_OK, outcome.Invoked);
    }
}

TEST_F(ExtensionTest, ProgramIsStartedBesideTheRegisteredLibrary) {
    EXPECT_EQ(S_OK, Use({Photo("a.jpg")}).Invoked);
    ASSERT_EQ(1u, shell.Started.size());
    EXPECT_EQ("open", shell.Started[0].Verb);
    // No program file was written to the folder, so the lower-case name is what is used when the
    // capitalised one is not found.
    EXPECT_EQ(LibraryFolder() + "/quorvane", shell.Started[0].File);

    // The capitalised name wins when it is there to be executed.
    testsupport::WriteAll(LibraryFolder() + "/Quorvane", {});
    // Finding the capitalised file is not enough; it has to be executable to be preferred.
    std::filesystem::permissions(LibraryFolder() + "/Quorvane", std::filesystem::perms::owner_all);
    Use({Photo("a.jpg")});
    EXPECT_EQ(LibraryFolder() + "/Quorvane", shell.Started.back().File);
}

TEST_F(ExtensionTest, MenuFlagsDecideWhetherTheEntryIsAdded) {
    // The kind of menu sits in the low flags. 0x10 has none of them set and counts as CMF_NORMAL,
    // while 0x100 | CMF_VERBSONLY is still refused as verbs only. CMF_EXPLORE wins over
    // CMF_DEFAULTONLY when both are set.
    const std::array<std::pair<UINT, bool>, 8> cases{{
        {CMF_NORMAL, true},
        {CMF_DEFAULTONLY, false},
        {CMF_VERBSONLY, false},
        {CMF_EXPLORE, true},
        {CMF_EXPLORE | CMF_DEFAULTONLY, true},
        {CMF_NOVERBS, false},
        {0x10, true},  // higher flags leave the kind of menu alone
        {0x100 | CMF_VERBSONLY, false},
    }};
    TComPtr<IContextMenu> extension = NewExtension();
    TFakeDataObject selection({Photo("a.jpg")});
    ASSERT_EQ(S_OK, Select(extension.Get(), &selection));
    for (const auto& [flags, added] : cases) {
        // The menu is new for each set of flags while the extension stays the same, so an answer
        // must not depend on the queries before it.
        shellext::platform::TMenu menu;
        EXPECT_EQ(added ? 1 : 0, extension->QueryContextMenu(&menu, 0, 7, 9, flags)) << "flags " << flags;
        EXPECT_EQ(added ? 1u : 0u, menu.Items().size()) << "flags " << flags;
    }
}

TEST_F(ExtensionTest, EntryGoesWhereAskedWithItsIdentifierAndPicture) {
    // Taken before the object exists. The inner block ends the object's life, so the count after
    // it shows whether its bitmap was freed.
    const std::size_t bitmapsBefore = shellext::platform::LiveBitmapCount();
    {
        TComPtr<IContextMenu> extension = NewExtension();
        TFakeDataObject selection({Photo("a.jpg")});
        ASSERT_EQ(S_OK, Select(extension.Get(), &selection));
        shellext::platform::TMenu menu;
        menu.InsertAt(0, {1, 0, 0, "Open", nullptr, nullptr});
        menu.InsertAt(1, {2, 0, 0, "Delete", nullptr, nullptr});
        // Position 1 puts the entry between Open and Delete. The host offers identifiers 40 to 50,
        // and the entry must take the first, 40.
        ASSERT_EQ(1, extension->QueryContextMenu(&menu, 1, 40, 50, CMF_NORMAL));
        ASSERT_EQ(3u, menu.Items().size());
        const shellext::platform::TMenuItem& item = menu.Items()[1];
        EXPECT_EQ("Quorvane", item.Text);
        EXPECT_EQ(40u, item.Id);
        EXPECT_EQ(MFS_ENABLED, item.State);
        EXPECT_EQ(nullptr, item.Checked);
        ASSERT_TRUE(shellext::platform::IsLiveBitmap(item.Unchecked));
        EXPECT_EQ(16, item.Unchecked->Width);
        EXPECT_EQ(16, item.Unchecked->Height);
        EXPECT_EQ(256u, item.Unchecked->Palette.size());
        // 16 x 16 = 256 pixels, one element for each.
        EXPECT_EQ(256u, item.Unchecked->Pixels.size());

        // No identifier left in the host's range: no entry.
        shellext::platform::TMenu full;
        // The first identifier, 51, lies above the last, 50, so the range is empty.
        EXPECT_EQ(0, extension->QueryContextMenu(&full, 0, 51, 50, CMF_NORMAL));
        EXPECT_TRUE(full.Items().empty());
        // A menu that cannot take the item is reported, not thrown at the host.
        EXPECT_EQ(E_FAIL, extension->QueryContextMenu(nullptr, 0, 40, 50, CMF_NORMAL));
    }
    EXPECT_EQ(bitmapsBefore, shellext::platform::LiveBitmapCount()) << "the picture outlived its object";
}

TEST_F(ExtensionTest, InitialisationFailuresShowNoEntryAndReleaseTheMedium) {
    TComPtr<IContextMenu> extension = NewExtension();
    TComPtr<IShellExtInit> init;
    // Selection and menu are two interfaces of one object, so what Initialize does here shows in
    // the later menu query.
    ASSERT_EQ(S_OK, extension->QueryInterface(IID_IShellExtInit, init.Out()));
    EXPECT_EQ(E_INVALIDARG, init->Initialize(nullptr, nullptr, nullptr));

    TFakeDataObject noDrop({Photo("a.jpg")});
    // The data object's own error must reach the host unchanged, not replaced by a general one.
    noDrop.GetDataResult = DV_E_FORMATETC;
    EXPECT_EQ(DV_E_FORMATETC, Select(extension.Get(), &noDrop));

    TFakeDataObject empty({});
    empty.ReleaseThroughUs = true;
    EXPECT_EQ(E_FAIL, Select(extension.Get(), &empty));
    // The medium was handed over before the list turned out empty, so it has to be released on
    // this failing path as well as after success.
    EXPECT_EQ(0, empty.MediumsOut);

    TFakeDataObject good({Photo("a.jpg")});
    good.ReleaseThroughUs = true;
    EXPECT_EQ(S_OK, Select(extension.Get(), &good));
    EXPECT_EQ(0, good.MediumsOut);

    // A later failed selection does not leave the earlier one behind.
    EXPECT_EQ(E_FAIL, Select(extension.Get(), &empty));
    shellext::platform::TMenu menu;
    // Asked of the object that had accepted a.jpg before; an entry here would act on files no
    // longer selected.
    EXPECT_EQ(0, extension->QueryContextMenu(&menu, 0, 1, 2, CMF_NORMAL));
}

// The file manager hands over names in any script, and names holding "?"
// or "*": the program is started with exactly those paths, whether the
// list came wide or 8-bit.
TEST_F(ExtensionTest, PathsReachTheProgramUnchanged) {
    // The question mark and asterisk are legal in file names here but are wildcards in a search,
    // so they must not be expanded or dropped. None of the pictures exist on disk; just the folder
    // is created.
    const std::vector<std::string> chosen{
        Photo("\xE6\x97\xA5\xE6\x9C\xAC.jpg"),                          // CJK
        Photo("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.jpg"),  // Cyrillic
        Photo("caf\xC3\xA9.jpg"), Photo("a?b.jpg"), Photo("*.jpg"),
        dir.File("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE")};  // a folder
    std::filesystem::create_directories(chosen.back());
    std::string expected = "\"/src:";
    // Comparing addresses finds the last element, which gets the closing quote in place of a
    // semicolon: paths p and q give "/src:p;q" inside one pair of quotes.
    for (const std::string& path : chosen) expected += path + (&path == &chosen.back() ? "\"" : ";");
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "8-bit");
        TComPtr<IContextMenu> extension = NewExtension();
        TFakeDataObject selection(chosen, wide);
        ASSERT_EQ(S_OK, Select(extension.Get(), &selection));
        shellext::platform::TMenu menu;
        ASSERT_EQ(1, extension->QueryContextMenu(&menu, 0, 1, 2, CMF_NORMAL));
        CMINVOKECOMMANDINFO pick = PickCommand(0);
        ASSERT_EQ(S_OK, extension->InvokeCommand(&pick));
        EXPECT_EQ(expected, shell.Started.back().Parameters);
    }
}

// Installed under a folder named in another script, the extension
// registers its path as it is and the menu entry starts the program there.
TEST_F(ExtensionTest, InstallFolderInAnyScriptRegistersAndStartsTheProgram) {
    const std::string folder = dir.File("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE apps");  // "Фото apps"
    std::filesystem::create_directories(folder);
    shell.LibraryPath = folder + "/Halvine64.so";
    // SetUp has already registered the former path. Registering again must replace it, or the
    // program would be looked for in the old folder.
    ASSERT_EQ(S_OK, DllRegisterServer());
    EXPECT_EQ(shell.LibraryPath, Registry().Value("HKEY_CLASSES_ROOT\\CLSID\\" + ClassId() + "\\InprocServer32", ""));
    EXPECT_EQ(S_OK, Use({Photo("a.jpg")}).Invoked);
    ASSERT_FALSE(shell.Started.empty());
    EXPECT_EQ(folder + "/quorvane", shell.Started.back().File);
}

TEST_F(ExtensionTest, HelpTextFitsTheHostsBuffer) {
    TComPtr<IContextMenu> extension = NewExtension();
    struct TCase {
        UINT_PTR Command;
        UINT Type;
        UINT Room;
        HRESULT Answer;
        std::string Text;  // as UTF-8; "" for an answer that writes nothing
    };
    // Room counts characters, including the terminator, in both forms: 5 leaves space for "Resa",
    // 1 for the terminator alone, and 0 is refused because not even that fits. No selection is
    // made first, since the help text does not need one.
    const std::vector<TCase> cases{
        {0, GCS_HELPTEXTA, 64, S_OK, "Resample with Quorvane"},
        {0, GCS_HELPTEXTW, 64, S_OK, "Resample with Quorvane"},
        {0, GCS_HELPTEXTA, 5, S_OK, "Resa"},
        {0, GCS_HELPTEXTW, 5, S_OK, "Resa"},
        {0, GCS_HELPTEXTA, 1, S_OK, ""},
        {0, GCS_HELPTEXTA, 0, E_INVALIDARG, ""},
        {0, GCS_VERBA, 64, E_INVALIDARG, ""},
        {0, GCS_VERBW, 64, E_INVALIDARG, ""},
        {0, GCS_VALIDATEA, 64, E_INVALIDARG, ""},
        {1, GCS_HELPTEXTA, 64, E_INVALIDARG, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.Type) + ", room " + std::to_string(c.Room));
        const bool wide = (c.Type & GCS_UNICODE) != 0;
        const std::size_t unit = wide ? 2 : 1;
        // The filler marks bytes nobody has written. 200 bytes exceed the largest room, 64
        // two-byte characters or 128 bytes, so writing past the room can be seen.
        std::vector<char> buffer(200, '\x7F');
        ASSERT_EQ(c.Answer, extension->GetCommandString(c.Command, c.Type, nullptr, buffer.data(), c.Room));
        if (c.Answer != S_OK) {
            EXPECT_EQ(std::vector<char>(200, '\x7F'), buffer) << "written on a refusal";
            continue;
        }
        std::string text;
        // Takes the low byte of each unit, which is the whole character because the text is ASCII.
        for (std::size_t i = 0; i < c.Text.size(); ++i) text += buffer[i * unit];
        EXPECT_EQ(c.Text, text);
        // The terminator comes right after the text, and nothing past the room.
        for (std::size_t b = 0; b < unit; ++b) {
            EXPECT_EQ('\0', buffer[c.Text.size() * unit + b]);
        }
        // With room 5 in the wide form, the text fills bytes 0 to 7 and the terminator 8 and 9, so
        // the filler must be intact from byte 10.
        for (std::size_t i = c.Room * unit; i < buffer.size(); ++i) {
            ASSERT_EQ('\x7F', buffer[i]) << "byte " << i;
        }
        if (wide) {
            EXPECT_EQ('\0', buffer[1]) << "UTF-16 little-endian";
        }
    }
}

TEST_F(ExtensionTest, CommandsThatAreNotOursStartNothing) {
    TComPtr<IContextMenu> extension = NewExtension();
    TFakeDataObject selection({Photo("a.jpg")});
    ASSERT_EQ(S_OK, Select(extension.Get(), &selection));

    CMINVOKECOMMANDINFO byName = PickCommand(0);
    // The verb field holds either a small command number or a pointer to a name. This is a name,
    // which the extension refuses even though it starts the program with the verb "open" itself.
    byName.lpVerb = "open";
    EXPECT_EQ(E_FAIL, extension->InvokeCommand(&byName));
    CMINVOKECOMMANDINFO second = PickCommand(1);
    EXPECT_EQ(E_INVALIDARG, extension->InvokeCommand(&second));
    CMINVOKECOMMANDINFO shortRecord = PickCommand(0);
    // Smaller than the record really is, so its later fields must not be relied on.
    shortRecord.cbSize = 16;
    EXPECT_EQ(E_INVALIDARG, extension->InvokeCommand(&shortRecord));
    EXPECT_EQ(E_INVALIDARG, extension->InvokeCommand(nullptr));
    EXPECT_TRUE(shell.Started.empty());
    // A refused command is answered by its result alone; boxes are for a program that could not be
    // started.
    EXPECT_TRUE(shell.Boxes.empty());
}

TEST_F(ExtensionTest, FailuresToStartAreShownInABox) {
    // ShellExecute reports failure by values up to 32, and 2 means the file was not found.
    shell.StartResult = 2;
    EXPECT_EQ(E_FAIL, Use({Photo("a.jpg")}).Invoked);
    ASSERT_EQ(1u, shell.Boxes.size());
    EXPECT_EQ("Cannot execute application \r\n" + LibraryFolder() + "/quorvane", shell.Boxes[0].Text);
    EXPECT_EQ("Quorvane", shell.Boxes[0].Caption);
    EXPECT_EQ(MB_ICONEXCLAMATION, shell.Boxes[0].Type);

    // Unregistered meanwhile: nothing tells where the program is.
    ASSERT_EQ(S_OK, DllUnregisterServer());
    // Use does not empty the boxes, so the one from the first failure would spoil the count below.
    shell.Boxes.clear();
    shell.Started.clear();
    EXPECT_EQ(E_FAIL, Use({Photo("a.jpg")}).Invoked);
    EXPECT_TRUE(shell.Started.empty());
    ASSERT_EQ(1u, shell.Boxes.size());
    EXPECT_EQ("Cannot read registry", shell.Boxes[0].Text);
    EXPECT_EQ("Quorvane", shell.Boxes[0].Caption);
}

TEST_F(ExtensionTest, DebugLogFollowsTheUse) {
    // Switched on after SetUp has registered the library, so the registration does not appear in
    // the expected log.
    SwitchDebuggingOn();
    Use({Photo("a.jpg"), Photo("notes.txt")});
    const std::string a = Photo("a.jpg"), notes = Photo("notes.txt");
    // The selection step stops at the first supported file, so notes.txt is listed there but not
    // checked. Invoking checks both again, and notes.txt, not matching, is then tried as a folder.
    // The last line is written when Use lets go of the object, so the log is complete only after
    // Use has returned.
    const std::string expected =
        "ContextMenuFactory.Create\r\nContextMenuFactory.Destroy\r\n"
        "ContextMenuFactory.Create\r\nContextMenuFactory.Destroy\r\n"
        "Loading bitmap\r\n Number of selected files: 2\r\n"
        " File " + a + "\r\n CheckFileSupported: " + a + "\r\n Extension matches: jpg\r\n"
        " File " + notes + "\r\n QueryContextMenu\r\n -> Adding to menu: Quorvane\r\n"
        " InvokeCommand\r\n ProgramName found: " + LibraryFolder() + "/quorvane\r\n"
        " Checking file: " + a + "\r\n CheckFileSupported: " + a + "\r\n Extension matches: jpg\r\n"
        " -> file supported\r\n"
        " Checking file: " + notes + "\r\n CheckFileSupported: " + notes + "\r\n"
        " Extension does not match: 3-\"txt\"\r\n Directory search: " + notes + "/*.*\r\n"
        " Command string: \"/src:" + a + "\"\r\n Starting Quorvane\r\n"
        "TQuorvaneShellExt64.Destroy\r\n";
    EXPECT_EQ(expected, LogText());
}

}  // namespace
}  // namespace shellexttest

#include "app/window/files_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "app/window/main_form.h"
#include "app/window/program_startup.h"
#include "app/common/message_box.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using app::TFilesList;
using app::TfrmMain;
using app::TSortImagesBy;
using namespace platform::ui;

class FilesLoaderTest : public testing::Test {
protected:
    testsupport::TempDir tmp;
    testsupport::TempDir settings;
    FakeUi ui;
    TfrmMain form{ui};

    void SetUp() override {
        form.SettingsFileName = settings.File("settings.ini");
        form.FormCreate({});
        form.SeparatedListOfFileFormats = ";bmp;jpg;png;";
    }

    std::string Path(const std::string& rel) const { return (tmp.Path() / rel).string(); }

    void Write(const std::string& rel, std::uintmax_t size = 100) {
        const fs::path p = tmp.Path() / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p).put('x');
        fs::resize_file(p, size);
    }

    void Load(const std::string& source, bool includeSubdirs) {
        form.LoadingFromIni = true;  // set the box without a reload of its own
        form.chkIncludeSubdirs.SetChecked(includeSubdirs);
        form.LoadingFromIni = false;
        form.cmbSource.SetText(source);
        // Leaving the box lists only a changed source; the same one with
        // other options is listed as the options' own handlers do.
        if (source == form.ListedSource)
            form.ReloadSourceFiles();
        else
            form.cmbSourceExit();
        form.WaitForThreadToStop();
    }

    // Listed names relative to the temporary folder, in list order.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        const std::string root = tmp.Path().string() + "/";
        for (const auto& f : form.Files)
            names.push_back(f->FileName.rfind(root, 0) == 0 ? f->FileName.substr(root.size()) : f->FileName);
        return names;
    }
};

TEST_F(FilesLoaderTest, FolderWithSubfoldersSkipsTargetHiddenAndUnknownFormats) {
    Write("A/x.jpg");
    Write("A/B/y.png");
    Write("A/B/photo.JPEG");
    Write("A/B/w.xyz");
    Write("A/note.txt");
    Write("A/Resampled/old.jpg");
    Write("A/.cache/h.jpg");
    Write("A/.hidden.jpg");
    fs::create_symlink("nowhere.jpg", tmp.Path() / "A/broken.jpg");
    form.cmbSortImagesBy.SetItemIndex(static_cast<int>(TSortImagesBy::DirectoryAndFile));

    Load(Path("A"), true);

    EXPECT_EQ(form.cmbTarget.Text(), Path("A/Resampled"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/B/photo.JPEG", "A/B/y.png", "A/x.jpg"}));
    // Every record knows where the source root ends, to rebuild sub-folders.
    for (const auto& f : form.Files)
        EXPECT_EQ(f->FileName.substr(0, static_cast<std::size_t>(f->DirBracketPos)), Path("A") + "/");
    EXPECT_EQ(form.Files.front()->size, 100);
    EXPECT_EQ(form.lbFilesToResample.Caption(), "3 (0 MB)");
    EXPECT_TRUE(form.btBrowser.Enabled());
}

// Pictures below a path longer than the system opens cannot be processed:
// the list names them as left out instead of silently holding fewer.
TEST_F(FilesLoaderTest, PicturesTooDeepToOpenAreNamedAsLeftOut) {
    const std::vector<std::string> files = testsupport::MakeDeepTree(tmp.Path(), 20, "p.jpg");
    std::vector<std::string> reachable;
    std::vector<std::string> tooLong;
    for (const std::string& f : files) (f.size() < PATH_MAX ? reachable : tooLong).push_back(f);
    ASSERT_FALSE(tooLong.empty());
    ASSERT_GE(reachable.size(), 10u);

    Load(tmp.Path().string(), true);

    std::vector<std::string> listed;
    for (const auto& f : form.Files) listed.push_back(f->FileName);
    std::sort(listed.begin(), listed.end());
    std::sort(reachable.begin(), reachable.end());
    EXPECT_EQ(listed, reachable);
    EXPECT_EQ(form.lbFilesToResample.Caption(),
              std::to_string(reachable.size()) + " (0 MB), " + std::to_string(tooLong.size()) + " not listed");
    const std::string& hint = form.lbFilesToResample.Hint();
    for (const std::string& f : tooLong) EXPECT_NE(hint.find(f.substr(f.size() - 240)), std::string::npos);
    EXPECT_NE(hint.find("too long"), std::string::npos) << hint;

    // A source without such files lists them all and names nothing.
    Load(Path(""), false);
    EXPECT_TRUE(form.lbFilesToResample.Hint().empty());
}

TEST_F(FilesLoaderTest, MaskIsInheritedBySubfolders) {
    Write("A/x.jpg");
    Write("A/y.png");
    Write("A/B/q.jpg");
    Write("A/B/r.png");
    Write("A/.cache/h.jpg");
    Write("A/Resampled/old.jpg");
    form.cmbSortImagesBy.SetItemIndex(static_cast<int>(TSortImagesBy::FileName));

    Load(Path("A/*.jpg"), true);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/B/q.jpg", "A/x.jpg"}));

    Load(Path("A/*.jpg"), false);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/x.jpg"}));
}

// What the context menu hands over for chosen files: their paths as they
// are, in any script, with "?" and "*" in real names. The list holds
// exactly those files, in their folder and every subfolder, never others
// the names would match as masks; a path that names nothing is still a mask.
TEST_F(FilesLoaderTest, GivenNamesWithWildcardsAreThoseFilesAndOnlyMissingOnesAreMasks) {
    const std::string tokyo = "\xE6\x97\xA5\xE6\x9C\xAC.jpg";                      // two CJK letters
    const std::string moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.jpg";  // six Cyrillic letters
    for (const std::string& name : {tokyo, moscow, std::string("caf\xC3\xA9.jpg"), std::string("a?b.jpg"),
                                    std::string("*.jpg"), std::string("ab.jpg"), std::string("IMG_77.jpg"),
                                    std::string("axb.jpg"), std::string("DSC001.jpg")}) {
        Write("A/" + name);
        Write("A/B/" + name);
    }
    form.cmbSortImagesBy.SetItemIndex(static_cast<int>(TSortImagesBy::DirectoryAndFile));
    const std::vector<std::string> chosen{tokyo, moscow, "a?b.jpg", "*.jpg"};
    std::string parameter = "/src:";
    for (const std::string& name : chosen) parameter += Path("A/" + name) + ";";
    parameter.pop_back();
    form.InputParams = app::SourceFromArguments({parameter});

    form.chkIncludeSubdirs.SetChecked(true);  // starts the reload
    form.WaitForThreadToStop();

    std::vector<std::string> expected;
    for (const char* folder : {"A/", "A/B/"})
        for (const std::string& name : chosen) expected.push_back(folder + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listed(), expected);

    // Missing names are masks, as typed ones always were.
    Load(Path("A/??.jpg"), false);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/ab.jpg", "A/" + tokyo}));
}

TEST_F(FilesLoaderTest, DuplicatesListedOnceAndSeveralSegmentsKeepNoRoot) {
    Write("A/x.jpg");
    Write("B/z.bmp");
    form.cmbSortImagesBy.SetItemIndex(static_cast<int>(TSortImagesBy::DirectoryAndFile));

    Load(Path("A/x.jpg") + ";" + Path("A") + ";" + Path("A/x.jpg") + ";" + Path("B"), false);

    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/x.jpg", "B/z.bmp"}));
    for (const auto& f : form.Files) EXPECT_EQ(f->DirBracketPos, 0);
}

// The megabytes are the sum of the sizes rounded once: many small photos do
// not add up to nothing, nor many large ones to far less than they are.
TEST_F(FilesLoaderTest, CountShowsTheRoundedMegabytesOfAllFiles) {
    struct Case {
        const char* folder;
        int files;
        std::uintmax_t size;
        const char* shown;
    };
    const Case cases[] = {
        {"small", 3, 419430, "3 (1 MB)"},      // 0.4 MB each
        {"ten", 10, 943718, "10 (9 MB)"},      // 0.9 MB each
        {"large", 4, 4084203, "4 (16 MB)"},    // 3.9 MB each
        {"half", 1, 2621440, "1 (2 MB)"},      // 2.5 MB: halves go to even
        {"tiny", 2, 100, "2 (0 MB)"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.files; ++i) Write(std::string(c.folder) + "/f" + std::to_string(i) + ".jpg", c.size);
        Load(Path(c.folder), false);
        EXPECT_EQ(form.lbFilesToResample.Caption(), c.shown) << c.folder;
    }

    Load(Path("missing"), false);
    EXPECT_TRUE(form.Files.empty());
    EXPECT_EQ(form.lbFilesToResample.Caption(), "0");
    EXPECT_FALSE(form.btBrowser.Enabled());
}

TEST_F(FilesLoaderTest, SymbolicLinkLoopsEnd) {
    Write("A/x.jpg");
    Write("A/B/y.jpg");
    fs::create_directory_symlink(tmp.Path() / "A", tmp.Path() / "A/B/up");
    fs::create_directory_symlink(".", tmp.Path() / "A/self");
    form.cmbSortImagesBy.SetItemIndex(static_cast<int>(TSortImagesBy::DirectoryAndFile));

    Load(Path("A"), true);

    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/B/y.jpg", "A/x.jpg"}));
}

TEST_F(FilesLoaderTest, NewSourceStopsTheRunningLoaderAndItsResultIsDropped) {
    Write("A/a1.jpg");
    Write("A/a2.jpg");
    Write("C/c1.png");
    form.cmbSource.SetText(Path("A"));
    form.ReloadSourceFiles();
    // The loader now waits for the UI thread to show "Loading".
    ASSERT_TRUE(ui.WaitForPending(1));
    // The allocator may give a new loader the address of the one it
    // replaces: the generation tells them apart.
    std::uint64_t first = form.LoaderGeneration;

    form.cmbSource.SetText(Path("C"));
    form.ReloadSourceFiles();
    EXPECT_GT(form.LoaderGeneration, first);
    form.WaitForThreadToStop();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"C/c1.png"}));
    EXPECT_EQ(form.lbFilesToResample.Caption(), "1 (0 MB)");

    // A request that arrives while the old loader is being stopped is
    // served once that one has ended.
    form.cmbSource.SetText(Path("A"));
    form.ReloadSourceFiles();
    ASSERT_TRUE(ui.WaitForPending(1));
    ui.Post([&] {
        form.cmbSource.SetText(Path("C"));
        form.ReloadSourceFiles();
    });
    form.ReloadSourceFiles();
    form.WaitForThreadToStop();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"C/c1.png"}));

    // A new sort key lists again.
    first = form.LoaderGeneration;
    form.cmbSortImagesBy.UserSelect(static_cast<int>(TSortImagesBy::FileName));
    EXPECT_GT(form.LoaderGeneration, first);
    form.WaitForThreadToStop();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"C/c1.png"}));
}

TEST(CompareFilesTest, SortKeys) {
    auto rec = [](std::string name, double modified, double created, double taken) {
        TFilesList f;
        f.FileName = std::move(name);
        f.Modified = modified;
        f.Created = created;
        f.PhotoTaken = taken;
        return f;
    };
    const TFilesList a = rec("/z/b.jpg", 2.0, 1.0, 3.0);
    const TFilesList b = rec("/a/B.jpg", 1.0, 1.0000000001, 3.0);
    const TFilesList c = rec("/a/a.jpg", 3.0, 2.0, 0.0);
    struct Case {
        TSortImagesBy key;
        int ab, ac;
    };
    const Case cases[] = {
        {TSortImagesBy::FileName, 0, 1},          // names without folder, without regard to case
        {TSortImagesBy::DateModified, 1, -1},
        {TSortImagesBy::DateCreated, 0, -1},      // equal to the millionth of a day
        {TSortImagesBy::DatePhotoTaken, 0, 1},
        {TSortImagesBy::DirectoryAndFile, 1, 1},  // full names, case-sensitive
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.key));
        EXPECT_EQ(app::CompareFiles(a, b, k.key), k.ab);
        EXPECT_EQ(app::CompareFiles(b, a, k.key), -k.ab);
        EXPECT_EQ(app::CompareFiles(a, c, k.key), k.ac);
    }
    EXPECT_EQ(app::CompareFiles(b, c, TSortImagesBy::DirectoryAndFile), -1);  // "B" before "a"
}

TEST_F(FilesLoaderTest, DefaultTargetFollowsTheSource) {
    Write("A/x.jpg");
    form.edDefaultSubdirectory.SetText("");
    form.cmbSource.SetText(Path("A/x.jpg"));
    form.SetDefaultTarget();
    EXPECT_EQ(form.cmbTarget.Text(), Path("A/Resampled"));
    EXPECT_EQ(form.edDefaultSubdirectory.Text(), "Resampled");

    form.chkDefultSubdirOnSourceChange.SetChecked(false);
    form.cmbSource.SetText(Path("B"));
    form.SetDefaultTarget();
    EXPECT_EQ(form.cmbTarget.Text(), Path("A/Resampled"));
}

TEST_F(FilesLoaderTest, KeepStructureNeedsOneSegment) {
    form.chkIncludeSubdirs.SetChecked(true);
    form.WaitForThreadToStop();
    form.chkKeepStructureDir.SetChecked(true);
    form.cmbSource.SetText(Path("A") + ";" + Path("B"));
    ui.QueueAnswer(kIdOk);
    form.ReloadSourceFiles();
    form.WaitForThreadToStop();
    EXPECT_FALSE(form.chkKeepStructureDir.Checked());
    ASSERT_NE(form.Batch.MessageBox, nullptr);
    EXPECT_EQ(form.Batch.MessageBox->stText.Caption(),
              "Cannot keep directories structure if more than 1 segment in source");

    // Without subfolders the box cannot be ticked at all.
    form.chkIncludeSubdirs.SetChecked(false);
    form.WaitForThreadToStop();
    EXPECT_FALSE(form.chkKeepStructureDir.Enabled());
}

TEST_F(FilesLoaderTest, DropsAndPasteReplaceOrAppendButNotDuringARun) {
    Write("A/x.jpg");
    Write("B/y.jpg");
    form.cmbSource.SetText(Path("A"));

    form.Batch.RunActive = true;  // a run goes on
    form.DropFiles({Path("B")});          // no question may be asked (the fake would raise)
    ui.SetClipboardFiles({Path("B")});
    int key = 22;
    form.cmbSource.KeyPress(key);
    EXPECT_EQ(form.cmbSource.Text(), Path("A"));
    EXPECT_EQ(key, 22);
    form.Batch.RunActive = false;

    ui.QueueAnswer(kIdNo);  // append
    form.DropFiles({Path("B")});
    form.WaitForThreadToStop();
    EXPECT_EQ(form.cmbSource.Text(), Path("A") + ";" + Path("B"));
    EXPECT_EQ(form.Files.size(), 2u);

    ui.QueueAnswer(kIdYes);  // replace
    form.DropFiles({Path("B")});
    form.WaitForThreadToStop();
    EXPECT_EQ(form.cmbSource.Text(), Path("B"));

    key = 22;
    form.cmbSource.KeyPress(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(form.cmbSource.Text(), Path("B") + ";" + Path("B"));
}

TEST_F(FilesLoaderTest, SourceMenuDialogsAndHistory) {
    Write("A/x.jpg");
    Write("B/y.jpg");

    ui.QueueAnswer(1);  // Select directory
    ui.QueueFiles(base::TStringList{Path("A")});
    form.btSelectSource.Click();
    form.WaitForThreadToStop();
    EXPECT_EQ(form.cmbSource.Text(), Path("A"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A/x.jpg"}));
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Shown().front().Kind, "PopupMenu");  // the menu itself, at its button
    EXPECT_EQ(ui.Shown().front().Text, "mnSelectSource");
    EXPECT_EQ(ui.Shown().front().Caption, "btSelectSource");

    ui.QueueAnswer(3);  // Append file(s): one is there already
    ui.QueueFiles(base::TStringList{Path("A"), Path("B/y.jpg")});
    form.btSelectSource.Click();
    form.WaitForThreadToStop();
    EXPECT_EQ(form.cmbSource.Text(), Path("A") + ";" + Path("B/y.jpg"));
    EXPECT_EQ(form.cmbSource.Items(), (base::TStringList{Path("A") + ";" + Path("B/y.jpg"), Path("A")}));
    EXPECT_EQ(form.Files.size(), 2u);

    ui.QueueAnswer(-1);  // the menu closed without a choice
    form.btSelectSource.Click();
    ui.QueueAnswer(2);  // a separator is no choice either
    form.btSelectSource.Click();
    EXPECT_EQ(form.cmbSource.Text(), Path("A") + ";" + Path("B/y.jpg"));

    ui.QueueAnswer(6);  // Scanner
    form.btSelectSource.Click();
    EXPECT_EQ(form.cmbSource.Text(), "SCAN");
    EXPECT_EQ(form.lbFilesToResample.Caption(), "?");
    EXPECT_FALSE(form.btBrowser.Enabled());

    ui.QueueFiles(base::TStringList{Path("B")});
    form.btSelectTarget.Click();
    EXPECT_EQ(form.cmbTarget.Text(), Path("B"));
    EXPECT_EQ(form.cmbTarget.Items().front(), Path("B"));
}

}  // namespace

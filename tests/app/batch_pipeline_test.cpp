/*
 * Puts the image pipeline through whole batch runs and checks the files, worker rows and boxes
 * that come out, after some direct calls of the functions for the size line, the plain copy and
 * the target fault. A run test sets the window's controls, lists its sources, queues an answer for
 * a box it expects and then calls Run, which returns after the workers have ended, so the results
 * can be read at once. The fake raw sources store x and y in each pixel, which lets a crop or a
 * turn be read off the output. The tests that save JPEG photos switch to the library's own
 * registry first.
 */
#include "app/engine/image_pipeline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ios>
#include <mutex>
#include <system_error>

#include "app/engine/image_info.h"
#include "base/stream.h"
#include "imaging/pixel_storage.h"
#include "imaging/startup.h"
#include "platform/files.h"
#include "tests/app/batch_fixture.h"
#include "tests/metadata/exif_builder.h"

namespace {

using batchtest::BatchRunTest;
using batchtest::MakeRaw;

TEST(ImageSizeLineTest, MegapixelsFromThreeOnElseWidthAndHeight) {
    // The limit of three applies to the rounded figure: 1999 x 1500 is 2.9985 million pixels,
    // short of three, and still takes the megapixel form, while 1600 x 1200 is 1.92 million and
    // keeps width and height.
    struct Case {
        int w, h;
        const char* expected;
    } const cases[] = {
        {4000, 3000, "a.jpg  (12.0 MPix)"},
        {1600, 1200, "a.jpg  (1600 x 1200)"},
        {2000, 1500, "a.jpg  (3.0 MPix)"},
        {1999, 1500, "a.jpg  (3.0 MPix)"},  // 2.9985 rounds to 3.0
        {1900, 1500, "a.jpg  (1900 x 1500)"},  // 28.5 tenths round to even: 2.8
    };
    for (const Case& c : cases) EXPECT_EQ(app::ImageSizeLine("a.jpg", c.w, c.h), c.expected);
}

TEST(CarbonCopyTest, CopiesOverTheTargetOrNamesTheFailure) {
    testsupport::TempDir dir;
    const std::string source = dir.File("a.jpg");
    testsupport::WriteAll(source, {1, 2, 3});
    // The target exists with other, shorter content, so the first copy has to replace it. An empty
    // result means success; otherwise the result is the reason as text.
    testsupport::WriteAll(dir.File("b.jpg"), {9});
    EXPECT_EQ(app::CarbonCopyFile(source, dir.File("b.jpg")), "");
    EXPECT_EQ(testsupport::ReadAll(dir.File("b.jpg")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(app::CarbonCopyFile(dir.File("missing.jpg"), dir.File("c.jpg")), "File not found");
    EXPECT_EQ(app::CarbonCopyFile(source, dir.File("no/such/c.jpg")), "Path not found");
    if (::geteuid() != 0) {  // the superuser writes into read-only folders
        std::filesystem::create_directory(dir.File("ro"));
        std::filesystem::permissions(dir.File("ro"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
        EXPECT_EQ(app::CarbonCopyFile(source, dir.File("ro/c.jpg")), "Access denied");
        std::filesystem::permissions(dir.File("ro"), std::filesystem::perms::owner_all);
    }
    // A write the target refuses gives the run its reason; b.jpg stays.
    for (const int error : {ENOSPC, EROFS}) {
        // Only the write step is refused; for the other steps the hook returns 0, which lets them
        // go on.
        base::SetWriteFault([error](const std::string&, base::TWriteStep step) {
            return step == base::TWriteStep::Write ? error : 0;
        });
        std::error_code failure;
        // Source and target are the same file here. If the copy emptied the target before writing,
        // the refused write would cost b.jpg its three bytes, which the check below would show.
        EXPECT_EQ(app::CarbonCopyFile(dir.File("b.jpg"), dir.File("b.jpg"), &failure),
                  error == ENOSPC ? "Disk full" : "Write protect");
        // The hook is not tied to an object of this test, so it is taken out by hand, before
        // anything else writes a file.
        base::SetWriteFault({});
        // Two error codes are equal only when number and category both match. The category matters
        // to TargetFault, which gives no fault for the same number from another one.
        EXPECT_EQ(failure, std::error_code(error, std::generic_category()));
        EXPECT_EQ(testsupport::ReadAll(dir.File("b.jpg")), (std::vector<std::uint8_t>{1, 2, 3}));
    }
    // No failed copy leaves its temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
}

// What the system's reason for a failed write into the target says of the
// run: a fault every further file would meet, or the file's own.
TEST(TargetFaultTest, NamesAReasonEveryFurtherFileWouldMeet) {
    testsupport::TempDir dir;
    // This path is never created. With the existing temporary folder as its counterpart it shows
    // that ENOENT alone does not decide: the target folder itself must be missing.
    const std::string gone = dir.File("gone");
    const auto posix = [](int e) { return std::error_code(e, std::generic_category()); };
    // An empty fault means that the error belongs to the one file and says nothing about the files
    // after it.
    struct Case {
        std::error_code code;
        std::string target;
        const char* fault;
    } cases[] = {
        {posix(ENOSPC), dir.Path().string(), "There is no space left on the target"},
        {posix(EDQUOT), dir.Path().string(), "There is no space left on the target"},
        {posix(EROFS), dir.Path().string(), "The target is read-only"},
        {posix(EACCES), dir.Path().string(), "The target folder takes no new files"},
        {posix(EPERM), dir.Path().string(), "The target folder takes no new files"},
        {posix(ENOENT), gone, "The target folder is gone"},
        {posix(ENOTDIR), gone, "The target folder is gone"},
        // A sub-folder of one file missing while the target is there.
        {posix(ENOENT), dir.Path().string(), ""},
        {posix(EIO), dir.Path().string(), ""},
        {posix(ENAMETOOLONG), dir.Path().string(), ""},
        {std::error_code(), gone, ""},
        // The number of a full disk in another category than the system's.
        {std::error_code(ENOSPC, std::iostream_category()), dir.Path().string(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(app::TargetFault(c.code, c.target), c.fault) << c.code.message();
}

TEST_F(BatchRunTest, CarbonCopyCopiesTheFileUnchanged) {
    // Entry 7 of the resample box is the carbon copy.
    form->cmbResampleTo.SetItemIndex(7);
    const batchtest::Bytes body = MakeRaw(3, 2);
    AddSource("a.fak", body);
    Run();
    EXPECT_EQ(testsupport::ReadAll(Target("a.fak")), body);
}

TEST_F(BatchRunTest, AnUnknownExtensionWithIgnoreErrorsShowsOnlyTheRedRow) {
    form->chkIgnoreErrors.SetChecked(true);
    AddSource("a.xyz", {1, 2, 3});
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    // Row 0 belongs to the first worker, and the only file of the run is what it still shows at
    // the end.
    EXPECT_EQ(form->lbThreadText[0]->Caption(), "a.xyz");
    EXPECT_EQ(form->lbThreadText2[0]->Caption(), "Error");
    // Colours keep red in the lowest byte, so this value is pure red.
    EXPECT_EQ(form->lbThreadText2[0]->Font().Color, 0x0000FFu);
    // The fixture counts in the AskPowerOff hook, with the power-off box checked, so 1 means that
    // the run came to its regular end once despite the error.
    EXPECT_EQ(runsEnded, 1);
}

TEST_F(BatchRunTest, AMissingSourceIsNotFoundWithoutABox) {
    // ListSource enters the name without writing a file. It stands before b.fak, so the run meets
    // the missing file first and has to carry on after it.
    ListSource(src + "/gone.fak");
    AddSource("b.fak", MakeRaw(2, 2));
    form->cmbNumOfThreads.SetItemIndex(1);
    Run();
    // The box for ignoring errors is not checked in this test: a missing source stays without a
    // message box even so.
    EXPECT_TRUE(WorkerBoxes().empty());
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("b.fak")).Width, 2);
}

TEST_F(BatchRunTest, MissingSourceRowIsRed) {
    ListSource(src + "/gone.fak");
    Run();
    EXPECT_EQ(form->lbThreadText[0]->Caption(), "gone.fak");
    EXPECT_EQ(form->lbThreadText2[0]->Caption(), "Not found");
    EXPECT_EQ(form->lbThreadText2[0]->Font().Color, 0x0000FFu);
}

TEST_F(BatchRunTest, TheStoredCropRectangleIsClippedToTheImage) {
    const std::string a = AddSource("a.fak", MakeRaw(200, 100));
    const std::string b = AddSource("b.fak", MakeRaw(200, 100));
    const std::string c = AddSource("c.fak", MakeRaw(200, 100));
    app::TImageInfo cropA = app::NewImageInfo(0), cropB = cropA, cropC = cropA;
    // Right and bottom belong to the rectangle: 0 to 99 is 100 columns and 0 to 49 is 50 rows.
    cropA.rect = base::Rect(0, 0, 99, 49);
    // Clipped to 200 x 100, this leaves columns 150 to 199 and rows 80 to 99, which is 50 x 20.
    cropB.rect = base::Rect(150, 80, 5000, 5000);  // runs past the image
    cropC.rect = base::Rect(300, 0, 400, 10);      // holds no pixel
    const std::vector<std::string> names{a, b, c};
    const std::vector<app::TImageInfo> infos{cropA, cropB, cropC};
    // The records have to be on disk before Run, which takes the crops from this file and not from
    // the list in the window.
    testsupport::WriteAll(app::ImageInfoFileName(src + "/"), app::EncodeImageInfos(names, infos));
    // Answers the one box of this run, the error for c.fak.
    ui.QueueAnswer(platform::ui::kIdOk);
    Run();
    const imaging::TImageData outA = batchtest::ReadRaw(registry, Target("a.fak"));
    EXPECT_EQ(outA.Width, 100);
    EXPECT_EQ(outA.Height, 50);
    const imaging::TImageData outB = batchtest::ReadRaw(registry, Target("b.fak"));
    EXPECT_EQ(outB.Width, 50);
    EXPECT_EQ(outB.Height, 20);
    // Three bytes a pixel; the assertion also guards the two reads below. The first pixel carries
    // its own source position, so 150 and 80 prove where the crop began, which the size alone
    // would not.
    ASSERT_EQ(outB.Size, 50 * 20 * 3);
    EXPECT_EQ(outB.Bits[0], 150);  // x of the first pixel
    EXPECT_EQ(outB.Bits[1], 80);   // y
    EXPECT_FALSE(platform::FileExists(Target("c.fak")));
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins and leaves the reason after it open.
    EXPECT_EQ(WorkerBoxes()[0].rfind("Error processing file: c.fak\r\n\r\n", 0), 0u);
}

// Every image's record comes from the settings file of its own folder, the
// file the browser writes for it; a file that holds the records of a whole
// list in the list's first folder, as files of earlier versions do, still
// gives those its subfolders' files do not hold.
TEST_F(BatchRunTest, EachImageReadsItsRecordFromTheSettingsFileOfItsOwnFolder) {
    const std::string a = AddSource("a.fak", MakeRaw(200, 100));
    const std::string b = AddSource("sub/b.fak", MakeRaw(200, 100));
    const std::string c = AddSource("sub/c.fak", MakeRaw(200, 100));
    // The widths tell the records apart in the output: 10 for a, 20 for b from its own folder, 30
    // for the older record of b.
    app::TImageInfo cropA = app::NewImageInfo(0), cropB = cropA, oldB = cropA, skipC = cropA;
    cropA.rect = base::Rect(0, 0, 9, 9);
    cropB.rect = base::Rect(0, 0, 19, 19);
    oldB.rect = base::Rect(0, 0, 29, 29);
    skipC.IgnoreFlag = true;
    // This file in the first folder holds records for all three images, with the older crop for b
    // and the ignore flag for c.
    testsupport::WriteAll(app::ImageInfoFileName(src + "/"),
                          app::EncodeImageInfos(std::vector{a, b, c}, std::vector{cropA, oldB, skipC}));
    // The subfolder's file knows only b. Its 20 wins over the 30 above, while c, which it does not
    // hold, falls back to the first folder's record and is left out of the run.
    testsupport::WriteAll(app::ImageInfoFileName(src + "/sub/"),
                          app::EncodeImageInfos(std::vector{b}, std::vector{cropB}));
    Run();
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("a.fak")).Width, 10);
    // The fixture turns off keeping the folder structure, so the image from sub lands directly in
    // the target folder.
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("b.fak")).Width, 20);
    EXPECT_FALSE(platform::FileExists(Target("c.fak")));
}

TEST_F(BatchRunTest, ZeroSizeIsReportedInsteadOfSkippedSilently) {
    form->edPercent.SetText("1");  // 4 x 4 rounds to nothing
    AddSource("a.fak", MakeRaw(4, 4));
    ui.QueueAnswer(platform::ui::kIdOk);
    Run();
    EXPECT_FALSE(platform::FileExists(Target("a.fak")));
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_EQ(WorkerBoxes()[0].rfind("Error processing file: a.fak\r\n\r\n", 0), 0u);
}

TEST_F(BatchRunTest, AFailedSaveIsReported) {
    // The fake format loads this width but refuses to save it, and at 100 percent the width stays
    // 7777, so the failure comes at the saving step.
    AddSource("a.fak", MakeRaw(7777, 1));
    ui.QueueAnswer(platform::ui::kIdOk);
    Run();
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_EQ(WorkerBoxes()[0], "Output file saving failed: a.fak");
    EXPECT_FALSE(platform::FileExists(Target("a.fak")));
}

TEST_F(BatchRunTest, EveryExifOrientationComesOutUpright) {
    // Sides of different length make a missing quarter turn show in the width.
    constexpr int w = 3, h = 2;
    form->chkAutorotate.SetChecked(true);
    form->cmbNumOfThreads.SetItemIndex(4);
    for (int o = 1; o <= 8; ++o) {
        // 0x0112 is the EXIF orientation tag. The JPEG part goes before the raw header, where the
        // metadata reader finds it and the fake format skips it on its way to the magic.
        const auto tiff = exiftest::TiffBuilder(false).Short(0, 0x0112, {static_cast<std::uint16_t>(o)}).Build();
        AddSource("o" + std::to_string(o) + ".fak", MakeRaw(w, h, exiftest::JpegWithExif(tiff)));
    }
    Run();
    // Where the stored pixel (sx, sy) is seen for each orientation.
    struct TShown {
        int x, y;
    };
    // For orientation 6 the stored pixel (0, 0) is seen at (1, 0), the top right corner of the 2 x
    // 3 result. With outW 2 its bytes start at (0 * 2 + 1) * 3 = 3.
    const auto shown = [](int o, int sx, int sy) -> TShown {
        switch (o) {
            case 2: return {w - 1 - sx, sy};
            case 3: return {w - 1 - sx, h - 1 - sy};
            case 4: return {sx, h - 1 - sy};
            case 5: return {sy, sx};
            case 6: return {h - 1 - sy, sx};
            case 7: return {h - 1 - sy, w - 1 - sx};
            case 8: return {sy, w - 1 - sx};
            default: return {sx, sy};
        }
    };
    for (int o = 1; o <= 8; ++o) {
        const imaging::TImageData image = batchtest::ReadRaw(registry, Target("o" + std::to_string(o) + ".fak"));
        // Orientations 5 to 8 swap the axes, so 3 x 2 comes out as 2 x 3.
        const int outW = o >= 5 ? h : w;
        // The byte positions below are computed from this width, so a wrong one ends the test
        // here.
        ASSERT_EQ(image.Width, outW) << "orientation " << o;
        for (int sy = 0; sy < h; ++sy)
            for (int sx = 0; sx < w; ++sx) {
                // The loops go over stored pixels. Each carries its own x and y as its first two
                // bytes, and these must turn up at the place where the pixel is seen.
                const TShown p = shown(o, sx, sy);
                const std::size_t at = static_cast<std::size_t>((p.y * outW + p.x) * 3);
                EXPECT_EQ(image.Bits[at], sx) << "orientation " << o << " pixel " << sx << "," << sy;
                EXPECT_EQ(image.Bits[at + 1], sy) << "orientation " << o << " pixel " << sx << "," << sy;
            }
    }
}

TEST_F(BatchRunTest, AJpegIsBroughtToItsLongerSideAndSavedAsBitmap) {
    imaging::InitImagingLibrary();
    // Replaces the fixture's registry, which knows only the fake format, once the library is
    // initialised.
    form->Batch.Registry = &imaging::FormatRegistry();
    imaging::TImageData photo;
    ASSERT_TRUE(imaging::CreateImageData(64, 48, imaging::ifR8G8B8, photo));
    std::fill(photo.Bits.begin(), photo.Bits.end(), std::uint8_t{200});
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/a.jpg", photo));
    ListSource(src + "/a.jpg");
    form->cmbResampleTo.SetItemIndex(4);  // longer side
    // The width of 64 is the longer side, so 32 halves both sides and 48 becomes 24.
    form->edLength.SetText("32");
    form->cmbOutputFormat.SetItems({"* (Same as original)", "bmp (Windows Bitmap)"});
    form->cmbOutputFormat.SetItemIndex(1);
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    imaging::TImageData result;
    ASSERT_TRUE(imaging::LoadImageFromFile(Target("a.bmp"), result));
    EXPECT_EQ(result.Width, 32);
    EXPECT_EQ(result.Height, 24);
}

TEST_F(BatchRunTest, AWorkerDecodesEachPhotoIntoTheBlockOfTheLastOne) {
    imaging::InitImagingLibrary();
    form->Batch.Registry = &imaging::FormatRegistry();
    imaging::TImageData photo;
    ASSERT_TRUE(imaging::CreateImageData(800, 600, imaging::ifR8G8B8, photo));
    for (int i = 0; i < 3; ++i) {
        // The greys 0, 60 and 120 differ, so a photo that still showed the previous one's pixels
        // in the reused block would be noticed.
        std::fill(photo.Bits.begin(), photo.Bits.end(), static_cast<std::uint8_t>(60 * i));
        ASSERT_TRUE(imaging::SaveImageToFile(src + "/p" + std::to_string(i) + ".jpg", photo));
        ListSource(src + "/p" + std::to_string(i) + ".jpg");
    }
    form->edPercent.SetText("50");
    // After each resize the worker holds the decoded photo's block for the
    // next one: one block, not one more per photo.
    std::vector<std::size_t> kept;
    // The text box is checked only to have the hook below called once for each photo.
    form->chkWriteText.SetChecked(true);
    // The vector needs no lock: the fixture sets one worker, and the test reads it after Run has
    // waited for that worker to end.
    form->Batch.PipelineHooks.AddTextAndLogo = [&](const app::TRunSnapshot&, app::TResampleThread&, imaging::TImageData&,
                                                   const base::TStringList&) {
        kept.push_back(imaging::TPixelStorageScope::KeptBytes());
    };
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    // One decoded photo is 800 * 600 * 3 = 1,440,000 bytes. If blocks piled up, the second photo
    // would already report more.
    EXPECT_EQ(kept, (std::vector<std::size_t>(3, 800 * 600 * 3)));
    for (int i = 0; i < 3; ++i) {
        imaging::TImageData result;
        ASSERT_TRUE(imaging::LoadImageFromFile(Target("p" + std::to_string(i) + ".jpg"), result));
        EXPECT_EQ(result.Width, 400);
        // JPEG is lossy, so a flat grey may come back slightly off; the neighbouring photos are 60
        // apart, far outside this tolerance.
        EXPECT_NEAR(result.Bits[result.Bits.size() / 2], 60 * i, 2);
    }
}

TEST_F(BatchRunTest, FileSizeModeSavesAgainUntilTheSizeFitsAndLearnsTheRatio) {
    form->cmbResampleTo.SetItemIndex(5);
    // The size is in units of 1024 bytes, so the goal is 10240. The source, at 180,012 bytes, has
    // to shrink a lot: about 71 x 48 pixels would give 71 * 48 * 3 + 12 = 10236.
    form->edFileSize.SetText("10");
    AddSource("a.fak", MakeRaw(300, 200));
    Run();
    // The result may miss the goal by up to 3072 bytes either way.
    const std::int64_t size = platform::GetFileSizeBytes(Target("a.fak"));
    EXPECT_LE(std::abs(size - 10240), 3072) << size;
    const auto rows = form->FileSizeRatios.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].FormatName, "Fake Raw");
    EXPECT_EQ(rows[0].NumSaves, 1);
    // The ratio is bytes per million pixels, which puts three bytes a pixel at 3,000,000. The 12
    // header bytes lift it slightly, so a range is checked.
    EXPECT_GT(rows[0].Ratio, 2900000);  // three bytes a pixel
    EXPECT_LT(rows[0].Ratio, 3100000);
}

}  // namespace

namespace {

// The metadata steps as the worker calls them: the write-back gets the
// written picture exactly when the pass changed more than its size, and a
// thumbnail left out is said in the worker's row.
TEST_F(BatchRunTest, MetadataStepsGetWhatThePassDid) {
    struct Call {
        std::string target;
        bool picture;
    };
    std::vector<Call> calls;
    // The hook is called by a worker, so the list is guarded while it grows.
    std::mutex lock;
    form->chkExportMetadata.SetChecked(true);
    // The write-back needs this setting and the export box together; the two runs at the end
    // switch off one of them at a time.
    form->MetadataInfo.CopyToTarget = true;
    form->chkAutorotate.SetChecked(true);
    // Both pictures shrink, but only the one with orientation 6 is also turned, which is the
    // difference the picture argument must show.
    form->edPercent.SetText("50");
    form->Batch.PipelineHooks.WriteTargetMetadata = [&](const app::TRunSnapshot& run, const std::string&,
                                                        const std::string& target, const app::TGPSPoint& point,
                                                        const imaging::TImageData* picture) {
        EXPECT_TRUE(run.Metadata.CopyToTarget);
        EXPECT_EQ(point.Elevation, app::kNoElevation);
        std::scoped_lock guard(lock);
        // Only the file name and whether there was a picture are kept, so nothing refers to the
        // worker's image after the call.
        calls.push_back({platform::ExtractFileName(target), picture != nullptr});
        // The hook reports a thumbnail left out for turned.fak alone, which should lead to the row
        // text checked below.
        return app::TWriteBackResult{platform::ExtractFileName(target) == "turned.fak"};
    };
    const auto orientation = [](std::uint16_t o) {
        return exiftest::JpegWithExif(exiftest::TiffBuilder(false).Short(0, 0x0112, {o}).Build());
    };
    AddSource("upright.fak", MakeRaw(8, 6, orientation(1)));
    // Listed last, so that its text is the one still in the worker's row after the run.
    AddSource("turned.fak", MakeRaw(8, 6, orientation(6)));
    Run();
    // Sorted by name, so the checks do not depend on the order of the calls.
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.target < b.target; });
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].target, "turned.fak");
    EXPECT_TRUE(calls[0].picture);  // turned: its thumbnail must be drawn again
    EXPECT_EQ(calls[1].target, "upright.fak");
    EXPECT_FALSE(calls[1].picture);  // only smaller: the thumbnail still shows it
    EXPECT_EQ(form->lbThreadText2[0]->Caption(), "Thumbnail left out");

    // Without metadata processing, or without copying, nothing is called.
    calls.clear();
    form->MetadataInfo.CopyToTarget = false;
    // The sources stay listed, so Run can be called again; with the old output gone it starts
    // without existing targets.
    std::filesystem::remove_all(out);
    Run();
    form->MetadataInfo.CopyToTarget = true;
    form->chkExportMetadata.SetChecked(false);
    std::filesystem::remove_all(out);
    Run();
    // The folder was removed before this run, so the file proves that the pictures were processed
    // and that the empty list of calls does not come from an idle run.
    EXPECT_TRUE(platform::FileExists(Target("turned.fak")));
    EXPECT_TRUE(calls.empty());
}

}  // namespace

// TIFF, the portable maps, Radiance HDR and JPEG 2000 in the program: the
// window offers them, the source loader lists them, and batch runs read and
// write each through the real pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine/save_options.h"
#include "app/window/main_form.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "platform/ui/fake_ui.h"
#include "tests/app/batch_fixture.h"
#include "tests/support/test_support.h"

namespace {

using batchtest::BatchRunTest;

// The formats' files as the program names them, with a pixel format each.
struct TFormatFile {
    // The tests take the extension by dropping the first two characters, so a name needs exactly
    // one letter and a dot in front: "a.tif" gives "tif".
    const char* Name;
    imaging::TImageFormat Format;
    const char* OutputItem;
};
constexpr TFormatFile kFiles[] = {
    {"a.tif", imaging::ifR8G8B8, "tif (Tagged Image File Format)"},
    {"b.pgm", imaging::ifGray8, "pgm (Portable Gray Map)"},
    {"c.ppm", imaging::ifR16G16B16, "ppm (Portable Pixel Map)"},
    {"d.pam", imaging::ifA8R8G8B8, "pam (Portable Arbitrary Map)"},
    {"e.pfm", imaging::ifB32G32R32F, "pfm (Portable Float Map)"},
    {"f.hdr", imaging::ifR32G32B32F, "hdr (Radiance HDR/RGBE)"},
    {"g.jp2", imaging::ifR8G8B8, "jp2 (JPEG 2000 Image)"},
};

// A picture of one colour (mid grey, opaque), or of noise when asked.
imaging::TImageData Picture(imaging::TImageFormat format, std::int32_t width, std::int32_t height, bool detail) {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(width, height, imaging::ifA8R8G8B8, image));
    // Four bytes make a pixel, and the fourth, alpha, stays 255. The noise takes bits 24 to 31 of
    // the product, so it looks irregular yet is the same on every run: i = 1 gives 0x9E, i = 2
    // gives 0x3C.
    for (std::size_t i = 0; i < image.Bits.size(); ++i)
        image.Bits[i] = i % 4 == 3 ? 255 : detail ? static_cast<std::uint8_t>((i * 2654435761u) >> 24) : 128;
    EXPECT_TRUE(imaging::ConvertImageFormat(image, format));
    return image;
}

TEST(FormatsInTheWindow, OutputListAndSourceLoaderOfferThem) {
    imaging::InitImagingLibrary();
    testsupport::TempDir dir;
    platform::ui::FakeUi ui;
    app::TfrmMain form(ui);
    form.SettingsFileName = dir.File("settings.ini");
    form.FormCreate({});
    const base::TStringList items = form.cmbOutputFormat.Items();
    for (const TFormatFile& f : kFiles)
        EXPECT_NE(std::find(items.begin(), items.end(), f.OutputItem), items.end()) << f.OutputItem;
    // Bit maps are read but not written, so they are no target.
    EXPECT_EQ(std::find(items.begin(), items.end(), "pbm (Portable Bit Map)"), items.end());

    for (const TFormatFile& f : kFiles)
        ASSERT_TRUE(imaging::SaveImageToFile(dir.File(f.Name), Picture(f.Format, 8, 6, false))) << f.Name;
    form.cmbSource.SetText(dir.Path().string());
    form.cmbSourceExit();
    // The source folder is listed on another thread, so Files is read only after this wait.
    form.WaitForThreadToStop();
    std::vector<std::string> listed;
    // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps to
    // 0, which keeps the whole name.
    for (const auto& file : form.Files) listed.push_back(file->FileName.substr(file->FileName.rfind('/') + 1));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.tif", "b.pgm", "c.ppm", "d.pam", "e.pfm", "f.hdr", "g.jp2"}));
}

class FormatBatchRun : public BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        imaging::InitImagingLibrary();
        form->Batch.Registry = &imaging::FormatRegistry();
        form->Batch.PushSaveOptions = &app::PushSaveOptions;
    }
    void TearDown() override {
        BatchRunTest::TearDown();
        // Puts default settings back, so that the quality and lossless choice of one test do not
        // carry over into the next.
        app::PushSaveOptions(app::TFormatSettings{});
    }
    void OutputAs(const std::string& item) {
        // Replaces the list with two entries, so index 1 is the wanted format however the real
        // list is ordered.
        form->cmbOutputFormat.SetItems({"* (Same as original)", item});
        form->cmbOutputFormat.SetItemIndex(1);
    }
    // The last run's workers hand themselves over through the UI thread.
    void WaitForWorkersToFinish() {
        // The limit of 60 seconds turns a stuck worker into a failed test instead of an endless
        // loop. The assertion at the end leaves only this helper; the calling test goes on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto anyWorker = [&] { return form->Batch.AnyWorker(); };
        while (anyWorker() && std::chrono::steady_clock::now() < deadline) {
            ui.WaitForPending(1, 20);
            ui.DrainPending();
        }
        ASSERT_FALSE(anyWorker());
    }
    imaging::TImageData LoadTarget(const std::string& name) {
        imaging::TImageData image;
        EXPECT_TRUE(imaging::LoadImageFromFile(Target(name), image)) << name;
        return image;
    }
};

// Each format as source, written back in its own format at half the size.
TEST_F(FormatBatchRun, EachFormatIsReadAndWrittenBack) {
    for (const TFormatFile& f : kFiles) {
        ASSERT_TRUE(imaging::SaveImageToFile(src + "/" + f.Name, Picture(f.Format, 64, 48, false))) << f.Name;
        ListSource(src + "/" + f.Name);
    }
    form->cmbResampleTo.SetItemIndex(4);  // longer side
    // The longer side goes from 64 to 32, a factor of one half, so 48 becomes 24.
    form->edLength.SetText("32");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    for (const TFormatFile& f : kFiles) {
        SCOPED_TRACE(f.Name);
        EXPECT_EQ(imaging::DetectFileFormat(Target(f.Name)), std::string(f.Name).substr(2));
        const imaging::TImageData image = LoadTarget(f.Name);
        EXPECT_EQ(image.Width, 32);
        EXPECT_EQ(image.Height, 24);
        imaging::TImageData argb;
        ASSERT_TRUE(imaging::CloneImageData(image, argb));
        ASSERT_TRUE(imaging::ConvertImageFormat(argb, imaging::ifA8R8G8B8));
        // Byte 5 * 4 + 2 = 22 is a colour byte of the sixth pixel in the top row. The source is an
        // even 128, which scaling leaves alone; the margin of 2 allows for rounding in the lossy
        // and float formats.
        EXPECT_NEAR(argb.Bits[5 * 4 + 2], 128, 2);
    }
}

// Bit maps are only read: a run writes them as grey maps.
TEST_F(FormatBatchRun, BitMapIntoAGreyMap) {
    std::string pbm = "P4\n16 2\n";
    // Packed bits, one per pixel and 1 for black, make 16 pixels two bytes a row: the first row is
    // black then white, the second white then black. The length 4 is given because the zero bytes
    // would otherwise end the string early.
    pbm += std::string("\xFF\x00\x00\xFF", 4);
    AddSource("m.pbm", batchtest::Bytes(pbm.begin(), pbm.end()));
    form->cmbResampleTo.SetItemIndex(1);  // percent of original
    form->edPercent.SetText("100");
    OutputAs("pgm (Portable Gray Map)");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const imaging::TImageData image = LoadTarget("m.pgm");
    ASSERT_EQ(image.Format, imaging::ifGray8);
    EXPECT_EQ(image.Bits[0], 0);
    EXPECT_EQ(image.Bits[8], 255);
    EXPECT_EQ(image.Bits[16], 255);
}

// The window's "JPEG2000 Lossless" box and JPEG quality reach the saver.
TEST_F(FormatBatchRun, Jpeg2000LosslessBoxAndQualityTakeEffect) {
    // Noise compresses badly, which keeps the lossless file large and makes a low quality change
    // pixels; an even picture could come out the same both ways.
    const imaging::TImageData picture = Picture(imaging::ifR8G8B8, 64, 48, true);
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/p.ppm", picture));
    ListSource(src + "/p.ppm");
    form->cmbResampleTo.SetItemIndex(1);
    form->edPercent.SetText("100");
    OutputAs("jp2 (JPEG 2000 Image)");
    // Quality 10 is set along with the lossless box to show that the box wins. The second run
    // leaves this value in place, and there it takes effect.
    form->edJpegQuality.SetText("10");
    form->chkJpeg2000LossLess.SetChecked(true);
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    EXPECT_EQ(LoadTarget("p.jp2").Bits, picture.Bits);
    const std::int64_t losslessSize = static_cast<std::int64_t>(testsupport::ReadAll(Target("p.jp2")).size());

    WaitForWorkersToFinish();
    form->cmbTarget.SetText(out + "/lossy");
    form->chkJpeg2000LossLess.SetChecked(false);
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const std::vector<std::uint8_t> lossy = testsupport::ReadAll(out + "/lossy/p.jp2");
    // The lossy file has to be under a quarter of the lossless one: against 8000 bytes, 1999
    // passes and 2000 does not.
    EXPECT_LT(static_cast<std::int64_t>(lossy.size()) * 4, losslessSize);
    imaging::TImageData loaded;
    ASSERT_TRUE(imaging::LoadImageFromFile(out + "/lossy/p.jp2", loaded));
    EXPECT_NE(loaded.Bits, picture.Bits);
}

}  // namespace

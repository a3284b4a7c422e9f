// The filters in a batch run: the window's "Filter to apply" for images
// without stored settings, and the colour corrections and the advanced
// filter chain of the per-folder settings file.

#include "app/filters/filter_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/filters/filter_records.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::BatchRunTest;
using batchtest::MakeRaw;

TEST_F(BatchRunTest, TheWindowsQuickFilterReachesEveryImage) {
    form->cmbFilterToApply.SetItemIndex(10);  // "Negative"
    const batchtest::Bytes body = MakeRaw(5, 3);
    AddSource("a.fak", body);
    Run();
    const imaging::TImageData written = batchtest::ReadRaw(registry, Target("a.fak"));
    ASSERT_EQ(written.Size, 5 * 3 * 3);
    const std::size_t pixels = body.size() - static_cast<std::size_t>(written.Size);
    for (std::size_t i = 0; i < written.Bits.size(); ++i) EXPECT_EQ(written.Bits[i], 255 - body[pixels + i]) << i;
    EXPECT_TRUE(WorkerBoxes().empty());
}

TEST_F(BatchRunTest, StoredSettingsBringColoursAndTheirFilterChain) {
    imaging::InitImagingLibrary();  // the templates are bitmaps
    const std::string frames = dir.File("frames") + "/";
    std::filesystem::create_directory(frames);
    imaging::TImageData border;
    ASSERT_TRUE(imaging::CreateImageData(4, 4, imaging::ifA8R8G8B8, border));
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            imaging::SetImagePixel32(border, x, y, imaging::TColor32Rec::FromColor(x == 0 ? 0xFFFF0000u : 0xFF00FF00u));
    ASSERT_TRUE(imaging::SaveImageToFile(frames + "border.bmp", border));
    app::BindFilterSteps(form->Batch.PipelineHooks, frames);

    form->cmbFilterToApply.SetItemIndex(10);  // for images without a record
    const std::string a = AddSource("a.fak", MakeRaw(6, 4));
    const std::string b = AddSource("b.fak", MakeRaw(6, 4));
    const std::string c = AddSource("c.fak", MakeRaw(6, 4));
    app::TImageInfo info = app::NewImageInfo(-1);  // no quick filter
    info.isGray = true;
    std::size_t pos = 0;
    app::TCustomFilterData negative, missing, frame;
    negative.id = 42;
    missing.id = frame.id = 202;
    missing.template_name = "nope.bmp";
    frame.template_name = "border.bmp";
    for (const app::TCustomFilterData* f : {&negative, &missing, &frame})
        ASSERT_TRUE(f->SaveDataToArray(info.Filters, pos));
    info.FiltersSize = static_cast<std::uint16_t>(pos);
    const std::vector<std::string> names{a, c};
    testsupport::WriteAll(app::ImageInfoFileName(src + "/"), app::EncodeImageInfos(names, std::vector{info, info}));
    ui.QueueAnswer(platform::ui::kIdOk);
    Run();

    // The missing template is the run's, not a picture's: one box for the
    // run, which goes on, and the end names every picture that lacks it.
    EXPECT_EQ(WorkerBoxes(), std::vector<std::string>{"Template not found: nope.bmp"});
    for (const char* name : {"a.fak", "c.fak"})
        EXPECT_NE(EndOfRun().find(std::string(name) + ": Template not found: nope.bmp"), std::string::npos)
            << EndOfRun();
    const imaging::TImageData outA = batchtest::ReadRaw(registry, Target("a.fak"));
    ASSERT_EQ(outA.Width, 6);
    for (std::int32_t y = 0; y < 4; ++y) {
        // Column 0 is the frame's opaque red, stretched from 4 columns to 6
        // it blends into the next two; the rest is grey, then negated.
        EXPECT_EQ(imaging::GetImagePixel32(outA, 0, y).Color(), 0xFFFF0000u);
        for (std::int32_t x = 3; x < 6; ++x) {
            const imaging::TColor32Rec p = imaging::GetImagePixel32(outA, x, y);
            EXPECT_EQ(p.R, p.G);
            EXPECT_EQ(p.G, p.B);
            EXPECT_NEAR(p.R, 255 - (x + y + 7) / 3.0, 1.0) << x << ", " << y;
        }
    }
    // Without a record the window's quick filter applies.
    const imaging::TImageData outB = batchtest::ReadRaw(registry, Target("b.fak"));
    ASSERT_EQ(outB.Width, 6);
    EXPECT_EQ(imaging::GetImagePixel32(outB, 2, 1).Color(), 0xFFF8FEFDu);  // 255 - (7, 1, 2)
}

}  // namespace

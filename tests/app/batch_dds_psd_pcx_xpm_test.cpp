// Textures, Photoshop documents, Paintbrush pictures and pixmaps through a
// whole batch run: the output list offers the formats that save, a source
// of each format is read and the result written in it, and the window's
// "Layer" box decides whether a written document carries a layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/common/unit_functions.h"
#include "app/engine/save_options.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/pcx.h"
#include "imaging/formats/psd.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::BatchRunTest;
using batchtest::Bytes;

// A picture whose every pixel differs, so that a mirrored or shifted result shows.
imaging::TImageData Picture() {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(12, 8, imaging::ifA8R8G8B8, image));
    for (std::size_t i = 0; i < image.Bits.size(); ++i)
        image.Bits[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 5);
    return image;
}

class BatchFormatsTest : public BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        imaging::InitImagingLibrary();
        form->Batch.Registry = &imaging::FormatRegistry();
        form->Batch.PushSaveOptions = &app::PushSaveOptions;
        base::TStringList items{"* (Same as original)"};
        std::int32_t index = 0;
        offered = app::FillOutputFormatList(items, index, app::GetFormatInfoArray());
        form->cmbOutputFormat.SetItems(items);
    }
    void TearDown() override {
        BatchRunTest::TearDown();
        imaging::SetImagingOption(imaging::OptionPsdSaveAsLayer, -1);
    }

    // Selects the output item of ext; fails when the list does not offer it.
    void Output(const std::string& ext) {
        const base::TStringList& items = form->cmbOutputFormat.Items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (app::OutputExtension(items[i]) == ext) {
                form->cmbOutputFormat.SetItemIndex(static_cast<std::int32_t>(i));
                return;
            }
        ADD_FAILURE() << "the output list does not offer " << ext;
    }
    imaging::TImageData LoadTarget(const std::string& name) {
        imaging::TImageData image;
        EXPECT_TRUE(imaging::LoadImageFromFile(Target(name), image)) << name;
        return image;
    }

    std::string offered;
};

TEST_F(BatchFormatsTest, EachFormatIsReadAndWrittenByARun) {
    for (const char* ext : {"dds", "psd", "xpm"})
        EXPECT_NE(offered.find(std::string(";") + ext + ";"), std::string::npos) << ext;
    // Paintbrush pictures only load: not an output.
    EXPECT_EQ(offered.find(";pcx;"), std::string::npos);

    const imaging::TImageData picture = Picture();
    for (const char* ext : {"dds", "psd", "xpm"}) {
        SCOPED_TRACE(ext);
        const std::string name = std::string("a.") + ext;
        ASSERT_TRUE(imaging::SaveImageToFile(src + "/" + name, picture));
        form->Files.clear();
        ListSource(src + "/" + name);
        Output(ext);
        Run();
        EXPECT_TRUE(WorkerBoxes().empty());
        imaging::TImageData result = LoadTarget(name);
        ASSERT_TRUE(imaging::ConvertImageFormat(result, imaging::ifA8R8G8B8));
        EXPECT_EQ(result.Bits, picture.Bits);
    }
}

TEST_F(BatchFormatsTest, APaintbrushSourceIsReadIntoAnotherFormat) {
    // 2 x 2 pixels in three planes of 2 bytes: red 10, 20 / 30, 40.
    const Bytes planes = {10, 20, 0, 0, 0, 0, 30, 40, 0, 0, 0, 0};
    Bytes pcx(128 + planes.size(), 0);
    std::copy(planes.begin(), planes.end(), pcx.begin() + 128);
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = pcx[10] = 1;  // XMax, YMax
    pcx[65] = 3;
    pcx[66] = 2;
    pcx[68] = 1;
    AddSource("p.pcx", pcx);
    Output("bmp");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const imaging::TImageData result = LoadTarget("p.bmp");
    ASSERT_EQ(result.Format, imaging::ifR8G8B8);
    EXPECT_EQ(result.Bits, (Bytes{0, 0, 10, 0, 0, 20, 0, 0, 30, 0, 0, 40}));
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}

// Where the section of layers of a document starts (its length).
std::size_t LayerSectionStart(const Bytes& psd) {
    std::size_t at = 26;
    at += 4 + U32(psd, at);  // colour data
    at += 4 + U32(psd, at);  // resources
    return at;
}

// The section of layers of a written document: empty without a layer.
std::uint32_t LayerSectionLength(const Bytes& psd) { return U32(psd, LayerSectionStart(psd)); }

TEST_F(BatchFormatsTest, TheLayerBoxDecidesWhetherADocumentHasALayer) {
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/a.bmp", Picture()));
    Output("psd");
    for (bool layer : {true, false}) {
        SCOPED_TRACE(layer);
        form->Files.clear();
        ListSource(src + "/a.bmp");
        form->chkPSDLayer.SetChecked(layer);
        std::filesystem::remove(Target("a.psd"));
        Run();
        EXPECT_TRUE(WorkerBoxes().empty());
        EXPECT_EQ(LayerSectionLength(testsupport::ReadAll(Target("a.psd"))) > 0, layer);
    }
}

// A document another program wrote, cut inside its merged copy after a
// whole layer: the run writes the whole picture and names no damage.
TEST_F(BatchFormatsTest, ADocumentCutInItsMergedCopyIsWrittenWhole) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    const std::string picture = "-seed 4 -size 40x30 plasma:fractal -depth 8";
    const std::string whole = dir.File("whole.psd"), reference = dir.File("reference.rgb");
    ASSERT_EQ(testsupport::RunCommand("convert " + picture + " '" + whole + "'"), 0);
    ASSERT_EQ(testsupport::RunCommand("convert " + picture + " RGB:'" + reference + "'"), 0);
    const Bytes file = testsupport::ReadAll(whole);
    const std::size_t merged = LayerSectionStart(file) + 4 + LayerSectionLength(file);
    AddSource("cut.psd", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(merged + 100)));
    Output("png");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const auto& notices = form->Batch.NoticeBox;
    EXPECT_FALSE(notices && notices->Visible()) << notices->stText.Caption();
    imaging::TImageData written = LoadTarget("cut.png");
    ASSERT_TRUE(imaging::ConvertImageFormat(written, imaging::ifR8G8B8));
    Bytes rgb;
    for (std::size_t i = 0; i + 2 < written.Bits.size(); i += 3)
        rgb.insert(rgb.end(), {written.Bits[i + 2], written.Bits[i + 1], written.Bits[i]});
    EXPECT_EQ(rgb, testsupport::ReadAll(reference));
}

}  // namespace

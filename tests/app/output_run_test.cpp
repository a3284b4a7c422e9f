// What whole runs write, read back by another program: alpha kept where
// the source and the target format have it and added nowhere else, a
// logo visible over transparent pixels, and damaged sources written as far
// as they go but named in the row and at the end of the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/save_options.h"
#include "app/overlays/logo_overlay.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "platform/files.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::Bytes;

// The pixels another program reads from a file, as R, G, B, A bytes.
struct TTheirPixels {
    int Width = 0, Height = 0;
    std::string Channels;  // "srgb", "srgba", "gray", ...
    Bytes Rgba;
    std::array<int, 4> At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + x) * 4;
        return {Rgba.at(i), Rgba.at(i + 1), Rgba.at(i + 2), Rgba.at(i + 3)};
    }
};

TTheirPixels ReadWithImageMagick(const testsupport::TempDir& dir, const std::string& file) {
    TTheirPixels p;
    const auto lines = testsupport::OutputLines("identify -format '%w %h %[channels]\\n' '" + file + "'");
    if (lines.empty()) return p;
    std::istringstream(lines[0]) >> p.Width >> p.Height >> p.Channels;
    const std::string raw = dir.File("their.rgba");
    if (testsupport::RunCommand("convert '" + file + "' -depth 8 RGBA:'" + raw + "'") == 0)
        p.Rgba = testsupport::ReadAll(raw);
    return p;
}

class OutputRun : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        imaging::InitImagingLibrary();
        BatchRunTest::SetUp();
        form->Batch.Registry = &imaging::FormatRegistry();
        form->cmbAutoReplace.SetItemIndex(1);  // runs write over the last run's files
    }
    void Output(const std::string& ext) {
        form->cmbOutputFormat.SetItems({"* (Same as original)", ext + " (the format)"});
        form->cmbOutputFormat.SetItemIndex(1);
    }
    std::string Row() const { return form->lbThreadText2[0]->Caption(); }
};

// 16 x 16 on a transparent background: a half-transparent ring around an
// opaque middle, in a palette.
imaging::TImageData PaletteWithTransparency() {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(16, 16, imaging::ifIndex8, image));
    image.Palette[0] = {10, 20, 30, 0};
    image.Palette[1] = {0, 0, 200, 128};
    image.Palette[2] = {0, 160, 0, 255};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
            image.Bits[static_cast<std::size_t>(y * 16 + x)] = d2 < 9 ? 2 : d2 < 36 ? 1 : 0;
        }
    return image;
}

TEST_F(OutputRun, TransparencyReachesEveryFormatThatHoldsItAndNoneIsAdded) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/ring.png", PaletteWithTransparency()));
    // A GIF without a transparent colour loads with an alpha channel that
    // says nothing.
    imaging::TImageData flat = PaletteWithTransparency();
    for (imaging::TColor32Rec& entry : flat.Palette) entry.A = 255;
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/flat.gif", flat));
    ListSource(src + "/ring.png");
    ListSource(src + "/flat.gif");
    for (const char* ext : {"tif", "tga", "bmp", "png"}) {
        SCOPED_TRACE(ext);
        Output(ext);
        Run();
        EXPECT_TRUE(WorkerBoxes().empty());
        const TTheirPixels ring = ReadWithImageMagick(dir, Target(std::string("ring.") + ext));
        ASSERT_EQ(ring.Rgba.size(), 16u * 16u * 4u);
        EXPECT_EQ(ring.Channels, "srgba");
        EXPECT_EQ(ring.At(0, 0)[3], 0);                   // the background
        EXPECT_NEAR(ring.At(8, 3)[3], 128, 1);            // the ring
        EXPECT_EQ(ring.At(8, 8), (std::array<int, 4>{0, 160, 0, 255}));  // the middle
        const TTheirPixels plain = ReadWithImageMagick(dir, Target(std::string("flat.") + ext));
        EXPECT_EQ(plain.Channels, "srgb");
        EXPECT_EQ(plain.At(8, 8), (std::array<int, 4>{0, 160, 0, 255}));
    }
}

// The logo's pixels are opaque wherever it lands; the picture around it
// keeps its transparency, in a picture with an alpha channel and in one
// with a palette.
TEST_F(OutputRun, ALogoOverTransparentPixelsIsVisible) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    imaging::TImageData logo;
    ASSERT_TRUE(imaging::CreateImageData(4, 3, imaging::ifR8G8B8, logo));
    const std::uint8_t gold[3] = {0, 204, 255};
    ASSERT_TRUE(imaging::FillImageRect(logo, 0, 0, 4, 3, gold));
    const std::string logoFile = dir.File("logo.png");
    ASSERT_TRUE(imaging::SaveImageToFile(logoFile, logo));
    app::TImageOutSettings& s = form->Overlays.ImageOutSettings;
    s.filename = logoFile;
    s.Tpos = app::kPosTopLeft;
    s.TDist = 4;
    s.Transp = app::kNoTransparentColor;
    s.MMode = app::mmCPY;
    form->chkWriteImage.SetChecked(true);

    imaging::TImageData clear;
    ASSERT_TRUE(imaging::CreateImageData(32, 24, imaging::ifA8R8G8B8, clear));  // all transparent black
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/clear.png", clear));
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/ring.png", PaletteWithTransparency()));
    ListSource(src + "/clear.png");
    ListSource(src + "/ring.png");
    Output("png");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    for (const char* name : {"clear.png", "ring.png"}) {
        SCOPED_TRACE(name);
        const TTheirPixels written = ReadWithImageMagick(dir, Target(name));
        ASSERT_GE(written.Width, 16);
        EXPECT_EQ(written.At(4, 4), (std::array<int, 4>{255, 204, 0, 255}));
        EXPECT_EQ(written.At(7, 6), (std::array<int, 4>{255, 204, 0, 255}));
        EXPECT_EQ(written.At(0, 0)[3], 0);
    }
}

// What ImageMagick makes of a file with its own options, as R, G, B, A bytes.
Bytes TheirResult(const testsupport::TempDir& dir, const std::string& file, const std::string& options) {
    const std::string raw = dir.File("reference.rgba");
    EXPECT_EQ(testsupport::RunCommand("convert '" + file + "' " + options + " -depth 8 RGBA:'" + raw + "'"), 0);
    return testsupport::ReadAll(raw);
}

// A palette picture leaves its palette before a step that makes new
// colours, as the browser's preview shows it: a 16-colour bitmap negated
// is the negative of every pixel, and a palette PNG halved with "Bicubic"
// is resampled, not sampled. A run that makes no new colours keeps the
// palette.
TEST_F(OutputRun, APalettePictureGetsTheColoursItsStepsMake) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    std::filesystem::create_directories(src);
    const std::string picture = "-seed 7 -size 48x32 plasma:fractal";
    const std::string bmp = src + "/sixteen.bmp", png = src + "/plan.png";
    ASSERT_EQ(testsupport::RunCommand("convert " + picture + " -colors 16 -type palette BMP3:'" + bmp + "'"), 0);
    ASSERT_EQ(testsupport::RunCommand("convert " + picture + " -colors 64 PNG8:'" + png + "'"), 0);
    ASSERT_EQ(testsupport::ReadAll(bmp).at(28), 4);  // bits per pixel

    ListSource(bmp);
    Output("bmp");
    form->cmbFilterToApply.SetItemIndex(10);  // "Negative"
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    EXPECT_EQ(ReadWithImageMagick(dir, Target("sixteen.bmp")).Rgba, TheirResult(dir, bmp, "-negate"));

    form->Files.clear();
    ListSource(png);
    Output("png");
    form->cmbFilterToApply.SetItemIndex(0);
    form->edPercent.SetText("50");
    form->cmbResampleFilter.SetItemIndex(2);  // "Bicubic"
    Run();
    const Bytes ours = ReadWithImageMagick(dir, Target("plan.png")).Rgba;
    const Bytes resampled = TheirResult(dir, png, "-filter Catrom -resize 50%");
    ASSERT_EQ(ours.size(), 24u * 16u * 4u);
    ASSERT_EQ(resampled.size(), ours.size());
    int far = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) far += std::abs(ours[i] - resampled[i]) > 8;
    EXPECT_LT(far, 20);
    EXPECT_NE(ours, TheirResult(dir, png, "-sample 50%"));

    form->cmbResampleFilter.SetItemIndex(0);  // "Nearest": no new colour
    Run();
    EXPECT_EQ(ReadWithImageMagick(dir, Target("plan.png")).Rgba, TheirResult(dir, png, "-sample 50%"));
    EXPECT_EQ(testsupport::OutputLines("identify -format '%[type]' '" + Target("plan.png") + "'"),
              std::vector<std::string>{"Palette"});
}

// Black drawn on a transparent floor plan whose hidden colour is magenta,
// with a band of half-transparent black: a file (or a colour format) that
// cannot hold the transparency gets the plan laid over white; a GIF keeps
// the transparent pixels as its transparent colour.
TEST_F(OutputRun, TransparencyAFileCannotHoldIsLaidOverWhite) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    imaging::TImageData plan;
    ASSERT_TRUE(imaging::CreateImageData(32, 24, imaging::ifA8R8G8B8, plan));
    const std::uint8_t hidden[4] = {255, 0, 255, 0}, black[4] = {0, 0, 0, 255}, half[4] = {0, 0, 0, 128};
    ASSERT_TRUE(imaging::FillImageRect(plan, 0, 0, 32, 24, hidden));
    // Whole blocks of 8 x 8, so that the JPEG holds each colour exactly.
    ASSERT_TRUE(imaging::FillImageRect(plan, 0, 8, 32, 8, black));
    ASSERT_TRUE(imaging::FillImageRect(plan, 16, 0, 8, 8, black));
    ASSERT_TRUE(imaging::FillImageRect(plan, 0, 16, 8, 8, half));
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/plan.png", plan));
    ListSource(src + "/plan.png");
    using TRgba = std::array<int, 4>;
    const TRgba white{255, 255, 255, 255}, grey{127, 127, 127, 255}, opaqueBlack{0, 0, 0, 255};
    struct Case {
        const char* ext;
        int colourFormat;  // item of "Color format:"
        TRgba background, halfBand;
    } cases[] = {
        {"jpg", 0, white, grey},
        {"ppm", 0, white, grey},
        {"bmp", 1, white, grey},  // "24 bit RGB"
        {"png", 8, white, grey},  // "8 bit grayscale"
        {"gif", 0, {255, 255, 255, 0}, opaqueBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        Output(c.ext);
        form->cmbTargetDataFormat.SetItemIndex(c.colourFormat);
        Run();
        EXPECT_TRUE(WorkerBoxes().empty());
        const TTheirPixels written = ReadWithImageMagick(dir, Target(std::string("plan.") + c.ext));
        ASSERT_EQ(written.Rgba.size(), 32u * 24u * 4u);
        const TRgba background = written.At(2, 2);
        if (c.background[3] == 0)
            EXPECT_EQ(background[3], 0);
        else
            EXPECT_EQ(background, c.background);
        EXPECT_EQ(written.At(18, 2), opaqueBlack);
        EXPECT_EQ(written.At(2, 10), opaqueBlack);
        EXPECT_EQ(written.At(2, 18), c.halfBand);
    }
}

// A photo with noise, large enough that cutting it leaves most rows out.
Bytes NoisyJpeg(const testsupport::TempDir& dir) {
    const std::string file = dir.File("noisy.jpg");
    imaging::TImageData photo;
    EXPECT_TRUE(imaging::CreateImageData(320, 240, imaging::ifR8G8B8, photo));
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : photo.Bits) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    EXPECT_TRUE(imaging::SaveImageToFile(file, photo));
    return testsupport::ReadAll(file);
}

// What could be read is written, as other programs do, and the row and the
// end of the run say which source was damaged and how.
TEST_F(OutputRun, ADamagedSourceIsWrittenAndNamed) {
    const Bytes whole = NoisyJpeg(dir);
    Bytes corrupt = whole;
    // A restart marker in the middle of the entropy-coded data of a file
    // that has none.
    corrupt[whole.size() / 3] = 0xFF;
    corrupt[whole.size() / 3 + 1] = 0xD5;
    const std::string pngFile = dir.File("whole.png");
    imaging::TImageData picture;
    ASSERT_TRUE(imaging::LoadImageFromFile(dir.File("noisy.jpg"), picture));
    ASSERT_TRUE(imaging::SaveImageToFile(pngFile, picture));
    // The image data's zlib stream cut in half, inside whole chunks.
    const Bytes full = testsupport::ReadAll(pngFile);
    Bytes png;
    for (std::size_t at = 8; at + 12 <= full.size();) {
        const std::size_t length = std::size_t{full[at]} << 24 | std::size_t{full[at + 1]} << 16 |
                                   std::size_t{full[at + 2]} << 8 | full[at + 3];
        if (std::string(full.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        full.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT") {
            png.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(at));
            const std::size_t half = length / 2;
            for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(half >> shift));
            png.insert(png.end(), full.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       full.begin() + static_cast<std::ptrdiff_t>(at + 8 + half));
            png.insert(png.end(), 4, 0);                  // its CRC
            png.insert(png.end(), full.end() - 12, full.end());  // the end chunk
            break;
        }
        at += 12 + length;
    }
    ASSERT_FALSE(png.empty());
    const std::string bmpFile = dir.File("whole.bmp");
    ASSERT_TRUE(imaging::SaveImageToFile(bmpFile, picture));
    const Bytes bmp = testsupport::ReadAll(bmpFile);
    struct Case {
        const char* name;
        Bytes body;
        const char* damage;  // the start of what is said
    } cases[] = {
        {"cut.jpg", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3)),
         "data ends early"},
        {"garbled.jpg", corrupt, "corrupt data"},
        {"cut.png", png, "data ends early"},
        {"cut.bmp", Bytes(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(bmp.size() / 2)), "data ends early"},
        {"whole.jpg", whole, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(src);
        form->Files.clear();
        AddSource(c.name, c.body);
        Run();
        EXPECT_TRUE(WorkerBoxes().empty());
        imaging::TImageData written;
        ASSERT_TRUE(imaging::LoadImageFromFile(Target(c.name), written));
        if (c.damage == nullptr) {
            EXPECT_FALSE(Row().starts_with("data ends") || Row().starts_with("corrupt")) << Row();
            EXPECT_EQ(EndOfRun(), "");
            continue;
        }
        EXPECT_TRUE(Row().starts_with(c.damage)) << Row();
        EXPECT_NE(EndOfRun().find(std::string(c.name) + ": " + c.damage), std::string::npos) << EndOfRun();
        form->frmRunNotices->SetVisible(false);
    }
}

// "Ignore errors" asks nothing, but the end of the run still names every
// source that was not written and why, next to the damaged ones.
TEST_F(OutputRun, TheEndNamesEverySourceNotWrittenAndWhy) {
    const Bytes whole = NoisyJpeg(dir);
    form->chkIgnoreErrors.SetChecked(true);
    AddSource("good.jpg", whole);
    const std::string gone = AddSource("gone.jpg", whole);
    AddSource("text.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
    AddSource("cut.jpg", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3)));
    // One source is deleted while the run is busy with the first.
    form->chkWriteText.SetChecked(true);
    form->Batch.PipelineHooks.AddTextAndLogo = [gone](const app::TRunSnapshot&, app::TResampleThread& thread,
                                                      imaging::TImageData&, const base::TStringList&) {
        if (thread.SourceName.ends_with("good.jpg")) std::filesystem::remove(gone);
    };
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const std::string end = EndOfRun();
    for (const char* said :
         {"gone.jpg: not written (not found)", "text.jpg: not written (could not be read)", "cut.jpg: data ends early"})
        EXPECT_NE(end.find(said), std::string::npos) << said << "\n" << end;
    EXPECT_EQ(end.find("good.jpg"), std::string::npos) << end;
    EXPECT_TRUE(platform::FileExists(Target("good.jpg")));
    EXPECT_TRUE(platform::FileExists(Target("cut.jpg")));
}

// A worker given up by a second Stop finishes its photo while the next run,
// with another JPEG quality, is under way: each photo is written with the
// quality of its own run, as another program reads it.
TEST_F(OutputRun, AWorkerGivenUpSavesWithItsOwnRunsQuality) {
    if (!testsupport::HaveTool("identify")) GTEST_SKIP() << "needs ImageMagick";
    form->Batch.PushSaveOptions = &app::PushSaveOptions;  // the library's table, as the program fills it
    std::atomic<int> held{0};
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    struct TAtEnd {
        std::promise<void>& open;
        bool opened = false;
        void Open() {
            if (!opened) open.set_value();
            opened = true;
        }
        ~TAtEnd() {
            Open();  // a failed check must not leave the worker held
            app::PushSaveOptions(app::TFormatSettings{});
        }
    } atEnd{open};
    form->chkWriteText.SetChecked(true);
    form->Batch.PipelineHooks.AddTextAndLogo = [&held, opened](const app::TRunSnapshot&,
                                                               app::TResampleThread& thread, imaging::TImageData&,
                                                               const base::TStringList&) {
        if (!thread.SourceName.ends_with("first.jpg")) return;
        ++held;
        opened.wait();
    };
    const auto serveUntil = [this](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            ui.WaitForPending(1, 10);
            ui.DrainPending();
        }
        return done();
    };
    const Bytes whole = NoisyJpeg(dir);
    Output("jpg");
    form->edJpegQuality.SetText("20");
    AddSource("first.jpg", whole);
    form->StartResampling();
    ASSERT_TRUE(serveUntil([&held] { return held == 1; }));
    Answer(platform::ui::kIdYes);
    form->btStopResamplingClick();
    Answer(platform::ui::kIdYes);
    form->btStopResamplingClick();  // the worker is given up
    ASSERT_FALSE(form->Batch.RunActive);

    form->edJpegQuality.SetText("95");
    form->Files.clear();
    AddSource("second.jpg", whole);
    form->StartResampling();
    WaitForEnd();
    atEnd.Open();
    ASSERT_TRUE(serveUntil([this] { return !form->Batch.AnyWorker(); }));
    const auto quality = [this](const char* name) {
        const auto lines = testsupport::OutputLines("identify -format '%Q' '" + Target(name) + "'");
        return lines.empty() ? std::string() : lines[0];
    };
    EXPECT_EQ(quality("first.jpg"), "20");
    EXPECT_EQ(quality("second.jpg"), "95");
}

}  // namespace

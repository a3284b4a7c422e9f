#include "app/engine/file_size_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imaging/format_registry.h"
#include "imaging/startup.h"
#include "platform/files.h"
#include "tests/app/batch_fixture.h"

namespace app {
namespace {

using base::TSize;

const TFileSizeRatioKey kJpeg{"JPEG Image", 88, 90, false, false, false};

// The size a fake encoder writes for an image of the given size.
using TEncoder = std::function<std::int64_t(TSize)>;

struct TRun {
    TFileSizeVerdict Verdict;
    std::vector<TSize> Sizes;
    std::int64_t LastFile = 0;
};

// Drives the passes the way the pipeline does, with a guard against a loop
// that would never end.
TRun RunPasses(TFileSizeTargeting& targeting, TSize image, const TEncoder& encode) {
    TRun run;
    for (int guard = 0; guard < 1000; ++guard) {
        const TSize size = targeting.NextPassSize(image.Width, image.Height);
        run.Sizes.push_back(size);
        run.LastFile = encode(size);
        run.Verdict = targeting.PassSaved(true, run.LastFile);
        if (run.Verdict != TFileSizeVerdict::AnotherPass) return run;
    }
    ADD_FAILURE() << "the passes did not end";
    return run;
}

std::vector<TFileSizeRatio> RowsReadBack(const platform::TIniFile& ini) {
    TFileSizeRatios loaded;
    loaded.LoadFileSizeRatios(ini);
    return loaded.Rows();
}

std::int64_t Pixels(TSize size) { return std::int64_t{size.Width} * size.Height; }

TEST(FileSizeTargetingTest, FirstPassUsesTheDefaultRatio) {
    TFileSizeRatios ratios;
    TFileSizeTargeting targeting(ratios, "100", kJpeg);
    EXPECT_EQ(targeting.NextPassSize(2000, 1500), (TSize{584, 438}));
    EXPECT_EQ(targeting.Ratio(), 400000);
    EXPECT_EQ(targeting.TargetBytes(), 102400);
    EXPECT_FALSE(targeting.Clamped());
    // The lookup added the row; nothing is learned before a file is measured.
    ASSERT_EQ(ratios.Rows().size(), 1u);
    EXPECT_EQ(ratios.Rows()[0].NumSaves, 0);
    EXPECT_EQ(ratios.Rows()[0].Ratio, 400000);
}

TEST(FileSizeTargetingTest, CorrectsByTheWrittenSizeAndLearnsTheLastRatio) {
    TFileSizeRatios ratios;
    TFileSizeTargeting targeting(ratios, "100", kJpeg);
    // 200,000 bytes per megapixel plus a header.
    const TRun run = RunPasses(targeting, {2000, 1500}, [](TSize s) { return 600 + Pixels(s) / 5; });
    EXPECT_EQ(run.Verdict, TFileSizeVerdict::Reached);
    ASSERT_EQ(run.Sizes.size(), 2u);
    EXPECT_FALSE(FileSizeOutsideTolerance(run.LastFile, 102400));
    // Round(51758 / 102400 x 400000) after the first file of 584 x 438.
    EXPECT_EQ(targeting.Ratio(), 202180);
    const TFileSizeRatio row = *ratios.FindFileSizeRatio(kJpeg, false);
    EXPECT_EQ(row.Ratio, 202180);  // a first lesson is stored as it is
    EXPECT_EQ(row.NumSaves, 1);

    // The next file of the same kind starts from what was learned.
    TFileSizeTargeting next(ratios, "100", kJpeg);
    EXPECT_EQ(RunPasses(next, {4000, 3000}, [](TSize s) { return 600 + Pixels(s) / 5; }).Sizes.size(), 1u);
}

TEST(FileSizeTargetingTest, SmallImageThatCannotReachTheTargetStopsAtOnce) {
    TFileSizeRatios ratios;
    TFileSizeTargeting targeting(ratios, "100", kJpeg);
    // 4 x 4 may grow to 64 pixels at most: held there, and the file stays below the target.
    const TRun run = RunPasses(targeting, {4, 4}, [](TSize) { return 300; });
    EXPECT_EQ(run.Verdict, TFileSizeVerdict::HeldAtLimit);
    EXPECT_TRUE(targeting.Clamped());
    EXPECT_EQ(run.Sizes, (std::vector<TSize>{{8, 8}}));
    // Learned as before, but said: the file is far from what was asked.
    EXPECT_EQ(ratios.FindFileSizeRatio(kJpeg, false)->NumSaves, 1);
    const TFileSizeOutcome outcome = targeting.Outcome();
    EXPECT_FALSE(outcome.Reached);
    EXPECT_EQ(FileSizeMissText(outcome), "File size missed: 0 KB of 100 KB");
}

// File sizes that grow as a photo's do, more slowly than its pixel count,
// and ones that correcting by the last size alone swung around or never
// reached: each ends within the tolerance in a few passes.
TEST(FileSizeTargetingTest, PassesCloseInOnTheTarget) {
    struct Case {
        const char* name;
        TEncoder encode;
    };
    const auto power = [](double bytesPerPixel, double exponent) {
        return [=](TSize s) {
            return static_cast<std::int64_t>(600 + bytesPerPixel * std::pow(static_cast<double>(Pixels(s)), exponent));
        };
    };
    const Case cases[] = {
        {"photo", power(4.0, 0.75)},
        {"fine detail", power(0.02, 1.1)},
        {"steep", power(0.0000024, 1.8)},  // the size-only correction swings around it
        // Up and down from one width to the next by a little less than the
        // tolerance, as an encoder's blocks make it.
        {"rippled", [](TSize s) {
             const double ripple = 1.0 + 0.004 * std::sin(s.Width * 1.7);
             return static_cast<std::int64_t>(6.0 * std::pow(static_cast<double>(Pixels(s)), 0.7) * ripple);
         }},
    };
    for (const Case& c : cases) {
        for (const char* kilobytes : {"40", "150", "600"}) {
            TFileSizeRatios ratios;
            TFileSizeTargeting targeting(ratios, kilobytes, kJpeg);
            const TRun run = RunPasses(targeting, {4000, 3000}, c.encode);
            EXPECT_EQ(run.Verdict, TFileSizeVerdict::Reached) << c.name << " " << kilobytes << " kB";
            EXPECT_FALSE(FileSizeOutsideTolerance(run.LastFile, targeting.TargetBytes()))
                << c.name << " " << kilobytes << " kB: " << run.LastFile;
            EXPECT_TRUE(targeting.Outcome().Reached) << c.name;
            EXPECT_LE(run.Sizes.size(), 8u) << c.name << " " << kilobytes << " kB";
        }
    }
}

// Sizes that rise and fall from one width to the next by more than the
// tolerance, as an encoder's blocks can make them: a larger picture may
// write a smaller file than a smaller one. Such a pass still narrows the
// search, which once planned the same size again and again to the last pass.
TEST(FileSizeTargetingTest, APictureThatWritesASmallerFileStillNarrowsTheSearch) {
    struct Case {
        double waves;  // per pixel of width
        const char* kilobytes;
    };
    for (const Case& c : {Case{1.7, "150"}, Case{2.9, "600"}}) {
        SCOPED_TRACE(c.kilobytes);
        TFileSizeRatios ratios;
        TFileSizeTargeting targeting(ratios, c.kilobytes, kJpeg);
        const TRun run = RunPasses(targeting, {4000, 3000}, [&c](TSize s) {
            const double ripple = 1.0 + 0.04 * std::sin(s.Width * c.waves);
            return static_cast<std::int64_t>((600 + 4.0 * std::pow(static_cast<double>(Pixels(s)), 0.75)) * ripple);
        });
        EXPECT_EQ(run.Verdict, TFileSizeVerdict::Reached);
        EXPECT_LE(run.Sizes.size(), 10u);
        std::vector<TSize> planned = run.Sizes;
        std::sort(planned.begin(), planned.end(),
                  [](TSize a, TSize b) { return std::pair(a.Width, a.Height) < std::pair(b.Width, b.Height); });
        EXPECT_EQ(std::adjacent_find(planned.begin(), planned.end()), planned.end()) << "a size was planned twice";
    }
}

TEST(FileSizeTargetingTest, TargetBetweenNeighbouringSizesLeavesTheCloserFile) {
    // Each pixel column adds 8 kB: 150 kB lies between two widths, 3.5 kB
    // above the narrower one and 4.5 kB below the wider one, both outside
    // the tolerance. The passes find both and end on the closer.
    TFileSizeRatios ratios;
    TFileSizeTargeting targeting(ratios, "150", kJpeg);
    const auto encode = [](TSize s) { return std::int64_t{8192} * s.Width + 2544; };
    const TRun run = RunPasses(targeting, {400, 300}, encode);
    EXPECT_EQ(run.Verdict, TFileSizeVerdict::NoCloserSize);
    EXPECT_EQ(run.LastFile, 150000);
    EXPECT_LT(run.Sizes.size(), 10u);
    EXPECT_EQ(targeting.Outcome().WrittenBytes, 150000);
    EXPECT_FALSE(targeting.Outcome().Reached);
    EXPECT_EQ(FileSizeMissText(targeting.Outcome()), "File size missed: 146 KB of 150 KB");
    EXPECT_EQ(ratios.FindFileSizeRatio(kJpeg, false)->NumSaves, 0);  // a miss teaches nothing
}

TEST(FileSizeTargetingTest, TargetBelowTheSmallestFileEndsInsteadOfLooping) {
    TFileSizeRatios ratios;
    TFileSizeTargeting targeting(ratios, "1", kJpeg);
    const TRun run = RunPasses(targeting, {2000, 1500}, [](TSize) { return 5000; });
    EXPECT_EQ(run.Verdict, TFileSizeVerdict::RepeatedSize);
    EXPECT_EQ(targeting.Pass(), 2);
    EXPECT_EQ(ratios.FindFileSizeRatio(kJpeg, false)->NumSaves, 0);  // a miss teaches nothing
}

TEST(FileSizeTargetingTest, PassesAreCapped) {
    TFileSizeRatios ratios;
    TFileSizeTargeting targeting(ratios, "100", kJpeg);
    std::int64_t pass = 0;
    const TRun run = RunPasses(targeting, {2000, 1500}, [&](TSize) { return 2 * 102400 + ++pass; });
    EXPECT_EQ(run.Verdict, TFileSizeVerdict::PassLimit);
    // Each pass wrote a larger file than the last: one more writes the
    // first pass's size again, the closest to the target.
    EXPECT_EQ(targeting.Pass(), kMaxFileSizePasses + 1);
    EXPECT_EQ(run.Sizes.back(), run.Sizes.front());
    EXPECT_EQ(ratios.FindFileSizeRatio(kJpeg, false)->NumSaves, 0);
}

TEST(FileSizeTargetingTest, FailedSaveEndsTheFile) {
    for (bool saved : {false, true}) {
        TFileSizeRatios ratios;
        TFileSizeTargeting targeting(ratios, "100", kJpeg);
        targeting.NextPassSize(2000, 1500);
        EXPECT_EQ(targeting.PassSaved(saved, 0), TFileSizeVerdict::SaveFailed);
        EXPECT_EQ(ratios.FindFileSizeRatio(kJpeg, false)->NumSaves, 0);
    }
}

TEST(FileSizeTargetingTest, RatioNeverReachesZero) {
    TFileSizeRatios ratios;
    ratios.LearnFileSizeRatio(kJpeg, true, 10000);
    TFileSizeTargeting targeting(ratios, "100", kJpeg);
    EXPECT_EQ(targeting.NextPassSize(2000, 1500), (TSize{3695, 2771}));
    // Round(5 / 102400 x 10000) is 0: the next pixel count would be infinite.
    ASSERT_EQ(targeting.PassSaved(true, 5), TFileSizeVerdict::AnotherPass);
    EXPECT_EQ(targeting.NextPassSize(2000, 1500), (TSize{4000, 3000}));
    EXPECT_EQ(targeting.Ratio(), 1);
    EXPECT_TRUE(targeting.Clamped());
}

TEST(FileSizeTargetingTest, BadTargetBoxIsReported) {
    TFileSizeRatios ratios;
    EXPECT_THROW(TFileSizeTargeting(ratios, "0", kJpeg), ETargetSizeError);
    EXPECT_THROW(TFileSizeTargeting(ratios, "-100", kJpeg), ETargetSizeError);
    EXPECT_THROW(TFileSizeTargeting(ratios, "1OO", kJpeg), base::EConvertError);
    // A strip that keeps no row at the target's pixel count.
    TFileSizeTargeting targeting(ratios, "1", kJpeg);
    EXPECT_THROW(targeting.NextPassSize(1000000, 1), ETargetSizeError);
}

TEST(FileSizeToleranceTest, WithinThreeKilobytesAndThreePercent) {
    struct Case {
        std::int64_t size, target;
        bool outside;
    };
    const Case cases[] = {
        {0, 102400, true},          {102400, 102400, false},         {102400 + 3072, 102400, false},
        {102400 + 3073, 102400, true}, {102400 - 3072, 102400, true},   {200000 + 3072, 200000, false},
        {200000 + 3073, 200000, true}, {200000 - 3072, 200000, false}, {10299, 10000, false},
        {10301, 10000, true},       {9709, 10000, false},            {9708, 10000, true},
    };
    for (const Case& c : cases) EXPECT_EQ(FileSizeOutsideTolerance(c.size, c.target), c.outside) << c.size;
}

TEST(FileSizeRatiosTest, LearningWeightsTheNewRatioAsFiveSaves) {
    TFileSizeRatios ratios;
    ratios.LearnFileSizeRatio(kJpeg, true, 300000);
    ratios.LearnFileSizeRatio(kJpeg, true, 200000);  // (300000 + 5 x 200000) / 6
    TFileSizeRatio row = *ratios.FindFileSizeRatio(kJpeg, false);
    EXPECT_EQ(row.Ratio, 216667);
    EXPECT_EQ(row.NumSaves, 2);

    // Halves go to the even neighbour: 33 / 6 = 5.5 and 39 / 6 = 6.5 both give 6.
    for (std::int32_t old : {3, 9}) {
        TFileSizeRatios halves;
        halves.LearnFileSizeRatio(kJpeg, true, old);
        halves.LearnFileSizeRatio(kJpeg, true, 6);
        EXPECT_EQ(halves.FindFileSizeRatio(kJpeg, false)->Ratio, 6) << old;
    }

    // Without a row and without adding, nothing is learned.
    TFileSizeRatios empty;
    empty.LearnFileSizeRatio(kJpeg, false, 5000);
    EXPECT_TRUE(empty.Rows().empty());
}

TEST(FileSizeRatiosTest, LearningOfAnOldRowDoesNotOverflow) {
    platform::TIniFile ini("");
    ini.SetText("[FILESIZERATIO]\nNum=1\nName0=JPEG Image\nColorFmt0=88\nQuality0=90\n"
                "Ratio0=2000000000\nSaves0=1000000\n");
    TFileSizeRatios ratios;
    ratios.LoadFileSizeRatios(ini);
    ratios.LearnFileSizeRatio(kJpeg, false, 1000000);
    const TFileSizeRatio row = *ratios.FindFileSizeRatio(kJpeg, false);
    EXPECT_EQ(row.Ratio, 1999990005);  // (10^6 x 2 x 10^9 + 5 x 10^6) / (10^6 + 5)
    EXPECT_EQ(row.NumSaves, kMaxFileSizeRatioSaves);
}

TEST(FileSizeRatiosTest, RowsMatchEveryField) {
    TFileSizeRatios ratios;
    TFileSizeRatioKey progressive = kJpeg;
    progressive.Progressive = true;
    TFileSizeRatioKey otherQuality = kJpeg;
    otherQuality.Quality = 80;
    TFileSizeRatioKey otherName = kJpeg;
    otherName.FormatName = "JPEG image";  // names compare exactly
    ratios.LearnFileSizeRatio(kJpeg, true, 1000);
    ratios.LearnFileSizeRatio(progressive, true, 2000);
    ratios.LearnFileSizeRatio(otherQuality, true, 3000);
    EXPECT_EQ(ratios.GetFileSizeRatio(kJpeg), 1000);
    EXPECT_EQ(ratios.GetFileSizeRatio(progressive), 2000);
    EXPECT_EQ(ratios.GetFileSizeRatio(otherQuality), 3000);
    EXPECT_FALSE(ratios.FindFileSizeRatio(otherName, false));
    EXPECT_EQ(ratios.GetFileSizeRatio(otherName), kDefaultFileSizeRatio);
    EXPECT_EQ(ratios.Rows().size(), 4u);

    // A long name is kept cut, and its key still finds the row.
    TFileSizeRatioKey longName = kJpeg;
    longName.FormatName = std::string(60, 'x');
    ratios.LearnFileSizeRatio(longName, true, 4000);
    ratios.LearnFileSizeRatio(longName, true, 4000);
    EXPECT_EQ(ratios.FindFileSizeRatio(longName, false)->FormatName.size(), kMaxFileSizeRatioName);
    EXPECT_EQ(ratios.FindFileSizeRatio(longName, false)->NumSaves, 2);
}

TEST(FileSizeRatiosTest, FullTableAnswersTheDefaultWithoutGrowing) {
    TFileSizeRatios ratios;
    TFileSizeRatioKey key = kJpeg;
    for (std::size_t i = 0; i < kMaxFileSizeRatioRows; ++i) {
        key.Quality = static_cast<std::int32_t>(i);
        ratios.LearnFileSizeRatio(key, true, 1234);
    }
    key.Quality = -1;
    EXPECT_EQ(ratios.GetFileSizeRatio(key), kDefaultFileSizeRatio);
    ratios.LearnFileSizeRatio(key, true, 1234);
    EXPECT_EQ(ratios.Rows().size(), kMaxFileSizeRatioRows);
}

TEST(FileSizeRatiosTest, SectionRoundTripsAndWritesOnlySetKeys) {
    TFileSizeRatios ratios;
    ratios.LearnFileSizeRatio(kJpeg, true, 150000);
    const TFileSizeRatioKey bmp{"Windows Bitmap", 87, 0, true, false, false};
    ratios.LearnFileSizeRatio(bmp, true, 2500000);
    const TFileSizeRatioKey jp2{"JPEG 2000 Image", 88, 0, false, true, false};
    ratios.GetFileSizeRatio(jp2);

    platform::TIniFile ini("");
    ratios.SaveFileSizeRatios(ini);
    const std::string text = ini.Text();
    EXPECT_NE(text.find("Num=3"), std::string::npos);
    EXPECT_NE(text.find("Quality0=90"), std::string::npos);
    EXPECT_EQ(text.find("Quality1"), std::string::npos);
    EXPECT_NE(text.find("RLE1=1"), std::string::npos);
    EXPECT_EQ(text.find("RLE0"), std::string::npos);
    EXPECT_EQ(text.find("Progressive"), std::string::npos);
    EXPECT_NE(text.find("Ratio2=400000"), std::string::npos);
    EXPECT_EQ(RowsReadBack(ini), ratios.Rows());
}

TEST(FileSizeRatiosTest, SavingReplacesKeysOfAnEarlierTable) {
    // Row 0 had quality 90; the new row 0 has none, and "Quality0" is not
    // written for it: the old key must not come back on the next load.
    platform::TIniFile ini("");
    ini.SetText("[FILESIZERATIO]\nNum=2\nName0=JPEG Image\nColorFmt0=88\nQuality0=90\nProgressive0=1\n"
                "Ratio0=1000\nSaves0=3\nName1=PNG\nRatio1=5\n");
    TFileSizeRatios ratios;
    ratios.LearnFileSizeRatio({"Targa Image", 88, 0, false, false, false}, true, 777);
    ratios.SaveFileSizeRatios(ini);
    EXPECT_EQ(RowsReadBack(ini), ratios.Rows());
}

TEST(FileSizeRatiosTest, MissingAndHostileKeysReadAsSafeValues) {
    platform::TIniFile ini("");
    ini.SetText("[FILESIZERATIO]\nNum=5\n"
                "Name0=JPEG Image\nColorFmt0=88\n"          // no Quality0, no Ratio0
                "Name1=PNG Image\nRatio1=0\nSaves1=-5\n"     // ratio 0, negative count
                "Name2=Bad\nColorFmt2=300\nRatio2=12\n"      // no such pixel format
                "Name3=Old\nRatio3=-7\nSaves3=2000000000\n"  // count beyond the cap
                "Name4=" + std::string(80, 'n') + "\n");
    TFileSizeRatios ratios;
    ratios.LoadFileSizeRatios(ini);
    const std::vector<TFileSizeRatio> rows = ratios.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (TFileSizeRatio{"JPEG Image", 88, 0, false, false, false, kDefaultFileSizeRatio, 0}));
    EXPECT_EQ(rows[1].Ratio, kDefaultFileSizeRatio);
    EXPECT_EQ(rows[1].NumSaves, 0);
    EXPECT_EQ(rows[2].FormatName, "Old");
    EXPECT_EQ(rows[2].Ratio, kDefaultFileSizeRatio);
    EXPECT_EQ(rows[2].NumSaves, kMaxFileSizeRatioSaves);
    EXPECT_EQ(rows[3].FormatName, std::string(kMaxFileSizeRatioName, 'n'));

    // A negative count once made the learning divide by zero.
    ratios.LearnFileSizeRatio({"PNG Image", 0, 0, false, false, false}, false, 9000);
    EXPECT_EQ(ratios.Rows()[1].Ratio, 9000);

    // A huge row count is read only as far as the table may grow, and a
    // load replaces what was there.
    ini.SetText("[FILESIZERATIO]\nNum=2000000000\n");
    ratios.LoadFileSizeRatios(ini);
    EXPECT_EQ(ratios.Rows().size(), kMaxFileSizeRatioRows);
    ini.SetText("");
    ratios.LoadFileSizeRatios(ini);
    EXPECT_TRUE(ratios.Rows().empty());
}

TEST(FileSizeRatiosTest, WorkersShareTheTable) {
    TFileSizeRatios ratios;
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&ratios, t] {
            TFileSizeRatioKey key = kJpeg;
            for (int i = 0; i < 500; ++i) {
                key.Quality = i % 4;
                ratios.LearnFileSizeRatio(key, true, 100000 + t);
                ratios.GetFileSizeRatio(key);
            }
        });
    for (std::thread& worker : workers) worker.join();
    const std::vector<TFileSizeRatio> rows = ratios.Rows();
    ASSERT_EQ(rows.size(), 4u);
    std::int32_t saves = 0;
    for (const TFileSizeRatio& row : rows) saves += row.NumSaves;
    EXPECT_EQ(saves, 8 * 500);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A photo of one of four kinds, 1200 x 900: a sky of gradients with light
// grain, foliage of strong noise, flat patches of many sizes over a
// gradient, and a woven texture.
imaging::TImageData VariedPhoto(int kind) {
    constexpr int w = 1200;
    constexpr int h = 900;
    imaging::TImageData photo;
    EXPECT_TRUE(imaging::CreateImageData(w, h, imaging::ifR8G8B8, photo));
    std::mt19937 rng(static_cast<std::uint32_t>(kind) + 1);
    std::uniform_int_distribution<int> noise(-128, 127);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int grain = noise(rng);
            int v[3] = {};
            switch (kind) {
                case 0: v[0] = 90 + x / 10 + grain / 16; v[1] = 140 + y / 12; v[2] = 220 - y / 8 + grain / 16; break;
                case 1: v[0] = 60 + grain / 2; v[1] = 120 + noise(rng) / 2; v[2] = 40 + grain / 3; break;
                case 2: {
                    const int patch = (x / (10 + (y / 100) * 15) + y / (8 + (x / 150) * 10)) % 5;
                    v[0] = patch * 50; v[1] = 255 - patch * 40; v[2] = patch == 2 ? x * 255 / w : 128;
                    break;
                }
                default: {
                    const double weave = std::sin(x * 0.35) * std::sin(y * 0.41);
                    v[0] = 128 + static_cast<int>(90 * weave) + grain / 8; v[1] = 100; v[2] = 128 - static_cast<int>(60 * weave);
                    break;
                }
            }
            for (int c = 0; c < 3; ++c)
                photo.Bits[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v[c], 0, 255));
        }
    }
    return photo;
}

// The passes of each file of a run: every pass begins by loading the
// source, which the worker's row shows under the file's name.
class TPassCounter : public platform::ui::IFormObserver {
public:
    TPassCounter(const platform::ui::TComponent& name, const platform::ui::TComponent& status)
        : m_name(name), m_status(status) {}
    void PropertyChanged(platform::ui::TComponent& component, platform::ui::TProp prop) override {
        if (&component == &m_status && prop == platform::ui::TProp::Caption && component.Caption() == "Loading")
            ++Passes[m_name.Caption()];
    }
    void ComponentAdded(platform::ui::TComponent&) override {}

    std::map<std::string, int> Passes;

private:
    const platform::ui::TComponent& m_name;
    const platform::ui::TComponent& m_status;
};

// Real photos through a real run, decoded, resized and encoded pass after
// pass to a size the learned ratio and its first correction miss: every
// file needs the search of the later passes, and each ends within the
// tolerance. Corrected by the last size alone, the woven photo, whose
// file size swings with the aliasing of its weave, never gets there.
using batchtest::BatchRunTest;

TEST_F(BatchRunTest, FileSizeModeBringsVariedPhotosToTheirSize) {
    imaging::InitImagingLibrary();
    form->Batch.Registry = &imaging::FormatRegistry();
    form->cmbResampleTo.SetItemIndex(5);
    form->edFileSize.SetText("6");
    const std::vector<std::string> names = {"sky.jpg", "foliage.jpg", "patches.jpg", "woven.jpg"};
    for (std::size_t kind = 0; kind < names.size(); ++kind) {
        ASSERT_TRUE(imaging::SaveImageToFile(src + "/" + names[kind], VariedPhoto(static_cast<int>(kind))));
        ListSource(src + "/" + names[kind]);
    }
    TPassCounter counter(*form->lbThreadText[0], *form->lbThreadText2[0]);
    form->SetObserver(&counter);
    Run();
    form->SetObserver(nullptr);
    EXPECT_TRUE(WorkerBoxes().empty());
    for (const std::string& name : names) {
        const std::int64_t size = platform::GetFileSizeBytes(Target(name));
        EXPECT_FALSE(FileSizeOutsideTolerance(size, 6 * 1024)) << name << ": " << size << " bytes";
        EXPECT_GE(counter.Passes[name], 3) << name;
    }
}

}  // namespace
}  // namespace app

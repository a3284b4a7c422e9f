#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

#include "imaging/formats/jpeg.h"
#include "imaging/image_data.h"
#include "imaging/options.h"
#include "imaging/startup.h"

namespace {

using namespace imaging;

// Option variables must outlive the process-wide table, as a format object's fields do.
TOptionVariable gFirst56{1};
TOptionVariable gSecond56{2};
TOptionVariable gBeyond{5};
TOptionVariable gLate{7};
TOptionVariable gStrictAtStart{50};
TOptionVariable gLenient{500};
TOptionVariable gStrict{3};
TOptionVariable gRunFirst{0};
TOptionVariable gRunSecond{0};

// Values outside 0..10 are not this owner's: they become 5.
std::int32_t ZeroToTenOrFive(std::int32_t value) { return value >= 0 && value <= 10 ? value : 5; }

// Tests change process-wide options; each puts the library's own back.
class ImagingOptions : public testing::Test {
protected:
    void SetUp() override {
        InitImagingLibrary();
        for (std::size_t i = 0; i < m_saved.size(); ++i)
            m_saved[i] = GetImagingOption(OptionColorReductionMask + static_cast<std::int32_t>(i));
    }
    void TearDown() override {
        for (std::size_t i = 0; i < m_saved.size(); ++i)
            SetImagingOption(OptionColorReductionMask + static_cast<std::int32_t>(i), m_saved[i]);
    }

private:
    std::array<std::int32_t, 5> m_saved{};
};

TEST_F(ImagingOptions, LibraryOptionsHaveTheirDefaultsAndIdempotentStartUp) {
    InitImagingLibrary();
    EXPECT_EQ(255, GetImagingOption(OptionColorReductionMask));
    EXPECT_EQ(0, GetImagingOption(OptionLoadOverrideFormat));
    EXPECT_EQ(0, GetImagingOption(OptionSaveOverrideFormat));
    EXPECT_EQ(1, GetImagingOption(OptionSamplingFilter));
    EXPECT_EQ(128, GetImagingOption(OptionBinaryThreshold));
}

TEST_F(ImagingOptions, SetValidatesTheLibraryOptions) {
    struct Case {
        std::int32_t id, value, stored;
    };
    for (const Case& c : {Case{128, 300, 255}, Case{128, -1, 0}, Case{128, 15, 15}, Case{131, -4, 0},
                          Case{131, 12, 9}, Case{131, 3, 3}, Case{129, 7, 0}, Case{129, 88, 88},
                          Case{129, 1, 1}, Case{129, 344, 0}, Case{130, -160, 0}, Case{130, 206, 206},
                          Case{132, 1000, 1000}}) {
        EXPECT_TRUE(SetImagingOption(c.id, c.value));
        EXPECT_EQ(c.stored, GetImagingOption(c.id)) << c.id << " <- " << c.value;
    }
}

// Between two saves the table must already hold what a save will use: the
// quality is corrected when set, not by the next save.
TEST_F(ImagingOptions, JpegQualityIsCorrectedWhenSet) {
    struct Case {
        std::int32_t value, stored;
    };
    for (const Case& c : {Case{0, 90}, Case{101, 90}, Case{-5, 90}, Case{1, 1}, Case{100, 100}, Case{55, 55}}) {
        EXPECT_TRUE(SetImagingOption(OptionJpegQuality, c.value)) << c.value;
        EXPECT_EQ(c.stored, GetImagingOption(OptionJpegQuality)) << c.value;
    }
    SetImagingOption(OptionJpegQuality, kDefaultJpegQuality);
}

TEST_F(ImagingOptions, ValidatorGuardsRegistrationSetAndPop) {
    // An invalid value in the variable is corrected as it is registered.
    ASSERT_TRUE(RegisterImagingOption(600, &gStrictAtStart, ZeroToTenOrFive));
    EXPECT_EQ(5, GetImagingOption(600));
    EXPECT_TRUE(SetImagingOption(600, 11));
    EXPECT_EQ(5, gStrictAtStart.load());
    EXPECT_TRUE(SetImagingOption(600, 10));
    EXPECT_EQ(10, gStrictAtStart.load());

    // A value saved for a lenient owner is not handed unchecked to a
    // stricter one that took the id over before the pop.
    ASSERT_TRUE(RegisterImagingOption(601, &gLenient));
    ASSERT_TRUE(PushImagingOptions());
    ASSERT_TRUE(RegisterImagingOption(601, &gStrict, ZeroToTenOrFive));
    ASSERT_TRUE(SetImagingOption(601, 7));
    ASSERT_TRUE(PopImagingOptions());
    EXPECT_EQ(5, gStrict.load());
    EXPECT_EQ(500, gLenient.load());
}

TEST_F(ImagingOptions, UnregisteredIdsAnswerFalseOrTheInvalidValue) {
    EXPECT_EQ(static_cast<std::int32_t>(0x80000001u), kInvalidOptionValue);
    for (std::int32_t id : {-1, 0, 127, 4000}) {
        EXPECT_FALSE(SetImagingOption(id, 1)) << id;
        EXPECT_EQ(kInvalidOptionValue, GetImagingOption(id)) << id;
    }
    EXPECT_FALSE(RegisterImagingOption(-1, &gFirst56));
}

TEST_F(ImagingOptions, LaterRegistrationOfAnIdWins) {
    ASSERT_TRUE(RegisterImagingOption(56, &gFirst56));
    ASSERT_TRUE(RegisterImagingOption(56, &gSecond56));
    EXPECT_TRUE(SetImagingOption(56, 9));
    EXPECT_EQ(9, gSecond56.load());
    EXPECT_EQ(1, gFirst56.load());
}

TEST_F(ImagingOptions, StackRestoresValuesAndNeverShrinksTheTable) {
    ASSERT_LE(ImagingOptionTableLength(), 999u);
    ASSERT_TRUE(PushImagingOptions());
    ASSERT_TRUE(SetImagingOption(OptionColorReductionMask, 0x0F));
    ASSERT_TRUE(RegisterImagingOption(999, &gBeyond));
    EXPECT_EQ(1255u, ImagingOptionTableLength());
    ASSERT_TRUE(SetImagingOption(999, 6));
    ASSERT_TRUE(PopImagingOptions());
    EXPECT_EQ(255, GetImagingOption(OptionColorReductionMask));
    // Registered after the push: still registered, value kept, table as long.
    EXPECT_EQ(1255u, ImagingOptionTableLength());
    EXPECT_EQ(6, GetImagingOption(999));

    // An option registered after a push below the saved length keeps its value too.
    ASSERT_TRUE(PushImagingOptions());
    ASSERT_TRUE(RegisterImagingOption(500, &gLate));
    ASSERT_TRUE(PopImagingOptions());
    EXPECT_EQ(7, GetImagingOption(500));
}

TEST_F(ImagingOptions, EightLevelsThenPushFailsAndEmptyPopFails) {
    EXPECT_FALSE(PopImagingOptions());
    for (int level = 0; level < kOptionStackDepth; ++level) {
        ASSERT_TRUE(PushImagingOptions()) << level;
        ASSERT_TRUE(SetImagingOption(OptionBinaryThreshold, level));
    }
    EXPECT_FALSE(PushImagingOptions());  // the ninth
    EXPECT_EQ(7, GetImagingOption(OptionBinaryThreshold));
    for (int level = kOptionStackDepth - 1; level >= 0; --level) {
        ASSERT_TRUE(PopImagingOptions()) << level;
        EXPECT_EQ(level == 0 ? 128 : level - 1, GetImagingOption(OptionBinaryThreshold));
    }
    EXPECT_FALSE(PopImagingOptions());
}

// A thread's own values win for that thread alone over what any thread
// sets in the table, also for a variable whose id a later registration took
// over; they pass the id's validator, and an inner scope wins until it ends.
TEST_F(ImagingOptions, AThreadsOwnValuesWinForItAlone) {
    ASSERT_TRUE(RegisterImagingOption(240, &gRunFirst));
    ASSERT_TRUE(RegisterImagingOption(240, &gRunSecond, ZeroToTenOrFive));
    const TImagingOptionValue run[] = {{240, 8}};
    const TImagingOptionValue inner[] = {{240, 99}};  // not the owner's: 5
    {
        const TThreadImagingOptions scope(run);
        ASSERT_TRUE(SetImagingOption(240, 2));
        EXPECT_EQ(8, ReadImagingOption(gRunFirst));
        EXPECT_EQ(8, ReadImagingOption(gRunSecond));
        std::int32_t otherThread = 0;
        std::thread([&otherThread] { otherThread = ReadImagingOption(gRunSecond); }).join();
        EXPECT_EQ(2, otherThread);
        {
            const TThreadImagingOptions nested(inner);
            EXPECT_EQ(5, ReadImagingOption(gRunSecond));
        }
        EXPECT_EQ(8, ReadImagingOption(gRunSecond));
    }
    EXPECT_EQ(2, ReadImagingOption(gRunSecond));
}

}  // namespace

#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_support.h"

namespace {

TEST(RunProgramTest, ArgumentsArriveWholeAndTheExitCodeAndOutputComeBack) {
    testsupport::TempDir dir;
    // Blanks, quotes and a semicolon: nothing is split or taken by a shell.
    const std::string odd = "two words \"quoted\"; $HOME";
    const platform::TProgramResult result = platform::RunProgram(
        "sh", {"-c", "printf '%s|' \"$1\" \"$(pwd)\"; echo oops >&2; exit 3", "sh", odd}, dir.Path().string());
    EXPECT_TRUE(result.Started);
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Output, odd + "|" + dir.Path().string() + "|oops\n");
}

TEST(RunProgramTest, AMissingProgramIsNotStartedAndAHangingOneIsEnded) {
    const platform::TProgramResult missing = platform::RunProgram("/nonexistent/quorvane-tool", {}, "");
    EXPECT_FALSE(missing.Started);
    EXPECT_NE(missing.Output.find("/nonexistent/quorvane-tool"), std::string::npos);

    const auto start = std::chrono::steady_clock::now();
    const platform::TProgramResult hanging = platform::RunProgram("sleep", {"30"}, "", 200);
    EXPECT_TRUE(hanging.Started);
    EXPECT_EQ(hanging.ExitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // Its output closed, the program still runs: it is ended all the same.
    const platform::TProgramResult quiet = platform::RunProgram("sh", {"-c", "exec >&- 2>&-; sleep 30"}, "", 200);
    EXPECT_EQ(quiet.ExitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // Output beyond what is kept does not hold the program up.
    const platform::TProgramResult chatty = platform::RunProgram("sh", {"-c", "yes | head -c 100000"}, "");
    EXPECT_EQ(chatty.ExitCode, 0);
    EXPECT_EQ(chatty.Output.size(), 8192u);
}

}  // namespace

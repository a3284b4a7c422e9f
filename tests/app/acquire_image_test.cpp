/*
 * Drives the scanning component through whole sessions against a fake manager that plays scripted
 * pages and records every call it gets. A test queues sources and sessions, opens manager and
 * source, lets acquirebmp hand finished pages to a callback, then compares the recorded calls, the
 * reported errors and the page bytes. The fixture checks after each of its tests that no block of
 * global memory stays alive and that the fake saw no call out of order. Two further tests need no
 * session: one covers loading the manager, the other the file header that BitmapFileFromDib puts
 * before a bitmap.
 */
#include "app/scanner/acquire_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/exception.h"
#include "platform/twain/global_memory.h"
#include "tests/support/fake_twain.h"
#include "tests/support/page_formats.h"

namespace {

using namespace testsupport;
namespace tw = platform::twain;
using Strings = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// One report of OnTwainError. The defaulted equality lets tests compare whole vectors, so a
// missing, repeated or misplaced report fails as well as a wrong code.
struct TError {
    int Step;
    int Code;
    bool operator==(const TError&) const = default;
};

// A manager, the component speaking to it, and what the component reported.
struct TBench {
    // The handler captures this bench, so a bench has to stay where it was built: in a copy,
    // reports would still go to the errors of the first one.
    TBench() {
        twain.OnTwainError = [this](app::TAcquireImage&, int step, int code) { errors.push_back({step, code}); };
    }
    /// Loads the manager, opens it and opens the source of that name;
    /// answers the first result that is not success.
    int OpenByName(const std::string& name) {
        // loadTwainModule answers only yes or no, so -1 marks a manager that did not load; the
        // later steps answer their own result codes.
        if (!twain.loadTwainModule()) return -1;
        int result = twain.openSourceManager();
        if (result == 0) result = twain.selectSource(name);
        if (result == 0) result = twain.openSource();
        return result;
    }

    // The order matters: twain is built from manager and pump, so both are declared before it and
    // outlive it.
    TFakeTwainManager manager;
    TCountingPump pump;
    app::TAcquireImage twain{manager.Module(), pump};
    std::vector<TError> errors;
};

class AcquireImageTest : public testing::Test {
protected:
    // Leaks are judged by the difference from this count, so blocks alive before the test do not
    // matter.
    void SetUp() override { blocksBefore = tw::GlobalBlocksAlive(); }
    void TearDown() override {
        // Unloading comes before the checks because a test may end with its source still open;
        // only after the closing calls are the block count and the sequence errors final.
        twain.unloadTwainModule();
        EXPECT_EQ(tw::GlobalBlocksAlive(), blocksBefore) << "blocks of global memory were not freed";
        EXPECT_EQ(manager.SequenceErrors, Strings{});
    }

    /// One source with these sessions; the user picks it in the dialog.
    void OneSource(std::vector<TFakeSession> sessions) {
        // The same name stands in both lists, so the dialog's scripted answer names a source the
        // later search can find.
        manager.Sources.push_back({"Flatbed 3000", {sessions.begin(), sessions.end()}});
        manager.UserChoices.push_back("Flatbed 3000");
    }
    /// The way a page is scanned: manager, chosen source, opened, acquired.
    int OpenAndAcquire() {
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // answering int does not allow.
        EXPECT_TRUE(twain.loadTwainModule());
        EXPECT_EQ(twain.openSourceManager(), 0);
        // The dialog yields just a name. selectSource then looks it up in the manager's list,
        // which is why GETFIRST follows USERSELECT in the recorded calls.
        const std::string name = twain.GetSource(false);
        EXPECT_EQ(twain.selectSource(name), 0);
        EXPECT_EQ(twain.openSource(), 0);
        return twain.acquirebmp([this](Bytes file) {
            pages.push_back(std::move(file));
            return true;
        });
    }
    /// The calls from the transfer count on (opening is the same every time).
    Strings CallsAfterOpening() const {
        // Matched by prefix, since the count follows the words. The first match is taken, so with
        // two sessions in one test this has to be called before the second one opens.
        auto at = std::find_if(manager.Calls.begin(), manager.Calls.end(),
                               [](const std::string& c) { return c.starts_with("SET XFERCOUNT"); });
        // The list starts after the SET XFERCOUNT call itself; it is empty when no count was ever
        // set.
        return Strings(at == manager.Calls.end() ? at : at + 1, manager.Calls.end());
    }

    TBench bench;
    // Short names for the bench's members. They refer into bench, which therefore has to be
    // declared first.
    TFakeTwainManager& manager = bench.manager;
    app::TAcquireImage& twain = bench.twain;
    std::vector<TError>& errors = bench.errors;
    TCountingPump& pump = bench.pump;
    std::vector<Bytes> pages;
    std::size_t blocksBefore = 0;
};

TEST_F(AcquireImageTest, OnePageFollowsTheProtocolAndComesOutAsABitmapFile) {
    // The arguments are width, height and a seed that ends up in the red byte of the pixels: here
    // 5 x 3 pixels with seed 9.
    OneSource({TFakeSession{{TFakePage{MakeDib(5, 3, 9)}}}});
    EXPECT_EQ(OpenAndAcquire(), 0);
    EXPECT_EQ(twain.closeTwainSession(), 0);

    // A count of -1 asks for as many pages as the source has. acquirebmp ends with ENDXFER; the
    // last three calls come from closeTwainSession, which undoes the opening in reverse: source
    // disabled, source closed, manager closed.
    const Strings expected{"OPENDSM",  "USERSELECT", "GETFIRST",   "OPENDS Flatbed 3000", "SET XFERCOUNT -1",
                           "ENABLEDS", "XFERREADY",  "NATIVEXFER", "ENDXFER",             "DISABLEDS",
                           "CLOSEDS",  "CLOSEDSM"};
    EXPECT_EQ(manager.Calls, expected);
    EXPECT_EQ(manager.App.ProtocolMajor, 1);
    EXPECT_EQ(manager.App.ProtocolMinor, 8);
    EXPECT_EQ(tw::TW_UINT32{manager.App.SupportedGroups}, tw::DG_IMAGE);  // a copy: the field is packed
    EXPECT_STREQ(manager.App.Version.Info, "Twain Freeware Component");
    EXPECT_STREQ(manager.App.ProductName, "none");
    EXPECT_EQ(manager.ShowUI, 0xFFFF);
    // The messages the source let pass went on to the program.
    EXPECT_EQ(pump.Dispatched, 2);
    EXPECT_EQ(twain.getSourceInfo().ProductName, "Flatbed 3000");
    EXPECT_EQ(twain.getSourceInfo().TwainProtocolSupported, "1.8");
    EXPECT_EQ(errors, std::vector<TError>{});

    ASSERT_EQ(pages.size(), 1u);
    imaging::TDynImageDataArray images;
    // Decoding the page with the imaging library shows that the added file header fits the pixels,
    // beyond the bytes merely having arrived.
    ASSERT_TRUE(testsupport::TLibraryBitmap::Library().LoadFromMemory(
        pages[0].data(), static_cast<std::int64_t>(pages[0].size()), images));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Width, 5);
    EXPECT_EQ(images[0].Height, 3);
    // Row 2 from the top, pixel 4: (B, G, R) = (4, 2, 9).
    const std::uint8_t* pixel = images[0].Bits.data() + (2 * 5 + 4) * 3;
    // This is the last of the 15 pixels, at byte (2 * 5 + 4) * 3 = 42. Blue holds the column and
    // green the row, so a flipped picture or wrongly skipped row padding would change the values.
    EXPECT_EQ(Bytes(pixel, pixel + 3), (Bytes{4, 2, 9}));
}

TEST_F(AcquireImageTest, AFeederHandsOverEveryPendingPage) {
    OneSource({TFakeSession{{TFakePage{MakeDib(2, 2, 1)}, TFakePage{MakeDib(2, 2, 2)}, TFakePage{MakeDib(2, 2, 3)}}}});
    EXPECT_EQ(OpenAndAcquire(), 0);
    // Each page repeats XFERREADY, NATIVEXFER, ENDXFER, while the source is enabled just once.
    const Strings expected{"ENABLEDS", "XFERREADY", "NATIVEXFER", "ENDXFER", "XFERREADY", "NATIVEXFER",
                           "ENDXFER",  "XFERREADY", "NATIVEXFER", "ENDXFER"};
    EXPECT_EQ(CallsAfterOpening(), expected);
    ASSERT_EQ(pages.size(), 3u);
    // Byte 14 + 40 + 2 = 56 lies past the file header and the info header, on the red byte of the
    // first stored pixel.
    for (std::uint8_t i = 0; i < 3; ++i) {
        // The seed byte of the first pixel tells the pages apart.
        EXPECT_EQ(pages[i][14 + 40 + 2], i + 1) << "page " << int(i + 1);
    }
}

TEST_F(AcquireImageTest, AFailedOrCancelledTransferKeepsEarlierPagesAndFreesItsBlock) {
    struct Case {
        const char* name;
        TFakePage second;
        int result;
        Strings after;  // calls after the first page's ENDXFER
    };
    // A failure makes the component ask for STATUS and answer the condition added to
    // kTwainConditionBase, with no ENDXFER for that page. A cancel is answered as the plain return
    // code and still needs its ENDXFER. In both cases RESET drops the third page, which is still
    // pending.
    const Case cases[] = {
        {"failure with a condition", {MakeDib(2, 2, 2), tw::TWRC_FAILURE, tw::TWCC_LOWMEMORY},
         app::kTwainConditionBase + tw::TWCC_LOWMEMORY, {"XFERREADY", "NATIVEXFER", "STATUS", "RESET"}},
        {"cancel with pages still pending", {MakeDib(2, 2, 2), tw::TWRC_CANCEL},
         tw::TWRC_CANCEL, {"XFERREADY", "NATIVEXFER", "ENDXFER", "RESET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bench of its own gives each case a fresh call record. The fixture's block count still
        // covers it, as the bench is gone before TearDown.
        TBench b;
        b.manager.Sources.push_back(
            {"Feeder", {TFakeSession{{TFakePage{MakeDib(2, 2, 1)}, c.second, TFakePage{MakeDib(2, 2, 3)}}}}});
        ASSERT_EQ(b.OpenByName("Feeder"), 0);
        int kept = 0;
        EXPECT_EQ(b.twain.acquirebmp([&](Bytes) {
            ++kept;
            return true;
        }),
                  c.result);
        EXPECT_EQ(kept, 1);
        const auto first = std::find(b.manager.Calls.begin(), b.manager.Calls.end(), "ENDXFER");
        // Has to stop the test here: first + 1 below would step past the end if no transfer had
        // ended.
        ASSERT_NE(first, b.manager.Calls.end());
        EXPECT_EQ(Strings(first + 1, b.manager.Calls.end()), c.after);
        // The reported code equals the answered one, and it is reported exactly once.
        EXPECT_EQ(b.errors, (std::vector<TError>{{app::tsTransfer, c.result}}));
        b.twain.unloadTwainModule();
        EXPECT_EQ(b.manager.SequenceErrors, Strings{});
        EXPECT_EQ(b.manager.Unloads, 1);
    }
}

TEST_F(AcquireImageTest, FailuresAnswerTheirConditionAndTheirStep) {
    struct Case {
        const char* name;
        std::pair<tw::TW_UINT16, tw::TW_UINT16> call;
        int step;
    };
    const Case cases[] = {
        {"opening the manager", {tw::DAT_PARENT, tw::MSG_OPENDSM}, app::tsOpenManager},
        {"opening the source", {tw::DAT_IDENTITY, tw::MSG_OPENDS}, app::tsOpenSource},
        {"enabling the source", {tw::DAT_USERINTERFACE, tw::MSG_ENABLEDS}, app::tsEnableSource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBench b;
        b.manager.Sources.push_back({"Flatbed", {TFakeSession{{TFakePage{MakeDib(2, 2, 1)}}}}});
        // Makes the fake fail the call with this data type and message, giving this condition.
        b.manager.FailOnce[c.call] = tw::TWCC_OPERATIONERROR;
        int result = b.OpenByName("Flatbed");
        // Opening already fails in the first two cases. Enabling happens inside acquirebmp, so the
        // third case gets its failure only here.
        if (result == 0) result = b.twain.acquirebmp([](Bytes) { return true; });
        EXPECT_EQ(result, app::kTwainConditionBase + tw::TWCC_OPERATIONERROR);
        EXPECT_EQ(b.errors, (std::vector<TError>{{c.step, result}}));
        // Only what was opened is closed again.
        b.twain.unloadTwainModule();
        EXPECT_EQ(b.manager.SequenceErrors, Strings{});
        // State 1 in the TWAIN protocol is the one before the manager is loaded.
        EXPECT_EQ(b.manager.State, 1);
    }
}

TEST_F(AcquireImageTest, ARememberedSourceNoLongerListedEndsTheSearchWithItsAnswer) {
    manager.Sources = {{"Camera", {}}, {"Flatbed", {}}};
    ASSERT_TRUE(twain.loadTwainModule());
    ASSERT_EQ(twain.openSourceManager(), 0);
    EXPECT_EQ(twain.selectSource("Flatbed 3000"), tw::TWRC_ENDOFLIST);
    // GETFIRST gives Camera, the first GETNEXT gives Flatbed and the second reaches the end.
    // "Flatbed" is not taken for "Flatbed 3000", so the whole name has to match.
    EXPECT_EQ(manager.Calls, (Strings{"OPENDSM", "GETFIRST", "GETNEXT", "GETNEXT"}));
    EXPECT_EQ(errors, (std::vector<TError>{{app::tsSourceIdentity, tw::TWRC_ENDOFLIST}}));
    EXPECT_EQ(twain.GetSources(), (Strings{"Camera", "Flatbed"}));
}

TEST_F(AcquireImageTest, CancelledDialogsGiveNoSourceAndNoPage) {
    // The manager's selection dialog: no name.
    manager.Sources.push_back({"Flatbed 3000", {TFakeSession{}}});
    manager.UserChoices.push_back(std::nullopt);
    ASSERT_TRUE(twain.loadTwainModule());
    ASSERT_EQ(twain.openSourceManager(), 0);
    EXPECT_EQ(twain.GetSource(false), "");

    // The source's own window closed without a page.
    ASSERT_EQ(twain.selectSource("Flatbed 3000"), 0);
    ASSERT_EQ(twain.openSource(), 0);
    EXPECT_EQ(twain.acquirebmp([this](Bytes file) {
        pages.push_back(std::move(file));
        return true;
    }),
              tw::TWRC_CANCEL);
    EXPECT_TRUE(pages.empty());
    // No transfer had begun, so neither ENDXFER nor RESET may follow the source's request to
    // close.
    EXPECT_EQ(CallsAfterOpening(), (Strings{"ENABLEDS", "CLOSEDSREQ"}));
}

TEST_F(AcquireImageTest, ASourceThatKeepsItsOwnCountIsReadBackAndItsBlockFreed) {
    TFakeSession session{{TFakePage{MakeDib(2, 2, 1)}}};
    // With this answer the source has accepted the request but may have set another value, so the
    // component has to read the count back.
    session.XferCountAnswer = tw::TWRC_CHECKSTATUS;
    OneSource({session});
    EXPECT_EQ(OpenAndAcquire(), 0);
    const auto set = std::find(manager.Calls.begin(), manager.Calls.end(), "SET XFERCOUNT -1");
    ASSERT_NE(set, manager.Calls.end());
    EXPECT_EQ(*(set + 1), "GET XFERCOUNT");
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(AcquireImageTest, APageNotWantedOrNotABitmapDropsTheRest) {
    // Eight bytes are fewer than even the 12-byte core header, so no bitmap file can be made of
    // them.
    const Bytes notADib{1, 2, 3, 4, 5, 6, 7, 8};
    OneSource({TFakeSession{{TFakePage{MakeDib(2, 2, 1)}, TFakePage{MakeDib(2, 2, 2)}}},
               TFakeSession{{TFakePage{notADib}, TFakePage{MakeDib(2, 2, 4)}}}});
    ASSERT_EQ(bench.OpenByName("Flatbed 3000"), 0);
    int taken = 0;
    // Answering false ends the scan without an error: the result is 0, the page in hand still gets
    // its ENDXFER, and RESET drops the second one.
    EXPECT_EQ(twain.acquirebmp([&](Bytes) {
        ++taken;
        return false;
    }),
              0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(CallsAfterOpening(), (Strings{"ENABLEDS", "XFERREADY", "NATIVEXFER", "ENDXFER", "RESET"}));
    // Closes source and manager, so that the next opening starts afresh and gets the second
    // session.
    twain.closeTwainSession();

    ASSERT_EQ(bench.OpenByName("Flatbed 3000"), 0);
    EXPECT_THROW(twain.acquirebmp([](Bytes) { return true; }), base::Exception);
    // The pending page is dropped before the exception leaves acquirebmp, and the session can
    // still be closed normally afterwards.
    EXPECT_EQ(manager.Calls.back(), "RESET");
    EXPECT_EQ(twain.closeTwainSession(), 0);
}

TEST(TwainModuleTest, AMissingManagerOrEntryLoadsNothing) {
    TFakeTwainManager manager;
    manager.LibraryPresent = false;
    TCountingPump pump;
    app::TAcquireImage twain{manager.Module(), pump};
    EXPECT_FALSE(twain.loadTwainModule());
    // Opening without a loaded manager has to answer a failure instead of calling through a
    // missing entry.
    EXPECT_EQ(twain.openSourceManager(), tw::TWRC_FAILURE);

    // The system's loader: no such library, and a library without the entry.
    EXPECT_FALSE(tw::SystemTwainModule({"libquorvane-no-such-manager.so"})->Load());
    EXPECT_FALSE(tw::SystemTwainModule({"libm.so.6"})->Load());
}

TEST(BitmapFileFromDibTest, TheFileHeaderPointsPastHeaderMasksAndColours) {
    const auto dib = [](std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression, std::uint32_t used,
                        std::size_t size) {
        // All other fields stay zero. The core header has 16-bit sizes, which puts its bit count
        // at offset 10; the longer headers have it at 14, with compression at 16 and the number of
        // colours used at 32.
        Bytes b(size);
        std::memcpy(b.data(), &headerSize, 4);
        if (headerSize == 12) {
            std::memcpy(b.data() + 10, &bits, 2);
        } else {
            std::memcpy(b.data() + 14, &bits, 2);
            std::memcpy(b.data() + 16, &compression, 4);
            std::memcpy(b.data() + 32, &used, 4);
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes dib;
        std::uint32_t pixelsAt;  // 0: refused
    };
    // A colour takes 4 bytes, so 8 bits give 256 * 4 = 1024. Compression 3 adds three 4-byte masks
    // after a 40-byte header, while a version 5 header holds them itself. Core header colours take
    // 3 bytes, so 1 bit gives 2 * 3 = 6.
    const Case cases[] = {
        {"24 bits", dib(40, 24, 0, 0, 100), 14 + 40},
        {"8 bits, full palette", dib(40, 8, 0, 0, 40 + 1024 + 4), 14 + 40 + 1024},
        {"4 bits, 3 colours used", dib(40, 4, 0, 3, 40 + 12 + 4), 14 + 40 + 12},
        {"16 bits with masks", dib(40, 16, 3, 0, 40 + 12 + 4), 14 + 40 + 12},
        {"32 bits, version 5 header", dib(124, 32, 3, 0, 124 + 4), 14 + 124},
        {"core header, 1 bit", dib(12, 1, 0, 0, 12 + 6 + 4), 14 + 12 + 6},
        {"too short for a header", Bytes{40, 0}, 0},
        {"unknown header size", dib(41, 24, 0, 0, 100), 0},
        {"header cut short", dib(124, 24, 0, 0, 100), 0},
        {"no pixels per bit count", dib(40, 0, 0, 0, 100), 0},
        {"more colours than 8 bits hold", dib(40, 8, 0, 257, 40 + 257 * 4), 0},
        {"colour table cut short", dib(40, 8, 0, 0, 40 + 1000), 0},
        {"huge colour count for 24 bits", dib(40, 24, 0, 0xFFFFFFFF, 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Among the refused, 0xFFFFFFFF colours matter most: times 4 and plus 40 in 32-bit
        // arithmetic wraps round to 36, which would seem to fit into the 100 bytes.
        if (c.pixelsAt == 0) {
            EXPECT_THROW(app::BitmapFileFromDib(c.dib), base::Exception);
            continue;
        }
        const Bytes file = app::BitmapFileFromDib(c.dib);
        ASSERT_EQ(file.size(), c.dib.size() + 14);
        std::uint32_t size = 0, at = 0;
        // The file header keeps the file's size at offset 2 and the start of the pixels at offset
        // 10.
        std::memcpy(&size, file.data() + 2, 4);
        std::memcpy(&at, file.data() + 10, 4);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(size, file.size());
        EXPECT_EQ(at, c.pixelsAt);
        EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), file.begin() + 14));
    }
}

}  // namespace

/*
 * Checks the fixed-layout byte block built from a machine's page size, processor count, names and
 * hardware identifier. One test fills in known values and reads them back at their offsets,
 * another feeds in malformed machine ids, and the last compares two blocks built from the running
 * machine.
 */
#include "platform/install_id.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

std::u16string TextAt(const TSystemInformationBlock& block, std::size_t offset, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        // Units are stored low byte first: F6 00 reads as U+00F6, the "ö" of "höst".
        const char16_t unit = static_cast<char16_t>(block[offset + 2 * i] | (block[offset + 2 * i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

TEST(InstallIdBlock, FieldsStandAtTheirOffsets) {
    TSystemInformation info;
    info.PageSize = 4096;
    info.NumberOfProcessors = 3;
    info.ComputerName = "höst";
    info.UserName = std::string(60, 'u');  // longer than its field
    info.HardwareProfileGuid = HardwareProfileGuidFromMachineId("0123456789abcdef0123456789ABCDEF\n");
    const TSystemInformationBlock block = BuildSystemInformationBlock(info);

    // 4096 is 0x1000, so byte 4 holds 0x00 and byte 5 holds 0x10.
    EXPECT_EQ(block[4] | (block[5] << 8), 4096);
    EXPECT_EQ(block[16], 0x07);  // one mask bit per processor
    EXPECT_EQ(block[20], 3);
    EXPECT_EQ(TextAt(block, kComputerNameOffset, kNameUnits), u"höst");
    EXPECT_EQ(TextAt(block, kUserNameOffset, kNameUnits), std::u16string(39, u'u'));
    // 39 units of two bytes fill bytes 0 to 77 of the field.
    EXPECT_EQ(block[kUserNameOffset + 78], 0);  // the cut name still ends in a zero
    EXPECT_EQ(TextAt(block, kHardwareProfileGuidOffset, kHardwareProfileGuidUnits),
              u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    for (std::size_t i = kHardwareProfileNameOffset; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0) << i;
}

TEST(InstallIdBlock, MachineIdsThatAreNotOneGiveTheZeroIdentifier) {
    // Empty, too short, a "g" as the last digit, and two digits too many.
    for (const char* id : {"", "0123", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef00"})
        EXPECT_EQ(HardwareProfileGuidFromMachineId(id), "{00000000-0000-0000-0000-000000000000}") << id;
}

TEST(InstallIdBlock, ThisMachineGivesTheSameBlockEveryTime) {
    EXPECT_EQ(SystemInformationBlock(), SystemInformationBlock());
}

}  // namespace

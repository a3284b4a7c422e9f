#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A fixed block of facts about the machine and its user, laid out the way
// the install identifier has always been computed from: a 36-byte processor
// record, the computer name and the user name (41 UTF-16 units each), and a
// hardware profile (a 4-byte dock state, its identifier in braces as 39
// UTF-16 units, its name as 80 units). Everything else is zero.
inline constexpr std::size_t kSystemInformationBlockSize = 450;
inline constexpr std::size_t kComputerNameOffset = 36;
inline constexpr std::size_t kUserNameOffset = 118;
inline constexpr std::size_t kHardwareProfileOffset = 200;
inline constexpr std::size_t kHardwareProfileGuidOffset = 204;
inline constexpr std::size_t kHardwareProfileNameOffset = 282;
// A name field holds 41 units; a name is cut to 39 so that a zero ends it
// within the 40 units it was read with.
inline constexpr std::size_t kNameUnits = 41;
inline constexpr std::size_t kHardwareProfileGuidUnits = 39;
inline constexpr std::size_t kHardwareProfileNameUnits = 80;

using TSystemInformationBlock = std::array<std::uint8_t, kSystemInformationBlockSize>;

/// What goes into the block, gathered from the running system.
struct TSystemInformation {
    std::uint16_t ProcessorArchitecture = 0;
    std::uint32_t PageSize = 0;
    std::uint32_t NumberOfProcessors = 0;
    std::uint32_t ProcessorType = 0;
    std::uint16_t ProcessorLevel = 0;
    std::uint16_t ProcessorRevision = 0;
    std::string ComputerName;         // UTF-8
    std::string UserName;             // UTF-8
    std::string HardwareProfileGuid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    std::string HardwareProfileName;  // UTF-8
};

/// The facts of this machine: processor count and page size from sysconf,
/// family, model and stepping from /proc/cpuinfo, host and user name, and
/// /etc/machine-id as the hardware profile's identifier.
TSystemInformation ReadSystemInformation();
/// The block laid out from info; texts too long for their field are cut.
TSystemInformationBlock BuildSystemInformationBlock(const TSystemInformation& info);
/// BuildSystemInformationBlock(ReadSystemInformation()).
TSystemInformationBlock SystemInformationBlock();

/// A machine id (32 hex digits, surrounding blanks allowed) as an identifier
/// in braces, upper case and grouped 8-4-4-4-12; the all-zero identifier
/// when the text is not such an id.
std::string HardwareProfileGuidFromMachineId(std::string_view machineId);

}  // namespace platform

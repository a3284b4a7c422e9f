#include "platform/install_id.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/strings.h"
#include "base/text_encoding.h"
#include "platform/system_info.h"

namespace platform {

namespace {

constexpr std::string_view kZeroGuid = "{00000000-0000-0000-0000-000000000000}";
// /proc and /etc files are small; more than this is not what we expect.
constexpr std::streamsize kMaxInfoFileSize = 1024 * 1024;
// Values the processor record has on the 32-bit systems the identifier
// was first made on.
constexpr std::uint32_t kMinApplicationAddress = 0x00010000;
constexpr std::uint32_t kMaxApplicationAddress = 0x7FFEFFFF;
constexpr std::uint32_t kAllocationGranularity = 65536;
[[maybe_unused]] constexpr std::uint16_t kArchitectureIntel = 0;
[[maybe_unused]] constexpr std::uint16_t kArchitectureArm64 = 12;
constexpr std::uint32_t kProcessorPentium = 586;
constexpr std::uint32_t kDockUndocked = 1;

// /proc files report a size of 0 yet have content, so this reads to the
// end rather than by the reported size, up to a bound.
std::string ReadSmallTextFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return {};
    std::string text(static_cast<std::size_t>(kMaxInfoFileSize), '\0');
    file.read(text.data(), kMaxInfoFileSize);
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

// The value of the first "key : value" line of /proc/cpuinfo.
std::uint16_t CpuInfoValue(std::string_view cpuInfo, std::string_view key) {
    while (!cpuInfo.empty()) {
        const std::size_t end = cpuInfo.find('\n');
        std::string_view line = cpuInfo.substr(0, end);
        cpuInfo.remove_prefix(end == std::string_view::npos ? cpuInfo.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || base::Trim(line.substr(0, colon)) != key) continue;
        const auto value = base::TryStrToInt(base::Trim(line.substr(colon + 1)));
        return value && *value >= 0 && *value <= 0xFFFF ? static_cast<std::uint16_t>(*value) : 0;
    }
    return 0;
}

void PutU16(TSystemInformationBlock& block, std::size_t offset, std::uint16_t value) {
    block[offset] = static_cast<std::uint8_t>(value);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(TSystemInformationBlock& block, std::size_t offset, std::uint32_t value) {
    PutU16(block, offset, static_cast<std::uint16_t>(value));
    PutU16(block, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// UTF-16 little-endian, at most units - 1 units so a zero always ends it.
void PutText(TSystemInformationBlock& block, std::size_t offset, std::size_t units, std::string_view utf8) {
    const std::u16string text = base::Utf8ToUtf16(utf8);
    const std::size_t count = std::min(text.size(), units - 1);
    for (std::size_t i = 0; i < count; ++i) PutU16(block, offset + 2 * i, static_cast<std::uint16_t>(text[i]));
}

std::uint32_t ClampedSysconf(int name) {
    const long value = ::sysconf(name);
    return value > 0 && value <= 0x7FFFFFFF ? static_cast<std::uint32_t>(value) : 0;
}

}  // namespace

std::string HardwareProfileGuidFromMachineId(std::string_view machineId) {
    const std::string id = base::Trim(machineId);
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (id.size() != 32 || !std::all_of(id.begin(), id.end(), isHex)) return std::string(kZeroGuid);
    std::string guid = "{";
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) guid += '-';
        guid += static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
    }
    return guid + "}";
}

TSystemInformation ReadSystemInformation() {
    TSystemInformation info;
#if defined(__aarch64__)
    info.ProcessorArchitecture = kArchitectureArm64;
#else
    info.ProcessorArchitecture = kArchitectureIntel;
    info.ProcessorType = kProcessorPentium;
#endif
    info.PageSize = ClampedSysconf(_SC_PAGESIZE);
    // The configured count, not the ones this process may use: the
    // identifier must not change with the affinity of one run.
    info.NumberOfProcessors = ClampedSysconf(_SC_NPROCESSORS_CONF);
    const std::string cpuInfo = ReadSmallTextFile("/proc/cpuinfo");
    info.ProcessorLevel = CpuInfoValue(cpuInfo, "cpu family");
    info.ProcessorRevision = static_cast<std::uint16_t>((CpuInfoValue(cpuInfo, "model") << 8) |
                                                        (CpuInfoValue(cpuInfo, "stepping") & 0xFF));
    info.ComputerName = ComputerName();
    info.UserName = UserName();
    std::string machineId = ReadSmallTextFile("/etc/machine-id");
    if (base::Trim(machineId).empty()) machineId = ReadSmallTextFile("/var/lib/dbus/machine-id");
    info.HardwareProfileGuid = HardwareProfileGuidFromMachineId(machineId);
    return info;
}

TSystemInformationBlock BuildSystemInformationBlock(const TSystemInformation& info) {
    TSystemInformationBlock block{};
    PutU16(block, 0, info.ProcessorArchitecture);
    PutU32(block, 4, info.PageSize);
    PutU32(block, 8, kMinApplicationAddress);
    PutU32(block, 12, kMaxApplicationAddress);
    const std::uint32_t n = info.NumberOfProcessors;
    PutU32(block, 16, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u);
    PutU32(block, 20, n);
    PutU32(block, 24, info.ProcessorType);
    PutU32(block, 28, kAllocationGranularity);
    PutU16(block, 32, info.ProcessorLevel);
    PutU16(block, 34, info.ProcessorRevision);
    // The names were read with a buffer size of one unit less than the field.
    PutText(block, kComputerNameOffset, kNameUnits - 1, info.ComputerName);
    PutText(block, kUserNameOffset, kNameUnits - 1, info.UserName);
    PutU32(block, kHardwareProfileOffset, kDockUndocked);
    PutText(block, kHardwareProfileGuidOffset, kHardwareProfileGuidUnits, info.HardwareProfileGuid);
    PutText(block, kHardwareProfileNameOffset, kHardwareProfileNameUnits, info.HardwareProfileName);
    return block;
}

TSystemInformationBlock SystemInformationBlock() {
    return BuildSystemInformationBlock(ReadSystemInformation());
}

}  // namespace platform

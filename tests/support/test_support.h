#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    /// The full name of a file inside the folder, as text.
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

/// Runs a shell command line; answers its exit code (-1 when it could not run).
int RunCommand(const std::string& commandLine);
/// True when a program of that name is on the PATH.
bool HaveTool(const std::string& program);

/// The lines a command line prints, its errors included.
std::vector<std::string> OutputLines(const std::string& commandLine);
/// Every tag exiftool finds in the file as "[Group] Name : value" (numbers
/// as numbers), except what only says where the file is or which tool read it.
std::set<std::string> ExiftoolTags(const std::string& fileName);
/// The warnings of exiftool's validation of the file.
std::set<std::string> ExiftoolWarnings(const std::string& fileName);

/// The machine's time zone (a TZ value such as "CET-1CEST,M3.5.0,M10.5.0/3")
/// for the lifetime of the object; the zone before comes back afterwards.
/// Make it while no other thread of the test asks for local times.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone);
    ~TimeZoneScope();
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> m_old;
};

/// Makes levels folders one in the other below root, each named with 250
/// bytes and holding a one-byte file fileName, deeper than the system's
/// longest path when levels is large enough; answers the files' full
/// names, shallowest first.
std::vector<std::string> MakeDeepTree(const std::filesystem::path& root, int levels, const std::string& fileName);

std::vector<std::uint8_t> ReadAll(const std::string& fileName);
void WriteAll(const std::string& fileName, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport

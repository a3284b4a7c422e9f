#pragma once

#include <cstdint>
#include <filesystem>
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

std::vector<std::uint8_t> ReadAll(const std::string& fileName);
void WriteAll(const std::string& fileName, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport

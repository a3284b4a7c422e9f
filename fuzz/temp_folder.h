#pragma once

// A folder of its own for a fuzz target that must hand files to the code it
// fuzzes: one per process, removed with everything in it when the process ends.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class TFuzzTempFolder {
public:
    explicit TFuzzTempFolder(const std::string& prefix)
        : m_dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(static_cast<long>(::getpid())))) {
        std::filesystem::create_directories(m_dir);
    }
    ~TFuzzTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TFuzzTempFolder(const TFuzzTempFolder&) = delete;
    TFuzzTempFolder& operator=(const TFuzzTempFolder&) = delete;

    std::string File(const std::string& name) const { return (m_dir / name).string(); }

private:
    std::filesystem::path m_dir;
};

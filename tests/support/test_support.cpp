/*
 * Supplies what tests need around the code under test: scratch folders, whole-file reads and
 * writes, shell commands and a temporary time zone. OutputLines sends a command's output to a file
 * in a TempDir through RunCommand and reads it back, and the exiftool functions filter those
 * lines. A failed set-up throws std::runtime_error, while a failed command shows only in its
 * status or output.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder");
    m_path = buf.data();
}

TempDir::~TempDir() {
    // Errors are collected here because an exception leaving a destructor would end the test
    // program.
    std::error_code ec;
    // Tests may leave read-only folders behind; give write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
    // A tree deeper than the system's longest path is removed by a tool that
    // walks relative to each folder.
    if (ec) RunCommand("rm -rf '" + m_path.string() + "'");
}

// Each step works relative to the open parent folder, so the system sees only one 250-character
// name at a time. Twenty levels add 5020 characters, more than Linux accepts in a single path.
std::vector<std::string> MakeDeepTree(const std::filesystem::path& root, int levels, const std::string& fileName) {
    std::vector<std::string> files;
    const std::string part(250, 'd');
    std::string path = root.string();
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        if (::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) break;
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // Assigned before the check, so after a failed open fd is negative and the closed parent
        // is not closed twice.
        fd = next;
        path += "/" + part;
        if (fd < 0) break;
        const int file = ::openat(fd, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0) break;
        const bool written = ::write(file, "x", 1) == 1;
        ::close(file);
        if (!written) break;
        files.push_back(path + "/" + fileName);
    }
    if (fd >= 0) ::close(fd);
    if (files.size() != static_cast<std::size_t>(levels)) throw std::runtime_error("cannot make a deep tree");
    return files;
}

int RunCommand(const std::string& commandLine) {
    int status = std::system(commandLine.c_str());
    // A command that exits with 3 gives 3; one ended by a signal, or never started, gives -1.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool HaveTool(const std::string& program) {
    return RunCommand("command -v '" + program + "' >/dev/null 2>&1") == 0;
}

std::vector<std::string> OutputLines(const std::string& commandLine) {
    TempDir scratch;
    const std::string listing = scratch.File("output.txt");
    RunCommand(commandLine + " > '" + listing + "' 2>&1");
    std::ifstream in(listing);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<std::string> ExiftoolTags(const std::string& fileName) {
    std::set<std::string> tags;
    // -G1 puts the group in front of each tag, which the filter relies on. The dropped groups
    // describe the file on disk and the tool, and would differ between copies with the same
    // metadata.
    for (const std::string& line : OutputLines("exiftool -a -G1 -n -s '" + fileName + "'"))
        if (!line.starts_with("[System]") && !line.starts_with("[File]") && !line.starts_with("[ExifTool]"))
            tags.insert(line);
    return tags;
}

std::set<std::string> ExiftoolWarnings(const std::string& fileName) {
    std::set<std::string> warnings;
    for (const std::string& line : OutputLines("exiftool -validate -warning -a -s '" + fileName + "'"))
        if (line.starts_with("Warning")) warnings.insert(line);
    return warnings;
}

std::vector<std::uint8_t> ReadAll(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + fileName);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + fileName);
}

TimeZoneScope::TimeZoneScope(const char* zone) {
    // Copied at once, because setenv may invalidate the pointer. An unset TZ leaves m_old empty,
    // and the destructor then unsets it again.
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
}

TimeZoneScope::~TimeZoneScope() {
    if (m_old)
        setenv("TZ", m_old->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace testsupport

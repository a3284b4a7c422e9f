#include "base/stream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/exception.h"

namespace base {
namespace {

// Resolves a seek request against a position and size; -1 for a bad origin
// or a position that does not fit 64 bits (offsets often come from files).
std::int64_t ResolveSeek(std::int64_t offset, int origin, std::int64_t position, std::int64_t size) {
    std::int64_t p = 0;
    switch (origin) {
    case 0: return offset;
    case 1: return __builtin_add_overflow(position, offset, &p) ? -1 : p;
    case 2: return __builtin_add_overflow(size, offset, &p) ? -1 : p;
    default: return -1;
    }
}

// Reads of both memory streams: nothing before the start or past the end.
std::int64_t ReadFromBlock(const std::uint8_t* data, std::int64_t size, std::int64_t& position, void* buffer,
                           std::int64_t count) {
    if (count <= 0 || position < 0 || position >= size) return 0;
    std::int64_t n = std::min(count, size - position);
    std::memcpy(buffer, data + position, static_cast<std::size_t>(n));
    position += n;
    return n;
}

// Positions of both memory streams may lie past the end but never before the start.
std::int64_t SeekInBlock(std::int64_t offset, int origin, std::int64_t size, std::int64_t& position) {
    std::int64_t p = ResolveSeek(offset, origin, position, size);
    if (p < 0) return -1;
    position = p;
    return p;
}

std::error_code ErrnoCode(int error) { return {error, std::generic_category()}; }

// A test's fault of the writes (SetWriteFault); the flag spares every write
// the lock while there is none.
std::atomic<bool> g_writeFaultSet{false};
std::mutex& WriteFaultLock() {
    static std::mutex lock;
    return lock;
}
TWriteFault& WriteFaultHook() {
    static TWriteFault fault;  // guarded by WriteFaultLock()
    return fault;
}

// The errno a test makes this step fail with; 0 in every other case.
int InjectedFault(const std::string& fileName, TWriteStep step) {
    if (!g_writeFaultSet.load(std::memory_order_acquire)) return 0;
    TWriteFault fault;
    {
        const std::scoped_lock lock(WriteFaultLock());
        fault = WriteFaultHook();
    }
    return fault ? fault(fileName, step) : 0;
}

}  // namespace

void SetWriteFault(TWriteFault fault) {
    const std::scoped_lock lock(WriteFaultLock());
    g_writeFaultSet.store(static_cast<bool>(fault), std::memory_order_release);
    WriteFaultHook() = std::move(fault);
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    // Counts often come from a file; a negative one is a read error, not a
    // request for an impossible buffer.
    if (count < 0) throw EStreamError("Stream read error");
    if (count == 0) {
        source.Seek(0, 0);
        count = source.Size();
    }
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    std::int64_t left = count;
    while (left > 0) {
        std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : m_fileName(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    // Created files are opened read-write: buffered writers read back the
    // window they are about to change.
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmOpenOrCreateReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    int error = mode == TFileMode::fmOpenRead ? 0 : InjectedFault(fileName, TWriteStep::Open);
    if (error == 0) {
        m_fd = ::open(fileName.c_str(), flags, 0666);
        if (m_fd < 0) error = errno;
    }
    if (error != 0) {
        const char* what = mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file";
        throw EFOpenError(std::string(what) + " \"" + fileName + "\". " + std::strerror(error), ErrnoCode(error));
    }
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". It is a folder");
    }
}

TFileStream::~TFileStream() {
    if (m_fd >= 0) ::close(m_fd);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = -1;
        if (const int fault = InjectedFault(m_fileName, TWriteStep::Write))
            errno = fault;
        else
            n = ::write(m_fd, in + done, static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // The person must learn what went wrong and where ("No space left
        // on device"), not only that some buffer could not be written; the
        // run learns whether the next file would fail the same way.
        if (n < 0) {
            const int error = errno;
            throw EStreamError("Cannot write file \"" + m_fileName + "\". " + std::strerror(error), ErrnoCode(error));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

std::int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    return ReadFromBlock(m_data.data(), Size(), m_position, buffer, count);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t end = 0;
    if (count <= 0 || m_position < 0 || __builtin_add_overflow(m_position, count, &end)) return 0;
    if (end > Size()) m_data.resize(static_cast<std::size_t>(end));
    std::memcpy(m_data.data() + m_position, buffer, static_cast<std::size_t>(count));
    m_position = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
    return SeekInBlock(offset, origin, Size(), m_position);
}

void TMemoryStream::SetSize(std::int64_t size) {
    m_data.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    m_position = std::min(m_position, Size());
}

void TMemoryStream::Clear() {
    m_data.clear();
    m_position = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    m_data = ReadFileBytes(fileName);
    m_position = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const { WriteFileAtomically(fileName, m_data); }

std::int64_t TReadOnlyMemoryStream::Read(void* buffer, std::int64_t count) {
    return ReadFromBlock(m_data.data(), Size(), m_position, buffer, count);
}

std::int64_t TReadOnlyMemoryStream::Seek(std::int64_t offset, int origin) {
    return SeekInBlock(offset, origin, Size(), m_position);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    std::int64_t size = file.Size();
    if (size > std::numeric_limits<std::int32_t>::max())
        throw EStreamError("File \"" + fileName + "\" is too large to read into memory");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (file.Read(data.data(), size) != size) throw EStreamError("Cannot read file \"" + fileName + "\"");
    return data;
}

namespace {

// Temporary names are short and of one shape no person would pick,
// ".quorvane-<host>-<pid>-<n>.tmp": the clean-up can then never mistake a
// person's file for ours, and the name fits the folder whatever the length of
// the target's name (a 250-byte name plus a suffix would not).
constexpr std::string_view kTemporaryPrefix = ".quorvane-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Eight hex digits naming this machine: on a folder shared over the network
// a temporary of another machine's process is never judged by our process
// table.
const std::string& HostTag() {
    static const std::string tag = [] {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char* c = host; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        char text[9];
        std::snprintf(text, sizeof text, "%08x", hash);
        return std::string(text);
    }();
    return tag;
}

bool AllDigits(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength && (text.size() == 1 || text[0] != '0') &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id of one of this machine's temporary names, or 0 when the
// name is not exactly of that shape.
pid_t TemporaryOwner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    if (!name.starts_with(HostTag()) || name.size() <= HostTag().size() || name[HostTag().size()] != '-') return 0;
    name.remove_prefix(HostTag().size() + 1);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return 0;
    const std::string_view pid = name.substr(0, dash);
    if (!AllDigits(pid, 9) || !AllDigits(name.substr(dash + 1), 20)) return 0;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Temporary files of our atomic write whose process is gone (killed or
// crashed mid-write) are removed from a folder the first time this process
// writes there, whatever their age; a folder is looked through once, so a
// run writing thousands of files into one folder does not list it thousands
// of times. A temporary whose process id now belongs to another running
// process is left: it cannot be told from a live write, and leaving it loses
// nothing.
void RemoveStaleTemporaries(const std::string& fileName) {
    static std::mutex lock;
    static std::set<std::string> seen;
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!seen.insert(folder.string()).second) return;
    }
    const pid_t self = ::getpid();
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const pid_t owner = TemporaryOwner(entries->path().filename().native());
        if (owner <= 0 || owner == self || ProcessRuns(owner)) continue;
        std::error_code ignored;
        if (!entries->is_regular_file(ignored) || entries->is_symlink(ignored)) continue;
        std::filesystem::remove(entries->path(), ignored);
    }
}

}  // namespace

std::string TemporaryNameBeside(const std::string& fileName) {
    static std::atomic<unsigned> counter{0};
    RemoveStaleTemporaries(fileName);
    std::string name = std::filesystem::path(fileName).parent_path().string();
    if (!name.empty() && name.back() != '/') name += '/';
    name += kTemporaryPrefix;
    name += HostTag();
    name += "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    name += kTemporarySuffix;
    return name;
}

std::error_code ReplaceWithTemporary(const std::string& temporary, const std::string& target) {
    auto lastError = [] { return ErrnoCode(errno); };
    if (const int fault = InjectedFault(target, TWriteStep::Replace)) return ErrnoCode(fault);
    // Read access is enough to flush and to change the permissions, and a
    // copy of a read-only source is read-only already.
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    // A replaced file keeps who may read it: a photographer's private output
    // must not become world-readable because it was rewritten.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    // Without the flush a crash just after the rename can leave an empty file
    // where the old one was.
    std::error_code failure;
    if (::fsync(fd) != 0) failure = lastError();
    ::close(fd);
    if (failure) return failure;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return lastError();
    return {};
}

namespace {

// Our temporaries that the system did not let us remove.
std::mutex& LeftTemporariesLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::string>& LeftTemporaries() {
    static std::set<std::string> names;  // guarded by LeftTemporariesLock()
    return names;
}

// Whether the file is gone now.
bool Unlink(const std::string& name) {
    int error = InjectedFault(name, TWriteStep::Remove);
    if (error == 0 && ::unlink(name.c_str()) != 0) error = errno;
    return error == 0 || error == ENOENT || error == ENOTDIR;
}

// Writes what fill writes into a temporary beside fileName and puts it in
// fileName's place; nothing of it stays behind on failure.
template <class TFill>
void WriteThroughTemporary(const std::string& fileName, const TFill& fill) {
    const std::string temp = TemporaryNameBeside(fileName);
    try {
        {
            TFileStream out(temp, TFileMode::fmCreate);
            fill(out, temp);
        }
        if (std::error_code error = ReplaceWithTemporary(temp, fileName))
            throw EFOpenError("Cannot replace file \"" + fileName + "\". " + error.message(), error);
    } catch (...) {
        RemoveTemporary(temp);
        throw;
    }
}

}  // namespace

void RemoveTemporary(const std::string& name) {
    if (Unlink(name)) return;
    const std::scoped_lock lock(LeftTemporariesLock());
    LeftTemporaries().insert(name);
}

std::vector<std::string> RemoveLeftTemporaries() {
    std::set<std::string> names;
    {
        const std::scoped_lock lock(LeftTemporariesLock());
        names.swap(LeftTemporaries());
    }
    std::vector<std::string> left;
    for (const std::string& name : names)
        if (!Unlink(name)) left.push_back(name);
    const std::scoped_lock lock(LeftTemporariesLock());
    LeftTemporaries().insert(left.begin(), left.end());
    return left;
}

void WriteFileAtomically(const std::string& fileName, std::span<const std::uint8_t> data) {
    WriteThroughTemporary(fileName, [&](TFileStream& out, const std::string&) {
        out.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    });
}

void CopyFileAtomically(TFileStream& source, const std::string& target) {
    WriteThroughTemporary(target, [&](TFileStream& out, const std::string& temp) {
        // A private photo stays private in its copy.
        struct stat st {};
        if (::stat(source.FileName().c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
        const std::int64_t expected = std::max<std::int64_t>(source.Size() - source.Position(), 0);
        std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
        std::int64_t copied = 0;
        for (;;) {
            const std::int64_t n = source.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            if (n <= 0) break;
            out.WriteBuffer(chunk.data(), n);
            copied += n;
        }
        // Read stops quietly at a failure: a short copy must not pass for a whole one.
        if (copied < expected) throw EStreamError("Cannot read file \"" + source.FileName() + "\"");
    });
}

}  // namespace base

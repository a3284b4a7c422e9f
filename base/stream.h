#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace base {

/// Seek origins; the numeric values are part of the contract (0, 1, 2).
enum class TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

/// A positioned sequence of bytes. Read and Write answer the number of bytes
/// moved (0 for a count of 0 or less); Seek answers the new position, or -1
/// when the stream cannot be positioned there.
class TStream {
public:
    virtual ~TStream() = default;
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
    virtual std::int64_t Size() = 0;

    std::int64_t Position() { return Seek(0, 1); }
    void SetPosition(std::int64_t position) { Seek(position, 0); }

    /// Reads exactly count bytes or raises EStreamError.
    void ReadBuffer(void* buffer, std::int64_t count);
    /// Writes exactly count bytes or raises EStreamError.
    void WriteBuffer(const void* buffer, std::int64_t count);
    /// Copies count bytes (all from the current position when 0) from source.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

/// How a file stream opens its file.
enum class TFileMode { fmOpenRead, fmCreate, fmOpenReadWrite, fmOpenOrCreateReadWrite };

/// A file on disk. Opening failures raise EFOpenError naming the file; a
/// write the system refuses raises EStreamError with the file and the
/// system's reason (as text and as its Code).
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override;
    const std::string& FileName() const { return m_fileName; }

private:
    std::string m_fileName;
    int m_fd = -1;
};

/// A growable block of memory that the stream owns.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(m_data.size()); }

    void SetSize(std::int64_t size);
    void Clear();
    const std::vector<std::uint8_t>& Data() const { return m_data; }
    std::vector<std::uint8_t>& Data() { return m_data; }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::uint8_t> m_data;
    std::int64_t m_position = 0;
};

/// A read-only view of memory that somebody else owns; writes store nothing.
class TReadOnlyMemoryStream : public TStream {
public:
    explicit TReadOnlyMemoryStream(std::span<const std::uint8_t> data) : m_data(data) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(m_data.size()); }

private:
    std::span<const std::uint8_t> m_data;
    std::int64_t m_position = 0;
};

/// Reads a whole file into memory; raises EFOpenError or EStreamError.
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);

/// Writes a file so that it is never left half-written: the bytes go to a
/// temporary name in the same folder which is renamed over the target only
/// when complete. On failure the old file is untouched and the temporary
/// file removed; raises EFOpenError or EStreamError with the system's
/// reason.
void WriteFileAtomically(const std::string& fileName, std::span<const std::uint8_t> data);

/// Copies the rest of source over target the same way. A new target gets
/// source's permissions, a replaced one keeps its own. A failed write
/// raises with the system's reason; a source that cannot be read to its
/// end raises EStreamError without one.
void CopyFileAtomically(TFileStream& source, const std::string& target);

/// Puts a finished temporary file in the place of target: its bytes are
/// flushed to the disk first, it takes the permissions of the file it
/// replaces, and the rename is atomic, so readers see the old file or the new
/// one, never a part. Answers the reason of a failure (empty on success); the
/// temporary file is then left for the caller to remove.
std::error_code ReplaceWithTemporary(const std::string& temporary, const std::string& target);

/// A temporary name in fileName's folder, unique within this process and
/// host and short whatever fileName's length (.quorvane-<host>-<pid>-<n>.tmp,
/// <host> eight hex digits). The first call for a folder removes the
/// temporary names of exactly that shape there whose process on this host
/// no longer runs; no other file is touched.
std::string TemporaryNameBeside(const std::string& fileName);

/// Removes one of our temporary files that is not wanted any more. One the
/// system does not let go (its folder became read-only under a write) is
/// kept in mind and tried again by RemoveLeftTemporaries.
void RemoveTemporary(const std::string& name);
/// Tries again to remove the temporaries RemoveTemporary could not;
/// answers those that are still there.
std::vector<std::string> RemoveLeftTemporaries();

/// A step of writing a file that a test can make fail as the system would.
enum class TWriteStep { Open, Write, Replace, Remove };
/// Answers the errno that the step on fileName fails with, or 0 to let it
/// go ahead. fileName is the file the step touches: for a file written
/// atomically, its temporary name (Open, Write, Remove) or the target
/// (Replace).
using TWriteFault = std::function<int(const std::string& fileName, TWriteStep step)>;
/// For tests only: every thread's writes of files (TFileStream opened for
/// writing, its writes, ReplaceWithTemporary, RemoveTemporary) ask fault
/// first; an empty one ends that. A full disk or a folder made read-only
/// in the middle of a run cannot be had otherwise where tests run as the
/// superuser. Unset, it costs each of those steps one atomic load.
void SetWriteFault(TWriteFault fault);

}  // namespace base

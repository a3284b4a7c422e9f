#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace imaging {

enum class TOpenMode { omReadOnly, omCreate, omReadWrite };

/// Seek origins; the values 0, 1, 2 are handed on to streams unchanged.
enum class TSeekMode : int { smFromBeginning = 0, smFromCurrent = 1, smFromEnd = 2 };

/// An open source or target; what it points to belongs to the table that
/// opened it.
using TIOHandle = void*;

/// Source is a NUL-terminated file name for FileIOTable, a base::TStream for
/// StreamIOTable and a TMemoryHandleRec for MemoryIOTable.
using TOpenProc = TIOHandle (*)(const void* source, TOpenMode mode);
using TCloseProc = void (*)(TIOHandle handle);
using TEofProc = bool (*)(TIOHandle handle);
using TSeekProc = std::int64_t (*)(TIOHandle handle, std::int64_t offset, TSeekMode mode);
using TTellProc = std::int64_t (*)(TIOHandle handle);
using TReadProc = std::int32_t (*)(TIOHandle handle, void* buffer, std::int32_t count);
using TWriteProc = std::int32_t (*)(TIOHandle handle, const void* buffer, std::int32_t count);

/// The seven procedures every file format reads and writes through. Read and
/// Write answer the bytes moved (0 for a count of 0 or less); Eof is true at
/// or past the end.
struct TIOFunctions {
    TOpenProc Open;
    TCloseProc Close;
    TEofProc Eof;
    TSeekProc Seek;
    TTellProc Tell;
    TReadProc Read;
    TWriteProc Write;
};

/// Files on disk through a TBufferedStream. omReadOnly reads an existing
/// file; omCreate creates or truncates; omReadWrite opens or creates. Both
/// writing modes open read-write because the window is read back while
/// writing. Open raises base::EFOpenError; buffered failures raise
/// base::EStreamError, also out of Close when the last window cannot be
/// written.
extern const TIOFunctions FileIOTable;
/// A caller-owned base::TStream; Open answers it and Close leaves it alone.
extern const TIOFunctions StreamIOTable;
/// A caller-owned TMemoryHandleRec over a caller-owned block that never grows.
extern const TIOFunctions MemoryIOTable;

/// A block of memory read or written through MemoryIOTable. A write that
/// does not fit stores what fits and sets ShortWrite, so that a save into a
/// block that is too small can be reported as a failure afterwards.
struct TMemoryHandleRec {
    std::uint8_t* Data = nullptr;
    std::int64_t Position = 0;
    std::int64_t Size = 0;
    bool ShortWrite = false;
};

/// Sets rec up over size bytes at data, positioned at 0, with no short write.
void InitMemoryHandle(void* data, std::int64_t size, TMemoryHandleRec& rec);

/// Buffers a stream through a 16384-byte window so that callers may read and
/// write a few bytes at a time; the stream sees whole windows, each with one
/// seek and one read or write. The stream is borrowed. Failures raise
/// base::EStreamError.
class TBufferedStream {
public:
    static constexpr std::int64_t kBufSize = 16384;  // a power of two: windows start at multiples of it

    explicit TBufferedStream(base::TStream& stream);
    /// Writes the last window back (errors here are lost: call Commit first
    /// to see them) and leaves the stream at the buffered position.
    ~TBufferedStream();
    TBufferedStream(const TBufferedStream&) = delete;
    TBufferedStream& operator=(const TBufferedStream&) = delete;

    /// Copies up to count bytes; fewer at the end of the data, 0 before its start.
    std::int64_t Read(void* buffer, std::int64_t count);
    /// Stores count bytes and answers count; a gap left by a seek past the
    /// end reads back as zeros.
    std::int64_t Write(const void* buffer, std::int64_t count);
    /// Moves to offset from origin 0 (start), 1 (current) or 2 (end); the
    /// result is not checked against the data.
    std::int64_t Seek(std::int64_t offset, int origin);
    /// Writes the window back when it holds unwritten bytes.
    void Commit();

    std::int64_t Position() const { return FBufStart + FBufPos; }
    std::int64_t Size() const { return FSize; }

private:
    void ReadBuffer();
    void WriteBuffer();
    void FlushIfDirty();
    void NextWindow();

    std::unique_ptr<std::uint8_t[]> FBuffer;
    std::int64_t FBufStart = 0;
    std::int64_t FBufPos = 0;
    std::int64_t FBytesInBuf = 0;  // 0: the window has not been read yet
    std::int64_t FSize = 0;
    bool FDirty = false;
    base::TStream* FStream;
};

/// Total length of the handle's data; its position is left where it was.
std::int64_t GetHandleSize(const TIOFunctions& io, TIOHandle handle);

/// Reads one line ended by CR or LF (at most 1024 bytes are examined). On
/// success the handle stands just after the first ending byte, so a run of k
/// ending bytes yields the line and then k - 1 empty lines. A line whose
/// ending runs to the end of the data is complete. Answers false, with the
/// handle back where it was and line holding what was gathered, for a last
/// line without ending, a line longer than the limit, or (with
/// failOnControlChars) a byte below 32.
bool ReadTextLine(const TIOFunctions& io, TIOHandle handle, std::string& line, bool failOnControlChars);

/// Writes line followed by lineEnding in one Write call.
void WriteTextLine(const TIOFunctions& io, TIOHandle handle, std::string_view line, std::string_view lineEnding);

}  // namespace imaging

#include "imaging/io.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/exception.h"

namespace imaging {
namespace {

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInt64 = std::numeric_limits<std::int64_t>::min();
// Positions beyond this cannot be written: window arithmetic must not overflow.
constexpr std::int64_t kMaxWritePosition = kMaxInt64 / 2;
constexpr int kMaxTextLine = 1024;

std::int64_t AddSaturated(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxInt64 : kMinInt64;
    return r;
}

// ---- Files ----

// The buffered stream is the handle's working part; the file it borrows
// lives beside it and goes with it.
struct TFileHandle {
    explicit TFileHandle(const char* fileName, base::TFileMode mode) : File(fileName, mode), Buffered(File) {}
    base::TFileStream File;
    TBufferedStream Buffered;
};

TFileHandle& AsFile(TIOHandle handle) { return *static_cast<TFileHandle*>(handle); }

TIOHandle FileOpen(const void* source, TOpenMode mode) {
    base::TFileMode fileMode = base::TFileMode::fmOpenRead;
    switch (mode) {
    case TOpenMode::omReadOnly: fileMode = base::TFileMode::fmOpenRead; break;
    case TOpenMode::omCreate: fileMode = base::TFileMode::fmCreate; break;
    case TOpenMode::omReadWrite: fileMode = base::TFileMode::fmOpenOrCreateReadWrite; break;
    }
    return std::make_unique<TFileHandle>(static_cast<const char*>(source), fileMode).release();
}

void FileClose(TIOHandle handle) {
    std::unique_ptr<TFileHandle> owned(&AsFile(handle));
    // Committed here rather than in the destructor so that a failed last
    // write reaches the caller.
    owned->Buffered.Commit();
}

bool FileEof(TIOHandle handle) {
    const TBufferedStream& s = AsFile(handle).Buffered;
    return s.Position() >= s.Size();
}

std::int64_t FileSeek(TIOHandle handle, std::int64_t offset, TSeekMode mode) {
    return AsFile(handle).Buffered.Seek(offset, static_cast<int>(mode));
}

std::int64_t FileTell(TIOHandle handle) { return AsFile(handle).Buffered.Position(); }

std::int32_t FileRead(TIOHandle handle, void* buffer, std::int32_t count) {
    return static_cast<std::int32_t>(AsFile(handle).Buffered.Read(buffer, count));
}

std::int32_t FileWrite(TIOHandle handle, const void* buffer, std::int32_t count) {
    return static_cast<std::int32_t>(AsFile(handle).Buffered.Write(buffer, count));
}

// ---- Caller streams ----

base::TStream& AsStream(TIOHandle handle) { return *static_cast<base::TStream*>(handle); }

TIOHandle StreamOpen(const void* source, TOpenMode) {
    // The caller hands over its own stream to work on.
    return const_cast<void*>(source);
}

void NoClose(TIOHandle) {}

bool StreamEof(TIOHandle handle) {
    base::TStream& s = AsStream(handle);
    return s.Position() >= s.Size();
}

std::int64_t StreamSeek(TIOHandle handle, std::int64_t offset, TSeekMode mode) {
    return AsStream(handle).Seek(offset, static_cast<int>(mode));
}

std::int64_t StreamTell(TIOHandle handle) { return AsStream(handle).Position(); }

std::int32_t StreamRead(TIOHandle handle, void* buffer, std::int32_t count) {
    return count <= 0 ? 0 : static_cast<std::int32_t>(AsStream(handle).Read(buffer, count));
}

std::int32_t StreamWrite(TIOHandle handle, const void* buffer, std::int32_t count) {
    return count <= 0 ? 0 : static_cast<std::int32_t>(AsStream(handle).Write(buffer, count));
}

// ---- Caller memory ----

TMemoryHandleRec& AsMemory(TIOHandle handle) { return *static_cast<TMemoryHandleRec*>(handle); }

TIOHandle MemoryOpen(const void* source, TOpenMode) { return const_cast<void*>(source); }

bool MemoryEof(TIOHandle handle) {
    const TMemoryHandleRec& m = AsMemory(handle);
    return m.Position >= m.Size;
}

std::int64_t MemorySeek(TIOHandle handle, std::int64_t offset, TSeekMode mode) {
    TMemoryHandleRec& m = AsMemory(handle);
    switch (mode) {
    case TSeekMode::smFromBeginning: m.Position = offset; break;
    case TSeekMode::smFromCurrent: m.Position = AddSaturated(m.Position, offset); break;
    case TSeekMode::smFromEnd: m.Position = AddSaturated(m.Size, offset); break;
    }
    return m.Position;
}

std::int64_t MemoryTell(TIOHandle handle) { return AsMemory(handle).Position; }

// Bytes that fit between the position and the end; 0 outside the block.
std::int64_t MemoryRoom(const TMemoryHandleRec& m, std::int32_t count) {
    if (count <= 0 || m.Position < 0 || m.Position >= m.Size) return 0;
    return std::min<std::int64_t>(count, m.Size - m.Position);
}

std::int32_t MemoryRead(TIOHandle handle, void* buffer, std::int32_t count) {
    TMemoryHandleRec& m = AsMemory(handle);
    const std::int64_t n = MemoryRoom(m, count);
    if (n > 0) std::memcpy(buffer, m.Data + m.Position, static_cast<std::size_t>(n));
    m.Position += n;
    return static_cast<std::int32_t>(n);
}

std::int32_t MemoryWrite(TIOHandle handle, const void* buffer, std::int32_t count) {
    TMemoryHandleRec& m = AsMemory(handle);
    const std::int64_t n = MemoryRoom(m, count);
    if (n > 0) std::memcpy(m.Data + m.Position, buffer, static_cast<std::size_t>(n));
    m.Position += n;
    if (n < count) m.ShortWrite = true;
    return static_cast<std::int32_t>(n);
}

}  // namespace

constinit const TIOFunctions FileIOTable{FileOpen, FileClose, FileEof, FileSeek, FileTell, FileRead, FileWrite};
constinit const TIOFunctions StreamIOTable{StreamOpen,  NoClose,    StreamEof,  StreamSeek,
                                           StreamTell, StreamRead, StreamWrite};
constinit const TIOFunctions MemoryIOTable{MemoryOpen,  NoClose,    MemoryEof,  MemorySeek,
                                           MemoryTell, MemoryRead, MemoryWrite};

void InitMemoryHandle(void* data, std::int64_t size, TMemoryHandleRec& rec) {
    rec.Data = static_cast<std::uint8_t*>(data);
    rec.Position = 0;
    rec.Size = std::max<std::int64_t>(size, 0);
    rec.ShortWrite = false;
}

// ---- TBufferedStream ----

TBufferedStream::TBufferedStream(base::TStream& stream)
    : FBuffer(std::make_unique<std::uint8_t[]>(kBufSize)), FSize(stream.Size()), FStream(&stream) {}

TBufferedStream::~TBufferedStream() {
    try {
        Commit();
    } catch (const base::EStreamError&) {
        // A destructor cannot report; Close commits first for that reason.
    }
    FStream->Seek(Position(), 0);
}

void TBufferedStream::ReadBuffer() {
    if (FStream->Seek(FBufStart, 0) == -1) throw base::EStreamError("TBufferedStream.ReadBuffer: seek failed");
    FBytesInBuf = FStream->Read(FBuffer.get(), kBufSize);
    if (FBytesInBuf <= 0) {
        FBytesInBuf = 0;
        throw base::EStreamError("TBufferedStream.ReadBuffer: read failed");
    }
}

void TBufferedStream::WriteBuffer() {
    if (FStream->Seek(FBufStart, 0) == -1) throw base::EStreamError("TBufferedStream.WriteBuffer: seek failed");
    if (FStream->Write(FBuffer.get(), FBytesInBuf) != FBytesInBuf)
        throw base::EStreamError("TBufferedStream.WriteBuffer: write failed");
}

void TBufferedStream::FlushIfDirty() {
    if (!FDirty) return;
    WriteBuffer();
    FDirty = false;
}

void TBufferedStream::Commit() { FlushIfDirty(); }

// The window is used up: the next access reads the following one.
void TBufferedStream::NextWindow() {
    FlushIfDirty();
    FBufStart += kBufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
}

std::int64_t TBufferedStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t position = Position();
    if (position < 0) return 0;
    count = std::min(count, FSize - position);
    if (count <= 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        if (FBytesInBuf == 0) ReadBuffer();
        // Fewer bytes than the size promises means the file shrank under us:
        // answer what is there rather than bytes from the wrong place.
        const std::int64_t available = FBytesInBuf - FBufPos;
        if (available <= 0) break;
        const std::int64_t n = std::min(count - done, available);
        std::memcpy(out + done, FBuffer.get() + FBufPos, static_cast<std::size_t>(n));
        FBufPos += n;
        done += n;
        if (FBufPos == kBufSize) NextWindow();
    }
    return done;
}

std::int64_t TBufferedStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const std::int64_t position = Position();
    if (position < 0 || position > kMaxWritePosition - count)
        throw base::EStreamError("TBufferedStream.WriteBuffer: seek failed");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // Read-modify-write: keep the neighbours of what is written.
        if (FBytesInBuf == 0 && FBufStart < FSize) ReadBuffer();
        // A seek past the valid bytes leaves a gap that would otherwise carry
        // whatever an earlier window left in the buffer into the file.
        if (FBufPos > FBytesInBuf)
            std::memset(FBuffer.get() + FBytesInBuf, 0, static_cast<std::size_t>(FBufPos - FBytesInBuf));
        const std::int64_t n = std::min(count - done, kBufSize - FBufPos);
        std::memcpy(FBuffer.get() + FBufPos, in + done, static_cast<std::size_t>(n));
        FDirty = true;
        FBufPos += n;
        done += n;
        FBytesInBuf = std::max(FBytesInBuf, FBufPos);
        FSize = std::max(FSize, FBufStart + FBytesInBuf);
        if (FBufPos == kBufSize) NextWindow();
    }
    return count;
}

std::int64_t TBufferedStream::Seek(std::int64_t offset, int origin) {
    std::int64_t newPosition = 0;
    switch (origin) {
    case 0: newPosition = offset; break;
    case 1: newPosition = AddSaturated(Position(), offset); break;
    case 2: newPosition = AddSaturated(FSize, offset); break;
    default: throw base::EStreamError("TBufferedStream.Seek: invalid origin");
    }
    const std::int64_t windowStart = newPosition & ~(kBufSize - 1);
    if (windowStart != FBufStart) {
        FlushIfDirty();
        FBufStart = windowStart;
        FBytesInBuf = 0;
    }
    FBufPos = newPosition - windowStart;
    return newPosition;
}

// ---- Helpers shared by the formats ----

std::int64_t GetHandleSize(const TIOFunctions& io, TIOHandle handle) {
    const std::int64_t old = io.Tell(handle);
    io.Seek(handle, 0, TSeekMode::smFromEnd);
    const std::int64_t size = io.Tell(handle);
    io.Seek(handle, old, TSeekMode::smFromBeginning);
    return size;
}

bool ReadTextLine(const TIOFunctions& io, TIOHandle handle, std::string& line, bool failOnControlChars) {
    line.clear();
    int count = 0;
    bool endSeen = false;
    std::int64_t endPosition = 0;
    while (!io.Eof(handle)) {
        std::uint8_t c = 0;
        if (io.Read(handle, &c, 1) != 1) break;  // Eof may lag behind on odd handles: never loop on nothing
        if (failOnControlChars && c < 32) {
            ++count;  // the byte was consumed: the seek back must cover it
            break;
        }
        if (c == 13 || c == 10) {
            if (!endSeen) {
                endSeen = true;
                endPosition = io.Tell(handle);
            }
        } else if (endSeen) {
            io.Seek(handle, endPosition, TSeekMode::smFromBeginning);
            return true;
        } else {
            line.push_back(static_cast<char>(c));
        }
        if (++count >= kMaxTextLine) break;
    }
    // A line whose ending runs to the end of the data (or past the limit) is
    // as complete as one followed by more text. (With failOnControlChars no
    // ending is ever seen: CR and LF stop the line first.)
    if (endSeen) {
        io.Seek(handle, endPosition, TSeekMode::smFromBeginning);
        return true;
    }
    io.Seek(handle, -count, TSeekMode::smFromCurrent);
    return false;
}

void WriteTextLine(const TIOFunctions& io, TIOHandle handle, std::string_view line, std::string_view lineEnding) {
    std::string text;
    text.reserve(line.size() + lineEnding.size());
    text.append(line).append(lineEnding);
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    io.Write(handle, text.data(), count);
}

}  // namespace imaging

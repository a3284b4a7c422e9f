#include "imaging/formats/png_chunks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/strings.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

// The PNG standard keeps every length below 2^31 so that it fits a signed
// 32-bit number; a larger one is damage, not data.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

constexpr std::uint32_t ChunkId(const char (&name)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8) | static_cast<std::uint8_t>(name[3]);
}

constexpr std::uint32_t kIHDR = ChunkId("IHDR");
constexpr std::uint32_t kIEND = ChunkId("IEND");
constexpr std::uint32_t kMHDR = ChunkId("MHDR");
constexpr std::uint32_t kMEND = ChunkId("MEND");
constexpr std::uint32_t kJHDR = ChunkId("JHDR");
constexpr std::uint32_t kIDAT = ChunkId("IDAT");
constexpr std::uint32_t kJDAT = ChunkId("JDAT");
constexpr std::uint32_t kJDAA = ChunkId("JDAA");
constexpr std::uint32_t kPLTE = ChunkId("PLTE");
constexpr std::uint32_t ktRNS = ChunkId("tRNS");
constexpr std::uint32_t kbKGD = ChunkId("bKGD");
constexpr std::uint32_t kpHYs = ChunkId("pHYs");
constexpr std::uint32_t kacTL = ChunkId("acTL");
constexpr std::uint32_t kfcTL = ChunkId("fcTL");
constexpr std::uint32_t kfdAT = ChunkId("fdAT");

constexpr std::size_t kIHDRSize = 13;
constexpr std::size_t kJHDRSize = 16;
constexpr std::size_t kMHDRSize = 28;
constexpr std::size_t kpHYsSize = 9;
constexpr std::size_t kacTLSize = 8;
constexpr std::size_t kfcTLSize = 26;
// Palettes and their transparency have at most 256 entries; what a file
// adds beyond that is never used.
constexpr std::size_t kMaxPaletteBytes = 256 * 3;
constexpr std::size_t kMaxTransparencyBytes = 256;
// Each frame costs a few hundred bytes of records however small its chunks
// are; no real animation comes near this many.
constexpr std::size_t kMaxFrames = 1 << 16;

std::uint32_t GetBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t GetBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void PutBE16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// The chunk type as text for messages; bytes that are no letters show as "?".
std::string ChunkName(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(type >> shift);
        name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
    }
    return name;
}

// Reads chunks through the context. Every length is checked against the
// bytes that are really there before anything of that size is allocated.
class TChunkReader {
public:
    explicit TChunkReader(TIOContext& context)
        : m_context(context), m_end(GetHandleSize(*context.IO, context.Handle)) {}

    std::int64_t Left() const { return std::max<std::int64_t>(m_end - m_context.Tell(), 0); }

    // False when fewer than 8 bytes are left: the data ends here.
    bool ReadHeader(std::uint32_t& length, std::uint32_t& type) {
        std::uint8_t header[8];
        if (m_context.Read(header, 8) != 8) return false;
        length = GetBE32(header);
        type = GetBE32(header + 4);
        return true;
    }

    // Appends the chunk's data after its first skip bytes to out and steps
    // over the CRC (not checked). Data cut short raises.
    void ReadData(std::uint32_t type, std::uint32_t length, std::vector<std::uint8_t>& out, std::uint32_t skip = 0) {
        if (length > kMaxChunkLength || length > Left())
            RaiseImagingError("Error when reading %s chunk data. File may be corrupted.", {ChunkName(type)});
        if (skip > length) skip = length;
        if (skip > 0) m_context.Seek(skip, TSeekMode::smFromCurrent);
        const std::size_t old = out.size();
        out.resize(old + (length - skip));
        const auto count = static_cast<std::int32_t>(length - skip);
        if (m_context.Read(out.data() + old, count) != count)
            RaiseImagingError("Error when reading %s chunk data. File may be corrupted.", {ChunkName(type)});
        SkipCrc();
    }

    // Appends what the source still holds of a chunk it ends inside,
    // after the chunk's first skip bytes.
    void ReadRest(std::vector<std::uint8_t>& out, std::uint32_t skip = 0) {
        const std::int64_t left = Left();
        if (left <= skip) return;
        m_context.Seek(skip, TSeekMode::smFromCurrent);
        const std::size_t old = out.size();
        out.resize(old + static_cast<std::size_t>(left - skip));
        out.resize(old + static_cast<std::size_t>(detail::ReadUpTo(m_context, out.data() + old, left - skip)));
    }

    std::vector<std::uint8_t> ReadData(std::uint32_t type, std::uint32_t length) {
        std::vector<std::uint8_t> data;
        ReadData(type, length, data);
        return data;
    }

    // Steps over a chunk's data and CRC; false when they run past the end,
    // which ends the file.
    bool Skip(std::uint32_t length) {
        if (length > kMaxChunkLength || std::int64_t{length} + 4 > Left()) return false;
        m_context.Seek(std::int64_t{length} + 4, TSeekMode::smFromCurrent);
        return true;
    }

private:
    void SkipCrc() {
        // A file may end right after the data of its last chunk.
        m_context.Seek(std::min<std::int64_t>(4, Left()), TSeekMode::smFromCurrent);
    }

    TIOContext& m_context;
    std::int64_t m_end;
};

TIHDR ParseIHDR(const std::vector<std::uint8_t>& d) {
    TIHDR h;
    h.Width = GetBE32(&d[0]);
    h.Height = GetBE32(&d[4]);
    h.BitDepth = d[8];
    h.ColorType = d[9];
    h.Compression = d[10];
    h.Filter = d[11];
    h.Interlacing = d[12];
    return h;
}

TJHDR ParseJHDR(const std::vector<std::uint8_t>& d) {
    TJHDR h;
    h.Width = GetBE32(&d[0]);
    h.Height = GetBE32(&d[4]);
    h.ColorType = d[8];
    h.SampleDepth = d[9];
    h.Compression = d[10];
    h.Interlacing = d[11];
    h.AlphaSampleDepth = d[12];
    h.AlphaCompression = d[13];
    h.AlphaFilter = d[14];
    h.AlphaInterlacing = d[15];
    return h;
}

TfcTL ParsefcTL(const std::vector<std::uint8_t>& d) {
    TfcTL h;
    h.SeqNumber = GetBE32(&d[0]);
    h.Width = GetBE32(&d[4]);
    h.Height = GetBE32(&d[8]);
    h.XOffset = GetBE32(&d[12]);
    h.YOffset = GetBE32(&d[16]);
    h.DelayNumer = GetBE16(&d[20]);
    h.DelayDenom = GetBE16(&d[22]);
    h.DisposeOp = d[24];
    h.BlendOp = d[25];
    return h;
}

void PutfcTL(std::vector<std::uint8_t>& out, const TfcTL& h, std::uint32_t sequence) {
    for (std::uint32_t v : {sequence, h.Width, h.Height, h.XOffset, h.YOffset}) PutBE32(out, v);
    PutBE16(out, h.DelayNumer);
    PutBE16(out, h.DelayDenom);
    out.insert(out.end(), {h.DisposeOp, h.BlendOp});
}

// A size from a file as the frame record holds it; what does not fit 31
// bits is refused later with the size named.
std::int32_t FrameSide(std::uint32_t side) { return static_cast<std::int32_t>(std::min(side, kMaxChunkLength)); }

TMHDR ParseMHDR(const std::vector<std::uint8_t>& d) {
    TMHDR h;
    h.FrameWidth = GetBE32(&d[0]);
    h.FrameHeight = GetBE32(&d[4]);
    h.TicksPerSecond = GetBE32(&d[8]);
    h.NominalLayerCount = GetBE32(&d[12]);
    h.NominalFrameCount = GetBE32(&d[16]);
    h.NominalPlayTime = GetBE32(&d[20]);
    h.SimplicityProfile = GetBE32(&d[24]);
    return h;
}

// A header that opens a frame (or the file) and is shorter than its
// record cannot be read.
void RequireLength(std::uint32_t type, std::uint32_t length, std::size_t needed) {
    if (length < needed)
        RaiseImagingError("%s chunk of %d bytes is too short (%d are needed).",
                          {ChunkName(type), std::int64_t{length}, static_cast<std::int64_t>(needed)});
}

// Writes chunks with their length and CRC; a target that takes fewer bytes
// than given fails the save.
class TChunkWriter {
public:
    explicit TChunkWriter(TIOContext& context) : m_context(context) {}

    void WriteBytes(const void* data, std::size_t count) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (count > 0) {
            const auto piece = static_cast<std::int32_t>(std::min<std::size_t>(count, 1u << 30));
            if (m_context.Write(p, piece) != piece)
                RaiseImagingError("Cannot write PNG data: the target took fewer bytes than given.");
            p += piece;
            count -= static_cast<std::size_t>(piece);
        }
    }

    void Write(std::uint32_t type, std::span<const std::uint8_t> data) {
        std::vector<std::uint8_t> head;
        PutBE32(head, static_cast<std::uint32_t>(data.size()));
        PutBE32(head, type);
        std::uint32_t crc = 0xFFFFFFFF;
        UpdateCrc32(crc, head.data() + 4, 4);
        UpdateCrc32(crc, data.data(), static_cast<std::int64_t>(data.size()));
        std::vector<std::uint8_t> tail;
        PutBE32(tail, ~crc);
        WriteBytes(head.data(), head.size());
        WriteBytes(data.data(), data.size());
        WriteBytes(tail.data(), tail.size());
    }

    // Data that continues over several chunks of one type (IDAT, JDAT,
    // JDAA): one chunk, or more when it is longer than a chunk may be.
    void WriteData(std::uint32_t type, std::span<const std::uint8_t> data) {
        do {
            const std::size_t piece = std::min<std::size_t>(data.size(), kMaxChunkLength);
            Write(type, data.first(piece));
            data = data.subspan(piece);
        } while (!data.empty());
    }

private:
    TIOContext& m_context;
};

// IHDR and what belongs before the image data: palette, transparency,
// physical pixel size.
void WritePngHeader(TChunkWriter& writer, const TFrameInfo& frame, const std::vector<std::uint8_t>& physical) {
    const TIHDR& h = frame.IHDR;
    std::vector<std::uint8_t> data;
    PutBE32(data, h.Width);
    PutBE32(data, h.Height);
    data.insert(data.end(), {h.BitDepth, h.ColorType, h.Compression, h.Filter, h.Interlacing});
    writer.Write(kIHDR, data);
    if (!frame.Palette.empty()) writer.Write(kPLTE, frame.Palette);
    if (!frame.Transparency.empty()) writer.Write(ktRNS, frame.Transparency);
    if (!physical.empty()) writer.Write(kpHYs, physical);
}

// An animated PNG: the first frame's header and acTL, then per frame its
// fcTL and data (IDAT for the first, fdAT for the others), every fcTL and
// fdAT numbered in writing order.
void WriteAnimation(const TNGFileSaver& saver, TChunkWriter& writer, const std::vector<std::uint8_t>& physical) {
    const TFrameInfo& first = saver.Frames.front();
    WritePngHeader(writer, first, physical);
    std::vector<std::uint8_t> data;
    PutBE32(data, static_cast<std::uint32_t>(saver.Frames.size()));
    PutBE32(data, saver.acTL.NumPlay);
    writer.Write(kacTL, data);
    std::uint32_t sequence = 0;
    for (const TFrameInfo& frame : saver.Frames) {
        data.clear();
        PutfcTL(data, frame.fcTL, sequence++);
        writer.Write(kfcTL, data);
        if (&frame == &first) {
            writer.WriteData(kIDAT, frame.IDATMemory);
            continue;
        }
        std::span<const std::uint8_t> rest = frame.IDATMemory;
        do {
            const std::size_t piece = std::min<std::size_t>(rest.size(), kMaxChunkLength - 4);
            data.clear();
            PutBE32(data, sequence++);
            data.insert(data.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(piece));
            writer.Write(kfdAT, data);
            rest = rest.subspan(piece);
        } while (!rest.empty());
    }
    writer.Write(kIEND, {});
}

const char* TypeName(TNGFileType type) {
    switch (type) {
    case TNGFileType::ngMNG: return "MNG";
    case TNGFileType::ngJNG: return "JNG";
    default: return "PNG";
    }
}

}  // namespace

std::optional<std::int64_t> detail::MetaWholeNumber(const TMetadataValue& value, std::int64_t low,
                                                    std::int64_t high) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::clamp(*whole, low, high);
    if (const auto* real = std::get_if<double>(&value); real != nullptr && std::isfinite(*real))
        return base::Round(std::clamp<double>(*real, static_cast<double>(low), static_cast<double>(high)));
    return std::nullopt;
}

// ---- Frames and the handler ----

void TFrameInfo::AssignSharedProps(const TFrameInfo& source) {
    IHDR = source.IHDR;
    JHDR = source.JHDR;
    Palette = source.Palette;
    Transparency = source.Transparency;
}

void TNGFileHandler::Clear() {
    Frames.clear();
    GlobalPalette.clear();
    GlobalTransparency.clear();
}

TFrameInfo& TNGFileHandler::AddFrameInfo() {
    if (Frames.size() >= kMaxFrames)
        RaiseImagingError("%s data holds more than %d frames.",
                          {TypeName(FileType), static_cast<std::int64_t>(kMaxFrames)});
    TFrameInfo& frame = Frames.emplace_back();
    frame.Index = static_cast<std::int32_t>(Frames.size() - 1);
    return frame;
}

void TNGFileHandler::LoadMetaData() {
    TMetadata& metadata = FileFormat.Metadata();
    for (const TFrameInfo& frame : Frames)
        // An axis of 0 dots per metre is no size at all.
        if (frame.pHYs.UnitSpecifier == 1 && frame.pHYs.PixelsPerUnitX != 0 && frame.pHYs.PixelsPerUnitY != 0)
            metadata.SetPhysicalPixelSize(ruDpm, static_cast<float>(frame.pHYs.PixelsPerUnitX),
                                          static_cast<float>(frame.pHYs.PixelsPerUnitY));
    if (FileType != TNGFileType::ngAPNG) return;
    metadata.SetMetaItem(kMetaAnimationLoops, std::int64_t{acTL.NumPlay});
    // Delays are numbered like the images the load returns: a default image
    // left out of the animation has none.
    for (std::size_t i = static_cast<std::size_t>(LeftOutFrames); i < Frames.size(); ++i) {
        const TfcTL& fctl = Frames[i].fcTL;
        const double seconds = fctl.DelayNumer / static_cast<double>(fctl.DelayDenom == 0 ? 100 : fctl.DelayDenom);
        metadata.SetMetaItem(kMetaFrameDelay, base::Round(seconds * 1000),
                             static_cast<std::int32_t>(i) - LeftOutFrames);
    }
}

// ---- Loading ----

bool TNGFileLoader::LoadFile(TIOContext& context) {
    Clear();
    std::array<std::uint8_t, 8> signature{};
    if (context.Read(signature.data(), 8) != 8) return false;
    if (signature == kPngSignature)
        FileType = TNGFileType::ngPNG;
    else if (signature == kMngSignature)
        FileType = TNGFileType::ngMNG;
    else if (signature == kJngSignature)
        FileType = TNGFileType::ngJNG;
    else
        return false;
    const bool isMng = FileType == TNGFileType::ngMNG;

    TChunkReader reader(context);
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    if (isMng) {
        if (!reader.ReadHeader(length, type) || type != kMHDR)
            RaiseImagingError("MNG data does not start with an MHDR chunk.");
        RequireLength(type, length, kMHDRSize);
        MHDR = ParseMHDR(reader.ReadData(type, length));
    }

    while (reader.ReadHeader(length, type)) {
        TFrameInfo* frame = GetLastFrame();
        // A source that ends inside a chunk of a frame keeps what was read:
        // image data as far as it goes, the frames before it whole.
        if (frame != nullptr && length <= kMaxChunkLength && std::int64_t{length} > reader.Left()) {
            if (type == kIDAT || type == kfdAT)
                reader.ReadRest(frame->IDATMemory, type == kfdAT ? 4 : 0);
            else if (type == kJDAT)
                reader.ReadRest(frame->JDATMemory);
            else if (type == kJDAA)
                reader.ReadRest(frame->JDAAMemory);
            DataEndsEarly = true;
            break;
        }
        bool known = true;
        if (type == kIHDR) {
            RequireLength(type, length, kIHDRSize);
            const TIHDR ihdr = ParseIHDR(reader.ReadData(type, length));
            TFrameInfo& opened = AddFrameInfo();
            opened.IHDR = ihdr;
            opened.FrameWidth = FrameSide(ihdr.Width);
            opened.FrameHeight = FrameSide(ihdr.Height);
        } else if (type == kJHDR) {
            RequireLength(type, length, kJHDRSize);
            const TJHDR jhdr = ParseJHDR(reader.ReadData(type, length));
            TFrameInfo& opened = AddFrameInfo();
            opened.IsJpegFrame = true;
            opened.JHDR = jhdr;
            opened.FrameWidth = FrameSide(jhdr.Width);
            opened.FrameHeight = FrameSide(jhdr.Height);
        } else if (type == kPLTE || type == ktRNS) {
            const bool palette = type == kPLTE;
            std::vector<std::uint8_t> data = reader.ReadData(type, length);
            data.resize(std::min(data.size(), palette ? kMaxPaletteBytes : kMaxTransparencyBytes));
            if (palette) data.resize(data.size() / 3 * 3);
            std::vector<std::uint8_t>& global = palette ? GlobalPalette : GlobalTransparency;
            if (frame == nullptr) {
                global = std::move(data);
            } else {
                std::vector<std::uint8_t>& own = palette ? frame->Palette : frame->Transparency;
                // The first one a frame meets is its own; an empty one
                // takes the file's global one.
                if (own.empty()) own = data.empty() && !global.empty() ? global : std::move(data);
            }
        } else if (type == kacTL && !isMng && length >= kacTLSize) {
            // Only a PNG animates; an MNG stays an MNG whatever it holds.
            const std::vector<std::uint8_t> data = reader.ReadData(type, length);
            FileType = TNGFileType::ngAPNG;
            acTL.NumFrames = GetBE32(&data[0]);
            acTL.NumPlay = GetBE32(&data[4]);
        } else if (frame == nullptr) {
            // Data of no frame has nowhere to go; an animation frame takes
            // its header from the first frame.
            known = false;
        } else if (type == kfcTL) {
            RequireLength(type, length, kfcTLSize);
            const TfcTL fctl = ParsefcTL(reader.ReadData(type, length));
            // The default image takes the first fcTL when it comes before
            // the image's data: then that image is the first animation frame.
            if (Frames.size() != 1 || !frame->IDATMemory.empty()) {
                TFrameInfo& opened = AddFrameInfo();
                opened.AssignSharedProps(Frames.front());
                frame = &opened;
            }
            frame->fcTL = fctl;
            frame->FrameWidth = FrameSide(fctl.Width);
            frame->FrameHeight = FrameSide(fctl.Height);
            frame->IsJpegFrame = false;
        } else if (type == kfdAT && length >= 4) {
            reader.ReadData(type, length, frame->IDATMemory, 4);
        } else if (type == kIDAT || type == kJDAT || type == kJDAA) {
            reader.ReadData(type, length,
                            type == kIDAT   ? frame->IDATMemory
                            : type == kJDAT ? frame->JDATMemory
                                            : frame->JDAAMemory);
        } else if (type == kbKGD) {
            std::vector<std::uint8_t> data = reader.ReadData(type, length);
            if (frame->Background.empty()) frame->Background = std::move(data);
        } else if (type == kpHYs && length >= kpHYsSize) {
            const std::vector<std::uint8_t> data = reader.ReadData(type, length);
            frame->pHYs.PixelsPerUnitX = GetBE32(&data[0]);
            frame->pHYs.PixelsPerUnitY = GetBE32(&data[4]);
            frame->pHYs.UnitSpecifier = data[8];
        } else {
            known = false;
        }
        if (!known && !reader.Skip(length)) break;
        // An MNG reads through the IEND of each embedded image up to MEND.
        if (type == kMEND || (!isMng && type == kIEND) || reader.Left() == 0) break;
    }
    return true;
}

void TNGFileLoader::CheckPixelBudget(bool composing) const {
    const char* name = TypeName(FileType);
    std::int64_t total = 0;
    auto add = [&](std::int64_t width, std::int64_t height) {
        CheckDeclaredImageSize(name, ifGray8, width, height);
        total += width * height;
        if (total > kMaxLoadPixels)
            RaiseImagingError("%s frames of %d pixels and more are larger than the %d pixels a load may have.",
                              {name, total, kMaxLoadPixels});
    };
    // Composing adds a whole canvas of the first frame's size per frame,
    // and one more for the frame a later one goes back to.
    const TIHDR& canvas = Frames.front().IHDR;
    if (composing) add(canvas.Width, canvas.Height);
    for (const TFrameInfo& frame : Frames) {
        add(frame.FrameWidth, frame.FrameHeight);
        if (composing) add(canvas.Width, canvas.Height);
    }
    if (FileType == TNGFileType::ngAPNG) CheckAnimationFrames();
    CheckDataBudget(name, composing);
}

void TNGFileLoader::CheckAnimationFrames() const {
    const TIHDR& canvas = Frames.front().IHDR;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        const TFrameInfo& frame = Frames[i];
        const TfcTL& f = frame.fcTL;
        // A frame without an fcTL is the default image itself.
        if (f.Width == 0 && f.Height == 0) continue;
        // A region beyond the canvas would be decoded whole only to be cut
        // away; the default image, when it is a frame, is the canvas.
        const bool inside = std::uint64_t{f.XOffset} + f.Width <= canvas.Width &&
                            std::uint64_t{f.YOffset} + f.Height <= canvas.Height;
        const bool isCanvas = f.XOffset == 0 && f.YOffset == 0 && f.Width == canvas.Width && f.Height == canvas.Height;
        if (!inside || (i == 0 && !isCanvas))
            RaiseImagingError("APNG frame %d of %d x %d at %d, %d does not fit the declared %d x %d canvas.",
                              {static_cast<std::int64_t>(i), std::int64_t{f.Width}, std::int64_t{f.Height},
                               std::int64_t{f.XOffset}, std::int64_t{f.YOffset}, std::int64_t{canvas.Width},
                               std::int64_t{canvas.Height}});
    }
}

// ---- Saving ----

void TNGFileSaver::SaveFile(TIOContext& context) const {
    TChunkWriter writer(context);
    const auto& signature = FileType == TNGFileType::ngMNG   ? kMngSignature
                            : FileType == TNGFileType::ngJNG ? kJngSignature
                                                             : kPngSignature;
    writer.WriteBytes(signature.data(), signature.size());
    std::vector<std::uint8_t> data;
    if (FileType == TNGFileType::ngMNG) {
        for (std::uint32_t v : {MHDR.FrameWidth, MHDR.FrameHeight, MHDR.TicksPerSecond, MHDR.NominalLayerCount,
                                MHDR.NominalFrameCount, MHDR.NominalPlayTime, MHDR.SimplicityProfile})
            PutBE32(data, v);
        writer.Write(kMHDR, data);
    }

    // The physical pixel size offered for saving, in dots per metre.
    std::vector<std::uint8_t> physical;
    float x = 0, y = 0;
    if (FileFormat.Metadata().GetPhysicalPixelSize(ruDpm, x, y, true, 0) && std::isfinite(x) && std::isfinite(y) &&
        x >= 0.5f && y >= 0.5f) {
        constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
        PutBE32(physical, static_cast<std::uint32_t>(base::Round(std::min<double>(x, kMax))));
        PutBE32(physical, static_cast<std::uint32_t>(base::Round(std::min<double>(y, kMax))));
        physical.push_back(1);
    }

    if (FileType == TNGFileType::ngAPNG) {
        WriteAnimation(*this, writer, physical);
        return;
    }
    for (const TFrameInfo& frame : Frames) {
        data.clear();
        if (frame.IsJpegFrame) {
            const TJHDR& h = frame.JHDR;
            PutBE32(data, h.Width);
            PutBE32(data, h.Height);
            data.insert(data.end(), {h.ColorType, h.SampleDepth, h.Compression, h.Interlacing, h.AlphaSampleDepth,
                                     h.AlphaCompression, h.AlphaFilter, h.AlphaInterlacing});
            writer.Write(kJHDR, data);
            if (!physical.empty()) writer.Write(kpHYs, physical);
            writer.WriteData(kJDAT, frame.JDATMemory);
            if (h.AlphaSampleDepth != 0) {
                if (h.AlphaCompression != 0)
                    writer.WriteData(kJDAA, frame.JDAAMemory);
                else
                    writer.WriteData(kIDAT, frame.IDATMemory);
            }
        } else {
            WritePngHeader(writer, frame, physical);
            writer.WriteData(kIDAT, frame.IDATMemory);
        }
        writer.Write(kIEND, {});
    }
    if (FileType == TNGFileType::ngMNG) writer.Write(kMEND, {});
}

}  // namespace imaging

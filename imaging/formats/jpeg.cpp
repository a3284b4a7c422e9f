#include "imaging/formats/jpeg.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE
#include <exception>
#include <limits>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "base/format.h"
#include "base/strings.h"
#include "imaging/colors.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

#ifndef JCS_EXTENSIONS
#error "libjpeg without the extended colour spaces: rows would need a byte swap"
#endif

namespace imaging {

namespace {

// The codec never asks the I/O layer for fewer bytes than this, except at
// the end of the data.
constexpr std::int32_t kBufferSize = 16384;
// Rows asked of the codec per call: enough for its merged upsampler to
// write straight into the image instead of through a spare row.
constexpr int kRowsPerCall = 4;
// A crafted progressive file can hold thousands of scans of a few bytes
// each, every one a pass over the whole picture; real files have a dozen.
constexpr int kMaxScans = 500;
// Every scan is a pass over the blocks of its components however few bytes
// it holds, so the passes are paid for like memory: real files make five
// or six passes' worth over the whole picture (a progressive script of ten
// scans, most over one component), and beyond kFreePasses every block a
// scan passes over needs data, kPassBlocksPerByte blocks to a byte of the
// file. A script of a scan for every coefficient of every component, the
// longest there is, needs a byte for every four blocks: a real photograph
// has several.
constexpr std::int64_t kFreePasses = 16;
constexpr std::int64_t kPassBlocksPerByte = 256;

// How libjpeg's calls end. A fatal error long-jumps back to the guarded
// function that started the call. Everything the jump crosses (libjpeg's C
// frames, our callbacks after their catch blocks, the guarded function)
// holds only plain data; the exception is thrown by the caller afterwards.
struct TJpegError {
    jpeg_error_mgr Pub;  // first: libjpeg hands the callbacks a pointer to it
    std::jmp_buf Jump;
    int Code;
    char Message[JMSG_LENGTH_MAX];
    // Set when the I/O layer raised inside a callback: that exception, not
    // the codec's, says what failed.
    std::exception_ptr IOFailure;
    // The codec's warnings: corrupt data it worked around.
    long Warnings;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<TJpegError*>(cinfo->err);
    error->Code = error->Pub.msg_code;
    error->Pub.format_message(cinfo, error->Message);
    std::longjmp(error->Jump, 1);
}

// Nothing is printed. Warnings are counted instead: a damaged photo still
// loads as far as it goes, and the caller is told it was damaged.
void OutputMessage(j_common_ptr) {}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* error = reinterpret_cast<TJpegError*>(cinfo->err);
    ++error->Warnings;
}

void SetUpErrorManager(TJpegError& error) {
    jpeg_std_error(&error.Pub);
    error.Pub.error_exit = ErrorExit;
    error.Pub.output_message = OutputMessage;
    error.Pub.emit_message = EmitMessage;
}

// Runs one call of the I/O layer from a libjpeg callback. An exception is
// recorded in the error state and turned into a codec error after its
// catch block has ended: the jump that follows leaves no C++ object behind
// (only plain data and the reference-capturing call live in this frame).
template <class TResult, class TCall>
TResult CallIO(j_common_ptr cinfo, const TCall& call) {
    TResult result{};
    bool failed = false;
    try {
        result = call();
    } catch (...) {
        reinterpret_cast<TJpegError*>(cinfo->err)->IOFailure = std::current_exception();
        failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_FILE_READ);
    return result;
}

[[noreturn]] void RaiseJpegError(const TJpegError& error) {
    if (error.IOFailure) std::rethrow_exception(error.IOFailure);
    RaiseImagingError(base::Format("JPEG Error %d: %s", {error.Code, error.Message}));
}

// ---- Loading ----

struct TSourceManager {
    jpeg_source_mgr Pub;  // first: libjpeg hands the callbacks a pointer to it
    const TIOContext* Context;
    JOCTET* Buffer;
    bool StartOfFile;
    // The buffer holds the end marker put there when the data ran out,
    // bytes that were never read from the handle.
    bool InsertedEnd;
    // An end marker was put in at some point: the data ran out.
    bool RanOut;
};

// One load's codec state, zero-filled by make_unique; the codec object is
// released whichever way the load ends.
struct TDecompressCall {
    jpeg_decompress_struct Info;
    TJpegError Error;
    TSourceManager Source;
    std::array<JOCTET, kBufferSize> Buffer;
    jpeg_progress_mgr Progress;
    bool Started;
    bool TooManyScans;
    // Whether the codec keeps every block's coefficients until the last scan.
    bool MultipleScans;
    // The blocks the scans started so far pass over, against what the file
    // pays for; the last scan counted.
    std::int64_t PassBlocks;
    std::int64_t PassBlocksAllowed;
    int CountedScan;
    bool TooManyPasses;

    ~TDecompressCall() { jpeg_destroy_decompress(&Info); }
};

TSourceManager& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<TSourceManager*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) {
    SourceOf(cinfo).StartOfFile = true;
    SourceOf(cinfo).InsertedEnd = false;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    TSourceManager& source = SourceOf(cinfo);
    std::int32_t count = CallIO<std::int32_t>(reinterpret_cast<j_common_ptr>(cinfo),
                                              [&] { return source.Context->Read(source.Buffer, kBufferSize); });
    source.InsertedEnd = count <= 0;
    source.RanOut = source.RanOut || source.InsertedEnd;
    if (source.InsertedEnd) {
        // Data that ends early gets an end marker; the codec then fills the
        // missing rows its own way and warns.
        source.Buffer[0] = 0xFF;
        source.Buffer[1] = JPEG_EOI;
        count = 2;
    }
    source.Pub.next_input_byte = source.Buffer;
    source.Pub.bytes_in_buffer = static_cast<std::size_t>(count);
    source.StartOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long numBytes) {
    if (numBytes <= 0) return;
    TSourceManager& source = SourceOf(cinfo);
    auto remaining = static_cast<std::size_t>(numBytes);
    while (remaining > source.Pub.bytes_in_buffer) {
        remaining -= source.Pub.bytes_in_buffer;
        FillInputBuffer(cinfo);
        // Nothing is left to skip over: keep the end marker for the codec.
        if (source.InsertedEnd) return;
    }
    source.Pub.next_input_byte += remaining;
    source.Pub.bytes_in_buffer -= remaining;
}

// Gives back what was read ahead, so that the handle stands just after the
// last byte of the JPEG data. An inserted end marker came from nowhere and
// is not given back.
void TermSource(j_decompress_ptr cinfo) {
    TSourceManager& source = SourceOf(cinfo);
    const std::size_t unread = source.InsertedEnd ? 0 : source.Pub.bytes_in_buffer;
    if (unread == 0) return;
    CallIO<std::int64_t>(reinterpret_cast<j_common_ptr>(cinfo), [&] {
        return source.Context->Seek(-static_cast<std::int64_t>(unread), TSeekMode::smFromCurrent);
    });
    source.Pub.bytes_in_buffer = 0;
}

// Stops the load once the file has started more scans than any real one,
// or more passes over its blocks than its data pays for. Called before each
// row of every scan is consumed, so a scan is counted whole as it starts.
void LimitScans(j_common_ptr cinfo) {
    auto* call = static_cast<TDecompressCall*>(cinfo->client_data);
    const jpeg_decompress_struct& info = call->Info;
    if (info.input_scan_number == call->CountedScan) return;
    call->CountedScan = info.input_scan_number;
    call->TooManyScans = info.input_scan_number > kMaxScans;
    for (int i = 0; i < info.comps_in_scan; ++i)
        call->PassBlocks += std::int64_t{info.cur_comp_info[i]->width_in_blocks} * info.cur_comp_info[i]->height_in_blocks;
    call->TooManyPasses = call->PassBlocks > call->PassBlocksAllowed;
    if (call->TooManyScans || call->TooManyPasses) std::longjmp(call->Error.Jump, 1);
}

// Creates the codec and reads the header. False after a codec error.
bool ReadHeaderGuarded(TDecompressCall* call) {
    if (setjmp(call->Error.Jump) != 0) return false;
    jpeg_create_decompress(&call->Info);
    call->Info.client_data = call;
    call->Progress.progress_monitor = LimitScans;
    call->Info.progress = &call->Progress;
    call->Source.Pub.init_source = InitSource;
    call->Source.Pub.fill_input_buffer = FillInputBuffer;
    call->Source.Pub.skip_input_data = SkipInputData;
    call->Source.Pub.resync_to_restart = jpeg_resync_to_restart;
    call->Source.Pub.term_source = TermSource;
    call->Info.src = &call->Source.Pub;
    jpeg_read_header(&call->Info, TRUE);
    call->Info.scale_num = 1;
    call->Info.scale_denom = 1;
    call->Info.do_block_smoothing = TRUE;
    // The image holds blue, green, red in memory: the codec writes that
    // order itself, for YCbCr and RGB-coded files alike.
    if (call->Info.out_color_space == JCS_RGB) call->Info.out_color_space = JCS_EXT_BGR;
    call->MultipleScans = jpeg_has_multiple_scans(&call->Info) != 0;
    return true;
}

// Adobe CMYK files store their channels inverted; the row becomes opaque
// blue, green, red in place.
void CmykRowToBgra(std::uint8_t* row, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x, row += 4) {
        std::uint8_t r = 0, g = 0, b = 0;
        CMYKToRGB(static_cast<std::uint8_t>(255 - row[0]), static_cast<std::uint8_t>(255 - row[1]),
                  static_cast<std::uint8_t>(255 - row[2]), static_cast<std::uint8_t>(255 - row[3]), r, g, b);
        row[0] = b;
        row[1] = g;
        row[2] = r;
        row[3] = 255;
    }
}

enum class TDecodeResult { Done, StartFailed, ScanFailed };

// Decodes straight into the image's rows. A codec error before the first
// row fails the load; one during the scan keeps the rows decoded so far.
TDecodeResult DecodeGuarded(TDecompressCall* call, std::uint8_t* bits, std::size_t rowBytes, bool cmyk) {
    if (setjmp(call->Error.Jump) != 0)
        return call->Started ? TDecodeResult::ScanFailed : TDecodeResult::StartFailed;
    jpeg_decompress_struct& info = call->Info;
    jpeg_start_decompress(&info);
    call->Started = true;
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info.output_height - first);
        JSAMPROW rows[kRowsPerCall];
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = bits + (first + i) * rowBytes;
        const JDIMENSION read = jpeg_read_scanlines(&info, rows, count);
        if (cmyk)
            for (JDIMENSION i = 0; i < read; ++i) CmykRowToBgra(rows[i], info.output_width);
    }
    jpeg_finish_decompress(&info);
    return TDecodeResult::Done;
}

// ---- Saving ----

struct TDestinationManager {
    jpeg_destination_mgr Pub;  // first: libjpeg hands the callbacks a pointer to it
    const TIOContext* Context;
    JOCTET* Buffer;
};

struct TCompressCall {
    jpeg_compress_struct Info;
    TJpegError Error;
    TDestinationManager Destination;
    std::array<JOCTET, kBufferSize> Buffer;

    ~TCompressCall() { jpeg_destroy_compress(&Info); }
};

// What one save writes, as plain data for the guarded function.
struct TEncodeJob {
    const std::uint8_t* Bits;
    std::size_t RowBytes;
    JDIMENSION Width, Height;
    bool Grey;
    int Quality;
    bool Progressive;
    bool HasDensity;
    UINT16 XDensity, YDensity;
};

TDestinationManager& DestinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<TDestinationManager*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
    TDestinationManager& destination = DestinationOf(cinfo);
    destination.Pub.next_output_byte = destination.Buffer;
    destination.Pub.free_in_buffer = kBufferSize;
}

// A write that stores fewer bytes than given (a full memory block, a full
// disk) fails the save instead of leaving a truncated file behind.
void WriteBuffer(j_compress_ptr cinfo, std::int32_t count) {
    TDestinationManager& destination = DestinationOf(cinfo);
    const std::int32_t written = CallIO<std::int32_t>(
        reinterpret_cast<j_common_ptr>(cinfo), [&] { return destination.Context->Write(destination.Buffer, count); });
    if (written != count) ERREXIT(cinfo, JERR_FILE_WRITE);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    WriteBuffer(cinfo, kBufferSize);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    const auto used = static_cast<std::int32_t>(kBufferSize - DestinationOf(cinfo).Pub.free_in_buffer);
    if (used > 0) WriteBuffer(cinfo, used);
}

// Runs the whole compression. False after a codec or write error.
bool EncodeGuarded(TCompressCall* call, const TEncodeJob* job) {
    if (setjmp(call->Error.Jump) != 0) return false;
    jpeg_compress_struct& info = call->Info;
    jpeg_create_compress(&info);
    call->Destination.Pub.init_destination = InitDestination;
    call->Destination.Pub.empty_output_buffer = EmptyOutputBuffer;
    call->Destination.Pub.term_destination = TermDestination;
    info.dest = &call->Destination.Pub;
    // The input colour space must be known before the defaults are chosen.
    info.in_color_space = job->Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    info.input_components = job->Grey ? 1 : 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job->Quality, TRUE);
    if (job->Progressive) jpeg_simple_progression(&info);
    info.image_width = job->Width;
    info.image_height = job->Height;
    if (job->HasDensity) {
        info.density_unit = 2;  // dots per centimetre
        info.X_density = job->XDensity;
        info.Y_density = job->YDensity;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const JDIMENSION first = info.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info.image_height - first);
        JSAMPROW rows[kRowsPerCall];
        // The codec only reads the rows it is given.
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(job->Bits + (first + i) * job->RowBytes);
        jpeg_write_scanlines(&info, rows, count);
    }
    jpeg_finish_compress(&info);
    return true;
}

std::int32_t ValidQuality(std::int32_t quality) {
    return quality >= 1 && quality <= 100 ? quality : kDefaultJpegQuality;
}

// A density in dots per centimetre as JFIF stores it, or 0 when the value
// cannot be stored (not finite, not positive).
UINT16 JfifDensity(float dotsPerCm) {
    if (!std::isfinite(dotsPerCm) || dotsPerCm <= 0) return 0;
    return static_cast<UINT16>(std::clamp<std::int64_t>(base::Round(dotsPerCm), 1, 65535));
}

// The 8 x 8 blocks of every component of the picture.
std::int64_t Blocks(const jpeg_decompress_struct& info) {
    std::int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += std::int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    return blocks;
}

// A few hundred bytes can declare a picture of many megapixels, and the
// decoder would allocate all of it before finding the data missing. Every
// Huffman-coded block of every component costs at least one bit (its DC
// code, in a sequential scan or a progressive one's first), so data shorter
// than that cannot be the picture it declares. Arithmetic coding has no
// such floor (a flat photograph of 24 megapixels takes a few hundred
// bytes): what it allocates is held to the load's allowance, like every
// coding's. Raises before anything of the picture's size exists.
void CheckCodedSize(const jpeg_decompress_struct& info, std::int64_t available) {
    if (info.arith_code) return;
    if (available < Blocks(info) / 8)
        RaiseImagingError("JPEG data of %d bytes cannot hold an image of %d x %d pixels.",
                          {available, static_cast<std::int64_t>(info.image_width),
                           static_cast<std::int64_t>(info.image_height)});
}

// The bytes of the coefficient arrays libjpeg keeps for a file of several
// scans (progressive, or sequential with components in scans apart): every
// block of every component, rounded up to whole sampling units, at 64
// coefficients of 2 bytes. jpeg_start_decompress allocates them.
std::int64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    constexpr std::int64_t kBlockBytes = DCTSIZE2 * sizeof(JCOEF);
    auto roundUp = [](std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; };
    std::int64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        bytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor) *
                 kBlockBytes;
    }
    return bytes;
}

// The blocks the scans of a file of available bytes may pass over in all.
std::int64_t PassBlocksAllowed(const jpeg_decompress_struct& info, std::int64_t available) {
    // Neither term comes near the largest count: the blocks are held to the
    // pixel limit, and no file is 2^55 bytes.
    return kFreePasses * Blocks(info) + kPassBlocksPerByte * std::max<std::int64_t>(available, 0);
}

// What the load says about its source: the data ending early before any
// other damage, since it is what a user can mend (copy the file again). A
// file that lacks only its end marker ran out harmlessly: no warning.
std::string JpegDamage(const TJpegError& error, bool ranOut, bool scanFailed) {
    if (ranOut && (error.Warnings > 0 || scanFailed)) return std::string(kDamageEndsEarly);
    if (scanFailed) return std::string(kDamageCorrupt);
    if (error.Warnings > 0)
        return base::Format(kDamageWarnings, {static_cast<std::int64_t>(error.Warnings)});
    return {};
}

}  // namespace

void TJpegFileFormat::Define() {
    FName = "Joint Photographic Experts Group Image";
    AddMasks("*.jpg,*.jpeg,*.jfif,*.jpe,*.jif");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifGray8, ifR8G8B8};
    // Corrected when set, so the table never holds a quality the codec rejects.
    RegisterImagingOption(OptionJpegQuality, &FQuality, ValidQuality);
    RegisterImagingOption(OptionJpegProgressive, &FProgressive);
}

void TJpegFileFormat::CheckOptionsValidity() {
    // The table already corrects values as they are set; this catches only a
    // value written past it. Only an invalid value is replaced, atomically,
    // so a value set at the same moment by the UI thread is never
    // overwritten. Saves do not rely on this: each takes its own corrected copy.
    std::int32_t quality = FQuality.load(std::memory_order_relaxed);
    if (ValidQuality(quality) != quality)
        FQuality.compare_exchange_strong(quality, kDefaultJpegQuality, std::memory_order_relaxed);
}

bool TJpegFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, 10> head{};
    const std::int32_t read = context.Read(head.data(), static_cast<std::int32_t>(head.size()));
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return read == static_cast<std::int32_t>(head.size()) && head[0] == 0xFF && head[1] == 0xD8;
}

void TJpegFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    ConvertImageFormat(image, info.HasGrayChannel ? ifGray8 : ifR8G8B8);
}

bool TJpegFileFormat::LoadJpeg(TIOContext& context, TImageData& image) {
    const std::int64_t available = BytesLeft(context);
    auto call = std::make_unique<TDecompressCall>();
    SetUpErrorManager(call->Error);
    call->Info.err = &call->Error.Pub;
    call->Source.Context = &context;
    call->Source.Buffer = call->Buffer.data();
    call->PassBlocksAllowed = std::numeric_limits<std::int64_t>::max();
    if (!ReadHeaderGuarded(call.get())) RaiseJpegError(call->Error);

    const jpeg_decompress_struct& info = call->Info;
    TImageFormat format = ifUnknown;
    switch (info.out_color_space) {
    case JCS_GRAYSCALE: format = ifGray8; break;
    case JCS_EXT_BGR: format = ifR8G8B8; break;
    case JCS_CMYK: format = ifA8R8G8B8; break;
    default: return false;
    }
    CheckDeclaredImageSize("JPEG", format, info.image_width, info.image_height);
    CheckCodedSize(info, available);
    call->PassBlocksAllowed = PassBlocksAllowed(info, available);
    // The coefficients come first: the codec takes them only when the
    // decode starts, and a load that cannot have both stops before either.
    const std::int64_t coefficientBytes = call->MultipleScans ? CoefficientBytes(info) : 0;
    ChargeLoadBytes(coefficientBytes);
    // The codec writes every row it returns, so the pixels need no clearing
    // first; rows a codec error leaves unreturned are cleared below.
    TImageData decoded;
    if (!CreateImageDataForOverwrite(static_cast<std::int32_t>(info.image_width),
                                     static_cast<std::int32_t>(info.image_height), format, decoded))
        RaiseImagingError("Cannot create a JPEG image of %d x %d pixels.",
                          {static_cast<std::int64_t>(info.image_width), static_cast<std::int64_t>(info.image_height)});
    // The codec's own memory manager holds it to the same account: its
    // coefficient arrays, charged above, and what the load has left.
    if (TLoadAllowanceScope::Active())
        call->Info.mem->max_memory_to_use = static_cast<long>(
            std::clamp<std::int64_t>(coefficientBytes + TLoadAllowanceScope::Left(), 1, LONG_MAX));
    if (info.saw_JFIF_marker && info.density_unit != 0 && info.X_density != 0 && info.Y_density != 0)
        FMetadata->SetPhysicalPixelSize(info.density_unit == 2 ? ruDpcm : ruDpi, info.X_density, info.Y_density);

    const std::size_t rowBytes = static_cast<std::size_t>(decoded.Size / decoded.Height);
    const TDecodeResult result = DecodeGuarded(call.get(), decoded.Bits.data(), rowBytes, format == ifA8R8G8B8);
    if (call->Error.IOFailure) std::rethrow_exception(call->Error.IOFailure);
    if (call->TooManyScans) RaiseImagingError("JPEG image has more than %d scans.", {kMaxScans});
    if (call->TooManyPasses)
        RaiseImagingError("JPEG image of %d x %d pixels makes more passes over its blocks than its %d bytes pay for.",
                          {static_cast<std::int64_t>(info.image_width), static_cast<std::int64_t>(info.image_height),
                           available});
    // Past the limit above the codec asks for a backing store it does not
    // have: the load would take more than it may, said as every load says it.
    if (result == TDecodeResult::StartFailed && call->Error.Code == JERR_NO_BACKING_STORE &&
        TLoadAllowanceScope::Active())
        ChargeLoadBytes(TLoadAllowanceScope::Left() + 1);
    if (result == TDecodeResult::StartFailed) RaiseJpegError(call->Error);
    if (result == TDecodeResult::ScanFailed)
        std::fill(decoded.Bits.begin() + static_cast<std::ptrdiff_t>(info.output_scanline * rowBytes),
                  decoded.Bits.end(), std::uint8_t{0});
    decoded.Damage = JpegDamage(call->Error, call->Source.RanOut, result == TDecodeResult::ScanFailed);
    image = std::move(decoded);
    return true;
}

void TJpegFileFormat::SaveJpeg(TIOContext& context, const TImageData& image, std::int32_t quality, bool progressive) {
    if (!IsImageValid(image) || (image.Format != ifGray8 && image.Format != ifR8G8B8))
        RaiseImagingError("JPEG can only save Gray8 and R8G8B8 images.");
    TEncodeJob job{};
    job.Bits = image.Bits.data();
    job.Width = static_cast<JDIMENSION>(image.Width);
    job.Height = static_cast<JDIMENSION>(image.Height);
    job.Grey = image.Format == ifGray8;
    job.RowBytes = static_cast<std::size_t>(image.Width) * (job.Grey ? 1 : 3);
    job.Quality = ValidQuality(quality);
    job.Progressive = progressive;
    float xDpcm = 0, yDpcm = 0;
    if (FMetadata->GetPhysicalPixelSize(ruDpcm, xDpcm, yDpcm, true, 0)) {
        job.XDensity = JfifDensity(xDpcm);
        job.YDensity = JfifDensity(yDpcm);
        job.HasDensity = job.XDensity != 0 && job.YDensity != 0;
    }

    auto call = std::make_unique<TCompressCall>();
    SetUpErrorManager(call->Error);
    call->Info.err = &call->Error.Pub;
    call->Destination.Context = &context;
    call->Destination.Buffer = call->Buffer.data();
    if (!EncodeGuarded(call.get(), &job)) RaiseJpegError(call->Error);
}

bool TJpegFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    TIOContext io = AssignJpegIO(context);
    TImageData image;
    if (!LoadJpeg(io, image)) return false;
    images.push_back(std::move(image));
    return true;
}

bool TJpegFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TIOContext io = AssignJpegIO(context);
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    SaveJpeg(io, compatible.Image(), ReadImagingOption(FQuality), ReadImagingOption(FProgressive) != 0);
    return true;
}

}  // namespace imaging

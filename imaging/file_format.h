#pragma once

// The base of every image file format. The base class owns the whole load
// and save procedure (I/O table, handle, content test, checks, multi-image
// naming, error messages); a format supplies its identity and the steps
// that read or write pixels.

#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/stream.h"
#include "base/strings.h"
#include "imaging/image_data.h"
#include "imaging/image_metadata.h"
#include "imaging/io.h"

namespace imaging {

enum class TFileFormatFeature { ffLoad, ffSave, ffMultiImage, ffReadOnSave, ffProgress, ffReadScanlines };

/// A set of format features.
class TFileFormatFeatures {
public:
    constexpr TFileFormatFeatures() = default;
    constexpr TFileFormatFeatures(std::initializer_list<TFileFormatFeature> features) {
        for (TFileFormatFeature f : features) Include(f);
    }
    constexpr void Include(TFileFormatFeature f) { m_bits |= Bit(f); }
    constexpr bool Contains(TFileFormatFeature f) const { return (m_bits & Bit(f)) != 0; }
    friend constexpr bool operator==(const TFileFormatFeatures&, const TFileFormatFeatures&) = default;

private:
    static constexpr std::uint32_t Bit(TFileFormatFeature f) { return 1u << static_cast<unsigned>(f); }
    std::uint32_t m_bits = 0;
};

/// A set of pixel-format ids (any of the 256 byte values).
class TImageFormats {
public:
    constexpr TImageFormats() = default;
    constexpr TImageFormats(std::initializer_list<TImageFormat> formats) {
        for (TImageFormat f : formats) Include(f);
    }
    constexpr void Include(TImageFormat f) { m_words[f >> 6] |= Bit(f); }
    constexpr void Exclude(TImageFormat f) { m_words[f >> 6] &= ~Bit(f); }
    constexpr bool Contains(TImageFormat f) const { return (m_words[f >> 6] & Bit(f)) != 0; }
    friend constexpr bool operator==(const TImageFormats&, const TImageFormats&) = default;

private:
    static constexpr std::uint64_t Bit(TImageFormat f) { return std::uint64_t{1} << (f & 63); }
    std::array<std::uint64_t, 4> m_words{};
};

/// What one load, save or content test works through. It belongs to the
/// call, never to the shared format object: several threads use one format
/// object at once, and a format may run a nested load over a table of its
/// own on the same thread. A format step reads and writes only through it.
struct TIOContext {
    /// The table of the operation: FileIOTable, StreamIOTable or MemoryIOTable.
    const TIOFunctions* IO = nullptr;
    TIOHandle Handle = nullptr;
    /// The images a multi-image save writes, FirstIdx..LastIdx inclusive
    /// (set by the save before SaveData runs).
    std::int32_t FirstIdx = 0;
    std::int32_t LastIdx = 0;

    std::int32_t Read(void* buffer, std::int32_t count) const { return IO->Read(Handle, buffer, count); }
    std::int32_t Write(const void* buffer, std::int32_t count) const { return IO->Write(Handle, buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekMode mode) const { return IO->Seek(Handle, offset, mode); }
    std::int64_t Tell() const { return IO->Tell(Handle); }
    bool Eof() const { return IO->Eof(Handle); }
};

namespace detail {

// An open handle that is closed in every case. Close() on the normal path
// lets a failure of the last write (a buffered file commits on close) reach
// the caller; the destructor only runs when something else already failed,
// so its own failure has nothing to add.
class THandleGuard {
public:
    THandleGuard(const TIOFunctions& io, const void* source, TOpenMode mode)
        : m_io(io), m_handle(io.Open(source, mode)) {}
    ~THandleGuard() {
        if (m_handle == nullptr) return;
        try {
            m_io.Close(m_handle);
        } catch (const std::exception&) {
            // The exception already on its way says what went wrong.
        }
    }
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;

    TIOHandle Get() const { return m_handle; }
    void Close() { m_io.Close(std::exchange(m_handle, nullptr)); }

private:
    const TIOFunctions& m_io;
    TIOHandle m_handle;
};

}  // namespace detail

/// The most pixels a loaded image may have: 2^28 (268 million), beyond any
/// camera. Small files can declare huge pictures; refusing them before
/// anything is allocated keeps a few hundred hostile bytes from taking
/// gigabytes in every worker that meets one.
inline constexpr std::int64_t kMaxLoadPixels = std::int64_t{1} << 28;

/// Raises EImagingError, naming the declared size, when a file declares an
/// image a loader must not allocate: more than kMaxLoadPixels pixels, or a
/// size CheckedImageSize refuses for format. Every loader calls it before it
/// allocates pixels of a size read from the file; the load's own message
/// names the file.
void CheckDeclaredImageSize(std::string_view formatName, TImageFormat format, std::int64_t width,
                            std::int64_t height);

/// The bytes from the current position to the end of the source (0 when
/// the position is past it).
std::int64_t BytesLeft(const TIOContext& context);

/// Raises EImagingError when the source holds fewer than needed bytes from
/// the current position: a raw raster whose file holds less than one full
/// row of its data is refused rather than allocated.
void CheckBytesLeft(const TIOContext& context, std::string_view formatName, std::int64_t needed);

/// The most raster bytes one byte of a format's data can turn into, as a
/// ratio (RasterBytes per DataBytes).
struct TDataExpansion {
    std::int64_t RasterBytes = 1;
    std::int64_t DataBytes = 1;
};
/// Raw rows, one byte for one byte.
inline constexpr TDataExpansion kRawExpansion{1, 1};
/// Deflate: a 258-byte match costs at least two bits, so about 1032 to 1.
inline constexpr TDataExpansion kDeflateExpansion{1032, 1};
/// Run-length codings (PackBits, PCX, Targa, BMP RLE): at best a
/// count byte and a value make 128 bytes.
inline constexpr TDataExpansion kRunLengthExpansion{128, 1};
/// Text samples: a digit and a separator at least, so one sample per two
/// characters.
inline constexpr TDataExpansion kTextSampleExpansion{1, 2};

/// The most bytes LZW data of dataBytes bytes can decode to when its codes
/// start at minCodeSize + 1 bits: the n-th code after a clear names a
/// string of at most n bytes and is read at the width the table has grown
/// to by then; once the table is full every 12-bit code names at most its
/// longest string. A clear only starts strings short again.
std::int64_t LzwLargestOutput(std::int64_t dataBytes, std::int32_t minCodeSize);

/// The share of a declared raster a file's data must be able to fill: a
/// photo cut short keeps loading as long as it still holds a real part of
/// its data, while a few bytes declaring a huge picture are refused.
inline constexpr std::int64_t kDeclaredFillDivisor = 8;
/// Rasters up to this size cost nothing worth refusing a file for: a small
/// picture whose data is missing still loads as the format leaves it.
inline constexpr std::int64_t kDeclaredFillFloor = std::int64_t{1} << 20;

/// Raises EImagingError naming the declared width x height when dataBytes
/// of data, at the format's largest expansion, cannot fill a real part
/// (1/kDeclaredFillDivisor) of rasterBytes, the bytes the data decodes to
/// for the declared picture, and that raster is over kDeclaredFillFloor.
/// Every loader calls it before it allocates pixels of a size read from
/// the file.
void CheckDataFillsDeclared(std::string_view formatName, std::int64_t width, std::int64_t height,
                            std::int64_t dataBytes, std::int64_t rasterBytes, TDataExpansion expansion);
/// The same when the format's largest output for dataBytes of data is
/// known directly (LZW, or several frames' data together).
void CheckOutputFillsDeclared(std::string_view formatName, std::int64_t width, std::int64_t height,
                              std::int64_t dataBytes, std::int64_t largestOutput, std::int64_t rasterBytes);
/// The same with the data being what is left in the source from its
/// current position.
void CheckDataFillsDeclared(const TIOContext& context, std::string_view formatName, std::int64_t width,
                            std::int64_t height, std::int64_t rasterBytes, TDataExpansion expansion);

/// What a load may allocate for a coding whose densest data has no useful
/// bound (fax codes, JPEG's arithmetic coding, JPEG 2000: a flat picture
/// of any size takes a few bytes in them) whatever its data holds.
inline constexpr std::int64_t kUnboundedCodingCeiling = std::int64_t{64} << 20;
/// Raises EImagingError naming the declared width x height when a load in
/// such a coding would allocate allocationBytes, more than
/// kUnboundedCodingCeiling, and dataBytes at expansion (a ratio no real
/// picture of that size goes beyond) cannot fill a real part of it.
void CheckUnboundedCodingFills(std::string_view formatName, std::int64_t width, std::int64_t height,
                               std::int64_t dataBytes, std::int64_t allocationBytes, TDataExpansion expansion);

/// The table of the operation in progress: what format code that calls the
/// I/O helpers of io.h hands them.
inline const TIOFunctions& GetCurrentIO(const TIOContext& context) { return *context.IO; }

/// An image made ready for a format's save by MakeCompatible: the caller's
/// own image when the format takes it as it is, else a converted copy owned
/// here. Image() is what to save; it refers to the source image, so that
/// must outlive this object.
struct TCompatibleImage {
    const TImageData* Source = nullptr;
    /// The converted copy; empty when MustBeFreed is false.
    TImageData Converted;
    /// True when Converted holds the pixels to save (the name the callers
    /// know: only then is there a copy to free or to keep).
    bool MustBeFreed = false;

    const TImageData& Image() const { return MustBeFreed ? Converted : *Source; }
};

/// Base class of the file formats. One object per format class serves every
/// thread: the steps keep their state in the call (TIOContext, locals), and
/// option fields are atomics that the steps only read (CheckOptionsValidity
/// corrects them).
///
/// Construction: TImageFileFormat::Create<T>() builds the object and then
/// runs its Define step; a constructor cannot, since a virtual call from a
/// base constructor never reaches the derived class.
class TImageFileFormat {
protected:
    /// Only Create can make one, so no format object skips its Define step.
    class TCreateKey {
        friend class TImageFileFormat;
        TCreateKey() = default;
    };

public:
    /// A name, two empty lists and the metadata store (GlobalMetadata when
    /// metadata is nullptr). Derived classes take the same arguments.
    TImageFileFormat(TCreateKey key, TMetadata* metadata);
    virtual ~TImageFileFormat() = default;
    TImageFileFormat(const TImageFileFormat&) = delete;
    TImageFileFormat& operator=(const TImageFileFormat&) = delete;

    /// A fully set-up format object of class T (constructed, then Define).
    template <class T>
    static std::unique_ptr<T> Create(TMetadata* metadata = nullptr) {
        std::unique_ptr<T> format = std::make_unique<T>(TCreateKey{}, metadata);
        static_cast<TImageFileFormat&>(*format).Define();
        return format;
    }

    // ---- Identity ----
    /// The display name ("Unknown and unsupported format" until Define sets one).
    const std::string& Name() const { return FName; }
    /// What the format can do; the base class reads load, save and multi-image.
    TFileFormatFeatures Features() const { return FFeatures; }
    bool CanLoad() const { return FFeatures.Contains(TFileFormatFeature::ffLoad); }
    bool CanSave() const { return FFeatures.Contains(TFileFormatFeature::ffSave); }
    bool IsMultiImageFormat() const { return FFeatures.Contains(TFileFormatFeature::ffMultiImage); }
    /// Extensions without dot, from the masks; the first is the default.
    const base::TStringList& Extensions() const { return FExtensions; }
    /// The first extension, or empty when there is none.
    std::string DefaultExtension() const { return FExtensions.empty() ? std::string() : FExtensions.front(); }
    /// File-name masks such as "*.tif".
    const base::TStringList& Masks() const { return FMasks; }
    /// The masks joined by ";".
    std::string MasksText() const;
    /// The pixel formats the format saves directly.
    TImageFormats SupportedFormats() const { return GetSupportedFormats(); }
    /// The metadata store loads fill and saves read.
    TMetadata& Metadata() const { return *FMetadata; }

    /// True when the name part of fileName (after the last path delimiter)
    /// matches one of the masks, without regard to case.
    bool TestFileName(std::string_view fileName) const;

    // ---- Loading ----
    // Each answers false when the format cannot load, or when the format's
    // step answered false or left no valid image. A source that is not of
    // this format or fails inside the step raises EImagingError.
    bool LoadFromFile(const std::string& fileName, TDynImageDataArray& images, bool onlyFirstLevel = false);
    bool LoadFromStream(base::TStream& stream, TDynImageDataArray& images, bool onlyFirstLevel = false);
    bool LoadFromMemory(const void* data, std::int64_t size, TDynImageDataArray& images,
                        bool onlyFirstLevel = false);

    // ---- Saving ----
    // Each answers false when the format cannot save, an image is invalid or
    // the format's step answered false; failures inside raise with the
    // save's message in front.
    /// Writes to a temporary name beside fileName and renames it over the
    /// target only on success, so a failed save leaves no partial file and
    /// an existing target untouched. Several images to a single-image
    /// format (onlyFirstLevel false) go to one file each, named with the
    /// index "%.3d" before the extension (a.png: a000.png, a001.png, ...).
    bool SaveToFile(const std::string& fileName, std::span<const TImageData> images, bool onlyFirstLevel = false);
    /// On failure the stream is moved back to where it was.
    bool SaveToStream(base::TStream& stream, std::span<const TImageData> images, bool onlyFirstLevel = false);
    /// size: in, the block's capacity; out, the bytes written. A block too
    /// small for the result raises (nothing would tell a truncated image
    /// from a whole one afterwards).
    bool SaveToMemory(void* data, std::int64_t& size, std::span<const TImageData> images,
                      bool onlyFirstLevel = false);

    /// Makes image savable in this format: when option 130 names a format,
    /// a clone converted to it (and then to a supported one if needed);
    /// else the image itself when it is supported; else a clone converted
    /// by ConvertToSupported. Answers whether compatible.Image() is supported.
    bool MakeCompatible(const TImageData& image, TCompatibleImage& compatible);

    // ---- Steps a format overrides ----
    /// Reads the images at the handle into images (empty on entry); a
    /// format may call another's step with a context of its own.
    virtual bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel);
    /// Writes images[index] (single-image formats), or
    /// images[context.FirstIdx..context.LastIdx] (multi-image formats).
    virtual bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index);
    /// The pixel formats this format saves directly.
    virtual TImageFormats GetSupportedFormats() const { return FSupportedFormats; }
    /// Turns image into one of the supported formats (info is its format's row).
    virtual void ConvertToSupported(TImageData& image, const TImageFormatInfo& info);
    /// True when image's format is one GetSupportedFormats lists.
    virtual bool IsSupported(const TImageData& image) const;
    /// True when the data at the handle's position is of this format; must
    /// leave the position where it was and must not raise on short data.
    virtual bool TestFormat(TIOContext& context);
    /// Corrects option values out of their range before a save.
    virtual void CheckOptionsValidity() {}

protected:
    /// Sets the identity: FName, AddMasks, FFeatures, FSupportedFormats, and
    /// registers the format's options. Run once by Create.
    virtual void Define() {}

    /// Sets the masks from a comma-separated list such as "*.jpg,*.jpeg"
    /// and derives the extensions from them.
    void AddMasks(std::string_view value);

    /// Empties the loaded metadata and the images; true when the handle is set.
    bool PrepareLoad(const TIOContext& context, TDynImageDataArray& images);
    /// False frees the images; otherwise true only for a non-empty array
    /// of valid images, which are converted to option 129's format when set.
    bool PostLoadCheck(TDynImageDataArray& images, bool loadResult);
    /// Corrects index and sets the save range in context; answers whether
    /// the images to be written are valid.
    bool PrepareSave(TIOContext& context, std::span<const TImageData> images, std::int32_t& index);
    static TOpenMode GetSaveOpenMode() { return TOpenMode::omCreate; }

    base::TStringList FExtensions;
    base::TStringList FMasks;
    std::string FName;
    TFileFormatFeatures FFeatures;
    TImageFormats FSupportedFormats;
    TMetadata* FMetadata;

private:
    bool LoadThrough(const TIOFunctions& io, const void* source, TDynImageDataArray& images, bool onlyFirstLevel,
                     const std::string& notValidMessage);
    bool SaveOneTarget(TIOContext& context, std::span<const TImageData> images, std::int32_t index);
    bool SaveFileAtomically(const std::string& fileName, std::span<const TImageData> images, std::int32_t index);
    bool SaveToHandle(TIOContext& context, std::span<const TImageData> images, bool onlyFirstLevel);
};

}  // namespace imaging

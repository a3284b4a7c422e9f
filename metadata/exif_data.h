#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/datetime.h"
#include "base/strings.h"
#include "base/stream.h"
#include "metadata/endian_stream.h"
#include "metadata/exif_tags.h"
#include "metadata/exif_thumbnail.h"
#include "metadata/jpeg_segments.h"
#include "metadata/exif_values.h"
#include "metadata/maker_note_span.h"
#include "metadata/xmp_packet.h"

namespace metadata {

enum class TExifOrientation : std::uint16_t {
    toUndefined = 0,
    toTopLeft,
    toTopRight,
    toBottomRight,
    toBottomLeft,
    toLeftTop,
    toRightTop,
    toRightBottom,
    toLeftBottom
};
enum class TWindowsStarRating { urUndefined, urOneStar, urTwoStars, urThreeStars, urFourStars, urFiveStars };
enum class TExifFileSource : std::uint8_t {
    fsUnknown = 0,
    fsFilmScanner = 1,
    fsReflectionPrintScanner = 2,
    fsDigitalCamera = 3
};
enum class TExifSceneType : std::uint8_t { esUnknown = 0, esDirectlyPhotographed = 1 };
enum class TGPSAltitudeRef { alTagMissing, alAboveSeaLevel, alBelowSeaLevel };
enum class TGPSStatus { stMissingOrInvalid, stMeasurementActive, stMeasurementVoid };
enum class TGPSMeasureMode { mmUnknown, mm2D, mm3D };
enum class TGPSSpeedRef { srMissingOrInvalid, srKilometresPerHour, srMilesPerHour, srKnots };
enum class TGPSDistanceRef { dsMissingOrInvalid, dsKilometres, dsMiles, dsKnots };
enum class TGPSDirectionRef { drMissingOrInvalid, drTrueNorth, drMagneticNorth };

/// Which metadata blocks a JPEG held (IPTC is never found by this library).
enum class TJPEGMetadataKind { mkExif, mkIPTC, mkXMP };
class TJPEGMetadataKinds {
public:
    constexpr TJPEGMetadataKinds() = default;
    constexpr void Include(TJPEGMetadataKind k) { m_bits |= std::uint8_t(1u << static_cast<unsigned>(k)); }
    constexpr bool Contains(TJPEGMetadataKind k) const { return (m_bits & (1u << static_cast<unsigned>(k))) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }

private:
    std::uint8_t m_bits = 0;
};

class TExifMakerNote;
struct TExifMakerNoteClassInfo;
/// Stands for a maker-note class: what it recognises and how it is made.
using TExifMakerNoteClass = const TExifMakerNoteClassInfo*;

/// A point of two signed 16-bit values; (-1, -1) is no point.
struct TSmallPoint {
    std::int16_t X = -1;
    std::int16_t Y = -1;
    friend bool operator==(const TSmallPoint&, const TSmallPoint&) = default;
};

/// The properties stored in one tag each, the rows of the property table.
enum class TExifPropertyID {
    // ASCII texts
    CameraMake,
    CameraModel,
    Software,
    Copyright,
    SpectralSensitivity,
    RelatedSoundFile,
    ImageUniqueID,
    InteropTypeName,
    GPSSatellites,
    GPSMapDatum,
    SubsecTime,
    SubsecTimeOriginal,
    SubsecTimeDigitized,
    // Windows texts
    Title,
    Subject,
    // unsigned fractions
    ExposureTime,
    FNumber,
    CompressedBitsPerPixel,
    ApertureValue,
    MaxApertureValue,
    SubjectDistance,
    FocalLength,
    ExposureIndex,
    DigitalZoomRatio,
    GPSAltitude,
    GPSDOP,
    GPSSpeed,
    GPSTrack,
    GPSImgDirection,
    GPSDestBearing,
    GPSDestDistance,
    // signed fractions
    ShutterSpeedValue,
    BrightnessValue,
    ExposureBiasValue,
    // 16-bit values, 0xFFFF (ColorSpace: 0) for none
    ExposureProgram,
    MeteringMode,
    LightSource,
    ColorSpace,
    SensingMethod,
    CustomRendered,
    ExposureMode,
    SceneCaptureType,
    GainControl,
    Contrast,
    Saturation,
    Sharpness,
    SubjectDistanceRange,
    GPSDifferential,
    // GPS reference letters
    GPSStatus,
    GPSMeasureMode,
    GPSSpeedRef,
    GPSTrackRef,
    GPSImgDirectionRef,
    GPSDestBearingRef,
    GPSDestDistanceRef,
    Count
};

/// Where a property is stored and how it is mirrored.
struct TExifPropertyInfo {
    TExifPropertyID ID;
    TExifSectionKind Section;
    TTiffTagID Tag;
    TXMPSchemaKind Schema;  // xsUnknown: not mirrored
    std::string_view XMPName;
    TXMPPropertyKind XMPKind;
};

/// The row of a property.
const TExifPropertyInfo& ExifPropertyInfo(TExifPropertyID id);

class TCustomExifData;

/// Holds an update bracket open for its lifetime.
class TExifUpdateGuard {
public:
    explicit TExifUpdateGuard(TCustomExifData* data);
    explicit TExifUpdateGuard(TCustomExifData& data) : TExifUpdateGuard(&data) {}
    ~TExifUpdateGuard() noexcept(false);
    TExifUpdateGuard(const TExifUpdateGuard&) = delete;
    TExifUpdateGuard& operator=(const TExifUpdateGuard&) = delete;

private:
    TCustomExifData* m_data;
    int m_uncaught;
};

/// The sections of one data object, walked as references (a plain range:
/// the standard views do not build with every compiler we use).
class TSectionRange {
public:
    class TIterator {
    public:
        explicit TIterator(const std::unique_ptr<TExifSection>* at) : m_at(at) {}
        TExifSection& operator*() const { return **m_at; }
        TIterator& operator++() {
            ++m_at;
            return *this;
        }
        bool operator!=(const TIterator& other) const { return m_at != other.m_at; }

    private:
        const std::unique_ptr<TExifSection>* m_at;
    };
    TSectionRange(const std::unique_ptr<TExifSection>* first, const std::unique_ptr<TExifSection>* last)
        : m_first(first), m_last(last) {}
    TIterator begin() const { return TIterator(m_first); }
    TIterator end() const { return TIterator(m_last); }

private:
    const std::unique_ptr<TExifSection>* m_first;
    const std::unique_ptr<TExifSection>* m_last;
};

/// The EXIF metadata of one image: six sections of tags, the value objects
/// over them and the XMP packet, with every known field as a typed
/// property that writes its tag and mirrors it into the packet.
class TCustomExifData {
public:
    TCustomExifData() : TCustomExifData(false) {}
    virtual ~TCustomExifData();
    TCustomExifData(const TCustomExifData&) = delete;
    TCustomExifData& operator=(const TCustomExifData&) = delete;

    // ---- state
    bool AlwaysWritePreciseTimes() const { return m_alwaysWritePreciseTimes; }
    void SetAlwaysWritePreciseTimes(bool value) { m_alwaysWritePreciseTimes = value; }
    bool EnforceASCII() const { return m_enforceASCII; }
    void SetEnforceASCII(bool value) { m_enforceASCII = value; }
    TEndianness Endianness() const { return m_endianness; }
    void SetEndianness(TEndianness value);
    bool Modified() const { return m_modified; }
    /// True raises a change; false only clears the flag.
    void SetModified(bool value);
    /// True when every section is empty.
    virtual bool Empty() const;
    bool Updating() const { return m_updateCount > 0; }
    /// The packet; a segment found by the last load is parsed on first use.
    TXMPPacket& XMPPacket() {
        LoadPendingXMP();
        return *m_xmpPacket;
    }
    const TXMPPacket& XMPPacket() const {
        LoadPendingXMP();
        return *m_xmpPacket;
    }
    TXMPWritePolicy XMPWritePolicy() const { return m_xmpPacket->UpdatePolicy(); }
    void SetXMPWritePolicy(TXMPWritePolicy value) { m_xmpPacket->SetUpdatePolicy(value); }
    /// Called after each change outside an update bracket.
    std::function<void(TCustomExifData&)> OnChange;

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    /// Called by the sections after a change.
    virtual void Changed(TExifSection* section);
    /// Empties the sections and, when asked, the XMP packet.
    virtual void Clear(bool xmpPacketToo = true);
    TExifSection& Sections(TExifSectionKind kind) const;
    TExifSection& operator[](TExifSectionKind kind) const { return Sections(kind); }
    /// The sections from esGeneral to esMakerNote, for range-for.
    auto AllSections() const { return TSectionRange{m_sections.data(), m_sections.data() + m_sections.size()}; }
    /// Forgets the parsed maker note; it is not parsed again until the data
    /// is loaded again.
    virtual void ResetMakerNoteType();
    bool HasMakerNote() const;

    // ---- loading
    /// Reads an APP1 payload (the EXIF header, then the TIFF block) from the
    /// stream's position into the sections. EInvalidExifData without the
    /// header, EInvalidTiffData for a bad TIFF header; damaged directories
    /// only show in the sections' LoadErrors.
    virtual void AddFromStream(base::TStream& stream);
    /// Where the TIFF header was in the source (in the file after a JPEG load).
    std::int64_t OffsetBase() const { return FOffsetBase; }
    TJPEGMetadataKinds MetadataInSource() const { return FMetadataInSource; }
    bool HasPendingXMPSegment() const { return FXMPSegmentToLoad != nullptr; }
    std::int64_t XMPSegmentPosition() const { return FXMPSegmentPosition; }
    std::int64_t XMPPacketSizeInSource() const { return FXMPPacketSizeInSource; }

    // ---- maker notes
    enum class TMakerNoteTypePriority { mtTestForLast, mtTestForFirst };
    /// The class detected for the MakerNote tag by the last load.
    TExifMakerNoteClass MakerNoteType() const;
    /// The parsed maker note, parsed on first use.
    TExifMakerNote& MakerNote();
    /// Registry of the classes tried at load, the last registered first.
    /// Changed only at start-up, before any thread loads.
    static void RegisterMakerNoteType(TExifMakerNoteClass aClass,
                                      TMakerNoteTypePriority priority = TMakerNoteTypePriority::mtTestForFirst);
    static void RegisterMakerNoteTypes(std::initializer_list<TExifMakerNoteClass> classes,
                                       TMakerNoteTypePriority priority = TMakerNoteTypePriority::mtTestForFirst);
    static void UnregisterMakerNoteType(TExifMakerNoteClass aClass);

    // ---- generic properties by table row
    std::string GetStringProperty(TExifPropertyID id) const;
    void SetStringProperty(TExifPropertyID id, const std::string& value);
    TTiffLongWordFraction GetFractionProperty(TExifPropertyID id) const;
    void SetFractionProperty(TExifPropertyID id, TTiffLongWordFraction value);
    TTiffLongIntFraction GetSignedFractionProperty(TExifPropertyID id) const;
    void SetSignedFractionProperty(TExifPropertyID id, TTiffLongIntFraction value);
    /// 0xFFFF (ColorSpace: 0) when absent.
    std::uint16_t GetWordProperty(TExifPropertyID id) const;
    void SetWordProperty(TExifPropertyID id, std::uint16_t value);
    /// The index of the stored letter among the choices (0 = none).
    int GetLetterProperty(TExifPropertyID id) const;
    void SetLetterProperty(TExifPropertyID id, int choice);

    // ---- general section
    std::string ImageDescription() const;
    void SetImageDescription(const std::string& value);
    std::string CameraMake() const { return GetStringProperty(TExifPropertyID::CameraMake); }
    void SetCameraMake(const std::string& v) { SetStringProperty(TExifPropertyID::CameraMake, v); }
    std::string CameraModel() const { return GetStringProperty(TExifPropertyID::CameraModel); }
    void SetCameraModel(const std::string& v) { SetStringProperty(TExifPropertyID::CameraModel, v); }
    TExifOrientation Orientation() const { return GetOrientation(TExifSectionKind::esGeneral); }
    void SetOrientation(TExifOrientation value) { SetOrientation(TExifSectionKind::esGeneral, value); }
    TImageResolution& Resolution() { return *m_resolution; }
    std::string Software() const { return GetStringProperty(TExifPropertyID::Software); }
    void SetSoftware(const std::string& v) { SetStringProperty(TExifPropertyID::Software, v); }
    base::TDateTime DateTime() const;
    void SetDateTime(base::TDateTime value);
    /// XPAuthor, or Artist when that is empty.
    std::string Author() const;
    void SetAuthor(const std::string& value);
    TWindowsStarRating UserRating() const;
    void SetUserRating(TWindowsStarRating value);
    std::string Copyright() const { return GetStringProperty(TExifPropertyID::Copyright); }
    void SetCopyright(const std::string& v) { SetStringProperty(TExifPropertyID::Copyright, v); }
    std::string Title() const { return GetStringProperty(TExifPropertyID::Title); }
    void SetTitle(const std::string& v) { SetStringProperty(TExifPropertyID::Title, v); }
    /// XPComment, or the text of UserComment when that is empty.
    std::string Comments() const;
    void SetComments(const std::string& value);
    std::string Keywords() const;
    void SetKeywords(const std::string& value);
    /// The keywords split at every ";" (nothing trimmed).
    void GetKeywords(base::TStringList& dest) const;
    void SetKeywords(const base::TStringList& newWords);
    std::string Subject() const { return GetStringProperty(TExifPropertyID::Subject); }
    void SetSubject(const std::string& v) { SetStringProperty(TExifPropertyID::Subject, v); }

    // ---- details section
    TTiffLongWordFraction ExposureTime() const { return GetFractionProperty(TExifPropertyID::ExposureTime); }
    void SetExposureTime(TTiffLongWordFraction v) { SetFractionProperty(TExifPropertyID::ExposureTime, v); }
    TTiffLongWordFraction FNumber() const { return GetFractionProperty(TExifPropertyID::FNumber); }
    void SetFNumber(TTiffLongWordFraction v) { SetFractionProperty(TExifPropertyID::FNumber, v); }
    std::string SpectralSensitivity() const { return GetStringProperty(TExifPropertyID::SpectralSensitivity); }
    void SetSpectralSensitivity(const std::string& v) {
        SetStringProperty(TExifPropertyID::SpectralSensitivity, v);
    }
    TISOSpeedRatings& ISOSpeedRatings() { return *m_isoSpeedRatings; }
    TExifVersion& ExifVersion() { return *m_exifVersion; }
    base::TDateTime DateTimeOriginal() const;
    void SetDateTimeOriginal(base::TDateTime value);
    base::TDateTime DateTimeDigitized() const;
    void SetDateTimeDigitized(base::TDateTime value);
    /// The three date-times in one bracket.
    void SetAllDateTimeValues(base::TDateTime value);
    TTiffLongIntFraction ShutterSpeedValue() const {
        return GetSignedFractionProperty(TExifPropertyID::ShutterSpeedValue);
    }
    void SetShutterSpeedValue(TTiffLongIntFraction v) {
        SetSignedFractionProperty(TExifPropertyID::ShutterSpeedValue, v);
    }
    /// 1000 / 2^value; 0 when there is none.
    double ShutterSpeedInMSecs() const;
    TExifFlashInfo& Flash() { return *m_flash; }
    TFlashPixVersion& FlashPixVersion() { return *m_flashPixVersion; }
    TLongWordTagValue ExifImageWidth() const { return GetPixelDimension(0xA002); }
    void SetExifImageWidth(TLongWordTagValue v) { SetPixelDimension(0xA002, "PixelXDimension", v); }
    TLongWordTagValue ExifImageHeight() const { return GetPixelDimension(0xA003); }
    void SetExifImageHeight(TLongWordTagValue v) { SetPixelDimension(0xA003, "PixelYDimension", v); }
    TFocalPlaneResolution& FocalPlaneResolution() { return *m_focalPlaneResolution; }
    TSmallPoint SubjectLocation() const;
    void SetSubjectLocation(TSmallPoint value);
    TExifFileSource FileSource() const;
    void SetFileSource(TExifFileSource value);
    TExifSceneType SceneType() const;
    void SetSceneType(TExifSceneType value);
    TWordTagValue FocalLengthIn35mmFilm() const;
    void SetFocalLengthIn35mmFilm(TWordTagValue value);
    TLongIntTagValue OffsetSchema() const;
    void SetOffsetSchema(TLongIntTagValue value);
    TInteropVersion& InteropVersion() { return *m_interopVersion; }

    // ---- GPS section
    TGPSVersion& GPSVersion() { return *m_gpsVersion; }
    TGPSLatitude& GPSLatitude() { return *m_gpsLatitude; }
    TGPSLongitude& GPSLongitude() { return *m_gpsLongitude; }
    TGPSLatitude& GPSDestLatitude() { return *m_gpsDestLatitude; }
    TGPSLongitude& GPSDestLongitude() { return *m_gpsDestLongitude; }
    TGPSAltitudeRef GPSAltitudeRef() const;
    void SetGPSAltitudeRef(TGPSAltitudeRef value);
    TTiffLongWordFraction GPSAltitude() const { return GetFractionProperty(TExifPropertyID::GPSAltitude); }
    void SetGPSAltitude(TTiffLongWordFraction v) { SetFractionProperty(TExifPropertyID::GPSAltitude, v); }
    TTiffLongWordFraction GPSTimeStamp(int index) const;
    /// One element of the time; outside a bracket exif:GPSTimeStamp goes,
    /// since the three are mirrored only together.
    void SetGPSTimeStamp(int index, TTiffLongWordFraction value);
    std::string GPSDateStamp() const;
    void SetGPSDateStamp(const std::string& value);
    base::TDateTime GPSDateTimeUTC() const;
    void SetGPSDateTimeUTC(base::TDateTime value);
    TGPSStatus GPSStatus() const { return static_cast<TGPSStatus>(GetLetterProperty(TExifPropertyID::GPSStatus)); }
    void SetGPSStatus(TGPSStatus v) { SetLetterProperty(TExifPropertyID::GPSStatus, static_cast<int>(v)); }
    TGPSMeasureMode GPSMeasureMode() const {
        return static_cast<TGPSMeasureMode>(GetLetterProperty(TExifPropertyID::GPSMeasureMode));
    }
    void SetGPSMeasureMode(TGPSMeasureMode v) {
        SetLetterProperty(TExifPropertyID::GPSMeasureMode, static_cast<int>(v));
    }
    TGPSSpeedRef GPSSpeedRef() const {
        return static_cast<TGPSSpeedRef>(GetLetterProperty(TExifPropertyID::GPSSpeedRef));
    }
    void SetGPSSpeedRef(TGPSSpeedRef v) { SetLetterProperty(TExifPropertyID::GPSSpeedRef, static_cast<int>(v)); }
    TGPSDirectionRef GPSTrackRef() const {
        return static_cast<TGPSDirectionRef>(GetLetterProperty(TExifPropertyID::GPSTrackRef));
    }
    void SetGPSTrackRef(TGPSDirectionRef v) { SetLetterProperty(TExifPropertyID::GPSTrackRef, static_cast<int>(v)); }
    TGPSDirectionRef GPSImgDirectionRef() const {
        return static_cast<TGPSDirectionRef>(GetLetterProperty(TExifPropertyID::GPSImgDirectionRef));
    }
    void SetGPSImgDirectionRef(TGPSDirectionRef v) {
        SetLetterProperty(TExifPropertyID::GPSImgDirectionRef, static_cast<int>(v));
    }
    TGPSDirectionRef GPSDestBearingRef() const {
        return static_cast<TGPSDirectionRef>(GetLetterProperty(TExifPropertyID::GPSDestBearingRef));
    }
    void SetGPSDestBearingRef(TGPSDirectionRef v) {
        SetLetterProperty(TExifPropertyID::GPSDestBearingRef, static_cast<int>(v));
    }
    TGPSDistanceRef GPSDestDistanceRef() const {
        return static_cast<TGPSDistanceRef>(GetLetterProperty(TExifPropertyID::GPSDestDistanceRef));
    }
    void SetGPSDestDistanceRef(TGPSDistanceRef v) {
        SetLetterProperty(TExifPropertyID::GPSDestDistanceRef, static_cast<int>(v));
    }

    // ---- thumbnail section
    TExifOrientation ThumbnailOrientation() const { return GetOrientation(TExifSectionKind::esThumbnail); }
    void SetThumbnailOrientation(TExifOrientation value) { SetOrientation(TExifSectionKind::esThumbnail, value); }
    TThumbnailResolution& ThumbnailResolution() { return *m_thumbnailResolution; }

    /// Reads every property and writes it back: normalises the stored
    /// types and brings the XMP packet in line under the write policy.
    void Rewrite();

protected:
    /// Extendable sections accept new tags and grown data.
    explicit TCustomExifData(bool extendableSections);

    /// A bracket for loads and lazy parses: it closes without a change
    /// event and leaves the change flags as they were.
    class TQuietUpdate {
    public:
        explicit TQuietUpdate(const TCustomExifData& data);
        ~TQuietUpdate();
        TQuietUpdate(const TQuietUpdate&) = delete;
        TQuietUpdate& operator=(const TQuietUpdate&) = delete;

    private:
        TCustomExifData& m_data;
        bool m_changedWhileUpdating;
    };

    // Load state, kept for the save and for the lazy parses.
    std::int64_t FOffsetBase = 0;
    TJPEGMetadataKinds FMetadataInSource;
    mutable IFoundJPEGSegment FXMPSegmentToLoad;
    // The XMP segment as the source had it, parsed or not: what a save
    // falls back to when the edited packet no longer fits one segment.
    IFoundJPEGSegment FXMPSegmentInSource;
    std::int64_t FXMPSegmentPosition = 0;
    std::int64_t FXMPPacketSizeInSource = 0;
    mutable TExifMakerNoteClass FMakerNoteType = nullptr;  // none: not recognised
    mutable std::unique_ptr<TExifMakerNote> FMakerNote;
    mutable bool FParsingMakerNote = false;

    /// Chooses FMakerNoteType for the MakerNote tag just loaded.
    void DetectMakerNoteType();
    /// Parses the maker note when it is recognised and not parsed yet. A
    /// tag that no longer fits its class raises only when asked to.
    void EnsureMakerNoteParsed(bool raise) const;
    void LoadPendingXMP() const;
    /// The packet as it stands, a pending segment left unparsed.
    const TXMPPacket& PacketWithoutLoading() const { return *m_xmpPacket; }

private:
    TExifOrientation GetOrientation(TExifSectionKind kind) const;
    void SetOrientation(TExifSectionKind kind, TExifOrientation value);
    TLongWordTagValue GetPixelDimension(TTiffTagID id) const;
    void SetPixelDimension(TTiffTagID id, const std::string& xmpName, TLongWordTagValue value);
    // A one-byte UNDEFINED tag of the details section; 0 removes it.
    void SetUndefinedByte(TTiffTagID id, const std::string& xmpName, std::uint8_t value);
    void SetDateTimeProperty(TExifSectionKind kind, TTiffTagID mainID, TTiffTagID subSecsID,
                             TXMPSchemaKind schema, const std::string& xmpName, base::TDateTime value);
    void Mirror(const TExifPropertyInfo& info, const std::string& text);

    bool m_alwaysWritePreciseTimes = false;
    bool m_changedWhileUpdating = false;
    TEndianness m_endianness = TEndianness::SmallEndian;
    bool m_enforceASCII = true;
    bool m_modified = false;
    int m_updateCount = 0;
    std::array<std::unique_ptr<TExifSection>, kExifSectionCount> m_sections;
    std::unique_ptr<TXMPPacket> m_xmpPacket;
    std::unique_ptr<TExifVersion> m_exifVersion;
    std::unique_ptr<TExifFlashInfo> m_flash;
    std::unique_ptr<TFlashPixVersion> m_flashPixVersion;
    std::unique_ptr<TFocalPlaneResolution> m_focalPlaneResolution;
    std::unique_ptr<TGPSLatitude> m_gpsLatitude;
    std::unique_ptr<TGPSLatitude> m_gpsDestLatitude;
    std::unique_ptr<TGPSLongitude> m_gpsLongitude;
    std::unique_ptr<TGPSLongitude> m_gpsDestLongitude;
    std::unique_ptr<TGPSVersion> m_gpsVersion;
    std::unique_ptr<TInteropVersion> m_interopVersion;
    std::unique_ptr<TISOSpeedRatings> m_isoSpeedRatings;
    std::unique_ptr<TImageResolution> m_resolution;
    std::unique_ptr<TThumbnailResolution> m_thumbnailResolution;
};

/// The metadata object the program edits: its sections accept new tags
/// and grown data; it loads from and saves into JPEG files, with the
/// thumbnail.
class TExifData : public TCustomExifData {
public:
    TExifData() : TCustomExifData(true) {}
    ~TExifData() override;

    TExtendableExifSection& GetSection(TExifSectionKind kind) const {
        return static_cast<TExtendableExifSection&>(Sections(kind));
    }
    bool RemovePaddingTagsOnSave() const { return FRemovePaddingTagsOnSave; }
    void SetRemovePaddingTagsOnSave(bool value) { FRemovePaddingTagsOnSave = value; }

    /// Every section empty and no thumbnail (or an empty one).
    bool Empty() const override;
    /// Drops the thumbnail, then the sections (and the packet when asked).
    void Clear(bool xmpPacketToo = true) override;
    /// Copies the sections and the thumbnail; none clears everything.
    void Assign(const TCustomExifData* source);

    // ---- thumbnail
    /// The thumbnail, created empty on first use.
    TJPEGThumbnail& Thumbnail();
    bool HasThumbnail() const { return FThumbnailOrNil && !FThumbnailOrNil->Empty(); }
    /// A copy of the picture; none frees the thumbnail.
    void SetThumbnail(const TJPEGThumbnail* value);
    /// No source or an empty one drops the thumbnail; otherwise it is drawn
    /// from the source at the fitted size.
    void CreateThumbnail(const TJPEGThumbnail* source, int thumbnailWidth = 160, int thumbnailHeight = 120);
    /// Redraws a thumbnail larger than 160 x 120 to fit that size.
    void StandardizeThumbnail();
    /// The last save wrote no thumbnail although there was one: it could
    /// not be read, or the block would not fit one JPEG segment with it.
    bool ThumbnailLeftOut() const { return FThumbnailLeftOut; }
    /// The last save wrote the XMP packet without its edits (the source's
    /// packet as it was, or none): edited, it would not fit one JPEG
    /// segment. The EXIF block and the IPTC block were written all the same.
    bool XMPEditsLeftOut() const { return FXMPEditsLeftOut; }

    void RemoveMakerNote();
    void RemovePaddingTags();

    // ---- loading
    /// The first EXIF and the first XMP APP1 segment of a JPEG; everything
    /// else is cleared first. EInvalidJPEGHeader without a start-of-image.
    void LoadFromJPEG(base::TStream& jpegStream);
    void LoadFromJPEG(const std::string& fileName);
    void LoadFromJPEG(const TJPEGThumbnail& jpegImage);
    /// Clears all but the XMP packet and reads an APP1 payload; the reader
    /// of the persistent "Data" property.
    void LoadFromStream(base::TStream& stream);
    /// The inherited load plus the thumbnail of IFD1.
    void AddFromStream(base::TStream& stream) override;

    // ---- saving
    /// Writes the APP1 payload: EXIF header and TIFF block; the writer of
    /// the persistent "Data" property, stored only when not Empty.
    void SaveToStream(base::TStream& stream);
    bool StoresDataProperty() const { return !Empty(); }
    /// Puts the EXIF block and the XMP packet into the JPEG of inStream,
    /// copying every other segment, into outStream; the IPTC block of the
    /// JPEG loaded last goes along when inStream has none of its own.
    /// Nothing is written when the blocks cannot be made
    /// (EJPEGSegmentTooLarge, ...).
    void MergeIntoJpeg(base::TStream& inStream, base::TStream& outStream);
    /// Rewrites the file with this metadata. The new content is made in
    /// memory and replaces the file only when complete: on any failure the
    /// file is unchanged.
    void SaveToJPEG(const std::string& fileName);
    void SaveToJPEG(TJPEGThumbnail& jpegImage);

private:
    void ThumbnailChanged();
    // Keeps the bytes the loaded maker note uses (block: the TIFF block
    // from its header, as far as one segment holds it).
    void KeepMakerNoteSpan(std::span<const std::uint8_t> block);
    // The APP1 payload; without the thumbnail when withThumbnail is false.
    void WriteBlock(base::TStream& stream, bool withThumbnail);
    // The payload that fits one APP1 segment: when it is too large with the
    // thumbnail it is made again without it.
    base::TMemoryStream MakeExifSegmentData();
    // Writes a packet kept as it came, less what contradicts this save.
    void WriteAgreeingPacket(const std::vector<std::uint8_t>& source,
                             const std::optional<std::pair<std::uint16_t, std::uint16_t>>& frameSize,
                             base::TStream& out) const;

    bool FRemovePaddingTagsOnSave = true;
    bool FThumbnailLeftOut = false;
    bool FXMPEditsLeftOut = false;
    // The IPTC segment of the JPEG loaded last: the library does not read
    // it, but a copy into another file must not lose it.
    IFoundJPEGSegment FIPTCSegment;
    std::unique_ptr<TJPEGThumbnail> FThumbnailOrNil;
    TMakerNoteSpan FMakerNoteSpan;
};

}  // namespace metadata

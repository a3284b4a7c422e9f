#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/exif_tags.h"
#include "metadata/xmp_packet.h"

namespace metadata {

// Values spread over several tags or packed into one. None keeps a value
// of its own: getters read the owner's tags, setters write them and mirror
// the result into the owner's XMP packet under its write policy.

enum class TExifStrobeLight { esNoDetectionFunction, esUndetected, esDetected };
enum class TExifFlashMode { efUnknown, efCompulsoryFire, efCompulsorySuppression, efAuto };

/// The flash word 0x9209 and the flash energy 0xA20B.
class TExifFlashInfo {
public:
    explicit TExifFlashInfo(TCustomExifData& owner) : m_owner(owner) {}

    /// Copies the word and energy; none clears both tags.
    void Assign(const TExifFlashInfo* source);
    bool MissingOrInvalid() const;

    std::uint16_t BitSet() const;
    /// Stores the word (0 removes it) and mirrors exif:Flash as a structure.
    void SetBitSet(std::uint16_t value);
    bool Fired() const { return (BitSet() & 0x01) != 0; }
    void SetFired(bool value) { SetBit(0x01, value); }
    TExifFlashMode Mode() const;
    void SetMode(TExifFlashMode value);
    /// True when the camera has a flash function (bit 5 clear).
    bool Present() const { return (BitSet() & 0x20) == 0; }
    void SetPresent(bool value) { SetBit(0x20, !value); }
    bool RedEyeReduction() const { return (BitSet() & 0x40) != 0; }
    void SetRedEyeReduction(bool value) { SetBit(0x40, value); }
    TExifStrobeLight StrobeLight() const;
    void SetStrobeLight(TExifStrobeLight value);
    TTiffLongWordFraction StrobeEnergy() const;
    void SetStrobeEnergy(TTiffLongWordFraction value);

private:
    void SetBit(std::uint16_t mask, bool on);
    TCustomExifData& m_owner;
};

using TExifVersionElement = std::uint8_t;  // 0..9

/// A three-digit version held as bytes of one tag.
class TCustomExifVersion {
public:
    TCustomExifVersion(TCustomExifData& owner, TExifSectionKind sectionKind, TTiffTagID tagID,
                       TTiffDataType dataType, int majorIndex, bool storeAsChar);
    virtual ~TCustomExifVersion() = default;

    /// Copies the three digits; none, or a missing source, removes the tag.
    void Assign(const TCustomExifVersion* source);
    bool MissingOrInvalid() const { return Major() == 0; }
    /// "major.minorrelease"; empty when missing.
    std::string AsString() const;
    /// Reads "2.21" as 2, 2, 1 and "2" as 2, 0, 0; ERangeError for a
    /// character that is not a digit. The empty text removes the tag.
    void SetAsString(const std::string& value);
    TExifVersionElement Major() const { return GetValue(m_majorIndex); }
    TExifVersionElement Minor() const { return GetValue(m_majorIndex + 1); }
    TExifVersionElement Release() const { return GetValue(m_majorIndex + 2); }
    void SetMajor(TExifVersionElement value) { SetValue(m_majorIndex, value); }
    void SetMinor(TExifVersionElement value) { SetValue(m_majorIndex + 1, value); }
    void SetRelease(TExifVersionElement value) { SetValue(m_majorIndex + 2, value); }

private:
    TExifVersionElement GetValue(int index) const;
    void SetValue(int index, TExifVersionElement value);

    TCustomExifData& m_owner;
    int m_majorIndex;
    TExifSectionKind m_sectionKind;
    bool m_storeAsChar;
    TTiffTagID m_tagID;
    TTiffDataType m_dataType;
};

class TExifVersion : public TCustomExifVersion {
public:
    explicit TExifVersion(TCustomExifData& owner)
        : TCustomExifVersion(owner, TExifSectionKind::esDetails, 0x9000, TTiffDataType::dtUndefined, 1, true) {}
};

class TFlashPixVersion : public TCustomExifVersion {
public:
    explicit TFlashPixVersion(TCustomExifData& owner)
        : TCustomExifVersion(owner, TExifSectionKind::esDetails, 0xA000, TTiffDataType::dtUndefined, 1, true) {}
};

class TGPSVersion : public TCustomExifVersion {
public:
    explicit TGPSVersion(TCustomExifData& owner)
        : TCustomExifVersion(owner, TExifSectionKind::esGPS, 0x0000, TTiffDataType::dtByte, 0, false) {}
};

class TInteropVersion : public TCustomExifVersion {
public:
    explicit TInteropVersion(TCustomExifData& owner)
        : TCustomExifVersion(owner, TExifSectionKind::esInterop, 0x0002, TTiffDataType::dtUndefined, 1, true) {}
};

/// X, Y and unit of a resolution triple.
class TCustomExifResolution {
public:
    struct TLayout {
        TExifSectionKind Section;
        TTiffTagID XTagID, YTagID, UnitTagID;
        TXMPSchemaKind Schema;  // xsUnknown: no mirror
        std::string_view XName, YName, UnitName;
    };
    TCustomExifResolution(TCustomExifData& owner, const TLayout& layout) : m_owner(owner), m_layout(layout) {}
    virtual ~TCustomExifResolution() = default;

    void Assign(const TCustomExifResolution* source);
    bool MissingOrInvalid() const;
    TTiffLongWordFraction X() const;
    TTiffLongWordFraction Y() const;
    void SetX(TTiffLongWordFraction value) { SetFraction(m_layout.XTagID, m_layout.XName, value); }
    void SetY(TTiffLongWordFraction value) { SetFraction(m_layout.YTagID, m_layout.YName, value); }
    /// 1 none, 2 inch, 3 centimetre; 1 when absent.
    std::uint16_t ResolutionUnit() const;
    void SetResolutionUnit(std::uint16_t value);
    TExifSection& Section() const;

private:
    void SetFraction(TTiffTagID id, std::string_view xmpName, TTiffLongWordFraction value);
    TCustomExifData& m_owner;
    TLayout m_layout;
};

class TImageResolution : public TCustomExifResolution {
public:
    explicit TImageResolution(TCustomExifData& owner);
};

class TFocalPlaneResolution : public TCustomExifResolution {
public:
    explicit TFocalPlaneResolution(TCustomExifData& owner);
};

class TThumbnailResolution : public TCustomExifResolution {
public:
    explicit TThumbnailResolution(TCustomExifData& owner);
};

/// The ISO speed list 0x8827.
class TISOSpeedRatings {
public:
    explicit TISOSpeedRatings(TCustomExifData& owner) : m_owner(owner) {}

    void Assign(const TISOSpeedRatings* source);
    bool MissingOrInvalid() const;
    /// The numbers separated by commas; empty when absent.
    std::string AsString() const;
    void SetAsString(const std::string& value);
    int Count() const;
    void SetCount(int value);
    /// 0 for an index out of range.
    std::uint16_t Items(int index) const;
    /// EListError unless the tag exists and index is below its count.
    void SetItem(int index, std::uint16_t value);

private:
    TExifTag* FindTag() const;
    TCustomExifData& m_owner;
};

enum class TGPSLatitudeRef { ltMissingOrInvalid, ltNorth, ltSouth };
enum class TGPSLongitudeRef { lnMissingOrInvalid, lnWest, lnEast };

/// Degrees, minutes and seconds of one GPS coordinate with its
/// hemisphere letter in the tag before it.
class TGPSCoordinate {
public:
    TGPSCoordinate(TCustomExifData& owner, TTiffTagID tagID);
    virtual ~TGPSCoordinate() = default;

    void Assign(const TGPSCoordinate* source);
    bool MissingOrInvalid() const;
    /// "48,12,30N" with seconds, "48,12.3N" without; empty when missing.
    std::string AsString() const;
    TTiffLongWordFraction Degrees() const { return Element(0); }
    TTiffLongWordFraction Minutes() const { return Element(1); }
    TTiffLongWordFraction Seconds() const { return Element(2); }
    /// The reference letter upper-cased, '\0' when absent.
    char Direction() const;
    /// Stores the letter ('\0' removes it) and mirrors the coordinate.
    void SetDirection(char value);
    TTiffTagID TagID() const { return m_tagID; }
    TTiffTagID RefTagID() const { return m_refTagID; }

protected:
    void AssignValues(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes, TTiffLongWordFraction seconds,
                      char direction);
    TCustomExifData& m_owner;

private:
    TTiffLongWordFraction Element(int index) const;
    TTiffTagID m_refTagID;
    TTiffTagID m_tagID;
    std::string m_xmpName;
};

class TGPSLatitude : public TGPSCoordinate {
public:
    using TGPSCoordinate::Assign;
    using TGPSCoordinate::TGPSCoordinate;
    using TGPSCoordinate::SetDirection;
    /// The hemisphere; missing for no letter or an unknown one.
    TGPSLatitudeRef Direction() const;
    void SetDirection(TGPSLatitudeRef value);
    void Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes, TTiffLongWordFraction seconds,
                TGPSLatitudeRef direction);
    void Assign(std::uint32_t degrees, std::uint32_t minutes, std::uint32_t seconds, TGPSLatitudeRef direction);
};

class TGPSLongitude : public TGPSCoordinate {
public:
    using TGPSCoordinate::Assign;
    using TGPSCoordinate::TGPSCoordinate;
    using TGPSCoordinate::SetDirection;
    /// The hemisphere; missing for no letter or an unknown one.
    TGPSLongitudeRef Direction() const;
    void SetDirection(TGPSLongitudeRef value);
    void Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes, TTiffLongWordFraction seconds,
                TGPSLongitudeRef direction);
    void Assign(std::uint32_t degrees, std::uint32_t minutes, std::uint32_t seconds, TGPSLongitudeRef direction);
};

/// The XMP name of a GPS tag; empty for a tag without one.
std::string_view GPSTagToXMPName(TTiffTagID id);

}  // namespace metadata

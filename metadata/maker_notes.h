#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "metadata/endian_stream.h"
#include "metadata/exif_data.h"
#include "metadata/exif_tags.h"

namespace metadata {

/// What offsets inside a maker note are counted from.
enum class TExifDataOffsetsType { doFromExifStart, doFromMakerNoteStart, doFromIFDStart };

/// The class-level functions of a maker-note class: whether a MakerNote tag
/// is in its format, how its directory is laid out, and how to make one.
struct TExifMakerNoteClassInfo {
    std::string_view Name;
    /// Is the tag's data this maker's format; headerSize = bytes before the IFD.
    bool (*HeaderIsValid)(const TExifTag& sourceTag, int& headerSize);
    void (*GetIFDLayout)(const TExifTag& sourceTag, TEndianness& endianness, TExifDataOffsetsType& dataOffsetsType);
    std::unique_ptr<TExifMakerNote> (*Create)(TExifSection& section);

    /// An UNDEFINED tag of more than one element whose header is valid.
    bool FormatIsOK(const TExifTag& sourceTag) const;
};

/// The parsed view of the MakerNote tag; its tags go to the owner's
/// esMakerNote section.
class TExifMakerNote {
public:
    virtual ~TExifMakerNote() = default;
    TExifMakerNote(const TExifMakerNote&) = delete;
    TExifMakerNote& operator=(const TExifMakerNote&) = delete;

    TExifDataOffsetsType DataOffsetsType() const { return FDataOffsetsType; }
    TEndianness Endianness() const { return FEndianness; }
    TExifSection& Tags() const { return FTags; }
    /// The class this object was made as.
    TExifMakerNoteClass Class() const { return FClass; }

    // The base class's answers: every header is valid, the layout is kept.
    static bool HeaderIsValid(const TExifTag&, int& headerSize) {
        headerSize = 0;
        return false;
    }
    static void GetIFDLayout(const TExifTag&, TEndianness&, TExifDataOffsetsType&) {}

protected:
    /// Parses the owner's MakerNote tag by the class's rules;
    /// EInvalidMakerNoteFormat when the tag is missing or not of the format.
    TExifMakerNote(TExifSection& section, TExifMakerNoteClass aClass, bool parse = true);

private:
    TExifDataOffsetsType FDataOffsetsType = TExifDataOffsetsType::doFromExifStart;
    TEndianness FEndianness = TEndianness::SmallEndian;
    TExifSection& FTags;
    TExifMakerNoteClass FClass;
};

/// The class info of T, made from T's static functions.
template <typename T>
TExifMakerNoteClass MakerNoteClass() {
    static constexpr TExifMakerNoteClassInfo kInfo{
        T::kClassName, &T::HeaderIsValid, &T::GetIFDLayout,
        [](TExifSection& section) -> std::unique_ptr<TExifMakerNote> { return std::make_unique<T>(section); }};
    return &kInfo;
}

/// A maker note nobody recognised: never parsed.
class TUnrecognizedMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view kClassName = "TUnrecognizedMakerNote";
    explicit TUnrecognizedMakerNote(TExifSection& section)
        : TExifMakerNote(section, MakerNoteClass<TUnrecognizedMakerNote>(), false) {}
};

/// An IFD right at the start, in the EXIF block's byte order.
class THeaderlessMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view kClassName = "THeaderlessMakerNote";
    explicit THeaderlessMakerNote(TExifSection& section)
        : TExifMakerNote(section, MakerNoteClass<THeaderlessMakerNote>()) {}
    static bool HeaderIsValid(const TExifTag&, int& headerSize) {
        headerSize = 0;
        return true;
    }

protected:
    THeaderlessMakerNote(TExifSection& section, TExifMakerNoteClass aClass) : TExifMakerNote(section, aClass) {}
};

/// Canon: headerless, always little-endian.
class TCanonMakerNote : public THeaderlessMakerNote {
public:
    static constexpr std::string_view kClassName = "TCanonMakerNote";
    explicit TCanonMakerNote(TExifSection& section)
        : THeaderlessMakerNote(section, MakerNoteClass<TCanonMakerNote>()) {}
    static bool HeaderIsValid(const TExifTag& sourceTag, int& headerSize);
    static void GetIFDLayout(const TExifTag&, TEndianness& endianness, TExifDataOffsetsType&) {
        endianness = TEndianness::SmallEndian;
    }
};

/// "Panasonic" and three zero bytes, then a little-endian IFD.
class TPanasonicMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view kClassName = "TPanasonicMakerNote";
    explicit TPanasonicMakerNote(TExifSection& section)
        : TExifMakerNote(section, MakerNoteClass<TPanasonicMakerNote>()) {}
    static bool HeaderIsValid(const TExifTag& sourceTag, int& headerSize);
    static void GetIFDLayout(const TExifTag&, TEndianness& endianness, TExifDataOffsetsType&) {
        endianness = TEndianness::SmallEndian;
    }
};

/// "Nikon", 0, 1, 0 before the IFD.
class TNikonType1MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view kClassName = "TNikonType1MakerNote";
    explicit TNikonType1MakerNote(TExifSection& section)
        : TExifMakerNote(section, MakerNoteClass<TNikonType1MakerNote>()) {}
    static bool HeaderIsValid(const TExifTag& sourceTag, int& headerSize);
};

/// Headerless, from cameras whose make begins with "NIKON".
class TNikonType2MakerNote : public THeaderlessMakerNote {
public:
    static constexpr std::string_view kClassName = "TNikonType2MakerNote";
    explicit TNikonType2MakerNote(TExifSection& section)
        : THeaderlessMakerNote(section, MakerNoteClass<TNikonType2MakerNote>()) {}
    static bool HeaderIsValid(const TExifTag& sourceTag, int& headerSize);
};

/// "Nikon", 0, 2 and an embedded TIFF header at byte 10; the IFD at 18.
class TNikonType3MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view kClassName = "TNikonType3MakerNote";
    explicit TNikonType3MakerNote(TExifSection& section)
        : TExifMakerNote(section, MakerNoteClass<TNikonType3MakerNote>()) {}
    static bool HeaderIsValid(const TExifTag& sourceTag, int& headerSize);
    static void GetIFDLayout(const TExifTag& sourceTag, TEndianness& endianness,
                             TExifDataOffsetsType& dataOffsetsType);
};

/// "SONY DSC" and 4 more bytes before the IFD.
class TSonyMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view kClassName = "TSonyMakerNote";
    explicit TSonyMakerNote(TExifSection& section) : TExifMakerNote(section, MakerNoteClass<TSonyMakerNote>()) {}
    static bool HeaderIsValid(const TExifTag& sourceTag, int& headerSize);
    static void GetIFDLayout(const TExifTag& sourceTag, TEndianness& endianness, TExifDataOffsetsType&);
};

/// Empties the registry and registers the standard classes in their order.
void RegisterStandardMakerNoteTypes();
/// The registered classes in list order (the last is tried first).
std::vector<TExifMakerNoteClass> RegisteredMakerNoteTypes();

}  // namespace metadata

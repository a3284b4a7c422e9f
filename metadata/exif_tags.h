#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "base/exception.h"
#include "metadata/endian_stream.h"

namespace metadata {

class TCustomExifData;
class TExifSection;
struct TTiffTagInfo;
struct TTiffInfo;

// ------------------------------------------------------------ data types

/// The TIFF element types; values outside 1..13 are not types.
enum class TTiffDataType : std::uint16_t {
    dtByte = 1,
    dtAscii = 2,
    dtShort = 3,
    dtLong = 4,
    dtRational = 5,
    dtSByte = 6,
    dtUndefined = 7,
    dtSShort = 8,
    dtSLong = 9,
    dtSRational = 10,
    dtFloat = 11,
    dtDouble = 12,
    dtIFD = 13
};

/// A set of data types, one bit per type value.
class TTiffDataTypes {
public:
    constexpr TTiffDataTypes() = default;
    constexpr TTiffDataTypes(std::initializer_list<TTiffDataType> types) {
        for (TTiffDataType t : types) m_bits |= Bit(t);
    }
    constexpr bool Contains(TTiffDataType t) const { return (m_bits & Bit(t)) != 0; }

private:
    static constexpr std::uint16_t Bit(TTiffDataType t) {
        const auto v = static_cast<unsigned>(t);
        return v < 16 ? static_cast<std::uint16_t>(1u << v) : 0;
    }
    std::uint16_t m_bits = 0;
};

using TTiffTagID = std::uint16_t;

/// Bytes per element of a type; 0 for a value that is no type.
std::uint32_t TiffElementSize(TTiffDataType dataType);
/// True for the values 1..13.
bool IsValidTiffDataType(TTiffDataType dataType);

// ------------------------------------------------------------ fractions

/// One RATIONAL (T = uint32) or SRATIONAL (T = int32) element. A
/// denominator of 0 marks a missing or invalid value; 0/0 is what readers
/// answer for an absent one.
template <typename T>
struct TTiffFraction {
    T Numerator = 0;
    T Denominator = 0;

    static TTiffFraction Create(T numerator, T denominator = 1) { return {numerator, denominator}; }
    /// "n" gives n/1, "n/d" gives n/d, each part a decimal of T's range;
    /// anything else 0/0.
    static TTiffFraction CreateFromString(std::string_view text);
    /// Empty for a missing value, "n" for n/1, else "n/d".
    std::string AsString() const;
    bool MissingOrInvalid() const { return Denominator == 0; }
    /// The quotient; 0 for a missing value.
    double Quotient() const { return Denominator == 0 ? 0.0 : static_cast<double>(Numerator) / Denominator; }
    /// Both parts as one number, the numerator in the low half.
    std::uint64_t PackedValue() const {
        return (std::uint64_t(std::uint32_t(Denominator)) << 32) | std::uint32_t(Numerator);
    }
    friend bool operator==(const TTiffFraction&, const TTiffFraction&) = default;
};

using TTiffLongWordFraction = TTiffFraction<std::uint32_t>;
using TTiffLongIntFraction = TTiffFraction<std::int32_t>;
static_assert(sizeof(TTiffLongWordFraction) == 8 && sizeof(TTiffLongIntFraction) == 8);

// ------------------------------------------------------------ exceptions

/// Root of the EXIF library's errors.
class EQelExifException : public base::Exception {
public:
    using base::Exception::Exception;
};

class EInvalidTiffData : public EQelExifException {
public:
    EInvalidTiffData() : EQelExifException("Malformed TIFF data") {}
    using EQelExifException::EQelExifException;
};

class ENotOnlyASCIIError : public EInvalidTiffData {
public:
    ENotOnlyASCIIError() : EInvalidTiffData("Tag may contain only ASCII string data") {}
};

class ETagAlreadyExists : public EInvalidTiffData {
public:
    explicit ETagAlreadyExists(TTiffTagID id);
};

class EInvalidMakerNoteFormat : public EInvalidTiffData {
public:
    EInvalidMakerNoteFormat() : EInvalidTiffData("Invalid MakerNote format") {}
};

class EInvalidExifData : public EQelExifException {
public:
    EInvalidExifData() : EQelExifException("No Exif header found") {}
};

class EExifDataPatcherError : public EQelExifException {
public:
    using EQelExifException::EQelExifException;
};

class EIllegalEditOfExifData : public EExifDataPatcherError {
public:
    EIllegalEditOfExifData()
        : EExifDataPatcherError(
              "Illegal attempt to edit the Exif data in such a way that it would change the file structure") {}
};

/// An index outside a list: "List index out of bounds (%d)".
class EListError : public base::Exception {
public:
    explicit EListError(std::int64_t index);
};

/// A number outside the range of what it is stored in.
class ERangeError : public base::Exception {
public:
    using base::Exception::Exception;
};

// ------------------------------------------------------------ text helpers

/// True when every character is at most U+007F; the empty text is ASCII.
bool IsPlainAscii(std::string_view text);
/// "yyyy:mm:dd hh:nn:ss"; exactly 0 gives 19 blanks.
std::string ExifDateTimeText(base::TDateTime value);
/// Reads "yyyy:mm:dd hh:nn:ss" (the separators at 11, 14 and 17 may be
/// anything); false for any other text or an impossible date.
bool TryParseExifDateTime(std::string_view text, base::TDateTime& value);
/// The milliseconds of a date-time as three digits.
std::string SubSecText(base::TDateTime value);
/// A number in the shortest general form of up to 15 significant digits
/// ("12.3", "1E20"), with "." whatever the user's locale.
std::string ExifFloatText(double value);

// ------------------------------------------------------------ sections

enum class TExifSectionKind {
    esUserDefined = 0,
    esGeneral = 1,
    esDetails = 2,
    esInterop = 3,
    esGPS = 4,
    esThumbnail = 5,
    esMakerNote = 6
};
inline constexpr int kExifSectionCount = 6;  // esGeneral..esMakerNote

enum class TTiffDirectoryLoadError { leBadOffset, leBadTagCount, leBadTagHeader };

/// A set of directory load errors.
class TTiffDirectoryLoadErrors {
public:
    constexpr TTiffDirectoryLoadErrors() = default;
    constexpr TTiffDirectoryLoadErrors(std::initializer_list<TTiffDirectoryLoadError> errors) {
        for (auto e : errors) Include(e);
    }
    constexpr void Include(TTiffDirectoryLoadError e) { m_bits |= std::uint8_t(1u << static_cast<unsigned>(e)); }
    constexpr bool Contains(TTiffDirectoryLoadError e) const {
        return (m_bits & (1u << static_cast<unsigned>(e))) != 0;
    }
    constexpr bool Empty() const { return m_bits == 0; }
    friend bool operator==(const TTiffDirectoryLoadErrors&, const TTiffDirectoryLoadErrors&) = default;

private:
    std::uint8_t m_bits = 0;
};

enum class TExifTagChangeType { tcData, tcDataSize, tcID };

inline constexpr TTiffTagID kMakerNoteTagID = 0x927C;
inline constexpr TTiffTagID kPaddingTagID = 0xEA1C;
/// How far a save moved the maker note from where its offsets point.
inline constexpr TTiffTagID kOffsetSchemaTag = 0xEA1D;

/// One tag: its ID, type, element count and the owned data buffer.
/// Multi-byte numbers are held in host order; bytes, ASCII and UNDEFINED
/// data as they came.
class TExifTag {
public:
    /// A tag of that type with count zeroed elements (a negative count
    /// becomes 0). It is not inserted in the section; sections create
    /// their own tags.
    TExifTag(TExifSection* section, TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount);
    /// The loading constructor: a well-formed entry gives a tag of its type
    /// and count filled from the stream, an unusable one an empty UNDEFINED
    /// tag marked not well-formed. Not inserted in the section.
    TExifTag(TExifSection* section, const TTiffTagInfo& tagInfo, const TTiffInfo& info);
    ~TExifTag();
    TExifTag(const TExifTag&) = delete;
    TExifTag& operator=(const TExifTag&) = delete;

    /// Removes the tag from its section and frees it. Do not touch the tag afterwards.
    void Delete();

    /// The text form (see the table of types); cached until the data changes.
    std::string AsString() const;
    /// Parses the text by type; the tag is unchanged when the text does not
    /// parse (EConvertError, ERangeError) or is refused (ENotOnlyASCIIError).
    void SetAsString(const std::string& value);

    const std::uint8_t* Data() const { return m_data.data(); }
    std::uint8_t* MutableData() { return m_data.data(); }
    /// Element count times element size, in 64 bits so that it cannot wrap.
    std::int64_t DataSize() const { return static_cast<std::int64_t>(m_data.size()); }
    TTiffDataType DataType() const { return m_dataType; }
    void SetDataType(TTiffDataType value);
    std::int32_t ElementCount() const { return m_elementCount; }
    void SetElementCount(std::int64_t value);
    TTiffTagID ID() const { return m_id; }
    void SetID(TTiffTagID value);
    std::int64_t OriginalDataOffset() const { return m_originalDataOffset; }
    std::int64_t OriginalDataSize() const { return m_originalDataSize; }
    TExifSection* Section() const { return m_section; }
    bool WellFormed() const { return m_wellFormed; }

    /// Loading support: where the data was and whether its entry was sound.
    void SetLoadState(std::int64_t originalDataOffset, bool wellFormed) {
        m_originalDataOffset = originalDataOffset;
        m_wellFormed = wellFormed;
    }

    /// Copies another tag's data (and ID when the tags are in different
    /// sections); none gives 0 elements.
    void Assign(const TExifTag* source);
    /// Replaces the bytes of the data, same type and count.
    void UpdateData(const void* newData);
    /// Changes type and count, keeping integer values where the element
    /// width changes, or copies newData when given.
    void UpdateData(TTiffDataType newDataType, std::int64_t newElementCount, const void* newData);

    /// The text of one element; EListError for a bad index.
    std::string GetElementAsString(std::int32_t index) const;
    /// True for the Windows text tags 0x9C9B..0x9C9F stored as BYTE in IFD0.
    bool HasWindowsStringData() const;
    bool IsPadding() const;
    /// Makes this the padding tag 0xEA1C of size bytes (at least 2).
    void SetAsPadding(std::uint32_t size);

    TTiffLongWordFraction ReadFraction(std::int32_t index, TTiffLongWordFraction defValue) const;
    std::uint32_t ReadLongWord(std::int32_t index, std::uint32_t defValue) const;
    std::uint16_t ReadWord(std::int32_t index, std::uint16_t defValue) const;

    /// Signals a data change to the section.
    void Changed() { Changed(TExifTagChangeType::tcData); }
    void Changed(TExifTagChangeType kind);

private:
    friend class TExifSection;
    bool OwnerEnforcesASCII() const;
    bool ValidIndex(std::int64_t index) const { return index >= 0 && index < m_elementCount; }

    mutable std::string m_asStringCache;
    mutable bool m_asStringCached = false;
    std::vector<std::uint8_t> m_data;
    TTiffDataType m_dataType;
    std::int32_t m_elementCount = 0;
    TTiffTagID m_id;
    std::int64_t m_originalDataOffset = 0;
    std::int64_t m_originalDataSize = 0;
    bool m_wellFormed = true;
    TExifSection* m_section;
};

/// One directory: its tags sorted by ID, each ID at most once.
class TExifSection {
public:
    TExifSection(TCustomExifData* owner, TExifSectionKind kind);
    virtual ~TExifSection();
    TExifSection(const TExifSection&) = delete;
    TExifSection& operator=(const TExifSection&) = delete;

    /// Clears the load errors and deletes every tag.
    void Clear();
    int Count() const { return static_cast<int>(m_tags.size()); }
    TExifTag& Tags(int index) const { return *m_tags.at(static_cast<std::size_t>(index)); }
    TExifSectionKind Kind() const { return m_kind; }
    TTiffDirectoryLoadErrors LoadErrors() const { return m_loadErrors; }
    void SetLoadErrors(TTiffDirectoryLoadErrors value) { m_loadErrors = value; }
    bool Modified() const { return m_modified; }
    void SetModified(bool value) { m_modified = value; }
    TCustomExifData* Owner() const { return m_owner; }
    std::int64_t FirstTagHeaderOffset() const { return m_firstTagHeaderOffset; }
    void SetFirstTagHeaderOffset(std::int64_t value) { m_firstTagHeaderOffset = value; }
    virtual bool IsExtendable() const { return false; }

    /// Walks the tags; deleting the current tag neither skips nor repeats one.
    class TEnumerator {
    public:
        TEnumerator(const TExifSection& section, int index);
        TExifTag& operator*() const { return *m_current; }
        TEnumerator& operator++();
        bool operator!=(const TEnumerator& other) const;

    private:
        const TExifSection* m_section;
        int m_index;
        TExifTag* m_current;
    };
    TEnumerator begin() const { return TEnumerator(*this, 0); }
    TEnumerator end() const { return TEnumerator(*this, -1); }

    bool Find(TTiffTagID id, TExifTag*& tag) const;
    TExifTag* Find(TTiffTagID id) const;
    bool TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, std::int32_t minElementCount = 1) const;
    bool Remove(TTiffTagID id);
    void Remove(std::initializer_list<TTiffTagID> ids);
    bool RemovePaddingTag();

    bool TryGetByteValue(TTiffTagID id, std::int32_t index, std::uint8_t& value) const;
    bool TryGetWordValue(TTiffTagID id, std::int32_t index, std::uint16_t& value) const;
    bool TryGetLongWordValue(TTiffTagID id, std::int32_t index, std::uint32_t& value) const;
    bool TryGetStringValue(TTiffTagID id, std::string& value) const;
    bool TryGetWindowsStringValue(TTiffTagID id, std::string& value) const;
    std::uint8_t GetByteValue(TTiffTagID id, std::int32_t index, std::uint8_t defValue, std::uint8_t minValue = 0,
                              std::uint8_t maxValue = 0xFF) const;
    std::uint16_t GetWordValue(TTiffTagID id, std::int32_t index, std::uint16_t defValue,
                               std::uint16_t minValue = 0, std::uint16_t maxValue = 0xFFFF) const;
    std::int16_t GetSmallIntValue(TTiffTagID id, std::int32_t index, std::int16_t defValue,
                                  std::int16_t minValue = -32768, std::int16_t maxValue = 32767) const;
    TWordTagValue GetWordValue(TTiffTagID id, std::int32_t index) const;
    TLongWordTagValue GetLongWordValue(TTiffTagID id, std::int32_t index) const;
    std::uint32_t GetLongWordValue(TTiffTagID id, std::int32_t index, std::uint32_t defValue) const;
    TLongIntTagValue GetLongIntValue(TTiffTagID id, std::int32_t index) const;
    std::int32_t GetLongIntValue(TTiffTagID id, std::int32_t index, std::int32_t defValue) const;
    TTiffLongWordFraction GetFractionValue(TTiffTagID id, std::int32_t index,
                                           TTiffLongWordFraction defValue = {}) const;
    TTiffLongIntFraction GetSignedFractionValue(TTiffTagID id, std::int32_t index,
                                                TTiffLongIntFraction defValue = {}) const;
    std::string GetStringValue(TTiffTagID id, const std::string& defValue = {}) const;
    std::string GetWindowsStringValue(TTiffTagID id, const std::string& defValue = {}) const;
    base::TDateTime GetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID, base::TDateTime defValue = 0) const;

    TExifTag& SetByteValue(TTiffTagID id, std::int32_t index, std::uint8_t value);
    TExifTag& SetWordValue(TTiffTagID id, std::int32_t index, std::uint16_t value);
    TExifTag& SetLongWordValue(TTiffTagID id, std::int32_t index, std::uint32_t value);
    void SetFractionValue(TTiffTagID id, std::int32_t index, TTiffLongWordFraction value);
    void SetSignedFractionValue(TTiffTagID id, std::int32_t index, TTiffLongIntFraction value);
    void SetStringValue(TTiffTagID id, const std::string& value);
    void SetWindowsStringValue(TTiffTagID id, const std::string& value);
    void SetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID, base::TDateTime value);

    /// Checks an intended change of a tag before anything changes: new
    /// IDs and data grown past its loaded size need an extendable
    /// section. Raises EIllegalEditOfExifData or ETagAlreadyExists.
    void CheckTagChange(const TExifTag& tag, TTiffTagID newID, TTiffDataType newDataType,
                        std::int64_t newElementCount);
    /// Called by a tag after it changed.
    void TagChanged(TExifTag& tag, TExifTagChangeType kind);
    /// Makes the owner parse the maker note again when the tag is the
    /// MakerNote tag of the Exif directory.
    void ForgetMakerNoteOf(const TExifTag& tag);

    /// Loading support: appends a tag without the sorting or extendability
    /// rules; SortTags restores the order afterwards.
    TExifTag& AppendLoadedTag(std::unique_ptr<TExifTag> tag);
    void SortTags();

    /// Inserts a new tag in ID order. EIllegalEditOfExifData unless the
    /// section is extendable; ETagAlreadyExists for a present ID.
    TExifTag& AddTag(TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount);
    /// Converts the tag to dataType, grows it to hold index (adding it when
    /// missing) and stores the element's bytes when they differ.
    TExifTag& SetElementGrowing(TTiffTagID id, TTiffDataType dataType, std::int32_t index, const void* value);

protected:
    void Changed();

private:
    friend class TExifTag;
    int FindIndex(TTiffTagID id, bool& found) const;
    int IndexOf(const TExifTag& tag) const;
    void DoDelete(int index);
    void StoreFractionValue(TTiffTagID id, std::int32_t index, TTiffDataType dataType, std::uint64_t packed);

    std::int64_t m_firstTagHeaderOffset = 0;
    TExifSectionKind m_kind;
    TTiffDirectoryLoadErrors m_loadErrors;
    bool m_modified = false;
    TCustomExifData* m_owner;
    std::vector<std::unique_ptr<TExifTag>> m_tags;
};

/// A section that accepts edits changing the file structure: new tags,
/// changed IDs, data grown beyond its loaded size.
class TExtendableExifSection : public TExifSection {
public:
    using TExifSection::TExifSection;
    bool IsExtendable() const override { return true; }

    /// Inserts a new tag in ID order; ETagAlreadyExists for a present ID.
    TExifTag& Add(TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount) {
        return AddTag(id, dataType, elementCount);
    }
    TExifTag& AddOrUpdate(TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount,
                          const void* data = nullptr);
    /// Clears and copies the source's tags; none only clears.
    void Assign(const TExifSection* source);
    void CopyTags(const TExifSection* source);
};

}  // namespace metadata

/*
 * Presents flash, version, resolution, ISO and GPS data as typed values over the tags of an owning
 * TCustomExifData. The objects keep no copy of the values: getters read the owner's sections on
 * each call, so a change made elsewhere shows at once. Setters write the tag first and, where the
 * data has an XMP counterpart, then bring the owner's XMP packet into line. The copying methods
 * read from the source before overwriting the same data, and hold a TExifUpdateGuard on the owner
 * while they write several values.
 */
#include "metadata/exif_values.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/exif_data.h"

namespace metadata {

namespace {

using enum TTiffDataType;
using enum TExifSectionKind;

constexpr TTiffTagID kFlashTag = 0x9209;
constexpr TTiffTagID kFlashEnergyTag = 0xA20B;
constexpr TTiffTagID kISOSpeedRatingsTag = 0x8827;
constexpr std::string_view kISOName = "ISOSpeedRatings";

// The cast matters because isalpha is undefined for negative char values.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// ------------------------------------------------------------ flash

bool TExifFlashInfo::MissingOrInvalid() const {
    const TExifSection& details = m_owner.Sections(esDetails);
    // One usable tag is enough: flash data counts as missing when neither the flash word nor the
    // energy has a fitting type.
    return !details.TagExists(kFlashTag, {dtShort, dtSShort}, 1) &&
           !details.TagExists(kFlashEnergyTag, {dtRational, dtSRational}, 1);
}

// An absent tag reads as 0, the same as a stored 0; SetBitSet relies on this when it removes the
// tag for 0.
std::uint16_t TExifFlashInfo::BitSet() const { return m_owner.Sections(esDetails).GetWordValue(kFlashTag, 0, 0); }

// The other flash setters, apart from the energy, end up here, so the tag and its XMP structure
// are updated in one place.
void TExifFlashInfo::SetBitSet(std::uint16_t value) {
    TXMPPacket& packet = m_owner.XMPPacket();
    if (value == 0) {
        m_owner.Sections(esDetails).Remove(kFlashTag);
        packet.RemoveProperty(TXMPSchemaKind::xsExif, "Flash");
        return;
    }
    // The word must be stored before the XMP part, since Mode and StrobeLight below read it back
    // from the tag. For 0x1D, Mode gives 3 and StrobeLight gives esUndetected, so Return becomes
    // 2.
    m_owner.Sections(esDetails).SetWordValue(kFlashTag, 0, value);
    const TXMPWritePolicy policy = packet.UpdatePolicy();
    // The policy decides what happens to XMP: xwRemove drops the property, xwUpdateIfExists
    // changes an existing one but adds none, and otherwise a missing schema or property is
    // created.
    if (policy == TXMPWritePolicy::xwRemove) {
        packet.RemoveProperty(TXMPSchemaKind::xsExif, "Flash");
        return;
    }
    TXMPSchema* schema = nullptr;
    TXMPProperty* prop = nullptr;
    if (!packet.FindSchema(TXMPSchemaKind::xsExif, schema) || !schema->FindProperty("Flash", prop)) {
        if (policy == TXMPWritePolicy::xwUpdateIfExists) return;
        prop = &packet.FindOrAddSchema(TXMPSchemaKind::xsExif).FindOrAddProperty("Flash");
    }
    // The property may exist with another kind, so it is made a structure before its fields are
    // written.
    prop->SetKind(TXMPPropertyKind::xpStructure);
    prop->UpdateSubProperty("Fired", Fired());
    prop->UpdateSubProperty("Function", !Present());
    prop->UpdateSubProperty("Mode", static_cast<int>(Mode()));
    prop->UpdateSubProperty("RedEyeMode", RedEyeReduction());
    int returnValue = 0;
    // The numbers equal the two strobe bits of the word shifted down by one: 0x04 becomes 2 and
    // 0x06 becomes 3.
    switch (StrobeLight()) {
        case TExifStrobeLight::esNoDetectionFunction: returnValue = 0; break;
        case TExifStrobeLight::esUndetected: returnValue = 2; break;
        case TExifStrobeLight::esDetected: returnValue = 3; break;
    }
    prop->UpdateSubProperty("Return", returnValue);
}

// Changes the masked bits and keeps the rest. Clearing the last set bit gives 0, which removes the
// tag altogether.
void TExifFlashInfo::SetBit(std::uint16_t mask, bool on) {
    const std::uint16_t word = BitSet();
    SetBitSet(on ? static_cast<std::uint16_t>(word | mask) : static_cast<std::uint16_t>(word & ~mask));
}

// The mode occupies bits 3 and 4, so 0x18 >> 3 gives 3.
TExifFlashMode TExifFlashInfo::Mode() const { return static_cast<TExifFlashMode>((BitSet() >> 3) & 3); }

// Clears both mode bits before inserting the new value; a mode of 2 sets 0x10. The value has to
// lie within 0..3, as a larger one would reach into the bits above.
void TExifFlashInfo::SetMode(TExifFlashMode value) {
    std::uint16_t word = BitSet() & static_cast<std::uint16_t>(~0x18);
    word |= static_cast<std::uint16_t>(static_cast<unsigned>(value) << 3);
    SetBitSet(word);
}

// Bit 0x04 has to be set before 0x02 means anything: a word with 0x02 alone reads as
// esNoDetectionFunction.
TExifStrobeLight TExifFlashInfo::StrobeLight() const {
    const std::uint16_t word = BitSet();
    if ((word & 0x04) == 0) return TExifStrobeLight::esNoDetectionFunction;
    return (word & 0x02) != 0 ? TExifStrobeLight::esDetected : TExifStrobeLight::esUndetected;
}

// Both bits are cleared first, which by itself expresses esNoDetectionFunction. The other two
// states add 0x04 or 0x06.
void TExifFlashInfo::SetStrobeLight(TExifStrobeLight value) {
    std::uint16_t word = BitSet() & static_cast<std::uint16_t>(~0x06);
    if (value == TExifStrobeLight::esUndetected) word |= 0x04;
    if (value == TExifStrobeLight::esDetected) word |= 0x06;
    SetBitSet(word);
}

TTiffLongWordFraction TExifFlashInfo::StrobeEnergy() const {
    return m_owner.Sections(esDetails).GetFractionValue(kFlashEnergyTag, 0);
}

void TExifFlashInfo::SetStrobeEnergy(TTiffLongWordFraction value) {
    m_owner.Sections(esDetails).SetFractionValue(kFlashEnergyTag, 0, value);
    m_owner.XMPPacket().UpdateProperty(TXMPSchemaKind::xsExif, "FlashEnergy", value.AsString());
}

// Word and energy are both fetched before the first write, so a source that looks at the same
// owner is read intact. A null source resets both values.
void TExifFlashInfo::Assign(const TExifFlashInfo* source) {
    TExifUpdateGuard bracket(m_owner);
    if (source) {
        const std::uint16_t word = source->BitSet();
        const TTiffLongWordFraction energy = source->StrobeEnergy();
        SetBitSet(word);
        SetStrobeEnergy(energy);
    } else {
        SetBitSet(0);
        SetStrobeEnergy({});
    }
}

// ------------------------------------------------------------ versions

TCustomExifVersion::TCustomExifVersion(TCustomExifData& owner, TExifSectionKind sectionKind, TTiffTagID tagID,
                                       TTiffDataType dataType, int majorIndex, bool storeAsChar)
    : m_owner(owner),
      m_majorIndex(majorIndex),
      m_sectionKind(sectionKind),
      m_storeAsChar(storeAsChar),
      m_tagID(tagID),
      m_dataType(dataType) {}

// Reads digits stored either way: the byte 0x32 and the byte 2 both give 2. A byte that cannot be
// read gives 0, so MissingOrInvalid is needed to tell an absent version from a zero digit.
TExifVersionElement TCustomExifVersion::GetValue(int index) const {
    std::uint8_t b = 0;
    if (!m_owner.Sections(m_sectionKind).TryGetByteValue(m_tagID, index, b)) return 0;
    return b < 0x30 ? b : static_cast<TExifVersionElement>(b - 0x30);
}

// The range is checked before the tag is touched. With m_storeAsChar the digit 3 is stored as
// 0x33, otherwise as 3; GetValue accepts both forms.
void TCustomExifVersion::SetValue(int index, TExifVersionElement value) {
    if (value > 9) throw ERangeError(base::Format("Version digit %d is out of the range 0..9", {value}));
    const std::uint8_t b = m_storeAsChar ? static_cast<std::uint8_t>(value + 0x30) : value;
    m_owner.Sections(m_sectionKind).SetElementGrowing(m_tagID, m_dataType, index, &b);
}

// Minor and release follow the point without a separator, so 2, 2 and 1 give "2.21".
std::string TCustomExifVersion::AsString() const {
    if (MissingOrInvalid()) return {};
    return base::Format("%d%s%d%d", {Major(), ".", Minor(), Release()});
}

// Takes the digits by position: "2.21" gives 2, 2, 1, while "2.2" gives release 0 and "2" gives 0
// for both missing digits. The second character is skipped whatever it is, and characters after
// the fourth are ignored. An empty text removes the version.
void TCustomExifVersion::SetAsString(const std::string& value) {
    if (value.empty()) {
        Assign(nullptr);
        return;
    }
    auto digit = [](char c) -> TExifVersionElement {
        if (c < '0' || c > '9') throw ERangeError(std::string("Version digit '") + c + "' is not a decimal digit");
        return static_cast<TExifVersionElement>(c - '0');
    };
    // The three digits are parsed before the first write, so a bad character throws while the
    // stored version is still whole.
    const TExifVersionElement major = digit(value[0]);
    const TExifVersionElement minor = value.size() > 2 ? digit(value[2]) : 0;
    const TExifVersionElement release = value.size() > 3 ? digit(value[3]) : 0;
    TExifUpdateGuard bracket(m_owner);
    SetMajor(major);
    SetMinor(minor);
    SetRelease(release);
}

// Copies digit by digit through the setters, so the result takes this object's own storage form
// even if the source uses another. A null or missing source removes the tag.
void TCustomExifVersion::Assign(const TCustomExifVersion* source) {
    if (!source || source->MissingOrInvalid()) {
        m_owner.Sections(m_sectionKind).Remove(m_tagID);
        return;
    }
    // Read up front because the source may refer to the tag that is about to be rewritten.
    const TExifVersionElement major = source->Major(), minor = source->Minor(), release = source->Release();
    TExifUpdateGuard bracket(m_owner);
    SetMajor(major);
    SetMinor(minor);
    SetRelease(release);
}

// ------------------------------------------------------------ resolutions

TImageResolution::TImageResolution(TCustomExifData& owner)
    : TCustomExifResolution(owner, {esGeneral, 0x011A, 0x011B, 0x0128, TXMPSchemaKind::xsTIFF, "XResolution",
                                    "YResolution", "ResolutionUnit"}) {}

TFocalPlaneResolution::TFocalPlaneResolution(TCustomExifData& owner)
    : TCustomExifResolution(owner, {esDetails, 0xA20E, 0xA20F, 0xA210, TXMPSchemaKind::xsExif,
                                    "FocalPlaneXResolution", "FocalPlaneYResolution", "FocalPlaneResolutionUnit"}) {}

// Uses the same tag numbers as TImageResolution; the section keeps the two apart. The xsUnknown
// schema makes the shared setters leave XMP alone.
TThumbnailResolution::TThumbnailResolution(TCustomExifData& owner)
    : TCustomExifResolution(owner, {esThumbnail, 0x011A, 0x011B, 0x0128, TXMPSchemaKind::xsUnknown, "", "", ""}) {}

TExifSection& TCustomExifResolution::Section() const { return m_owner.Sections(m_layout.Section); }

// Both axes must be present as RATIONAL. The unit does not count, since ResolutionUnit has a
// default for it.
bool TCustomExifResolution::MissingOrInvalid() const {
    return !(Section().TagExists(m_layout.XTagID, {dtRational}, 1) &&
             Section().TagExists(m_layout.YTagID, {dtRational}, 1));
}

TTiffLongWordFraction TCustomExifResolution::X() const { return Section().GetFractionValue(m_layout.XTagID, 0); }
TTiffLongWordFraction TCustomExifResolution::Y() const { return Section().GetFractionValue(m_layout.YTagID, 0); }

// An absent unit tag reads as 1.
std::uint16_t TCustomExifResolution::ResolutionUnit() const {
    return Section().GetWordValue(m_layout.UnitTagID, 0, 1);
}

// The tag is written in either case; XMP follows only for layouts with a known schema. A unit of 2
// goes there as the text "2", while 1, the default on reading, is not sent as a number.
void TCustomExifResolution::SetResolutionUnit(std::uint16_t value) {
    Section().SetWordValue(m_layout.UnitTagID, 0, value);
    if (m_layout.Schema == TXMPSchemaKind::xsUnknown) return;
    m_owner.XMPPacket().UpdateProperty(m_layout.Schema, std::string(m_layout.UnitName),
                                       value == 1 ? std::string() : std::to_string(value));
}

// The tag and the XMP name come in together and must belong to the same axis, because nothing here
// checks that they match.
void TCustomExifResolution::SetFraction(TTiffTagID id, std::string_view xmpName, TTiffLongWordFraction value) {
    Section().SetFractionValue(id, 0, value);
    if (m_layout.Schema != TXMPSchemaKind::xsUnknown)
        m_owner.XMPPacket().UpdateProperty(m_layout.Schema, std::string(xmpName), value.AsString());
}

// Source and target may have different layouts, for example image resolution copied to the
// thumbnail, so values pass through the getters and setters and tags are not copied directly.
void TCustomExifResolution::Assign(const TCustomExifResolution* source) {
    TExifUpdateGuard bracket(m_owner);
    if (!source || source->MissingOrInvalid()) {
        // The unit goes together with the axes, so no lone unit remains to describe a resolution
        // that is gone.
        Section().Remove({m_layout.XTagID, m_layout.YTagID, m_layout.UnitTagID});
        if (m_layout.Schema != TXMPSchemaKind::xsUnknown)
            m_owner.XMPPacket().RemoveProperties(
                m_layout.Schema,
                {std::string(m_layout.XName), std::string(m_layout.YName), std::string(m_layout.UnitName)});
        return;
    }
    // Taken before the first setter runs, in case the source reads the same tags.
    const TTiffLongWordFraction x = source->X(), y = source->Y();
    const std::uint16_t unit = source->ResolutionUnit();
    SetX(x);
    SetY(y);
    SetResolutionUnit(unit);
}

// ------------------------------------------------------------ ISO speed ratings

TExifTag* TISOSpeedRatings::FindTag() const {
    TExifTag* tag = m_owner.Sections(esDetails).Find(kISOSpeedRatingsTag);
    if (tag && tag->DataType() != dtShort && tag->DataType() != dtSShort) return nullptr;
    return tag;
}

// A tag of the right type but without elements also counts as missing.
bool TISOSpeedRatings::MissingOrInvalid() const {
    const TExifTag* tag = FindTag();
    return !tag || tag->ElementCount() == 0;
}

std::string TISOSpeedRatings::AsString() const {
    const TExifTag* tag = FindTag();
    return tag ? tag->AsString() : std::string();
}

// Replaces the whole list. The tag is written before XMP, so if parsing the text throws, the XMP
// array has not been changed.
void TISOSpeedRatings::SetAsString(const std::string& value) {
    if (value.empty()) {
        Assign(nullptr);
        return;
    }
    TExifSection& details = m_owner.Sections(esDetails);
    TExifTag* tag = details.Find(kISOSpeedRatingsTag);
    if (!tag) tag = &details.AddTag(kISOSpeedRatingsTag, dtShort, 0);
    // A tag of another type reads as absent; numbers written into it would
    // not read back, so it becomes SHORT first.
    if (tag->DataType() != dtShort && tag->DataType() != dtSShort) tag->UpdateData(dtShort, 0, nullptr);
    tag->SetAsString(value);
    // Stored as an ordered array, because the tag can hold several ratings.
    m_owner.XMPPacket().UpdateProperty(TXMPSchemaKind::xsExif, std::string(kISOName), TXMPPropertyKind::xpSeqArray,
                                       value);
}

int TISOSpeedRatings::Count() const {
    const TExifTag* tag = FindTag();
    return tag ? tag->ElementCount() : 0;
}

// Zero or less removes both the tag and its XMP array.
void TISOSpeedRatings::SetCount(int value) {
    TExifSection& details = m_owner.Sections(esDetails);
    if (value <= 0) {
        details.Remove(kISOSpeedRatingsTag);
        m_owner.XMPPacket().RemoveProperty(TXMPSchemaKind::xsExif, std::string(kISOName));
        return;
    }
    if (TExifTag* tag = details.Find(kISOSpeedRatingsTag))
        tag->SetElementCount(value);
    else
        details.SetWordValue(kISOSpeedRatingsTag, value - 1, 0);
}

// Gives 0 when there is no usable tag.
std::uint16_t TISOSpeedRatings::Items(int index) const {
    const TExifTag* tag = FindTag();
    return tag ? tag->ReadWord(index, 0) : 0;
}

// Replaces an existing element and never lengthens the tag: with three ratings, index 3 throws
// EListError before anything is changed. SetCount has to make room first.
void TISOSpeedRatings::SetItem(int index, std::uint16_t value) {
    const TExifTag* tag = FindTag();
    if (!tag || index < 0 || index >= tag->ElementCount()) throw EListError(index);
    m_owner.Sections(esDetails).SetWordValue(kISOSpeedRatingsTag, index, value);
    TXMPPacket& packet = m_owner.XMPPacket();
    const TXMPWritePolicy policy = packet.UpdatePolicy();
    // Follows the same policy steps as the flash word: remove, update if present, or create.
    if (policy == TXMPWritePolicy::xwRemove) {
        packet.RemoveProperty(TXMPSchemaKind::xsExif, std::string(kISOName));
        return;
    }
    TXMPSchema* schema = nullptr;
    TXMPProperty* prop = nullptr;
    if (!packet.FindSchema(TXMPSchemaKind::xsExif, schema) || !schema->FindProperty(std::string(kISOName), prop)) {
        if (policy == TXMPWritePolicy::xwUpdateIfExists) return;
        prop = &packet.FindOrAddSchema(TXMPSchemaKind::xsExif).FindOrAddProperty(std::string(kISOName));
    }
    prop->SetKind(TXMPPropertyKind::xpSeqArray);
    // The XMP array can be shorter than the tag, so it is extended up to the wanted entry: index 2
    // needs at least three entries. Longer arrays are not cut.
    if (prop->SubPropertyCount() < index + 1) prop->SetSubPropertyCount(index + 1);
    prop->SubProperties(index).WriteValue(static_cast<int>(value));
}

// Copies the ratings and always leaves a SHORT tag, even when the source is SSHORT. If the source
// has no usable tag, both the tag and the XMP array are removed.
void TISOSpeedRatings::Assign(const TISOSpeedRatings* source) {
    TExifUpdateGuard bracket(m_owner);
    const TExifTag* from = source ? source->FindTag() : nullptr;
    if (!from) {
        m_owner.Sections(esDetails).Remove(kISOSpeedRatingsTag);
        m_owner.XMPPacket().RemoveProperty(TXMPSchemaKind::xsExif, std::string(kISOName));
        return;
    }
    // The values go through a vector because the source tag may be the very tag that UpdateData
    // overwrites.
    std::vector<std::uint16_t> values;
    for (int i = 0; i < from->ElementCount(); ++i) values.push_back(from->ReadWord(i, 0));
    TExifSection& details = m_owner.Sections(esDetails);
    TExifTag* tag = details.Find(kISOSpeedRatingsTag);
    if (!tag) tag = &details.AddTag(kISOSpeedRatingsTag, dtShort, 0);
    tag->UpdateData(dtShort, static_cast<std::int64_t>(values.size()), values.data());
    // The XMP text is taken from the freshly written tag, so both hold the same list.
    m_owner.XMPPacket().UpdateProperty(TXMPSchemaKind::xsExif, std::string(kISOName), TXMPPropertyKind::xpSeqArray,
                                       tag->AsString());
}

// ------------------------------------------------------------ GPS coordinates

TGPSCoordinate::TGPSCoordinate(TCustomExifData& owner, TTiffTagID tagID)
    : m_owner(owner),
      m_refTagID(static_cast<TTiffTagID>(tagID - 1)),
      m_tagID(tagID),
      m_xmpName(GPSTagToXMPName(tagID)) {}

// Elements 0, 1 and 2 of the tag are the degrees, minutes and seconds.
TTiffLongWordFraction TGPSCoordinate::Element(int index) const {
    return m_owner.Sections(esGPS).GetFractionValue(m_tagID, index);
}

// Seconds are optional, so a coordinate with degrees, minutes and a direction is complete.
bool TGPSCoordinate::MissingOrInvalid() const {
    return Degrees().MissingOrInvalid() || Minutes().MissingOrInvalid() || Direction() == '\0';
}

// Goes by the first character, in upper case, so a stored "north" reads as 'N'. A missing or empty
// text gives a null character.
char TGPSCoordinate::Direction() const {
    std::string text;
    if (!m_owner.Sections(esGPS).TryGetStringValue(m_refTagID, text) || text.empty()) return '\0';
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// With seconds the text has three parts separated by commas; without them the minutes are written
// as a decimal number. The direction letter follows directly and is left out when unknown.
std::string TGPSCoordinate::AsString() const {
    const TTiffLongWordFraction d = Degrees(), m = Minutes(), s = Seconds();
    if (d.MissingOrInvalid() || m.MissingOrInvalid()) return {};
    const char dir = Direction();
    const std::string ref = dir ? std::string(1, dir) : std::string();
    if (!s.MissingOrInvalid()) return base::Format("%s,%s,%s%s", {d.AsString(), m.AsString(), s.AsString(), ref});
    return d.AsString() + "," + ExifFloatText(m.Quotient()) + ref;
}

// Writes the reference tag and rebuilds the XMP text, which holds coordinate and direction
// together. AssignValues and Assign call it last because it derives that text from the values
// already in the tag.
void TGPSCoordinate::SetDirection(char value) {
    TExifSection& gps = m_owner.Sections(esGPS);
    TXMPPacket& packet = m_owner.XMPPacket();
    if (value == '\0') {
        gps.Remove(m_refTagID);
        // The XMP text is dropped as a whole, while the coordinate tag itself stays.
        if (!m_xmpName.empty()) packet.RemoveProperty(TXMPSchemaKind::xsExif, m_xmpName);
        return;
    }
    value = static_cast<char>(std::toupper(static_cast<unsigned char>(value)));
    const std::string before = AsString();
    gps.SetStringValue(m_refTagID, std::string(1, value));
    // Strips the old direction letter so that the new one replaces it: a text ending in N ends in
    // S after a change to 'S'. Without a usable coordinate the text is empty, cut is 0 and just
    // the reference tag changes.
    std::size_t cut = before.size();
    while (cut > 0 && IsLetter(before[cut - 1])) --cut;
    if (cut > 0 && !m_xmpName.empty())
        packet.UpdateProperty(TXMPSchemaKind::xsExif, m_xmpName, before.substr(0, cut) + value);
}

// Writes the coordinate as two or three fractions. Leaving out missing seconds makes AsString
// choose its decimal-minutes form.
void TGPSCoordinate::AssignValues(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes,
                                  TTiffLongWordFraction seconds, char direction) {
    TExifSection& gps = m_owner.Sections(esGPS);
    const int count = seconds.MissingOrInvalid() ? 2 : 3;
    TExifUpdateGuard bracket(m_owner);
    TExifTag* tag = gps.Find(m_tagID);
    if (tag)
        tag->UpdateData(dtRational, count, nullptr);
    else
        tag = &gps.AddTag(m_tagID, dtRational, count);
    const TTiffLongWordFraction parts[3] = {degrees, minutes, seconds};
    std::memcpy(tag->MutableData(), parts, static_cast<std::size_t>(count) * sizeof(TTiffLongWordFraction));
    // The memcpy writes directly into the tag's storage, so the change has to be announced by
    // hand.
    tag->Changed();
    SetDirection(direction);
}

// Copies the tag with its own type and element count, so a source without seconds stays that way.
// A source without a coordinate tag removes coordinate, reference and XMP text.
void TGPSCoordinate::Assign(const TGPSCoordinate* source) {
    TExifSection& gps = m_owner.Sections(esGPS);
    const TExifTag* from = source ? source->m_owner.Sections(esGPS).Find(source->m_tagID) : nullptr;
    TExifUpdateGuard bracket(m_owner);
    if (!from) {
        gps.Remove({m_tagID, m_refTagID});
        if (!m_xmpName.empty()) m_owner.XMPPacket().RemoveProperty(TXMPSchemaKind::xsExif, m_xmpName);
        return;
    }
    // Fetched before this object's tags change, as the source may read the same ones.
    const char direction = source->Direction();
    TExifTag* tag = gps.Find(m_tagID);
    if (!tag) tag = &gps.AddTag(m_tagID, from->DataType(), from->ElementCount());
    tag->Assign(from);
    SetDirection(direction);
}

namespace {

// The two hemisphere letters stand for the enum values 1 and 2; 0 is none.
template <typename TRef>
char RefLetter(TRef value, std::string_view letters) {
    // Values other than 1 and 2 give a null character, which SetDirection treats as a request to
    // remove the direction.
    const int i = static_cast<int>(value);
    return i == 1 || i == 2 ? letters[static_cast<std::size_t>(i - 1)] : '\0';
}

// Inverse of RefLetter: the position in letters plus one is the enum value, so 'E' in "WE" gives
// 2. A letter not in the list gives 0.
template <typename TRef>
TRef RefFromLetter(char letter, std::string_view letters) {
    const auto at = letter ? letters.find(letter) : std::string_view::npos;
    return static_cast<TRef>(at == std::string_view::npos ? 0 : static_cast<int>(at) + 1);
}

// The order of the letters is the mapping: the first stands for enum value 1 and the second for 2.
// Swapping them would reverse hemispheres on both reading and writing.
constexpr std::string_view kLatitudeLetters = "NS";
constexpr std::string_view kLongitudeLetters = "WE";

TTiffLongWordFraction Whole(std::uint32_t n) { return TTiffLongWordFraction::Create(n); }

}  // namespace

// Has another return type than the base method and hides it, so the base call must be qualified.
// The checks and texts in TGPSCoordinate keep using the letter version.
TGPSLatitudeRef TGPSLatitude::Direction() const {
    return RefFromLetter<TGPSLatitudeRef>(TGPSCoordinate::Direction(), kLatitudeLetters);
}

void TGPSLatitude::SetDirection(TGPSLatitudeRef value) {
    TGPSCoordinate::SetDirection(RefLetter(value, kLatitudeLetters));
}

void TGPSLatitude::Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes,
                          TTiffLongWordFraction seconds, TGPSLatitudeRef direction) {
    AssignValues(degrees, minutes, seconds, RefLetter(direction, kLatitudeLetters));
}

// Turning the numbers into fractions selects the fraction overload, which does the actual writing.
void TGPSLatitude::Assign(std::uint32_t degrees, std::uint32_t minutes, std::uint32_t seconds,
                          TGPSLatitudeRef direction) {
    Assign(Whole(degrees), Whole(minutes), Whole(seconds), direction);
}

TGPSLongitudeRef TGPSLongitude::Direction() const {
    return RefFromLetter<TGPSLongitudeRef>(TGPSCoordinate::Direction(), kLongitudeLetters);
}

// A value outside the two hemispheres becomes a null character here, so it removes the reference
// tag and the XMP text.
void TGPSLongitude::SetDirection(TGPSLongitudeRef value) {
    TGPSCoordinate::SetDirection(RefLetter(value, kLongitudeLetters));
}

// Differs from the latitude version in its letters alone; the tag that is written comes from the
// base object.
void TGPSLongitude::Assign(TTiffLongWordFraction degrees, TTiffLongWordFraction minutes,
                           TTiffLongWordFraction seconds, TGPSLongitudeRef direction) {
    AssignValues(degrees, minutes, seconds, RefLetter(direction, kLongitudeLetters));
}

void TGPSLongitude::Assign(std::uint32_t degrees, std::uint32_t minutes, std::uint32_t seconds,
                           TGPSLongitudeRef direction) {
    Assign(Whole(degrees), Whole(minutes), Whole(seconds), direction);
}

}  // namespace metadata

/*
 * Gives typed access to the tags of an Exif block and keeps an XMP packet in step with them.
 * Getters find a section through Sections() and convert the tag; setters write or remove the tag
 * and, where a counterpart exists, update the XMP property too. Changes are reported through
 * Changed(), which BeginUpdate and EndUpdate hold back so that a group of edits raises one event.
 * The maker note section is filled only when asked for. Rewrite() sends the values through their
 * own setters once more, which brings tags and XMP into agreement.
 */
#include "metadata/exif_data.h"

#include <cmath>
#include <cstring>

#include "base/format.h"
#include "base/text_encoding.h"
#include "metadata/maker_notes.h"

namespace metadata {

namespace {

using enum TTiffDataType;
using enum TExifSectionKind;
using enum TXMPSchemaKind;
using enum TXMPPropertyKind;

constexpr TTiffTagID kImageDescriptionTag = 0x010E;
constexpr TTiffTagID kOrientationTag = 0x0112;
constexpr TTiffTagID kDateTimeTag = 0x0132;
constexpr TTiffTagID kArtistTag = 0x013B;
constexpr TTiffTagID kUserRatingTag = 0x4746;
constexpr TTiffTagID kXPCommentTag = 0x9C9C;
constexpr TTiffTagID kXPAuthorTag = 0x9C9D;
constexpr TTiffTagID kXPKeywordsTag = 0x9C9E;
constexpr TTiffTagID kXPSubjectTag = 0x9C9F;
constexpr TTiffTagID kDateTimeOriginalTag = 0x9003;
constexpr TTiffTagID kDateTimeDigitizedTag = 0x9004;
constexpr TTiffTagID kUserCommentTag = 0x9286;
constexpr TTiffTagID kSubsecTimeTag = 0x9290;
constexpr TTiffTagID kSubsecTimeOriginalTag = 0x9291;
constexpr TTiffTagID kSubsecTimeDigitizedTag = 0x9292;
constexpr TTiffTagID kSubjectLocationTag = 0xA214;
constexpr TTiffTagID kFileSourceTag = 0xA300;
constexpr TTiffTagID kSceneTypeTag = 0xA301;
constexpr TTiffTagID kFocalLengthIn35mmFilmTag = 0xA405;
// Tag numbers have a meaning only within their section, so these three small ones must be looked
// up in esGPS.
constexpr TTiffTagID kGPSAltitudeRefTag = 0x0005;
constexpr TTiffTagID kGPSTimeStampTag = 0x0007;
constexpr TTiffTagID kGPSDateStampTag = 0x001D;

// The user comment starts with an eight-byte character code. All eight bytes are compared, zero
// padding included, so the arrays must keep their full length.
constexpr char kUnicodePrefix[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', '\0'};
constexpr char kAsciiPrefix[8] = {'A', 'S', 'C', 'I', 'I', '\0', '\0', '\0'};

constexpr TTiffDataTypes kAnyDataType{dtByte,   dtAscii,  dtShort,     dtLong,  dtRational, dtSByte, dtUndefined,
                                      dtSShort, dtSLong,  dtSRational, dtFloat, dtDouble,   dtIFD};

bool IsWindowsTextProperty(TExifPropertyID id) {
    // These two are kept in Windows text tags. Getter and setter both ask here; if they disagreed,
    // a text written one way would be read back another way.
    return id == TExifPropertyID::Title || id == TExifPropertyID::Subject;
}

// The letters a reference property can hold, after the empty first choice.
std::string_view LetterChoices(TExifPropertyID id) {
    // The place of a letter plus one is its choice number, so in "KMN" K is 1, M is 2 and N is 3.
    // Changing the order of the letters would change what callers' numbers select.
    switch (id) {
        case TExifPropertyID::GPSStatus: return "AV";
        case TExifPropertyID::GPSMeasureMode: return "23";
        case TExifPropertyID::GPSSpeedRef:
        case TExifPropertyID::GPSDestDistanceRef: return "KMN";
        default: return "TM";
    }
}

// The word that stands for a missing tag. ColorSpace needs a different one because the Exif
// standard gives its value 0xFFFF a meaning of its own (uncalibrated), while for the others 0 can
// be a real setting.
std::uint16_t AbsentWord(TExifPropertyID id) { return id == TExifPropertyID::ColorSpace ? 0 : 0xFFFF; }

}  // namespace

// ------------------------------------------------------------ update brackets

TExifUpdateGuard::TExifUpdateGuard(TCustomExifData* data) : m_data(data), m_uncaught(std::uncaught_exceptions()) {
    // A null data pointer makes a guard that does nothing, here and in the destructor.
    if (m_data) m_data->BeginUpdate();
}

// Destructors are noexcept by default. Without noexcept(false), an exception thrown by a change
// handler inside EndUpdate would end the program even in normal flow.
TExifUpdateGuard::~TExifUpdateGuard() noexcept(false) {
    if (!m_data) return;
    // Compares with the count taken at construction, not with zero. A guard created while some
    // other exception is already unwinding can thus still end normally, and only an exception that
    // arose during its own lifetime makes it swallow errors.
    if (std::uncaught_exceptions() > m_uncaught) {
        // Already unwinding: a second exception from a change handler
        // would end the program.
        try {
            m_data->EndUpdate();
        } catch (...) {
        }
    } else {
        m_data->EndUpdate();
    }
}

// ------------------------------------------------------------ life cycle

TCustomExifData::TCustomExifData(bool extendableSections) {
    for (int i = 0; i < kExifSectionCount; ++i) {
        // Section kinds count from 1 and the array from 0; Sections() takes the same 1 off again.
        // All sections are of one class, chosen once here, and SetComments() later asks
        // IsExtendable() to learn whether a tag may grow.
        const auto kind = static_cast<TExifSectionKind>(i + 1);
        if (extendableSections)
            m_sections[static_cast<std::size_t>(i)] = std::make_unique<TExtendableExifSection>(this, kind);
        else
            m_sections[static_cast<std::size_t>(i)] = std::make_unique<TExifSection>(this, kind);
    }
    m_xmpPacket = std::make_unique<TXMPPacket>();
    m_xmpPacket->SetUpdatePolicy(TXMPWritePolicy::xwUpdateIfExists);
    m_exifVersion = std::make_unique<TExifVersion>(*this);
    m_flash = std::make_unique<TExifFlashInfo>(*this);
    m_flashPixVersion = std::make_unique<TFlashPixVersion>(*this);
    m_focalPlaneResolution = std::make_unique<TFocalPlaneResolution>(*this);
    // One class serves both the position and the destination; the tag number passed in tells the
    // two apart.
    m_gpsLatitude = std::make_unique<TGPSLatitude>(*this, 0x0002);
    m_gpsDestLatitude = std::make_unique<TGPSLatitude>(*this, 0x0014);
    m_gpsLongitude = std::make_unique<TGPSLongitude>(*this, 0x0004);
    m_gpsDestLongitude = std::make_unique<TGPSLongitude>(*this, 0x0016);
    m_gpsVersion = std::make_unique<TGPSVersion>(*this);
    m_interopVersion = std::make_unique<TInteropVersion>(*this);
    m_isoSpeedRatings = std::make_unique<TISOSpeedRatings>(*this);
    m_resolution = std::make_unique<TImageResolution>(*this);
    m_thumbnailResolution = std::make_unique<TThumbnailResolution>(*this);
}

TCustomExifData::~TCustomExifData() {
    m_updateCount = 1000;  // no change events while tearing down
    OnChange = nullptr;
}

void TCustomExifData::SetEndianness(TEndianness value) {
    // Setting the same order again is no change and raises no event. No tag data is rewritten
    // here; SetComments() uses the new order for what it writes next, and Comments() falls back on
    // it when the text itself does not show its order.
    if (value == m_endianness) return;
    m_endianness = value;
    Changed(nullptr);
}

void TCustomExifData::SetModified(bool value) {
    // Setting true counts as a real change: it raises OnChange, or waits for the end of an open
    // bracket. Setting false clears the flag alone, so a change already noted inside a bracket
    // will set it again when that bracket ends.
    if (value)
        Changed(nullptr);
    else
        m_modified = false;
}

bool TCustomExifData::Empty() const {
    // Walks the array directly instead of calling Sections(), so asking does not cause the maker
    // note to be parsed. The XMP packet is not considered.
    for (const auto& s : m_sections)
        if (s->Count() > 0) return false;
    return true;
}

void TCustomExifData::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, which keeps the count from going
    // negative.
    if (m_updateCount <= 0) return;
    // Only the outermost bracket reports. With two nested brackets and three changes, the count
    // goes from 2 to 1 to 0 and one event follows. The mark is cleared before Changed() runs;
    // otherwise a handler that opens and closes a bracket of its own would find it still set and
    // be called again without end.
    if (--m_updateCount == 0 && m_changedWhileUpdating) {
        m_changedWhileUpdating = false;
        Changed(nullptr);
    }
}

void TCustomExifData::Changed(TExifSection*) {
    // Inside a bracket only the mark is set. m_modified follows when the bracket ends, so until
    // then it can still show the state from before the edits.
    if (m_updateCount > 0) {
        m_changedWhileUpdating = true;
        return;
    }
    m_modified = true;
    if (OnChange) OnChange(*this);
}

void TCustomExifData::Clear(bool xmpPacketToo) {
    // Holds the changes from all sections together so that listeners hear of one, after everything
    // is gone. The loop uses the array directly, because Sections() would parse a maker note that
    // is about to be dropped.
    TExifUpdateGuard bracket(this);
    ResetMakerNoteType();
    for (auto& s : m_sections) s->Clear();
    if (xmpPacketToo) {
        FXMPSegmentToLoad.reset();
        FXMPSegmentInSource.reset();
        m_xmpPacket->Clear();
    }
}

TExifSection& TCustomExifData::Sections(TExifSectionKind kind) const {
    // A kind outside the array raises EListError instead of reading past its ends; the error
    // carries the kind as given, not the index.
    const int i = static_cast<int>(kind) - 1;
    if (i < 0 || i >= kExifSectionCount) throw EListError(static_cast<int>(kind));
    // The maker note is parsed when its section is first asked for.
    if (kind == esMakerNote) EnsureMakerNoteParsed(false);
    return *m_sections[static_cast<std::size_t>(i)];
}

bool TCustomExifData::HasMakerNote() const {
    // Looks for the raw tag in the details section and accepts it with any data type. Going
    // through Sections(esMakerNote) would parse the note merely to find out whether it exists.
    return Sections(esDetails).TagExists(kMakerNoteTagID, kAnyDataType, 1);
}

// ------------------------------------------------------------ generic properties

void TCustomExifData::Mirror(const TExifPropertyInfo& info, const std::string& text) {
    // Properties whose table entry has the schema xsUnknown have no XMP counterpart and stop here.
    // Setters pass an empty text when they have removed the tag.
    if (info.Schema != xsUnknown) XMPPacket().UpdateProperty(info.Schema, std::string(info.XMPName), info.XMPKind, text);
}

std::string TCustomExifData::GetStringProperty(TExifPropertyID id) const {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    const TExifSection& section = Sections(info.Section);
    return IsWindowsTextProperty(id) ? section.GetWindowsStringValue(info.Tag) : section.GetStringValue(info.Tag);
}

void TCustomExifData::SetStringProperty(TExifPropertyID id, const std::string& value) {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    TExifSection& section = Sections(info.Section);
    if (IsWindowsTextProperty(id))
        section.SetWindowsStringValue(info.Tag, value);
    else
        section.SetStringValue(info.Tag, value);
    Mirror(info, value);
}

TTiffLongWordFraction TCustomExifData::GetFractionProperty(TExifPropertyID id) const {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    return Sections(info.Section).GetFractionValue(info.Tag, 0);
}

void TCustomExifData::SetFractionProperty(TExifPropertyID id, TTiffLongWordFraction value) {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    Sections(info.Section).SetFractionValue(info.Tag, 0, value);
    Mirror(info, value.AsString());
}

TTiffLongIntFraction TCustomExifData::GetSignedFractionProperty(TExifPropertyID id) const {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    return Sections(info.Section).GetSignedFractionValue(info.Tag, 0);
}

void TCustomExifData::SetSignedFractionProperty(TExifPropertyID id, TTiffLongIntFraction value) {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    Sections(info.Section).SetSignedFractionValue(info.Tag, 0, value);
    Mirror(info, value.AsString());
}

std::uint16_t TCustomExifData::GetWordProperty(TExifPropertyID id) const {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    // A missing tag comes back as the absent word, which SetWordProperty() takes as a request to
    // remove. Reading and writing back therefore creates no tag.
    return Sections(info.Section).GetWordValue(info.Tag, 0, AbsentWord(id));
}

void TCustomExifData::SetWordProperty(TExifPropertyID id, std::uint16_t value) {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    // For ColorSpace 0 removes the tag and 0xFFFF is stored; for the other word properties it is
    // the reverse, so a 0 there is written as a real value.
    if (value == AbsentWord(id)) {
        Sections(info.Section).Remove(info.Tag);
        Mirror(info, {});
        return;
    }
    Sections(info.Section).SetWordValue(info.Tag, 0, value);
    Mirror(info, std::to_string(value));
}

int TCustomExifData::GetLetterProperty(TExifPropertyID id) const {
    const TExifPropertyInfo& info = ExifPropertyInfo(id);
    const std::string text = Sections(info.Section).GetStringValue(info.Tag);
    if (text.empty()) return 0;
    const std::string_view choices = LetterChoices(id);
    // Only the first letter counts, in either case: "k" in GPSSpeedRef is found at place 0 and
    // gives choice 1. An unknown letter gives 0, the same answer as a missing tag.
    const auto at = choices.find(base::UpperCase(text.substr(0, 1))[0]);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void TCustomExifData::SetLetterProperty(TExifPropertyID id, int choice) {
    const std::string_view choices = LetterChoices(id);
    // Choice 3 of "KMN" takes index 2 and writes "N". Zero, a negative number or one beyond the
    // list becomes the empty text, so the index never leaves the list.
    const std::string text =
        choice > 0 && choice <= static_cast<int>(choices.size()) ? std::string(1, choices[choice - 1]) : std::string();
    SetStringProperty(id, text);
}

// ------------------------------------------------------------ general section

std::string TCustomExifData::ImageDescription() const { return Sections(esGeneral).GetStringValue(kImageDescriptionTag); }

void TCustomExifData::SetImageDescription(const std::string& value) {
    TExifSection& general = Sections(esGeneral);
    general.SetStringValue(kImageDescriptionTag, value);
    // Subject is mirrored to dc:description too; clearing the description
    // must not take the subject's text with it.
    if (!value.empty() || XMPWritePolicy() == TXMPWritePolicy::xwRemove || !general.Find(kXPSubjectTag))
        XMPPacket().UpdateProperty(xsDublinCore, "description", xpAltArray, value);
}

TExifOrientation TCustomExifData::GetOrientation(TExifSectionKind kind) const {
    return static_cast<TExifOrientation>(Sections(kind).GetWordValue(kOrientationTag, 0, 0, 0, 8));
}

void TCustomExifData::SetOrientation(TExifSectionKind kind, TExifOrientation value) {
    if (value == TExifOrientation::toUndefined)
        Sections(kind).Remove(kOrientationTag);
    else
        Sections(kind).SetWordValue(kOrientationTag, 0, static_cast<std::uint16_t>(value));
    // Other sections, such as the one for the thumbnail, use the same tag number for their own
    // image. Only the main image's orientation may reach XMP, or the thumbnail's would overwrite
    // it.
    if (kind == esGeneral)
        XMPPacket().UpdateProperty(xsTIFF, "Orientation",
                                    value == TExifOrientation::toUndefined
                                        ? std::string()
                                        : std::to_string(static_cast<int>(value)));
}

void TCustomExifData::SetDateTimeProperty(TExifSectionKind kind, TTiffTagID mainID, TTiffTagID subSecsID,
                                          TXMPSchemaKind schema, const std::string& xmpName, base::TDateTime value) {
    // The Exif main tag holds whole seconds only; the fraction has a tag of its own, which is why
    // two tag numbers travel together.
    Sections(kind).SetDateTimeValue(mainID, subSecsID, value);
    XMPPacket().UpdateDateTimeProperty(schema, xmpName, value, false);
}

base::TDateTime TCustomExifData::DateTime() const {
    return Sections(esGeneral).GetDateTimeValue(kDateTimeTag, kSubsecTimeTag);
}

void TCustomExifData::SetDateTime(base::TDateTime value) {
    SetDateTimeProperty(esGeneral, kDateTimeTag, kSubsecTimeTag, xsTIFF, "DateTime", value);
}

base::TDateTime TCustomExifData::DateTimeOriginal() const {
    return Sections(esDetails).GetDateTimeValue(kDateTimeOriginalTag, kSubsecTimeOriginalTag);
}

void TCustomExifData::SetDateTimeOriginal(base::TDateTime value) {
    SetDateTimeProperty(esDetails, kDateTimeOriginalTag, kSubsecTimeOriginalTag, xsExif, "DateTimeOriginal", value);
}

base::TDateTime TCustomExifData::DateTimeDigitized() const {
    return Sections(esDetails).GetDateTimeValue(kDateTimeDigitizedTag, kSubsecTimeDigitizedTag);
}

void TCustomExifData::SetDateTimeDigitized(base::TDateTime value) {
    SetDateTimeProperty(esDetails, kDateTimeDigitizedTag, kSubsecTimeDigitizedTag, xsExif, "DateTimeDigitized",
                        value);
}

void TCustomExifData::SetAllDateTimeValues(base::TDateTime value) {
    TExifUpdateGuard bracket(this);
    SetDateTime(value);
    SetDateTimeOriginal(value);
    SetDateTimeDigitized(value);
}

std::string TCustomExifData::Author() const {
    const TExifSection& general = Sections(esGeneral);
    // The Windows tag is asked first because it can hold the whole name, while Artist is limited
    // to ASCII.
    std::string text = general.GetWindowsStringValue(kXPAuthorTag);
    return text.empty() ? general.GetStringValue(kArtistTag) : text;
}

void TCustomExifData::SetAuthor(const std::string& value) {
    XMPPacket().UpdateProperty(xsDublinCore, "creator", xpSeqArray, value);
    XMPPacket().UpdateProperty(xsTIFF, "Artist", xpSimple, value);
    TExifSection& general = Sections(esGeneral);
    if (value.empty()) {
        general.Remove({kArtistTag, kXPAuthorTag});
    } else if (!IsPlainAscii(value)) {
        // Artist can hold ASCII only; the Windows tag takes the whole text.
        general.Remove(kArtistTag);
        general.SetWindowsStringValue(kXPAuthorTag, value);
    } else if (general.Find(kArtistTag)) {
        general.SetStringValue(kArtistTag, value);
        // Author() prefers the Windows tag, so if one is present it has to be refreshed along with
        // Artist; otherwise the old name would still be returned.
        if (general.Find(kXPAuthorTag)) general.SetWindowsStringValue(kXPAuthorTag, value);
    } else {
        // With neither tag present, or with only the Windows one, an ASCII name goes to the
        // Windows tag and no Artist tag is created.
        general.SetWindowsStringValue(kXPAuthorTag, value);
    }
}

TWindowsStarRating TCustomExifData::UserRating() const {
    return static_cast<TWindowsStarRating>(Sections(esGeneral).GetWordValue(kUserRatingTag, 0, 0, 0, 5));
}

void TCustomExifData::SetUserRating(TWindowsStarRating value) {
    // The tag stores the stars themselves, the Microsoft XMP property a percentage: 3 stars are
    // written as 3 in the tag and "50" in XMP. The empty first entry only makes the star count
    // usable as the index.
    static constexpr const char* kRatingTexts[] = {"", "1", "25", "50", "75", "99"};
    const int stars = static_cast<int>(value);
    if (stars <= 0 || stars > 5) {
        Sections(esGeneral).Remove(kUserRatingTag);
        XMPPacket().UpdateProperty(xsMicrosoftPhoto, "Rating", std::string());
        return;
    }
    Sections(esGeneral).SetWordValue(kUserRatingTag, 0, static_cast<std::uint16_t>(stars));
    XMPPacket().UpdateProperty(xsMicrosoftPhoto, "Rating", std::string(kRatingTexts[stars]));
}

std::string TCustomExifData::Comments() const {
    std::string text = Sections(esGeneral).GetWindowsStringValue(kXPCommentTag);
    if (!text.empty()) return text;
    const TExifTag* tag = Sections(esDetails).Find(kUserCommentTag);
    // Eight bytes are the character code and one UTF-16 unit needs two more, so 10 bytes is the
    // least that is looked at. This check also keeps the memcmp below inside the data.
    if (!tag || (tag->DataType() != dtByte && tag->DataType() != dtUndefined) || tag->DataSize() <= 9) return {};
    const auto* bytes = tag->Data();
    const auto size = static_cast<std::size_t>(tag->DataSize());
    if (std::memcmp(bytes, kUnicodePrefix, 8) == 0) {
        // The block's byte order is the rule, but some writers store
        // little-endian whatever the block: the zero high bytes of Latin
        // text tell which. Padding is trimmed by whole units: trimming bytes
        // would take the zero high byte of the last letter and then the
        // letter with it.
        std::u16string wide((size - 8) / 2, u'\0');
        // Counts units with exactly one zero byte, by its place. "Hi" stored as 48 00 69 00 gives
        // zeroSecond 2 and zeroFirst 0, hence little-endian even in a big-endian block. Padding
        // units of 00 00 count for neither side.
        std::size_t zeroFirst = 0;
        std::size_t zeroSecond = 0;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const std::uint8_t first = bytes[8 + 2 * i];
            const std::uint8_t second = bytes[8 + 2 * i + 1];
            if (first == 0 && second != 0) ++zeroFirst;
            if (second == 0 && first != 0) ++zeroSecond;
        }
        // On a tie, for instance a Chinese text without any zero byte, there is no evidence in the
        // text and the block's order decides.
        const bool bigEndian = zeroFirst != zeroSecond ? zeroFirst > zeroSecond : m_endianness == TEndianness::BigEndian;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const std::uint8_t first = bytes[8 + 2 * i];
            const std::uint8_t second = bytes[8 + 2 * i + 1];
            wide[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
        }
        while (!wide.empty() && wide.back() < 0x21) wide.pop_back();
        return base::Utf16ToUtf8(wide);
    }
    // Trims spaces, control characters and zeros from the end. Stopping at 8 protects the
    // character code, whose own zero padding would be trimmed too, and keeps end - 8 from going
    // below zero.
    std::size_t end = size;
    while (end > 8 && bytes[end - 1] < 0x21) --end;
    // Text under any other character code, such as the one for JIS, is not decoded and gives an
    // empty answer.
    if (std::memcmp(bytes, kAsciiPrefix, 8) == 0)
        return base::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(bytes) + 8, end - 8));
    return {};
}

void TCustomExifData::SetComments(const std::string& value) {
    XMPPacket().UpdateProperty(xsExif, "UserComment", xpAltArray, value);
    TExifSection& general = Sections(esGeneral);
    TExifSection& details = Sections(esDetails);
    if (value.empty()) {
        general.Remove(kXPCommentTag);
        details.Remove(kUserCommentTag);
        return;
    }
    general.SetWindowsStringValue(kXPCommentTag, value);
    TExifTag* userComment = details.Find(kUserCommentTag);
    if (!userComment) return;  // never created: XPComment carries the text
    const std::u16string wide = base::Utf8ToUtf16(value);
    // Eight bytes for the character code and two per UTF-16 unit, without a terminator: "Hi" takes
    // 12 bytes.
    const std::int64_t size = 8 + 2 * static_cast<std::int64_t>(wide.size());
    // In a section that cannot grow, the new data must fit the space the tag had at first. With 20
    // original bytes, 6 units fit (8 + 12) and 7 do not (22). The tag is then emptied so that it
    // does not keep the old comment beside the new one in XPComment.
    if (!details.IsExtendable() && size > userComment->OriginalDataSize()) {
        userComment->SetElementCount(0);
        return;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::memcpy(bytes.data(), kUnicodePrefix, 8);
    // In the block's byte order, as readers of the tag expect it.
    const bool bigEndian = m_endianness == TEndianness::BigEndian;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto high = static_cast<std::uint8_t>(wide[i] >> 8);
        const auto low = static_cast<std::uint8_t>(wide[i]);
        bytes[8 + 2 * i] = bigEndian ? high : low;
        bytes[8 + 2 * i + 1] = bigEndian ? low : high;
    }
    // UNDEFINED is the type this tag is declared with; BYTE draws warnings
    // from other readers.
    userComment->UpdateData(dtUndefined, size, bytes.data());
}

std::string TCustomExifData::Keywords() const { return Sections(esGeneral).GetWindowsStringValue(kXPKeywordsTag); }

void TCustomExifData::SetKeywords(const std::string& value) {
    // The tag holds all keywords in one text, separated by semicolons; XMP receives the same text
    // under two properties.
    Sections(esGeneral).SetWindowsStringValue(kXPKeywordsTag, value);
    XMPPacket().UpdateProperty(xsDublinCore, "subject", xpBagArray, value);
    XMPPacket().UpdateProperty(xsMicrosoftPhoto, "LastKeywordXMP", xpBagArray, value);
}

void TCustomExifData::GetKeywords(base::TStringList& dest) const {
    dest.clear();
    const std::string text = Keywords();
    std::size_t start = 0;
    // Every semicolon ends a word, and what follows the last one is a word too: "a;b;" gives "a",
    // "b" and an empty word, and an empty text gives one empty word. Spaces are kept, so "a; b"
    // yields " b".
    for (;;) {
        const std::size_t semi = text.find(';', start);
        dest.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
}

void TCustomExifData::SetKeywords(const base::TStringList& newWords) {
    std::string joined;
    for (std::size_t i = 0; i < newWords.size(); ++i) {
        // The separator goes between words only, so GetKeywords() splits the text back into the
        // same list as long as no word contains a semicolon itself.
        if (i > 0) joined += ';';
        joined += newWords[i];
    }
    SetKeywords(joined);
}

// ------------------------------------------------------------ details section

double TCustomExifData::ShutterSpeedInMSecs() const {
    const TTiffLongIntFraction v = ShutterSpeedValue();
    // A missing or unusable fraction answers 0 and avoids a division by zero.
    if (v.Denominator == 0) return 0;
    // The tag holds an APEX value, the negative base-2 logarithm of the exposure time in seconds.
    // A value of 7/1 gives 1000 / 128 = 7.8125 ms, and -1/1 gives 2000 ms.
    return 1000.0 / std::pow(2.0, static_cast<double>(v.Numerator) / v.Denominator);
}

TLongWordTagValue TCustomExifData::GetPixelDimension(TTiffTagID id) const {
    return Sections(esDetails).GetLongWordValue(id, 0);
}

void TCustomExifData::SetPixelDimension(TTiffTagID id, const std::string& xmpName, TLongWordTagValue value) {
    TExifSection& details = Sections(esDetails);
    if (value.MissingOrInvalid()) {
        details.Remove(id);
        XMPPacket().RemoveProperty(xsExif, xmpName);
        return;
    }
    const std::uint32_t v = value.Value();
    TExifTag* tag = details.Find(id);
    // Exif allows SHORT or LONG for these sizes. An existing single SHORT keeps its type while the
    // value fits: 4000 is stored in place, 70000 turns the tag into a LONG. A new tag is a LONG
    // from the start.
    if (v <= 0xFFFF && tag && tag->DataType() == dtShort && tag->ElementCount() == 1) {
        details.SetWordValue(id, 0, static_cast<std::uint16_t>(v));
    } else if (tag) {
        tag->UpdateData(dtLong, 1, &v);
    } else {
        details.AddTag(id, dtLong, 1).UpdateData(&v);
    }
    XMPPacket().UpdateProperty(xsExif, xmpName, std::to_string(v));
}

TSmallPoint TCustomExifData::SubjectLocation() const {
    const TExifTag* tag = Sections(esDetails).Find(kSubjectLocationTag);
    // A point needs two words, so a shorter tag or one of another type answers (0, 0), the same as
    // a missing tag. Further elements are ignored.
    if (!tag || (tag->DataType() != dtShort && tag->DataType() != dtSShort) || tag->ElementCount() < 2) return {};
    return {static_cast<std::int16_t>(tag->ReadWord(0, 0)), static_cast<std::int16_t>(tag->ReadWord(1, 0))};
}

void TCustomExifData::SetSubjectLocation(TSmallPoint value) {
    TExifSection& details = Sections(esDetails);
    // (0, 0) is what the getter answers for a missing tag, so it means removal here and cannot be
    // stored as a location.
    if (value == TSmallPoint{}) {
        details.Remove(kSubjectLocationTag);
        XMPPacket().RemoveProperty(xsExif, "SubjectLocation");
        return;
    }
    // Negative coordinates keep their bit pattern: -1 is stored as 65535 and the getter's cast
    // turns it back into -1. XMP gets the signed number as text.
    const std::uint16_t words[2] = {static_cast<std::uint16_t>(value.X), static_cast<std::uint16_t>(value.Y)};
    TExifTag* tag = details.Find(kSubjectLocationTag);
    if (!tag) tag = &details.AddTag(kSubjectLocationTag, dtShort, 2);
    tag->UpdateData(dtShort, 2, words);
    XMPPacket().UpdateSeqProperty(xsExif, "SubjectLocation", {std::to_string(value.X), std::to_string(value.Y)});
}

TExifFileSource TCustomExifData::FileSource() const {
    return static_cast<TExifFileSource>(Sections(esDetails).GetByteValue(kFileSourceTag, 0, 0, 0, 3));
}

void TCustomExifData::SetFileSource(TExifFileSource value) {
    SetUndefinedByte(kFileSourceTag, "FileSource", static_cast<std::uint8_t>(value));
}

void TCustomExifData::SetUndefinedByte(TTiffTagID id, const std::string& xmpName, std::uint8_t value) {
    // Zero stands for "not given" and removes the tag. Other values are stored as one raw byte,
    // while XMP gets the decimal text: 3 is the byte 03 in the tag and "3" in XMP.
    if (value == 0)
        Sections(esDetails).Remove(id);
    else
        Sections(esDetails).SetElementGrowing(id, dtUndefined, 0, &value);
    XMPPacket().UpdateProperty(xsExif, xmpName, value == 0 ? std::string() : std::to_string(value));
}

TExifSceneType TCustomExifData::SceneType() const {
    return static_cast<TExifSceneType>(Sections(esDetails).GetByteValue(kSceneTypeTag, 0, 0, 0, 1));
}

void TCustomExifData::SetSceneType(TExifSceneType value) {
    SetUndefinedByte(kSceneTypeTag, "SceneType", static_cast<std::uint8_t>(value));
}

TWordTagValue TCustomExifData::FocalLengthIn35mmFilm() const {
    return Sections(esDetails).GetWordValue(kFocalLengthIn35mmFilmTag, 0);
}

void TCustomExifData::SetFocalLengthIn35mmFilm(TWordTagValue value) {
    // The missing mark travels with the value, so unlike in SetWordProperty() no number is
    // reserved and both 0 and 0xFFFF can be stored.
    if (value.MissingOrInvalid()) {
        Sections(esDetails).Remove(kFocalLengthIn35mmFilmTag);
        XMPPacket().RemoveProperty(xsExif, "FocalLengthIn35mmFilm");
        return;
    }
    Sections(esDetails).SetWordValue(kFocalLengthIn35mmFilmTag, 0, value.Value());
    XMPPacket().UpdateProperty(xsExif, "FocalLengthIn35mmFilm", std::to_string(value.Value()));
}

TLongIntTagValue TCustomExifData::OffsetSchema() const {
    return Sections(esDetails).GetLongIntValue(kOffsetSchemaTag, 0);
}

void TCustomExifData::SetOffsetSchema(TLongIntTagValue value) {
    // This value has no XMP counterpart, so only the tag is touched.
    if (value.MissingOrInvalid()) {
        Sections(esDetails).Remove(kOffsetSchemaTag);
        return;
    }
    const std::int32_t v = value.Value();
    Sections(esDetails).SetElementGrowing(kOffsetSchemaTag, dtSLong, 0, &v);
}

// ------------------------------------------------------------ GPS section

TGPSAltitudeRef TCustomExifData::GPSAltitudeRef() const {
    std::uint8_t b = 0;
    // Zero is a real answer here (above sea level), so a default of 0 could not tell it from a
    // missing tag; hence the Try form. Bytes above 1 count as missing.
    if (!Sections(esGPS).TryGetByteValue(kGPSAltitudeRefTag, 0, b) || b > 1) return TGPSAltitudeRef::alTagMissing;
    return b == 0 ? TGPSAltitudeRef::alAboveSeaLevel : TGPSAltitudeRef::alBelowSeaLevel;
}

void TCustomExifData::SetGPSAltitudeRef(TGPSAltitudeRef value) {
    if (value == TGPSAltitudeRef::alTagMissing) {
        Sections(esGPS).Remove(kGPSAltitudeRefTag);
        XMPPacket().RemoveProperty(xsExif, "GPSAltitudeRef");
        return;
    }
    const std::uint8_t b = value == TGPSAltitudeRef::alBelowSeaLevel ? 1 : 0;
    Sections(esGPS).SetByteValue(kGPSAltitudeRefTag, 0, b);
    XMPPacket().UpdateProperty(xsExif, "GPSAltitudeRef", std::to_string(b));
}

TTiffLongWordFraction TCustomExifData::GPSTimeStamp(int index) const {
    return Sections(esGPS).GetFractionValue(kGPSTimeStampTag, index);
}

void TCustomExifData::SetGPSTimeStamp(int index, TTiffLongWordFraction value) {
    Sections(esGPS).SetFractionValue(kGPSTimeStampTag, index, value);
    // XMP keeps the whole time stamp in one property, which no longer matches once a single part
    // changes, so it is dropped. Inside a bracket it is left alone: SetGPSDateTimeUTC() sets the
    // three parts that way and then writes the property itself.
    if (!Updating()) XMPPacket().RemoveProperty(xsExif, "GPSTimeStamp");
}

std::string TCustomExifData::GPSDateStamp() const { return Sections(esGPS).GetStringValue(kGPSDateStampTag); }

void TCustomExifData::SetGPSDateStamp(const std::string& value) {
    Sections(esGPS).SetStringValue(kGPSDateStampTag, value);
}

base::TDateTime TCustomExifData::GPSDateTimeUTC() const {
    base::TDateTime date = 0;
    bool haveDate = false;
    const std::string stamp = GPSDateStamp();
    // Expects ten characters laid out as in "2024:05:17": year at 0, month at 5, day at 8. The
    // separators are not looked at, so "2024-05-17" works too. Anything else leaves the date
    // unknown.
    if (stamp.size() == 10) {
        auto y = base::TryStrToInt(stamp.substr(0, 4)), m = base::TryStrToInt(stamp.substr(5, 2)),
             d = base::TryStrToInt(stamp.substr(8, 2));
        if (y && m && d) {
            base::TDateParts parts;
            parts.Year = *y;
            parts.Month = *m;
            parts.Day = *d;
            if (auto encoded = base::TryEncodeDateTime(parts)) {
                date = *encoded;
                haveDate = true;
            }
        }
    }
    const TTiffLongWordFraction h = GPSTimeStamp(0), mi = GPSTimeStamp(1), s = GPSTimeStamp(2);
    // Without all three time parts the date alone is returned, which is 0 if there was none
    // either.
    if (h.MissingOrInvalid() || mi.MissingOrInvalid() || s.MissingOrInvalid()) return date;
    base::TDateParts timeParts;
    // 30 December 1899 is day zero of TDateTime, so the encoded result is just the fraction of a
    // day: 06:00:00 gives 0.25. The casts drop any fraction of a second.
    timeParts.Year = 1899;
    timeParts.Month = 12;
    timeParts.Day = 30;
    timeParts.Hour = static_cast<int>(h.Quotient());
    timeParts.Minute = static_cast<int>(mi.Quotient());
    timeParts.Second = static_cast<int>(s.Quotient());
    auto time = base::TryEncodeDateTime(timeParts);
    if (!time) return date;
    // A time without a date stamp borrows the day from DateTime, or from DateTimeOriginal if that
    // is 0. Truncating removes their time of day; if both are 0, the result is the time alone.
    if (!haveDate) {
        base::TDateTime other = DateTime();
        if (other == 0) other = DateTimeOriginal();
        date = std::trunc(other);
    }
    // Before day zero TDateTime counts days downwards but the time of day still away from zero:
    // 06:00 on 29 December 1899 is -1.25, not -0.75. The time is therefore subtracted from a
    // negative date.
    return date < 0 ? date - *time : date + *time;
}

void TCustomExifData::SetGPSDateTimeUTC(base::TDateTime value) {
    // The bracket does two jobs: it joins the four tag edits into one event, and it makes
    // Updating() true so that SetGPSTimeStamp() leaves the XMP property alone.
    TExifUpdateGuard bracket(this);
    TExifSection& gps = Sections(esGPS);
    if (value == 0) {
        gps.Remove({kGPSDateStampTag, kGPSTimeStampTag});
        XMPPacket().RemoveProperty(xsExif, "GPSTimeStamp");
        return;
    }
    const base::TDateParts p = base::DecodeDateTime(value);
    // Zero padding makes 7 May 2024 "2024:05:07", the ten characters that GPSDateTimeUTC() insists
    // on. The time parts below are whole numbers, so milliseconds do not reach the tags.
    gps.SetStringValue(kGPSDateStampTag, base::Format("%.4d:%.2d:%.2d", {p.Year, p.Month, p.Day}));
    SetGPSTimeStamp(0, TTiffLongWordFraction::Create(static_cast<std::uint32_t>(p.Hour)));
    SetGPSTimeStamp(1, TTiffLongWordFraction::Create(static_cast<std::uint32_t>(p.Minute)));
    SetGPSTimeStamp(2, TTiffLongWordFraction::Create(static_cast<std::uint32_t>(p.Second)));
    XMPPacket().UpdateDateTimeProperty(xsExif, "GPSTimeStamp", value, false);
}

// ------------------------------------------------------------ rewrite

void TCustomExifData::Rewrite() {
    using P = TExifPropertyID;
    // Reads each listed value and hands it to its own setter, which writes the tag again and
    // updates XMP. The bracket turns this long run of edits into a single change event. A property
    // added to the class has to be added to this list as well, or it will not be carried over.
    TExifUpdateGuard bracket(this);
    auto str = [this](P id) { SetStringProperty(id, GetStringProperty(id)); };
    auto frac = [this](P id) { SetFractionProperty(id, GetFractionProperty(id)); };
    auto sfrac = [this](P id) { SetSignedFractionProperty(id, GetSignedFractionProperty(id)); };
    auto word = [this](P id) { SetWordProperty(id, GetWordProperty(id)); };
    auto letter = [this](P id) { SetLetterProperty(id, GetLetterProperty(id)); };

    str(P::CameraMake);
    str(P::CameraModel);
    str(P::Copyright);
    SetDateTime(DateTime());
    SetImageDescription(ImageDescription());
    SetOrientation(Orientation());
    // Values made of several tags are assigned from themselves, in place of the get and set used
    // for the single ones.
    m_resolution->Assign(m_resolution.get());
    str(P::Software);
    SetAuthor(Author());
    SetComments(Comments());
    SetKeywords(Keywords());
    str(P::Subject);
    str(P::Title);
    SetUserRating(UserRating());
    frac(P::ApertureValue);
    sfrac(P::BrightnessValue);
    word(P::ColorSpace);
    word(P::Contrast);
    frac(P::CompressedBitsPerPixel);
    SetDateTimeOriginal(DateTimeOriginal());
    SetDateTimeDigitized(DateTimeDigitized());
    frac(P::DigitalZoomRatio);
    m_exifVersion->Assign(m_exifVersion.get());
    SetExifImageWidth(ExifImageWidth());
    SetExifImageHeight(ExifImageHeight());
    sfrac(P::ExposureBiasValue);
    frac(P::ExposureIndex);
    word(P::ExposureMode);
    word(P::ExposureProgram);
    frac(P::ExposureTime);
    SetFileSource(FileSource());
    m_flash->Assign(m_flash.get());
    m_flashPixVersion->Assign(m_flashPixVersion.get());
    frac(P::FNumber);
    frac(P::FocalLength);
    SetFocalLengthIn35mmFilm(FocalLengthIn35mmFilm());
    m_focalPlaneResolution->Assign(m_focalPlaneResolution.get());
    word(P::GainControl);
    str(P::ImageUniqueID);
    m_isoSpeedRatings->Assign(m_isoSpeedRatings.get());
    word(P::LightSource);
    frac(P::MaxApertureValue);
    word(P::MeteringMode);
    str(P::RelatedSoundFile);
    word(P::CustomRendered);
    word(P::Saturation);
    word(P::SceneCaptureType);
    SetSceneType(SceneType());
    word(P::SensingMethod);
    word(P::Sharpness);
    sfrac(P::ShutterSpeedValue);
    str(P::SpectralSensitivity);
    frac(P::SubjectDistance);
    word(P::SubjectDistanceRange);
    SetSubjectLocation(SubjectLocation());
    m_gpsVersion->Assign(m_gpsVersion.get());
    m_gpsLatitude->Assign(m_gpsLatitude.get());
    m_gpsLongitude->Assign(m_gpsLongitude.get());
    SetGPSAltitudeRef(GPSAltitudeRef());
    frac(P::GPSAltitude);
    str(P::GPSSatellites);
    // Letters pass through their choice number, so a lower-case "a" comes back as "A" and a letter
    // outside the choices becomes the empty text.
    letter(P::GPSStatus);
    letter(P::GPSMeasureMode);
    frac(P::GPSDOP);
    letter(P::GPSSpeedRef);
    frac(P::GPSSpeed);
    letter(P::GPSTrackRef);
    frac(P::GPSTrack);
    letter(P::GPSImgDirectionRef);
    frac(P::GPSImgDirection);
    str(P::GPSMapDatum);
    m_gpsDestLatitude->Assign(m_gpsDestLatitude.get());
    m_gpsDestLongitude->Assign(m_gpsDestLongitude.get());
    letter(P::GPSDestBearingRef);
    frac(P::GPSDestBearing);
    letter(P::GPSDestDistanceRef);
    frac(P::GPSDestDistance);
    word(P::GPSDifferential);
    // The getter may borrow the day from DateTime when only the time stamp exists; the setter then
    // writes that day as a date stamp. With neither stamp present the value is 0 and the setter
    // only removes.
    SetGPSDateTimeUTC(GPSDateTimeUTC());
    SetThumbnailOrientation(ThumbnailOrientation());
    m_thumbnailResolution->Assign(m_thumbnailResolution.get());
}

}  // namespace metadata

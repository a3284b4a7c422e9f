/*
 * Keeps the tags of TIFF-style metadata in memory as typed arrays of elements and converts them to
 * and from text, numbers, fractions and dates. A section owns its tags and keeps them in ascending
 * ID order, which the lookups by ID depend on, while a tag holds a plain pointer back to its
 * section. A typical edit first asks the section through CheckTagChange, which may throw, then
 * alters the tag, and last reports through Changed to TagChanged, which moves the tag after an ID
 * change and marks the section modified. Section readers check type and index before decoding
 * bytes; section writers create or resize the tag before filling it. Loaded tags are appended
 * unsorted, so SortTags has to run before a lookup by ID.
 */
#include "metadata/exif_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "base/strings.h"
#include "base/text_encoding.h"
#include "metadata/exif_data.h"

namespace metadata {

namespace {

using enum TTiffDataType;

// Indexed by the numeric value of the data type. A size of 0 marks a type as invalid, which is
// what IsValidTiffDataType tests.
constexpr std::uint32_t kElementSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// dtSLong is not in this set, so TryGetLongWordValue has to admit it separately. UpdateData uses
// the set to decide which element values it can carry over to another type.
bool IsIntegerType(TTiffDataType t) {
    return t == dtByte || t == dtShort || t == dtLong || t == dtSByte || t == dtSShort;
}

// Integers of a fixed width; the caller has checked the range.
std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                                         std::string_view what) {
    // The result always holds a value, because bad text and values out of range both throw. That
    // is why SetAsString dereferences it without a test.
    const std::string trimmed = base::Trim(text);
    auto v = base::TryStrToInt64(trimmed);
    if (!v) throw base::EConvertError("'" + trimmed + "' is not a valid " + std::string(what) + " value");
    if (*v < minimum || *v > maximum)
        throw ERangeError(base::Format("%d is out of the range %d..%d of a %s element",
                                       {*v, minimum, maximum, std::string(what)}));
    return v;
}

// Items of a comma text: separated by commas (or blanks outside quotes);
// a double-quoted item may hold both, a doubled quote stands for one.
std::vector<std::string> SplitCommaText(std::string_view text) {
    // The text a, "b,c" d gives the three items a / b,c / d: the first ends at the comma, the
    // second at its closing quote, the third starts after a mere blank. Text made up of blanks
    // gives no items, and a lone comma gives two empty ones.
    std::vector<std::string> items;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Every byte up to and including the space counts as a blank, so tabs and line breaks separate
    // items too.
    auto skipBlanks = [&] {
        while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    };
    skipBlanks();
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            // A quote that is never closed takes the rest of the text into the item. Characters
            // that directly follow a closing quote are still added to the same item, up to the
            // next blank or comma.
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote must be tested before the closing one, or the item would end
                    // at its first inner quote.
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') item += text[i++];
        } else {
            while (i < n && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') item += text[i++];
        }
        items.push_back(std::move(item));
        skipBlanks();
        // At most one comma is consumed per item, so two commas in a row leave an empty item
        // between them: 1,,2 gives three items.
        if (i < n && text[i] == ',') {
            ++i;
            skipBlanks();
            if (i == n) items.emplace_back();  // a trailing comma ends with an empty item
        }
    }
    return items;
}

// The counterpart of SplitCommaText: it quotes exactly those items that the splitter would
// otherwise cut or misread. The item a"b becomes "a""b", and a plain number passes unchanged.
std::string QuoteCommaItem(const std::string& item) {
    const bool needs = item.find_first_of(",\" ") != std::string::npos ||
                       std::any_of(item.begin(), item.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
    if (!needs) return item;
    std::string out = "\"";
    for (char c : item) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Copying with memcpy avoids unaligned access and aliasing trouble, as the bytes are just a
// uint8_t buffer. The value is read in the byte order of the machine, and the caller must make
// sure that offset plus the size of T stays inside the data.
template <typename T>
T LoadAt(const std::uint8_t* data, std::size_t offset) {
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

// Writes in the byte order of the machine, matching LoadAt; the caller must have sized the buffer
// already.
template <typename T>
void StoreAt(std::uint8_t* data, std::size_t offset, T v) {
    std::memcpy(data + offset, &v, sizeof v);
}

// UTF-16 units stored little-endian, as the Windows text tags hold them.
std::string DecodeUtf16LE(const std::uint8_t* data, std::size_t units) {
    // Each unit is built from its two bytes by hand, so the result does not depend on the byte
    // order of the machine. Callers pass the byte count divided by two, which leaves out an odd
    // last byte.
    std::u16string wide(units, u'\0');
    for (std::size_t i = 0; i < units; ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Writers differ on the terminator: strip every trailing NUL instead of
    // assuming exactly one, so a tag without one keeps its last character.
    while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
    return base::Utf16ToUtf8(wide);
}

// The buffer starts zeroed and is one unit longer than the text, so the terminator needs no write
// of its own. The text "A" gives the four bytes 41 00 00 00.
std::vector<std::uint8_t> EncodeUtf16LEWithNul(const std::string& text) {
    const std::u16string wide = base::Utf8ToUtf16(text);
    std::vector<std::uint8_t> bytes(2 * (wide.size() + 1), 0);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
    return bytes;
}

// Knows lower-case letters only; SetAsString lowers its text before calling. -1 means that the
// character is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// The cast to unsigned lets one comparison reject negative values as well as those past the table.
// Such types get size 0 and so count as invalid.
std::uint32_t TiffElementSize(TTiffDataType dataType) {
    const auto v = static_cast<unsigned>(dataType);
    return v < 14 ? kElementSizes[v] : 0;
}

bool IsValidTiffDataType(TTiffDataType dataType) { return TiffElementSize(dataType) != 0; }

// ------------------------------------------------------------ fractions

template <typename T>
TTiffFraction<T> TTiffFraction<T>::CreateFromString(std::string_view text) {
    // A number that doesn't fit T is refused instead of being cut to size, so 4294967296 yields
    // nothing for a 32-bit fraction.
    auto part = [](std::string_view t) -> std::optional<T> {
        auto v = base::TryStrToInt64(base::Trim(t));
        if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(*v);
    };
    // Without a slash the text is a whole number over 1. Only the first slash splits, so 1/2/3
    // leaves 2/3 as the denominator, which fails to parse. Bad text gives a default-constructed
    // fraction and no exception.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        auto n = part(text);
        return n ? Create(*n, 1) : TTiffFraction{};
    }
    auto n = part(text.substr(0, slash));
    auto d = part(text.substr(slash + 1));
    return n && d ? Create(*n, *d) : TTiffFraction{};
}

template <typename T>
std::string TTiffFraction<T>::AsString() const {
    // A zero denominator has no text form, whatever the numerator is. Whole numbers drop the
    // denominator, so 5/1 prints as 5, which CreateFromString reads back as 5/1.
    if (Denominator == 0) return {};
    if (Denominator == 1) return std::to_string(Numerator);
    return std::to_string(Numerator) + "/" + std::to_string(Denominator);
}

// The member templates are defined in this source file, so these two instantiations are what other
// source files link against. A fraction of another integer type would need its own line here.
template struct TTiffFraction<std::uint32_t>;
template struct TTiffFraction<std::int32_t>;

// ------------------------------------------------------------ exceptions

ETagAlreadyExists::ETagAlreadyExists(TTiffTagID id)
    : EInvalidTiffData(base::Format("Tag with ID of \"%d\" already exists in section", {id})) {}

// Takes a 64-bit index so that the message shows the index as it was passed, negative ones
// included.
EListError::EListError(std::int64_t index)
    : base::Exception(base::Format("List index out of bounds (%d)", {index})) {}

// ------------------------------------------------------------ text helpers

bool IsPlainAscii(std::string_view text) {
    // Every byte of a UTF-8 character above U+007F has the top bit set.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The result has 19 characters for four-digit years, such as 2024:03:05 07:08:09, which is the
// length TryParseExifDateTime insists on. A value of 0 stands for no date and gives 19 blanks,
// which that parser then rejects.
std::string ExifDateTimeText(base::TDateTime value) {
    if (value == 0) return std::string(19, ' ');
    const base::TDateParts p = base::DecodeDateTime(value);
    return base::Format("%.4d:%.2d:%.2d %.2d:%.2d:%.2d", {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second});
}

// Checks the length and the two colons of the date, then reads the six numbers at fixed positions;
// the characters at 10, 13 and 16 are not looked at. value is written only on success, so a
// caller's default survives a failure.
bool TryParseExifDateTime(std::string_view text, base::TDateTime& value) {
    if (text.size() != 19 || text[4] != ':' || text[7] != ':') return false;
    auto part = [&](std::size_t start, std::size_t length) { return base::TryStrToInt(text.substr(start, length)); };
    auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2), s = part(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return false;
    base::TDateParts parts;
    parts.Year = *y;
    parts.Month = *mo;
    parts.Day = *d;
    parts.Hour = *h;
    parts.Minute = *mi;
    parts.Second = *s;
    parts.MilliSecond = 0;
    // Numbers that parse may still form no real date, such as month 13, so the encoder has the
    // last word.
    auto encoded = base::TryEncodeDateTime(parts);
    if (!encoded) return false;
    value = *encoded;
    return true;
}

// Numbers get up to 15 significant digits and a shortened exponent: 1e+20 becomes 1E20 and 1.5e-07
// becomes 1.5E-7. A float is widened to double first, so 0.1f prints as 0.100000001490116.
std::string ExifFloatText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // to_chars never consults the locale, unlike the printf family.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, ec == std::errc() ? end : buf);
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        // Skips the sign and the leading zeros in one go. The minus was noted beforehand and is
        // put back below, while a plus is dropped for good.
        const std::size_t first = exponent.find_first_not_of("+-0");
        exponent = first == std::string::npos ? "0" : exponent.substr(first);
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
    }
    return text;
}

// Pads to three digits, so 7 milliseconds give 007. The zeros matter because GetDateTimeValue
// reads the digits as a decimal fraction of a second.
std::string SubSecText(base::TDateTime value) {
    return base::Format("%.3d", {base::DecodeDateTime(value).MilliSecond});
}

// ------------------------------------------------------------ TExifTag

TExifTag::TExifTag(TExifSection* section, TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount)
    : m_dataType(dataType), m_id(id), m_section(section) {
    // The type is tested first because the data size below is computed from its element size. The
    // constructor does not notify the section; AddTag does that once the tag is in the list.
    if (!IsValidTiffDataType(dataType)) throw EInvalidTiffData();
    if (elementCount < 0) elementCount = 0;
    if (elementCount > std::numeric_limits<std::int32_t>::max())
        throw EInvalidTiffData(base::Format("Tag %d has too many elements (%d)", {id, elementCount}));
    m_elementCount = static_cast<std::int32_t>(elementCount);
    // From here on m_data holds exactly element count times element size bytes, zeroed at the
    // start. The readers check just the index against the count, so every resize has to keep this
    // true.
    m_data.assign(static_cast<std::size_t>(elementCount * TiffElementSize(dataType)), 0);
    // CheckTagChange compares against this size when the section is not extendable: data may grow
    // up to it, but not beyond.
    m_originalDataSize = DataSize();
}

TExifTag::~TExifTag() = default;

// The section owns the tag, so this call destroys the object it is made on; nothing may use the
// tag afterwards. A tag without a section is left alone.
void TExifTag::Delete() {
    if (!m_section) return;
    m_section->DoDelete(m_section->IndexOf(*this));
}

// Without a section or an owner the strict answer applies, and text beyond ASCII is refused.
bool TExifTag::OwnerEnforcesASCII() const {
    const TCustomExifData* owner = m_section ? m_section->Owner() : nullptr;
    return owner ? owner->EnforceASCII() : true;
}

// Whoever writes through MutableData has to call this afterwards, or AsString goes on returning
// the cached text of the old bytes.
void TExifTag::Changed(TExifTagChangeType kind) {
    if (kind != TExifTagChangeType::tcID) {
        m_asStringCache.clear();
        m_asStringCached = false;
    }
    if (m_section) m_section->TagChanged(*this, kind);
}

// Passing null data asks UpdateData to keep what it can of the present elements.
void TExifTag::SetDataType(TTiffDataType value) {
    if (value != m_dataType) UpdateData(value, m_elementCount, nullptr);
}

void TExifTag::SetElementCount(std::int64_t value) {
    if (value != m_elementCount) UpdateData(m_dataType, value, nullptr);
}

// The check has to come before m_id changes: it compares the old ID with the new one, and a throw
// then leaves the tag as it was. The notice comes after, since the section finds the new position
// from the new ID.
void TExifTag::SetID(TTiffTagID value) {
    if (value == m_id) return;
    if (m_section) m_section->CheckTagChange(*this, value, m_dataType, m_elementCount);
    m_id = value;
    Changed(TExifTagChangeType::tcID);
}

// A null source empties the tag but keeps its ID and type. Within one section the ID is not copied
// either, because the source already holds it and CheckTagChange would refuse a duplicate.
void TExifTag::Assign(const TExifTag* source) {
    if (!source) {
        SetElementCount(0);
        return;
    }
    if (source == this) return;
    if (!m_section || source->m_section != m_section) SetID(source->m_id);
    UpdateData(source->m_dataType, source->m_elementCount, source->m_data.data());
}

// Overwrites the elements without altering type or count, so newData must supply as many bytes as
// the tag holds now.
void TExifTag::UpdateData(const void* newData) {
    if (m_section) m_section->CheckTagChange(*this, m_id, m_dataType, m_elementCount);
    if (!m_data.empty()) std::memcpy(m_data.data(), newData, m_data.size());
    Changed(TExifTagChangeType::tcData);
}

// With newData the tag takes over those bytes. With null data, elements of an unchanged size keep
// their bytes, cut or padded with zeros at the end. If the element size changes, the buffer is
// zeroed, and values are carried over only between the types of IsIntegerType and only when the
// total size changes too.
void TExifTag::UpdateData(TTiffDataType newDataType, std::int64_t newElementCount, const void* newData) {
    if (!IsValidTiffDataType(newDataType)) throw EInvalidTiffData();
    if (newElementCount < 0) newElementCount = 0;
    if (newElementCount > std::numeric_limits<std::int32_t>::max())
        throw EInvalidTiffData(base::Format("Tag %d cannot hold %d elements", {m_id, newElementCount}));
    if (!newData && newDataType == m_dataType && newElementCount == m_elementCount) return;

    // Everything that can refuse the edit runs before the first change to the tag, so a throw from
    // CheckTagChange leaves type, count and data intact.
    const std::uint32_t oldElementSize = TiffElementSize(m_dataType);
    const std::uint32_t newElementSize = TiffElementSize(newDataType);
    const std::int64_t oldSize = DataSize();
    const std::int64_t newSize = newElementCount * newElementSize;
    if (m_section) m_section->CheckTagChange(*this, m_id, newDataType, newElementCount);

    std::vector<std::uint32_t> saved;
    // The values must be read out now, while m_data and m_dataType still describe the old layout
    // that ReadLongWord decodes.
    if (!newData && newSize != oldSize && IsIntegerType(m_dataType) && IsIntegerType(newDataType) &&
        m_elementCount != 0 && newElementCount != 0) {
        const auto keep = static_cast<std::int32_t>(std::min<std::int64_t>(m_elementCount, newElementCount));
        saved.reserve(static_cast<std::size_t>(keep));
        for (std::int32_t i = 0; i < keep; ++i) saved.push_back(ReadLongWord(i, 0));
    }

    // The buffer may move here, before newData is copied, so newData must not point into this
    // tag's own data. Assign and CopyTags skip a source that is the target itself.
    m_data.resize(static_cast<std::size_t>(newSize), 0);  // bytes past the old end are zero
    if (newData) {
        if (newSize > 0) std::memcpy(m_data.data(), newData, static_cast<std::size_t>(newSize));
    } else if (oldElementSize != newElementSize) {
        // The bytes left over from the resize follow the old element layout and would read as
        // wrong values in the new one.
        std::fill(m_data.begin(), m_data.end(), std::uint8_t(0));
        for (std::size_t i = 0; i < saved.size(); ++i) {
            const std::size_t at = i * newElementSize;
            // Values too big for a narrower element keep only their low bits. Going from dtShort
            // {1, 300} to two dtByte elements stores 1 and 44, as 300 - 256 = 44.
            switch (newElementSize) {
                case 1: m_data[at] = static_cast<std::uint8_t>(saved[i]); break;
                case 2: StoreAt<std::uint16_t>(m_data.data(), at, static_cast<std::uint16_t>(saved[i])); break;
                default: StoreAt<std::uint32_t>(m_data.data(), at, saved[i]); break;
            }
        }
    }
    m_dataType = newDataType;
    m_elementCount = static_cast<std::int32_t>(newElementCount);
    // Comes last, because the section and the text cache must see the new type, count and bytes
    // together.
    Changed(newSize != oldSize ? TExifTagChangeType::tcDataSize : TExifTagChangeType::tcData);
}

// Unlike the Read methods, which return a default, this one throws on an index out of range.
std::string TExifTag::GetElementAsString(std::int32_t index) const {
    if (!ValidIndex(index)) throw EListError(index);
    const auto at = static_cast<std::size_t>(index) * TiffElementSize(m_dataType);
    const std::uint8_t* d = m_data.data();
    switch (m_dataType) {
        case dtAscii: return base::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(d + at), 1));
        case dtByte:
        case dtUndefined: return std::to_string(d[at]);
        case dtShort: return std::to_string(LoadAt<std::uint16_t>(d, at));
        case dtLong: return std::to_string(LoadAt<std::uint32_t>(d, at));
        // The cast to a signed byte makes 0xFF print as -1 and not as 255.
        case dtSByte: return std::to_string(static_cast<std::int8_t>(d[at]));
        case dtSShort: return std::to_string(LoadAt<std::int16_t>(d, at));
        // dtIFD is handled as a signed 32-bit value, and SetAsString parses it with the same
        // range.
        case dtSLong:
        case dtIFD: return std::to_string(LoadAt<std::int32_t>(d, at));
        case dtRational: return LoadAt<TTiffLongWordFraction>(d, at).AsString();
        case dtSRational: return LoadAt<TTiffLongIntFraction>(d, at).AsString();
        case dtFloat: return ExifFloatText(LoadAt<float>(d, at));
        case dtDouble: return ExifFloatText(LoadAt<double>(d, at));
    }
    return {};
}

// The text is built once and kept until Changed drops it. The form depends on the type: text for
// dtAscii, hex pairs for dtUndefined, UTF-16 text for the Windows tags, and a comma list for the
// rest.
std::string TExifTag::AsString() const {
    if (m_asStringCached) return m_asStringCache;
    std::string text;
    const auto* bytes = reinterpret_cast<const char*>(m_data.data());
    if (m_dataType == dtAscii) {
        // The last element is taken as the terminating NUL and left out of the text. The test for
        // a count above 0 keeps the subtraction from going below zero.
        if (m_elementCount > 0)
            text = base::AnsiToUtf8(std::string_view(bytes, static_cast<std::size_t>(m_elementCount - 1)));
    } else if (m_dataType == dtUndefined) {
        // Two digits per byte without separators, so the bytes 1C EA give 1CEA, the form that
        // SetAsString reads back.
        static constexpr char kHex[] = "0123456789ABCDEF";
        text.reserve(m_data.size() * 2);
        for (std::uint8_t b : m_data) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    } else if (HasWindowsStringData()) {
        text = DecodeUtf16LE(m_data.data(), m_data.size() / 2);
    } else if (m_elementCount == 1) {
        // A single element is returned bare, without passing through the quoting that list items
        // get.
        text = GetElementAsString(0);
    } else {
        for (std::int32_t i = 0; i < m_elementCount; ++i) {
            if (i > 0) text += ',';
            text += QuoteCommaItem(GetElementAsString(i));
        }
    }
    m_asStringCache = text;
    m_asStringCached = true;
    return text;
}

// The whole text is converted into a local buffer before the tag is touched, so an item that fails
// to parse leaves the old data in place. Empty text sets the count to 0 for every type, without
// even a terminator.
void TExifTag::SetAsString(const std::string& value) {
    if (value.empty()) {
        UpdateData(m_dataType, 0, nullptr);
        return;
    }
    std::vector<std::uint8_t> bytes;
    std::int64_t count = 0;
    if (m_dataType == dtAscii) {
        // Checked on the UTF-8 input, before the conversion to the ANSI code page.
        if (OwnerEnforcesASCII() && !IsPlainAscii(value)) throw ENotOnlyASCIIError();
        const std::string ansi = base::Utf8ToAnsi(value);
        bytes.assign(ansi.begin(), ansi.end());
        // The terminator counts as an element, so a text of 5 ANSI bytes gives a count of 6.
        bytes.push_back(0);
        count = static_cast<std::int64_t>(bytes.size());
    } else if (m_dataType == dtUndefined) {
        const std::string lower = base::LowerCase(value);
        // Two digits make a byte, so an odd last digit is dropped: five digits give two bytes.
        count = static_cast<std::int64_t>(lower.size() / 2);
        bytes.assign(static_cast<std::size_t>(count), 0);
        // Parsing stops at the first pair that is not hex; the bytes after
        // it stay zero.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int hi = HexDigit(lower[2 * i]), lo = HexDigit(lower[2 * i + 1]);
            // The count stays as computed from the length, so 1CZZ05 gives the three bytes 1C 00
            // 00.
            if (hi < 0 || lo < 0) break;
            bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
    } else if (HasWindowsStringData()) {
        bytes = EncodeUtf16LEWithNul(value);
        // These tags are of type dtByte, so the count is in bytes and not in UTF-16 units.
        count = static_cast<std::int64_t>(bytes.size());
    } else {
        // Each item becomes one element, so 1,2 on a dtShort tag gives two elements in four bytes.
        // An empty item still counts as one, and for the integer types it makes ParseInteger
        // throw.
        const std::vector<std::string> items = SplitCommaText(value);
        const std::uint32_t size = TiffElementSize(m_dataType);
        count = static_cast<std::int64_t>(items.size());
        bytes.assign(items.size() * size, 0);
        std::uint8_t* d = bytes.data();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::size_t at = i * size;
            const std::string& item = items[i];
            switch (m_dataType) {
                case dtByte: d[at] = static_cast<std::uint8_t>(*ParseInteger(item, 0, 255, "BYTE")); break;
                case dtShort:
                    StoreAt(d, at, static_cast<std::uint16_t>(*ParseInteger(item, 0, 65535, "SHORT")));
                    break;
                case dtLong:
                    StoreAt(d, at, static_cast<std::uint32_t>(*ParseInteger(item, 0, 4294967295LL, "LONG")));
                    break;
                case dtSByte: d[at] = static_cast<std::uint8_t>(*ParseInteger(item, -128, 127, "SBYTE")); break;
                case dtSShort:
                    StoreAt(d, at, static_cast<std::int16_t>(*ParseInteger(item, -32768, 32767, "SSHORT")));
                    break;
                case dtSLong:
                case dtIFD:
                    StoreAt(d, at, static_cast<std::int32_t>(*ParseInteger(item, INT32_MIN, INT32_MAX, "SLONG")));
                    break;
                // Fractions that don't parse do not throw, unlike integers and floats; a
                // default-constructed fraction is stored for them.
                case dtRational: StoreAt(d, at, TTiffLongWordFraction::CreateFromString(item)); break;
                case dtSRational: StoreAt(d, at, TTiffLongIntFraction::CreateFromString(item)); break;
                case dtFloat:
                case dtDouble: {
                    auto f = base::TryStrToFloat(base::Trim(item));
                    if (!f) throw base::EConvertError("'" + item + "' is not a valid floating point value");
                    if (m_dataType == dtFloat)
                        StoreAt(d, at, static_cast<float>(*f));
                    else
                        StoreAt(d, at, *f);
                    break;
                }
                // Both types were dealt with by the branches above and can't get here.
                case dtAscii:
                case dtUndefined: break;
            }
        }
    }
    UpdateData(m_dataType, count, bytes.data());
}

// These IDs count as text only for dtByte data in the esGeneral section. The same ID in another
// section, or in a tag without a section, reads and writes as a plain list of byte values.
bool TExifTag::HasWindowsStringData() const {
    return m_dataType == dtByte && m_section && m_section->Kind() == TExifSectionKind::esGeneral &&
           m_id >= 0x9C9B && m_id <= 0x9C9F;
}

// The count is tested before the bytes, since the two-byte marker can only be read if at least two
// elements exist.
bool TExifTag::IsPadding() const {
    return m_id == kPaddingTagID && m_dataType == dtUndefined && m_elementCount > 1 && m_data[0] == 0x1C &&
           m_data[1] == 0xEA;
}

// size is the whole length including the marker. SetID comes first and throws if another tag of
// the section already has the padding ID, before any data is lost.
void TExifTag::SetAsPadding(std::uint32_t size) {
    if (size < 2) size = 2;  // the marker alone takes two bytes
    SetID(kPaddingTagID);
    UpdateData(dtUndefined, size, nullptr);
    // UpdateData with null data may keep old bytes, and it returns at once if type and count
    // already fit, so the content has to be cleared here.
    std::fill(m_data.begin(), m_data.end(), std::uint8_t(0));
    m_data[0] = 0x1C;
    m_data[1] = 0xEA;
    // The marker was written straight into the buffer, so the text cache and the section have to
    // be told separately.
    Changed(TExifTagChangeType::tcData);
}

// Gives the raw 32-bit halves for signed fractions as well, so a numerator of -1 comes back as
// 4294967295. GetSignedFractionValue is the reader that keeps the sign.
TTiffLongWordFraction TExifTag::ReadFraction(std::int32_t index, TTiffLongWordFraction defValue) const {
    if ((m_dataType != dtRational && m_dataType != dtSRational) || !ValidIndex(index)) return defValue;
    return LoadAt<TTiffLongWordFraction>(m_data.data(), static_cast<std::size_t>(index) * 8);
}

// Signed elements come back as their bit pattern without sign extension: -1 in a dtSShort tag
// reads as 65535. Types that are not listed here give the default even for a valid index.
std::uint32_t TExifTag::ReadLongWord(std::int32_t index, std::uint32_t defValue) const {
    if (!ValidIndex(index)) return defValue;
    const auto i = static_cast<std::size_t>(index);
    switch (m_dataType) {
        case dtByte:
        case dtSByte: return m_data[i];
        case dtShort:
        case dtSShort: return LoadAt<std::uint16_t>(m_data.data(), i * 2);
        case dtLong:
        case dtSLong: return LoadAt<std::uint32_t>(m_data.data(), i * 4);
        default: return defValue;
    }
}

std::uint16_t TExifTag::ReadWord(std::int32_t index, std::uint16_t defValue) const {
    // Refused by type and not by value, so even a dtLong element that holds 5 gives the default.
    if (m_dataType == dtLong || m_dataType == dtSLong) return defValue;  // too wide for a word
    return static_cast<std::uint16_t>(ReadLongWord(index, defValue));
}

// ------------------------------------------------------------ TExifSection

TExifSection::TExifSection(TCustomExifData* owner, TExifSectionKind kind) : m_kind(kind), m_owner(owner) {}

// All back pointers are cleared before the first tag is destroyed, so no dying tag still points to
// a section that is being taken apart.
TExifSection::~TExifSection() {
    for (auto it = m_tags.rbegin(); it != m_tags.rend(); ++it) (*it)->m_section = nullptr;
    while (!m_tags.empty()) m_tags.pop_back();
}

// Load errors are reset even if there are no tags. The loop runs backwards so that the erased tag
// is the last one and nothing has to shift, and the guard spans it because every DoDelete reports
// a change.
void TExifSection::Clear() {
    m_loadErrors = {};
    if (m_tags.empty()) return;
    TExifUpdateGuard bracket(m_owner);
    for (int i = Count() - 1; i >= 0; --i) DoDelete(i);
}

TExifSection::TEnumerator::TEnumerator(const TExifSection& section, int index)
    : m_section(&section), m_index(index), m_current(nullptr) {
    // An index outside the list turns into -1, the mark for the end, so an empty section starts
    // out at its end.
    if (m_index >= 0 && m_index < section.Count())
        m_current = &section.Tags(m_index);
    else
        m_index = -1;
}

TExifSection::TEnumerator& TExifSection::TEnumerator::operator++() {
    // Advance only when the current tag is still where it was: when it was
    // deleted, the next tag has moved into its place.
    if (m_index < m_section->Count() && &m_section->Tags(m_index) == m_current) ++m_index;
    // This also covers the deletion of one earlier tag: with the current tag at 3 and tag 1
    // deleted, position 3 already holds the next tag, the addresses differ, and the index stays.
    if (m_index < m_section->Count()) {
        m_current = &m_section->Tags(m_index);
    } else {
        m_index = -1;
        m_current = nullptr;
    }
    return *this;
}

// Only positions are compared, so both enumerators must belong to the same section.
bool TExifSection::TEnumerator::operator!=(const TEnumerator& other) const { return m_index != other.m_index; }

// Returns the first position whose ID is not below the one sought, which is also where a new tag
// has to be inserted. With the IDs 1, 5 and 9, looking for 5 gives position 1 and found, and
// looking for 7 gives position 2 and not found. The result is only right for a sorted list.
int TExifSection::FindIndex(TTiffTagID id, bool& found) const {
    int i = 0;
    const int n = Count();
    while (i < n && m_tags[static_cast<std::size_t>(i)]->ID() < id) ++i;
    found = i < n && m_tags[static_cast<std::size_t>(i)]->ID() == id;
    return i;
}

// Searches by address and not by ID, so it still finds a tag whose ID has just changed and which
// now stands out of order.
int TExifSection::IndexOf(const TExifTag& tag) const {
    for (std::size_t i = 0; i < m_tags.size(); ++i)
        if (m_tags[i].get() == &tag) return static_cast<int>(i);
    return -1;
}

bool TExifSection::Find(TTiffTagID id, TExifTag*& tag) const {
    bool found = false;
    const int i = FindIndex(id, found);
    tag = found ? m_tags[static_cast<std::size_t>(i)].get() : nullptr;
    return found;
}

TExifTag* TExifSection::Find(TTiffTagID id) const {
    TExifTag* tag = nullptr;
    Find(id, tag);
    return tag;
}

// A caller that passes this test may read minElementCount elements without checking the count
// again.
bool TExifSection::TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, std::int32_t minElementCount) const {
    const TExifTag* tag = Find(id);
    return tag && validDataTypes.Contains(tag->DataType()) && tag->ElementCount() >= minElementCount;
}

// The tag leaves the list first but stays alive until ForgetMakerNoteOf has read its ID. Changed
// comes last, when the list no longer shows the tag. An index out of range, such as the -1 of
// IndexOf, is ignored.
void TExifSection::DoDelete(int index) {
    if (index < 0 || index >= Count()) return;
    std::unique_ptr<TExifTag> tag = std::move(m_tags[static_cast<std::size_t>(index)]);
    m_tags.erase(m_tags.begin() + index);
    tag->m_section = nullptr;
    ForgetMakerNoteOf(*tag);
    tag.reset();
    Changed();
}

bool TExifSection::Remove(TTiffTagID id) {
    bool found = false;
    const int i = FindIndex(id, found);
    if (found) DoDelete(i);
    return found;
}

void TExifSection::Remove(std::initializer_list<TTiffTagID> ids) {
    TExifUpdateGuard bracket(m_owner);
    // Going backwards keeps the remaining indexes valid while tags are erased.
    for (int i = Count() - 1; i >= 0; --i)
        if (std::find(ids.begin(), ids.end(), m_tags[static_cast<std::size_t>(i)]->ID()) != ids.end()) DoDelete(i);
}

// Removes the first padding tag it meets and then stops; the result says whether there was one.
bool TExifSection::RemovePaddingTag() {
    for (int i = 0; i < Count(); ++i)
        if (m_tags[static_cast<std::size_t>(i)]->IsPadding()) {
            DoDelete(i);
            return true;
        }
    return false;
}

// The tag is built before it goes into the list, so a bad type or count throws with the section
// unchanged. The returned reference stays good when other tags are added or removed, since the
// list holds pointers and the tag itself doesn't move.
TExifTag& TExifSection::AddTag(TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount) {
    if (!IsExtendable()) throw EIllegalEditOfExifData();
    bool found = false;
    const int i = FindIndex(id, found);
    if (found) throw ETagAlreadyExists(id);
    auto tag = std::make_unique<TExifTag>(this, id, dataType, elementCount);
    TExifTag& result = *tag;
    m_tags.insert(m_tags.begin() + i, std::move(tag));
    Changed();
    return result;
}

// Skips what AddTag does: no duplicate check, no sorted position and no change notice. The section
// takes ownership, and its list may be out of order until SortTags runs.
TExifTag& TExifSection::AppendLoadedTag(std::unique_ptr<TExifTag> tag) {
    tag->m_section = this;
    m_tags.push_back(std::move(tag));
    return *m_tags.back();
}

// Restores the order that FindIndex relies on. If an ID occurs twice, lookups stop at the first of
// the two.
void TExifSection::SortTags() {
    // Stable: of two entries with the same ID in a file, the first stays first.
    std::stable_sort(m_tags.begin(), m_tags.end(), [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
}

// A section of kind esUserDefined records the change for itself but does not pass it on to the
// owner.
void TExifSection::Changed() {
    m_modified = true;
    if (m_owner && m_kind != TExifSectionKind::esUserDefined) m_owner->Changed(this);
}

void TExifSection::CheckTagChange(const TExifTag& tag, TTiffTagID newID, TTiffDataType newDataType,
                                  std::int64_t newElementCount) {
    // A new ID needs an extendable section and must not be in use there, which keeps IDs unique
    // through edits.
    if (newID != tag.ID()) {
        if (!IsExtendable()) throw EIllegalEditOfExifData();
        if (Find(newID)) throw ETagAlreadyExists(newID);
    }
    const std::int64_t newSize = std::max<std::int64_t>(newElementCount, 0) * TiffElementSize(newDataType);
    // Values of up to 4 bytes fit into the TIFF directory entry itself and are always allowed. In
    // a section that can't be extended, a tag that started with 10 bytes may go to 8 but not to
    // 12.
    if (newSize > 4 && newSize > tag.OriginalDataSize() && !IsExtendable()) throw EIllegalEditOfExifData();
    // An ID change away from the maker note; TagChanged covers every change
    // of a tag that is (or becomes) the maker note.
    if (newID != tag.ID()) ForgetMakerNoteOf(tag);
}

// Acts only on the maker note tag of the esDetails section; for other tags, or without an owner,
// the call does nothing.
void TExifSection::ForgetMakerNoteOf(const TExifTag& tag) {
    if (m_kind == TExifSectionKind::esDetails && tag.ID() == kMakerNoteTagID && m_owner) m_owner->ResetMakerNoteType();
}

void TExifSection::TagChanged(TExifTag& tag, TExifTagChangeType kind) {
    // Also reached by edits through MutableData() and Changed().
    ForgetMakerNoteOf(tag);
    if (kind == TExifTagChangeType::tcID) {
        // The tag is taken out before its new place is looked up, because in its old place it
        // breaks the order that FindIndex needs. If ID 1 in the list 1, 5, 9 becomes 7, the search
        // runs over 5, 9 and gives position 1, so the list ends as 5, 7, 9.
        const int from = IndexOf(tag);
        if (from >= 0) {
            std::unique_ptr<TExifTag> moved = std::move(m_tags[static_cast<std::size_t>(from)]);
            m_tags.erase(m_tags.begin() + from);
            bool found = false;
            const int to = FindIndex(moved->ID(), found);
            m_tags.insert(m_tags.begin() + to, std::move(moved));
        }
    }
    Changed();
}

// ---- readers

bool TExifSection::TryGetByteValue(TTiffTagID id, std::int32_t index, std::uint8_t& value) const {
    const TExifTag* tag = Find(id);
    if (!tag || !tag->ValidIndex(index)) return false;
    const TTiffDataType t = tag->DataType();
    if (t != dtByte && t != dtSByte && t != dtUndefined) return false;
    value = tag->Data()[index];
    return true;
}

bool TExifSection::TryGetWordValue(TTiffTagID id, std::int32_t index, std::uint16_t& value) const {
    const TExifTag* tag = Find(id);
    if (!tag || !tag->ValidIndex(index)) return false;
    const TTiffDataType t = tag->DataType();
    // Byte types are widened, but the long types are refused whatever value they hold.
    if (t != dtByte && t != dtSByte && t != dtShort && t != dtSShort) return false;
    value = tag->ReadWord(index, 0);
    return true;
}

bool TExifSection::TryGetLongWordValue(TTiffTagID id, std::int32_t index, std::uint32_t& value) const {
    const TExifTag* tag = Find(id);
    if (!tag || !tag->ValidIndex(index)) return false;
    const TTiffDataType t = tag->DataType();
    // Signed elements arrive as raw bits; GetLongIntValue casts them back to a signed number.
    if (!IsIntegerType(t) && t != dtSLong) return false;
    value = tag->ReadLongWord(index, 0);
    return true;
}

bool TExifSection::TryGetStringValue(TTiffTagID id, std::string& value) const {
    const TExifTag* tag = Find(id);
    // A tag with just the terminator succeeds with an empty text, so the result tells an empty tag
    // text from a missing one.
    if (!tag || tag->DataType() != dtAscii || tag->ElementCount() < 1) return false;
    value = base::AnsiToUtf8(
        std::string_view(reinterpret_cast<const char*>(tag->Data()), static_cast<std::size_t>(tag->ElementCount() - 1)));
    return true;
}

bool TExifSection::TryGetWindowsStringValue(TTiffTagID id, std::string& value) const {
    const TExifTag* tag = Find(id);
    // Needs at least two bytes, enough for one UTF-16 unit. Only the type is checked, not the
    // section kind or the ID range of HasWindowsStringData.
    if (!tag || tag->DataType() != dtByte || tag->ElementCount() <= 1) return false;
    value = DecodeUtf16LE(tag->Data(), static_cast<std::size_t>(tag->ElementCount() / 2));
    return true;
}

// A value outside the limits is replaced by the default and not clamped: with limits 1 to 8, a
// stored 9 gives defValue.
std::uint8_t TExifSection::GetByteValue(TTiffTagID id, std::int32_t index, std::uint8_t defValue,
                                        std::uint8_t minValue, std::uint8_t maxValue) const {
    std::uint8_t v = 0;
    if (!TryGetByteValue(id, index, v) || v < minValue || v > maxValue) return defValue;
    return v;
}

std::uint16_t TExifSection::GetWordValue(TTiffTagID id, std::int32_t index, std::uint16_t defValue,
                                         std::uint16_t minValue, std::uint16_t maxValue) const {
    std::uint16_t v = 0;
    if (!TryGetWordValue(id, index, v) || v < minValue || v > maxValue) return defValue;
    return v;
}

std::int16_t TExifSection::GetSmallIntValue(TTiffTagID id, std::int32_t index, std::int16_t defValue,
                                            std::int16_t minValue, std::int16_t maxValue) const {
    std::uint16_t raw = 0;
    if (!TryGetWordValue(id, index, raw)) return defValue;
    // The cast has to come before the range test, so that a stored 65535 is compared as -1.
    const auto v = static_cast<std::int16_t>(raw);
    return v < minValue || v > maxValue ? defValue : v;
}

TWordTagValue TExifSection::GetWordValue(TTiffTagID id, std::int32_t index) const {
    std::uint16_t v = 0;
    // A missing tag, a wrong type and a bad index all end in the same missing-or-invalid result;
    // the caller can't tell them apart.
    return TryGetWordValue(id, index, v) ? TWordTagValue(v) : TWordTagValue::CreateMissingOrInvalid();
}

TLongWordTagValue TExifSection::GetLongWordValue(TTiffTagID id, std::int32_t index) const {
    std::uint32_t v = 0;
    return TryGetLongWordValue(id, index, v) ? TLongWordTagValue(v) : TLongWordTagValue::CreateMissingOrInvalid();
}

std::uint32_t TExifSection::GetLongWordValue(TTiffTagID id, std::int32_t index, std::uint32_t defValue) const {
    std::uint32_t v = 0;
    return TryGetLongWordValue(id, index, v) ? v : defValue;
}

TLongIntTagValue TExifSection::GetLongIntValue(TTiffTagID id, std::int32_t index) const {
    std::uint32_t v = 0;
    return TryGetLongWordValue(id, index, v) ? TLongIntTagValue(static_cast<std::int32_t>(v))
                                             : TLongIntTagValue::CreateMissingOrInvalid();
}

std::int32_t TExifSection::GetLongIntValue(TTiffTagID id, std::int32_t index, std::int32_t defValue) const {
    std::uint32_t v = 0;
    return TryGetLongWordValue(id, index, v) ? static_cast<std::int32_t>(v) : defValue;
}

TTiffLongWordFraction TExifSection::GetFractionValue(TTiffTagID id, std::int32_t index,
                                                     TTiffLongWordFraction defValue) const {
    const TExifTag* tag = Find(id);
    return tag ? tag->ReadFraction(index, defValue) : defValue;
}

TTiffLongIntFraction TExifSection::GetSignedFractionValue(TTiffTagID id, std::int32_t index,
                                                          TTiffLongIntFraction defValue) const {
    const TExifTag* tag = Find(id);
    // Makes the same checks as ReadFraction but loads the signed form, so that negative parts keep
    // their sign.
    if (!tag || (tag->DataType() != dtRational && tag->DataType() != dtSRational) || !tag->ValidIndex(index))
        return defValue;
    return LoadAt<TTiffLongIntFraction>(tag->Data(), static_cast<std::size_t>(index) * 8);
}

std::string TExifSection::GetStringValue(TTiffTagID id, const std::string& defValue) const {
    std::string v;
    return TryGetStringValue(id, v) ? v : defValue;
}

std::string TExifSection::GetWindowsStringValue(TTiffTagID id, const std::string& defValue) const {
    std::string v;
    return TryGetWindowsStringValue(id, v) ? v : defValue;
}

// The seconds come from the main tag and the fraction from a second tag, which is looked up in the
// esDetails section wherever the main tag lives. A missing or unusable fraction leaves the whole
// seconds standing.
base::TDateTime TExifSection::GetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID,
                                               base::TDateTime defValue) const {
    std::string text;
    base::TDateTime result = 0;
    if (!TryGetStringValue(mainID, text) || !TryParseExifDateTime(text, result)) return defValue;
    if (!m_owner || subSecsID == 0) return result;
    const TExifTag* sub = m_owner->Sections(TExifSectionKind::esDetails).Find(subSecsID);
    if (!sub || sub->DataType() != dtAscii || sub->ElementCount() <= 1) return result;
    // Uses at most three digits and leaves out the terminator. Filling up with zeros on the right
    // treats them as decimals: 5 becomes 500 ms, and 1234 becomes 123 ms.
    const auto take = static_cast<std::size_t>(std::min(sub->ElementCount() - 1, 3));
    std::string digits(reinterpret_cast<const char*>(sub->Data()), take);
    digits.resize(3, '0');
    // A day has 86400000 milliseconds and the date value counts in days, so 500 ms add 500 /
    // 86400000.
    if (auto ms = base::TryStrToInt(digits); ms && *ms >= 0) result += *ms / 86400000.0;
    return result;
}

// ---- writers

TExifTag& TExifSection::SetElementGrowing(TTiffTagID id, TTiffDataType dataType, std::int32_t index,
                                          const void* value) {
    // Writes one element and enlarges the tag if needed, but never shrinks it: index 2 on a tag
    // with one element gives three, the middle one zero. An existing tag of another type is
    // converted by UpdateData first. value must point to one full element of dataType.
    if (index < 0) throw EListError(index);
    TExifTag* tag = Find(id);
    if (tag)
        tag->UpdateData(dataType, std::max<std::int64_t>(std::int64_t(index) + 1, tag->ElementCount()), nullptr);
    else
        tag = &AddTag(id, dataType, std::int64_t(index) + 1);
    const std::uint32_t size = TiffElementSize(dataType);
    // The pointer is taken after the resize, which may have moved the buffer.
    std::uint8_t* at = tag->MutableData() + static_cast<std::size_t>(index) * size;
    // Storing an equal value reports nothing here. A new tag is already zeroed and was reported by
    // AddTag, so writing 0 to it needs no second notice.
    if (std::memcmp(at, value, size) != 0) {
        std::memcpy(at, value, size);
        tag->Changed(TExifTagChangeType::tcData);
    }
    return *tag;
}

TExifTag& TExifSection::SetByteValue(TTiffTagID id, std::int32_t index, std::uint8_t value) {
    return SetElementGrowing(id, dtByte, index, &value);
}

TExifTag& TExifSection::SetWordValue(TTiffTagID id, std::int32_t index, std::uint16_t value) {
    return SetElementGrowing(id, dtShort, index, &value);
}

TExifTag& TExifSection::SetLongWordValue(TTiffTagID id, std::int32_t index, std::uint32_t value) {
    return SetElementGrowing(id, dtLong, index, &value);
}

void TExifSection::StoreFractionValue(TTiffTagID id, std::int32_t index, TTiffDataType dataType,
                                      std::uint64_t packed) {
    // Numerator in the low half, so that memory holds it first.
    std::uint32_t parts[2] = {static_cast<std::uint32_t>(packed), static_cast<std::uint32_t>(packed >> 32)};
    // The pair 0/0 means to remove the element, while 0/5 is an ordinary value. An index that
    // doesn't exist has nothing to remove, so no tag is created for it.
    if (parts[1] == 0 && parts[0] == 0) {
        TExifTag* tag = Find(id);
        if (!tag || index < 0 || index >= tag->ElementCount()) return;
        // Only the last element can be cut off without moving others. Of three elements, 0/0 at
        // index 2 leaves two, while at index 1 it is stored so that the third keeps its index.
        if (index == tag->ElementCount() - 1) {
            // Removing the sole element removes the tag itself, which is destroyed by the call, so
            // the method returns right after.
            if (index == 0)
                tag->Delete();
            else
                tag->SetElementCount(index);
            return;
        }
    }
    SetElementGrowing(id, dataType, index, parts);
}

void TExifSection::SetFractionValue(TTiffTagID id, std::int32_t index, TTiffLongWordFraction value) {
    StoreFractionValue(id, index, dtRational, value.PackedValue());
}

void TExifSection::SetSignedFractionValue(TTiffTagID id, std::int32_t index, TTiffLongIntFraction value) {
    StoreFractionValue(id, index, dtSRational, value.PackedValue());
}

// Empty text removes the tag. The ASCII check, which also applies without an owner, comes before
// AddTag, so refused text leaves no blank tag behind.
void TExifSection::SetStringValue(TTiffTagID id, const std::string& value) {
    if (value.empty()) {
        Remove(id);
        return;
    }
    if ((!m_owner || m_owner->EnforceASCII()) && !IsPlainAscii(value)) throw ENotOnlyASCIIError();
    std::string bytes = base::Utf8ToAnsi(value);
    bytes.push_back('\0');
    const auto count = static_cast<std::int64_t>(bytes.size());
    TExifTag* tag = Find(id);
    if (!tag) tag = &AddTag(id, dtAscii, count);
    tag->UpdateData(dtAscii, count, bytes.data());
}

// The text is stored as UTF-16, so the ASCII rule of SetStringValue doesn't apply. Empty text
// removes the tag here too.
void TExifSection::SetWindowsStringValue(TTiffTagID id, const std::string& value) {
    if (value.empty()) {
        Remove(id);
        return;
    }
    const std::vector<std::uint8_t> bytes = EncodeUtf16LEWithNul(value);
    const auto count = static_cast<std::int64_t>(bytes.size());
    TExifTag* tag = Find(id);
    if (!tag) tag = &AddTag(id, dtByte, count);
    tag->UpdateData(dtByte, count, bytes.data());
}

// Keeps the main tag and its fraction tag in step: a value of 0 removes both. An existing fraction
// tag is rewritten even when precise times are off, as its old digits would otherwise be added to
// the new time.
void TExifSection::SetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID, base::TDateTime value) {
    TExifSection* details =
        m_owner && subSecsID != 0 ? &m_owner->Sections(TExifSectionKind::esDetails) : nullptr;
    TExifTag* sub = details ? details->Find(subSecsID) : nullptr;
    if (value != 0) {
        SetStringValue(mainID, ExifDateTimeText(value));
        if (sub) {
            // SetAsString parses by the current type, so the tag has to be text before the digits
            // are written.
            sub->SetDataType(dtAscii);
            sub->SetAsString(SubSecText(value));
        } else if (details && m_owner->AlwaysWritePreciseTimes()) {
            // Four elements are the three digits and the terminator.
            TExifTag& added = details->AddTag(subSecsID, dtAscii, 4);
            added.SetAsString(SubSecText(value));
        }
    } else {
        Remove(mainID);
        if (sub) sub->Delete();
    }
}

// ------------------------------------------------------------ TExtendableExifSection

TExifTag& TExtendableExifSection::AddOrUpdate(TTiffTagID id, TTiffDataType dataType, std::int64_t elementCount,
                                              const void* data) {
    // data must hold elementCount elements of dataType. If it is null, a new tag gets no content
    // from it, and an existing one keeps what UpdateData can carry over.
    TExifTag* tag = Find(id);
    if (!tag) tag = &Add(id, dataType, elementCount);
    tag->UpdateData(dataType, elementCount, data);
    return *tag;
}

void TExtendableExifSection::Assign(const TExifSection* source) {
    TExifUpdateGuard bracket(Owner());
    Clear();
    if (source) CopyTags(source);
}

// Tags with an ID that is already present are overwritten, and those missing from the source stay,
// so this merges where Assign replaces. Copying a section onto itself is skipped, since UpdateData
// would then copy from the very buffer it resizes.
void TExtendableExifSection::CopyTags(const TExifSection* source) {
    if (!source || source == this) return;
    for (const TExifTag& tag : *source) AddOrUpdate(tag.ID(), tag.DataType(), tag.ElementCount(), tag.Data());
}

}  // namespace metadata

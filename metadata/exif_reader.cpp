#include "metadata/exif_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/exception.h"
#include "base/format.h"
#include "base/text_encoding.h"
#include "metadata/exif_tag_names.h"
#include "metadata/maker_note_lines.h"

namespace metadata {

namespace {

// The usual EXIF block sits right behind the start-of-image marker, so the
// first read normally serves the whole call.
constexpr std::size_t kReadWindow = 64 * 1024;

// Bounds for hostile files: IFD offsets can point back at an IFD being
// walked, sub-IFD pointers can share targets and multiply the walks.
constexpr int kMaxDepth = 8;
constexpr int kMaxWalks = 64;

// Entries may all point at one large value and sub-IFD pointers may share
// a target, so the text made from one segment could grow to gigabytes. A
// real block reads each of its at most 64 KiB of values about once.
constexpr std::uint64_t kMaxValueBytesRead = 4 * 65536;

// Larger UNDEFINED values (maker notes, print settings) are not shown.
constexpr std::uint32_t kMaxUndefinedShown = 300;

// A Nikon maker note's lens type: one BYTE of flags (D, G, VR, ...).
constexpr std::uint16_t kNikonLensTypeTag = 0x0083;

// A read outside the EXIF data; ends the walk of the IFD that made it.
class EExifBounds : public base::Exception {
public:
    using Exception::Exception;
};

enum class TByteOrder { Little, Big };

std::uint16_t Load16(const std::uint8_t* p, TByteOrder order) {
    return order == TByteOrder::Big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                                    : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t Load32(const std::uint8_t* p, TByteOrder order) {
    const std::uint32_t a = Load16(p, order), b = Load16(p + 2, order);
    return order == TByteOrder::Big ? (a << 16 | b) : (b << 16 | a);
}

// TIFF data from one header to the end of the APP1 segment. Positions are
// relative to the header and every read is checked against the segment, in
// 64-bit arithmetic so that no offset or count can wrap.
class TTiffView {
public:
    TTiffView(std::span<const std::uint8_t> data, std::uint64_t origin, TByteOrder order)
        : m_data(data), m_origin(origin), m_order(order) {}

    std::span<const std::uint8_t> Bytes(std::uint64_t pos, std::uint64_t length) const {
        if (pos > m_data.size() || length > m_data.size() - pos)
            throw EExifBounds(base::Format("EXIF data at offset %d (%d bytes) lies outside its segment",
                                           {m_origin + pos, length}));
        return m_data.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(length));
    }
    std::uint16_t U16(std::uint64_t pos) const { return Load16(Bytes(pos, 2).data(), m_order); }
    std::uint32_t U32(std::uint64_t pos) const { return Load32(Bytes(pos, 4).data(), m_order); }

    /// The data behind a nested TIFF header at pos, read in its own order.
    TTiffView Inner(std::uint64_t pos, TByteOrder order) const {
        return TTiffView(Bytes(pos, m_data.size() - std::min<std::uint64_t>(pos, m_data.size())), m_origin + pos,
                         order);
    }

    TByteOrder Order() const { return m_order; }
    /// Where this view starts within the outermost TIFF data.
    std::uint64_t Origin() const { return m_origin; }

private:
    std::span<const std::uint8_t> m_data;
    std::uint64_t m_origin;
    TByteOrder m_order;
};

// The bytes of a JPEG file, from memory or read from disk through one window.
class TJpegSource {
public:
    explicit TJpegSource(std::span<const std::uint8_t> memory) : m_window(memory), m_size(memory.size()) {}

    explicit TJpegSource(std::FILE* file) : m_file(file) {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        }
    }

    /// The bytes [pos, pos + length) as far as the file reaches; shorter at
    /// its end. Valid until the next call.
    std::span<const std::uint8_t> Get(std::uint64_t pos, std::size_t length) {
        if (pos >= m_size) return {};
        const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - pos));
        if (pos < m_windowStart || pos - m_windowStart + available > m_window.size()) Fill(pos, available);
        const std::size_t from = static_cast<std::size_t>(pos - m_windowStart);
        return m_window.subspan(from, std::min(available, m_window.size() - from));
    }

private:
    void Fill(std::uint64_t pos, std::size_t length) {
        m_window = {};
        m_windowStart = pos;
        if (!m_file) return;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, kReadWindow), m_size - pos));
        m_buffer.resize(want);
        if (std::fseek(m_file, static_cast<long>(pos), SEEK_SET) != 0) return;
        const std::size_t got = std::fread(m_buffer.data(), 1, want, m_file);
        m_window = std::span<const std::uint8_t>(m_buffer.data(), got);
    }

    std::FILE* m_file = nullptr;
    std::vector<std::uint8_t> m_buffer;
    std::span<const std::uint8_t> m_window;
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_size = 0;
};

std::string JoinNumbers(std::span<const std::uint8_t> bytes, std::size_t width, std::size_t count,
                        auto&& textOf) {
    std::string text;
    text.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += textOf(bytes.data() + i * width);
    }
    return text;
}

std::string HexPairs(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

bool IsAsciiAlnum(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

std::string MeteringText(const std::string& value) {
    static constexpr const char* kTexts[] = {"",          "average",       "center-weighted avrg.", "spot",
                                             "multispot", "multi-segment", "partial"};
    const auto number = base::TryStrToInt(value);
    if (!number || *number < 0 || *number > 6) return value;
    return kTexts[*number];
}

std::string FlashText(const std::string& value) {
    const auto number = base::TryStrToInt(value);
    if (!number) return value;
    const std::int32_t f = *number;
    if (f == 32) return "no flash function";
    std::string text = (f & 1) ? "fired" : "not fired";
    switch ((f >> 3) & 3) {
        case 1: text += ", compulsory flash"; break;
        case 2: text += ", compulsory flash supressed"; break;
        case 3: text += ", auto mode"; break;
    }
    if (f & 0x40) text += ", red-eye reduction";
    switch ((f >> 1) & 3) {
        case 2: text += ", strobe return light not detected"; break;
        case 3: text += ", strobe return light detected"; break;
    }
    return text;
}

// One call's walk over the IFDs of an EXIF block.
class TExifWalker {
public:
    explicit TExifWalker(base::TStringList& list) : m_list(list) {}

    /// Walks the IFD at offset and the IFDs chained after it; false when any
    /// of them fails. Lines gathered before a failure stay.
    bool ReadIfd(const TTiffView& view, std::uint64_t offset, TIfdKind kind) {
        if (m_walks >= kMaxWalks || m_depth >= kMaxDepth) return false;
        ++m_walks;
        const std::uint64_t key = view.Origin() + offset;
        if (std::find(m_active.begin(), m_active.end(), key) != m_active.end()) return false;
        m_active.push_back(key);
        ++m_depth;
        bool ok = false;
        try {
            ok = WalkIfd(view, offset, kind);
        } catch (const base::Exception&) {
            ok = false;
        }
        --m_depth;
        m_active.pop_back();
        return ok;
    }

    const std::string& Make() const { return m_make; }

private:
    bool WalkIfd(const TTiffView& view, std::uint64_t offset, TIfdKind kind) {
        const std::uint16_t count = view.U16(offset);
        if (kind == TIfdKind::Nikon && count == 0x4E69) return WalkNikonHeader(view, offset);
        return WalkEntries(view, offset + 2, count, kind);
    }

    // A Nikon maker note that starts with "Nikon\0": either an IFD after the
    // ten-byte header, or a TIFF header of its own whose offsets count from it.
    bool WalkNikonHeader(const TTiffView& view, std::uint64_t offset) {
        const std::uint16_t count = view.U16(offset + 8);
        if (count != 0) return WalkEntries(view, offset + 10, count, TIfdKind::Nikon);
        const std::uint64_t header = offset + 10;
        const std::uint16_t mark = view.U16(header);
        TByteOrder order;
        if (mark == 0x4949) order = TByteOrder::Little;
        else if (mark == 0x4D4D) order = TByteOrder::Big;
        else return false;
        const TTiffView inner = view.Inner(header, order);
        if (inner.U16(2) != 42) return false;
        // Whatever follows the inner walk is not an IFD of the maker note, so
        // the walk ends with it.
        return ReadIfd(inner, inner.U32(4), TIfdKind::NikonTiff);
    }

    bool WalkEntries(const TTiffView& view, std::uint64_t first, std::uint16_t count, TIfdKind kind) {
        // The lens type completes the identification in the lens data,
        // wherever the two stand in the directory.
        std::optional<std::uint8_t> lensType;
        if (kind == TIfdKind::NikonTiff)
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t entry = first + 12 * i;
                if (view.U16(entry) == kNikonLensTypeTag && view.U16(entry + 2) == 1 && view.U32(entry + 4) >= 1)
                    lensType = view.Bytes(entry + 8, 1)[0];
            }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = first + 12 * i;
            const std::uint16_t tag = view.U16(entry);
            const std::uint16_t type = view.U16(entry + 2);
            const std::uint32_t n = view.U32(entry + 4);
            const std::uint32_t v = view.U32(entry + 8);
            std::optional<std::string> value = ValueText(view, entry, type, n, v);
            if (!value) return false;
            if (tag == 0x010F && type == 2 && (kind == TIfdKind::Main || kind == TIfdKind::Exif)) m_make = *value;
            switch (tag) {
                case 0x8769: SubIfd(view, v, kind, tag, TIfdKind::Exif); break;
                case 0x8825: SubIfd(view, v, kind, tag, TIfdKind::Gps); break;
                case 0xA005: SubIfd(view, v, kind, tag, TIfdKind::Interop); break;
                case 0x927C: MakerNote(view, v); break;
                default: AddLine(kind, tag, *value, lensType); break;
            }
        }
        const std::uint32_t next = view.U32(first + 12 * static_cast<std::uint64_t>(count));
        if (next > 65535) return false;
        if (next == 0) return true;
        return ReadIfd(view, next, kind);
    }

    void SubIfd(const TTiffView& view, std::uint32_t offset, TIfdKind kind, std::uint16_t tag, TIfdKind subKind) {
        if (ReadIfd(view, offset, subKind)) return;
        std::string unused;
        m_list.push_back(ExifTagName(kind, tag, unused) + "=[ ERROR ]");
    }

    void MakerNote(const TTiffView& view, std::uint32_t offset) {
        // A maker note inside a maker note is hostile, not a camera's data.
        if (m_inMakerNote) return;
        m_inMakerNote = true;
        if (m_make == "Canon" && !ReadIfd(view, offset, TIfdKind::Canon)) m_list.push_back("MakerNote=[ ERROR ]");
        if (m_make == "NIKON CORPORATION") ReadIfd(view, offset, TIfdKind::Nikon);
        m_inMakerNote = false;
    }

    void AddLine(TIfdKind kind, std::uint16_t tag, std::string value, std::optional<std::uint8_t> lensType) {
        const std::string name = ExifTagName(kind, tag, value, lensType);
        if (tag == 0xA002 && (kind == TIfdKind::Main || kind == TIfdKind::Exif)) {
            const auto width = base::TryStrToInt(value);
            if (!width) throw base::EConvertError(base::Format("EXIF width \"%s\" is not a number", {value}));
            m_width = *width;
        }
        switch (tag) {
            case 0x0128:
                if (!value.empty() && value[0] == '2') value = "inch";
                break;
            case 0x829D: value = "F" + FractionToDecimal(value); break;
            case 0x920A: value = FractionToDecimal(value); break;
            case 0x9207: value = MeteringText(value); break;
            case 0x9209: value = FlashText(value); break;
        }
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (!value.empty()) m_list.push_back(name + "=" + value);
        if (name == "Height" && m_width > 0) m_list.push_back(base::Format("Size=%d x %s", {m_width, value}));
    }

    // The value text of an entry; nullopt for a type the reader does not know.
    std::optional<std::string> ValueText(const TTiffView& view, std::uint64_t entry, std::uint16_t type,
                                         std::uint32_t n, std::uint32_t v) {
        const TByteOrder order = view.Order();
        // Values that fit the four-byte field stand in it; others lie at v.
        auto data = [&](std::uint64_t width, std::uint64_t inlineMax) {
            return ValueBytes(view, n <= inlineMax ? entry + 8 : v, n * width);
        };
        switch (type) {
            case 1:
                return JoinNumbers(data(1, 4), 1, n, [](const std::uint8_t* p) { return std::to_string(*p); });
            case 2: {
                std::string raw;
                for (const std::uint8_t b : data(1, 4))
                    if (b >= 0x20) raw += static_cast<char>(b);
                return base::UnknownTextToUtf8(raw);
            }
            case 3:
                return JoinNumbers(data(2, 2), 2, n,
                                   [order](const std::uint8_t* p) { return std::to_string(Load16(p, order)); });
            case 8:
                return JoinNumbers(data(2, 2), 2, n, [order](const std::uint8_t* p) {
                    return std::to_string(static_cast<std::int16_t>(Load16(p, order)));
                });
            case 4:
                if (n <= 1) return std::to_string(v);
                return JoinNumbers(ValueBytes(view, v, 4ull * n), 4, n,
                                   [order](const std::uint8_t* p) { return std::to_string(Load32(p, order)); });
            case 9:
                if (n <= 1) return std::to_string(static_cast<std::int32_t>(v));
                return JoinNumbers(ValueBytes(view, v, 4ull * n), 4, n, [order](const std::uint8_t* p) {
                    return std::to_string(static_cast<std::int32_t>(Load32(p, order)));
                });
            case 5:
                return JoinNumbers(ValueBytes(view, v, 8ull * n), 8, n, [order](const std::uint8_t* p) {
                    return std::to_string(Load32(p, order)) + "/" + std::to_string(Load32(p + 4, order));
                });
            case 10:
                return JoinNumbers(ValueBytes(view, v, 8ull * n), 8, n, [order](const std::uint8_t* p) {
                    return std::to_string(static_cast<std::int32_t>(Load32(p, order))) + "/" +
                           std::to_string(static_cast<std::int32_t>(Load32(p + 4, order)));
                });
            case 7: {
                if (n == 0 || n > kMaxUndefinedShown) return std::string();
                const auto bytes = data(1, 4);
                if (std::all_of(bytes.begin(), bytes.end(), IsAsciiAlnum))
                    return std::string(bytes.begin(), bytes.end());
                return HexPairs(bytes);
            }
            default: return std::nullopt;
        }
    }

    // The bytes of a value, counted against the call's budget: once the call
    // has read more than any real block holds, the current IFD ends.
    std::span<const std::uint8_t> ValueBytes(const TTiffView& view, std::uint64_t pos, std::uint64_t length) {
        const std::span<const std::uint8_t> bytes = view.Bytes(pos, length);
        m_valueBytesRead += length;
        if (m_valueBytesRead > kMaxValueBytesRead)
            throw EExifBounds(base::Format("EXIF values read exceed %d bytes; the block repeats itself",
                                           {kMaxValueBytesRead}));
        return bytes;
    }

    base::TStringList& m_list;
    std::uint64_t m_valueBytesRead = 0;
    std::string m_make;     // the camera make of tag 010F, as read
    std::int32_t m_width = 0;  // the pixel width of tag A002, for the Size line
    std::vector<std::uint64_t> m_active;  // IFDs being walked, by position
    int m_walks = 0;
    int m_depth = 0;
    bool m_inMakerNote = false;
};

std::uint16_t BigEndian16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool ReadExif(TJpegSource& source, base::TStringList& list) {
    const auto soi = source.Get(0, 2);
    if (soi.size() < 2 || BigEndian16(soi) != 0xFFD8) return false;

    // Walk the marker chain up to the first APP1 segment that holds EXIF:
    // an XMP packet (also APP1) may stand before it, and taking that for the
    // EXIF block would leave a turned photo unturned. Every step moves
    // forward by at least four bytes, so the walk ends at the end of the file.
    static constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
    std::uint64_t pos = 2;
    std::uint16_t length = 0;
    for (;;) {
        const auto marker = source.Get(pos, 4);
        if (marker.size() < 2 || marker[0] != 0xFF || marker[1] == 0xD9 || marker[1] == 0xDA) return false;
        if (marker.size() < 4) return false;
        length = BigEndian16(marker.subspan(2));
        if (marker[1] == 0xE1 && length >= 8) {
            // The segment holds its length word, "Exif", two zero bytes and the TIFF data.
            const auto head = source.Get(pos + 4, 6);
            if (head.size() < 6) return false;
            if (std::equal(head.begin(), head.end(), std::begin(kExifId))) break;
        }
        pos += 4 + static_cast<std::uint16_t>(length - 2);
    }

    const auto tiff = source.Get(pos + 10, length - 8u);
    if (tiff.size() < 8) return false;
    TByteOrder order;
    if (tiff[0] == 'I' && tiff[1] == 'I') order = TByteOrder::Little;
    else if (tiff[0] == 'M' && tiff[1] == 'M') order = TByteOrder::Big;
    else return false;
    const TTiffView view(tiff, 0, order);
    if (view.U16(2) != 42) return false;

    const std::size_t firstLine = list.size();
    TExifWalker walker(list);
    if (!walker.ReadIfd(view, view.U32(4), TIfdKind::Main)) return false;
    if (walker.Make() == "Canon") AddCanonLines(list);
    // Only this call's lines: a caller's own lines are none of our business.
    const auto removed = std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(firstLine), list.end(),
                                        [](const std::string& line) {
                                            return line.starts_with("CanonTag") || line.starts_with("UserComment") ||
                                                   line.starts_with("Tag ");
                                        });
    list.erase(removed, list.end());
    return true;
}

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::optional<std::uint64_t> DigitRun(std::string_view text) {
    std::uint64_t value = 0;
    int digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') continue;
        if (++digits > 18) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
}

}  // namespace

bool ReadExifInfo(const std::string& fileName, base::TStringList& list) {
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) return false;
    TJpegSource source(file.get());
    return ReadExif(source, list);
}

bool ReadExifInfoFromMemory(std::span<const std::uint8_t> jpeg, base::TStringList& list) {
    TJpegSource source(jpeg);
    return ReadExif(source, list);
}

std::string SimplifyFraction(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::string(text);
    const auto a32 = base::TryStrToInt(text.substr(0, slash));
    const auto b32 = base::TryStrToInt(text.substr(slash + 1));
    if (!a32 || !b32 || *b32 == 0) return std::string(text);
    // 64 bits: the smallest 32-bit number divided by -1 does not fit 32.
    const std::int64_t a = *a32, b = *b32;
    if (b == 1) return std::to_string(a);
    if (a == 1) return std::string(text);
    if (a % b == 0) return std::to_string(a / b);
    if (a != 0 && b % a == 0) return "1/" + std::to_string(b / a);
    return std::string(text);
}

std::string FractionToDecimal(std::string_view text) {
    const auto slash = text.find('/');
    const std::string_view numeratorText = text.substr(0, slash);
    std::string_view denominatorText;
    if (slash != std::string_view::npos) {
        denominatorText = text.substr(slash + 1);
        denominatorText = denominatorText.substr(0, denominatorText.find('/'));
    }
    const auto numerator = DigitRun(numeratorText);
    const auto denominator = DigitRun(denominatorText);
    if (!numerator || !denominator)
        throw base::EConvertError(base::Format("\"%s\" is not a fraction", {text}));
    const double quotient =
        static_cast<double>(*numerator) / static_cast<double>(*denominator == 0 ? 1 : *denominator);
    std::string result = base::FormatFixed(quotient, 5, false);
    if (result.size() < 8) result.insert(0, 8 - result.size(), ' ');
    while (result.size() >= 4 && result.back() == '0') result.pop_back();
    if (!result.empty() && result.back() == '.') result.pop_back();
    return base::Trim(result);
}

}  // namespace metadata

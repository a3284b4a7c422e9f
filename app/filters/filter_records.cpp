/*
 * Turns filter settings into compact byte records and back. A record is the low byte of the filter
 * id, a zero byte and then the fields its catalogue row calls for, all little-endian. One field
 * list, Fields, drives both directions: CreateFromArray runs it over a TRecordCursor and then
 * pulls the values into range, while Encode runs it over a TRecordWriter for SaveDataToArray and
 * RecordSize. Records carry no total length, so ReadFilterRecords finds the next one only by
 * decoding the current one.
 */
#include "app/filters/filter_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text_encoding.h"

namespace app {

namespace {

// Reads little-endian fields of one record; a field that would pass the end
// of the area makes the whole record unreadable.
class TRecordCursor {
public:
    TRecordCursor(std::span<const std::uint8_t> data, std::size_t pos) : m_data(data), m_pos(pos) {}

    // The position is compared first because the subtraction is unsigned: with a position past the
    // end it would wrap to a huge number and let the read through.
    bool Has(std::size_t n) const { return m_pos <= m_data.size() && n <= m_data.size() - m_pos; }
    std::uint8_t U8() {
        Need(1);
        return m_data[m_pos++];
    }
    std::int16_t I16() {
        Need(2);
        // Bytes 9C FF combine to FF9C, which is 65436 unsigned and -100 once returned as signed.
        const auto v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return static_cast<std::int16_t>(v);
    }
    std::uint32_t U32() {
        Need(4);
        std::uint32_t v = 0;
        // Starts at the highest byte, so each shift makes room for the next lower one: bytes 01 02
        // 00 00 give 2 * 256 + 1 = 513.
        for (int i = 3; i >= 0; --i) v = (v << 8) | m_data[m_pos + static_cast<std::size_t>(i)];
        m_pos += 4;
        return v;
    }
    float F32() {
        const std::uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string Bytes(std::size_t n) {
        Need(n);
        std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
        m_pos += n;
        return s;
    }
    std::size_t Pos() const { return m_pos; }

    // Thrown when a read would pass the end or a name length is negative; CreateFromArray catches
    // it and gives up the record.
    struct TCutOff {};

private:
    void Need(std::size_t n) const {
        if (!Has(n)) throw TCutOff{};
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos;
};

class TRecordWriter {
public:
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void I16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        m_bytes.push_back(static_cast<std::uint8_t>(u));
        m_bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void F32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    void Bytes(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    const std::vector<std::uint8_t>& Result() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::int16_t Clamp16(std::int16_t v, std::int16_t lo, std::int16_t hi) { return std::clamp(v, lo, hi); }

// The fields of the record in their stored order, one function for both
// directions so the reader and the writer cannot disagree.
template <class Io, class Data>
void Fields(Io& io, const TCustomFilterType& row, Data& d) {
    // The order and widths here are the stored format, so moving or resizing a field misreads
    // existing records. A centre focus record, for instance, is 2 id bytes, 2 of intensity and 3 *
    // 2 of position and size, 10 in all.
    if (HasIntensity(row)) io.I16(d.intensity);
    if (row.tp == TFilterKind::SimpleFrame) {
        io.U8(d.frametype);
        io.U32(d.color);
        io.I32(d.width);
    }
    if (row.tp == TFilterKind::TemplateFrame) {
        io.Name(d.template_name);
        io.I16(d.tolerance);
        io.Bool(d.centeronly);
    }
    if (row.tp == TFilterKind::PositionAndSize || row.tp == TFilterKind::CenterFocus) {
        io.I16(d.PosH);
        io.I16(d.PosV);
        io.I16(d.SizHV);
    }
    if (row.tp == TFilterKind::Rotate) {
        io.F32(d.angle);
        io.I16(d.rotnum);
    }
}

// Reading side of Fields: each method overwrites the field it gets by reference. TWriteFields
// mirrors the method names, so a field type added to one needs its counterpart in the other.
struct TReadFields {
    TRecordCursor& c;
    void I16(std::int16_t& v) { v = c.I16(); }
    void U8(std::uint8_t& v) { v = c.U8(); }
    void U32(std::uint32_t& v) { v = c.U32(); }
    void I32(std::int32_t& v) { v = static_cast<std::int32_t>(c.U32()); }
    void F32(float& v) { v = c.F32(); }
    void Bool(bool& v) { v = c.U8() != 0; }
    void Name(std::string& v) {
        const std::int16_t n = c.I16();
        if (n < 0) throw TRecordCursor::TCutOff{};  // no length can be negative
        // One byte per character in the ANSI code page.
        v = base::AnsiToUtf8(c.Bytes(static_cast<std::size_t>(n)));
    }
};

struct TWriteFields {
    TRecordWriter& w;
    void I16(std::int16_t v) { w.I16(v); }
    void U8(std::uint8_t v) { w.U8(v); }
    void U32(std::uint32_t v) { w.U32(v); }
    void I32(std::int32_t v) { w.U32(static_cast<std::uint32_t>(v)); }
    void F32(float v) { w.F32(v); }
    void Bool(bool v) { w.U8(v ? 1 : 0); }
    void Name(const std::string& v) {
        // The reader maps each byte through the ANSI code page, so the name
        // is written in it: every character the code page holds survives.
        const std::string bytes = base::Utf8ToAnsi(v).substr(0, kMaxTemplateNameBytes);
        // The name is cut after conversion and before its length is taken, so the prefix counts
        // exactly the bytes that follow.
        w.I16(static_cast<std::int16_t>(bytes.size()));
        w.Bytes(bytes);
    }
};

// Stored values are brought into the ranges the filters can use: the
// intensity feeds an exponential, the sizes allocate and the counts loop.
void KeepInRange(const TCustomFilterType& row, TCustomFilterData& d) {
    // These clamps run for every row, even on fields the record did not hold; SizHV waits for the
    // row because its range differs by filter.
    d.intensity = Clamp16(d.intensity, -100, 100);
    d.width = std::clamp(d.width, 0, 100);
    d.tolerance = Clamp16(d.tolerance, 0, 300);
    d.PosH = Clamp16(d.PosH, -100, 100);
    d.PosV = Clamp16(d.PosV, -100, 100);
    if (row.tp == TFilterKind::PositionAndSize) d.SizHV = Clamp16(d.SizHV, 1, 1000);
    if (row.tp == TFilterKind::CenterFocus) d.SizHV = Clamp16(d.SizHV, 1, 50);
    if (row.tp == TFilterKind::Rotate) {
        // The finite check comes first because clamp would hand a NaN back unchanged.
        d.angle = std::isfinite(d.angle) ? std::clamp(d.angle, -180.0f, 180.0f) : 0.0f;
        d.rotnum = Clamp16(d.rotnum, 1, 100);
    }
}

std::vector<std::uint8_t> Encode(const TCustomFilterData& d) {
    TRecordWriter w;
    // A negative id yields no bytes, which SaveDataToArray takes as failure and RecordSize reports
    // as 0.
    if (d.id < 0) return {};
    w.U8(static_cast<std::uint8_t>(d.id));
    w.U8(0);
    if (const TCustomFilterType* row = d.FilterType()) {
        TWriteFields io{w};
        Fields(io, *row, d);
    }
    return w.Result();
}

}  // namespace

// The answer decides whether a record holds two intensity bytes, so changing it for an existing
// row shifts every later field of stored records.
bool HasIntensity(const TCustomFilterType& row) {
    switch (row.tp) {
        case TFilterKind::Kernel3x3:
        case TFilterKind::Kernel5x5: return row.id != 42;  // "Negative" takes no parameter
        case TFilterKind::BlackAndWhite:
        case TFilterKind::AgedNewspaper:
        case TFilterKind::CenterFocus:
        case TFilterKind::SimpleFrame: return true;
        default: return false;
    }
}

std::optional<TCustomFilterData> TCustomFilterData::CreateFromArray(std::span<const std::uint8_t> Data,
                                                                    std::size_t& Pos) {
    TRecordCursor c(Data, Pos);
    TCustomFilterData d;
    try {
        d.id = c.U8();
        c.U8();  // the id's high byte, always 0
        // An id without a row has no known fields: the result then carries just the id, and Pos
        // moves by 2.
        if (const TCustomFilterType* row = d.FilterType()) {
            d.filter_descr = std::string(row->name);
            TReadFields io{c};
            Fields(io, *row, d);
            KeepInRange(*row, d);
        }
    } catch (const TRecordCursor::TCutOff&) {
        // Moving to the end stops a caller's walk, since nothing after a cut-off record can be
        // located.
        Pos = Data.size();
        return std::nullopt;
    }
    Pos = c.Pos();
    return d;
}

bool TCustomFilterData::SaveDataToArray(std::span<std::uint8_t> Data, std::size_t& Pos) const {
    const std::vector<std::uint8_t> bytes = Encode(*this);
    // Checked before anything is written, so on failure both Data and Pos stay as they were.
    if (bytes.empty() || Pos > Data.size() || bytes.size() > Data.size() - Pos) return false;
    std::copy(bytes.begin(), bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(Pos));
    Pos += bytes.size();
    return true;
}

// Encodes the whole record to measure it, so the size matches what SaveDataToArray writes,
// variable-length name included.
std::size_t TCustomFilterData::RecordSize() const { return Encode(*this).size(); }

std::string TCustomFilterData::GetFilterDescription(const TTranslateFunc& translate) {
    const TCustomFilterType* row = FilterType();
    // The result is also kept in filter_descr, replacing the untranslated name set on reading; an
    // empty translate function leaves the catalogue name.
    filter_descr = row == nullptr ? "???" : translate ? translate(row->name) : std::string(row->name);
    return filter_descr;
}

std::vector<TCustomFilterData> ReadFilterRecords(std::span<const std::uint8_t> Data, std::size_t* unknownIds) {
    std::vector<TCustomFilterData> filters;
    std::size_t unknown = 0;
    std::size_t pos = 0;
    // Every record moves pos by at least 2 bytes, so the walk ends.
    while (pos < Data.size()) {
        std::optional<TCustomFilterData> d = TCustomFilterData::CreateFromArray(Data, pos);
        // A cut-off record ends the walk, but the filters read before it are still returned.
        if (!d) break;
        if (d->FilterType() == nullptr)
            ++unknown;
        else
            filters.push_back(std::move(*d));
    }
    if (unknownIds != nullptr) *unknownIds = unknown;
    return filters;
}

bool IsPlainTemplateName(const std::string& name) {
    // TemplateFrame appends the name to the frames folder, so separators and dot names, which
    // could lead to another directory, are refused.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace app

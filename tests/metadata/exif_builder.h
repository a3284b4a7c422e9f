#pragma once

// Builds TIFF/EXIF blocks and JPEG files around them for the reader's tests:
// well-formed IFDs from typed entries, plus raw entries, raw links and blobs
// for the hostile cases.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace exiftest {

using Bytes = std::vector<std::uint8_t>;

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : m_big(bigEndian) { m_ifds.emplace_back(); }

    /// A further IFD, answered by its index; IFD 0 exists from the start.
    int AddIfd() {
        m_ifds.emplace_back();
        return static_cast<int>(m_ifds.size()) - 1;
    }

    TiffBuilder& Byte(int ifd, std::uint16_t tag, const Bytes& values) { return Data(ifd, tag, 1, values.size(), values); }
    TiffBuilder& Ascii(int ifd, std::uint16_t tag, const std::string& text, bool terminate = true) {
        Bytes data(text.begin(), text.end());
        if (terminate) data.push_back(0);
        return Data(ifd, tag, 2, data.size(), data);
    }
    TiffBuilder& Short(int ifd, std::uint16_t tag, const std::vector<std::uint16_t>& values, std::uint16_t type = 3) {
        Bytes data;
        for (auto v : values) Put16(data, v);
        return Data(ifd, tag, type, values.size(), data);
    }
    TiffBuilder& Long(int ifd, std::uint16_t tag, const std::vector<std::uint32_t>& values, std::uint16_t type = 4) {
        Bytes data;
        for (auto v : values) Put32(data, v);
        return Data(ifd, tag, type, values.size(), data);
    }
    TiffBuilder& Rational(int ifd, std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values,
                          std::uint16_t type = 5) {
        Bytes data;
        for (auto [n, d] : values) {
            Put32(data, n);
            Put32(data, d);
        }
        return Data(ifd, tag, type, values.size(), data);
    }
    TiffBuilder& Undefined(int ifd, std::uint16_t tag, const Bytes& bytes) { return Data(ifd, tag, 7, bytes.size(), bytes); }

    /// An entry written as given: no data, the value field holds value.
    TiffBuilder& Raw(int ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        m_ifds[ifd].entries.push_back({tag, type, count, {}, value, -1, false});
        return *this;
    }
    /// An entry whose value field is the offset of another IFD.
    TiffBuilder& Pointer(int ifd, std::uint16_t tag, int target, std::uint16_t type = 4, std::uint32_t count = 1) {
        m_ifds[ifd].entries.push_back({tag, type, count, {}, 0, target, false});
        return *this;
    }
    /// The next-IFD link of ifd: another IFD, or a raw offset.
    TiffBuilder& Next(int ifd, int target) {
        m_ifds[ifd].next = target;
        return *this;
    }
    TiffBuilder& NextRaw(int ifd, std::uint32_t offset) {
        m_ifds[ifd].nextRaw = offset;
        m_ifds[ifd].next = -2;
        return *this;
    }

    /// The TIFF block: header, then each IFD followed by its out-of-line data.
    Bytes Build() const {
        // First pass: where every IFD and every value lands.
        std::vector<std::uint32_t> ifdOffsets;
        std::vector<std::vector<std::uint32_t>> dataOffsets;
        std::uint32_t pos = 8;
        for (const auto& ifd : m_ifds) {
            ifdOffsets.push_back(pos);
            pos += 2 + 12 * static_cast<std::uint32_t>(ifd.entries.size()) + 4;
            dataOffsets.emplace_back();
            for (const auto& e : ifd.entries) {
                dataOffsets.back().push_back(pos);
                if (e.data.size() > 4) pos += static_cast<std::uint32_t>((e.data.size() + 1) & ~std::size_t(1));
            }
        }
        Bytes out;
        out.push_back(m_big ? 'M' : 'I');
        out.push_back(m_big ? 'M' : 'I');
        Put16(out, 42);
        Put32(out, ifdOffsets[0]);
        for (std::size_t i = 0; i < m_ifds.size(); ++i) {
            const auto& ifd = m_ifds[i];
            Put16(out, static_cast<std::uint16_t>(ifd.entries.size()));
            for (std::size_t k = 0; k < ifd.entries.size(); ++k) {
                const auto& e = ifd.entries[k];
                Put16(out, e.tag);
                Put16(out, e.type);
                Put32(out, e.count);
                if (e.target >= 0) Put32(out, ifdOffsets[e.target]);
                else if (!e.hasData) Put32(out, e.value);
                else if (e.data.size() > 4) Put32(out, dataOffsets[i][k]);
                else {
                    Bytes field = e.data;
                    field.resize(4, 0);
                    out.insert(out.end(), field.begin(), field.end());
                }
            }
            Put32(out, ifd.next == -2 ? ifd.nextRaw : ifd.next >= 0 ? ifdOffsets[ifd.next] : 0);
            for (const auto& e : ifd.entries) {
                if (!e.hasData || e.data.size() <= 4) continue;
                out.insert(out.end(), e.data.begin(), e.data.end());
                if (e.data.size() % 2) out.push_back(0);
            }
        }
        return out;
    }

    void Put16(Bytes& out, std::uint16_t v) const {
        if (m_big) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    void Put32(Bytes& out, std::uint32_t v) const {
        if (m_big) {
            Put16(out, std::uint16_t(v >> 16));
            Put16(out, std::uint16_t(v));
        } else {
            Put16(out, std::uint16_t(v));
            Put16(out, std::uint16_t(v >> 16));
        }
    }

private:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        Bytes data;
        std::uint32_t value;
        int target;
        bool hasData;
    };
    struct Ifd {
        std::vector<Entry> entries;
        int next = -1;
        std::uint32_t nextRaw = 0;
    };

    TiffBuilder& Data(int ifd, std::uint16_t tag, std::uint16_t type, std::size_t count, const Bytes& data) {
        m_ifds[ifd].entries.push_back({tag, type, static_cast<std::uint32_t>(count), data, 0, -1, true});
        return *this;
    }

    bool m_big;
    std::vector<Ifd> m_ifds;
};

/// A 1x1 grey baseline JPEG, JFIF header included.
inline Bytes TinyJpeg() {
    return {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
            0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12,
            0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d,
            0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51,
            0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff,
            0xc0, 0x00, 0x0b, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0xc4,
            0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x1f, 0xff, 0xd9};
}

/// A JPEG marker segment: FF, the marker, the length and the payload.
inline Bytes Segment(std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes out{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

/// An APP1 EXIF segment holding the TIFF block.
inline Bytes ExifSegment(const Bytes& tiff) {
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return Segment(0xE1, payload);
}

/// The tiny JPEG with the given segments right after its start-of-image marker.
inline Bytes JpegWith(const std::vector<Bytes>& segments) {
    const Bytes tiny = TinyJpeg();
    Bytes out(tiny.begin(), tiny.begin() + 2);
    for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), tiny.begin() + 2, tiny.end());
    return out;
}

/// The tiny JPEG carrying the TIFF block as its EXIF segment.
inline Bytes JpegWithExif(const Bytes& tiff) { return JpegWith({ExifSegment(tiff)}); }

}  // namespace exiftest

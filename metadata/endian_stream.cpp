/*
 * Reads and writes numbers and text on a stream in a chosen byte order, whatever mix of calls the
 * caller makes. Multi-byte reads pass through ReadOrdered: the Try functions hand its false on to
 * the caller, while the plain ones go through ReadOrRaise and turn it into an EStreamError.
 * Numbers of several bytes are written through WriteOrdered, and UTF-16 text orders its own units.
 * Nothing is kept between calls except the position of the stream itself.
 */
#include "metadata/endian_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "base/exception.h"
#include "base/strings.h"
#include "base/text_encoding.h"

namespace metadata {
namespace {

[[noreturn]] void ReadError() { throw base::EStreamError("Stream read error"); }

// Reads count bytes and reverses them for big-endian data, so that a
// little-endian host sees the value; answers false on a short read.
bool ReadOrdered(base::TStream& stream, TEndianness endianness, void* value, int count) {
    auto* bytes = static_cast<std::uint8_t*>(value);
    // A short read leaves before the reversal, so value may then hold a few raw bytes and must not
    // be used.
    if (stream.Read(bytes, count) != count) return false;
    if (endianness == TEndianness::BigEndian) std::reverse(bytes, bytes + count);
    return true;
}

template <typename T>
T ReadOrRaise(base::TStream& stream, TEndianness endianness) {
    // The size of T decides how many bytes are taken, so T has to be a plain number whose width
    // equals its width in the stream.
    T value{};
    if (!ReadOrdered(stream, endianness, &value, sizeof(T))) ReadError();
    return value;
}

void WriteOrdered(base::TStream& stream, TEndianness endianness, const void* value, int count) {
    // Eight bytes fit the widest number written here, a double; a larger count would overrun the
    // array. Reversing this copy leaves the caller's value alone: 0x0102 lies in memory as 02 01
    // and goes out big-endian as 01 02.
    std::uint8_t bytes[8];
    std::memcpy(bytes, value, static_cast<std::size_t>(count));
    if (endianness == TEndianness::BigEndian) std::reverse(bytes, bytes + count);
    stream.WriteBuffer(bytes, count);
}

// Only big-endian data is reversed above. On a big-endian host both orders would come out swapped,
// so the build stops there.
static_assert(std::endian::native == std::endian::little, "byte-order helpers assume a little-endian host");

}  // namespace

std::uint8_t ReadByte(base::TStream& stream) {
    std::uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) ReadError();
    return b;
}

bool TryReadWord(base::TStream& stream, TEndianness endianness, std::uint16_t& value) {
    return ReadOrdered(stream, endianness, &value, 2);
}

bool TryReadLongInt(base::TStream& stream, TEndianness endianness, std::int32_t& value) {
    return ReadOrdered(stream, endianness, &value, 4);
}

bool TryReadLongWord(base::TStream& stream, TEndianness endianness, std::uint32_t& value) {
    return ReadOrdered(stream, endianness, &value, 4);
}

std::uint16_t ReadWord(base::TStream& stream, TEndianness endianness) {
    return ReadOrRaise<std::uint16_t>(stream, endianness);
}

std::int32_t ReadLongInt(base::TStream& stream, TEndianness endianness) {
    return ReadOrRaise<std::int32_t>(stream, endianness);
}

std::uint32_t ReadLongWord(base::TStream& stream, TEndianness endianness) {
    return ReadOrRaise<std::uint32_t>(stream, endianness);
}

double ReadDouble(base::TStream& stream, TEndianness endianness) { return ReadOrRaise<double>(stream, endianness); }

bool CheckSignature(base::TStream& stream, const void* signature, int length) {
    // The clamp keeps the read inside the buffer. A signature longer than 255 bytes is judged by
    // its first 255.
    length = std::clamp(length, 0, 255);
    std::uint8_t buffer[255];
    std::int64_t got = stream.Read(buffer, length);
    if (got == length && std::memcmp(buffer, signature, static_cast<std::size_t>(length)) == 0) return true;
    // Steps back by what was really read, not by length: if 3 of 8 bytes arrived, the stream moves
    // back 3.
    if (got > 0) stream.Seek(-got, 1);
    return false;
}

void WriteByte(base::TStream& stream, std::uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteWord(base::TStream& stream, std::uint16_t value, TEndianness endianness) {
    WriteOrdered(stream, endianness, &value, 2);
}

void WriteLongInt(base::TStream& stream, std::int32_t value, TEndianness endianness) {
    WriteOrdered(stream, endianness, &value, 4);
}

void WriteLongWord(base::TStream& stream, std::uint32_t value, TEndianness endianness) {
    WriteOrdered(stream, endianness, &value, 4);
}

void WriteDouble(base::TStream& stream, TEndianness endianness, double value) {
    WriteOrdered(stream, endianness, &value, 8);
}

void WriteUTF16Text(base::TStream& stream, std::string_view text, bool bigEndian) {
    std::u16string units = base::Utf8ToUtf16(text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Each unit is split by value, so the host's own order plays no part: 0x0041 gives 00 41
        // big-endian and 41 00 little-endian. A character above U+FFFF is two units, each ordered
        // by itself, high surrogate first.
        auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
        bytes.push_back(bigEndian ? hi : lo);
        bytes.push_back(bigEndian ? lo : hi);
    }
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void WriteRawBytes(base::TStream& stream, std::string_view text) {
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void WriteUTF8Text(base::TStream& stream, std::string_view text) { WriteRawBytes(stream, text); }

void WriteFormattedText(base::TStream& stream, std::string_view format,
                        std::initializer_list<base::FormatArg> args) {
    WriteUTF8Text(stream, base::Format(format, args));
}

std::int32_t SwapLongInt(std::int32_t value) {
    // Goes through the unsigned type so that the bit pattern is swapped without sign trouble: 1
    // becomes 0x01000000, which is 16777216.
    return static_cast<std::int32_t>(SwapLongWord(static_cast<std::uint32_t>(value)));
}

std::uint32_t SwapLongWord(std::uint32_t value) { return __builtin_bswap32(value); }

double SwapDouble(double value) {
    return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
}

namespace detail {

bool ParseDecimal(std::string_view text, std::int64_t minimum, std::int64_t maximum, std::int64_t& value) {
    std::optional<std::int64_t> v = base::TryStrToInt64(text);
    // Both limits are allowed values. On failure value stays untouched; with a maximum of 65535,
    // "65535" passes and "70000" does not.
    if (!v || *v < minimum || *v > maximum) return false;
    value = *v;
    return true;
}

}  // namespace detail
}  // namespace metadata

#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/stream.h"

namespace metadata {

/// Byte order of multi-byte values: least significant byte first
/// (SmallEndian) or most significant first (BigEndian).
enum class TEndianness { SmallEndian, BigEndian };

/// A read-only stream over memory that the caller owns and keeps alive.
/// Writing stores nothing and answers 0.
class TUserMemoryStream : public base::TReadOnlyMemoryStream {
public:
    TUserMemoryStream(const void* memory, std::int64_t size)
        : base::TReadOnlyMemoryStream(memory && size > 0 ? std::span(static_cast<const std::uint8_t*>(memory),
                                                                     static_cast<std::size_t>(size))
                                                         : std::span<const std::uint8_t>()),
          m_memory(static_cast<const std::uint8_t*>(memory)) {}
    explicit TUserMemoryStream(std::span<const std::uint8_t> data)
        : base::TReadOnlyMemoryStream(data), m_memory(data.data()) {}

    /// The memory the stream reads from.
    const std::uint8_t* Memory() const { return m_memory; }

private:
    const std::uint8_t* m_memory;
};

/// One byte; raises EStreamError ("Stream read error") at the end.
std::uint8_t ReadByte(base::TStream& stream);
/// Two bytes in the given order; false (value unspecified) on a short read.
bool TryReadWord(base::TStream& stream, TEndianness endianness, std::uint16_t& value);
/// Like TryReadWord but raises EStreamError on a short read.
std::uint16_t ReadWord(base::TStream& stream, TEndianness endianness);
bool TryReadLongInt(base::TStream& stream, TEndianness endianness, std::int32_t& value);
std::int32_t ReadLongInt(base::TStream& stream, TEndianness endianness);
bool TryReadLongWord(base::TStream& stream, TEndianness endianness, std::uint32_t& value);
std::uint32_t ReadLongWord(base::TStream& stream, TEndianness endianness);
/// An IEEE double of 8 bytes in the given order; raises on a short read.
double ReadDouble(base::TStream& stream, TEndianness endianness);

/// True when the next bytes equal the signature (at most 255 bytes), the
/// stream then standing after them; otherwise the stream goes back to where
/// it was and the answer is false.
bool CheckSignature(base::TStream& stream, const void* signature, int length);

// Writers raise EStreamError ("Stream write error") when not every byte
// could be written.
void WriteByte(base::TStream& stream, std::uint8_t value);
void WriteWord(base::TStream& stream, std::uint16_t value, TEndianness endianness);
void WriteLongInt(base::TStream& stream, std::int32_t value, TEndianness endianness);
void WriteLongWord(base::TStream& stream, std::uint32_t value, TEndianness endianness);
void WriteDouble(base::TStream& stream, TEndianness endianness, double value);
/// A UTF-8 text as UTF-16 code units in the given unit order; no terminator.
void WriteUTF16Text(base::TStream& stream, std::string_view text, bool bigEndian);
/// The bytes of an 8-bit text as they are.
void WriteRawBytes(base::TStream& stream, std::string_view text);
/// A text as UTF-8 (our texts already are): no byte-order mark, no terminator.
void WriteUTF8Text(base::TStream& stream, std::string_view text);
/// base::Format's result written as UTF-8.
void WriteFormattedText(base::TStream& stream, std::string_view format,
                        std::initializer_list<base::FormatArg> args);

std::int32_t SwapLongInt(std::int32_t value);
std::uint32_t SwapLongWord(std::uint32_t value);
double SwapDouble(double value);

namespace detail {

// The three tag-value records differ only in their number type: a value,
// or the mark that the tag was missing or unusable (its value then 0).
template <typename T, typename Self>
struct TTagValueRecord {
    T FValue = 0;
    bool FMissingOrInvalid = false;

    TTagValueRecord() = default;
    TTagValueRecord(T value) : FValue(value) {}  // a plain number is present

    /// A missing value (0).
    static Self CreateMissingOrInvalid() {
        Self r;
        r.FMissingOrInvalid = true;
        return r;
    }
    /// The decimal text as T; missing when it is not a number or out of range.
    static Self CreateFromString(std::string_view text);

    bool MissingOrInvalid() const { return FMissingOrInvalid; }
    T Value() const { return FValue; }
    explicit operator T() const { return FValue; }

    friend bool operator==(const Self& a, const Self& b) {
        return a.FValue == b.FValue && a.FMissingOrInvalid == b.FMissingOrInvalid;
    }
    friend bool operator<(const Self& a, const Self& b) {
        return !a.FMissingOrInvalid && !b.FMissingOrInvalid && a.FValue < b.FValue;
    }
    friend bool operator>(const Self& a, const Self& b) { return b < a; }
    friend bool operator<=(const Self& a, const Self& b) {
        if (a.FMissingOrInvalid || b.FMissingOrInvalid) return a.FMissingOrInvalid && b.FMissingOrInvalid;
        return a.FValue <= b.FValue;
    }
    friend bool operator>=(const Self& a, const Self& b) { return b <= a; }
};

bool ParseDecimal(std::string_view text, std::int64_t minimum, std::int64_t maximum, std::int64_t& value);

template <typename T, typename Self>
Self TTagValueRecord<T, Self>::CreateFromString(std::string_view text) {
    std::int64_t v = 0;
    if (!ParseDecimal(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v))
        return CreateMissingOrInvalid();
    return Self(static_cast<T>(v));
}

}  // namespace detail

/// A signed 32-bit tag value or the mark that it is missing.
struct TLongIntTagValue : detail::TTagValueRecord<std::int32_t, TLongIntTagValue> {
    using TTagValueRecord::TTagValueRecord;
    /// The negated value; a missing value stays missing.
    TLongIntTagValue operator-() const {
        if (FMissingOrInvalid) return *this;
        // Negating the smallest value would overflow; it wraps, as 32-bit
        // two's-complement arithmetic does, so stored files read the same.
        return TLongIntTagValue(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(FValue)));
    }
};

/// An unsigned 32-bit tag value or the mark that it is missing.
struct TLongWordTagValue : detail::TTagValueRecord<std::uint32_t, TLongWordTagValue> {
    using TTagValueRecord::TTagValueRecord;
};

/// An unsigned 16-bit tag value or the mark that it is missing; converts
/// to the two wider records keeping the mark.
struct TWordTagValue : detail::TTagValueRecord<std::uint16_t, TWordTagValue> {
    using TTagValueRecord::TTagValueRecord;
    operator TLongIntTagValue() const {
        return FMissingOrInvalid ? TLongIntTagValue::CreateMissingOrInvalid() : TLongIntTagValue(FValue);
    }
    operator TLongWordTagValue() const {
        return FMissingOrInvalid ? TLongWordTagValue::CreateMissingOrInvalid() : TLongWordTagValue(FValue);
    }
};

}  // namespace metadata

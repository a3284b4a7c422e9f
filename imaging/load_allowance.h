#pragma once

// What one load may take. Every format used to predict its own cost from
// its header, and every prediction left something out (a conversion after
// the decode, a canvas, a tile buffer), so a small file could still take
// gigabytes. Instead, a load carries one allowance that grows with the
// source's size, and each buffer of pixels is charged against it where it
// is taken: no loader can forget one, and a load that would pass it stops
// before the allocation.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace imaging {

/// What any load may take whatever its source holds: a flat photograph of
/// a few dozen megapixels, decoded and converted, fits in it.
inline constexpr std::int64_t kLoadAllowanceBase = std::int64_t{256} << 20;
/// What each byte of the source adds: about the most a real coding turns
/// one byte of data into, so large real files load whole while a small
/// hostile one cannot claim gigabytes.
inline constexpr std::int64_t kLoadAllowancePerSourceByte = 4096;

/// The bytes a load of a source of sourceBytes may take in all
/// (saturating, never below kLoadAllowanceBase).
std::int64_t LoadAllowanceFor(std::int64_t sourceBytes);

/// Counts what the load running on the calling thread takes while it lives.
/// Scopes nest: a load made inside another (a format decoding an embedded
/// picture of another format) is charged to the outermost one, whose
/// source paid for both.
class TLoadAllowanceScope {
public:
    explicit TLoadAllowanceScope(std::int64_t sourceBytes);
    ~TLoadAllowanceScope();
    TLoadAllowanceScope(const TLoadAllowanceScope&) = delete;
    TLoadAllowanceScope& operator=(const TLoadAllowanceScope&) = delete;

    /// True while a load runs on the calling thread.
    static bool Active();
    /// Bytes charged so far to the calling thread's load (0 when none runs).
    static std::int64_t Charged();
    /// Bytes the calling thread's load may still take (the largest int64
    /// when none runs).
    static std::int64_t Left();
};

/// Names the picture the running load declares, so that a refusal can
/// name it; CheckDeclaredImageSize does it for every loader. Does nothing
/// when no load runs on the thread.
void NoteDeclaredImage(std::string_view formatName, std::int64_t width, std::int64_t height);

/// Charges bytes the running load is about to take, or raises EImagingError
/// naming the declared picture and the allowance when they would pass it;
/// nothing is charged then. Does nothing when no load runs on the thread,
/// so work on images after their load is never limited by it.
void ChargeLoadBytes(std::int64_t bytes);

/// A zero-filled scratch buffer of bytes bytes for a loader (rows, strips,
/// tiles, planes, canvases), charged to the running load first.
std::vector<std::uint8_t> NewLoadBuffer(std::size_t bytes);

}  // namespace imaging

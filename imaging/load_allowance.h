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

/// What any load may take whatever its source holds. A flat photograph
/// takes a few hundred bytes in JPEG 2000 and a few kilobytes in JPEG,
/// fax or LZW codings, so this part alone must hold the largest ordinary
/// one decoded and converted: 24 megapixels of 16-bit RGB as JPEG 2000
/// take about 290 MB in OpenJPEG's samples and 144 MB in ours.
inline constexpr std::int64_t kLoadAllowanceBase = std::int64_t{480} << 20;
/// What each byte of the source adds, for larger pictures: a real photo
/// of 100 megapixels compresses to megabytes, so 512 is plenty, and a
/// file of 64 KiB can claim no more than 512 MiB in all.
inline constexpr std::int64_t kLoadAllowancePerSourceByte = 512;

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

/// Raises as ChargeLoadBytes would when bytes more would pass the running
/// load's allowance, but charges nothing: a loader that knows what a later
/// step will take (the canvases of an animation) refuses before it decodes
/// anything, and the step still charges each buffer as it takes it.
void ExpectLoadBytes(std::int64_t bytes);

/// A zero-filled scratch buffer of bytes bytes for a loader (rows, strips,
/// tiles, planes, canvases), charged to the running load first.
std::vector<std::uint8_t> NewLoadBuffer(std::size_t bytes);

}  // namespace imaging

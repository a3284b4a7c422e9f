#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace metadata {

/// Which table names the tags of an IFD: the value is the kind's number in
/// the walk (0 main chain, 1 Exif, 2 GPS, 3 interoperability, 4 Canon maker
/// note, 5 Nikon maker note, 6 Nikon maker note behind its own TIFF header).
enum class TIfdKind : int { Main = 0, Exif = 1, Gps = 2, Interop = 3, Canon = 4, Nikon = 5, NikonTiff = 6 };

/// The name of a tag in an IFD of the given kind. Tags the table lacks are
/// named "Tag XXXX" (or "CanonTagXXXX", "NikonTagXXXX", "Nikon2TagXXXX" in
/// maker notes). Some names rewrite value: fractions are simplified, the
/// Nikon ISO keeps its number, lens data becomes the lens name, and a few
/// Nikon tags lose their value so that they make no line. lensType is the
/// maker note's lens-type entry, which completes a lens identification.
std::string ExifTagName(TIfdKind kind, std::uint16_t tag, std::string& value,
                        std::optional<std::uint8_t> lensType = std::nullopt);

}  // namespace metadata

// Feeds arbitrary bytes to the EXIF reader as a JPEG file held in memory and
// runs the services that read its lines.
#include <cstddef>
#include <cstdint>
#include <span>

#include "metadata/exif_reader.h"
#include "metadata/exif_services.h"
#include "metadata/maker_note_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    base::TStringList lines;
    metadata::ReadExifInfoFromMemory(std::span<const std::uint8_t>(data, size), lines);
    for (const std::string& line : lines) metadata::ExifDateTimeToDateTime(line);
    metadata::GetListFieldInt(lines, "ISO", 1);
    metadata::FilterExifSummary(lines);
    return 0;
}

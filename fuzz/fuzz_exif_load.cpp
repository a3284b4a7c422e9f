// Loads arbitrary bytes as a JPEG with EXIF and XMP, parses the maker note
// and the packet, reads and edits the tags, then writes the data back: the
// loader, the maker-note parsers, the value types, the thumbnail codec and
// the writer all see hostile input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/exception.h"
#include "base/stream.h"
#include "metadata/exif_data.h"
#include "metadata/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    metadata::InitMetadataLibrary();
    const std::span<const std::uint8_t> input(data, size);
    metadata::TExifData exif;
    try {
        base::TReadOnlyMemoryStream stream(input);
        exif.LoadFromJPEG(stream);
    } catch (const base::Exception&) {
    }
    try {
        exif.XMPPacket().Empty();
        exif.Sections(metadata::TExifSectionKind::esMakerNote).Count();
        exif.MakerNote();
    } catch (const base::Exception&) {
    }
    try {
        // The text forms read every tag by its type; the setters then edit
        // what the file gave, maker note and thumbnail included.
        for (const metadata::TExifSection& section : exif.AllSections())
            for (const metadata::TExifTag& tag : section) tag.AsString();
        exif.Author();
        exif.Comments();
        exif.Keywords();
        exif.GPSLatitude().AsString();
        exif.GPSLongitude().AsString();
        exif.DateTimeOriginal();
        exif.SetAuthor("Author");
        exif.SetComments("Comments");
        exif.SetTitle("Title");
        exif.SetOrientation(metadata::TExifOrientation::toRightTop);
        exif.GPSLatitude().Assign(51u, 30u, 0u, metadata::TGPSLatitudeRef::ltNorth);
    } catch (const base::Exception&) {
    }
    try {
        base::TReadOnlyMemoryStream in(input);
        base::TMemoryStream out;
        exif.MergeIntoJpeg(in, out);
    } catch (const base::Exception&) {
    }
    return 0;
}

// Walks every marker segment of arbitrary bytes, searches for the end of the
// image and writes the found segments back.
#include <cstddef>
#include <cstdint>

#include "base/exception.h"
#include "metadata/endian_stream.h"
#include "metadata/jpeg_segments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    metadata::TUserMemoryStream stream(data, static_cast<std::int64_t>(size));
    try {
        metadata::TJPEGMarkers all;
        all.set();
        base::TMemoryStream out;
        metadata::IJPEGHeaderParser parser = metadata::JPEGHeader(stream, all);
        for (const auto& segment : *parser) {
            if (segment->Offset() < 0 || segment->Offset() + segment->TotalSize() > static_cast<std::int64_t>(size))
                __builtin_trap();  // a segment outside the input
            metadata::PutJpegSegment(out, *segment);
        }
    } catch (const base::Exception&) {
    }
    try {
        stream.SetPosition(0);
        std::int64_t length = metadata::MeasureJpegData(stream);
        if (length < 0 || length > static_cast<std::int64_t>(size) || stream.Position() != 0) __builtin_trap();
    } catch (const base::Exception&) {
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/exif_data.h"

namespace exiftest {

/// The data bytes of a tag.
inline std::vector<std::uint8_t> Bytes(const metadata::TExifTag& tag) {
    return {tag.Data(), tag.Data() + tag.DataSize()};
}

/// The packet's property of that name, or nullptr.
inline metadata::TXMPProperty* FindXmp(metadata::TCustomExifData& data, metadata::TXMPSchemaKind kind,
                                       const std::string& name) {
    metadata::TXMPSchema* schema = nullptr;
    metadata::TXMPProperty* prop = nullptr;
    if (data.XMPPacket().FindSchema(kind, schema) && schema->FindProperty(name, prop)) return prop;
    return nullptr;
}

}  // namespace exiftest

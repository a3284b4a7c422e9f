// Loads arbitrary bytes as an XMP packet, edits it, and checks that what it
// writes can be read again into the same model.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/exception.h"
#include "base/stream.h"
#include "metadata/endian_stream.h"
#include "metadata/xmp_packet.h"
#include "platform/xml_dom.h"

namespace {

int Depth(const metadata::TXMPProperty& p) {
    int deepest = 0;
    for (int i = 0; i < p.SubPropertyCount(); ++i) deepest = std::max(deepest, Depth(p.SubProperties(i)));
    return deepest + 1;
}

void Dump(const metadata::TXMPProperty& p, std::string& out) {
    out += std::to_string(static_cast<int>(p.Kind())) + p.Name() + "=" + p.ReadValue() + "(";
    for (int i = 0; i < p.SubPropertyCount(); ++i) Dump(p.SubProperties(i), out);
    out += ")";
}

std::string Dump(const metadata::TXMPPacket& packet, int& depth) {
    std::string out;
    depth = 0;
    for (int s = 0; s < packet.SchemaCount(); ++s) {
        out += packet.Schemas(s).URI() + "{";
        for (int i = 0; i < packet.Schemas(s).PropertyCount(); ++i) {
            Dump(packet.Schemas(s).Properties(i), out);
            depth = std::max(depth, Depth(packet.Schemas(s).Properties(i)));
        }
        out += "}";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::InitXmlParser();
    metadata::TUserMemoryStream stream(data, static_cast<std::int64_t>(size));
    metadata::TXMPPacket packet;
    if (!packet.TryLoadFromStream(stream)) return 0;
    try {
        packet.UpdateProperty(metadata::TXMPSchemaKind::xsXMPBasic, "CreatorTool", "fuzz");
        packet.UpdateProperty(metadata::TXMPSchemaKind::xsTIFF, "Orientation", 6);
        packet.UpdateProperty(metadata::TXMPSchemaKind::xsDublinCore, "subject", metadata::TXMPPropertyKind::xpBagArray,
                              "a;b");
    } catch (const base::Exception&) {
        // A structure cannot take a text; that is a refusal, not a fault.
    }
    base::TMemoryStream saved;
    packet.SaveToStream(saved);
    int depth = 0;
    std::string model = Dump(packet, depth);
    saved.SetPosition(0);
    metadata::TXMPPacket again;
    // Structures are written one element deeper than the shortest form
    // allows, so only models well inside the parser's nesting limit must
    // come back.
    if (depth < 60) {
        int againDepth = 0;
        if (!again.TryLoadFromStream(saved) || Dump(again, againDepth) != model) __builtin_trap();
    }
    return 0;
}

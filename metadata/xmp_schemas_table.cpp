/*
 * Holds a constant table that ties XMP schema kinds to their preferred prefixes and namespace
 * URIs, and hands it out whole or by single row. XML compares namespace URIs character by
 * character, so a trailing slash or the old "xap" is part of the identity: tidying one would name
 * a different namespace. The array length is written out, so a new row needs the count raised with
 * it.
 */
#include "metadata/xmp_packet.h"

namespace metadata {
namespace {

// The namespaces each schema's published definition assigns. The photo
// schema of Windows has no trailing slash; the Adobe basic schemas keep
// their historic "xap" names.
constexpr std::array<TXMPKnownSchemaInfo, 13> kKnownSchemas{{
    // Kind                                   PreferredPrefix   URI
    {TXMPSchemaKind::xsCameraRaw,             "crs",            "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {TXMPSchemaKind::xsDublinCore,            "dc",             "http://purl.org/dc/elements/1.1/"},
    {TXMPSchemaKind::xsExif,                  "exif",           "http://ns.adobe.com/exif/1.0/"},
    {TXMPSchemaKind::xsMicrosoftPhoto,        "MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0"},
    {TXMPSchemaKind::xsPDF,                   "pdf",            "http://ns.adobe.com/pdf/1.3/"},
    {TXMPSchemaKind::xsPhotoshop,             "photoshop",      "http://ns.adobe.com/photoshop/1.0/"},
    {TXMPSchemaKind::xsTIFF,                  "tiff",           "http://ns.adobe.com/tiff/1.0/"},
    {TXMPSchemaKind::xsXMPBasic,              "xmp",            "http://ns.adobe.com/xap/1.0/"},
    {TXMPSchemaKind::xsXMPBasicJobTicket,     "xmpBJ",          "http://ns.adobe.com/xap/1.0/bj/"},
    {TXMPSchemaKind::xsXMPDynamicMedia,       "xmpDM",          "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {TXMPSchemaKind::xsXMPMediaManagement,    "xmpMM",          "http://ns.adobe.com/xap/1.0/mm/"},
    {TXMPSchemaKind::xsXMPPagedText,          "xmpTPg",         "http://ns.adobe.com/xap/1.0/t/pg/"},
    {TXMPSchemaKind::xsXMPRights,             "xmpRights",      "http://ns.adobe.com/xap/1.0/rights/"},
}};

}  // namespace

const std::array<TXMPKnownSchemaInfo, 13>& XMPKnownSchemas() { return kKnownSchemas; }

// Walks the rows in order and answers a pointer into the constant table, so the caller never frees
// it. A kind without a row gives nullptr, which callers have to check.
const TXMPKnownSchemaInfo* FindKnownSchema(TXMPSchemaKind kind) {
    for (const TXMPKnownSchemaInfo& row : kKnownSchemas)
        if (row.Kind == kind) return &row;
    return nullptr;
}

}  // namespace metadata

#include "platform/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace platform {
namespace detail {

struct TXmlDocumentHandle {
    xmlDocPtr Doc = nullptr;
    ~TXmlDocumentHandle() {
        if (Doc) xmlFreeDoc(Doc);
    }
};

}  // namespace detail

namespace {

std::string Str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

bool IsBlankText(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

const xmlNs* NsOf(TXmlNodeType type, void* node) {
    if (type == TXmlNodeType::Attribute) return static_cast<xmlAttrPtr>(node)->ns;
    if (type == TXmlNodeType::Element) return static_cast<xmlNodePtr>(node)->ns;
    return nullptr;
}

const xmlChar* RawName(TXmlNodeType type, void* node) {
    if (type == TXmlNodeType::Attribute) return static_cast<xmlAttrPtr>(node)->name;
    if (type == TXmlNodeType::Element) return static_cast<xmlNodePtr>(node)->name;
    return nullptr;
}

// Character data of the direct children only: entity references stay
// unexpanded, so a crafted internal DTD cannot make the text explode.
void AppendText(xmlNodePtr first, std::string& out) {
    for (xmlNodePtr c = first; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            out += Str(c->content);
        else if (c->type == XML_ELEMENT_NODE)
            AppendText(c->children, out);  // nesting is capped by the parser
    }
}

// An undeclared prefix is only a recoverable error to libxml2, which then
// keeps "prefix:local" as the whole name; such a document has no reliable
// namespaces, so it counts as malformed. (libxml2's own namespace flag would
// also refuse mere warnings, such as a namespace name with a blank.)
bool HasUnboundPrefix(xmlNodePtr element) {
    if (xmlStrchr(element->name, ':')) return true;
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        if (xmlStrchr(a->name, ':')) return true;
    for (xmlNodePtr c = element->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && HasUnboundPrefix(c)) return true;  // depth capped by the parser
    return false;
}

}  // namespace

void InitXmlParser() { xmlInitParser(); }

std::string TXmlNode::LocalName() const { return Str(RawName(m_type, m_node)); }

std::string TXmlNode::Prefix() const {
    const xmlNs* ns = NsOf(m_type, m_node);
    return ns ? Str(ns->prefix) : std::string();
}

std::string TXmlNode::Name() const {
    std::string prefix = Prefix();
    return prefix.empty() ? LocalName() : prefix + ":" + LocalName();
}

std::string TXmlNode::NamespaceURI() const {
    const xmlNs* ns = NsOf(m_type, m_node);
    if (!ns) return {};
    // Without entity substitution libxml2 keeps an escaped ampersand of a
    // namespace declaration as "&#38;" in the URI itself.
    std::string raw = Str(ns->href), uri;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 5, "&#38;") == 0) {
            uri += '&';
            i += 4;
        } else {
            uri += raw[i];
        }
    }
    return uri;
}

std::string TXmlNode::Value() const {
    switch (m_type) {
    case TXmlNodeType::Text:
    case TXmlNodeType::CData: return Str(static_cast<xmlNodePtr>(m_node)->content);
    case TXmlNodeType::Attribute: {
        std::string out;
        AppendText(static_cast<xmlAttrPtr>(m_node)->children, out);
        return out;
    }
    case TXmlNodeType::Element: break;
    }
    return {};
}

std::vector<TXmlNode> TXmlNode::Children() const {
    std::vector<TXmlNode> out;
    if (m_type != TXmlNodeType::Element) return out;
    auto* el = static_cast<xmlNodePtr>(m_node);
    bool hasElement = false;
    for (xmlNodePtr c = el->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) hasElement = true;
    for (xmlNodePtr c = el->children; c; c = c->next) {
        switch (c->type) {
        case XML_ELEMENT_NODE: out.push_back(TXmlNode(TXmlNodeType::Element, c)); break;
        case XML_TEXT_NODE:
            if (!(hasElement && IsBlankText(c->content))) out.push_back(TXmlNode(TXmlNodeType::Text, c));
            break;
        case XML_CDATA_SECTION_NODE: out.push_back(TXmlNode(TXmlNodeType::CData, c)); break;
        default: break;
        }
    }
    return out;
}

std::vector<TXmlNode> TXmlNode::Attributes() const {
    std::vector<TXmlNode> out;
    if (m_type != TXmlNodeType::Element) return out;
    // libxml2 keeps namespace declarations apart (nsDef), so properties
    // never include them.
    for (xmlAttrPtr a = static_cast<xmlNodePtr>(m_node)->properties; a; a = a->next)
        out.push_back(TXmlNode(TXmlNodeType::Attribute, a));
    return out;
}

std::optional<TXmlNode> TXmlNode::Attribute(std::string_view qualifiedName) const {
    for (const TXmlNode& a : Attributes())
        if (a.Name() == qualifiedName) return a;
    return std::nullopt;
}

std::optional<TXmlNode> TXmlNode::Attribute(std::string_view namespaceURI, std::string_view localName) const {
    for (const TXmlNode& a : Attributes())
        if (a.NamespaceURI() == namespaceURI && a.LocalName() == localName) return a;
    return std::nullopt;
}

std::string TXmlNode::TextContent() const {
    if (m_type != TXmlNodeType::Element) return Value();
    std::string out;
    AppendText(static_cast<xmlNodePtr>(m_node)->children, out);
    return out;
}

TXmlDocument::TXmlDocument(std::unique_ptr<detail::TXmlDocumentHandle> handle) : m_handle(std::move(handle)) {}

TXmlDocument::~TXmlDocument() = default;

std::unique_ptr<TXmlDocument> TXmlDocument::Parse(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    // No NOENT (entity expansion), DTDLOAD or HUGE: external data is never
    // fetched and the parser's own nesting and size limits stay in force.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt) return nullptr;
    auto handle = std::make_unique<detail::TXmlDocumentHandle>();
    handle->Doc = xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), nullptr, nullptr, options);
    if (!handle->Doc || !ctxt->wellFormed || !xmlDocGetRootElement(handle->Doc) ||
        HasUnboundPrefix(xmlDocGetRootElement(handle->Doc)))
        return nullptr;
    return std::unique_ptr<TXmlDocument>(new TXmlDocument(std::move(handle)));
}

TXmlNode TXmlDocument::DocumentElement() const {
    return TXmlNode(TXmlNodeType::Element, xmlDocGetRootElement(m_handle->Doc));
}

std::vector<TXmlNode> TXmlDocument::TopLevelElements() const {
    std::vector<TXmlNode> out;
    for (xmlNodePtr c = m_handle->Doc->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(TXmlNode(TXmlNodeType::Element, c));
    return out;
}

std::string TXmlDocument::SaveToUtf8() const {
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_handle->Doc, &buffer, &size, "UTF-8");
    std::string out;
    if (buffer) {
        out.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
        xmlFree(buffer);
    }
    return out;
}

}  // namespace platform

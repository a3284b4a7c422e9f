#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Prepares the XML parser's process-wide tables. Call once at start-up,
/// before any thread that parses XML is started.
void InitXmlParser();

enum class TXmlNodeType { Element, Attribute, Text, CData };

namespace detail {
struct TXmlDocumentHandle;
}

/// A view of one node of a parsed document: an element, an attribute or a
/// piece of character data. Valid while its TXmlDocument lives; copying it
/// copies the view, not the node.
class TXmlNode {
public:
    TXmlNodeType Type() const { return m_type; }
    bool IsElement() const { return m_type == TXmlNodeType::Element; }
    bool IsText() const { return m_type == TXmlNodeType::Text || m_type == TXmlNodeType::CData; }

    /// The qualified name ("prefix:local", or "local" without a prefix);
    /// empty for character data.
    std::string Name() const;
    std::string LocalName() const;
    std::string Prefix() const;
    /// The namespace the node's name is in; empty when none.
    std::string NamespaceURI() const;
    /// Character data of a text node or the value of an attribute; empty
    /// for an element.
    std::string Value() const;
    /// Child elements and character data in document order. Comments and
    /// processing instructions are left out, and so are whitespace-only
    /// text nodes beside element siblings: indentation is not content.
    std::vector<TXmlNode> Children() const;
    /// The attributes of an element, namespace declarations excluded.
    std::vector<TXmlNode> Attributes() const;
    /// The attribute with that qualified name, if any.
    std::optional<TXmlNode> Attribute(std::string_view qualifiedName) const;
    /// The attribute with that namespace and local name, if any.
    std::optional<TXmlNode> Attribute(std::string_view namespaceURI, std::string_view localName) const;
    /// All character data below the node in document order (entity
    /// references are not expanded).
    std::string TextContent() const;

private:
    friend class TXmlDocument;
    TXmlNode(TXmlNodeType type, void* node) : m_type(type), m_node(node) {}
    TXmlNodeType m_type;
    void* m_node;  // xmlNode* or xmlAttr*; kept opaque so callers need no libxml2 headers
};

/// A parsed XML document; owns every node its views point at.
class TXmlDocument {
public:
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    /// The parsed document, or nothing when the bytes are not well-formed
    /// XML. The network, external DTDs and entity expansion stay off.
    static std::unique_ptr<TXmlDocument> Parse(std::span<const std::uint8_t> bytes);

    /// The root element.
    TXmlNode DocumentElement() const;
    /// The top-level elements (an XML document holds exactly one).
    std::vector<TXmlNode> TopLevelElements() const;
    /// The whole document serialized as UTF-8, with its XML declaration.
    std::string SaveToUtf8() const;

private:
    explicit TXmlDocument(std::unique_ptr<detail::TXmlDocumentHandle> handle);
    std::unique_ptr<detail::TXmlDocumentHandle> m_handle;
};

}  // namespace platform

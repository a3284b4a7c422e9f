#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "base/exception.h"
#include "base/stream.h"

namespace platform {
class TXmlNode;
}

namespace metadata {
namespace detail {
class TPrefixMap;
}

enum class TXMPPropertyKind { xpSimple, xpStructure, xpAltArray, xpBagArray, xpSeqArray };

enum class TXMPSchemaKind {
    xsUnknown,
    xsCameraRaw,
    xsDublinCore,
    xsExif,
    xsMicrosoftPhoto,
    xsPDF,
    xsPhotoshop,
    xsTIFF,
    xsXMPBasic,
    xsXMPBasicJobTicket,
    xsXMPDynamicMedia,
    xsXMPMediaManagement,
    xsXMPPagedText,
    xsXMPRights
};

/// What updates do: create what is missing, change only what exists, or
/// remove the property.
enum class TXMPWritePolicy { xwAlwaysUpdate, xwUpdateIfExists, xwRemove };

struct TXMPKnownSchemaInfo {
    TXMPSchemaKind Kind;
    std::string_view PreferredPrefix;
    std::string_view URI;
};

/// The 13 known schemas in the order of TXMPSchemaKind (xsUnknown excluded).
const std::array<TXMPKnownSchemaInfo, 13>& XMPKnownSchemas();
/// The row of a known kind; nullptr for xsUnknown.
const TXMPKnownSchemaInfo* FindKnownSchema(TXMPSchemaKind kind);

/// The namespace of the RDF/XML syntax.
inline constexpr std::string_view kRDFNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
/// The 29 bytes that start the data of an XMP APP1 segment.
inline constexpr std::string_view kXMPSegmentHeader{"http://ns.adobe.com/xap/1.0/\0", 29};

/// The packet's XML could not be read.
class EInvalidXMPPacket : public base::Exception {
public:
    EInvalidXMPPacket() : base::Exception("XMP packet is not valid") {}
};

/// An edit the model does not allow.
class EInvalidXMPOperation : public base::Exception {
public:
    using base::Exception::Exception;
};

class TXMPPacket;
class TXMPSchema;
class TXMPProperty;

/// Something holding properties by index: a schema or a property.
class IXMPPropertyCollection {
public:
    virtual ~IXMPPropertyCollection() = default;
    virtual TXMPProperty& GetProperty(int index) const = 0;
    virtual int GetPropertyCount() const = 0;
};

/// Walks a collection; starts before the first item.
class TXMPPropertyEnumerator {
public:
    explicit TXMPPropertyEnumerator(const IXMPPropertyCollection& source) : m_source(source) {}
    TXMPProperty& Current() const { return m_source.GetProperty(m_index); }
    bool MoveNext() { return ++m_index < m_source.GetPropertyCount(); }

private:
    const IXMPPropertyCollection& m_source;
    int m_index = -1;
};

/// One property, structure field or array item.
class TXMPProperty : public IXMPPropertyCollection {
public:
    TXMPProperty(TXMPSchema& schema, TXMPProperty* parentProperty, std::string name = {});
    ~TXMPProperty() override;
    TXMPProperty(const TXMPProperty&) = delete;
    TXMPProperty& operator=(const TXMPProperty&) = delete;

    TXMPPropertyKind Kind() const { return FKind; }
    /// Re-kinds the property: array items lose their names, structure
    /// fields and Alt items without one are named "SubProp<index>", a
    /// simple property loses its sub-properties.
    void SetKind(TXMPPropertyKind value);
    /// The local name; for an Alt item its language.
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    /// The namespace of the name (the schema's unless loaded otherwise);
    /// meaningless for array items, whose element is rdf:li.
    const std::string& NamespaceURI() const { return FNamespaceURI; }
    /// The prefix the name came with; a preference when writing.
    const std::string& Prefix() const { return FPrefix; }
    TXMPProperty* ParentProperty() const { return FParentProperty; }
    TXMPSchema& Schema() const { return *FSchema; }

    TXMPProperty& SubProperties(int index) const { return *FSubProperties.at(static_cast<std::size_t>(index)); }
    int SubPropertyCount() const { return static_cast<int>(FSubProperties.size()); }
    /// Removes items from the end or appends simple ones.
    void SetSubPropertyCount(int value);

    TXMPProperty& GetProperty(int index) const override { return SubProperties(index); }
    int GetPropertyCount() const override { return SubPropertyCount(); }

    TXMPProperty& AddSubProperty(const std::string& name);
    /// The last sub-property of that exact name.
    bool FindSubProperty(const std::string& name, TXMPProperty*& prop) const;
    TXMPProperty& GetSubPropertyByName(const std::string& name);
    bool RemoveSubProperty(const std::string& name);

    /// A simple property's text, or def when it is empty or not simple.
    std::string ReadValue(const std::string& def = {}) const;
    /// Stores a text by kind: simple as it is, Alt into "x-default", Bag
    /// and Seq split at every "," and ";"; a structure raises.
    void WriteValue(const std::string& newValue);
    void WriteValue(int newValue);

    void UpdateSubProperty(const std::string& subPropName, TXMPPropertyKind subPropKind, const std::string& newValue);
    void UpdateSubProperty(const std::string& subPropName, const char* newValue) {
        UpdateSubProperty(subPropName, TXMPPropertyKind::xpSimple, std::string(newValue));
    }
    void UpdateSubProperty(const std::string& subPropName, int newValue);
    void UpdateSubProperty(const std::string& subPropName, bool newValue);

private:
    friend class TXMPSchema;
    void Changed();
    void LoadFromNode(const platform::TXmlNode& node);
    void Save(std::string& out, int depth, const detail::TPrefixMap& prefixes) const;
    void CollectNamespaces(detail::TPrefixMap& prefixes) const;
    std::unique_ptr<TXMPProperty> NewSubProperty(const std::string& name);

    TXMPPropertyKind FKind = TXMPPropertyKind::xpSimple;
    std::string FName;
    std::string FNamespaceURI;
    std::string FPrefix;
    TXMPProperty* FParentProperty;
    TXMPSchema* FSchema;
    std::vector<std::unique_ptr<TXMPProperty>> FSubProperties;
    std::string FValue;
};

/// The properties of one namespace.
class TXMPSchema : public IXMPPropertyCollection {
public:
    /// A known URI (exact case) gives the kind and preferred prefix.
    TXMPSchema(TXMPPacket& owner, const std::string& uri);
    ~TXMPSchema() override;
    TXMPSchema(const TXMPSchema&) = delete;
    TXMPSchema& operator=(const TXMPSchema&) = delete;

    TXMPSchemaKind Kind() const { return FKind; }
    TXMPPacket& Owner() const { return *FOwner; }
    const std::string& PreferredPrefix() const { return FPreferredPrefix; }
    void SetPreferredPrefix(const std::string& value) { FPreferredPrefix = value; }
    const std::string& URI() const { return FURI; }
    TXMPProperty& Properties(int index) const { return *FProperties.at(static_cast<std::size_t>(index)); }
    int PropertyCount() const { return static_cast<int>(FProperties.size()); }

    TXMPProperty& GetProperty(int index) const override { return Properties(index); }
    int GetPropertyCount() const override { return PropertyCount(); }

    /// Appends a simple property; raises when PreferredPrefix is empty.
    TXMPProperty& AddProperty(const std::string& name);
    bool FindProperty(const std::string& name, TXMPProperty*& prop) const;
    TXMPProperty& FindOrAddProperty(const std::string& name);
    /// Removes every property of that name; true (and a change) when one went.
    bool RemoveProperty(const std::string& name);
    bool RemoveProperties(const std::vector<std::string>& names);
    /// Appends the property parsed from an attribute or element.
    void LoadProperty(const platform::TXmlNode& node);

private:
    friend class TXMPPacket;
    friend class TXMPProperty;
    void Changed();
    void Save(std::string& out, const std::string& about) const;

    TXMPSchemaKind FKind = TXMPSchemaKind::xsUnknown;
    TXMPPacket* FOwner;
    std::string FPreferredPrefix;
    std::vector<std::unique_ptr<TXMPProperty>> FProperties;
    std::string FURI;
};

/// An XMP packet: schemas by namespace, loaded from and saved to the data
/// of an XMP APP1 segment. An unchanged packet saves the bytes it was
/// loaded from.
class TXMPPacket {
public:
    TXMPPacket();
    virtual ~TXMPPacket();
    TXMPPacket(const TXMPPacket&) = delete;
    TXMPPacket& operator=(const TXMPPacket&) = delete;

    void Clear() { DoClear(false); }

    TXMPSchema& Schemas(int index) const { return *FSchemas.at(static_cast<std::size_t>(index)); }
    int SchemaCount() const { return static_cast<int>(FSchemas.size()); }
    /// True when there is nothing to save: no schema and no kept text.
    bool Empty() const { return FSchemas.empty() && FRawXMLCache.empty() && FUnparsedData.empty(); }
    const std::string& AboutAttributeValue() const { return FAboutAttributeValue; }
    void SetAboutAttributeValue(const std::string& value);
    /// The x:xmptk toolkit name the writing program left on xmpmeta; it is
    /// written back unchanged.
    const std::string& Toolkit() const { return FToolkit; }
    TXMPWritePolicy UpdatePolicy() const { return FUpdatePolicy; }
    void SetUpdatePolicy(TXMPWritePolicy value) { FUpdatePolicy = value; }
    bool WriteSegmentHeader() const { return FWriteSegmentHeader; }
    void SetWriteSegmentHeader(bool value) { FWriteSegmentHeader = value; }
    /// The text as last loaded; empty after any change.
    const std::string& RawXMLCache() const { return FRawXMLCache; }

    std::function<void(TXMPPacket&)> OnChange;
    std::function<void(TXMPPacket&, base::TStream&)> OnLoadError;

    bool FindSchema(const std::string& uri, TXMPSchema*& schema) const;
    bool FindSchema(TXMPSchemaKind kind, TXMPSchema*& schema) const;
    TXMPSchema& FindOrAddSchema(const std::string& uri);
    TXMPSchema& FindOrAddSchema(TXMPSchemaKind kind);

    /// Loads the packet from the stream's position (an XMP segment header
    /// there is skipped and remembered). False when the XML cannot be read
    /// or holds no xmpmeta with rdf:RDF; the schemas then stay as they were,
    /// and a packet that held nothing keeps the bytes to save them unchanged.
    bool TryLoadFromStream(base::TStream& stream);
    /// Like TryLoadFromStream; a failure goes to OnLoadError or raises
    /// EInvalidXMPPacket.
    void LoadFromStream(base::TStream& stream);
    void SaveToStream(base::TStream& stream) const;

    void UpdateProperty(TXMPSchemaKind schemaKind, const std::string& propName, TXMPPropertyKind propKind,
                        const std::string& newValue);
    void UpdateProperty(TXMPSchemaKind schemaKind, const std::string& propName, const std::string& newValue) {
        UpdateProperty(schemaKind, propName, TXMPPropertyKind::xpSimple, newValue);
    }
    void UpdateProperty(TXMPSchemaKind schemaKind, const std::string& propName, int newValue) {
        UpdateProperty(schemaKind, propName, TXMPPropertyKind::xpSimple, std::to_string(newValue));
    }
    void UpdateSeqProperty(TXMPSchemaKind schemaKind, const std::string& propName,
                           const std::vector<std::string>& newValues);
    void UpdateDateTimeProperty(TXMPSchemaKind schemaKind, const std::string& propName, base::TDateTime newValue,
                                bool applyLocalBias);
    void RemoveProperty(TXMPSchemaKind schemaKind, const std::string& propName);
    void RemoveProperties(TXMPSchemaKind schemaKind, const std::vector<std::string>& propNames);

protected:
    /// Drops the kept text when asked, then calls OnChange.
    virtual void NotifyChange(bool dropRawText);
    virtual void HandleLoadError(base::TStream& source);
    void DoClear(bool quiet);

private:
    friend class TXMPSchema;
    friend class TXMPProperty;
    // The property an update under the policy writes to (found, or added
    // with its schema), or nullptr when the policy leaves it alone.
    TXMPProperty* FindPropertyToUpdate(TXMPWritePolicy policy, TXMPSchemaKind schemaKind, const std::string& propName,
                                       TXMPSchema*& schema);
    void DoUpdateProperty(TXMPWritePolicy policy, TXMPSchemaKind schemaKind, const std::string& newValue,
                          TXMPPropertyKind propKind, const std::string& propName);

    std::string FAboutAttributeValue;
    std::string FToolkit;
    std::string FRawXMLCache;
    // The bytes of a segment whose XML could not be read, kept so that it
    // is written back as it came instead of being dropped.
    std::string FUnparsedData;
    std::vector<std::unique_ptr<TXMPSchema>> FSchemas;  // sorted by URI without regard to case
    TXMPWritePolicy FUpdatePolicy = TXMPWritePolicy::xwAlwaysUpdate;
    bool FWriteSegmentHeader = false;
};

/// In the bytes of a packet as a file holds it, overwrites with blanks each
/// simple property name of the schema schemaURI (under whatever prefix the
/// packet binds to it, as an attribute or as an element) whose value is not
/// keep. The packet keeps its length and stays well-formed; a packet kept as
/// it came can so be made to agree with what was changed beside it. Answers
/// how many were blanked.
int BlankXMPPropertyUnlike(std::span<std::uint8_t> packet, std::string_view schemaURI, std::string_view name,
                           std::string_view keep);

/// True when the next 29 bytes are the XMP segment header; position unchanged.
bool StartsWithXmpSignature(base::TStream& stream);
/// The text with the five XML special characters as entities and the
/// control characters XML forbids dropped.
std::string XmlEscapeText(std::string_view text);
/// "yyyy-mm-ddThh:nn:ss.zzz" and the local zone's offset ("+02:00", or
/// "Z" when it is zero) with applyLocalBias; no zone without it.
std::string FormatXmlDateTime(base::TDateTime value, bool applyLocalBias);

}  // namespace metadata

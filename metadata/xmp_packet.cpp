/*
 * Reads an XMP packet into a tree of schemas, properties and sub-properties, lets callers update
 * it, and writes it back as RDF/XML. Loading files each node under the schema of its namespace and
 * keeps the packet's text; saving repeats that text until an edit, reported from property to
 * schema to packet, drops it. After an edit each schema is written in two passes, first binding
 * prefixes and then writing elements. Updates by schema kind follow the packet's write policy. The
 * helpers at the end work on raw bytes without the tree.
 */
#include "metadata/xmp_packet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/endian_stream.h"
#include "platform/xml_dom.h"

namespace metadata {
namespace {

constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kMetaNamespace = "adobe:ns:meta/";

using platform::TXmlNode;

// An alternative array counts too: its items are written as rdf:li like those of a bag or
// sequence, and only their names, the languages, set them apart.
bool IsArrayKind(TXMPPropertyKind kind) {
    return kind == TXMPPropertyKind::xpAltArray || kind == TXMPPropertyKind::xpBagArray ||
           kind == TXMPPropertyKind::xpSeqArray;
}

// Compares the namespace and not the prefix, so a packet that binds RDF to another prefix is read
// just the same.
bool IsRDF(const TXmlNode& node, std::string_view localName) {
    return node.IsElement() && node.NamespaceURI() == kRDFNamespace && node.LocalName() == localName;
}

// Names without a namespace, or in the two namespaces XML reserves for
// itself, cannot be written back as properties.
bool IsPropertyNamespace(const std::string& ns) {
    return !ns.empty() && ns != kXMLNamespace && ns != kXmlnsNamespace;
}

// Attributes that carry property values: neither RDF syntax (about,
// parseType, resource...) nor xml:lang and its kin.
bool IsPropertyAttribute(const TXmlNode& attr) {
    std::string ns = attr.NamespaceURI();
    return IsPropertyNamespace(ns) && ns != kRDFNamespace;
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The index counts from zero, so the first unnamed field is "SubProp0".
std::string SubPropName(std::size_t index) { return "SubProp" + std::to_string(index); }

// One UTF-8 character from text at i; answers its code point and advances
// i, or answers nothing and advances one byte for a malformed sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i) {
    // The caller must pass an i inside the text; this byte is read without a check.
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // Continuation bytes, C0 and C1 (which could only start overlong forms) and bytes above F4
    // cannot lead a sequence and leave extra at 0.
    int extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    // The last byte needed is at i + extra, so a sequence cut off by the end of the text is
    // malformed.
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return std::nullopt;
    }
    // Keeps the payload bits of the lead byte: the mask is 1F, 0F or 07 for one, two or three
    // further bytes. C3 A9 gives 3, then 3 << 6 | 29 (hex), which is U+00E9.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            // Skips the lead byte alone, so that a good character after it survives: E2 41 gives
            // one malformed byte and then "A".
            ++i;
            return std::nullopt;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        // The continuation bytes left behind are malformed in turn, so the surrogate ED A0 80 is
        // reported three times, once for each byte.
        ++i;
        return std::nullopt;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Where the escaped text will stand. Plain makes no assumption and escapes both kinds of quote,
// Content escapes neither, and Attribute expects double quotes around the value.
enum class TEscapeMode { Plain, Content, Attribute };

// Makes a text safe for XML: entities for the special characters, the
// control characters and non-characters XML forbids dropped, malformed
// UTF-8 replaced by U+FFFD. Content keeps a CR and attributes keep tab, LF
// and CR as character references, which parsers would otherwise normalise.
std::string EscapeXml(std::string_view text, TEscapeMode mode) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        std::optional<char32_t> cp = NextCodePoint(text, i);
        if (!cp) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        // A case that has written its replacement, or drops the character, uses continue; break
        // leads to the copy of the original bytes below the switch.
        switch (*cp) {
        // Quotes need no entity in content, nor an apostrophe in an
        // attribute between double quotes: a packet of keywords full of
        // them would grow by five bytes for each.
        case '"':
            if (mode == TEscapeMode::Content) break;
            out += "&quot;";
            continue;
        case '&': out += "&amp;"; continue;
        case '\'':
            if (mode != TEscapeMode::Plain) break;
            out += "&apos;";
            continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '\t':
        case '\n':
            if (mode == TEscapeMode::Attribute) {
                out += *cp == '\t' ? "&#9;" : "&#10;";
                continue;
            }
            break;
        case '\r':
            if (mode != TEscapeMode::Plain) {
                out += "&#13;";
                continue;
            }
            break;
        default:
            // Tab, LF and CR have cases of their own above, so the control characters that get
            // here are those XML 1.0 forbids.
            if (*cp < 0x20 || *cp == 0xFFFE || *cp == 0xFFFF) continue;
            break;
        }
        // Copies the source bytes of this character, which NextCodePoint has just found well
        // formed, so nothing has to be encoded again.
        out.append(text.substr(start, i - start));
    }
    return out;
}

// Bytes from 0x80 up pass without decoding, so non-ASCII names are accepted whole. A colon is
// refused, since it separates prefix and name.
bool IsNameStartChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// Digits, "-" and "." may follow but not lead: "a2" is a name, "2a" and the empty string are not.
bool IsNCName(std::string_view name) {
    if (name.empty() || !IsNameStartChar(static_cast<unsigned char>(name[0]))) return false;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (!IsNameStartChar(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    }
    return true;
}

// Cuts trailing spaces and control characters, zero bytes included, and leaves leading ones. The
// unsigned cast keeps UTF-8 bytes from comparing as negative numbers and being cut.
std::string TrimRightControls(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
    return s.substr(0, end);
}

// Schemas are listed by URI without regard to case; byte order breaks ties
// so that URIs differing only in case stay apart, as XML namespaces do.
bool SchemaOrder(const std::string& a, const std::string& b) {
    std::string la = base::LowerCase(a), lb = base::LowerCase(b);
    return la != lb ? la < lb : a < b;
}

}  // namespace

namespace detail {

// The prefixes of one rdf:Description while it is written: every
// namespace used inside gets one, declared on the description. A missing,
// reserved or already taken prefix is replaced by "ns1", "ns2"...
class TPrefixMap {
public:
    // These three are bound but not listed as declared: SaveToStream declares x and rdf on the
    // outer elements, and xml is built into XML.
    TPrefixMap() {
        m_bindings = {{"x", std::string(kMetaNamespace)},
                      {"rdf", std::string(kRDFNamespace)},
                      {"xml", std::string(kXMLNamespace)}};
    }

    // The first binding of a URI holds, whatever prefix a later caller prefers. If two URIs both
    // ask for "exif", the first gets it and the second gets "ns1".
    std::string Bind(const std::string& uri, const std::string& preferred) {
        for (const auto& [prefix, bound] : m_bindings)
            if (bound == uri) return prefix;
        std::string prefix = preferred;
        if (!Usable(prefix)) {
            // Ends because only finitely many prefixes are bound, so some number is still free.
            for (int n = 1;; ++n) {
                prefix = "ns" + std::to_string(n);
                if (Usable(prefix)) break;
            }
        }
        m_bindings.emplace_back(prefix, uri);
        m_declared.emplace_back(prefix, uri);
        return prefix;
    }

    std::string PrefixOf(const std::string& uri) const {
        for (const auto& [prefix, bound] : m_bindings)
            if (bound == uri) return prefix;
        return {};  // not reached: every namespace is bound before writing
    }

    const std::vector<std::pair<std::string, std::string>>& Declared() const { return m_declared; }

private:
    // Names beginning with "xml" are reserved by XML, and a prefix bound twice on one element
    // would make the packet ill-formed.
    bool Usable(const std::string& prefix) const {
        if (!IsNCName(prefix) || base::StartsText("xml", prefix)) return false;
        for (const auto& binding : m_bindings)
            if (binding.first == prefix) return false;
        return true;
    }

    std::vector<std::pair<std::string, std::string>> m_bindings;  // prefix, URI
    // The bindings Save must write as xmlns attributes, in the order they were made; the preset
    // ones are left out.
    std::vector<std::pair<std::string, std::string>> m_declared;
};

}  // namespace detail

// ---------------------------------------------------------------- property

TXMPProperty::TXMPProperty(TXMPSchema& schema, TXMPProperty* parentProperty, std::string name)
    : FName(std::move(name)), FParentProperty(parentProperty), FSchema(&schema) {
    // New fields take the namespace of what holds them: exif:Flash's fields
    // are exif fields.
    FNamespaceURI = parentProperty ? parentProperty->FNamespaceURI : schema.URI();
    FPrefix = parentProperty ? parentProperty->FPrefix : schema.PreferredPrefix();
}

TXMPProperty::~TXMPProperty() = default;

// Travels through the schema to the packet, which drops its kept text and calls OnChange; without
// it a save would write the old text again.
void TXMPProperty::Changed() { FSchema->Changed(); }

// The new property is not in the list yet; the caller adds it. It keeps a pointer to this one, so
// a property must stay at its address while it has children.
std::unique_ptr<TXMPProperty> TXMPProperty::NewSubProperty(const std::string& name) {
    return std::make_unique<TXMPProperty>(*FSchema, this, name);
}

// Converts what is there. A simple property loses its sub-properties, a bag or sequence keeps them
// without names, and a structure or alternative array names the unnamed ones. FValue is left
// alone, as ReadValue looks at it only while the kind is simple.
void TXMPProperty::SetKind(TXMPPropertyKind value) {
    if (value == FKind) return;
    if (value == TXMPPropertyKind::xpSimple) {
        FSubProperties.clear();
    } else if (value == TXMPPropertyKind::xpBagArray || value == TXMPPropertyKind::xpSeqArray) {
        for (auto& sub : FSubProperties) sub->FName.clear();
    } else {
        // Names come from the position, so an unnamed third item becomes "SubProp2"; names already
        // present are kept.
        for (std::size_t i = 0; i < FSubProperties.size(); ++i)
            if (FSubProperties[i]->FName.empty()) FSubProperties[i]->FName = SubPropName(i);
    }
    FKind = value;
    Changed();
}

// An equal name returns early, because Changed would throw away the loaded text for nothing.
void TXMPProperty::SetName(const std::string& value) {
    if (value == FName) return;
    FName = value;
    Changed();
}

// Shrinks from the end or appends empty simple items; a negative count means zero. The equality
// test precedes the kind test, so asking a simple property for zero items is no error.
void TXMPProperty::SetSubPropertyCount(int value) {
    std::size_t count = static_cast<std::size_t>(std::max(value, 0));
    if (count == FSubProperties.size()) return;
    if (FKind == TXMPPropertyKind::xpSimple)
        throw EInvalidXMPOperation("Property type does not support sub-properties");
    const bool named = FKind == TXMPPropertyKind::xpStructure || FKind == TXMPPropertyKind::xpAltArray;
    if (count < FSubProperties.size()) FSubProperties.resize(count);
    // The current size is the index of the item being added, so the generated names follow on from
    // the existing length.
    while (FSubProperties.size() < count)
        FSubProperties.push_back(NewSubProperty(named ? SubPropName(FSubProperties.size()) : std::string()));
    Changed();
}

// Structures and alternative arrays need a name; bags and sequences ignore the one given. The
// returned reference outlives later additions, since the list holds pointers and not the objects.
TXMPProperty& TXMPProperty::AddSubProperty(const std::string& name) {
    if (FKind == TXMPPropertyKind::xpSimple)
        throw EInvalidXMPOperation("Property type does not support sub-properties");
    const bool named = FKind == TXMPPropertyKind::xpStructure || FKind == TXMPPropertyKind::xpAltArray;
    if (named && name.empty()) throw EInvalidXMPOperation("Sub-properties must be named");
    FSubProperties.push_back(NewSubProperty(named ? name : std::string()));
    Changed();
    return *FSubProperties.back();
}

// Searches from the end, so of several sub-properties with one name the last is found. On failure
// prop is set to null.
bool TXMPProperty::FindSubProperty(const std::string& name, TXMPProperty*& prop) const {
    for (auto it = FSubProperties.rbegin(); it != FSubProperties.rend(); ++it)
        if ((*it)->FName == name) {
            prop = it->get();
            return true;
        }
    prop = nullptr;
    return false;
}

// A missing name is added, so this can change the packet, and on a simple property it throws.
TXMPProperty& TXMPProperty::GetSubPropertyByName(const std::string& name) {
    TXMPProperty* prop = nullptr;
    return FindSubProperty(name, prop) ? *prop : AddSubProperty(name);
}

bool TXMPProperty::RemoveSubProperty(const std::string& name) {
    auto it = std::find_if(FSubProperties.begin(), FSubProperties.end(),
                           [&](const auto& sub) { return sub->FName == name; });
    if (it == FSubProperties.end()) return false;
    FSubProperties.erase(it);
    Changed();
    return true;
}

// An empty value counts as absent: the default is answered for it, as for every kind other than
// simple.
std::string TXMPProperty::ReadValue(const std::string& def) const {
    return FKind == TXMPPropertyKind::xpSimple && !FValue.empty() ? FValue : def;
}

// What a single text means depends on the kind: the value itself, the default-language item, or a
// delimited list. A structure has no such reading and throws.
void TXMPProperty::WriteValue(const std::string& newValue) {
    switch (FKind) {
    case TXMPPropertyKind::xpSimple: FValue = newValue; break;
    case TXMPPropertyKind::xpStructure:
        throw EInvalidXMPOperation("Cannot assign a single value to a structure property");
    case TXMPPropertyKind::xpAltArray: {
        TXMPProperty& item = GetSubPropertyByName("x-default");
        // An item that is not simple cannot take a text; it becomes one
        // rather than failing the whole update.
        item.SetKind(TXMPPropertyKind::xpSimple);
        item.WriteValue(newValue);
        break;
    }
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray: {
        // Splits at commas and semicolons: "a,b;c" gives three items and "a,,b" keeps an empty one
        // in the middle. A trailing delimiter adds nothing, spaces stay, and an empty text leaves
        // an empty array.
        std::vector<std::string> items;
        std::string current;
        for (char c : newValue) {
            if (c == ',' || c == ';') {
                items.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it is cleared before it
                // collects the next item.
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty()) items.push_back(std::move(current));
        // Fixes the length first, so existing items are reused and the loop below can index each
        // one.
        SetSubPropertyCount(static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            FSubProperties[i]->SetKind(TXMPPropertyKind::xpSimple);
            FSubProperties[i]->WriteValue(items[i]);
        }
        break;
    }
    }
    // Nested writes have reported themselves already, so one array update can call OnChange
    // several times.
    Changed();
}

void TXMPProperty::WriteValue(int newValue) { WriteValue(std::to_string(newValue)); }

// The packet's policy decides. Under xwRemove, or with an empty value, the field is removed; under
// xwUpdateIfExists a missing field is left missing; otherwise it is added.
void TXMPProperty::UpdateSubProperty(const std::string& subPropName, TXMPPropertyKind subPropKind,
                                     const std::string& newValue) {
    const TXMPWritePolicy policy = FSchema->Owner().UpdatePolicy();
    if (policy == TXMPWritePolicy::xwRemove || newValue.empty()) {
        RemoveSubProperty(subPropName);
        return;
    }
    TXMPProperty* sub = nullptr;
    if (!FindSubProperty(subPropName, sub)) {
        if (policy == TXMPWritePolicy::xwUpdateIfExists) return;
        // These kinds hold no named fields, so the property becomes a structure first. An
        // alternative array stays as it is, and the new name serves as its language.
        if (FKind == TXMPPropertyKind::xpSimple || FKind == TXMPPropertyKind::xpBagArray ||
            FKind == TXMPPropertyKind::xpSeqArray)
            SetKind(TXMPPropertyKind::xpStructure);
        sub = &AddSubProperty(subPropName);
    }
    // The kind goes first because WriteValue interprets the text by it.
    sub->SetKind(subPropKind);
    sub->WriteValue(newValue);
}

// Zero is written as "0" and so does not remove the field, unlike an empty text.
void TXMPProperty::UpdateSubProperty(const std::string& subPropName, int newValue) {
    UpdateSubProperty(subPropName, TXMPPropertyKind::xpSimple, std::to_string(newValue));
}

// False is stored as the text "False"; it does not remove the field.
void TXMPProperty::UpdateSubProperty(const std::string& subPropName, bool newValue) {
    UpdateSubProperty(subPropName, TXMPPropertyKind::xpSimple, std::string(newValue ? "True" : "False"));
}

// Reads the property from an attribute or element. Every form of a
// structure is recognised (a nested rdf:Description, rdf:parseType
// "Resource", fields as attributes), for array items as much as for fields,
// and every field keeps its own namespace, so that saving the packet again
// loses nothing the model can hold.
void TXMPProperty::LoadFromNode(const TXmlNode& node) {
    // Expects a newly made property, since sub-properties are appended to whatever is there. It
    // reports no change, because loading must leave the packet's kept text in place.
    FNamespaceURI = node.NamespaceURI();
    FPrefix = node.Prefix();
    // The parent's kind decides what the name means, so it must be settled before its children
    // load. A top-level property is named like a field of a structure.
    const TXMPPropertyKind parentKind = FParentProperty ? FParentProperty->FKind : TXMPPropertyKind::xpStructure;
    if (parentKind == TXMPPropertyKind::xpAltArray) {
        // Items of an alternative array are named by their language; one without xml:lang gets an
        // empty name.
        std::optional<TXmlNode> lang = node.Attribute(kXMLNamespace, "lang");
        FName = lang ? lang->Value() : std::string();
    } else if (IsArrayKind(parentKind)) {
        FName.clear();
    } else {
        FName = node.LocalName();
    }
    FKind = TXMPPropertyKind::xpSimple;
    // An attribute can hold nothing but text, so it stays simple.
    if (!node.IsElement()) {
        FValue = node.Value();
        return;
    }

    std::vector<TXmlNode> fieldSources;  // elements whose attributes and element children are fields
    std::optional<TXmlNode> arrayNode;
    std::vector<TXmlNode> children = node.Children();
    std::optional<TXmlNode> parseType = node.Attribute(kRDFNamespace, "parseType");
    // With parseType "Resource" the element itself stands in for the inner rdf:Description, so its
    // own children are the fields.
    if (parseType && parseType->Value() == "Resource") {
        FKind = TXMPPropertyKind::xpStructure;
        fieldSources.push_back(node);
    } else {
        std::vector<TXmlNode> attributes = node.Attributes();
        const bool hasFieldAttributes = std::any_of(attributes.begin(), attributes.end(), IsPropertyAttribute);
        bool decided = false;
        // The first child that is an element or text decides the form; other nodes, such as
        // comments, are passed over.
        for (const TXmlNode& child : children) {
            if (child.IsElement()) {
                if (IsRDF(child, "Alt")) FKind = TXMPPropertyKind::xpAltArray;
                else if (IsRDF(child, "Bag")) FKind = TXMPPropertyKind::xpBagArray;
                else if (IsRDF(child, "Seq")) FKind = TXMPPropertyKind::xpSeqArray;
                else FKind = TXMPPropertyKind::xpStructure;  // rdf:Description or a typed node
                if (FKind == TXMPPropertyKind::xpStructure) {
                    // Fields may be attributes of the outer element as well as content of the
                    // inner one, so both are sources, the outer first.
                    fieldSources.push_back(node);
                    fieldSources.push_back(child);
                } else {
                    arrayNode = child;
                }
                decided = true;
                break;
            }
            if (child.IsText()) {
                // Text can arrive in several pieces, for instance around a comment, so all the
                // text children are joined.
                std::string text;
                for (const TXmlNode& piece : children)
                    if (piece.IsText()) text += piece.Value();
                // Line breaks inside an element whose fields are attributes
                // are layout, not a value.
                if (!(hasFieldAttributes && IsBlank(text))) {
                    FValue = std::move(text);
                    decided = true;
                }
                break;
            }
        }
        // Reached by an element without content, or with only layout beside its field attributes.
        // Failing field attributes, rdf:resource supplies the value; failing that too, the
        // property is simple and empty.
        if (!decided) {
            if (hasFieldAttributes) {
                FKind = TXMPPropertyKind::xpStructure;
                fieldSources.push_back(node);
            } else if (std::optional<TXmlNode> resource = node.Attribute(kRDFNamespace, "resource")) {
                FValue = resource->Value();
            }
        }
    }

    // FKind is final by now, which the recursive load relies on: each child looks at its parent's
    // kind to find its name.
    auto addSub = [this](const TXmlNode& source) {
        auto sub = NewSubProperty({});
        sub->LoadFromNode(source);
        FSubProperties.push_back(std::move(sub));
    };
    if (FKind == TXMPPropertyKind::xpStructure) {
        // The node's own attributes first, then those and the element
        // children of the node that holds the fields.
        for (std::size_t k = 0; k < fieldSources.size(); ++k) {
            // Filters out RDF syntax and xml:lang, which are not fields.
            for (const TXmlNode& attr : fieldSources[k].Attributes())
                if (IsPropertyAttribute(attr)) addSub(attr);
            // Only the last source gives child elements. With an outer element and an inner
            // rdf:Description, the outer one's child is that wrapper and would otherwise be taken
            // for a field.
            if (k + 1 == fieldSources.size())
                for (const TXmlNode& child : fieldSources[k].Children())
                    if (child.IsElement() && IsPropertyNamespace(child.NamespaceURI())) addSub(child);
        }
    } else if (arrayNode) {
        // Anything but rdf:li inside the container is ignored.
        for (const TXmlNode& item : arrayNode->Children())
            if (IsRDF(item, "li")) addSub(item);
    }
}

// Must visit every property Save will write, or PrefixOf would find no prefix. Array items bind
// nothing themselves, being written as rdf:li, but their fields may.
void TXMPProperty::CollectNamespaces(detail::TPrefixMap& prefixes) const {
    const bool isItem = FParentProperty && IsArrayKind(FParentProperty->FKind);
    if (!isItem) prefixes.Bind(FNamespaceURI, FPrefix.empty() ? FSchema->PreferredPrefix() : FPrefix);
    for (const auto& sub : FSubProperties) sub->CollectNamespaces(prefixes);
}

void TXMPProperty::Save(std::string& out, int depth, const detail::TPrefixMap& prefixes) const {
    // One element a line, without indentation: a packet written again must
    // not outgrow the one JPEG segment it came in (a long keyword list
    // gained five tabs an item), and no reader needs the indentation.
    const bool isItem = FParentProperty && IsArrayKind(FParentProperty->FKind);
    const std::string tag = isItem ? std::string("rdf:li") : prefixes.PrefixOf(FNamespaceURI) + ":" + FName;
    std::string openTag = tag;
    // The language goes into the opening tag only. An item without a name gets no xml:lang, which
    // would otherwise be written empty.
    if (isItem && FParentProperty->FKind == TXMPPropertyKind::xpAltArray && !FName.empty())
        openTag += " xml:lang=\"" + EscapeXml(FName, TEscapeMode::Attribute) + "\"";
    if (FKind == TXMPPropertyKind::xpSimple) {
        out += "<" + openTag + ">" + EscapeXml(FValue, TEscapeMode::Content) + "</" + tag + ">\n";
        return;
    }
    // A structure is written with an inner rdf:Description whichever form it was read from, so
    // parseType "Resource" and field attributes come back as nested elements.
    const char* inner = FKind == TXMPPropertyKind::xpStructure ? "rdf:Description"
                        : FKind == TXMPPropertyKind::xpAltArray ? "rdf:Alt"
                        : FKind == TXMPPropertyKind::xpBagArray ? "rdf:Bag"
                                                                : "rdf:Seq";
    out += "<" + openTag + ">\n";
    out += std::string("<") + inner + ">\n";
    for (const auto& sub : FSubProperties) sub->Save(out, depth + 2, prefixes);
    out += std::string("</") + inner + ">\n";
    out += "</" + tag + ">\n";
}

// ------------------------------------------------------------------ schema

TXMPSchema::TXMPSchema(TXMPPacket& owner, const std::string& uri) : FOwner(&owner), FURI(uri) {
    // A URI that is not in the table leaves the preferred prefix empty. LoadProperty then takes it
    // from the first node; otherwise it must be set before AddProperty is called.
    for (const TXMPKnownSchemaInfo& row : XMPKnownSchemas())
        if (row.URI == uri) {
            FKind = row.Kind;
            FPreferredPrefix = row.PreferredPrefix;
            break;
        }
}

TXMPSchema::~TXMPSchema() = default;

void TXMPSchema::Changed() { FOwner->NotifyChange(true); }

TXMPProperty& TXMPSchema::AddProperty(const std::string& name) {
    if (FPreferredPrefix.empty())
        throw EInvalidXMPOperation(
            "The schema's PreferredPrefix property must be set before a new item can be added");
    FProperties.push_back(std::make_unique<TXMPProperty>(*this, nullptr, name));
    Changed();
    return *FProperties.back();
}

// Names are compared exactly, and of several equal ones the first is found.
bool TXMPSchema::FindProperty(const std::string& name, TXMPProperty*& prop) const {
    for (const auto& p : FProperties)
        if (p->Name() == name) {
            prop = p.get();
            return true;
        }
    prop = nullptr;
    return false;
}

TXMPProperty& TXMPSchema::FindOrAddProperty(const std::string& name) {
    TXMPProperty* prop = nullptr;
    return FindProperty(name, prop) ? *prop : AddProperty(name);
}

bool TXMPSchema::RemoveProperty(const std::string& name) { return RemoveProperties({name}); }

bool TXMPSchema::RemoveProperties(const std::vector<std::string>& names) {
    // Takes out every property with one of the names, duplicates included, and reports a single
    // change for all of them.
    auto gone = std::remove_if(FProperties.begin(), FProperties.end(), [&](const auto& p) {
        return std::find(names.begin(), names.end(), p->Name()) != names.end();
    });
    if (gone == FProperties.end()) return false;  // nothing changed: keep the loaded text
    FProperties.erase(gone, FProperties.end());
    Changed();
    return true;
}

// Appends without calling Changed or merging equal names, so the text kept by the load in progress
// survives.
void TXMPSchema::LoadProperty(const TXmlNode& node) {
    if (FPreferredPrefix.empty()) FPreferredPrefix = node.Prefix();
    auto prop = std::make_unique<TXMPProperty>(*this, nullptr);
    prop->LoadFromNode(node);
    FProperties.push_back(std::move(prop));
}

// Each schema becomes one rdf:Description with its own prefix map, so a prefix replaced here has
// no effect on the other schemas.
void TXMPSchema::Save(std::string& out, const std::string& about) const {
    detail::TPrefixMap prefixes;
    // Binding the schema's own URI first gives it the first claim on its preferred prefix, ahead
    // of any foreign namespace among the fields.
    prefixes.Bind(FURI, FPreferredPrefix);
    for (const auto& p : FProperties) p->CollectNamespaces(prefixes);
    out += "<rdf:Description rdf:about=\"" + EscapeXml(about, TEscapeMode::Attribute) + "\"";
    for (const auto& [prefix, uri] : prefixes.Declared())
        out += " xmlns:" + prefix + "=\"" + EscapeXml(uri, TEscapeMode::Attribute) + "\"";
    out += ">\n";
    for (const auto& p : FProperties) p->Save(out, 3, prefixes);
    out += "</rdf:Description>\n";
}

// ------------------------------------------------------------------ packet

TXMPPacket::TXMPPacket() = default;

TXMPPacket::~TXMPPacket() {
    // Handlers must not see a packet that is going away.
    OnChange = nullptr;
}

void TXMPPacket::SetAboutAttributeValue(const std::string& value) {
    if (value == FAboutAttributeValue) return;
    FAboutAttributeValue = value;
    NotifyChange(true);
}

// Edits pass true, as the kept text no longer matches the tree; a finished load passes false. The
// text goes before the handler runs, so a handler that saves writes the new state.
void TXMPPacket::NotifyChange(bool dropRawText) {
    if (dropRawText) {
        FRawXMLCache.clear();
        FUnparsedData.clear();
    }
    if (OnChange) OnChange(*this);
}

// A handler takes the place of the exception: with one set, LoadFromStream returns normally after
// a failed load.
void TXMPPacket::HandleLoadError(base::TStream& source) {
    if (OnLoadError)
        OnLoadError(*this, source);
    else
        throw EInvalidXMPPacket();
}

void TXMPPacket::DoClear(bool quiet) {
    // With nothing to clear there is no change to report, so OnChange is not called.
    if (FSchemas.empty() && FAboutAttributeValue.empty() && FToolkit.empty() && FRawXMLCache.empty() &&
        FUnparsedData.empty())
        return;
    FSchemas.clear();
    FAboutAttributeValue.clear();
    FToolkit.clear();
    FRawXMLCache.clear();
    FUnparsedData.clear();
    if (!quiet) NotifyChange(true);
}

bool TXMPPacket::FindSchema(const std::string& uri, TXMPSchema*& schema) const {
    // Binary search, valid only while FSchemas stays sorted by SchemaOrder. The exact comparison
    // afterwards keeps URIs apart that differ only in case.
    auto it = std::lower_bound(FSchemas.begin(), FSchemas.end(), uri,
                               [](const auto& s, const std::string& u) { return SchemaOrder(s->URI(), u); });
    if (it != FSchemas.end() && (*it)->URI() == uri) {
        schema = it->get();
        return true;
    }
    schema = nullptr;
    return false;
}

bool TXMPPacket::FindSchema(TXMPSchemaKind kind, TXMPSchema*& schema) const {
    const TXMPKnownSchemaInfo* row = FindKnownSchema(kind);
    schema = nullptr;
    return row && FindSchema(std::string(row->URI), schema);
}

// Inserts at the sorted place FindSchema depends on. Nothing is reported: an empty schema leaves
// the kept text alone, and the property added to it later reports the change.
TXMPSchema& TXMPPacket::FindOrAddSchema(const std::string& uri) {
    TXMPSchema* schema = nullptr;
    if (FindSchema(uri, schema)) return *schema;
    auto it = std::lower_bound(FSchemas.begin(), FSchemas.end(), uri,
                               [](const auto& s, const std::string& u) { return SchemaOrder(s->URI(), u); });
    return **FSchemas.insert(it, std::make_unique<TXMPSchema>(*this, uri));
}

TXMPSchema& TXMPPacket::FindOrAddSchema(TXMPSchemaKind kind) {
    const TXMPKnownSchemaInfo* row = FindKnownSchema(kind);
    if (!row) throw EInvalidXMPOperation("An unknown schema kind has no namespace to add");
    return FindOrAddSchema(std::string(row->URI));
}

// Everything that can be refused is checked before the old contents are cleared, so a failed load
// leaves the schemas already here untouched. A missing x:xmpmeta or x:xapmeta wrapper is a failure
// too.
bool TXMPPacket::TryLoadFromStream(base::TStream& stream) {
    // Remembers whether the segment header was there, so that SaveToStream writes it only for
    // packets that came with one.
    FWriteSegmentHeader = CheckSignature(stream, kXMPSegmentHeader.data(), static_cast<int>(kXMPSegmentHeader.size()));
    const std::int64_t rest = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
    std::string original(static_cast<std::size_t>(rest), '\0');
    // Cuts the buffer to the bytes actually read, which may be fewer than asked for.
    original.resize(static_cast<std::size_t>(stream.Read(original.data(), rest)));
    std::string text = original;
    // Zero bytes are not legal in XML and would make the parse fail, so padding of that kind
    // becomes spaces. The copy in original keeps the bytes as they came.
    std::replace(text.begin(), text.end(), '\0', ' ');

    auto failed = [&] {
        // Nothing here to lose: keep the bytes so that saving writes the
        // segment back as it came instead of dropping it.
        if (FSchemas.empty() && FRawXMLCache.empty() && FAboutAttributeValue.empty()) FUnparsedData = original;
        return false;
    };
    std::unique_ptr<platform::TXmlDocument> doc = platform::TXmlDocument::Parse(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!doc) return failed();
    std::optional<TXmlNode> rdf;
    std::string toolkit;
    for (const TXmlNode& top : doc->TopLevelElements()) {
        // Elements with other names are skipped, and only the first wrapper found is searched.
        if (top.LocalName() != "xmpmeta" && top.LocalName() != "xapmeta") continue;
        std::optional<TXmlNode> toolkitAttr = top.Attribute(kMetaNamespace, "xmptk");
        if (toolkitAttr) toolkit = toolkitAttr->Value();
        for (const TXmlNode& child : top.Children())
            if (child.IsElement() && (child.Name() == "rdf:RDF" || IsRDF(child, "RDF"))) {
                rdf = child;
                break;
            }
        break;
    }
    if (!rdf) return failed();

    // Clears quietly, so the handler hears of the load once, at its end, and does not see the
    // empty state between.
    DoClear(true);
    FToolkit = toolkit;
    // Text that starts with a processing instruction or XML declaration is kept as read, apart
    // from the replaced zeros; any other text is kept as the parser writes it out.
    FRawXMLCache = text.starts_with("<?") ? text : doc->SaveToUtf8();
    for (const TXmlNode& desc : rdf->Children()) {
        // The element name is compared without regard to case, the namespace exactly.
        if (!desc.IsElement() || desc.NamespaceURI() != kRDFNamespace || !base::SameText(desc.LocalName(), "Description"))
            continue;
        // The first description with a non-empty about value supplies it for the whole packet. An
        // about attribute without the rdf prefix is accepted when the qualified one is missing or
        // empty.
        if (FAboutAttributeValue.empty()) {
            std::optional<TXmlNode> about = desc.Attribute(kRDFNamespace, "about");
            if (!about || about->Value().empty()) about = desc.Attribute("about");
            if (about) FAboutAttributeValue = about->Value();
        }
        // Properties written in shorthand as attributes are loaded before the child elements.
        // Several descriptions may feed one schema, as each property is filed by its own
        // namespace.
        for (const TXmlNode& attr : desc.Attributes())
            if (IsPropertyAttribute(attr)) FindOrAddSchema(attr.NamespaceURI()).LoadProperty(attr);
        for (const TXmlNode& child : desc.Children())
            if (child.IsElement() && IsPropertyNamespace(child.NamespaceURI()))
                FindOrAddSchema(child.NamespaceURI()).LoadProperty(child);
    }
    NotifyChange(false);
    return true;
}

void TXMPPacket::LoadFromStream(base::TStream& stream) {
    if (!TryLoadFromStream(stream)) HandleLoadError(stream);
}

// Prefers the kept text, then the unparsed bytes, and builds a packet only when an edit has
// dropped both or nothing was loaded.
void TXMPPacket::SaveToStream(base::TStream& stream) const {
    if (FWriteSegmentHeader) WriteRawBytes(stream, kXMPSegmentHeader);
    if (!FRawXMLCache.empty()) {
        WriteRawBytes(stream, FRawXMLCache);
        // Adds the closing space only when it is missing, so loading and saving again and again
        // does not make the packet grow.
        if (FRawXMLCache.back() != ' ') WriteRawBytes(stream, " ");
        return;
    }
    if (!FUnparsedData.empty()) {
        WriteRawBytes(stream, FUnparsedData);
        return;
    }
    std::string out;
    out += "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    // The x and rdf prefixes are fixed here and must agree with those TPrefixMap binds from the
    // start, as the schemas do not declare them again.
    out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"";
    if (!FToolkit.empty()) out += " x:xmptk=\"" + EscapeXml(FToolkit, TEscapeMode::Attribute) + "\"";
    out += " QelExifVersion=\"1.1.0\">\n";
    out += "<rdf:RDF xmlns:rdf=\"" + std::string(kRDFNamespace) + "\">\n";
    // Schemas come out in SchemaOrder and not in the order of the loaded packet.
    for (const auto& schema : FSchemas)
        if (!schema->URI().empty()) schema->Save(out, FAboutAttributeValue);  // no-namespace names cannot be written
    out += "</rdf:RDF>\n";
    out += "</x:xmpmeta>\n";
    out += "<?xpacket end=\"w\"?> ";
    WriteRawBytes(stream, out);
}

// Answers null when the policy forbids creating what is missing. Only xwAlwaysUpdate creates a
// schema, xwUpdateIfExists needs the property as well, and otherwise an existing schema is enough.
// Callers deal with xwRemove beforehand.
TXMPProperty* TXMPPacket::FindPropertyToUpdate(TXMPWritePolicy policy, TXMPSchemaKind schemaKind,
                                               const std::string& propName, TXMPSchema*& schema) {
    if (policy == TXMPWritePolicy::xwAlwaysUpdate)
        schema = &FindOrAddSchema(schemaKind);
    else if (!FindSchema(schemaKind, schema))
        return nullptr;
    TXMPProperty* prop = nullptr;
    if (schema->FindProperty(propName, prop)) return prop;
    return policy == TXMPWritePolicy::xwUpdateIfExists ? nullptr : &schema->AddProperty(propName);
}

void TXMPPacket::DoUpdateProperty(TXMPWritePolicy policy, TXMPSchemaKind schemaKind, const std::string& newValue,
                                  TXMPPropertyKind propKind, const std::string& propName) {
    if (policy == TXMPWritePolicy::xwRemove || newValue.empty()) {
        RemoveProperty(schemaKind, propName);
        return;
    }
    TXMPSchema* schema = nullptr;
    TXMPProperty* prop = FindPropertyToUpdate(policy, schemaKind, propName, schema);
    if (!prop) return;
    // Setting the kind first lets WriteValue read the text accordingly: "a;b" becomes two items of
    // a bag, but stays one value of a simple property.
    prop->SetKind(propKind);
    prop->WriteValue(TrimRightControls(newValue));
}

void TXMPPacket::UpdateProperty(TXMPSchemaKind schemaKind, const std::string& propName, TXMPPropertyKind propKind,
                                const std::string& newValue) {
    DoUpdateProperty(FUpdatePolicy, schemaKind, newValue, propKind, propName);
    // Older writers spelled the TIFF names in lower case; such a property
    // is kept in step, but never created.
    if (schemaKind == TXMPSchemaKind::xsTIFF && propKind == TXMPPropertyKind::xpSimple &&
        !(!propName.empty() && propName[0] >= 'a' && propName[0] <= 'z')) {
        // Under xwAlwaysUpdate a write of "Make" would also create "make"; the narrower policy
        // touches the lower-case one only where it exists. Removal passes through, so both
        // spellings go together.
        TXMPWritePolicy policy =
            FUpdatePolicy == TXMPWritePolicy::xwAlwaysUpdate ? TXMPWritePolicy::xwUpdateIfExists : FUpdatePolicy;
        DoUpdateProperty(policy, schemaKind, newValue, propKind, base::LowerCase(propName));
    }
}

// Takes the items separately, so one that contains a comma, such as "red, green", stays whole,
// where WriteValue on the array would split it.
void TXMPPacket::UpdateSeqProperty(TXMPSchemaKind schemaKind, const std::string& propName,
                                   const std::vector<std::string>& newValues) {
    if (FUpdatePolicy == TXMPWritePolicy::xwRemove || newValues.empty()) {
        RemoveProperty(schemaKind, propName);
        return;
    }
    TXMPSchema* schema = nullptr;
    TXMPProperty* prop = FindPropertyToUpdate(FUpdatePolicy, schemaKind, propName, schema);
    if (!prop) return;
    if (prop->Kind() == TXMPPropertyKind::xpStructure || prop->Kind() == TXMPPropertyKind::xpAltArray) {
        // Fields and language items are not list entries, so the property is made anew instead of
        // converted. Removal destroys the object, hence the new pointer; the replacement goes to
        // the end of the schema.
        schema->RemoveProperty(propName);
        prop = &schema->AddProperty(propName);
    }
    prop->SetKind(TXMPPropertyKind::xpSeqArray);
    // Extra old items fall off the end and missing ones are added, so every index below exists.
    prop->SetSubPropertyCount(static_cast<int>(newValues.size()));
    for (std::size_t i = 0; i < newValues.size(); ++i) {
        TXMPProperty& item = prop->SubProperties(static_cast<int>(i));
        item.SetKind(TXMPPropertyKind::xpSimple);
        item.WriteValue(newValues[i]);
    }
}

void TXMPPacket::UpdateDateTimeProperty(TXMPSchemaKind schemaKind, const std::string& propName,
                                        base::TDateTime newValue, bool applyLocalBias) {
    // Zero stands for no date, so the property is removed instead of written with the zero day.
    if (newValue == 0) {
        RemoveProperty(schemaKind, propName);
        return;
    }
    UpdateProperty(schemaKind, propName, TXMPPropertyKind::xpSimple, FormatXmlDateTime(newValue, applyLocalBias));
}

void TXMPPacket::RemoveProperty(TXMPSchemaKind schemaKind, const std::string& propName) {
    RemoveProperties(schemaKind, {propName});
}

void TXMPPacket::RemoveProperties(TXMPSchemaKind schemaKind, const std::vector<std::string>& propNames) {
    TXMPSchema* schema = nullptr;
    // Does not create a missing schema, so removing what is not there leaves the kept text intact.
    if (FindSchema(schemaKind, schema)) schema->RemoveProperties(propNames);
}

// ---------------------------------------------------------------- helpers

bool StartsWithXmpSignature(base::TStream& stream) {
    if (!CheckSignature(stream, kXMPSegmentHeader.data(), static_cast<int>(kXMPSegmentHeader.size()))) return false;
    // Steps back over the signature just read, so the stream stands where it was and
    // TryLoadFromStream can read the header itself.
    stream.Seek(-static_cast<std::int64_t>(kXMPSegmentHeader.size()), 1);
    return true;
}

// Plain mode suits a caller who may put the result in content or in either kind of quotes.
std::string XmlEscapeText(std::string_view text) { return EscapeXml(text, TEscapeMode::Plain); }

std::string FormatXmlDateTime(base::TDateTime value, bool applyLocalBias) {
    base::TDateParts p = base::DecodeDateTime(value);
    std::string text = base::Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d",
                                    {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond});
    // A time with no zone is a local clock time; marking it "Z" would claim
    // it is UTC, so only a known offset is written.
    if (!applyLocalBias) return text;
    // Turns Unix seconds into days on the TDateTime scale, where 1970-01-01 is day 25569, so it
    // can be subtracted from the local value.
    const double utc = static_cast<double>(base::LocalDateTimeToUnixTime(value)) / 86400.0 + 25569.0;
    // A day has 1440 minutes. Rounding matters because fractions of a day are inexact: a two-hour
    // difference may come out just under 120 and would be cut to 119.
    const std::int64_t minutes = static_cast<std::int64_t>(std::llround((value - utc) * 1440.0));
    if (minutes == 0) return text + "Z";
    // The sign is split off so that division and remainder work on a positive number: -210 gives
    // "-", 210 / 60 = 3 and 210 % 60 = 30, written "-03:30".
    const std::int64_t a = minutes < 0 ? -minutes : minutes;
    return text + base::Format("%s%.2d:%.2d", {minutes < 0 ? "-" : "+", a / 60, a % 60});
}

namespace {

// The colon is included, so a match inside a longer qualified name is noticed; PrefixesOf excludes
// it itself where a prefix must end.
bool IsXmlNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':' || u >= 0x80;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The prefixes the packet binds to uri with xmlns:prefix="uri".
std::vector<std::string> PrefixesOf(std::string_view text, std::string_view uri) {
    // Scans the text itself, because the caller needs byte positions. Scope is ignored: a prefix
    // bound to the URI anywhere counts for the whole packet.
    std::vector<std::string> prefixes;
    constexpr std::string_view kXmlns = "xmlns:";
    for (std::size_t at = text.find(kXmlns); at != std::string_view::npos; at = text.find(kXmlns, at + 1)) {
        std::size_t p = at + kXmlns.size();
        const std::size_t nameStart = p;
        while (p < text.size() && IsXmlNameChar(text[p]) && text[p] != ':') ++p;
        const std::string_view prefix = text.substr(nameStart, p - nameStart);
        while (p < text.size() && IsXmlSpace(text[p])) ++p;
        // Not a declaration after all, so the search goes on one byte past this match.
        if (p >= text.size() || text[p] != '=') continue;
        for (++p; p < text.size() && IsXmlSpace(text[p]);) ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
        // The value ends at the same kind of quote that opened it; the other kind may occur
        // inside.
        const std::size_t close = text.find(text[p], p + 1);
        if (close == std::string_view::npos) continue;
        // The URI must match byte for byte, since entities in the declaration are not decoded.
        if (!prefix.empty() && text.substr(p + 1, close - p - 1) == uri) prefixes.emplace_back(prefix);
    }
    return prefixes;
}

// The span [first, last) of one use of qualified at `at` and its value:
// an attribute qualified="value" (from the name to the closing quote) or a
// simple element <qualified>value</qualified>; nothing for any other use
// (a closing tag, a structured value).
std::optional<std::pair<std::size_t, std::size_t>> PropertyAt(std::string_view text, std::size_t at,
                                                               std::size_t nameLength, std::string& value) {
    const std::size_t end = at + nameLength;
    // Rejects a longer name that merely begins with this one, as "xmp:RatingPercent" does when
    // "xmp:Rating" is sought.
    if (end < text.size() && IsXmlNameChar(text[end])) return std::nullopt;
    if (at > 0 && text[at - 1] == '<') {
        const std::size_t open = text.find('>', end);
        // A self-closing element has no text value to compare.
        if (open == std::string_view::npos || text[open - 1] == '/') return std::nullopt;
        const std::size_t content = open + 1;
        const std::size_t close = text.find('<', content);
        // The next tag must be this element's own closing tag; a nested element there means a
        // structured value, which is left alone.
        if (close == std::string_view::npos || text.substr(close, 2) != "</" ||
            text.substr(close + 2, nameLength) != text.substr(at, nameLength))
            return std::nullopt;
        const std::size_t closeEnd = text.find('>', close);
        if (closeEnd == std::string_view::npos) return std::nullopt;
        // The value is trimmed but its entities stay as written, so the caller compares against
        // the raw text.
        value = base::Trim(text.substr(content, close - content));
        // Covers both tags: in "<a:b>5</a:b>" the name is at 1 and the last ">" at 11, which gives
        // the span [0, 12).
        return std::pair{at - 1, closeEnd + 1};
    }
    // An attribute name must follow white space; this also turns away closing tags, where a slash
    // comes before the name.
    if (at == 0 || !IsXmlSpace(text[at - 1])) return std::nullopt;
    std::size_t p = end;
    while (p < text.size() && IsXmlSpace(text[p])) ++p;
    if (p >= text.size() || text[p] != '=') return std::nullopt;
    for (++p; p < text.size() && IsXmlSpace(text[p]);) ++p;
    if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return std::nullopt;
    const std::size_t close = text.find(text[p], p + 1);
    if (close == std::string_view::npos) return std::nullopt;
    value = base::Trim(text.substr(p + 1, close - p - 1));
    return std::pair{at, close + 1};
}

}  // namespace

// Overwrites each use of the property whose value differs from keep with spaces and answers how
// many there were. The packet keeps its length, so nothing that follows it in the file has to
// move.
int BlankXMPPropertyUnlike(std::span<std::uint8_t> packet, std::string_view schemaURI, std::string_view name,
                           std::string_view keep) {
    // A view of the same bytes and not a copy, so later searches see what has been blanked
    // already.
    const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
    int blanked = 0;
    for (const std::string& prefix : PrefixesOf(text, schemaURI)) {
        const std::string qualified = prefix + ":" + std::string(name);
        for (std::size_t at = text.find(qualified); at != std::string_view::npos; at = text.find(qualified, at + 1)) {
            // The match is the tail of a longer name, such as "myxmp:Rating" for "xmp:Rating".
            if (at > 0 && IsXmlNameChar(text[at - 1])) continue;
            std::string value;
            const auto span = PropertyAt(text, at, qualified.size(), value);
            if (!span || value == keep) continue;
            std::fill(packet.begin() + static_cast<std::ptrdiff_t>(span->first),
                      packet.begin() + static_cast<std::ptrdiff_t>(span->second), static_cast<std::uint8_t>(' '));
            ++blanked;
            // The loop searches from at + 1, so this resumes exactly at the end of the blanked
            // span: for [0, 12) at becomes 11 and the search starts at 12.
            at = span->second - 1;
        }
    }
    return blanked;
}

}  // namespace metadata

/*
 * Feeds small XML strings through the platform parser and checks the node tree that comes back.
 * Each test goes through one helper, which readies the parser and yields either a document or
 * null, so tests that need a tree assert on the pointer before walking down from the root element.
 * The cases cover rejection of bad input, names and namespaces, whitespace, entities, and a save
 * followed by a second parse.
 */
#include "platform/xml_dom.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using platform::TXmlDocument;
using platform::TXmlNode;
using platform::TXmlNodeType;

std::unique_ptr<TXmlDocument> ParseText(const std::string& text) {
    // Runs before each parse, so repeated initialisation has to be harmless. Callers often pass a
    // temporary string that is gone once the call's statement ends, so the document must not keep
    // pointing into these bytes.
    platform::InitXmlParser();
    return TXmlDocument::Parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(XmlDom, AnswersNothingForMalformedInput) {
    // The last case has matching tags but uses the prefix q, while only p is declared: an unbound
    // prefix fails the whole parse.
    for (const char* text : {"", "not xml", "<a><b></a>", "<a>&undefined;</a>", "<a/><b/>", "<a xmlns:p='u'><q:b/></a>"})
        EXPECT_EQ(ParseText(text), nullptr) << text;
}

TEST(XmlDom, ResolvesNamesAndNamespaces) {
    auto doc = ParseText(
        "<?xml version='1.0'?><r:root xmlns:r='urn:r' xmlns='urn:default' xmlns:p='urn:p' p:a='1' plain='2' "
        "xml:lang='de'><child p:b='3'>text</child></r:root>");
    ASSERT_NE(doc, nullptr);
    TXmlNode root = doc->DocumentElement();
    EXPECT_EQ(root.Type(), TXmlNodeType::Element);
    EXPECT_EQ(root.Name(), "r:root");
    EXPECT_EQ(root.LocalName(), "root");
    EXPECT_EQ(root.Prefix(), "r");
    EXPECT_EQ(root.NamespaceURI(), "urn:r");

    // Namespace declarations are not attributes.
    std::vector<TXmlNode> attrs = root.Attributes();
    // Six are written on the root; the three xmlns ones drop out, leaving p:a, plain and xml:lang
    // in source order.
    ASSERT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[0].Type(), TXmlNodeType::Attribute);
    EXPECT_EQ(attrs[0].Name(), "p:a");
    EXPECT_EQ(attrs[0].NamespaceURI(), "urn:p");
    EXPECT_EQ(attrs[0].Value(), "1");
    EXPECT_EQ(attrs[1].Name(), "plain");
    EXPECT_EQ(attrs[1].NamespaceURI(), "");  // unprefixed attributes have no namespace
    EXPECT_EQ(attrs[2].NamespaceURI(), "http://www.w3.org/XML/1998/namespace");

    ASSERT_TRUE(root.Attribute("p:a"));
    EXPECT_EQ(root.Attribute("urn:p", "a")->Value(), "1");
    EXPECT_EQ(root.Attribute("http://www.w3.org/XML/1998/namespace", "lang")->Value(), "de");
    EXPECT_FALSE(root.Attribute("urn:other", "a"));
    // The one-argument lookup takes the name as written, prefix included, so the local name alone
    // finds nothing.
    EXPECT_FALSE(root.Attribute("a"));

    std::vector<TXmlNode> children = root.Children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].Name(), "child");
    EXPECT_EQ(children[0].Prefix(), "");
    // Unlike an attribute, an unprefixed element takes the default namespace, here inherited from
    // the root.
    EXPECT_EQ(children[0].NamespaceURI(), "urn:default");
    EXPECT_EQ(children[0].Children().at(0).Type(), TXmlNodeType::Text);
    EXPECT_EQ(children[0].Children().at(0).Value(), "text");
}

// Indentation between elements must not look like content, or every
// indented array would read as a text value.
TEST(XmlDom, SkipsWhitespaceOnlyTextBesideElements) {
    auto doc = ParseText("<a>\n\t<b> </b>\n\t<!-- note --><c><![CDATA[x<y]]></c>\n</a>");
    ASSERT_NE(doc, nullptr);
    std::vector<TXmlNode> children = doc->DocumentElement().Children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].Name(), "b");
    EXPECT_EQ(children[1].Name(), "c");
    // A blank that is the whole content is kept.
    ASSERT_EQ(children[0].Children().size(), 1u);
    EXPECT_EQ(children[0].Children()[0].Value(), " ");
    ASSERT_EQ(children[1].Children().size(), 1u);
    EXPECT_EQ(children[1].Children()[0].Type(), TXmlNodeType::CData);
    EXPECT_TRUE(children[1].Children()[0].IsText());
    // Text content still includes the blanks that Children() leaves out; the comment adds nothing.
    EXPECT_EQ(doc->DocumentElement().TextContent(), "\n\t \n\tx<y\n");
}

TEST(XmlDom, NeverExpandsOrFetchesEntities) {
    testsupport::TempDir dir;
    testsupport::WriteAll(dir.File("secret.txt"), {'S', 'E', 'C', 'R', 'E', 'T'});
    std::string external = "<!DOCTYPE a [<!ENTITY x SYSTEM 'file://" + dir.File("secret.txt") + "'>]><a>&x;</a>";
    auto doc = ParseText(external);
    // Refusing the document and leaving the entity unexpanded both pass.
    if (doc) {
        EXPECT_EQ(doc->DocumentElement().TextContent().find("SECRET"), std::string::npos);
    }

    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 'ha'>";
    // Each level doubles the one before, so l29 in full would be 2^29 copies of "ha", 1 GiB of
    // text.
    for (int i = 1; i < 30; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '&l" + std::to_string(i - 1) + ";&l" +
                  std::to_string(i - 1) + ";'>";
    laughs += "]><a>&l29;</a>";
    doc = ParseText(laughs);
    if (doc) {
        EXPECT_LT(doc->DocumentElement().TextContent().size(), 100u);
    }
}

TEST(XmlDom, SerializesToUtf8ThatParsesAgain) {
    auto doc = ParseText("<a xmlns:p='urn:p' p:x='&amp;&quot;'>\xC3\xA9t\xC3\xA9<b xmlns='urn:&amp;x&amp;amp;'/></a>");
    ASSERT_NE(doc, nullptr);
    std::string saved = doc->SaveToUtf8();
    auto again = ParseText(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->DocumentElement().TextContent(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(again->DocumentElement().Attribute("urn:p", "x")->Value(), "&\"");
    // Child 0 is the text, so b is child 1. Its URI is unescaped exactly once: &amp;amp; becomes
    // &amp;, not &.
    EXPECT_EQ(doc->DocumentElement().Children().at(1).NamespaceURI(), "urn:&x&amp;");
}

}  // namespace

/*
 * Tests the XMP packet model: loading RDF text, editing properties, saving, and blanking a value
 * inside raw bytes. Load fills a TXMPPacket from a string, Prop fetches a property by namespace
 * and name, and Save returns the written text. What Save gives depends on one piece of state:
 * after a load RawXMLCache() holds the loaded text, which is written back while nothing has
 * changed, whereas a real change empties it and the model is serialized afresh. Tests of the
 * serializer therefore edit a packet before saving it. Dump turns a model into text, so that a
 * packet and its reloaded copy can be compared.
 */
#include "metadata/xmp_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/strings.h"
#include "metadata/jpeg_segments.h"
#include "platform/xml_dom.h"
#include "tests/support/test_support.h"

namespace {

using metadata::TXMPPacket;
using metadata::TXMPProperty;
using metadata::TXMPPropertyKind;
using metadata::TXMPSchema;
using metadata::TXMPSchemaKind;
using metadata::TXMPWritePolicy;

// Schemas are told apart by the exact text of the URI, upper and lower case included, so these
// must match the declarations in the sample packets character for character.
constexpr const char* kDC = "http://purl.org/dc/elements/1.1/";
constexpr const char* kTIFF = "http://ns.adobe.com/tiff/1.0/";
constexpr const char* kXMP = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char* kExif = "http://ns.adobe.com/exif/1.0/";

// Tests that load packets need the XML parser set up first. The blanking test at the end works on
// plain bytes and does without this fixture.
class XmpPacket : public ::testing::Test {
protected:
    void SetUp() override { platform::InitXmlParser(); }
};

// Only the x and rdf prefixes are declared here; the descriptions must declare whatever else they
// use. The text ends right after the closing instruction, with no blank, which matters to the
// tests that compare saved bytes.
std::string Wrap(const std::string& descriptions) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
           descriptions +
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

bool Load(TXMPPacket& packet, const std::string& text) {
    base::TMemoryStream s;
    // Filling the buffer directly, rather than through WriteBuffer, means no rewind is needed
    // before the load.
    s.Data().assign(text.begin(), text.end());
    return packet.TryLoadFromStream(s);
}

std::string Save(const TXMPPacket& packet) {
    base::TMemoryStream s;
    packet.SaveToStream(s);
    return std::string(s.Data().begin(), s.Data().end());
}

// A missing schema or property throws, which fails the test with the name instead of following a
// null pointer. The reference points into the packet, so it must not be used after the property is
// removed or the packet cleared.
TXMPProperty& Prop(TXMPPacket& packet, const std::string& uri, const std::string& name) {
    TXMPSchema* schema = nullptr;
    TXMPProperty* prop = nullptr;
    if (!packet.FindSchema(uri, schema) || !schema->FindProperty(name, prop))
        throw std::runtime_error("no property " + name);
    return *prop;
}

// The whole model as text, so that two packets compare in one expectation
// and a difference shows where it is.
void Dump(const TXMPProperty& p, int depth, std::string& out) {
    // Indexed by the numeric value of the kind, so the order must follow TXMPPropertyKind; a new
    // enumerator needs a new entry here.
    static const char* kinds[] = {"Simple", "Struct", "Alt", "Bag", "Seq"};
    // Array items are rdf:li elements; only their language counts.
    const bool item = p.ParentProperty() && p.ParentProperty()->Kind() != TXMPPropertyKind::xpStructure;
    // Each level indents by two blanks. An Alt title at depth 1 is printed with its namespace in
    // braces, and its first item below it as "Simple x-default = [Harbour]", indented by four.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + kinds[static_cast<int>(p.Kind())] + " " +
           (item ? std::string() : "{" + p.NamespaceURI() + "}") + p.Name();
    // The brackets make leading and trailing blanks in a value visible in a failure message.
    if (p.Kind() == TXMPPropertyKind::xpSimple) out += " = [" + p.ReadValue() + "]";
    out += "\n";
    for (int i = 0; i < p.SubPropertyCount(); ++i) Dump(p.SubProperties(i), depth + 1, out);
}

// Schemas are listed by URI, so packets whose schemas were written in a different order still give
// the same text. The order of properties within a schema does count.
std::string Dump(const TXMPPacket& packet) {
    std::string out = "about=" + packet.AboutAttributeValue() + "\n";
    for (int s = 0; s < packet.SchemaCount(); ++s) {
        const TXMPSchema& schema = packet.Schemas(s);
        out += "schema " + schema.URI() + "\n";
        for (int i = 0; i < schema.PropertyCount(); ++i) Dump(schema.Properties(i), 1, out);
    }
    return out;
}

// Serializes the packet afresh and loads the text into a new packet, which
// must hold the same model.
void ExpectReparsesTheSame(TXMPPacket& packet) {
    // Two changes that cancel out: "uuid:1" becomes "uuid:1x" and then "uuid:1" again. The model
    // ends as it began, but the loaded text is gone.
    packet.SetAboutAttributeValue(packet.AboutAttributeValue() + "x");  // drops the loaded text
    packet.SetAboutAttributeValue(packet.AboutAttributeValue().substr(0, packet.AboutAttributeValue().size() - 1));
    // With the loaded text still held, Save would return the original bytes and the comparison
    // would say nothing about the serializer. A failed ASSERT leaves this helper only, not the
    // calling test.
    ASSERT_TRUE(packet.RawXMLCache().empty());
    std::string saved = Save(packet);
    TXMPPacket again;
    ASSERT_TRUE(Load(again, saved)) << saved;
    EXPECT_EQ(Dump(again), Dump(packet)) << saved;
}

// Shared by many tests, which count on its details: two properties given as attributes, an Alt
// with two languages, a Bag of two items, a structure given by attributes, and two descriptions
// with the same rdf:about that load as one packet. The line breaks and indentation belong to the
// test, since layout must not turn into values or items.
const std::string kIndented = Wrap(R"(  <rdf:Description rdf:about="uuid:1" xmlns:dc="http://purl.org/dc/elements/1.1/"
      xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation="6" tiff:Make="Maker">
   <dc:title>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">Harbour</rdf:li>
     <rdf:li xml:lang="de">Hafen</rdf:li>
    </rdf:Alt>
   </dc:title>
   <dc:subject>
    <rdf:Bag>
     <rdf:li>boats</rdf:li>
     <rdf:li>sea</rdf:li>
    </rdf:Bag>
   </dc:subject>
  </rdf:Description>
  <rdf:Description rdf:about="uuid:1" xmlns:exif="http://ns.adobe.com/exif/1.0/">
   <exif:Flash exif:Fired="False" exif:Mode="2">
   </exif:Flash>
  </rdf:Description>
)");

TEST_F(XmpPacket, IndentedArraysAndAttributePropertiesLoad) {
    TXMPPacket packet;
    ASSERT_TRUE(Load(packet, kIndented));
    EXPECT_EQ(packet.AboutAttributeValue(), "uuid:1");

    TXMPProperty& title = Prop(packet, kDC, "title");
    ASSERT_EQ(title.Kind(), TXMPPropertyKind::xpAltArray);
    ASSERT_EQ(title.SubPropertyCount(), 2);
    // The name of an Alt item is its xml:lang value.
    EXPECT_EQ(title.SubProperties(0).Name(), "x-default");
    EXPECT_EQ(title.SubProperties(0).ReadValue(), "Harbour");
    EXPECT_EQ(title.SubProperties(1).Name(), "de");

    TXMPProperty& subject = Prop(packet, kDC, "subject");
    ASSERT_EQ(subject.Kind(), TXMPPropertyKind::xpBagArray);
    ASSERT_EQ(subject.SubPropertyCount(), 2);
    EXPECT_EQ(subject.SubProperties(1).ReadValue(), "sea");

    // Attributes of a description are simple properties.
    EXPECT_EQ(Prop(packet, kTIFF, "Orientation").Kind(), TXMPPropertyKind::xpSimple);
    EXPECT_EQ(Prop(packet, kTIFF, "Orientation").ReadValue(), "6");
    TXMPSchema* tiff = nullptr;
    ASSERT_TRUE(packet.FindSchema(TXMPSchemaKind::xsTIFF, tiff));
    EXPECT_EQ(tiff->Kind(), TXMPSchemaKind::xsTIFF);
    EXPECT_EQ(tiff->PreferredPrefix(), "tiff");

    // An element whose attributes are in a namespace and that holds nothing
    // but layout is a structure.
    TXMPProperty& flash = Prop(packet, kExif, "Flash");
    ASSERT_EQ(flash.Kind(), TXMPPropertyKind::xpStructure);
    ASSERT_EQ(flash.SubPropertyCount(), 2);
    // Fields made from attributes keep the order in which they are written.
    EXPECT_EQ(flash.SubProperties(0).Name(), "Fired");
    EXPECT_EQ(flash.SubProperties(1).ReadValue(), "2");

    ExpectReparsesTheSame(packet);
}

TEST_F(XmpPacket, UnchangedPacketSavesItsBytes) {
    std::string text = kIndented;
    // The length argument is needed because a plain "\0" literal would make an empty string. The
    // NUL stands between the opening instruction and the root element.
    text.insert(text.find("<x:xmpmeta"), std::string("\0", 1));
    TXMPPacket packet;
    ASSERT_TRUE(Load(packet, text));
    std::string expected = text;
    expected[expected.find('\0')] = ' ';
    // A loaded text is written back with two adjustments: the NUL has become a blank, and one
    // blank follows the end because the text had none.
    EXPECT_EQ(Save(packet), expected + " ");

    // With the segment header, which is written back as well.
    TXMPPacket withHeader;
    // This text already ends in a blank, so no second one is added.
    ASSERT_TRUE(Load(withHeader, std::string(metadata::kXMPSegmentHeader) + kIndented + " "));
    EXPECT_TRUE(withHeader.WriteSegmentHeader());
    EXPECT_EQ(Save(withHeader), std::string(metadata::kXMPSegmentHeader) + kIndented + " ");
}

TEST_F(XmpPacket, FreshSerializationHasTheFixedFrame) {
    TXMPPacket packet;
    // Nothing was loaded, so there is no text to write back and Save has to build the whole
    // packet.
    packet.UpdateProperty(TXMPSchemaKind::xsXMPBasic, "CreatorTool", "Quorvane");
    std::string saved = Save(packet);
    // The text is compared whole, so a change to a line break, the attribute order or the trailing
    // blank shows up. The property loaded from no packet is written as an element, under the
    // schema's preferred prefix.
    EXPECT_EQ(saved,
              "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" QelExifVersion=\"1.1.0\">\n"
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
              "<xmp:CreatorTool>Quorvane</xmp:CreatorTool>\n"
              "</rdf:Description>\n"
              "</rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?> ");
}

TEST_F(XmpPacket, ToolkitNameSurvivesAnEdit) {
    std::string text = Wrap(R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmp:CreatorTool="Camera"/>
)");
    const std::string metaNamespace = "xmlns:x=\"adobe:ns:meta/\"";
    // The attribute goes right behind the namespace declaration, because the x prefix belongs to
    // that namespace. Its value contains an escaped ampersand to check both directions: decoded on
    // load, escaped again on save.
    text.replace(text.find(metaNamespace), metaNamespace.size(),
                 metaNamespace + " x:xmptk=\"Some Toolkit 1.0 &amp; co\"");
    TXMPPacket packet;
    ASSERT_TRUE(Load(packet, text));
    EXPECT_EQ(packet.Toolkit(), "Some Toolkit 1.0 & co");
    packet.UpdateProperty(TXMPSchemaKind::xsXMPBasic, "CreatorTool", "Quorvane");
    // Without this check the name could survive merely because the original text was copied.
    ASSERT_TRUE(packet.RawXMLCache().empty());
    const std::string saved = Save(packet);
    EXPECT_NE(saved.find("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Some Toolkit 1.0 &amp; co\""),
              std::string::npos)
        << saved;
    TXMPPacket again;
    ASSERT_TRUE(Load(again, saved)) << saved;
    EXPECT_EQ(again.Toolkit(), "Some Toolkit 1.0 & co");
    EXPECT_EQ(Prop(again, "http://ns.adobe.com/xap/1.0/", "CreatorTool").ReadValue(), "Quorvane");

    // The toolkit name is part of what was loaded, so clearing the packet must drop it too.
    packet.Clear();
    EXPECT_EQ(packet.Toolkit(), "");
}

TEST_F(XmpPacket, TextIntoAnArraySplitsAtCommasAndSemicolons) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"a, b;c,", {"a", " b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"single", {"single"}},
    };
    for (const Case& c : cases) {
        TXMPPacket packet;
        packet.UpdateProperty(TXMPSchemaKind::xsDublinCore, "subject", TXMPPropertyKind::xpBagArray, c.text);
        TXMPProperty& bag = Prop(packet, kDC, "subject");
        // The count is asserted first because the loop below indexes the items of the bag by the
        // expected list.
        ASSERT_EQ(bag.SubPropertyCount(), static_cast<int>(c.items.size())) << c.text;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(bag.SubProperties(static_cast<int>(i)).ReadValue(), c.items[i]) << c.text;
    }
    // Into an Alt array the text goes to x-default.
    TXMPPacket packet;
    ASSERT_TRUE(Load(packet, kIndented));
    packet.UpdateProperty(TXMPSchemaKind::xsDublinCore, "title", TXMPPropertyKind::xpAltArray, "Port  \t");
    TXMPProperty& title = Prop(packet, kDC, "title");
    // Still two items: the German one is left alone.
    EXPECT_EQ(title.SubPropertyCount(), 2);
    EXPECT_EQ(title.SubProperties(0).ReadValue(), "Port");  // trailing blanks and controls stripped
}

TEST_F(XmpPacket, UpdatePoliciesAndTheLowerCaseTiffNames) {
    // A packet with a lower-case tiff:orientation keeps it in step.
    TXMPPacket lower;
    ASSERT_TRUE(Load(lower, Wrap("<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:orientation='1'/>")));
    lower.UpdateProperty(TXMPSchemaKind::xsTIFF, "Orientation", 6);
    EXPECT_EQ(Prop(lower, kTIFF, "Orientation").ReadValue(), "6");
    EXPECT_EQ(Prop(lower, kTIFF, "orientation").ReadValue(), "6");

    TXMPPacket fresh;
    fresh.UpdateProperty(TXMPSchemaKind::xsTIFF, "Orientation", 6);
    // The lower-case twin is updated where it exists but not created in a packet that lacks it.
    EXPECT_EQ(fresh.Schemas(0).PropertyCount(), 1);

    // Change only what exists.
    TXMPPacket ifExists;
    ifExists.SetUpdatePolicy(TXMPWritePolicy::xwUpdateIfExists);
    ifExists.UpdateProperty(TXMPSchemaKind::xsTIFF, "Orientation", 6);
    EXPECT_TRUE(ifExists.Empty());
    // An update that is refused must not leave an empty schema behind.
    EXPECT_EQ(ifExists.SchemaCount(), 0);
    // The policy governs updates and not loading, so the packet is filled as usual.
    ASSERT_TRUE(Load(ifExists, kIndented));
    ifExists.UpdateProperty(TXMPSchemaKind::xsTIFF, "Make", "Other");
    ifExists.UpdateProperty(TXMPSchemaKind::xsTIFF, "Model", "New");
    EXPECT_EQ(Prop(ifExists, kTIFF, "Make").ReadValue(), "Other");
    TXMPProperty* missing = nullptr;
    EXPECT_FALSE(ifExists.Schemas(2).FindProperty("Model", missing));

    // An empty text removes under every policy; xwRemove removes always.
    for (TXMPWritePolicy policy :
         {TXMPWritePolicy::xwAlwaysUpdate, TXMPWritePolicy::xwUpdateIfExists, TXMPWritePolicy::xwRemove}) {
        TXMPPacket packet;
        ASSERT_TRUE(Load(packet, kIndented));
        packet.SetUpdatePolicy(policy);
        packet.UpdateProperty(TXMPSchemaKind::xsTIFF, "Make", "");
        // Under xwRemove the text is not empty, so the removal can only come from the policy;
        // under the other two it comes from the empty text.
        packet.UpdateProperty(TXMPSchemaKind::xsDublinCore, "subject", TXMPPropertyKind::xpBagArray,
                              policy == TXMPWritePolicy::xwRemove ? "x" : "");
        TXMPProperty* prop = nullptr;
        TXMPSchema* schema = nullptr;
        // Each schema still exists because another property remains in it: Orientation in one,
        // title in the other.
        ASSERT_TRUE(packet.FindSchema(kTIFF, schema));
        EXPECT_FALSE(schema->FindProperty("Make", prop));
        ASSERT_TRUE(packet.FindSchema(kDC, schema));
        EXPECT_FALSE(schema->FindProperty("subject", prop));
    }
}

TEST_F(XmpPacket, SeqAndSubPropertyUpdates) {
    TXMPPacket packet;
    ASSERT_TRUE(Load(packet, kIndented));
    // The title was an Alt array and becomes a Seq. Items passed as a list are taken as they are,
    // so the comma in the second one does not split it.
    packet.UpdateSeqProperty(TXMPSchemaKind::xsDublinCore, "title", {"one", "two, three"});
    TXMPProperty& seq = Prop(packet, kDC, "title");
    EXPECT_EQ(seq.Kind(), TXMPPropertyKind::xpSeqArray);
    ASSERT_EQ(seq.SubPropertyCount(), 2);
    EXPECT_EQ(seq.SubProperties(1).ReadValue(), "two, three");

    TXMPProperty& flash = Prop(packet, kExif, "Flash");
    // Changing an existing field keeps its place, and a new one is added at the end. The new field
    // takes the namespace of the structure.
    flash.UpdateSubProperty("Fired", true);
    flash.UpdateSubProperty("Return", 3);
    EXPECT_EQ(flash.SubProperties(0).ReadValue(), "True");
    EXPECT_EQ(flash.SubProperties(2).Name(), "Return");
    EXPECT_EQ(flash.SubProperties(2).NamespaceURI(), kExif);
    // An empty text removes a field just as it removes a property, taking the count from three to
    // two.
    flash.UpdateSubProperty("Mode", "");
    EXPECT_EQ(flash.SubPropertyCount(), 2);
    ExpectReparsesTheSame(packet);

    // Operations that do not fit the kind throw instead of being ignored: a structure has no value
    // of its own, its fields need a name, and a simple property can have no children.
    EXPECT_THROW(flash.WriteValue("x"), metadata::EInvalidXMPOperation);
    EXPECT_THROW(flash.AddSubProperty(""), metadata::EInvalidXMPOperation);
    EXPECT_THROW(flash.SubProperties(0).AddSubProperty("a"), metadata::EInvalidXMPOperation);
    EXPECT_THROW(flash.SubProperties(0).SetSubPropertyCount(2), metadata::EInvalidXMPOperation);
    EXPECT_THROW(packet.FindOrAddSchema("urn:unknown").AddProperty("a"), metadata::EInvalidXMPOperation);

    // Re-kinding names unnamed items and clears names again.
    TXMPProperty& subject = Prop(packet, kDC, "subject");
    // Fields of a structure need names while Seq items have none. The generated name carries the
    // zero-based index, so the second item becomes SubProp1.
    subject.SetKind(TXMPPropertyKind::xpStructure);
    EXPECT_EQ(subject.SubProperties(1).Name(), "SubProp1");
    subject.SetKind(TXMPPropertyKind::xpSeqArray);
    EXPECT_EQ(subject.SubProperties(1).Name(), "");
    // A negative count is treated as zero and empties the array.
    subject.SetSubPropertyCount(-1);
    EXPECT_EQ(subject.SubPropertyCount(), 0);
}

// Sets the time zone for one block and puts the old one back on leaving it, even when an assertion
// ends the test early. TZ belongs to the whole process, so no other thread may depend on local
// time meanwhile.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", tz, 1);
        // The C library is told to read TZ again; without this the conversions could go on using
        // the previous zone.
        tzset();
    }
    ~TimeZone() {
        // An empty m_old means there was no value to put back, so the variable is removed.
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

TEST_F(XmpPacket, DateTimesCarryTheLocalZoneOnlyWhenAsked) {
    base::TDateTime when = base::EncodeDateTime({2010, 5, 12, 14, 22, 1, 0});
    {
        // POSIX zone strings state what must be added to local time to reach UTC, so their sign is
        // the opposite of the one in the timestamp: UTC-2 is written as +02:00, and XST+5:30 below
        // as -05:30.
        TimeZone zone("UTC-2");  // two hours east
        EXPECT_EQ(metadata::FormatXmlDateTime(when, true), "2010-05-12T14:22:01.000+02:00");
        // Without the offset the clock time is written with no zone: "Z"
        // would claim it is UTC.
        EXPECT_EQ(metadata::FormatXmlDateTime(when, false), "2010-05-12T14:22:01.000");
        TXMPPacket packet;
        packet.UpdateDateTimeProperty(TXMPSchemaKind::xsXMPBasic, "ModifyDate", when, true);
        EXPECT_EQ(Prop(packet, kXMP, "ModifyDate").ReadValue(), "2010-05-12T14:22:01.000+02:00");
        // A date of 0 counts as no date and removes the property, while its schema stays in the
        // packet with nothing in it.
        packet.UpdateDateTimeProperty(TXMPSchemaKind::xsXMPBasic, "ModifyDate", 0, true);
        EXPECT_EQ(packet.Schemas(0).PropertyCount(), 0);
    }
    {
        TimeZone zone("XST+5:30");  // west of UTC
        // A TDateTime counts in days, so half a second is 0.5 / 86400, and it appears as .500 in
        // the milliseconds.
        EXPECT_EQ(metadata::FormatXmlDateTime(when + 0.5 / 86400, true), "2010-05-12T14:22:01.500-05:30");
    }
    {
        TimeZone zone("UTC0");
        // A zero offset that was asked for is written as Z, unlike an offset left out.
        EXPECT_EQ(metadata::FormatXmlDateTime(when, true), "2010-05-12T14:22:01.000Z");
    }
}

// Texts that XML must not carry raw, names without a prefix, and values
// with control characters all give a packet that parses again.
TEST_F(XmpPacket, EverySerializedPacketParsesAgain) {
    TXMPPacket packet;
    // The sample combines a quote and an escaped bracket in rdf:about, a property in a default
    // namespace and therefore without a prefix, and a prefix p that is bound to different URIs in
    // two places.
    ASSERT_TRUE(Load(packet, Wrap(R"(<rdf:Description rdf:about='a"b&lt;' xmlns:dc='http://purl.org/dc/elements/1.1/'>
        <Rating xmlns="http://example.com/default/">5</Rating>
        <dc:title><rdf:Alt><rdf:li xml:lang='x&amp;"y'>t</rdf:li></rdf:Alt></dc:title>
        <p:x xmlns:p="urn:taken:p">1</p:x><q:x xmlns:q="urn:other:p" xmlns:p="urn:other">2</q:x>
        </rdf:Description>)")));
    EXPECT_EQ(packet.AboutAttributeValue(), "a\"b<");
    // The two control characters cannot appear in XML and are dropped, while the tab and the line
    // end must survive. A conforming parser turns a raw CR LF into LF, so the carriage return has
    // to be written in escaped form to come back.
    packet.UpdateProperty(TXMPSchemaKind::xsDublinCore, "description", "<b> & 'q' \"z\"\x01\x1F\tend\r\nx");
    // C3 starts a two-byte sequence but a blank follows it, so it is replaced by U+FFFD, the bytes
    // EF BF BD. EF BF BF is well-formed UTF-8 for U+FFFF, which XML does not allow, so it is
    // dropped and the blank before it stays.
    packet.UpdateProperty(TXMPSchemaKind::xsDublinCore, "rights", "bad \xC3 utf8 \xEF\xBF\xBF");
    std::string saved = Save(packet);
    // A property that came without a prefix is given a generated one.
    EXPECT_NE(saved.find("ns1:Rating"), std::string::npos) << saved;
    EXPECT_EQ(saved.find('\x01'), std::string::npos);

    TXMPPacket again;
    ASSERT_TRUE(Load(again, saved)) << saved;
    EXPECT_EQ(Prop(again, kDC, "description").ReadValue(), "<b> & 'q' \"z\"\tend\r\nx");
    EXPECT_EQ(Prop(again, kDC, "rights").ReadValue(), "bad \xEF\xBF\xBD utf8 ");
    EXPECT_EQ(Prop(again, "http://example.com/default/", "Rating").ReadValue(), "5");
    EXPECT_EQ(Prop(again, kDC, "title").SubProperties(0).Name(), "x&\"y");
    // Both properties are called x and are kept apart by their URIs, whatever prefixes the writer
    // gives them.
    EXPECT_EQ(Prop(again, "urn:other:p", "x").ReadValue(), "2");
    EXPECT_EQ(Prop(again, "urn:taken:p", "x").ReadValue(), "1");

    // The five markup characters become entities and the control character disappears.
    EXPECT_EQ(metadata::XmlEscapeText("a<b>&\"'\x02"), "a&lt;b&gt;&amp;&quot;&apos;");
}

// An edit history (a Seq of structures written with parseType Resource), a
// structure whose fields are in another namespace, an Alt item without a
// language, a Bag of descriptions and nested arrays must survive an edit
// that re-serializes the packet.
const std::string kRich = Wrap(R"(<rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"
    xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"
    xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:Iptc4xmpCore="http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"
    xmp:CreatorTool="Old Tool">
   <xmpMM:History>
    <rdf:Seq>
     <rdf:li rdf:parseType="Resource">
      <stEvt:action>created</stEvt:action>
      <stEvt:when>2010-05-12T14:22:01+02:00</stEvt:when>
     </rdf:li>
     <rdf:li stEvt:action="saved" stEvt:instanceID="xmp.iid:2"/>
     <rdf:li>
      <rdf:Description stEvt:action="converted">
       <stEvt:parameters>from a to b</stEvt:parameters>
      </rdf:Description>
     </rdf:li>
    </rdf:Seq>
   </xmpMM:History>
   <xmpMM:DerivedFrom stRef:instanceID="xmp.iid:1" stRef:documentID="xmp.did:1"/>
   <dc:rights>
    <rdf:Alt>
     <rdf:li>no language</rdf:li>
     <rdf:li xml:lang="x-default">default</rdf:li>
    </rdf:Alt>
   </dc:rights>
   <Iptc4xmpCore:CreatorContactInfo rdf:parseType="Resource">
    <Iptc4xmpCore:CiAdrCity>Lyon</Iptc4xmpCore:CiAdrCity>
   </Iptc4xmpCore:CreatorContactInfo>
   <dc:subject><rdf:Bag><rdf:li><rdf:Bag><rdf:li>inner</rdf:li></rdf:Bag></rdf:li></rdf:Bag></dc:subject>
  </rdf:Description>
)");

TEST_F(XmpPacket, EditHistoryAndStructuresSurviveAnEdit) {
    TXMPPacket packet;
    ASSERT_TRUE(Load(packet, kRich));
    TXMPProperty& history = Prop(packet, kMM, "History");
    ASSERT_EQ(history.Kind(), TXMPPropertyKind::xpSeqArray);
    ASSERT_EQ(history.SubPropertyCount(), 3);
    // The three items write a structure in three ways: with parseType Resource, with attributes on
    // an empty item, and with a nested description. All must load as the same kind.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(history.SubProperties(i).Kind(), TXMPPropertyKind::xpStructure) << i;
    EXPECT_EQ(history.SubProperties(0).SubProperties(0).NamespaceURI(),
              "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#");
    // One field comes from an attribute of the nested description and one from an element inside
    // it.
    EXPECT_EQ(history.SubProperties(2).SubPropertyCount(), 2);
    EXPECT_EQ(Prop(packet, kMM, "DerivedFrom").SubPropertyCount(), 2);
    EXPECT_EQ(Prop(packet, kDC, "rights").SubPropertyCount(), 2);
    EXPECT_EQ(Prop(packet, kDC, "subject").SubProperties(0).Kind(), TXMPPropertyKind::xpBagArray);

    // Taken before the edit, so that the expected model can be derived from it by replacing a
    // single value.
    std::string before = Dump(packet);
    packet.UpdateProperty(TXMPSchemaKind::xsXMPBasic, "CreatorTool", "Quorvane");
    std::string saved = Save(packet);
    TXMPPacket again;
    ASSERT_TRUE(Load(again, saved)) << saved;
    std::string expected = before;
    // The brackets come from Dump and are part of the ten characters replaced.
    expected.replace(expected.find("[Old Tool]"), 10, "[Quorvane]");
    EXPECT_EQ(Dump(again), expected) << saved;

    // An outside reader sees the same metadata in a JPEG carrying the
    // edited packet as in one carrying the original, but for the edit.
    if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    testsupport::TempDir dir;
    // Wraps the packet in the smallest JPEG that will do, a start marker, one APP1 segment and an
    // end marker, and returns what exiftool prints for it, one sorted line per value.
    auto readBack = [&](const std::string& xmp, const std::string& name) {
        base::TMemoryStream jpeg, segment;
        const std::uint8_t soi[] = {0xFF, 0xD8}, eoi[] = {0xFF, 0xD9};
        jpeg.WriteBuffer(soi, 2);
        // The segment header is 29 bytes long, its closing NUL included.
        segment.WriteBuffer(metadata::kXMPSegmentHeader.data(), 29);
        segment.WriteBuffer(xmp.data(), static_cast<std::int64_t>(xmp.size()));
        metadata::PutJpegSegment(jpeg, 0xE1, segment, 0);
        jpeg.WriteBuffer(eoi, 2);
        jpeg.SaveToFile(dir.File(name + ".jpg"));
        // Messages on the error stream go into the same file, so a warning raised for just one of
        // the two packets makes the comparison fail.
        EXPECT_EQ(testsupport::RunCommand("exiftool -xmp:all -s -s -n '" + dir.File(name + ".jpg") + "' > '" +
                                          dir.File(name + ".txt") + "' 2>&1"),
                  0);
        // Schemas are written in another order than they came; compare
        // the lines as a set.
        std::vector<std::uint8_t> raw = testsupport::ReadAll(dir.File(name + ".txt"));
        std::vector<std::string> lines;
        std::string line;
        for (std::uint8_t c : raw) {
            if (c != '\n') {
                line += static_cast<char>(c);
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string& l : lines) sorted += l + "\n";
        return sorted;
    };
    std::string original = readBack(kRich, "original"), edited = readBack(saved, "edited");
    // The comparison below would also succeed if the tool read the history from neither packet, so
    // these values must be seen in the output first.
    for (const char* line : {"HistoryAction: created, saved, converted", "HistoryParameters: from a to b",
                             "HistoryInstanceID: xmp.iid:2", "DerivedFromInstanceID: xmp.iid:1", "CreatorCity: Lyon"})
        EXPECT_NE(edited.find(line), std::string::npos) << line << "\n" << edited;
    // Replacing after the sort keeps the order, since the changed part comes behind the name at
    // the start of the line. The old text is 21 characters long.
    original.replace(original.find("CreatorTool: Old Tool"), 21, "CreatorTool: Quorvane");
    EXPECT_EQ(edited, original);
}

TEST_F(XmpPacket, OnlyRealChangesDropTheLoadedText) {
    TXMPPacket packet;
    int changes = 0;
    packet.OnChange = [&](TXMPPacket&) { ++changes; };
    ASSERT_TRUE(Load(packet, kIndented));
    EXPECT_EQ(changes, 1);  // the load itself
    // Three removals that find nothing: a missing property, a missing schema and a missing
    // language. None may report a change or drop the loaded text.
    packet.RemoveProperty(TXMPSchemaKind::xsTIFF, "NoSuchName");
    packet.RemoveProperty(TXMPSchemaKind::xsPDF, "Keywords");
    Prop(packet, kDC, "title").RemoveSubProperty("fr");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(packet.RawXMLCache().empty());

    packet.RemoveProperty(TXMPSchemaKind::xsTIFF, "Make");
    // One removal gives one notification.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(packet.RawXMLCache().empty());
    packet.Clear();
    EXPECT_TRUE(packet.Empty());
}

TEST_F(XmpPacket, UnreadableSegmentIsKeptAsItCame) {
    // The prefixes are undeclared and the elements never closed, so this does not parse. The
    // second sample is well-formed but has no rdf:RDF element, which also makes the load fail.
    const std::string broken = std::string(metadata::kXMPSegmentHeader) + "<x:xmpmeta><rdf:RDF>" + std::string("\0", 1);
    for (const std::string& data :
         {broken, std::string(metadata::kXMPSegmentHeader) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"}) {
        TXMPPacket packet;
        EXPECT_FALSE(Load(packet, data));
        EXPECT_EQ(packet.SchemaCount(), 0);
        // The packet has no schemas, yet it does not count as empty because it holds the bytes
        // that could not be read.
        EXPECT_FALSE(packet.Empty());
        EXPECT_TRUE(packet.WriteSegmentHeader());
        // Unlike a readable packet, this one is written back with its NUL intact and no blank
        // added.
        EXPECT_EQ(Save(packet), data);

        // A real change replaces it.
        packet.UpdateProperty(TXMPSchemaKind::xsXMPBasic, "CreatorTool", "Quorvane");
        EXPECT_NE(Save(packet).find("CreatorTool"), std::string::npos);
    }

    // A packet with content keeps its model and gets no stray text.
    TXMPPacket loaded;
    ASSERT_TRUE(Load(loaded, kIndented));
    // The edit drops the loaded text, so the packet now consists of its model alone. A failed load
    // must then neither clear the model nor store the broken text in its place.
    loaded.UpdateProperty(TXMPSchemaKind::xsTIFF, "Make", "M");
    EXPECT_FALSE(Load(loaded, broken));
    EXPECT_EQ(Prop(loaded, kTIFF, "Make").ReadValue(), "M");
    EXPECT_NE(Save(loaded).find("<tiff:Make>M</tiff:Make>"), std::string::npos);

    TXMPPacket raising;
    base::TMemoryStream s;
    s.Data().assign(broken.begin(), broken.end());
    // Without a handler LoadFromStream reports the failure by throwing; once OnLoadError is set,
    // the handler is called and nothing is thrown.
    EXPECT_THROW(raising.LoadFromStream(s), metadata::EInvalidXMPPacket);
    int handled = 0;
    raising.OnLoadError = [&](TXMPPacket&, base::TStream&) { ++handled; };
    // The failed attempt has already read from the stream, so it is rewound before the next one.
    s.SetPosition(0);
    raising.LoadFromStream(s);
    EXPECT_EQ(handled, 1);
}

TEST_F(XmpPacket, SignatureAndSchemaTable) {
    base::TMemoryStream s;
    s.Data().assign(metadata::kXMPSegmentHeader.begin(), metadata::kXMPSegmentHeader.end());
    EXPECT_TRUE(metadata::StartsWithXmpSignature(s));
    // The test for the signature only peeks: the position is the same afterwards, whether the
    // header was found or not.
    EXPECT_EQ(s.Position(), 0);
    // One byte short is no match, so the closing byte of the header counts as part of it.
    s.Data().pop_back();
    EXPECT_FALSE(metadata::StartsWithXmpSignature(s));
    EXPECT_EQ(s.Position(), 0);

    TXMPPacket packet;
    for (const auto& row : metadata::XMPKnownSchemas()) {
        TXMPSchema& schema = packet.FindOrAddSchema(row.Kind);
        EXPECT_EQ(schema.Kind(), row.Kind);
        EXPECT_EQ(schema.PreferredPrefix(), row.PreferredPrefix);
    }
    // Asking for each known kind adds one schema and no duplicates.
    EXPECT_EQ(packet.SchemaCount(), 13);
    // Listed by URI without regard to case.
    for (int i = 1; i < packet.SchemaCount(); ++i)
        EXPECT_LE(base::LowerCase(packet.Schemas(i - 1).URI()), base::LowerCase(packet.Schemas(i).URI()));
    // Sorting ignores case but lookup does not: the upper-case form of the Dublin Core URI is a
    // different, unknown schema.
    EXPECT_EQ(packet.FindOrAddSchema("HTTP://PURL.ORG/DC/ELEMENTS/1.1/").Kind(), TXMPSchemaKind::xsUnknown);
}

// Blanking works on the bytes as they are: the property under any prefix
// bound to the schema, as attribute or element, and nothing that only looks
// like it; the length never changes.
TEST(XMPBlanking, OnlyTheNamedPropertyOfThatSchemaWithAnotherValueGoes) {
    const std::string ns = "xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" xmlns:o=\"http://other/\"";
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"<d " + ns + " t:Orientation=\"6\" t:Make='x'/>", "<d " + ns + std::string(19, ' ') + "t:Make='x'/>"},
        {"<d " + ns + " t:Orientation = '1'/>", "<d " + ns + " t:Orientation = '1'/>"},
        {"<d " + ns + "><t:Orientation>\n 6 </t:Orientation><t:Make>x</t:Make></d>",
         "<d " + ns + ">" + std::string(35, ' ') + "<t:Make>x</t:Make></d>"},
        {"<d " + ns + " o:Orientation=\"6\" t:OrientationX=\"6\" xt:Orientation=\"6\"/>",
         "<d " + ns + " o:Orientation=\"6\" t:OrientationX=\"6\" xt:Orientation=\"6\"/>"},
        {"<d " + ns + "><t:Orientation><r:Seq><r:li>6</r:li></r:Seq></t:Orientation></d>",
         "<d " + ns + "><t:Orientation><r:Seq><r:li>6</r:li></r:Seq></t:Orientation></d>"},
        {"<d t:Orientation=\"6\"/>", "<d t:Orientation=\"6\"/>"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.before.begin(), c.before.end());
        // The last argument is the value to keep. The bytes are overwritten in place, and the
        // result counts the properties blanked, which is 0 or 1 in these cases.
        const int blanked = metadata::BlankXMPPropertyUnlike(bytes, "http://ns.adobe.com/tiff/1.0/", "Orientation", "1");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after);
        EXPECT_EQ(blanked, c.before == c.after ? 0 : 1) << c.before;
    }
}

}  // namespace

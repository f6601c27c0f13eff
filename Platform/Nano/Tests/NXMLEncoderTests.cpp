/*
 * Tests the XML decoder and encoder and the node tree. They cover elements, attributes, entities,
 * comments and character data, and malformed input reported with a line and an offset. They also
 * check escaped text that must survive an encode and decode round trip, deep copies, a nesting
 * bound the parser enforces, and trees or text too large for recursive or repeated-copy handling.
 * Each test builds its input as a string and decodes it with Decode, which returns null on failure
 * and fills the status when one is passed. The result is then inspected through the child,
 * attribute and search accessors.
 */
#include "NXMLEncoder.h"

#include <gtest/gtest.h>

TEST(NXMLEncoder, DecodesElementsAttributesAndText)
{
    NXMLStatus status;
    // The input holds a declaration, an entity in an attribute and in text, a comment and a CDATA
    // section, so each node kind appears under a.
    auto doc = NXMLEncoder::Decode(NString("<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"&lt;\">\n  <b>t&amp;u</b><!--c--><![CDATA[<d>]]></a>"),
                                   &status);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(status.theError, 0);
    NXMLNode* a = doc->GetChildElement("a");
    ASSERT_NE(a, nullptr);
    // The attribute's "&lt;" is decoded to "<".
    EXPECT_EQ(a->GetElementAttribute("y"), "<");
    EXPECT_TRUE(a->HasElementAttribute("x"));
    EXPECT_FALSE(a->HasElementAttribute("z"));
    EXPECT_EQ(a->GetChildElement("b")->GetElementContents(), "t&u");
    // Whitespace text, the element, the comment and the character data.
    ASSERT_EQ(a->GetChildCount(), 4u);
    // Index 0 is the whitespace after the start tag and index 1 is b, so the comment is 2 and the
    // character data 3.
    EXPECT_EQ(a->GetChild(2)->GetType(), NXMLNodeType::Comment);
    EXPECT_EQ(a->GetChild(3)->GetType(), NXMLNodeType::CData);
    EXPECT_EQ(a->GetChild(3)->GetTextValue(), "<d>");

    // kNXMLSkipWhitespace drops whitespace-only text nodes, so a keeps only b. The spaces inside b
    // survive because that text is not whitespace only.
    auto trimmed = NXMLEncoder::Decode(NString("<a>\n  <b> x </b>\n</a>"), nullptr, kNXMLSkipWhitespace);
    ASSERT_NE(trimmed, nullptr);
    ASSERT_EQ(trimmed->GetChildElement("a")->GetChildCount(), 1u);
    EXPECT_EQ(trimmed->FindElement("b")->GetElementContents(), " x ");
}

TEST(NXMLEncoder, ReportsMalformedInput)
{
    NXMLStatus status;
    EXPECT_EQ(NXMLEncoder::Decode(NString("<a><b></a>"), &status), nullptr);
    EXPECT_NE(status.theError, 0);
    EXPECT_EQ(status.theLine, 1);
    EXPECT_EQ(NXMLEncoder::Decode(NString(""), &status), nullptr);
    EXPECT_EQ(NXMLEncoder::Load(NFile("/nonexistent/file.xml"), &status), nullptr);
}

TEST(NXMLEncoder, EscapedTextReadsBackUnchanged)
{
    // Between them the cases hold a double quote, an apostrophe, an ampersand, angle brackets, CR
    // LF, a lone CR, a tab and an LF. Each string goes into both an attribute and a text node and
    // must come back equal.
    const NString cases[] = {"plain", "a\"b&c'd<e>f", "line\r\nbreak\rcr", "tab\there\nnl"};
    for (const NString& text : cases)
    {
        NXMLNode element(NXMLNodeType::Element, "v");
        element.SetElementAttribute("name", text);
        element.AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Text, text));
        auto doc = NXMLEncoder::Decode(NXMLEncoder::Encode(element));
        ASSERT_NE(doc, nullptr) << text.GetUTF8();
        EXPECT_EQ(doc->GetChildElement("v")->GetElementAttribute("name"), text);
        EXPECT_EQ(doc->GetChildElement("v")->GetElementContents(), text);
    }
    // Characters XML cannot hold are replaced, so the output always parses.
    EXPECT_EQ(NXMLEncoder::EncodeText(NString("a\x01" "b")), NString("a\xEF\xBF\xBD" "b"));
    EXPECT_EQ(NXMLEncoder::EncodeText(NString("<&>")), "&lt;&amp;&gt;");
}

TEST(NXMLNode, CopiesAreDeep)
{
    NXMLNode root(NXMLNodeType::Element, "r");
    root.AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, "c"));
    // After the copy, changing the copy's child leaves the original's child named "c", and the
    // copied child's parent is the copy.
    NXMLNode copy(root);
    copy.GetChild(0)->SetTextValue("d");
    EXPECT_EQ(root.GetChild(0)->GetTextValue(), "c");
    EXPECT_EQ(copy.GetChild(0)->GetParent(), &copy);
    // RemoveChild hands back the removed node, and the count drops to zero.
    EXPECT_EQ(copy.RemoveChild(0)->GetTextValue(), "d");
    EXPECT_EQ(copy.GetChildCount(), 0u);
}

namespace NXMLEncoderTests
{
// `depth` nested elements around `inner`.
std::string Nested(size_t depth, const std::string& inner = "")
{
    std::string xml;
    // Each level adds "<a>" and "</a>", 3 + 4 = 7 characters.
    xml.reserve(depth * 7 + inner.size());
    for (size_t i = 0; i < depth; ++i)
        xml += "<a>";
    xml += inner;
    for (size_t i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}
} // namespace NXMLEncoderTests

TEST(NXMLEncoder, RefusesDocumentsNestedBeyondTheBound)
{
    // 200,000 levels (1.4 MB) once overflowed the stack freeing, copying and stripping the tree.
    for (const uint32_t flags : {uint32_t(kNXMLNone), uint32_t(kNXMLSkipWhitespace)})
    {
        NXMLStatus status;
        // The bound holds with and without whitespace skipping.
        EXPECT_EQ(NXMLEncoder::Decode(NString(NXMLEncoderTests::Nested(200000)), &status, flags), nullptr);
        EXPECT_EQ(status.theError, kNXMLErrTooDeep);
        EXPECT_EQ(status.theLine, 1);
        // Each "<a>" is 3 characters, and parsing stops after start tag number kNXMLMaxDepth + 1,
        // which gives 3 * (kNXMLMaxDepth + 1).
        EXPECT_EQ(status.theOffset, int64_t(3 * kNXMLMaxDepth + 3)); // after the start tag one too deep
    }
    // Up to the bound is fine; one level more is refused, even when the deepest element is empty.
    NXMLStatus status;
    // kNXMLMaxDepth - 1 levels of a plus b gives exactly kNXMLMaxDepth levels.
    auto deepest = NXMLEncoder::Decode(NString(NXMLEncoderTests::Nested(kNXMLMaxDepth - 1, "<b>x</b>")), &status);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(status.theError, 0);
    EXPECT_EQ(deepest->FindElement("b")->GetElementContents(), "x");
    EXPECT_EQ(NXMLEncoder::Decode(NString(NXMLEncoderTests::Nested(kNXMLMaxDepth, "<b/>")), &status), nullptr);
    EXPECT_EQ(status.theError, kNXMLErrTooDeep);
}

TEST(NXMLNode, TreesOfAnyDepthAreCopiedSearchedWrittenAndFreed)
{
    // Built by hand, past any bound the parser keeps.
    auto root = std::make_unique<NXMLNode>(NXMLNodeType::Element, "a");
    NXMLNode* at = root.get();
    for (int i = 0; i < 200000; ++i)
        at = at->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, "a"));
    at->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, "leaf"))
        ->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Text, "x"));

    NXMLNode copy(*root);
    const NXMLNode* leaf = copy.FindElement("leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->GetElementContents(), "x");
    EXPECT_NE(leaf, root->FindElement("leaf"));
    const std::string text = NXMLEncoder::Encode(copy).GetStdString();
    // Each of the 200,001 a elements writes 7 characters and the leaf writes 14, so Encode adds no
    // declaration or whitespace.
    EXPECT_EQ(text.size(), 200001 * 7 + 14);
    // The leaf starts after 200,001 start tags of 3 characters each.
    EXPECT_EQ(text.find("<leaf>x</leaf>"), 200001 * 3);

    // Assigning a node its own descendant copies it first.
    NXMLNode* child = copy.GetChild(0);
    // copy now holds child's subtree, one level shorter, and its children point back to copy.
    copy = *child;
    EXPECT_EQ(copy.GetChild(0)->GetParent(), &copy);
    EXPECT_NE(copy.FindElement("leaf"), nullptr);
    root.reset();
}

TEST(NXMLEncoder, LongTextIsJoinedInPlace)
{
    // 100,000 short lines reach the tree in as many pieces; joining them once copied the whole text each time.
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += "x\n";
    auto doc = NXMLEncoder::Decode(NString("<t>" + lines + "</t>"));
    ASSERT_NE(doc, nullptr);
    const NXMLNode* t = doc->GetChildElement("t");
    // All 100,000 lines end up in a single text child.
    ASSERT_EQ(t->GetChildCount(), 1u);
    EXPECT_EQ(t->GetElementContents().GetStdString(), lines);

    // Many whitespace nodes among elements are dropped in one pass.
    std::string mixed = "<m>";
    for (int i = 0; i < 100000; ++i)
        mixed += "\n<e/>";
    // The 100,001 newline nodes are removed, leaving only the e elements.
    auto stripped = NXMLEncoder::Decode(NString(mixed + "\n</m>"), nullptr, kNXMLSkipWhitespace);
    ASSERT_NE(stripped, nullptr);
    EXPECT_EQ(stripped->GetChildElement("m")->GetChildCount(), 100000u);
}

#include "NXMLEncoder.h"

#include <gtest/gtest.h>

TEST(NXMLEncoder, DecodesElementsAttributesAndText)
{
    NXMLStatus status;
    auto doc = NXMLEncoder::Decode(NString("<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"&lt;\">\n  <b>t&amp;u</b><!--c--><![CDATA[<d>]]></a>"),
                                   &status);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(status.theError, 0);
    NXMLNode* a = doc->GetChildElement("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetElementAttribute("y"), "<");
    EXPECT_TRUE(a->HasElementAttribute("x"));
    EXPECT_FALSE(a->HasElementAttribute("z"));
    EXPECT_EQ(a->GetChildElement("b")->GetElementContents(), "t&u");
    // Whitespace text, the element, the comment and the character data.
    ASSERT_EQ(a->GetChildCount(), 4u);
    EXPECT_EQ(a->GetChild(2)->GetType(), NXMLNodeType::Comment);
    EXPECT_EQ(a->GetChild(3)->GetType(), NXMLNodeType::CData);
    EXPECT_EQ(a->GetChild(3)->GetTextValue(), "<d>");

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
    NXMLNode copy(root);
    copy.GetChild(0)->SetTextValue("d");
    EXPECT_EQ(root.GetChild(0)->GetTextValue(), "c");
    EXPECT_EQ(copy.GetChild(0)->GetParent(), &copy);
    EXPECT_EQ(copy.RemoveChild(0)->GetTextValue(), "d");
    EXPECT_EQ(copy.GetChildCount(), 0u);
}

/*
 * Tests the XML parser's callback contract. Parse walks a memory block, calling the reader's
 * BeginElement at each opening tag and EndElement when that element closes. It stops at the first
 * error, whether from the syntax or from the reader. Failures return fixed error texts, and the
 * parser keeps the row and column, with row -1 after a clean parse or after a reader's own
 * failure.
 */
#include "Formats/ioXml.h"
#include "blkMemBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ioXmlTests
{

using namespace YOK;

// Records the calls as "+tag", "-tag:data", and fails BeginElement of the tag named failOn.
struct Recorder : IXmlReader
{
    std::vector<std::string> calls;
    std::string failOn;
    const char* failure = "reader says no";

    const char* BeginElement(const IXmlElement* e) override
    {
        calls.push_back(std::string("+") + e->GetTag());
        // A non-null return aborts the parse and becomes Parse's result, which lets the failure
        // test stop at a chosen tag.
        return failOn == e->GetTag() ? failure : nullptr;
    }
    const char* EndElement(const IXmlElement* e) override
    {
        calls.push_back(std::string("-") + e->GetTag() + ":" + e->GetData());
        return nullptr;
    }
};

// The optional keep pointer receives the parser so that the caller can still query the error row
// and column after Parse returns.
const char* ParseText(const std::string& text, Recorder& reader, RCPtr<IXmlParser>* keep = nullptr)
{
    RCPtr<IXmlParser> parser = XML::CreateXmlParser();
    if (keep != nullptr)
        *keep = parser;
    return parser->Parse(CreateStaticMemBlock(text.data(), uint32_t(text.size())), &reader);
}

TEST(XmlReader, ElementsOpenAndCloseInOrderWithTheirOwnText)
{
    Recorder reader;
    ASSERT_EQ(ParseText("<a x='1'> hi <b/> there </a>", reader), nullptr);
    // An element's data holds only its own text, " hi " and " there " joined, with the child b
    // adding nothing; b also closes before a.
    EXPECT_EQ(reader.calls, (std::vector<std::string>{"+a", "+b", "-b:", "-a: hi  there "}));

    struct Attributes : IXmlReader
    {
        const char* BeginElement(const IXmlElement* e) override
        {
            if (e->GetParent() == nullptr)
                return nullptr;
            EXPECT_STREQ(e->GetParent()->GetTag(), "root");
            EXPECT_EQ(e->GetAttribCount(), 3u);
            // The attribute is written "0,5", so a comma is read as the decimal separator.
            EXPECT_EQ(e->GetAttribFloat(StrID("f")), 0.5f);
            EXPECT_EQ(e->GetAttribInt(StrID("n")), 12);
            EXPECT_EQ(e->GetAttribString(StrID("s")), "text");
            EXPECT_EQ(e->GetAttrib(StrID("none")), nullptr);
            EXPECT_STREQ(e->GetAttribName(1), "n");
            EXPECT_STREQ(e->GetAttribData(2), "text");
            // Index 3 is one past the three attributes: the name comes back as nullptr and the id
            // as StrID::null.
            EXPECT_EQ(e->GetAttribName(3), nullptr);
            EXPECT_EQ(e->GetAttrib(3u), StrID::null);
            EXPECT_EQ(e->GetTagStrID(), StrID("item"));
            ++seen;
            return nullptr;
        }
        const char* EndElement(const IXmlElement*) override { return nullptr; }
        int seen = 0;
    } attributes;
    RCPtr<IXmlParser> parser = XML::CreateXmlParser();
    const std::string doc = "<root><item f='0,5' n='12' s='text'/></root>";
    ASSERT_EQ(parser->Parse(CreateStaticMemBlock(doc.data(), uint32_t(doc.size())), &attributes), nullptr);
    EXPECT_EQ(attributes.seen, 1);
    EXPECT_EQ(parser->GetLastErrorRow(), -1);
}

TEST(XmlReader, ErrorsCarryTheFixedTextsAndThePosition)
{
    struct Case
    {
        const char* doc;
        const char* const& error; // the named text: callers compare by address
        const char* text;
        // Rows count from 1, so the tag mismatch found on the second line of its case reports row
        // 2.
        int row;
    } cases[] = {
        {"", ErrXmlNoElements, "XML No Elements", 1},
        {"<a>\n<b></a>", ErrXmlTagMismatch, "XML Tag Mismatch", 2},
        {"<a x='1' x='2'/>", ErrXmlDuplicateAttribute, "XML Duplicate Attribute", 1},
        {"<a/><b/>", ErrXmlJunkAfterDocElement, "XML Junk After Doc Element", 1},
        {"<a>&nope;</a>", ErrXmlUndefinedEntity, "XML Undefined Entity", 1},
    };
    for (const Case& c : cases)
    {
        Recorder reader;
        RCPtr<IXmlParser> parser;
        const char* error = ParseText(c.doc, reader, &parser);
        EXPECT_EQ(error, c.error) << c.doc;
        EXPECT_STREQ(error, c.text) << c.doc;
        EXPECT_EQ(parser->GetLastErrorRow(), c.row) << c.doc;
        EXPECT_GE(parser->GetLastErrorColumn(), 0) << c.doc;
        EXPECT_STRNE(parser->GetLastError(), "") << c.doc;
    }

    // A reader's error stops the parse; open elements are dropped without EndElement.
    Recorder reader;
    reader.failOn = "b";
    RCPtr<IXmlParser> parser;
    EXPECT_EQ(ParseText("<a><b/><c/></a>", reader, &parser), reader.failure);
    // Only the two BeginElement calls appear: neither a nor b gets an EndElement, and c is never
    // reached.
    EXPECT_EQ(reader.calls, (std::vector<std::string>{"+a", "+b"}));
    EXPECT_EQ(parser->GetLastErrorRow(), -1);

    // A null block is refused before any reader call.
    EXPECT_EQ(XML::CreateXmlParser()->Parse(nullptr, &reader), ErrXmlInvalidPointer);
}

} // namespace ioXmlTests

/*
 * Tests multipart response parsing. The body is split on the boundary taken from the content type,
 * each section keeps its own headers, and the preamble and epilogue are dropped. The result is
 * empty when the boundary parameter is missing, when the boundary does not match exactly, or when
 * the closing delimiter never comes.
 */
#include "Http/CVodirNetHTTPUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace MultipartTests
{
using Sections = std::vector<CVodirNetHTTPUtil::MultipartSection>;

Sections Parse(const std::string& contentType, const std::string& body)
{
    return CVodirNetHTTPUtil::ParseMultipartResponseData(NString(contentType), NData(body.size(), body.data()));
}

std::string Body(const CVodirNetHTTPUtil::MultipartSection& section)
{
    return std::string(reinterpret_cast<const char*>(section.body.GetData()), section.body.GetSize());
}

// The text holds a preamble, two parts, the closing delimiter and an epilogue. The second part's
// Content-Type value has extra spaces around it, and they are trimmed.
const std::string kTwoParts = "preamble\r\n--XyZ\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--XyZ\r\n"
                              "Content-Type:  application/json \r\nContent-Disposition: inline\r\n\r\n{\"a\":1}"
                              "\r\n--XyZ--\r\nepilogue";

TEST(Multipart, SplitsPartsWithTheirHeaders)
{
    const Sections sections = Parse("multipart/mixed; boundary=XyZ", kTwoParts);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].headers.at("Content-Type"), "text/plain");
    EXPECT_EQ(Body(sections[0]), "first");
    EXPECT_EQ(sections[1].headers.at("Content-Type"), "application/json");
    EXPECT_EQ(sections[1].headers.at("Content-Disposition"), "inline");
    EXPECT_EQ(Body(sections[1]), "{\"a\":1}");

    // The parameter's name in any case; the boundary quoted.
    EXPECT_EQ(Parse("multipart/mixed; BOUNDARY=XyZ", kTwoParts).size(), 2u);
    EXPECT_EQ(Parse("multipart/mixed; boundary=\"XyZ\"; x=1", kTwoParts).size(), 2u);
    // The backslash inside the quotes is dropped, so the boundary still reads XyZ.
    EXPECT_EQ(Parse("multipart/mixed; boundary=\"X\\yZ\"", kTwoParts).size(), 2u);
    // The boundary itself is compared exactly.
    EXPECT_TRUE(Parse("multipart/mixed; boundary=xyz", kTwoParts).empty());
}

TEST(Multipart, RefusesWhatIsNotClosed)
{
    EXPECT_TRUE(Parse("multipart/mixed", kTwoParts).empty());
    // The parts before the unclosed one are not returned either, and the whole result is empty.
    const std::string open = kTwoParts.substr(0, kTwoParts.find("--XyZ--")) + "--XyZ\r\nmore";
    EXPECT_TRUE(Parse("multipart/mixed; boundary=XyZ", open).empty());
    EXPECT_TRUE(Parse("multipart/mixed; boundary=XyZ", "--XyZ").empty());
    // Starting with the delimiter, and a lookalike inside a part.
    const Sections sections =
        Parse("multipart/mixed; boundary=B", "--B\r\nA: 1\r\n\r\nx\r\n--Bnot\r\n--B\r\n\r\nraw\r\n--B--\r\n");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(Body(sections[0]), "x\r\n--Bnot");
    EXPECT_TRUE(sections[1].headers.empty());
    EXPECT_EQ(Body(sections[1]), "raw");
    // A header block without its blank line.
    const Sections headless = Parse("multipart/mixed; boundary=B", "--B\r\nA: 1\r\n--B--\r\n");
    ASSERT_EQ(headless.size(), 1u);
    EXPECT_TRUE(headless[0].headers.empty());
    EXPECT_EQ(headless[0].body.GetSize(), 0u);
    // A closing delimiter with no parts before it gives an empty result.
    EXPECT_TRUE(Parse("multipart/mixed; boundary=B", "--B--\r\n----").empty());
}
} // namespace MultipartTests

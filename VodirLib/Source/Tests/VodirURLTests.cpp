#include "Network/CVodirNetworkUtilities.h"
#include "Network/CVodirURL.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace VodirURLTests
{
NData MakeBytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

std::string MakeText(const NData& data)
{
    return std::string(data.begin(), data.end());
}

TEST(VodirURL, DecodesEveryPartAndEncodesThemBack)
{
    const NString text("https://user:secret@host:8080/a/b?x=1&x=2&y#frag");
    CVodirURL url(text);
    EXPECT_EQ(url.GetScheme(), CVodirURL::kSchemeHTTPS);
    EXPECT_EQ(url.GetUser(), "user");
    EXPECT_EQ(url.GetPassword(), "secret");
    EXPECT_EQ(url.GetHostName(), "host");
    EXPECT_EQ(url.GetPort(), 8080);
    EXPECT_EQ(url.GetPath(), (std::vector<NString>{"a", "b"}));
    const CVodirURL::QueryMap query{{"x", {"1", "2"}}, {"y", {}}};
    EXPECT_EQ(url.GetQuery(), query);
    EXPECT_EQ(url.GetFragment(), "frag");
    EXPECT_EQ(url.GetAsString(), text);
    EXPECT_TRUE(url.IsValid());

    CVodirURL copy;
    copy = url;
    EXPECT_EQ(copy.GetAsString(), text);
}

TEST(VodirURL, RoundTrips)
{
    struct Case
    {
        const char* text;
        const char* encoded; // empty: cannot be encoded
    };
    const Case cases[] = {
        {"http://host/a?b=1&a=2", "http://host/a?a=2&b=1"},      // query in map order
        {"http://host/a?a&b=1", "http://host/a?a&b=1"},          // a name without values
        {"http://host/a?a=&a=", "http://host/a?a"},              // empty values are not kept
        {"http://host/", "http://host/"},                        // one empty component
        {"http://host/a/", "http://host/a/"},                    // a final empty component
        {"http://host/a//b", "http://host/a/b"},                 // a "/" is not doubled
        {"http://u@host/x", "http://u@host/x"},                  // user without password
        {"http://u:@host/x", "http://u@host/x"},                 // an empty password is not written
        {"http://host:0x1F/x", "http://host:31/x"},              // the kit's number parser
        {"http://host:99999/x", "http://host/x"},                // saturates at 0xFFFF: no port
        {"http://host/p#f?g", "http://host/p#f?g"},              // "?" inside the fragment
        {"https://host", ""},                                    // no path
        {"https://host?x=1", ""},                                // no path, a query
        {"http:/local/path", "http:/local/path"},                // no authority
        {"ftp://host/a", ""},                                    // other schemes fail
        {"HTTP://host/a", ""},                                   // case counts
        {"no scheme", ""},                                       //
        {"", ""},                                                //
    };
    for (const Case& test : cases)
        EXPECT_EQ(CVodirURL(NString(test.text)).GetAsString(), test.encoded) << test.text;
}

TEST(VodirURL, FailedDecodeKeepsNothingButTheScheme)
{
    CVodirURL url;
    EXPECT_FALSE(url.Decode("ftp://host/a?x=1#f"));
    EXPECT_EQ(url.GetScheme(), CVodirURL::kSchemeNone);
    EXPECT_TRUE(url.GetHostName().IsEmpty());
    EXPECT_TRUE(url.GetPath().empty());
    EXPECT_TRUE(url.GetQuery().empty());
    EXPECT_TRUE(url.GetFragment().IsEmpty());
}

TEST(VodirURL, BuildingServiceURLs)
{
    CVodirURL base(NString("https://host/api/"));
    base.AppendPath("files");
    EXPECT_EQ(base.GetAsString(), "https://host/api/files");
    base.AppendPath("a/b");
    EXPECT_EQ(base.GetAsString(), "https://host/api/files/a/b");

    CVodirURL hostOnly(NString("https://other/x"));
    hostOnly.SetHostName("host");
    EXPECT_EQ(hostOnly.GetAsString(), "https://host/x");

    CVodirURL empty;
    empty.SetHostName("host");
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(empty.GetAsString().IsEmpty());
}

TEST(ChunkedEncoding, Decodes)
{
    struct Case
    {
        std::string input;
        bool decodes;
        std::string output;
    };
    const Case cases[] = {
        {"4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n", true, "Wikipedia"},
        {"4;name=\"a\r\nb\"\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", true, "Wikipedia"}, // quoted CR LF
        {"4;q=\"a\\\"\r\n\"\r\nWiki\r\n0\r\n\r\n", true, "Wiki"},                     // escaped quote
        {"A\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", true, "0123456789"},
        {"a\r\nabcdefghij\r\n0\r\n\r\n", true, "abcdefghij"},
        {"", true, ""},
        {"4\r\nWiki\r\n", true, "Wiki"},  // no last chunk
        {"4\r\nWi", false, ""},           // data cut short
        {"zz", false, ""},                // no size
        {"4", false, ""},                 // no line end
        {"4\r", false, ""},               //
        {"4;\"\r\n\r\nWiki", false, ""},  // the line end is inside quotes
        {"FFFFFFFF0\r\n", false, ""},     // size out of range
        {"F0F0F0EF\r\nx", false, ""},     // the largest size, larger than the data
    };
    for (const Case& test : cases)
    {
        NData output = MakeBytes("previous");
        EXPECT_EQ(CVodirNetworkUtilities::DecodeChunkedEncoding(MakeBytes(test.input), output), test.decodes)
            << test.input;
        EXPECT_EQ(MakeText(output), test.decodes ? test.output : "previous") << test.input;
    }
}

TEST(ChunkedEncoding, ABodyCutAnywhereIsReadWithinItsBytes)
{
    // Each cut is copied into a block of exactly its size, so a read past the end shows up.
    const std::string body = "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n";
    const size_t afterWiki = body.find("5\r\n");
    const size_t afterPedia = body.find("0\r\n");
    for (size_t length = 1; length <= body.size(); ++length)
    {
        const std::string cut = body.substr(0, length);
        NData output;
        const bool decodes = CVodirNetworkUtilities::DecodeChunkedEncoding(MakeBytes(cut), output);

        // Whole chunks (with or without their CR LF), or the end chunk with its line end, decode; a cut
        // inside a size line or a chunk's data is refused.
        std::string expected;
        bool accepted = false;
        if (length >= afterPedia - 2 && length <= afterPedia)
            accepted = true, expected = "Wikipedia";
        else if (length >= afterPedia + 3)
            accepted = true, expected = "Wikipedia";
        else if (length >= afterWiki - 2 && length <= afterWiki)
            accepted = true, expected = "Wiki";
        EXPECT_EQ(decodes, accepted) << length;
        if (decodes)
        {
            EXPECT_EQ(MakeText(output), expected) << length;
        }
    }
}
} // namespace VodirURLTests

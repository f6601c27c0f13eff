/*
 * Tests CVodirNetJSONParser on whole replies and on its typed getters. Input that is not a JSON
 * object leaves the root empty and is reported once to the observer that MalformedCounter
 * installs. The getters convert between text, numbers, booleans and ids by fixed rules, and the
 * checks pin down what each does to its out value on failure, which differs by getter: some keep
 * it, others clear it.
 */
#include "Util/CVodirNetJSONParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace ReplyReaderTests
{
// Copies the characters without a terminator, so an empty string gives empty data.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

// Counts the malformed replies reported while it lives.
class MalformedCounter
{
  public:
    MalformedCounter()
    {
        // Installing replaces any earlier observer; the destructor clears it so no report reaches
        // a destroyed counter.
        CVodirNetJSONParser::SetMalformedObserver([this] { ++mCount; });
    }
    ~MalformedCounter() { CVodirNetJSONParser::SetMalformedObserver(nullptr); }
    int Get() const { return mCount.load(); }

  private:
    std::atomic<int> mCount{0};
};

TEST(ReplyReader, RepliesThatAreNotObjectsLeaveItEmptyAndAreReportedOnce)
{
    // An array, empty input, a bare number, a bare string, a cut-off object, null, and an array
    // behind a UTF-8 byte-order mark: none of them is an object.
    const char* const bodies[] = {"[1,2]", "", "42", "\"text\"", "{\"a\":", "null", "\xEF\xBB\xBF[]"};
    for (const char* body : bodies)
    {
        MalformedCounter counter;
        CVodirNetJSONParser parser(Bytes(body));
        EXPECT_TRUE(parser.GetRoot().IsEmpty()) << body;
        EXPECT_EQ(counter.Get(), 1) << body;
        NString text;
        EXPECT_FALSE(parser.GetString("a", text)) << body;
    }
    MalformedCounter counter;
    CVodirNetJSONParser parser(Bytes("{\"a\":1}"));
    EXPECT_EQ(counter.Get(), 0);
    EXPECT_EQ(parser.GetRoot().GetSize(), 1u);
}

TEST(ReplyReader, TypedGettersAreTolerant)
{
    const CVodirNetJSONParser parser(Bytes(R"({"num":42,"real":1.5,"big":18446744073709551615,"str12":"12",
        "strA":"a","yes":"yes","true":"true","flag":true,"one":1,"zero":0,"str7":"7","empty":"",
        "obj":{"k":"v"},"arr":[1,"x"],"null":null,"neg":-3})"));

    NString text = "unchanged";
    // GetString renders numbers and booleans as text; null and objects are refused and leave text
    // as it was.
    EXPECT_TRUE(parser.GetString("num", text));
    EXPECT_EQ(text, "42");
    EXPECT_TRUE(parser.GetString("flag", text));
    EXPECT_EQ(text, "true");
    EXPECT_TRUE(parser.GetString("real", text));
    EXPECT_EQ(text, "1.5");
    text = "unchanged";
    EXPECT_FALSE(parser.GetString("null", text));
    EXPECT_FALSE(parser.GetString("obj", text));
    EXPECT_FALSE(parser.GetString("missing", text, false));
    EXPECT_EQ(text, "unchanged");

    NNumber number;
    // GetNumber parses a numeric string such as "12" but refuses text and arrays, keeping the
    // earlier 99.
    EXPECT_TRUE(parser.GetNumber("str12", number));
    EXPECT_EQ(number.GetInt32(), 12);
    EXPECT_TRUE(parser.GetNumber("real", number));
    EXPECT_EQ(number.GetFloat64(), 1.5);
    (void)parser.GetNumber("big", number); // beyond int64: read or refused, never a crash
    number = NNumber(99);
    EXPECT_FALSE(parser.GetNumber("strA", number));
    EXPECT_FALSE(parser.GetNumber("arr", number));
    EXPECT_EQ(number.GetInt32(), 99);

    bool flag = true;
    // Only the text true reads as true: "yes" succeeds but gives false, while the number 1 is
    // refused and still sets the flag to false.
    EXPECT_TRUE(parser.GetBool("yes", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(parser.GetBool("true", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(parser.GetBool("one", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(parser.GetBool("flag", flag));
    EXPECT_TRUE(flag);

    CVodirNetIDBaseCommon id(kVodirNetIDUser, 5);
    // Zero is no id: the call fails and sets the id to 0, as a non-numeric string does; a numeric
    // string is accepted.
    EXPECT_FALSE(parser.GetID("zero", id));
    EXPECT_EQ(id.GetID(), 0u);
    EXPECT_TRUE(parser.GetID("str7", id));
    EXPECT_EQ(id.GetID(), 7u);
    EXPECT_FALSE(parser.GetID("strA", id));
    EXPECT_EQ(id.GetID(), 0u);
    EXPECT_FALSE(parser.GetID("neg", id)); // no negative ids
    // Out of range is no id, never the largest one.
    const CVodirNetJSONParser ids(Bytes(R"({"over":4294967338,"max":4294967295,"half":7.5,"whole":7.0,
        "text":"4294967296"})"));
    struct IDCase
    {
        const char* key;
        uint32_t expected;
    };
    // Ids are 32-bit: 4294967295 is accepted, 4294967338 is refused instead of wrapping to 42
    // (4294967338 minus 4294967296), 7.5 is refused while 7.0 reads as 7, and the text 4294967296
    // is refused.
    for (const IDCase& test : {IDCase{"over", 0}, IDCase{"max", 4294967295u}, IDCase{"half", 0},
                               IDCase{"whole", 7}, IDCase{"text", 0}})
    {
        // Resetting to 5 each round shows that a refusal writes 0 rather than leaving the id
        // alone.
        id.SetID(5);
        EXPECT_EQ(ids.GetID(test.key, id), test.expected != 0) << test.key;
        EXPECT_EQ(id.GetID(), test.expected) << test.key;
    }

    CVodirNetJSONParser inner;
    EXPECT_TRUE(parser.GetDict("obj", inner));
    EXPECT_TRUE(inner.GetString("k", text));
    EXPECT_EQ(text, "v");
    // An empty string counts as success for GetDict into a parser and leaves the parser from the
    // obj read in place, while an array fails and empties it.
    EXPECT_TRUE(parser.GetDict("empty", inner));
    EXPECT_EQ(inner.GetRoot().GetSize(), 1u); // unchanged
    EXPECT_FALSE(parser.GetDict("arr", inner));
    EXPECT_TRUE(inner.GetRoot().IsEmpty());

    NDictionary dictionary{{"x", NVariant(int(1))}};
    // Into an NDictionary the empty string also succeeds, but it empties the dictionary.
    EXPECT_TRUE(parser.GetDict("empty", dictionary));
    EXPECT_TRUE(dictionary.IsEmpty());
    EXPECT_FALSE(parser.GetDict("arr", dictionary));
    EXPECT_TRUE(parser.GetDict("obj", dictionary));
    EXPECT_EQ(dictionary.GetValueString("k"), "v");

    NArray array;
    EXPECT_TRUE(parser.GetArray("arr", array));
    EXPECT_EQ(array.GetSize(), 2u);
    // A failing GetArray keeps the array from the earlier read.
    EXPECT_FALSE(parser.GetArray("obj", array));
    EXPECT_EQ(array.GetSize(), 2u);
}
} // namespace ReplyReaderTests

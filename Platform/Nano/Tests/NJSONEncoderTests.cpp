#include "NJSONEncoder.h"

#include "NArray.h"
#include "NDictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NJSONEncoder, EncodeKeepsIntegersAndDoublesApart)
{
    // One encoding check: the variant to encode and the exact text expected, which also serves as
    // the failure message.
    struct Case
    {
        NVariant value;
        const char* text;
    };
    // 2.0 must encode as "2.0" and not "2" so that Decode can give back a double. The int64
    // minimum shows that negation does not overflow. The dictionary is built with "b" before "a"
    // yet must come out with its keys sorted.
    const Case cases[] = {
        {NVariant(int64_t(2)), "2"},
        {NVariant(2.0), "2.0"},
        {NVariant(2.5), "2.5"},
        {NVariant(1e300), "1e+300"},
        {NVariant(88888887777778876416.0), "8.888888777777888e+19"},
        {NVariant(int64_t(-9223372036854775807LL - 1)), "-9223372036854775808"},
        {NVariant(int32_t(-7)), "-7"},
        {NVariant(true), "true"},
        {NVariant(std::numeric_limits<double>::infinity()), "null"},
        {NVariant(), "null"},
        {NVariant(NString("a\"b\\c\n\x01")), "\"a\\\"b\\\\c\\n\\u0001\""},
        {NVariant(NString("x\xE2\x80\xA8y")), "\"x\\u2028y\""},
        {NVariant(NArray{int64_t(1), NString("a"), NArray{}}), "[1,\"a\",[]]"},
        {NVariant(NDictionary{{"b", int64_t(1)}, {"a", false}}), "{\"a\":false,\"b\":1}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NJSONEncoder::Encode(c.value), NString(c.text)) << c.text;
}

TEST(NJSONEncoder, EncodedTextReadsBackAsTheSameValue)
{
    // Mixes int64, whole and fractional doubles, a non-ASCII string with a tab, and a nested
    // dictionary, so one round trip passes through each value kind.
    const NArray array{int64_t(5), 2.0, 0.1, NString("\xC3\xA9\t"), NDictionary{{"k", NArray{true}}}};
    const NVariant back = NJSONEncoder::Decode(NJSONEncoder::Encode(array));
    ASSERT_TRUE(back.IsType<NArray>());
    EXPECT_TRUE(*back.GetValue<NArray>() == array);
    // Element 1 is 2.0, which equality alone would not tell apart from an integer 2, so the types
    // of both elements are checked as well.
    EXPECT_TRUE(back.GetValue<NArray>()->GetValue(1).IsType<double>());
    EXPECT_TRUE(back.GetValue<NArray>()->GetValue(0).IsType<int64_t>());
}

TEST(NJSONEncoder, UnsupportedTypesAndDeepNestingGiveEmptyText)
{
    struct Opaque
    {
        int x;
    };
    EXPECT_TRUE(NJSONEncoder::Encode(NVariant(Opaque{1})).IsEmpty());
    EXPECT_TRUE(NJSONEncoder::Encode(NArray{NVariant(Opaque{1})}).IsEmpty());
    // Each pass wraps the previous array, so after the loop the nesting is 300 deep, which Encode
    // refuses.
    NArray deep;
    for (int i = 0; i < 300; i++)
        deep = NArray{deep};
    EXPECT_TRUE(NJSONEncoder::Encode(deep).IsEmpty());
}

TEST(NJSONEncoder, DecodeRefusesWhatAStringCannotHoldAndEscapesJSONLacks)
{
    // Kept whole: every escape JSON has, a surrogate pair, characters beside an escape.
    struct Kept
    {
        const char* text;
        const char* value;
    };
    const Kept kept[] = {
        {"[\"a\\u0041b\"]", "aAb"},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "\"\\/\b\f\n\r\t"},
        {"[\"\\ud83d\\ude00!\"]", "\xF0\x9F\x98\x80!"},
        {"[\"\\u00E9\\u0001\"]", "\xC3\xA9\x01"},
    };
    for (const Kept& test : kept)
    {
        const NVariant value = NJSONEncoder::Decode(NString(test.text));
        ASSERT_TRUE(value.IsType<NArray>()) << test.text;
        EXPECT_EQ(value.GetValue<NArray>()->GetValueString(0), NString(test.value)) << test.text;
    }

    // Each text must make Decode return an invalid variant rather than a shortened or altered
    // string.
    for (const char* text : {
             "[\"a\\u0000b\"]",           // a NUL would cut the string
             "{\"a\\u0000b\":1}",         // or a key, and so merge two keys
             "{\"k\":[\"x\\u0000\"]}",
             "[\"\\ud800\\u0041\"]",      // a high surrogate without its low one
             "[\"\\ud800\\ud800\"]",
             "[\"\\ud800\"]",
             "[\"\\udc00\"]",             // a low surrogate alone
             "[\"\\x41\"]",               // escapes JSON does not have
             "[\"\\'\"]",
             "[\"\\u12\"]",
             "[\"\\u12G4\"]",
             "[\"\\",
         })
        EXPECT_FALSE(NJSONEncoder::Decode(NString(text)).IsValid()) << text;
}

/*
 * Checks NDictionary as a value type. Keys come back sorted whatever order they were set in, and a
 * copy can be changed without touching the original. Typed getters convert or clamp what is
 * stored. Comparison orders by value, tells an integer from a real of the same number, and looks
 * inside nested dictionaries.
 */
#include "NDictionary.h"

#include <gtest/gtest.h>

TEST(NDictionary, SortedKeysAndCopyOnWrite)
{
    NDictionary a;
    a.SetValue("b", 2);
    a.SetValue("a", 1);
    a.SetValue("c", NString("three"));
    EXPECT_EQ(a.GetKeys(), (std::vector<NString>{"a", "b", "c"}));

    // b starts as a copy of a, so the edits to b below must leave a with a=1 and key c.
    NDictionary b = a;
    b.SetValue("a", 10);
    b.RemoveKey("c");
    EXPECT_EQ(a.GetValueInt32("a"), 1);
    EXPECT_TRUE(a.HasKey("c"));
    EXPECT_EQ(b.GetSize(), 2u);

    a.SetValue("b", NVariant()); // an empty value removes the key
    EXPECT_FALSE(a.HasKey("b"));
    EXPECT_FALSE(a.RemoveKey("b"));
    // a had lost b, so b=2 here comes from b, and a=10 shows that b's value wins over a's own 1 on
    // a shared key.
    a.Join(b);
    EXPECT_EQ(a.GetValueInt32("a"), 10);
    EXPECT_EQ(a.GetValueInt32("b"), 2);
}

TEST(NDictionary, TypedGetters)
{
    const NDictionary d{{"int", 42},        {"text", NString("0x10")},  {"flag", NString("YES")},
                        {"real", 2.5},      {"big", uint64_t(1) << 40}, {"data", NData(1, "z")},
                        {"list", NArray{1}}};
    EXPECT_EQ(d.GetValueInt32("int"), 42);
    EXPECT_EQ(d.GetValueString("int"), "42");
    EXPECT_EQ(d.GetValueUInt32("text"), 16u);
    EXPECT_TRUE(d.GetValueBool("flag"));
    EXPECT_EQ(d.GetValueFloat32("real"), 2.5f);
    EXPECT_EQ(d.GetValueInt32("real"), 2);
    EXPECT_EQ(d.GetValueUInt64("big"), uint64_t(1) << 40);
    // 2^40 does not fit in 32 bits, so the signed getter clamps to INT32_MAX.
    EXPECT_EQ(d.GetValueInt32("big"), INT32_MAX);
    EXPECT_EQ(d.GetValueData("data").GetSize(), 1u);
    EXPECT_EQ(d.GetValueArray("list").GetSize(), 1u);
    EXPECT_EQ(d.GetValueString("missing"), "");
    EXPECT_FALSE(d.GetValueBool("missing"));
    EXPECT_EQ(d.GetValueString("data"), ""); // no text form
}

TEST(NDictionary, CompareAndEquality)
{
    const NDictionary a{{"k", 1}}, b{{"k", 1}}, c{{"k", 2}}, d{{"k", 1.0}}, e{{"k", 1}, {"l", 1}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_LT(a.Compare(c), 0);
    EXPECT_GT(c.Compare(a), 0);
    EXPECT_FALSE(a == d);
    EXPECT_NE(a.Compare(d), 0);
    EXPECT_EQ(a.Compare(d), -d.Compare(a));
    EXPECT_LT(a.Compare(e), 0);
    NDictionary nested{{"inner", a}};
    EXPECT_EQ(nested, (NDictionary{{"inner", b}}));
}

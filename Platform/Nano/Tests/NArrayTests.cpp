/*
 * Tests NArray: editing with copy-on-write, indexes out of range, searching by exact type, typed
 * getters that convert or fall back to an empty value, nesting and sorting with a comparator.
 */
#include "NArray.h"
#include "NDictionary.h"

#include <gtest/gtest.h>

TEST(NArray, EditingAndCopyOnWrite)
{
    NArray a{1, "two", 3.0};
    // b shares a's values until a is edited, so b keeps its 3 values and its first value stays 1.
    const NArray b = a;
    a.AppendValue(4);
    a.SetValue(0, NString("one"));
    EXPECT_EQ(a.GetSize(), 4u);
    EXPECT_EQ(b.GetSize(), 3u);
    EXPECT_EQ(b.GetValueInt32(0), 1);
    EXPECT_EQ(a.GetValueString(0), "one");

    a.InsertValue(100, 5); // clipped to the end
    EXPECT_EQ(a.GetValueInt32(4), 5);
    EXPECT_TRUE(a.RemoveValue(1));
    EXPECT_FALSE(a.RemoveValue(10));
    EXPECT_FALSE(a.SetValue(10, 1));
    EXPECT_EQ(a.FindValue(NVariant(3.0)), 1);
    // The int 3 does not match the stored double 3.0, so the search does not compare numerically.
    EXPECT_EQ(a.FindValue(NVariant(3)), kNNotFound); // exact types
    // After one removal a holds 4 values; appending itself gives 8, so index 8 is past the end and
    // GetValue returns an invalid variant.
    a.AppendValues(a);
    EXPECT_EQ(a.GetSize(), 8u);
    EXPECT_FALSE(a.GetValue(8).IsValid());
}

TEST(NArray, TypedGettersAndNesting)
{
    const NArray inner{1, 2};
    const NArray a{NString("12abc"), 7.9, true, inner, NData(2, "xy"), NDictionary{{"k", 1}}};
    EXPECT_EQ(a.GetValueInt32(0), 12);
    EXPECT_EQ(a.GetValueInt32(1), 7);
    EXPECT_EQ(a.GetValueString(1), "7.9");
    EXPECT_TRUE(a.GetValueBool(2));
    EXPECT_EQ(a.GetValueArray(3), inner);
    EXPECT_EQ(a.GetValueData(4).GetSize(), 2u);
    EXPECT_EQ(a.GetValueDictionary(5).GetValueInt32("k"), 1);
    EXPECT_TRUE(a.GetValueArray(0).IsEmpty()); // wrong type: empty value
    EXPECT_EQ(a.GetValueFloat64(99), 0.0);

    NArray sorted{3, 1, 2};
    sorted.Sort([](const NVariant& x, const NVariant& y) { return *x.GetValue<int>() < *y.GetValue<int>(); });
    EXPECT_EQ(sorted, (NArray{1, 2, 3}));
}

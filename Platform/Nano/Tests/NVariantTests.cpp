/*
 * Tests that NVariant keeps the exact stored type, compares equal only for the same type and
 * value, and converts to a number or a string where that is possible.
 */
#include "NVariant.h"

#include <gtest/gtest.h>

namespace
{
struct Record
{
    int a = 0;
};
} // namespace

TEST(NVariant, KeepsExactTypes)
{
    const NVariant empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetType(), typeid(void));

    const NVariant small(int16_t(5));
    EXPECT_TRUE(small.IsType<int16_t>());
    EXPECT_FALSE(small.IsType<int32_t>());
    // Asking for a different type, even a wider integer, returns a null pointer.
    EXPECT_EQ(small.GetValue<int32_t>(), nullptr);
    int16_t value = 0;
    EXPECT_TRUE(small.GetValue(value));
    EXPECT_EQ(value, 5);

    // A string literal is stored as NString.
    const NVariant text("literal");
    EXPECT_TRUE(text.IsType<NString>());

    const NVariant record(Record{7});
    EXPECT_EQ(record.GetType(), typeid(Record));
    ASSERT_NE(record.GetValue<Record>(), nullptr);
    EXPECT_EQ(record.GetValue<Record>()->a, 7);
    // Copies share the record; a type without == equals only its shared copies.
    const NVariant copy(record);
    EXPECT_EQ(copy, record);
    EXPECT_FALSE(NVariant(Record{7}) == record);
}

TEST(NVariant, EqualityAndConversions)
{
    EXPECT_EQ(NVariant(3), NVariant(3));
    // 3 and 3u have different types, so they are not equal; two empty variants are equal.
    EXPECT_FALSE(NVariant(3) == NVariant(3u));
    EXPECT_FALSE(NVariant(3) == NVariant());
    EXPECT_EQ(NVariant(), NVariant());

    EXPECT_EQ(NVariant(2.5).GetNumber()->GetFloat64(), 2.5);
    // The hexadecimal text "0x20" converts to 32, while "x" gives no number.
    EXPECT_EQ(NVariant(NString("0x20")).GetNumber()->GetInt32(), 32);
    EXPECT_FALSE(NVariant(NString("x")).GetNumber().has_value());
    EXPECT_FALSE(NVariant(Record{}).GetNumber().has_value());
    EXPECT_EQ(*NVariant(true).GetString(), "true");
    EXPECT_EQ(*NVariant(uint64_t(12)).GetString(), "12");
    EXPECT_FALSE(NVariant(Record{}).GetString().has_value());
    EXPECT_TRUE(NVariant('c').IsNumeric());
    // Text holding digits can convert to a number but is not itself numeric; a char is numeric.
    EXPECT_FALSE(NVariant(NString("1")).IsNumeric());
}

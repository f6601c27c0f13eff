/*
 * Tests NData, a resizable byte block: zero-filled growth, failed resizes that keep the contents,
 * edits whose positions and ranges are clipped to the size, sources inside the block itself, and
 * ordering, equality and hashing.
 */
#include "NData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Copies the bytes into a string so failures print readable contents.
std::string Text(const NData& data)
{
    return std::string(reinterpret_cast<const char*>(data.begin()), data.GetSize());
}
} // namespace

TEST(NData, ResizeZeroFillsAndCanFail)
{
    NData data(3, "abc");
    ASSERT_TRUE(data.SetSize(6));
    EXPECT_EQ(std::memcmp(data.GetData(), "abc\0\0\0", 6), 0);
    ASSERT_TRUE(data.SetSize(2));
    EXPECT_EQ(Text(data), "ab");

    // A size that cannot be had fails and keeps the contents.
    EXPECT_FALSE(data.SetSize(SIZE_MAX));
    // Both SIZE_MAX and one byte past kNDataMaxSize are refused.
    EXPECT_FALSE(data.SetSize(NData::kNDataMaxSize + 1));
    EXPECT_EQ(Text(data), "ab");
    EXPECT_EQ(data.AppendData(SIZE_MAX, nullptr), nullptr);
    EXPECT_EQ(Text(data), "ab");
}

TEST(NData, EditingOperations)
{
    NData data;
    EXPECT_EQ(data.GetData(), nullptr);
    data.AppendData(3, "def");
    data.InsertData(0, 3, "abc");
    data.InsertData(100, 1, "!"); // clipped to the end
    EXPECT_EQ(Text(data), "abcdef!");
    data.RemoveData(NRange(1, 2));
    EXPECT_EQ(Text(data), "adef!");
    data.ReplaceData(NRange(1, 3), 2, "XY");
    EXPECT_EQ(Text(data), "aXY!");
    data.RemoveData(NRange(3, 100)); // clipped
    EXPECT_EQ(Text(data), "aXY");
    EXPECT_EQ(Text(data.GetData(NRange(1, 10))), "XY");
    data.AppendData(2); // zero bytes
    EXPECT_EQ(data.GetSize(), 5u);
    EXPECT_EQ(data.GetData(4)[0], 0);
    EXPECT_EQ(data.GetData(5), nullptr);
}

TEST(NData, SourceInsideTheBlock)
{
    NData data(4, "abcd");
    data.AppendData(data);
    EXPECT_EQ(Text(data), "abcdabcd");
    // The source points into the block being grown, yet the 2 bytes at offset 6, cd, must land at
    // the front.
    data.InsertData(0, 2, data.GetData(6));
    EXPECT_EQ(Text(data), "cdabcdabcd");
    // The 3 bytes from offset 7 are bcd; they replace the first 4 bytes, cdab.
    data.ReplaceData(NRange(0, 4), 3, data.GetData(7));
    EXPECT_EQ(Text(data), "bcdcdabcd");
}

TEST(NData, CompareAndHash)
{
    const NData a(2, "ab"), b(3, "abc"), c(2, "ac");
    // Compare orders by bytes, then by length: ab comes before abc as its prefix, and ac after abc
    // at the second byte.
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(c.Compare(b), 0);
    EXPECT_EQ(a.Compare(NData(2, "ab")), 0);
    EXPECT_EQ(a.GetHash(), NData(2, "ab").GetHash());
    EXPECT_NE(a.GetHash(), c.GetHash());
    EXPECT_EQ(NData(4), NData(4, "\0\0\0\0"));
}

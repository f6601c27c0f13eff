/*
 * Checks NFileMap, which maps ranges of an opened file into memory. The access given to Open
 * limits what Map may ask for. Copy-on-write changes stay in memory, read-write changes reach the
 * file, and Close releases ranges still mapped. A Map with a size of 0, or with no size, reaches
 * to the end of the file, as the reads of the whole rest show.
 */
#include "NFileMap.h"
#include "NFilesTestFolder.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using NFileMapTest = NFilesTestFolder;

TEST_F(NFileMapTest, CopyOnWriteLeavesTheFileAlone)
{
    NFile file = Child("m");
    ASSERT_EQ(file.SetData(Bytes("original contents")), kNoErr);
    NFileMap map;
    ASSERT_EQ(map.Open(file, NMapAccess::CopyOnWrite), kNoErr);
    EXPECT_EQ(map.GetSize(), 17u);
    auto* bytes = static_cast<char*>(map.Map(0, 0, NMapAccess::CopyOnWrite));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "CHANGED", 7);
    // "CHANGED" replaces only the first 7 of the 17 bytes, so the l of "original" is still there.
    EXPECT_EQ(std::string(bytes, 17), "CHANGEDl contents");
    map.Unmap(bytes);
    map.Close();
    EXPECT_EQ(Text(file.GetData()), "original contents");
}

TEST_F(NFileMapTest, SharedWritesReachTheFile)
{
    NFile file = Child("s");
    ASSERT_EQ(file.SetData(Bytes("abcdef")), kNoErr);
    NFileMap map;
    ASSERT_EQ(map.Open(file, NMapAccess::ReadWrite), kNoErr);
    // This maps 2 bytes at offset 2, so bytes[0] is the file's third byte, c.
    auto* bytes = static_cast<char*>(map.Map(2, 2, NMapAccess::ReadWrite));
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 'X';
    map.Close(); // releases the range still mapped
    EXPECT_EQ(Text(file.GetData()), "abXdef");
}

TEST_F(NFileMapTest, RangesAndRefusals)
{
    // Two pages and a bit, so offsets inside later pages are tried.
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::string contents(2 * page + 10, '\0');
    for (size_t i = 0; i < contents.size(); i++)
        contents[i] = char('a' + i % 26);
    NFile file = Child("r");
    ASSERT_EQ(file.SetData(Bytes(contents)), kNoErr);

    NFileMap map;
    EXPECT_EQ(map.Open(Child("missing")), kNErrNotFound);
    EXPECT_EQ(map.Open(mFolder), kNErrParam);
    ASSERT_EQ(map.Open(file), kNoErr);
    EXPECT_TRUE(map.IsOpen());

    // Offsets that are not page-aligned, including one inside the second page, must still return a
    // pointer to exactly that byte.
    for (uint64_t offset : {uint64_t(0), uint64_t(1), uint64_t(page - 1), uint64_t(page + 5)})
    {
        auto* bytes = static_cast<const char*>(map.Map(offset, 5));
        ASSERT_NE(bytes, nullptr) << offset;
        EXPECT_EQ(std::string(bytes, 5), contents.substr(offset, 5)) << offset;
        map.Unmap(bytes);
    }
    // From 2*page to the end only the last 10 bytes remain.
    auto* tail = static_cast<const char*>(map.Map(2 * page));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::string(tail, 10), contents.substr(2 * page));

    EXPECT_EQ(map.Map(contents.size()), nullptr);             // at the end
    EXPECT_EQ(map.Map(10, contents.size()), nullptr);         // past the end
    EXPECT_EQ(map.Map(0, 0, NMapAccess::ReadWrite), nullptr); // opened read-only
    map.Unmap(reinterpret_cast<const void*>(0x1234));         // unknown address: ignored
    map.Close();
    EXPECT_FALSE(map.IsOpen());
    EXPECT_EQ(map.Map(), nullptr);
}

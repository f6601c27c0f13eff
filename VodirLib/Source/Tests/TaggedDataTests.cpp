/*
 * Tests a tagged data blob: a 12-byte header followed by records, each an id word, a size word and
 * that many payload bytes. Ids walks those records using the count stored at header offset 8, and
 * Fill adds a tag through GetMutableTag. The tests check three things. Records are kept sorted by
 * id whatever the insertion order. Repeated requests return the existing payload. The hash is
 * XXH64 over everything after the header. Growing past the blob's first storage moves the bytes
 * without changing them, and copies are independent. The file also checks how CVersionInfo decodes
 * version strings and packs them into numbers.
 */
#include "System/CVersionInfo.h"
#include "System/CVodirTaggedData.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <vector>

namespace
{
// memcpy avoids an unaligned or type-punned load; the value comes back in host byte order.
uint32_t Read32(const uint8_t* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

// Tag ids in blob order.
std::vector<uint32_t> Ids(const CVodirTaggedData& data)
{
    std::vector<uint32_t> ids;
    const uint8_t* bytes = data.GetBytes();
    size_t offset = CVodirTaggedData::kHeaderSize;
    // The record count is the third header word. Each record has an 8-byte head (id, size), so for
    // tag 1 of 3 bytes at offset 12 the next record starts at 12 + 8 + 3 = 23.
    for (uint32_t index = 0; index < Read32(bytes + 8); ++index)
    {
        ids.push_back(Read32(bytes + offset));
        offset += 8 + Read32(bytes + offset + 4);
    }
    // Walking every record must land exactly on the blob's end, so no bytes trail the last record.
    EXPECT_EQ(offset, data.GetSize());
    return ids;
}

// ASSERT failures inside this void helper return only from the helper, so the calling test keeps
// running after a failed Fill.
void Fill(CVodirTaggedData& data, uint32_t id, size_t size, uint8_t value)
{
    bool added = false;
    // added is set true only when the tag did not exist before this call.
    auto* bytes = static_cast<uint8_t*>(data.GetMutableTag(id, size, added));
    ASSERT_NE(bytes, nullptr);
    ASSERT_TRUE(added);
    // A newly added payload must start zeroed.
    for (size_t index = 0; index < size; ++index)
        ASSERT_EQ(bytes[index], 0);
    std::memset(bytes, value, size);
}
} // namespace

// An empty blob is just the 12-byte header, with a zero tag count and a hash of 0.
TEST(TaggedData, EmptyBlob)
{
    const CVodirTaggedData data;
    EXPECT_EQ(data.GetSize(), 12u);
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(data.GetHash(), 0u);
    EXPECT_EQ(Read32(data.GetBytes()), 0x6B746167u);
    EXPECT_EQ(std::memcmp(data.GetBytes(), "gatk", 4), 0); // little-endian "ktag"
    EXPECT_EQ(Read32(data.GetBytes() + 4), 1u);
    EXPECT_EQ(data.GetTag(1), nullptr);
}

TEST(TaggedData, TagsStaySortedAndKeepTheirSize)
{
    CVodirTaggedData data;
    Fill(data, 2, 4, 0x22);
    Fill(data, 1, 3, 0x11);
    Fill(data, 3, 0, 0);
    EXPECT_EQ(Ids(data), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(data.IsEmpty());
    // 12 header bytes + (8 + 3) for tag 1 + (8 + 4) for tag 2 + (8 + 0) for tag 3 = 43.
    EXPECT_EQ(data.GetSize(), 12u + 8 + 3 + 8 + 4 + 8);
    EXPECT_EQ(*static_cast<const uint8_t*>(data.GetTag(2)), 0x22);
    EXPECT_EQ(*static_cast<const uint8_t*>(data.GetTag(1)), 0x11);

    // Starting from true shows that the call really writes false.
    bool added = true;
    // Asking again for an existing tag, even with a larger size, returns the old payload and
    // neither resizes it nor adds a record.
    void* again = data.GetMutableTag(2, 100, added);
    EXPECT_FALSE(added);
    EXPECT_EQ(again, data.GetTag(2));
    EXPECT_EQ(data.GetSize(), 12u + 8 + 3 + 8 + 4 + 8);
    // The hash skips the 12-byte header and uses seed 0.
    EXPECT_EQ(data.GetHash(), XXH64(data.GetBytes() + 12, data.GetSize() - 12, 0));

    // A size of 0xFFFFFFFF is refused: nullptr comes back, added stays false and no record is
    // created.
    EXPECT_EQ(data.GetMutableTag(9, 0xFFFFFFFFul, added), nullptr);
    EXPECT_FALSE(added);
    EXPECT_EQ(data.GetTag(9), nullptr);

    // InitialiseSelf drops every tag and leaves only the header.
    data.InitialiseSelf();
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(data.GetSize(), 12u);
}

TEST(TaggedData, MovingToTheHeapKeepsContentAndHash)
{
    // 12 + 8 + 230 = 250 bytes inline, then a tag of 12 makes 270.
    CVodirTaggedData grown;
    Fill(grown, 5, 230, 0x55);
    EXPECT_EQ(grown.GetSize(), 250u);
    const uint8_t* inlineBytes = grown.GetBytes();
    Fill(grown, 4, 12, 0x44);
    EXPECT_EQ(grown.GetSize(), 270u);
    // A new address shows that the bytes moved once the blob grew from 250 to 270 bytes.
    EXPECT_NE(grown.GetBytes(), inlineBytes);

    // The same tags added in the other order, and small ones kept inline, hash the same.
    CVodirTaggedData direct;
    Fill(direct, 4, 12, 0x44);
    Fill(direct, 5, 230, 0x55);
    ASSERT_EQ(direct.GetSize(), grown.GetSize());
    // Because records are sorted by id, both insertion orders give byte-identical blobs and
    // therefore equal hashes.
    EXPECT_EQ(std::memcmp(direct.GetBytes(), grown.GetBytes(), size_t(grown.GetSize())), 0);
    EXPECT_EQ(direct.GetHash(), grown.GetHash());

    // Many more tags keep growing the heap copy; copies are independent.
    for (uint32_t id = 100; id < 200; ++id)
        Fill(grown, id, 16, uint8_t(id));
    // 102 ids: tags 4 and 5 plus the 100 ids from 100 to 199.
    EXPECT_EQ(Ids(grown).size(), 102u);
    // Each payload byte was filled with its tag id, so tag 150 reads 150.
    EXPECT_EQ(*static_cast<const uint8_t*>(grown.GetTag(150)), 150);
    CVodirTaggedData copy(grown);
    EXPECT_EQ(copy.GetHash(), grown.GetHash());
    // Adding a tag to the copy changes only the copy, so the copy has its own bytes.
    Fill(copy, 1, 1, 1);
    EXPECT_NE(copy.GetHash(), grown.GetHash());
    EXPECT_EQ(grown.GetTag(1), nullptr);
    CVodirTaggedData small;
    Fill(small, 7, 1, 7);
    // Assigning a small blob over a grown one gives equal content at a different address.
    copy = small;
    EXPECT_EQ(copy.GetHash(), small.GetHash());
    EXPECT_NE(copy.GetBytes(), small.GetBytes());
}

// The letter after the patch selects the stage: d gives 0x20, a gives 0x40 and b gives 0x60. No
// letter, or a fourth dotted part, gives 0x80, and the number after it becomes the build.
TEST(VersionInfo, DecodesTheForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        unsigned major, minor, patch, stage, build;
    } cases[] = {
        {"1.2.3.4", true, 1, 2, 3, 0x80, 4},
        {"1.2.3b5", true, 1, 2, 3, 0x60, 5},
        {"1.2.3a6", true, 1, 2, 3, 0x40, 6},
        {"1.2.3d7", true, 1, 2, 3, 0x20, 7},
        {"1.2.3", true, 1, 2, 3, 0x80, 0},
        {"2.0d7", true, 2, 0, 0, 0x20, 7},
        {"3.1a2", true, 3, 1, 0, 0x40, 2},
        {"3.1b9", true, 3, 1, 0, 0x60, 9},
        {"1.2", true, 1, 2, 0, 0x80, 0},
        {"version", false, 0, 0, 0, 0x80, 0},
        {"", false, 0, 0, 0, 0x80, 0},
        {"7", false, 7, 0, 0, 0x80, 0},
        {"99999999999.1", true, 0xFFFFFFFF, 1, 0, 0x80, 0},
    };
    for (const Case& c : cases)
    {
        // Outputs start at 9 so each case shows the decoder writes all five even when it fails.
        // For "7" it fails yet still stores major 7, and a major too large for 32 bits becomes
        // 0xFFFFFFFF.
        unsigned major = 9, minor = 9, patch = 9, stage = 9, build = 9;
        EXPECT_EQ(CVersionInfo::DecodeVersion(c.text, major, minor, patch, stage, build), c.ok) << c.text;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(patch, c.patch) << c.text;
        EXPECT_EQ(stage, c.stage) << c.text;
        EXPECT_EQ(build, c.build) << c.text;
    }
}

TEST(VersionInfo, PacksIntoNumbers)
{
    const CVersionInfo beta("1.2.3b5");
    EXPECT_EQ(beta.GetStage(), CVersionInfo::kBeta);
    // Packed with the stage: major byte, minor nibble, patch nibble, stage byte, build byte, so
    // 1.2.3b5 gives 01|2|3|60|05. For 1.17.3 below, only minor's low four bits (1) fit the nibble.
    EXPECT_EQ(beta.GetAsNumber(true), 0x01236005u);
    // Packed without the stage: one byte each for major, minor, patch and build, so 1.17.3 gives
    // 01|11|03|00.
    EXPECT_EQ(beta.GetAsNumber(false), 0x01020305u);
    const CVersionInfo wide("1.17.3");
    EXPECT_EQ(wide.GetAsNumber(true), 0x01138000u);
    EXPECT_EQ(wide.GetAsNumber(false), 0x01110300u);
    EXPECT_EQ(wide.GetReserved(), 0);
    // The byte form orders versions, so 1.2.9 (0x01020900) sorts below 1.3 (0x01030000).
    EXPECT_LT(CVersionInfo("1.2.9").GetAsNumber(false), CVersionInfo("1.3").GetAsNumber(false));
}

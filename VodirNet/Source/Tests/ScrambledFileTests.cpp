#include "VodirNetTestSupport.h"

#include "Util/CVodirNetObfuscatedStream.h"
#include "Util/CVodirNetScrambledCache.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ScrambledFileTests
{
using namespace VodirNetTestSupport;

const uint8_t kKeys[] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0, 0x31, 0x75, 0xB9};
const uint8_t kSignature[] = {'S', 'C', 'R', '1'};

// Fields are set directly; `kKeys` has 11 entries, as many as `mModulus`, and the file lands in
// the first cache folder of the fixture's config.
CVodirNetScrambledCache MakeCache()
{
    CVodirNetScrambledCache cache;
    cache.mMultiplier = 3;
    cache.mAddend = 5;
    cache.mModulus = 11;
    cache.mStartPosition = 2;
    cache.mKeyTable = kKeys;
    cache.mFileName = "achievements.bin";
    cache.mSignature = kSignature;
    return cache;
}

TEST(ObfuscatedStream, WritesInChunksAndReadsBackInAnySplit)
{
    TempFolder folder;
    const NFile file = folder.Child("manifest.bin");
    std::vector<uint8_t> plain(300);
    for (size_t index = 0; index < plain.size(); ++index)
        plain[index] = uint8_t(index * 7);
    {
        // The handle lives only in this block, so the file is closed before its bytes are read
        // back.
        NFileHandle handle;
        ASSERT_EQ(handle.Open(file, NFilePermission::ReadWrite, true), kNoErr);
        CVodirNetObfuscatedStream stream(handle, 65521, 12345, 1103515245, 42, 0x5A);
        EXPECT_TRUE(stream.Write(plain.data(), plain.size()));
        // A zero-length write succeeds and adds nothing; the size of 300 also shows that no header
        // is written.
        EXPECT_TRUE(stream.Write(plain.data(), 0));
        EXPECT_EQ(handle.GetSize(), 300u);
    }
    const NData stored = NFileUtilities::GetFileData(file);
    ASSERT_EQ(stored.GetSize(), 300u);
    // The stored bytes must differ from the plain pattern.
    EXPECT_NE(std::vector<uint8_t>(stored.GetData(), stored.GetData() + 300), plain);

    // First reads of 1, 256, 299 and 300 bytes; with 300 the second read asks for 0 bytes and must
    // return 0.
    for (size_t first : {size_t(1), size_t(256), size_t(299), size_t(300)})
    {
        NFileHandle handle;
        ASSERT_EQ(handle.Open(file, NFilePermission::Read), kNoErr);
        // Reading back only works with the writer's parameters.
        CVodirNetObfuscatedStream stream(handle, 65521, 12345, 1103515245, 42, 0x5A);
        std::vector<uint8_t> back(300);
        EXPECT_EQ(stream.Read(back.data(), first), first);
        EXPECT_EQ(stream.Read(back.data() + first, 300 - first), 300 - first);
        EXPECT_EQ(back, plain) << first;
        EXPECT_TRUE(stream.HasFinished());
        // Once finished, further reads return 0.
        EXPECT_EQ(stream.Read(back.data(), 10), 0u);
    }
}

class ScrambledCache : public OnlineFixture
{
};

TEST_F(ScrambledCache, RoundTripsAndChecksTheHeader)
{
    CVodirNetScrambledCache cache = MakeCache();
    const std::string text = "<achievements><a id=\"1\"/></achievements>";
    const NData data(text.size(), text.data());
    // Scrambling twice restores the data, and the same input always scrambles the same way.
    EXPECT_EQ(cache.Scramble(cache.Scramble(data)), data);
    EXPECT_EQ(cache.Scramble(data), cache.Scramble(data));

    ASSERT_EQ(cache.WriteScrambled(data), kNoErr);
    const NFile file = mConfig.mCacheFolders[0].GetChild("achievements.bin");
    const NData stored = NFileUtilities::GetFileData(file);
    // The 8 extra bytes are the header, checked next.
    ASSERT_EQ(stored.GetSize(), text.size() + 8);
    EXPECT_EQ(std::memcmp(stored.GetData(), "SCR1\0\0\0\0", 8), 0);
    NData back;
    ASSERT_EQ(cache.ReadScrambled(back), kNoErr);
    EXPECT_EQ(back, data);

    struct Case
    {
        std::string bytes;
        NStatus expected;
    };
    // A 7-byte file is too short, a bare header reads as empty data, a nonzero byte among header
    // bytes 4–7 is refused, and so is another signature.
    const Case cases[] = {
        {std::string("SCR1\0\0\0", 7), kNErrParam},
        {std::string("SCR1\0\0\0\0", 8), kNoErr},
        {std::string("SCR1\0\0\1\0abc", 11), kNErrParam},
        {std::string("SCR2\0\0\0\0abc", 11), kNErrParam},
    };
    for (const Case& test : cases)
    {
        ASSERT_EQ(NFileUtilities::SetFileData(file, NData(test.bytes.size(), test.bytes.data())), kNoErr);
        NData read;
        EXPECT_EQ(cache.ReadScrambled(read), test.expected) << test.bytes.size();
        if (test.expected == kNoErr)
        {
            EXPECT_EQ(read.GetSize(), 0u);
        }
    }
}

TEST(ScrambledCacheWithoutClient, WritesNothing)
{
    CVodirNetScrambledCache cache = MakeCache();
    // Without the fixture's client, `WriteScrambled` still reports success, but the failing read
    // shows nothing was stored.
    EXPECT_EQ(cache.WriteScrambled(NData(3, "abc")), kNoErr);
    NData read;
    EXPECT_NE(cache.ReadScrambled(read), kNoErr);
}
} // namespace ScrambledFileTests

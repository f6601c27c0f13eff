/*
 * Checks the MD5 hash against known digests, across 64-byte block edges, when fed in chunks of
 * many sizes, after re-initialising, and in its binary form. The Digest helper runs the full Init,
 * Update, Finalize and GetStringHash sequence on one object, so a single hash can serve several
 * inputs in a row.
 */
#include "dtMD5.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace YOK;

namespace
{

// Hashes s with a single Update call, with the size narrowed to uint32_t.
std::string Digest(IHash& h, const std::string& s)
{
    h.Init();
    h.Update(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint32_t>(s.size()));
    h.Finalize();
    return h.GetStringHash();
}

} // namespace

TEST(MD5, MatchesReferenceSuiteAndBlockEdges)
{
    const struct
    {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // 55 bytes fit the final block with the length, 56 need one more; 64 fill a block exactly.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    // One object serves every case, so each Init must discard everything the previous input left.
    std::unique_ptr<IHash> h(CreateMD5Hash(true));
    for (const auto& c : cases)
        EXPECT_EQ(Digest(*h, c.input), c.digest) << c.input.size() << " bytes";
}

TEST(MD5, ChunksOfAnySizeGiveTheSameDigest)
{
    std::string text;
    // The 300 bytes cycle through the 90 characters from '!' to 'z': four full 64-byte blocks plus
    // 44 bytes.
    for (int i = 0; i < 300; ++i)
        text.push_back(static_cast<char>('!' + i % 90));
    MD5Hash whole;
    const std::string expected = Digest(whole, text);

    // These sizes make chunks straddle block boundaries; with 7, the last chunk holds 300 - 42 * 7
    // = 6 bytes.
    for (uint32_t chunk : {1u, 7u, 63u, 64u, 65u, 128u})
    {
        // No Init is called here, so a freshly constructed MD5Hash must accept Update directly.
        MD5Hash h;
        for (size_t at = 0; at < text.size(); at += chunk)
        {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, text.size() - at));
            h.Update(reinterpret_cast<const unsigned char*>(text.data() + at), n);
        }
        h.Finalize();
        EXPECT_EQ(h.GetStringHash(), expected) << "chunk " << chunk;
    }
}

TEST(MD5, ReinitStartsOverAndBinaryFormMatchesText)
{
    std::unique_ptr<IHash> h(CreateMD5Hash(false));
    // The 71-byte input is longer than one block; its digest is discarded, and only the state it
    // leaves must not reach the next Digest.
    Digest(*h, "something long enough to leave state behind in the buffer and the count");
    EXPECT_EQ(Digest(*h, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_EQ(h->GetBinaryHashLength(), 16u);
    const unsigned char* bin = h->GetBinaryHash();
    // These bytes equal the first, second and last hex pairs of the "abc" digest, so the binary
    // form keeps the text's byte order.
    EXPECT_EQ(bin[0], 0x90);
    EXPECT_EQ(bin[1], 0x01);
    EXPECT_EQ(bin[15], 0x72);
}

TEST(MD5, SystemLibraryIsAskedForAndAbsentHere)
{
    // The platform lists no "cryptdll.dll": the adapter finds no entry points and the engine's own MD5 serves.
    EXPECT_FALSE(YOK::CryptDllMd5Hash().IsAvailable());
    std::unique_ptr<IHash> h(CreateMD5Hash(false));
    EXPECT_NE(dynamic_cast<YOK::MD5Hash*>(h.get()), nullptr);
}

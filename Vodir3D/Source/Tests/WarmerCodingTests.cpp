/*
 * Checks the byte formats the warmer store relies on: comma-separated, percent-encoded tag text,
 * packed link and id lists, the state id hash and the compressor's headed container. Each test
 * passes fixed inputs to the static coders and compares the result with literal expected bytes. It
 * then round-trips the data, or feeds damaged input that a decoder must refuse by returning an
 * empty result.
 */
#include "NDataCompressor.h"
#include "Warmer/Vodir3DWarmerDB.h"

#include <gtest/gtest.h>
#include <metrohash/metrohash128.h>

#include <cstring>

namespace WarmerCodingTests
{
// Converts to std::string so that gtest can compare and print the decoded tags.
std::vector<std::string> Texts(const std::vector<NString>& tags)
{
    std::vector<std::string> texts;
    for (const NString& tag : tags)
        texts.push_back(tag.GetStdString());
    return texts;
}

TEST(Vodir3DWarmerDB, TagEncoding)
{
    struct Case
    {
        std::vector<NString> tags;
        const char* encoded;
    };
    const Case cases[] = {
        {{"b", "a", "b"}, "a,b"},
        {{"x,y"}, "x%2Cy"},
        {{}, ""},
        {{"app:level3"}, "app:level3"},
        {{"100%", "it's", "say \"hi\""}, "100%25,it%27s,say %22hi%22"},
        {{"", "os:ios", ""}, "os:ios"},
        {{"app:level10", "app:level2"}, "app:level10,app:level2"}, // byte order, not version order
        {{"caf\xC3\xA9"}, "caf%C3%A9"},
    };
    // EncodeTags sorts by byte, drops duplicates and empty tags, and escapes ',', '%', quotes and
    // bytes above 0x7F, while ':' and spaces pass through as they are. Only the single-tag cases
    // can round-trip, because sorting and deduplication lose the input order.
    for (const Case& c : cases)
    {
        EXPECT_EQ(Vodir3DWarmerDB::EncodeTags(c.tags), c.encoded);
        if (c.tags.size() == 1)
        {
            EXPECT_EQ(Texts(Vodir3DWarmerDB::DecodeTags(c.encoded)), Texts(c.tags));
        }
    }

    EXPECT_TRUE(Vodir3DWarmerDB::DecodeTags("").empty());
    // An empty piece between two commas survives decoding, while empty pieces at either end are
    // dropped.
    EXPECT_EQ(Texts(Vodir3DWarmerDB::DecodeTags("a,,b")), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Texts(Vodir3DWarmerDB::DecodeTags(",a,")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Texts(Vodir3DWarmerDB::DecodeTags("a%2Cb")), (std::vector<std::string>{"a,b"}));
    // Escapes accept lower-case hex digits; an escape with bad digits, or one cut short by the end
    // of the text, stays as literal text.
    EXPECT_EQ(Vodir3DWarmerDB::DecodeTag("%2c%zz%4"), ",%zz%4");
}

TEST(Vodir3DWarmerDB, LinksAndIDs)
{
    // 41 bytes hold two 20-byte links, each a four-byte tag then a 16-byte id, plus one spare
    // byte. DecodeLinks ignores the spare byte, so re-encoding gives back only the first 40 bytes.
    std::vector<uint8_t> bytes(41, 0);
    memcpy(bytes.data(), "wver", 4);
    bytes[4] = 0x11;
    memcpy(bytes.data() + 20, "pipe", 4);
    const K3DWarmerLinkList links = Vodir3DWarmerDB::DecodeLinks(NData(bytes.size(), bytes.data()));
    ASSERT_EQ(links.size(), 2u);
    // The tag is the four characters read most significant byte first, so the bytes "wver" give
    // 0x77766572.
    EXPECT_EQ(links[0].tag, 0x77766572u);
    EXPECT_EQ(links[0].id.bytes[0], 0x11);
    EXPECT_EQ(links[1].tag, K3DWarmerFourCC("pipe"));
    EXPECT_EQ(Vodir3DWarmerDB::EncodeLinks(links), NData(40, bytes.data()));
    EXPECT_TRUE(Vodir3DWarmerDB::DecodeLinks(NData()).empty());

    // Untagged id lists are 16 bytes per entry with a zero tag. The 33 bytes give two ids plus one
    // leftover byte, and the second id starts at byte 16, which is still zero.
    const K3DWarmerLinkList ids = Vodir3DWarmerDB::DecodeIDs(NData(33, bytes.data()));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].tag, 0u);
    EXPECT_EQ(ids[1].id.bytes[0], 0x00);

    // An empty blob gets the zero state id rather than a hash.
    EXPECT_TRUE(Vodir3DWarmerDB::GetStateID(NData()).IsZero());
    // The hash library's own test vector, seed 0.
    const char* vector = MetroHash128::test_string;
    EXPECT_EQ(Vodir3DWarmerDB::GetStateID(NData(strlen(vector), vector)),
              NDigest128::FromBytes(MetroHash128::test_seed_0));
}

TEST(NDataCompressor, RoundTripsAndRefusesDamage)
{
    const std::string text(4000, 'q');
    const NData plain(text.size(), text.data());
    const NData packed = NDataCompressor::Compress(plain);
    // The 12-byte header is a four-character codec name followed by the plain size in eight bytes,
    // most significant first: 4000 is 0x0FA0.
    ASSERT_GE(packed.GetSize(), 12u);
    EXPECT_EQ(memcmp(packed.GetData(), "nzlb\0\0\0\0\0\0\x0F\xA0", 12), 0);
    EXPECT_LT(packed.GetSize(), plain.GetSize());
    EXPECT_EQ(NDataCompressor::Decompress(packed), plain);

    // Incompressible bytes are stored as they are.
    const NData tiny(3, "abc");
    const NData stored = NDataCompressor::Compress(tiny);
    EXPECT_EQ(memcmp(stored.GetData(), "nnul", 4), 0);
    EXPECT_EQ(NDataCompressor::Decompress(stored), tiny);

    // Each damaged copy must decode to empty: an 11-byte header, one byte short of 12; a size off
    // by one in its lowest bit; an unknown codec name; and a payload missing its last four bytes.
    NData wrongSize(packed);
    wrongSize.GetMutableData()[11] ^= 1;
    NData unknownCodec(packed);
    unknownCodec.GetMutableData()[0] = 'x';
    NData truncated = packed.GetData(NRange(0, packed.GetSize() - 4));
    NData huge(packed);
    huge.GetMutableData()[8] = 0xFF; // states far more than the payload can hold
    for (const NData& bad : {NData(11, "nnul\0\0\0\0\0\0\0"), wrongSize, unknownCodec, truncated, huge})
        EXPECT_TRUE(NDataCompressor::Decompress(bad).IsEmpty());
}
} // namespace WarmerCodingTests

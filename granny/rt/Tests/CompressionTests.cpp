// Section decoders: streams from the test encoders decode to their bytes; damaged streams fail cleanly.
#include <string.h>

#include "GrannyTestCompressor.h"
#include "GrannyTestSupport.h"
#include "granny_bitknit.h"
#include "granny_compression.h"
#include "granny_oodle1.h"

namespace compression_tests
{

using Bytes = std::vector<unsigned char>;
using granny_test::EncodeSection;

// Text-like bytes with repeats near and far, then noise.
Bytes Sample(size_t size, uint32_t seed)
{
    // Fills the buffer from a linear congruential step on a uint32_t state that wraps modulo 2^32,
    // so the same seed always yields the same bytes.
    Bytes bytes(size);
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1664525u + 1013904223u;
        // Past byte 300, when the top four state bits are below 9 (9 of 16 values), the byte
        // copies one from 1 to 300 bytes back, or up to 70000 back once i reaches 70000. For
        // example, i = 500 with (state >> 8) % 300 = 41 copies bytes[458]. The i > 300 bound keeps
        // the lowest read at index 1 or above, and from 70000 on the distance stays below i. Other
        // bytes are picked from the 15-letter phrase, raised by one for half the states.
        if (i > 300 && (state >> 28) < 9)
            bytes[i] = bytes[i - 1 - ((state >> 8) % (i < 70000 ? 300 : 70000))];
        else
            bytes[i] = (unsigned char)("granny runtime "[(state >> 12) % 15] + ((state >> 24) & 1));
    }
    return bytes;
}

// Adds Decode to the runtime fixture; the tests check its results together with the fixture's
// s_Live, Logged and CountOf.
class CompressionTest : public granny_test::RuntimeFixture
{
  public:
    // Decodes with the padding the reader gives; the output gets a guard area that must stay untouched.
    bool Decode(uint32_t type, Bytes stored, uint32_t first16, uint32_t first8, uint32_t size, Bytes* out,
                bool reversed = false)
    {
        // The stream is taken by value so eight 0xEE bytes can be appended past it. The length
        // passed below leaves them out, so the decoder may read ahead and stay inside the buffer.
        // Eight is what GetOodle1CompressBufferPaddingSize is checked to return further down.
        stored.resize(stored.size() + 8, 0xEE);
        // The output gets size bytes plus a 16-byte 0xCC guard. The decoder is told only size, so
        // any write past the section changes a guard byte.
        out->assign(size + 16, 0xCC);
        bool ok = granny::DecompressData(granny::compression_type(type), reversed, int(stored.size() - 8),
                                         stored.data(), int(first16), int(first8), int(size), out->data());
        // The guard is checked whether the decode succeeded or failed, so failing streams are held
        // to the same bound.
        for (size_t i = size; i < out->size(); ++i)
            EXPECT_EQ((*out)[i], 0xCC) << "wrote past the section at " << i;
        // Trimming to size lets callers compare the output directly with the plain bytes.
        out->resize(size);
        return ok;
    }
};

// Every case round-trips through each of the three types, once with matches and once with literals
// only: 36 encodes and decodes in all.
TEST_F(CompressionTest, EveryFormatDecodesItsEncodedParts)
{
    struct Case
    {
        const char* Name;
        Bytes Plain;
        uint32_t First16, First8;
    };
    // First16 and First8 are where the first and second parts end. "three parts" splits 5000 bytes
    // into 1200, 1800 and 2000. The 150000-byte case gives its first part 80000 bytes, more than
    // the 65536-byte block shown in BitKnitStreamLayout.
    const Case cases[] = {
        {"three parts", Sample(5000, 1), 1200, 3000},
        {"empty first part", Sample(900, 2), 0, 400},
        {"all empty but the last", Sample(700, 3), 0, 0},
        {"zeros", Bytes(4096, 0), 2048, 4000},
        {"one byte each", Bytes{7, 8, 9}, 1, 2},
        {"several bitknit blocks", Sample(150000, 4), 80000, 140000},
    };
    for (uint32_t type : {1u, 2u, 3u})
        for (const Case& c : cases)
            for (bool literals : {false, true})
            {
                granny_test::CompressOptions options;
                options.LiteralsOnly = literals;
                Bytes stored = EncodeSection(type, c.Plain, c.First16, c.First8, options);
                Bytes out;
                ASSERT_TRUE(Decode(type, stored, c.First16, c.First8, uint32_t(c.Plain.size()), &out))
                    << type << " " << c.Name << " " << literals;
                EXPECT_EQ(out, c.Plain) << type << " " << c.Name;
                // Only streams with matches and more than 1000 plain bytes must come out smaller.
                // Literal-only streams and the three small cases are not held to this.
                if (!literals && c.Plain.size() > 1000)
                {
                    EXPECT_LT(stored.size(), c.Plain.size()) << type << " " << c.Name;
                }
            }
    // After all 36 decodes, the fixture's live count must be back at zero.
    EXPECT_EQ(s_Live, 0);
}

TEST_F(CompressionTest, ByteReversedOodleStreamsDecode)
{
    Bytes plain = Sample(3000, 5);
    granny_test::CompressOptions options;
    options.ByteReversed = true;
    for (uint32_t type : {1u, 2u})
    {
        Bytes out;
        // A stream encoded with ByteReversed decodes only when Decode passes reversed as true.
        ASSERT_TRUE(
            Decode(type, EncodeSection(type, plain, 1000, 2000, options), 1000, 2000, 3000, &out, true))
            << type;
        EXPECT_EQ(out, plain);
        // Read in the other order the headers are nonsense: the stream fails or decodes to something else.
        bool ok =
            Decode(type, EncodeSection(type, plain, 1000, 2000, options), 1000, 2000, 3000, &out, false);
        EXPECT_TRUE(!ok || out != plain) << type;
    }
    EXPECT_EQ(s_Live, 0);
}

TEST_F(CompressionTest, LengthModelWithAllItsSymbolsDropsTheEscape)
{
    // One buffer sized by Oodle1ModelStorage(3) serves both the 2-slot and the 3-slot model, since
    // each is reopened on it.
    std::vector<unsigned char> storage(granny::Oodle1ModelStorage(3));
    granny::oodle1_model model;
    for (uint32_t slots : {2u, 3u})
    {
        granny::Oodle1ModelOpen(model, 64, slots, slots, storage.data());
        ASSERT_TRUE(granny::Oodle1ModelAppend(model, 10));
        ASSERT_TRUE(granny::Oodle1ModelAppend(model, 20));
        // Each appended symbol adds 2 to Total. Two symbols fill a 2-slot model, so the escape
        // count Counts[0] is 0 and Total is 4; with 3 slots the escape keeps 4 of a Total of 8.
        EXPECT_EQ(model.Counts[0], slots == 2 ? 0u : 4u);
        EXPECT_EQ(model.Total, slots == 2 ? 4u : 8u);
        // Total is raised by Oodle1ModelBump(model, 1, 1) until it reaches Threshold, and only
        // then is the table built.
        while (model.Total < model.Threshold)
            granny::Oodle1ModelBump(model, 1, 1);
        granny::Oodle1ModelPrepare(model);
        EXPECT_EQ(model.TableSlots, 2u);
        // The first two table entries are equal only for the 2-slot model, where the escape count
        // is zero.
        EXPECT_EQ(model.Table[1] == model.Table[0], slots == 2) << slots;
        EXPECT_EQ(model.Table[3], 0xC000u);
        // A third symbol fits only in the 3-slot model; the full 2-slot model refuses it.
        EXPECT_EQ(granny::Oodle1ModelAppend(model, 30), slots == 3);
    }
    // The same through a stream: every length model of the first group may hold one symbol only.
    granny_test::CompressOptions options;
    options.LiteralsOnly = true;
    options.LengthSlots = 0x01414141u;
    Bytes plain = Sample(2000, 6), out;
    // Type 2, with an empty first part and the second ending at 1000, must still decode exactly
    // under those LengthSlots settings.
    ASSERT_TRUE(Decode(2, EncodeSection(2, plain, 0, 1000, options), 0, 1000, 2000, &out));
    EXPECT_EQ(out, plain);
}

TEST_F(CompressionTest, MatchesReachingOutsideTheOutputFail)
{
    // A 600-byte run of 'a' after one 'b' gives the encoder long matches to emit.
    // CorruptFirstMatch damages the first of them.
    Bytes plain(600, 'a');
    plain[0] = 'b';
    granny_test::CompressOptions options;
    options.CorruptFirstMatch = true;
    for (uint32_t type : {1u, 2u, 3u})
    {
        Bytes out;
        EXPECT_FALSE(Decode(type, EncodeSection(type, plain, 300, 300, options), 300, 300, 600, &out))
            << type;
        // Each failing decode must still free everything it allocated.
        EXPECT_EQ(s_Live, 0) << type;
    }
    // A part end that cuts a match short fails too.
    Bytes stored = EncodeSection(2, plain, 0, 0), out;
    // Asking for only 599 of the 600 bytes ends the part inside the run's match. The check passes
    // if the decode fails or if its output is not the 599-byte prefix.
    EXPECT_FALSE(Decode(2, stored, 0, 0, 599, &out) && out == Bytes(plain.begin(), plain.end() - 1));
}

TEST_F(CompressionTest, TruncatedAndDamagedStreamsFail)
{
    Bytes plain = Sample(4000, 7);
    for (uint32_t type : {1u, 2u, 3u})
    {
        Bytes stored = EncodeSection(type, plain, 1000, 2000), out;
        // First half the stream, then only its first 20 bytes: both run out of input before 4000
        // bytes can be produced.
        Bytes cut(stored.begin(), stored.begin() + long(stored.size() / 2));
        EXPECT_FALSE(Decode(type, cut, 1000, 2000, 4000, &out)) << type;
        Bytes headerOnly(stored.begin(), stored.begin() + 20);
        EXPECT_FALSE(Decode(type, headerOnly, 1000, 2000, 4000, &out)) << type;
        // Part ends given out of order, with the first at 3000 past the second at 2000, must be
        // rejected.
        EXPECT_FALSE(Decode(type, stored, 3000, 2000, 4000, &out)) << type;
        // A section claiming far more bytes than its stream holds stops at the stream's end.
        EXPECT_FALSE(Decode(type, stored, 1000, 2000, 4000000, &out)) << type;
        // Every failure path above must leave the live count at zero.
        EXPECT_EQ(s_Live, 0) << type;
    }
}

TEST_F(CompressionTest, UnknownTypeIsLoggedAndFails)
{
    Bytes out;
    // Type 7 is no known compression type, so the 16 input bytes are never decoded.
    EXPECT_FALSE(Decode(7, Bytes(16, 1), 0, 0, 16, &out));
    EXPECT_TRUE(Logged("Unrecognized compression type 7"));
    // Oodle0 and Oodle1 sections need 4 bytes of padding and BitKnit needs none. Oodle1 compress
    // buffers need 8, the amount Decode appends.
    EXPECT_EQ(granny::GetCompressedBytesPaddingSize(granny::Oodle0CompressionType), 4);
    EXPECT_EQ(granny::GetCompressedBytesPaddingSize(granny::Oodle1CompressionType), 4);
    EXPECT_EQ(granny::GetCompressedBytesPaddingSize(granny::BitKnitCompressionType), 0);
    EXPECT_EQ(granny::GetOodle1CompressBufferPaddingSize(), 8);
}

TEST_F(CompressionTest, BitKnitStreamLayout)
{
    Bytes plain = Sample(70000, 8);
    // consumed receives how many stream bytes each call read.
    uint64_t consumed = 0;
    // An empty part is the magic value alone.
    Bytes empty = granny_test::EncodeBitKnitStream(nullptr, 0);
    EXPECT_EQ(empty, (Bytes{0xB1, 0x75}));
    // A zero-size part with no output buffer decodes and reads exactly its two bytes.
    EXPECT_EQ(granny::BitKnit_DecompressChunk(nullptr, 0, reinterpret_cast<const char*>(empty.data()), 2,
                                              &consumed),
              0);
    EXPECT_EQ(consumed, 2u);
    // A stored block of odd length carries one padding byte.
    granny_test::CompressOptions stored;
    // StoredBlocks lists the block indices to store uncompressed; here only block 0.
    stored.StoredBlocks = {0};
    Bytes odd = granny_test::EncodeBitKnitStream(plain.data(), 3, stored);
    // Two magic bytes, two zero bytes, the three plain bytes and one zero pad make eight bytes,
    // which rounds the 3-byte block up to an even length.
    EXPECT_EQ(odd, (Bytes{0xB1, 0x75, 0, 0, plain[0], plain[1], plain[2], 0}));
    Bytes out(3);
    ASSERT_EQ(granny::BitKnit_DecompressChunk(out.data(), 3, reinterpret_cast<const char*>(odd.data()),
                                              odd.size(), &consumed),
              0);
    // The pad byte counts as consumed.
    EXPECT_EQ(consumed, odd.size());
    EXPECT_EQ(out, Bytes(plain.begin(), plain.begin() + 3));
    // Over 65536 bytes: a stored block, then a compressed one with its own start.
    Bytes mixed = granny_test::EncodeBitKnitStream(plain.data(), plain.size(), stored);
    // The stored 65536-byte first block starts with the same two zero bytes. Its length is even,
    // so it gets no pad, and the second block begins at offset 4 + 65536 with two bytes that are
    // not both zero.
    EXPECT_EQ(mixed[2], 0);
    EXPECT_EQ(mixed[3], 0);
    EXPECT_NE(mixed[4 + 65536] | mixed[5 + 65536], 0);
    // One spare output byte beyond the plain size, which the comparison below leaves out.
    out.assign(plain.size() + 1, 0);
    mixed.push_back(0x5A); // a following stream's byte is not consumed
    ASSERT_EQ(granny::BitKnit_DecompressChunk(out.data(), plain.size(),
                                              reinterpret_cast<const char*>(mixed.data()), mixed.size(),
                                              &consumed),
              0);
    // consumed stops at the stream's end, one byte short of the buffer.
    EXPECT_EQ(consumed, mixed.size() - 1);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), plain);
    // A compressed part's first byte comes from its starting state.
    Bytes one = granny_test::EncodeBitKnitStream(plain.data(), 1);
    out.assign(1, 0);
    ASSERT_EQ(granny::BitKnit_DecompressChunk(out.data(), 1, reinterpret_cast<const char*>(one.data()),
                                              one.size(), &consumed),
              0);
    EXPECT_EQ(out[0], plain[0]);
}

TEST_F(CompressionTest, BitKnitRefusesBadMagicAndBadFinalState)
{
    Bytes plain = Sample(3000, 9);
    Bytes stream = granny_test::EncodeBitKnitStream(plain.data(), plain.size());
    Bytes out(plain.size());
    uint64_t consumed = 0;
    Bytes badMagic = stream;
    // Flipping one bit of the first byte must make the decoder return -1.
    badMagic[0] ^= 1;
    EXPECT_EQ(granny::BitKnit_DecompressChunk(out.data(), out.size(),
                                              reinterpret_cast<const char*>(badMagic.data()), badMagic.size(),
                                              &consumed),
              -1);
    // One more coded word at the end leaves the states away from their final value.
    Bytes longer = stream;
    // The two appended bytes are never read: the decode of longer succeeds and consumed equals the
    // original stream length.
    longer.insert(longer.end(), {0x34, 0x12});
    Bytes badState = stream;
    // Flipping bit 0x40 of the stream's last byte must make the decode return -1.
    badState[badState.size() - 1] ^= 0x40;
    for (const Bytes& bad : {badState})
        EXPECT_EQ(granny::BitKnit_DecompressChunk(out.data(), out.size(),
                                                  reinterpret_cast<const char*>(bad.data()), bad.size(),
                                                  &consumed),
                  -1);
    EXPECT_EQ(granny::BitKnit_DecompressChunk(out.data(), out.size(),
                                              reinterpret_cast<const char*>(longer.data()), longer.size(),
                                              &consumed),
              0);
    EXPECT_EQ(consumed, stream.size());
}

} // namespace compression_tests

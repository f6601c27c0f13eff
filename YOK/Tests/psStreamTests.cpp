/*
 * Exercises the persist stream, its global class factory and the twister random generator. A write
 * stream gives each object a handle in the order it first meets it, and writes later meetings and
 * nulls as marker words. A read stream creates objects through the factory from the id each one
 * wrote. One test clears the factory, so every test that reads objects calls RegisterTestClasses
 * first. The random tests tie the generator to the C-runtime seed sequence and to std::mt19937,
 * then round-trip its state through a stream.
 */
#include "blkMemBlock.h"
#include "crError.h"
#include "crOrientation.h"
#include "crRandom.h"
#include "psFactory.h"
#include "psStream.h"

#include <brixwin_stdlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace psStreamTests
{

using YOK::IPersistStream;
using YOK::RCPtr;

// Written before each Node's body; in the cycle test's expected table the first four bytes of each
// object row are this value in little-endian order.
constexpr uint32_t NodeID = 0x746E6F64u;   // 'tnod'
constexpr uint32_t SharedID = 0x74736872u; // 'tshr'

// A plain object with a value and a reference to another.
struct Node : YOK::IPersistent
{
    int value = 0;
    YOK::IPersistent* next = nullptr;

    // The same code serves both directions: value first, then next. The stream writes next as a
    // full body, as a back-reference or as null, and on read points next at the object it creates
    // or has already read.
    const char* Persist(IPersistStream& stream) override
    {
        if (const char* err = stream.Persist(value))
            return err;
        return stream.Persist(next);
    }
    uint32_t GetPersistID() override { return NodeID; }
};

// A counted object holding a counted reference.
struct Shared : YOK::IPersistentRC, virtual YOK::CRefCounted
{
    short value = 0;
    // Counted, so two Shared objects pointing at each other keep each other alive until one link
    // is reset.
    RCPtr<YOK::IPersistentRC> other;

    const char* Persist(IPersistStream& stream) override
    {
        if (const char* err = stream.Persist(value))
            return err;
        return stream.Persist(other);
    }
    uint32_t GetPersistID() override { return SharedID; }
};

// Registers Node with the plain creator map and Shared with the counted one. Calling this again is
// harmless because a later creator for an id replaces the earlier one, as the factory test shows.
void RegisterTestClasses()
{
    YOK::RegisterPersistentClass<Node> registration;
    YOK::Persist::GetFactory()->RegisterCreatorFunc(
        SharedID, []() -> RCPtr<YOK::IPersistentRC> { return RCPtr<YOK::IPersistentRC>(new Shared()); });
}

// Copies the block's bytes up to GetSize, which after a write stream is released is the length
// actually written.
std::vector<unsigned char> Bytes(const RCPtr<YOK::IBlock>& block)
{
    const auto* p = static_cast<const unsigned char*>(block->GetMemoryAddress());
    return std::vector<unsigned char>(p, p + block->GetSize());
}

TEST(PersistStream, CyclesAndRepeatedObjectsBecomeBackReferences)
{
    RegisterTestClasses();
    Node a, b;
    a.value = 7;
    b.value = -3;
    a.next = &b;
    b.next = &a; // a cycle through both bodies
    RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        // The false argument selects the unswapped order, so integers appear little-endian in the
        // expected table below.
        RCPtr<IPersistStream> out = YOK::CreatePersistStream(IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* first = &a;
        YOK::IPersistent* again = &a;
        YOK::IPersistent* none = nullptr;
        // Writing a writes its body, which writes b's body nested inside it; b.next then meets a,
        // which already has a handle, and becomes a back-reference.
        ASSERT_EQ(out->Persist(first), nullptr);
        ASSERT_EQ(out->Persist(again), nullptr);
        ASSERT_EQ(out->Persist(none), nullptr);
        auto* writer = dynamic_cast<YOK::CStreamPSWrite*>(out.Get());
        // Handles follow the order in which bodies were started, so a has 0 and b has 1; null and
        // an object never written both answer -2.
        EXPECT_EQ(writer->GetPersistentHandle(&a), 0);
        EXPECT_EQ(writer->GetPersistentHandle(&b), 1);
        EXPECT_EQ(writer->GetPersistentHandle(nullptr), -2);
        Node stranger;
        EXPECT_EQ(writer->GetPersistentHandle(&stranger), -2);
    }
    const std::vector<unsigned char> expected = {
        0x64, 0x6F, 0x6E, 0x74, 7,    0,    0,    0,    // a: id, value
        0x64, 0x6F, 0x6E, 0x74, 0xFD, 0xFF, 0xFF, 0xFF, // b: id, value
        0x61, 0x63, 0x73, 0x65, 0,    0,    0,    0,    // b.next: back to handle 0
        0x61, 0x63, 0x73, 0x65, 0,    0,    0,    0,    // a again
        0x61, 0x76, 0x6E, 0x69,                         // null
    };
    EXPECT_EQ(Bytes(block), expected); // trimmed to what was written

    RCPtr<IPersistStream> in = YOK::CreatePersistStream(IPersistStream::PersistRead, block, false);
    YOK::IPersistent* first = nullptr;
    YOK::IPersistent* again = nullptr;
    YOK::IPersistent* none = &a;
    ASSERT_EQ(in->Persist(first), nullptr);
    ASSERT_EQ(in->Persist(again), nullptr);
    ASSERT_EQ(in->Persist(none), nullptr);
    EXPECT_EQ(none, nullptr);
    // The back-reference to handle 0 resolves to the object read first, so both pointers are
    // equal.
    ASSERT_EQ(first, again);
    auto* readA = dynamic_cast<Node*>(first);
    ASSERT_NE(readA, nullptr);
    auto* readB = dynamic_cast<Node*>(readA->next);
    ASSERT_NE(readB, nullptr);
    EXPECT_EQ(readA->value, 7);
    EXPECT_EQ(readB->value, -3);
    EXPECT_EQ(readB->next, readA);
    auto* reader = dynamic_cast<YOK::CStreamPSRead*>(in.Get());
    EXPECT_EQ(reader->GetPersistentFromHandle(1), readB);
    EXPECT_EQ(reader->GetPersistentFromHandle(2), nullptr);
    // The test owns the plain objects the read created and frees them itself.
    delete readA;
    delete readB;
}

TEST(PersistStream, CountedObjectsShareOneInstanceAndStayHeld)
{
    RegisterTestClasses();
    RCPtr<Shared> x = new Shared();
    RCPtr<Shared> y = new Shared();
    x->value = 11;
    y->value = 22;
    x->other = y.Get();
    y->other = x.Get();
    RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        RCPtr<IPersistStream> out = YOK::CreatePersistStream(IPersistStream::PersistWrite, block, true);
        RCPtr<YOK::IPersistentRC> root = x.Get();
        // x is written with y nested inside it, and y's link back to x becomes a counted
        // back-reference.
        ASSERT_EQ(out->Persist(root), nullptr);
    }
    y->other.Reset(); // break the cycle so both go
    RCPtr<YOK::IPersistentRC> root;
    {
        RCPtr<IPersistStream> in = YOK::CreatePersistStream(IPersistStream::PersistRead, block, true);
        // After the stream is gone, the two recreated objects stay alive, held by root and by the
        // links between them.
        ASSERT_EQ(in->Persist(root), nullptr);
    }
    auto* rx = dynamic_cast<Shared*>(root.Get());
    ASSERT_NE(rx, nullptr);
    auto* ry = dynamic_cast<Shared*>(rx->other.Get());
    ASSERT_NE(ry, nullptr);
    EXPECT_EQ(rx->value, 11);
    EXPECT_EQ(ry->value, 22);
    EXPECT_EQ(ry->other.Get(), root.Get());
    // Breaks the restored cycle so that both recreated objects are freed when root goes out of
    // scope.
    ry->other.Reset();
}

// Encodings of the two byte orders, one value per row.
TEST(PersistStream, EncodesValuesInBothByteOrders)
{
    for (bool swapped : {false, true})
    {
        RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
        {
            RCPtr<IPersistStream> out = YOK::CreatePersistStream(IPersistStream::PersistWrite, block, swapped);
            int one = 1;
            long wide = 1;
            short s = 0x0102;
            YOK::IPersistent* none = nullptr;
            bool yes = true;
            ASSERT_EQ(out->Persist(one), nullptr);
            ASSERT_EQ(out->Persist(wide), nullptr);
            ASSERT_EQ(out->Persist(s), nullptr);
            ASSERT_EQ(out->Persist(none), nullptr);
            ASSERT_EQ(out->Persist(yes), nullptr);
            EXPECT_EQ(out->Checkpoint("label"), nullptr);
            EXPECT_EQ(one, 1); // the caller's value is unchanged by a swapped write
        }
        // Each row holds the int in four bytes, the long in eight, the short in two, the null
        // marker in four and the bool in one, 19 bytes in all; Checkpoint adds none.
        const std::vector<unsigned char> expected =
            swapped ? std::vector<unsigned char>{0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0x69, 0x6E, 0x76, 0x61, 1}
                    : std::vector<unsigned char>{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0x61, 0x76, 0x6E, 0x69, 1};
        EXPECT_EQ(Bytes(block), expected) << swapped;

        RCPtr<IPersistStream> in = YOK::CreatePersistStream(IPersistStream::PersistRead, block, swapped);
        int one = 0;
        long wide = 0;
        short s = 0;
        ASSERT_EQ(in->Persist(one), nullptr);
        ASSERT_EQ(in->Persist(wide), nullptr);
        ASSERT_EQ(in->Persist(s), nullptr);
        EXPECT_EQ(one, 1);
        EXPECT_EQ(wide, 1);
        EXPECT_EQ(s, 0x0102);
    }
    unsigned char two = 2;
    RCPtr<IPersistStream> in =
        YOK::CreatePersistStream(IPersistStream::PersistRead, YOK::CreateStaticMemBlock(&two, 1), false);
    bool value = false;
    // A stored byte of 2 still reads as true.
    ASSERT_EQ(in->Persist(value), nullptr);
    EXPECT_TRUE(value);
    EXPECT_EQ(in->Persist(value), YOK::ErrBlock); // past the end: unchanged
    EXPECT_TRUE(value);
    EXPECT_FALSE(YOK::CreatePersistStream(IPersistStream::EPersistDir(2), YOK::CreateDynamicMemBlock(16), false));
}

TEST(PersistStream, OrientationWritesAxisThenAngleAndStopsAtTheFirstError)
{
    RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(16);
    // The fields are written in the order given as 16-bit little-endian values: 1 as 01 00, -2 as
    // FE FF, 4096 as 00 10 and 5400 as 18 15.
    YOK::Orientation o{1, -2, 4096, 5400};
    ASSERT_EQ(o.Persist(*YOK::CreatePersistStream(IPersistStream::PersistWrite, block, false)), nullptr);
    EXPECT_EQ(Bytes(block), (std::vector<unsigned char>{1, 0, 0xFE, 0xFF, 0, 0x10, 0x18, 0x15}));
    YOK::Orientation back;
    ASSERT_EQ(back.Persist(*YOK::CreatePersistStream(IPersistStream::PersistRead, block, false)), nullptr);
    EXPECT_EQ(back, o);
    // Three bytes hold the first field only: the second read fails and the rest stay as they were.
    const unsigned char cut[3] = {7, 0, 9};
    YOK::Orientation part;
    EXPECT_EQ(part.Persist(*YOK::CreatePersistStream(IPersistStream::PersistRead, YOK::CreateStaticMemBlock(cut, 3),
                                                     false)),
              YOK::ErrBlock);
    // The 9 is left unread because one byte cannot complete the second field, so only the first
    // field, 7, changed.
    EXPECT_EQ(part, (YOK::Orientation{7, 0, 0, 0}));
}

// Streams that do not match their reader fail with "Persist Error" instead of reading on out of step.
TEST(PersistStream, RefusesBadReferencesAndCounts)
{
    RegisterTestClasses();
    const struct
    {
        const char* what;
        std::vector<unsigned char> bytes;
        bool counted;
    } cases[] = {
        {"back-reference equal to the count", {0x61, 0x63, 0x73, 0x65, 0, 0, 0, 0}, false},
        {"counted back-reference equal to the count", {0x72, 0x63, 0x73, 0x65, 0, 0, 0, 0}, true},
        {"class without a creator", {0x78, 0x78, 0x78, 0x78, 1, 2, 3, 4}, false},
        {"counted class without a creator", {0x64, 0x6F, 0x6E, 0x74, 0, 0, 0, 0}, true},
        {"the back-reference marker of the other kind", {0x72, 0x63, 0x73, 0x65, 0, 0, 0, 0}, false},
    };
    // Each case gives a few bytes and expects ErrPersist with the target left null. The
    // back-reference cases use handle 0 before any object has been read, when the handle table is
    // still empty.
    for (const auto& c : cases)
    {
        RCPtr<IPersistStream> in = YOK::CreatePersistStream(
            IPersistStream::PersistRead, YOK::CreateStaticMemBlock(c.bytes.data(), uint32_t(c.bytes.size())), false);
        // Counted and plain targets use different Persist overloads with their own markers and
        // factory maps; NodeID has only a plain creator, hence the counted unknown-class case.
        if (c.counted)
        {
            RCPtr<YOK::IPersistentRC> object;
            EXPECT_EQ(in->Persist(object), YOK::ErrPersist) << c.what;
            EXPECT_FALSE(object) << c.what;
        }
        else
        {
            YOK::IPersistent* object = nullptr;
            EXPECT_EQ(in->Persist(object), YOK::ErrPersist) << c.what;
            EXPECT_EQ(object, nullptr) << c.what;
        }
    }

    // A string count beyond what the stream holds fails without a large allocation.
    const unsigned char huge[] = {0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b'};
    RCPtr<IPersistStream> in =
        YOK::CreatePersistStream(IPersistStream::PersistRead, YOK::CreateStaticMemBlock(huge, sizeof(huge)), false);
    std::string text = "kept";
    // The count asks for far more than the two bytes that follow, so the read is refused and text
    // keeps its value.
    EXPECT_EQ(YOK::PersistText(*in, text), YOK::ErrPersist);
    EXPECT_EQ(text, "kept");

    RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        RCPtr<IPersistStream> out = YOK::CreatePersistStream(IPersistStream::PersistWrite, block, false);
        std::string word = "pack";
        const char* name = "save";
        ASSERT_EQ(YOK::PersistText(*out, word), nullptr);
        ASSERT_EQ(YOK::PersistText(*out, name), nullptr);
    }
    // Each text is a four-byte count followed by its characters with no terminator: 4+4 for "pack"
    // plus 4+4 for "save" gives 16.
    EXPECT_EQ(block->GetSize(), 16u);
    in = YOK::CreatePersistStream(IPersistStream::PersistRead, block, false);
    std::string word;
    char* name = nullptr;
    ASSERT_EQ(YOK::PersistText(*in, word), nullptr);
    // Reading into a null char* makes PersistText allocate the string, which the caller frees with
    // delete[].
    ASSERT_EQ(YOK::PersistText(*in, name), nullptr);
    EXPECT_EQ(word, "pack");
    EXPECT_STREQ(name, "save");
    delete[] name;
}

TEST(PersistStream, WriteStreamGrowsInLargeStepsAndTrims)
{
    RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        RCPtr<IPersistStream> out = YOK::CreatePersistStream(IPersistStream::PersistWrite, block, false);
        char bytes[10] = {};
        // Ten bytes written into a 256-byte block already grow it to 0x100000 bytes rather than to
        // the size needed.
        ASSERT_EQ(out->Persist(bytes, 10), nullptr);
        EXPECT_EQ(block->GetSize(), 0x100000u);
    }
    // Releasing the stream at the end of the scope trims the block to the 10 bytes written.
    EXPECT_EQ(block->GetSize(), 10u);
}

TEST(PersistFactory, LastRegistrationWinsAndDoneForgetsAll)
{
    // Empties the global factory first, so this test does not depend on registrations left by
    // tests that ran earlier.
    YOK::Persist::Done();
    YOK::CPersistFactory* factory = YOK::Persist::GetFactory();
    for (uint32_t id : {YOK::PersistNullID, YOK::PersistBackRefID, NodeID})
    {
        EXPECT_EQ(factory->CreateInstance(id), nullptr);
        EXPECT_FALSE(factory->CreateInstanceRC(id));
    }
    static int made = 0;
    // The first creator for NodeID would return null. The second one replaces it, and made being 1
    // shows that only the replacement ran.
    factory->RegisterCreatorFunc(NodeID, []() -> YOK::IPersistent* { return nullptr; });
    factory->RegisterCreatorFunc(NodeID, []() -> YOK::IPersistent* {
        ++made;
        return new Node();
    });
    YOK::IPersistent* node = factory->CreateInstance(NodeID);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(made, 1);
    delete node;
    EXPECT_FALSE(factory->CreateInstanceRC(NodeID)); // the counted map is separate

    YOK::Persist::Done();
    EXPECT_EQ(YOK::Persist::GetFactory()->CreateInstance(NodeID), nullptr);
}

// The raw state words behind a seed, from the C-runtime sequence the generator draws them from.
std::vector<uint32_t> SeededWords(int seed)
{
    // Each of the 624 words joins two successive draws, the first shifted into the high half:
    // draws 3 and 5 give 0x00030005.
    brixwin_srand(unsigned(seed));
    std::vector<uint32_t> words(624);
    for (auto& w : words)
    {
        const uint32_t a = uint32_t(brixwin_rand());
        w = (a << 16) + uint32_t(brixwin_rand());
    }
    return words;
}

int Magnitude(uint32_t word)
{
    // Returns the absolute value of the word read as signed, so 0xFFFFFFFF gives 1 and 5 gives 5;
    // the generator's Get is compared against this.
    const int32_t v = int32_t(word);
    return v < 0 ? int32_t(0u - word) : v;
}

// Undo the standard twister's output tempering step by step, giving the raw state word it drew.
uint32_t UntemperShiftLeft(uint32_t y, int shift, uint32_t mask)
{
    // Recovers y from an output made by y ^ ((y << shift) & mask). Each pass fixes shift more low
    // bits, so 32/shift+1 passes cover the word; for shift 7 that is 5 passes.
    uint32_t result = y;
    for (int i = 0; i < 32 / shift + 1; ++i)
        result = y ^ ((result << shift) & mask);
    return result;
}

uint32_t UntemperShiftRight(uint32_t y, int shift)
{
    // Same idea for y ^ (y >> shift), recovering shift more high bits per pass; shift 18 needs
    // 32/18+1 = 2 passes.
    uint32_t result = y;
    for (int i = 0; i < 32 / shift + 1; ++i)
        result = y ^ (result >> shift);
    return result;
}

TEST(RandomGenerator, DrawsRawWordsAndTwistsOnThe625thDraw)
{
    const auto words = SeededWords(1234);
    YOK::RandomGenMercenneTwister gen;
    // SetSeed(1234) must load the same words as SeededWords(1234), so each of the first 624 draws
    // is its word, differing only in sign.
    gen.SetSeed(1234);
    for (int i = 0; i < 624; ++i)
        ASSERT_EQ(gen.Get(), Magnitude(words[size_t(i)])) << i;

    // The standard twister loaded with the same words twists them identically; its output is tempered.
    std::stringstream state;
    for (uint32_t w : words)
        state << w << ' ';
    // After the 624 words comes the position 624, so the engine starts at the end of its table and
    // twists before its next output, as gen does on its 625th draw.
    state << 624;
    std::mt19937 reference;
    state >> reference;
    for (int i = 0; i < 3; ++i)
    {
        uint32_t raw = uint32_t(reference());
        // Undoes the tempering steps in reverse order, right 18, left 15, left 7, right 11,
        // leaving the raw twisted word that gen returns without tempering.
        raw = UntemperShiftRight(raw, 18);
        raw = UntemperShiftLeft(raw, 15, 0xEFC60000u);
        raw = UntemperShiftLeft(raw, 7, 0x9D2C5680u);
        raw = UntemperShiftRight(raw, 11);
        EXPECT_EQ(gen.Get(), Magnitude(raw)) << i;
    }
}

TEST(RandomGenerator, SeedZeroRangesAndPersistence)
{
    RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    std::vector<int> expected;
    {
        YOK::RandomGenMercenneTwister* created = YOK::RandomGenerator::Create();
        YOK::RandomGenMercenneTwister seeded;
        seeded.SetSeed(5);
        // Seeding 5 and then 0 must match a generator from Create, so a reseed replaces all
        // earlier state and Create's sequence is that of seed 0.
        seeded.SetSeed(0);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(created->Get(), seeded.Get()) << i;
        // An empty range, a reversed range and Get(0) answer the low bound, 5, 5 and 0, without
        // drawing, which the next comparison with seeded confirms.
        EXPECT_EQ(created->Get(5, 5), 5);
        EXPECT_EQ(created->Get(5, 3), 5);
        EXPECT_EQ(created->Get(0), 0);
        EXPECT_EQ(created->Get(), seeded.Get()); // the three calls above drew nothing
        for (int i = 0; i < 20; ++i)
        {
            // The check shows a half-open range: -3 can occur but 4 never does.
            const int v = created->Get(-3, 4);
            ASSERT_TRUE(v >= -3 && v < 4) << v;
            seeded.Get();
        }

        RCPtr<IPersistStream> out = YOK::CreatePersistStream(IPersistStream::PersistWrite, block, false);
        // The saved state is a read position plus the 624-word table, 4 + 624*4 = 2500 bytes. The
        // 700 draws taken afterwards exceed the table, so the restored copy must also reproduce a
        // twist.
        ASSERT_EQ(created->Persist(*out), nullptr);
        for (int i = 0; i < 700; ++i)
            expected.push_back(created->Get());
        delete created;
    }
    EXPECT_EQ(block->GetSize(), 4u + 624u * 4u);
    RCPtr<IPersistStream> in = YOK::CreatePersistStream(IPersistStream::PersistRead, block, false);
    YOK::RandomGenMercenneTwister restored;
    ASSERT_EQ(restored.Persist(*in), nullptr);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(restored.Get(), expected[i]) << i;

    // A saved read position off the table is refused and changes nothing.
    const int before = YOK::RandomGenMercenneTwister(restored).Get();
    for (uint32_t bad : {2497u, 3u, 0xFFFFFFFCu})
    {
        std::vector<unsigned char> bytes(4 + 624 * 4, 0);
        std::memcpy(bytes.data(), &bad, 4);
        RCPtr<IPersistStream> damaged = YOK::CreatePersistStream(
            IPersistStream::PersistRead, YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size())), false);
        EXPECT_EQ(restored.Persist(*damaged), YOK::ErrPersist) << bad;
    }
    EXPECT_EQ(restored.Get(), before);

    YOK::RandomGenerator::Init();
    ASSERT_NE(YOK::g_pAsyncRandomGenerator, nullptr);
    // After reseeding with 0 the global generator matches a default-constructed one, and Random(1)
    // gives 0.
    YOK::SetSeed(0);
    YOK::RandomGenMercenneTwister zero;
    EXPECT_EQ(YOK::Random(), zero.Get());
    EXPECT_EQ(YOK::Random(1), 0);
    YOK::RandomGenerator::Done();
    EXPECT_EQ(YOK::g_pAsyncRandomGenerator, nullptr);
}

} // namespace psStreamTests

/*
 * Runs the page-compressing block over each codec in PageCodecs and checks both its behaviour and
 * the bytes it leaves in the target. The layout the checks read is a 4-byte label, the decoded
 * size at offset 4, the page size at offset 8, paramsSize codec parameter bytes, then one 32-bit
 * start offset per page. Page i's stored length L is the next entry minus its own, and the
 * target's size closes the last page. Each test makes a block with create, fills it through Write
 * and SetSize, flushes it, then reopens the target with load and reads everything back. Page-level
 * state is checked through CPageCompressBlock's GetPageEntry and GetCurrentPage, and target
 * failures through FailingMemBlock.
 */
#include "blkLittleEndian.h"
#include "blkLZSS.h"
#include "blkPageCompress.h"
#include "blkTestBlocks.h"
#include "crError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace blkPageCompressTests
{

using YOK::RCPtr;

// One codec under test: name is also the label expected in the target's first four bytes, and
// paramsSize is the number of parameter bytes between the 12-byte fixed header and the page table.
struct CodecCase
{
    const char* name;
    uint32_t paramsSize;
    const char* (*create)(RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target, uint32_t pageSize);
    const char* (*load)(RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target);
};

// The create lambdas fit each codec's factory to the shared three-argument form by fixing its
// setting: LZIS_NORMAL, DefaultParam, or zlib level -1, which is zlib's default level. The load
// functions already have the right form.
const CodecCase PageCodecs[] = {
    {"LZIS", 2,
     [](RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target, uint32_t g) {
         return YOK::CreateLZISBlock(out, target, g, YOK::LZIS_NORMAL);
     },
     YOK::LoadLZISBlock},
    {"LZSS", 2,
     [](RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target, uint32_t g) {
         return YOK::CreateLZSSBlock(out, target, g, YOK::LZSS::DefaultParam);
     },
     YOK::LoadLZSSBlock},
    {"ZLIB", 0,
     [](RCPtr<YOK::IBlock>& out, RCPtr<YOK::IBlock> target, uint32_t g) {
         return YOK::CreateZLibBlock(out, target, g, -1);
     },
     YOK::LoadZLibBlock},
};

// Pages of 32 KiB, so the test data below spans several pages.
constexpr uint32_t Page = 0x8000;

// Repetitive data that compresses well: byte i is the phrase's character at (i + seed) modulo its
// 57 letters, since sizeof - 1 leaves out the terminating zero; seed 1 starts at the 'h'.
std::vector<unsigned char> Text(size_t n, unsigned seed)
{
    static const char words[] = "the pages of a save hold many repeated words and numbers ";
    std::vector<unsigned char> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(words[(i + seed) % (sizeof(words) - 1)]);
    return out;
}

// Data that does not compress: the low byte of each Mersenne Twister output, giving the same
// sequence for the same seed.
std::vector<unsigned char> Noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out)
        b = uint8_t(gen());
    return out;
}

// Reads a little-endian 32-bit field; a failed read is recorded as a test failure and returns the
// zero-initialised bytes.
uint32_t U32At(YOK::IBlock& block, uint32_t offset)
{
    unsigned char b[4] = {};
    EXPECT_EQ(block.Read(offset, b, 4), nullptr);
    return YOK::LoadLE32(b);
}

std::vector<unsigned char> ReadAll(YOK::IBlock& block)
{
    std::vector<unsigned char> out(block.GetSize());
    EXPECT_EQ(block.Read(0, out.data(), uint32_t(out.size())), nullptr);
    return out;
}

class PageCompress : public ::testing::TestWithParam<CodecCase>
{
};

TEST_P(PageCompress, CreatedEmptyHoldsOnlyTheHeader)
{
    const CodecCase& codec = GetParam();
    RCPtr<YOK::IBlock> target = YOK::CreateDynamicMemBlock(256);
    {
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(codec.create(block, target, Page), nullptr);
        EXPECT_EQ(block->GetSize(), 0u);
    }
    // The inner scope releases the block before the target is examined. An empty block stores no
    // table entries, so the target holds only the 12 fixed bytes plus the parameters: 14 bytes for
    // LZIS and LZSS, 12 for ZLIB.
    ASSERT_EQ(target->GetSize(), 12 + codec.paramsSize);
    EXPECT_EQ(std::memcmp(target->GetMemoryAddress(), codec.name, 4), 0);
    EXPECT_EQ(U32At(*target, 4), 0u);
    EXPECT_EQ(U32At(*target, 8), Page);
}

// Text pages compress, noise is stored raw with L = G, a page never written keeps L = 0 and reads as zeros;
// everything loads back byte-exact.
TEST_P(PageCompress, RoundTripsPagesRawCompressedAndEmpty)
{
    const CodecCase& codec = GetParam();
    // Four full pages and a 100-byte fifth, 131172 bytes in all. Page 0 gets text, page 1 noise,
    // page 2 is never written, and pages 3 and 4 share one text run.
    const uint32_t size = 4 * Page + 100;
    std::vector<unsigned char> expected(size, 0);
    const auto text = Text(Page, 1);
    const auto noise = Noise(Page, 2);
    const auto tail = Text(Page + 100, 7);
    std::memcpy(expected.data(), text.data(), Page);
    std::memcpy(expected.data() + Page, noise.data(), Page);
    std::memcpy(expected.data() + 3 * Page, tail.data(), Page + 100);

    RCPtr<YOK::IBlock> target = YOK::CreateDynamicMemBlock(4096);
    {
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(codec.create(block, target, Page), nullptr);
        ASSERT_EQ(block->SetSize(size), nullptr);
        // One write covers pages 0 and 1 and the other runs from page 3 to the end, so page 2 is
        // never touched.
        ASSERT_EQ(block->Write(0, expected.data(), 2 * Page), nullptr);
        ASSERT_EQ(block->Write(3 * Page, expected.data() + 3 * Page, Page + 100), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
        EXPECT_EQ(ReadAll(*block), expected);
    }
    // The table follows the fixed header and parameters. Five pages give five entries, so entry[0]
    // is tableStart + 20, and entry[5] comes from the target's size to close the last page.
    const uint32_t tableStart = 12 + codec.paramsSize;
    EXPECT_EQ(U32At(*target, 4), size);
    uint32_t entry[6];
    for (uint32_t i = 0; i < 5; ++i)
        entry[i] = U32At(*target, tableStart + 4 * i);
    entry[5] = target->GetSize();
    EXPECT_EQ(entry[0], tableStart + 20);
    EXPECT_LT(entry[1] - entry[0], Page / 2); // text compresses
    EXPECT_EQ(entry[2] - entry[1], Page);     // noise is stored raw
    EXPECT_EQ(entry[3], entry[2]);            // never written
    EXPECT_LE(entry[5] - entry[4], 100u);     // the short last page: never more than its length

    // Reopening reads only the target, so a full match shows the stored form carries all the data,
    // including the zeros of page 2.
    RCPtr<YOK::IBlock> loaded;
    ASSERT_EQ(codec.load(loaded, target), nullptr);
    ASSERT_EQ(loaded->GetSize(), size);
    EXPECT_EQ(ReadAll(*loaded), expected);
}

// Rewriting a page with a longer stored form moves the pages behind it; only one page is held decoded.
TEST_P(PageCompress, ResizedPageMovesTheRestOfTheTarget)
{
    const CodecCase& codec = GetParam();
    RCPtr<YOK::IBlock> target = YOK::CreateDynamicMemBlock(4096);
    RCPtr<YOK::IBlock> block;
    ASSERT_EQ(codec.create(block, target, Page), nullptr);
    auto* paged = dynamic_cast<YOK::CPageCompressBlock*>(block.Get());
    ASSERT_NE(paged, nullptr);
    // Three text pages, all compressed, set the baseline entries for pages 1 and 2.
    std::vector<unsigned char> expected = Text(3 * Page, 3);
    ASSERT_EQ(block->SetSize(3 * Page), nullptr);
    ASSERT_EQ(block->Write(0, expected.data(), 3 * Page), nullptr);
    ASSERT_EQ(block->Flush(), nullptr);
    const uint32_t before1 = paged->GetPageEntry(1);
    const uint32_t before2 = paged->GetPageEntry(2);

    const auto noise = Noise(Page, 9);
    std::memcpy(expected.data(), noise.data(), Page);
    // The noise makes page 0's stored form grow to the raw Page bytes, but the entries only change
    // once the page is written back.
    ASSERT_EQ(block->Write(0, noise.data(), Page), nullptr);
    unsigned char byte = 0;
    ASSERT_EQ(block->Read(2 * Page + 5, &byte, 1), nullptr); // writes page 0 back, decodes page 2
    EXPECT_EQ(paged->GetCurrentPage(), 2u);
    // Every page after page 0 moves by the same amount grown, and the entry one past the last page
    // equals the target's end.
    const uint32_t grown = paged->GetPageEntry(1) - before1;
    EXPECT_EQ(paged->GetPageEntry(1), paged->GetPageEntry(0) + Page);
    EXPECT_EQ(paged->GetPageEntry(2), before2 + grown);
    EXPECT_EQ(paged->GetPageEntry(3), target->GetSize());
    ASSERT_EQ(block->Flush(), nullptr);

    RCPtr<YOK::IBlock> loaded;
    ASSERT_EQ(codec.load(loaded, target), nullptr);
    EXPECT_EQ(ReadAll(*loaded), expected);
}

TEST_P(PageCompress, ShrinkingCutsTheTargetAndGrowingReadsZeros)
{
    const CodecCase& codec = GetParam();
    RCPtr<YOK::IBlock> target = YOK::CreateDynamicMemBlock(4096);
    RCPtr<YOK::IBlock> block;
    ASSERT_EQ(codec.create(block, target, Page), nullptr);
    // Noise stays raw, so the three pages take 3 * Page bytes of the target, and the cut to half a
    // page must drop more than a whole page of it.
    const auto noise = Noise(3 * Page, 4);
    ASSERT_EQ(block->SetSize(3 * Page), nullptr);
    ASSERT_EQ(block->Write(0, noise.data(), 3 * Page), nullptr);
    ASSERT_EQ(block->Flush(), nullptr);
    const uint32_t full = target->GetSize();

    ASSERT_EQ(block->SetSize(Page / 2), nullptr);
    EXPECT_LT(target->GetSize(), full - Page); // cut behind page 0 at once
    ASSERT_EQ(block->SetSize(Page), nullptr);  // the old bytes do not come back
    // The half page from Page / 2 to Page held noise before the cut and must now read as zeros.
    std::vector<unsigned char> expected(noise.begin(), noise.begin() + Page / 2);
    expected.resize(Page, 0);
    EXPECT_EQ(ReadAll(*block), expected);
    ASSERT_EQ(block->Flush(), nullptr);

    RCPtr<YOK::IBlock> loaded;
    ASSERT_EQ(codec.load(loaded, target), nullptr);
    EXPECT_EQ(ReadAll(*loaded), expected);
}

// A target that refuses its n-th write or resize during one flush: the flush reports it every time, and a
// later flush on a working target still stores everything.
TEST_P(PageCompress, TargetFailuresDuringFlushAreReported)
{
    const CodecCase& codec = GetParam();
    RCPtr<blkTestBlocks::FailingMemBlock> host = new blkTestBlocks::FailingMemBlock();
    RCPtr<YOK::IBlock> block;
    ASSERT_EQ(codec.create(block, host.Get(), Page), nullptr);
    const auto data = Noise(2 * Page + 10, 5);
    ASSERT_EQ(block->SetSize(uint32_t(data.size())), nullptr);
    ASSERT_EQ(block->Write(0, data.data(), uint32_t(data.size())), nullptr);

    ASSERT_EQ(block->Flush(), nullptr);
    // One cycle: rewrite the data, grow by a byte (a changed header and last page), flush, shrink back.
    const uint32_t size = uint32_t(data.size());
    // Growing by one byte changes the size in the header and turns the 10-byte last page into 11
    // bytes, so the next flush has both to store.
    auto dirty = [&] {
        ASSERT_EQ(block->Write(0, data.data(), size), nullptr);
        ASSERT_EQ(block->SetSize(size + 1), nullptr);
    };
    auto settle = [&] {
        host->Disarm();
        ASSERT_EQ(block->Flush(), nullptr);
        ASSERT_EQ(block->SetSize(size), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
    };
    dirty();
    // When armed at 1000, no call fails. The count after the flush is the number of target writes
    // and resizes made by one cycle's flush.
    host->Arm(1000);
    ASSERT_EQ(block->Flush(), nullptr);
    const int steps = host->GetCalls();
    ASSERT_GT(steps, 3);
    settle();
    // Failing at each of those calls in turn must make the flush return ErrBlock. Afterwards
    // settle disarms the target and flushes again, so each round starts from a stored state.
    for (int failAt = 0; failAt < steps; ++failAt)
    {
        dirty();
        host->Arm(failAt);
        EXPECT_EQ(block->Flush(), YOK::ErrBlock) << "step " << failAt;
        settle();
    }
    // After all the refused flushes, one more write and flush must still leave a target that loads
    // back to the original data.
    ASSERT_EQ(block->Write(0, data.data(), uint32_t(data.size())), nullptr);
    ASSERT_EQ(block->Flush(), nullptr);
    RCPtr<YOK::IBlock> loaded;
    ASSERT_EQ(codec.load(loaded, host.Get()), nullptr);
    EXPECT_EQ(ReadAll(*loaded), data);
}

// The name function uses the codec's label as the test-name suffix, so each result shows LZIS,
// LZSS or ZLIB.
INSTANTIATE_TEST_SUITE_P(Codecs, PageCompress, ::testing::ValuesIn(PageCodecs),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// A valid two-page LZSS file with one field spoiled per case.
TEST(PageCompressLoad, RefusesDamagedHeaders)
{
    // A page size of 64 and 100 bytes give two pages. The header is 4 + 4 + 4 bytes plus 2
    // parameter bytes, so the table sits at offset 14 with entries at 14 and 18, and entry[0] is
    // 14 + 8 = 22.
    RCPtr<YOK::IBlock> good = YOK::CreateDynamicMemBlock(256);
    {
        RCPtr<YOK::IBlock> block;
        ASSERT_EQ(YOK::CreateLZSSBlock(block, good, 64, YOK::LZSS::DefaultParam), nullptr);
        const auto text = Text(100, 0);
        ASSERT_EQ(block->SetSize(100), nullptr);
        ASSERT_EQ(block->Write(0, text.data(), 100), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
    }
    const auto* base = static_cast<const unsigned char*>(good->GetMemoryAddress());
    const std::vector<unsigned char> bytes(base, base + good->GetSize());
    const uint32_t entry0 = YOK::LoadLE32(bytes.data() + 14);
    ASSERT_EQ(entry0, 22u);

    const struct
    {
        const char* what;
        uint32_t offset; // where a 32-bit value is stored; 0xFFFFFFFF cuts the file to value bytes
        uint32_t value;
    } cases[] = {
        {"short file", 0xFFFFFFFFu, 11},
        {"another codec's label", 0, 0x42494C5Au},
        {"page size 0", 8, 0},
        {"page size too large for its room", 8, 0xF0000000u},
        {"table beyond the file", 4, 0x7FFFFFFFu},
        {"entry[0] not the end of the table", 14, entry0 + 1},
        {"entry beyond the file", 18, 0x10000},
        {"entries out of order", 18, entry0 - 1},
        {"unusable parameter byte", 12, 0x00000000u},
    };
    // Each case spoils one copy of the good bytes and loads it from a static block. The load must
    // return ErrInvalidFormat and must also clear out, which held a live block beforehand.
    for (const auto& c : cases)
    {
        std::vector<unsigned char> spoiled = bytes;
        if (c.offset == 0xFFFFFFFFu)
            spoiled.resize(c.value);
        else
            YOK::StoreLE32(spoiled.data() + c.offset, c.value);
        RCPtr<YOK::IBlock> target = YOK::CreateStaticMemBlock(spoiled.data(), uint32_t(spoiled.size()));
        RCPtr<YOK::IBlock> out = YOK::CreateDynamicMemBlock(16);
        EXPECT_EQ(YOK::LoadLZSSBlock(out, target), ErrInvalidFormat) << c.what;
        EXPECT_FALSE(out) << c.what;
    }

    // A stored page longer than the page size loads but cannot be read.
    std::vector<unsigned char> longPage = bytes;
    // Setting entry[1] to entry0 + 65 makes page 0's stored length 65, one more than the 64-byte
    // page; the resize gives page 1 eight bytes after it.
    YOK::StoreLE32(longPage.data() + 18, entry0 + 65);
    longPage.resize(entry0 + 65 + 8, 0);
    RCPtr<YOK::IBlock> target = YOK::CreateStaticMemBlock(longPage.data(), uint32_t(longPage.size()));
    RCPtr<YOK::IBlock> out;
    // The loader accepts this file; the error only shows when a read decodes page 0.
    ASSERT_EQ(YOK::LoadLZSSBlock(out, target), nullptr);
    unsigned char byte = 0;
    EXPECT_EQ(out->Read(0, &byte, 1), ErrInvalidFormat);
    // Offset 100 equals the block's size, so this read is refused as out of range with ErrBlock
    // rather than failing on the decode.
    EXPECT_EQ(out->Read(100, &byte, 1), YOK::ErrBlock);
}

} // namespace blkPageCompressTests

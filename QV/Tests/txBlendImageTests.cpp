// Blend images composited into synthesised DXT5 textures: copied opaque blocks, kept transparent ones,
// recompressed partial ones, the size checks, and the queue that runs on the render thread.
#include "qvTextureFixture.h"
#include "qvUILFixture.h"

#include "txBlendImage.h"

#include <squish.h>

#include <array>
#include <climits>

namespace txBlendImageTests
{
using qvTextureFixture::Bytes;
using qvTextureFixture::Put32;
using Block = std::array<uint8_t, 16>;

// A DXT5 block whose alpha is a everywhere, with colour bytes made from seed.
Block MakeBlock(uint8_t alpha, uint8_t seed)
{
    // Bytes 0 and 1 are the two alpha endpoints of a DXT5 block, and both are set to alpha. With
    // the alpha indices left at zero, every texel decodes to that alpha.
    Block b{};
    b[0] = alpha;
    b[1] = alpha;
    // Bytes 8 to 15 are the colour half. For example, seed 1 gives 21 through 28.
    for (int i = 8; i < 16; ++i)
        b[size_t(i)] = uint8_t(seed * 13 + i);
    return b;
}

// An RLE-DXT5 image of rows of blocks; a null entry is an empty block.
Bytes MakeRle(uint32_t width, uint32_t height, const std::vector<std::vector<const Block*>>& rows)
{
    // The 16-byte header has a tag word at offset 0, the width at 8 and the height at 12, with
    // bytes 4 to 7 left zero.
    Bytes file(16, 0);
    Put32(file, 0, 0x52445835);
    Put32(file, 8, width);
    Put32(file, 12, height);
    for (const auto& row : rows)
        for (const Block* block : row)
        {
            const size_t at = file.size();
            file.resize(at + 4);
            // Each block starts with a 4-byte word: 1 << 24 for an empty block, or 1 << 16
            // followed by the block's 16 bytes.
            Put32(file, at, block == nullptr ? 1u << 24 : 1u << 16);
            if (block != nullptr)
                file.insert(file.end(), block->begin(), block->end());
        }
    return file;
}

// A Targa of width x height whose pixel(x, y) gives R, G, B, A.
template <class Pixel> Bytes MakeTga(int width, int height, Pixel pixel)
{
    return qvTextureFixture::MakeTGA(width, height, 32, true, [&](int x, int y) {
        const std::array<uint8_t, 4> rgba = pixel(x, y);
        // Targa stores pixels blue first, so R and B are swapped into B, G, R, A order.
        return std::array<uint8_t, 4>{rgba[2], rgba[1], rgba[0], rgba[3]};
    });
}

// These are the squish flags used to build expected blocks, so the tests can compare bytes exactly
// with what BlendImages writes.
constexpr int kFlags = squish::kDxt5 | squish::kColourRangeFit | squish::kWeightColourByAlpha;

TEST(BlendPixel, HalfTransparentRedOverOpaqueBlack)
{
    struct Case
    {
        std::array<uint8_t, 4> src, dst, out;
    } cases[] = {
        {{255, 0, 0, 128}, {0, 0, 0, 255}, {128, 0, 0, 255}},
        {{200, 100, 50, 255}, {1, 2, 3, 0}, {200, 100, 50, 255}},
        {{200, 100, 50, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases)
    {
        // BlendPixel writes into its second argument, so the case's dst is copied first.
        std::array<uint8_t, 4> dst = c.dst;
        QV::BlendPixel(c.src.data(), dst.data());
        EXPECT_EQ(dst, c.out);
    }
}

class BlendTest : public qvTextureFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvTextureFixture::Fixture::SetUp();
        Put("common/ui/system/error.dds", qvTextureFixture::MakeDDS(D3DFMT_DXT1, 4, 4, 1).file);
    }
    void TearDown() override
    {
        // Blend images are freed before the base teardown, so no handle carries over into the next
        // test.
        QV::ShutdownBlendImage();
        qvTextureFixture::Fixture::TearDown();
    }
    uint32_t MakeTexture(unsigned w, unsigned h, bool mips = false)
    {
        // CreateSynthTexture only queues the creation. ProcessSynthOps makes the texture exist
        // before it is returned.
        const uint32_t id = Manager().CreateSynthTexture(w, h, D3DFMT_DXT5, mips);
        Manager().ProcessSynthOps();
        return id;
    }
    Bytes Level0(uint32_t id) { return LevelBytes(Manager().GetTexturePtrUnsafe(id), 0); }
    int Load(const std::string& name, const Bytes& bytes)
    {
        Put(name, bytes);
        return QV::LoadBlendImage(name.c_str());
    }
};

TEST_F(BlendTest, LoadingMeasuringAndFreeing)
{
    auto opaque = [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; };
    // A 30 by 30 Targa is refused, while 32 by 16 loads. Missing and unreadable files are refused
    // too.
    EXPECT_EQ(Load("img/odd.tga", MakeTga(30, 30, opaque)), -1);
    EXPECT_EQ(QV::LoadBlendImage("img/none.tga"), -1);
    EXPECT_EQ(Load("img/junk.tga", Bytes{1, 2, 3}), -1);
    const int tga = Load("img/a.tga", MakeTga(32, 16, opaque));
    ASSERT_GE(tga, 0);
    // Any extension names the same base; the Targa wins, then the RLE-DXT5 file.
    const Block b = MakeBlock(255, 1);
    Put("img/r.rledxt5", MakeRle(8, 4, {{&b, nullptr}}));
    // The extension asked for is replaced. Only an RLE file exists for this base, so it is loaded
    // and gets a new, higher handle.
    const int rle = QV::LoadBlendImage("img/r.png");
    ASSERT_GT(rle, tga);
    EXPECT_EQ(QV::MeasureBlendImage(tga), YOK::Point(32, 16, INT_MAX));
    EXPECT_EQ(QV::MeasureBlendImage(rle), YOK::Point(8, 4, INT_MAX));
    QV::FreeBlendImage(tga);
    // Freeing an unknown handle is tolerated.
    QV::FreeBlendImage(12345);
    // A freed handle measures as 0 by 0.
    EXPECT_EQ(QV::MeasureBlendImage(tga), YOK::Point(0, 0, INT_MAX));
    // A name ending in a dot still gets the extension, so a.tga loads again under a fresh handle.
    EXPECT_EQ(QV::LoadBlendImage("img/a."), rle + 1); // handles are never reused
    EXPECT_EQ(QV::LoadBlendImage("img/a"), -1);      // no dot: "img/atga"
}

TEST_F(BlendTest, LayersCopyKeepAndRecompressBlocks)
{
    // 16 by 8 pixels is 4 by 2 blocks of 16 bytes.
    const uint32_t id = MakeTexture(16, 8);
    ASSERT_NE(Manager().GetTexturePtrUnsafe(id), nullptr);
    const Block A = MakeBlock(255, 1), B = MakeBlock(255, 2), C = MakeBlock(255, 3), D = MakeBlock(255, 4);
    const int rle = Load("img/base.rledxt5", MakeRle(16, 8, {{&A, nullptr, &B, &C}, {&D, &A, nullptr, &B}}));
    ASSERT_GE(rle, 0);
    ASSERT_EQ(QV::BlendImages(id, {rle}, 10), nullptr);
    const Block Z{};
    // Empty RLE blocks leave the fresh texture's block as all-zero bytes.
    const Block* expected[2][4] = {{&A, &Z, &B, &C}, {&D, &A, &Z, &B}};
    auto Expect = [&](const Bytes& got) {
        // The expected size is 8 blocks × 16 bytes = 128.
        ASSERT_EQ(got.size(), 8u * 16);
        for (int r = 0; r < 2; ++r)
            for (int b = 0; b < 4; ++b)
                EXPECT_TRUE(std::equal(expected[r][b]->begin(), expected[r][b]->end(), got.begin() + (r * 4 + b) * 16))
                    << r << "," << b;
    };
    Expect(Level0(id));

    // Transparent everywhere but one opaque red block, and one half-transparent block over A.
    const int top = Load("img/top.tga", MakeTga(16, 8, [](int x, int y) {
                             if (x >= 4 && x < 8 && y < 4)
                                 return std::array<uint8_t, 4>{255, 0, 0, 255};
                             if (x < 4 && y < 4)
                                 return std::array<uint8_t, 4>{0, 255, 0, 128};
                             return std::array<uint8_t, 4>{9, 9, 9, 0};
                         }));
    ASSERT_GE(top, 0);
    // Fully transparent Targa blocks keep what the RLE layer put there. The opaque block is
    // compressed from the Targa alone, and the partly transparent block is decoded, blended and
    // recompressed.
    ASSERT_EQ(QV::BlendImages(id, {rle, top}, 10), nullptr);
    std::array<uint8_t, 64> red{}, mixed{};
    for (int i = 0; i < 16; ++i)
        red[size_t(i) * 4] = 255, red[size_t(i) * 4 + 3] = 255;
    Block redBlock{}, mixedBlock{};
    squish::Compress(red.data(), redBlock.data(), kFlags);
    // Builds the expected mixed block: A is decoded, green at alpha 128 is blended over each of
    // its 16 pixels, and the result is compressed with the same flags.
    squish::Decompress(mixed.data(), A.data(), squish::kDxt5);
    const std::array<uint8_t, 4> green{0, 255, 0, 128};
    for (int i = 0; i < 16; ++i)
        QV::BlendPixel(green.data(), &mixed[size_t(i) * 4]);
    squish::Compress(mixed.data(), mixedBlock.data(), kFlags);
    expected[0][0] = &mixedBlock;
    expected[0][1] = &redBlock;
    Expect(Level0(id));
}

TEST_F(BlendTest, RefusedBlendsLeaveTheTextureAlone)
{
    const uint32_t id = MakeTexture(16, 8);
    const Block A = MakeBlock(255, 7);
    const int rle = Load("img/base.rledxt5", MakeRle(16, 8, {{&A, &A, &A, &A}, {&A, &A, &A, &A}}));
    // A successful base blend is the reference that every refusal must leave unchanged.
    ASSERT_EQ(QV::BlendImages(id, {rle}, 90), nullptr);
    const Bytes before = Level0(id);
    auto opaque = [](int, int) { return std::array<uint8_t, 4>{5, 5, 5, 255}; };
    const int narrow = Load("img/narrow.tga", MakeTga(12, 8, opaque));
    const int shallow = Load("img/shallow.tga", MakeTga(16, 4, opaque));
    const int wideRle = Load("img/wide.rledxt5", MakeRle(20, 8, {{&A, &A, &A, &A, &A}, {&A, &A, &A, &A, &A}}));
    const int shortRle = Load("img/short.rledxt5", MakeRle(16, 8, {{&A, &A, &A, &A}})); // a row missing
    const int bigTga = Load("img/big.tga", MakeTga(32, 32, opaque));
    ASSERT_GE(narrow, 0);
    ASSERT_GE(wideRle, 0);
    ASSERT_GE(shortRle, 0);
    struct Case
    {
        uint32_t id;
        std::vector<int> images;
    } cases[] = {{id, {rle, narrow}}, {id, {shallow}}, {id, {wideRle}}, {id, {rle, shortRle}},
                 {id, {}},            {id, {rle, 999}}, {~0u, {rle}},   {id + 1000, {rle}}};
    for (const Case& c : cases)
    {
        EXPECT_STREQ(QV::BlendImages(c.id, c.images, 50), QV::errBlendImage);
        EXPECT_EQ(Level0(id), before);
    }
    // A larger Targa covers the texture: its top-left part is used.
    EXPECT_EQ(QV::BlendImages(id, {bigTga}, 50), nullptr);
    EXPECT_NE(Level0(id), before);
}

TEST_F(BlendTest, QueuedOperationsRunInOrderAndKeepTheirImages)
{
    const uint32_t first = Manager().CreateSynthTexture(8, 8, D3DFMT_DXT5, true);
    const uint32_t second = Manager().CreateSynthTexture(8, 4, D3DFMT_DXT5, false);
    const std::string name = Manager().GetTextureName(first);
    // Synthetic textures are named ":synth_" plus a number. The next one gets the number after it.
    ASSERT_EQ(name.rfind(":synth_", 0), 0u);
    EXPECT_EQ(std::string(Manager().GetTextureName(second)), ":synth_" + std::to_string(std::stoi(name.substr(7)) + 1));
    // Creation waits for the next ProcessSynthOps, so no texture exists yet.
    EXPECT_EQ(Manager().GetTexturePtrUnsafe(first), nullptr); // created at the next frame

    const Block A = MakeBlock(255, 3);
    const int rle = Load("img/q.rledxt5", MakeRle(8, 8, {{&A, &A}, {&A, &A}}));
    Manager().BlendSynthTexture(first, {rle}, 60);
    // The image is freed right after queueing the blend. The blend still works, so the queued
    // operation keeps its own hold on the image.
    QV::FreeBlendImage(rle);
    Manager().ProcessSynthOps();
    ASSERT_NE(Manager().GetTexturePtrUnsafe(first), nullptr);
    // This texture was created with mips, so it has more than one level.
    EXPECT_GT(Manager().GetTexturePtrUnsafe(first)->GetLevelCount(), 1u);
    const Bytes level0 = Level0(first);
    ASSERT_EQ(level0.size(), 64u);
    // 8 by 8 is 2 by 2 blocks, 64 bytes. Offset 48 is the last block, row 1, column 1.
    EXPECT_TRUE(std::equal(A.begin(), A.end(), level0.begin() + 48));

    Manager().DestroySynthTexture(first);
    // The destroy also waits for ProcessSynthOps, and it leaves the other synthetic texture in
    // place.
    Manager().ProcessSynthOps();
    EXPECT_EQ(Manager().GetTexturePtrUnsafe(first), nullptr);
    EXPECT_NE(Manager().GetTexturePtrUnsafe(second), nullptr);
}

class BlendImagesAndTheInterface : public qvUILFixture::Fixture
{
};

// The interface layer's shutdown frees the blend images.
TEST_F(BlendImagesAndTheInterface, GoWhenTheInterfaceShutsDown)
{
    // An image added directly without a file, with only its size set, is enough to test freeing.
    auto image = std::make_shared<QV::BlendImageDesc>();
    image->width = 4;
    image->height = 2;
    const int handle = QV::AddBlendImage(image);
    EXPECT_EQ(QV::MeasureBlendImage(handle), YOK::Point(4, 2, INT_MAX));
    QV::UIL::Done();
    EXPECT_EQ(QV::MeasureBlendImage(handle), YOK::Point(0, 0, INT_MAX));
    // The interface is started again so the fixture's teardown finds it running.
    ASSERT_TRUE(QV::UIL::Init());
}

} // namespace txBlendImageTests

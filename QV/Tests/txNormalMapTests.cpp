// Normal maps: block encoding, renormalised reductions, and whole Targa files through the texture table, judged
// by the bytes each level holds in the Metal stand-in.
#include "qvTextureFixture.h"

#include "txNormalMap.h"

namespace txNormalMapTests
{
using qvTextureFixture::Bytes;

struct Block
{
    uint8_t a0, a1;
    uint64_t alphaBits;
    uint16_t colour0, colour1;
    uint32_t colourBits;
    unsigned AlphaIndex(int pixel) const { return unsigned(alphaBits >> (3 * pixel)) & 7; }
    unsigned ColourIndex(int pixel) const { return (colourBits >> (2 * pixel)) & 3; }
};

Block Decode(const uint8_t* b)
{
    Block block{};
    block.a0 = b[0];
    block.a1 = b[1];
    for (int k = 0; k < 6; ++k)
        block.alphaBits |= uint64_t(b[2 + k]) << (8 * k);
    block.colour0 = uint16_t(b[8] | b[9] << 8);
    block.colour1 = uint16_t(b[10] | b[11] << 8);
    block.colourBits = uint32_t(b[12]) | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
    return block;
}

TEST(NormalMapBlock, Encoding)
{
    uint8_t red[16], green[16], out[16];
    // Flat block.
    std::fill(red, red + 16, 200);
    std::fill(green, green + 16, 100);
    QV::EncodeDXT5NMBlock(red, green, out);
    Block b = Decode(out);
    EXPECT_EQ(b.a0, 200);
    EXPECT_EQ(b.a1, 200);
    EXPECT_EQ(b.colour0, 25 << 5);
    EXPECT_EQ(b.colour1, 25 << 5);
    EXPECT_EQ(b.alphaBits, 0u);
    EXPECT_EQ(b.colourBits, 0u);

    // R from 0 to 255: the ends take the end-point indices; the evenly spaced values between run 7 ... 2.
    for (int i = 0; i < 16; ++i)
        red[i] = uint8_t(i * 17);
    std::fill(green, green + 16, 0);
    green[5] = 3;
    QV::EncodeDXT5NMBlock(red, green, out);
    b = Decode(out);
    EXPECT_EQ(b.a0, 255);
    EXPECT_EQ(b.a1, 0);
    EXPECT_EQ(b.AlphaIndex(0), 1u);
    EXPECT_EQ(b.AlphaIndex(15), 0u);
    // G 0 and 3: both colours are 0 once shifted, the indices still tell them apart.
    EXPECT_EQ(b.colour0, 0);
    EXPECT_EQ(b.colour1, 0);
    EXPECT_EQ(b.ColourIndex(0), 1u);
    EXPECT_EQ(b.ColourIndex(5), 0u);

    // G thirds: 0, 33, 66, 99 -> colour1, one third, two thirds, colour0.
    const uint8_t thirds[4] = {0, 33, 66, 99};
    for (int i = 0; i < 16; ++i)
        green[i] = thirds[i % 4];
    QV::EncodeDXT5NMBlock(red, green, out);
    b = Decode(out);
    EXPECT_EQ(b.ColourIndex(0), 1u);
    EXPECT_EQ(b.ColourIndex(1), 3u);
    EXPECT_EQ(b.ColourIndex(2), 2u);
    EXPECT_EQ(b.ColourIndex(3), 0u);
}

TEST(NormalMapBlock, ReductionRenormalises)
{
    // 8x8 of alternating (127, 127, 127) and (128, 128, 128) columns: every 2x2 sums to 510, the level below is 0.
    Bytes pixels(8 * 8 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = ((i / 3) % 2) ? 128 : 127;
    std::vector<Bytes> levels;
    QV::BuildDXT5NMLevels(8, 8, 24, true, pixels.data(), [&](unsigned, int across, int down, const uint8_t* blocks) {
        levels.emplace_back(blocks, blocks + size_t(across) * down * 16);
    });
    ASSERT_EQ(levels.size(), 2u); // 8 and 4: the 4-wide level is the last one written
    const Block level1 = Decode(levels[1].data());
    EXPECT_EQ(level1.a0, 0);
    EXPECT_EQ(level1.a1, 0);
    EXPECT_EQ(level1.colour0, 0);
    EXPECT_EQ(pixels[0], 0);

    // A straight-up normal (128, 128, 255 as B, G, R) stays unit length: (0, 0, 1) -> 127, 127, 255.
    Bytes up(8 * 8 * 4);
    for (size_t i = 0; i < up.size(); i += 4)
    {
        up[i] = 128;
        up[i + 1] = 128;
        up[i + 2] = 255;
        up[i + 3] = 77;
    }
    QV::BuildDXT5NMLevels(8, 8, 32, false, up.data(), [](unsigned, int, int, const uint8_t*) {});
    EXPECT_EQ(up[0], 127); // blue: s = 2 against red's 510, just short of 128
    EXPECT_EQ(up[2], 254); // red: (1020 / 1020.0 + 1) * 127.5 truncated, in single precision
    EXPECT_EQ(up[3], 77);  // the fourth byte is left alone
}

TEST(NormalMapFile, RefusesWhatItCannotRead)
{
    auto flat = [](int, int) { return std::array<uint8_t, 4>{10, 20, 30, 40}; };
    qvTextureFixture::Bytes good = qvTextureFixture::MakeTGA(8, 8, 24, true, flat, 5);
    QV::TNormalMapImage image;
    ASSERT_TRUE(QV::ReadNormalMapTGA(good.data(), good.size(), image));
    EXPECT_EQ(image.pixelOffset, 23u);
    EXPECT_TRUE(image.topDown);
    struct Case
    {
        const char* what;
        Bytes file;
    } cases[] = {
        {"16 bpp", qvTextureFixture::MakeTGA(8, 8, 16, true, flat)},
        {"pixels cut", Bytes(good.begin(), good.end() - 1)},
        {"head cut", Bytes(good.begin(), good.begin() + 17)},
        {"zero width", [&] {
             Bytes f = good;
             f[12] = f[13] = 0;
             return f;
         }()},
        {"id field past the end", [&] {
             Bytes f(good.begin(), good.begin() + 18);
             f[0] = 255;
             return f;
         }()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(QV::ReadNormalMapTGA(c.file.data(), c.file.size(), image)) << c.what;
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_LT(QV::CreateDXT5NMTextureFromTGA(good.data(), good.size(), 4, 4096, &texture), 0); // above the maximum
    EXPECT_EQ(texture, nullptr);
}

class NormalMapLoad : public qvTextureFixture::Fixture
{
};

TEST_F(NormalMapLoad, TargaBecomesDXT5LevelsInEitherRowOrder)
{
    // R and G vary across the image so blocks differ by position.
    auto pixel = [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(255), uint8_t(y * 16 + x), uint8_t(x * 16 + 3 * y), uint8_t(9)};
    };
    Put("textures/n1.norm.tga", qvTextureFixture::MakeTGA(16, 16, 32, true, pixel));
    Put("textures/n2.norm.tga", qvTextureFixture::MakeTGA(16, 16, 32, false, pixel));
    const uint32_t top = Manager().GetTextureID("textures/n1.norm.tga", QV::TextureManager::ModeLoad);
    const uint32_t bottom = Manager().GetTextureID("textures/n2.norm.tga", QV::TextureManager::ModeLoad);
    IDirect3DBaseTexture9* a = Manager().GetTexturePtr(top);
    IDirect3DBaseTexture9* b = Manager().GetTexturePtr(bottom);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, Manager().GetTexturePtr(~0u));
    // The device ends a block format's chain at one block: the written levels are all there is.
    EXPECT_EQ(static_cast<IDirect3DTexture9*>(a)->GetLevelCount(), 3u);
    D3DSURFACE_DESC desc{};
    static_cast<IDirect3DTexture9*>(a)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT5);

    const Bytes level0 = LevelBytes(a, 0);
    ASSERT_EQ(level0.size(), 16u * 16);
    // Block (row 1, column 2): R in alpha, G in green, from the image's top-down rows 4-7, columns 8-11.
    uint8_t red[16], green[16], expected[16];
    for (int i = 0; i < 16; ++i)
    {
        const std::array<uint8_t, 4> p = pixel(8 + i % 4, 4 + i / 4);
        red[i] = p[2];
        green[i] = p[1];
    }
    QV::EncodeDXT5NMBlock(red, green, expected);
    EXPECT_EQ(Bytes(level0.begin() + (1 * 4 + 2) * 16, level0.begin() + (1 * 4 + 2) * 16 + 16),
              Bytes(expected, expected + 16));
    for (unsigned level = 0; level < 3; ++level)
        EXPECT_EQ(LevelBytes(a, level), LevelBytes(b, level)) << level;
    EXPECT_NE(LevelBytes(a, 1), Bytes(64, 0)); // levels 16, 8 and 4 are written
    EXPECT_NE(LevelBytes(a, 2), Bytes(16, 0));
}

} // namespace txNormalMapTests

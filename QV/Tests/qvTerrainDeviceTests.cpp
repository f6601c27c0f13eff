// The terrain's device objects: the normal-map texture, the minimap target, the water-wave frames and the
// Targa exports.
#include "qvDeviceFixture.h"

#include "qvTerrain.h"
#include "qvTerrainBaked.h"
#include "reRenderConfig.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace qvTerrainDeviceTests
{

using qvDeviceFixture::ScopedVar;

struct Realm
{
    ZEK::Terrain game;
    explicit Realm(int samples = 65)
    {
        game.Reset(samples, samples);
        for (int r = 0; r < samples; ++r)
            for (int c = 0; c < samples; ++c)
                game.GetVisibleHeightMap()[r * samples + c] = uint16_t(1000 + 37 * c + 91 * (r % 7));
        std::copy_n(game.GetVisibleHeightMap(), samples * samples, game.GetHeightMap());
    }
};

class TerrainDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
    }
    static std::vector<uint16_t> Level(IDirect3DTexture9* texture, unsigned level)
    {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        std::vector<uint16_t> texels;
        D3DLOCKED_RECT rect{};
        if (texture->LockRect(level, &rect, nullptr, D3DLOCK_READONLY) < 0)
            return texels;
        for (UINT y = 0; y < desc.Height; ++y)
        {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(rect.pBits) +
                                                                 size_t(y) * size_t(rect.Pitch));
            texels.insert(texels.end(), row, row + desc.Width);
        }
        texture->UnlockRect(level);
        return texels;
    }
};

TEST_F(TerrainDevice, NormalMapTextureHoldsEveryLevel)
{
    Realm realm;
    QV::Terrain terrain(&realm.game);
    IDirect3DTexture9* texture = terrain.GetNormalMapTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(desc.Width, 64u);

    // The first frame redraws the whole normal map; a later height edit rewrites only its box.
    terrain.ApplyInvalidation(2000);
    for (unsigned level = 0; level < 2; ++level)
        EXPECT_EQ(Level(texture, level), terrain.GetNormalMapLevel(int(level))) << level;
    realm.game.GetVisibleHeightMap()[20 * 65 + 20] = 9000;
    realm.game.InvalidateBoxHeight(YOK::Box(YOK::Point(4000, 4000, INT_MAX), YOK::Point(4001, 4001, INT_MAX)));
    const std::vector<uint16_t> before = Level(texture, 0);
    terrain.ApplyInvalidation(2010);
    const std::vector<uint16_t> after = Level(texture, 0);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, terrain.GetNormalMapLevel(0));
    EXPECT_EQ(Level(texture, 1), terrain.GetNormalMapLevel(1));
}

TEST_F(TerrainDevice, MinimapTargetLivesBetweenInitAndRelease)
{
    QV::Terrain::Init();
    const int target = QV::Terrain::GetMinimapTarget();
    ASSERT_GT(target, 0);
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(target, w, h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetFormat(target), D3DFMT_R5G6B5);
    EXPECT_NE(QV::Terrain::GetMinimapTexture(), nullptr);
    QV::Terrain::Release();
    EXPECT_EQ(QV::Terrain::GetMinimapTarget(), -1);
    EXPECT_EQ(QV::Terrain::GetMinimapTexture(), nullptr);
}

TEST(TerrainWaterWaves, FrameIndex)
{
    struct Case
    {
        int type, duration, frames, frame, index;
    } cases[] = {
        {1, 100, 8, 250, 2}, {1, 100, 8, 350, 0}, {0, 100, 8, 130, 2}, {0, 100, 8, 99, 7}, {0, 0, 8, 130, 0},
    };
    for (const Case& c : cases)
    {
        ScopedVar<ZEK::LuaInt, int> type(QV::RenderConfig::WaterAnimType, c.type);
        ScopedVar<ZEK::LuaInt, int> duration(QV::RenderConfig::WaterAnimDuration, c.duration);
        ScopedVar<ZEK::LuaInt, int> frames(QV::RenderConfig::WaterAnimFrames, c.frames);
        EXPECT_EQ(QV::Terrain::WaterWaveIndex(c.frame), c.index) << c.type << " " << c.frame;
    }
}

TEST(TerrainExports, TargaPixels)
{
    const uint16_t texels[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8421};
    uint8_t bgr[15];
    QV::Terrain::BakedToBgr(texels, 5, bgr);
    const uint8_t expectBgr[15] = {0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0x08, 0x84, 0x84};
    EXPECT_TRUE(std::equal(bgr, bgr + 15, expectBgr));
    uint8_t bgra[20];
    QV::Terrain::NormalToBgra(texels, 5, bgra);
    const uint8_t expectBgra[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0,    0, 0xF7, 0xFF, 0,    0xFF,
                                    0x08, 0,    0xFF, 0,    0, 0,    0x08, 0x08, 0x08, 0xFF};
    EXPECT_TRUE(std::equal(bgra, bgra + 20, expectBgra));
}

} // namespace qvTerrainDeviceTests

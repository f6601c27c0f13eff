// The terrain's device objects: the normal-map texture, the minimap target, the water-wave frames and the
// Targa exports.
#include "qvDeviceFixture.h"

#include "qvTerrain.h"
#include "qvTerrainBaked.h"
#include "qvTerrainSplat.h"
#include "qvTerrainVb.h"
#include "reRenderConfig.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace qvTerrainDeviceTests
{

using qvDeviceFixture::ScopedVar;

// Builds a game terrain of samples × samples height samples. Each sample rises 37 per column and
// steps 91 per row, and the row step repeats every 7 rows, so the maps are not flat: sample (row
// 8, column 2) is 1000 + 74 + 91 = 1165.
struct Realm
{
    ZEK::Terrain game;
    explicit Realm(int samples = 65)
    {
        // Reset comes first because it sizes both height maps that the loops below write through
        // raw pointers.
        game.Reset(samples, samples);
        for (int r = 0; r < samples; ++r)
            for (int c = 0; c < samples; ++c)
                game.GetVisibleHeightMap()[r * samples + c] = uint16_t(1000 + 37 * c + 91 * (r % 7));
        // The visible map is written and then copied whole into the height map, so both maps hold
        // the same samples when the terrain is built.
        std::copy_n(game.GetVisibleHeightMap(), samples * samples, game.GetHeightMap());
    }
};

// Opens the device before each test. The ASSERT stops the test there when Open fails, so no test
// body runs without a device.
class TerrainDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
    }
    // Reads one mip level of a 16-bit texture back into a flat vector of Width × Height texels. If
    // the lock fails (negative result), it answers an empty vector, which the comparisons then
    // report as a mismatch.
    static std::vector<uint16_t> Level(IDirect3DTexture9* texture, unsigned level)
    {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        std::vector<uint16_t> texels;
        D3DLOCKED_RECT rect{};
        if (texture->LockRect(level, &rect, nullptr, D3DLOCK_READONLY) < 0)
            return texels;
        // Rows are copied one at a time because the locked pitch can be wider than Width × 2
        // bytes; padding past each row's Width texels is dropped.
        for (UINT y = 0; y < desc.Height; ++y)
        {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(rect.pBits) +
                                                                 size_t(y) * size_t(rect.Pitch));
            texels.insert(texels.end(), row, row + desc.Width);
        }
        // The level is unlocked before returning so the texture can be locked again by the next
        // read or by the terrain's own upload.
        texture->UnlockRect(level);
        return texels;
    }
};

// A 65-sample realm gives a normal map 64 texels wide with two levels, each of which must match
// the terrain's CPU copy after every invalidation pass.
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
    // After the first ApplyInvalidation, every level on the device must equal the CPU level with
    // the same index.
    for (unsigned level = 0; level < 2; ++level)
        EXPECT_EQ(Level(texture, level), terrain.GetNormalMapLevel(int(level))) << level;
    // Raising one sample and invalidating a small box around the edit must change level 0 on the
    // device, and both levels must still match the CPU copies.
    realm.game.GetVisibleHeightMap()[20 * 65 + 20] = 9000;
    realm.game.InvalidateBoxHeight(YOK::Box(YOK::Point(4000, 4000, INT_MAX), YOK::Point(4001, 4001, INT_MAX)));
    // The snapshot taken before the second pass shows that the upload really rewrote texels rather
    // than leaving stale data that happened to match.
    const std::vector<uint16_t> before = Level(texture, 0);
    terrain.ApplyInvalidation(2010);
    const std::vector<uint16_t> after = Level(texture, 0);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, terrain.GetNormalMapLevel(0));
    EXPECT_EQ(Level(texture, 1), terrain.GetNormalMapLevel(1));
}

// Init creates a 256 × 256 R5G6B5 minimap target with a positive handle. After Release, the handle
// reads -1 and the texture reads null.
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

// Each case sets the animation type, duration and frame count, then checks the wave frame for one
// time value; a zero duration still answers frame 0.
TEST(TerrainWaterWaves, FrameIndex)
{
    struct Case
    {
        int type, duration, frames, frame, index;
    } cases[] = {
        {1, 100, 8, 250, 2}, {1, 100, 8, 350, 0}, {0, 100, 8, 130, 2}, {0, 100, 8, 99, 7}, {0, 0, 8, 130, 0},
    };
    // The settings are set again for every case, so no case depends on the one before it.
    for (const Case& c : cases)
    {
        ScopedVar<ZEK::LuaInt, int> type(QV::RenderConfig::WaterAnimType, c.type);
        ScopedVar<ZEK::LuaInt, int> duration(QV::RenderConfig::WaterAnimDuration, c.duration);
        ScopedVar<ZEK::LuaInt, int> frames(QV::RenderConfig::WaterAnimFrames, c.frames);
        EXPECT_EQ(QV::Terrain::WaterWaveIndex(c.frame), c.index) << c.type << " " << c.frame;
    }
}

// BakedToBgr writes 3 bytes per 16-bit texel and NormalToBgra writes 4, so 5 texels fill 15 and 20
// bytes.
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

namespace qvTerrainDeviceTests
{

// Locks the whole vertex buffer, copies its first count elements as T, then unlocks. A failed lock
// gives an empty vector. The count must not exceed what the buffer holds.
template <class T> std::vector<T> Contents(QV::VertexBuffer& vb, size_t count)
{
    auto* p = static_cast<const T*>(vb.Lock(0, vb.GetCount(), QV::LockNoOverwrite));
    if (p == nullptr)
        return {};
    std::vector<T> out(p, p + count);
    vb.Unlock();
    return out;
}

// Copies every index the buffer holds, not just the ones in use; a failed lock gives an empty
// vector.
std::vector<uint16_t> Indices(QV::IndexBuffer& ib)
{
    auto* p = static_cast<const uint16_t*>(ib.Lock(0, ib.GetCount(), QV::LockNoOverwrite));
    if (p == nullptr)
        return {};
    std::vector<uint16_t> out(p, p + ib.GetCount());
    ib.Unlock();
    return out;
}

TEST_F(TerrainDevice, VertexBuffersHoldTheContents)
{
    Realm realm(129);
    // The shared resources are initialised twice here. The first ReleaseSharedResources below
    // leaves the index buffer alive, and only the second one frees it and the vertex declaration.
    ASSERT_TRUE(QV::TerrainVb::InitSharedResources(D3D()));
    ASSERT_TRUE(QV::TerrainVb::InitSharedResources(D3D()));  // counted: the second use shares
    // 289 vertices of 4 floats each are compared with the CPU build of the constant vertices.
    EXPECT_EQ(Contents<float>(QV::TerrainVb::s_ConstVB, 289 * 4), QV::TerrainVb::BuildConstVertices());
    EXPECT_EQ(Indices(QV::TerrainVb::s_IB), QV::TerrainVb::BuildStripIndices());
    EXPECT_EQ(Indices(QV::TerrainVb::s_WaterIBFull), QV::TerrainVb::BuildWaterIndicesFull());
    EXPECT_EQ(Contents<float>(QV::TerrainVb::s_SimpleConstVB, 4)[3], 0.0f);  // (x, y) of vertex 1: (2, 0)
    EXPECT_EQ(Contents<float>(QV::TerrainVb::s_SimpleConstVB, 4)[2], 2.0f);
    QV::TerrainVb::ReleaseSharedResources();
    EXPECT_NE(QV::TerrainVb::s_IB.GetBuffer(), nullptr);

    {
        // From here on, the test uses per-instance buffers, which are destroyed when the block
        // ends and before the last shared release.
        QV::TerrainVb vb(8, 8, 64);
        vb.InitNonSharedResources();
        // LOD blocks of 32 x 32 patches: 340 buffers.
        EXPECT_EQ(vb.CreateLodBuffers(340), 340u * 5776 + 3888);
        EXPECT_EQ(vb.GetNumLods(), 340);
        // The buffers are cut back to a single LOD slot, so only slot 0 can become valid.
        vb.CreateLodBuffers(1);
        // One overload writes patch (0, 0) at level 2 into the device buffer. The other fills a
        // CPU array from the same inputs, and the two must be byte-identical over 361 vertices of
        // 4 floats.
        vb.RecreatePatchLod(0, 0, 0, 2, realm.game);
        std::vector<QV::LodVertex> expected(QV::TerrainVb::LodVertices);
        vb.RecreatePatchLod(0, 0, 2, realm.game, expected.data());
        ASSERT_TRUE(vb.IsValid(0));
        EXPECT_FALSE(vb.IsValid(1));
        const std::vector<float> lod = Contents<float>(vb.GetLodVB(0), 361 * 4);
        ASSERT_EQ(lod.size(), 361u * 4);
        EXPECT_EQ(std::memcmp(lod.data(), expected.data(), lod.size() * 4), 0);
        // No height slot exists until AllocPatches runs.
        EXPECT_EQ(vb.GetPatchDeviceVB(0, 0), nullptr);

        // Height slots: the device buffer holds the patch's records; a reset frees every slot and the next
        // frame refills them.
        vb.AllocPatches(D3DXVECTOR3(0, 0, 0), realm.game);
        QV::VertexBuffer* slot = vb.GetPatchDeviceVB(1, 1);
        ASSERT_NE(slot, nullptr);
        // The patch's unique records are the source that its device slot must mirror, 289 of them.
        const uint32_t* records = vb.GetPatchUniqueVB(1, 1);
        EXPECT_EQ(Contents<uint32_t>(*slot, 289), std::vector<uint32_t>(records, records + 289));
        // A device reset frees every height slot, so the slot reads null until the next
        // AllocPatches refills it with the same records.
        ASSERT_TRUE(device->Reset());
        EXPECT_EQ(vb.GetPatchDeviceVB(1, 1), nullptr);
        vb.AllocPatches(D3DXVECTOR3(0, 0, 0), realm.game);
        ASSERT_NE(vb.GetPatchDeviceVB(1, 1), nullptr);
        EXPECT_EQ(Contents<uint32_t>(*vb.GetPatchDeviceVB(1, 1), 289), std::vector<uint32_t>(records, records + 289));

        // Water vertices and the wet triangles reach their buffers; the heap's buffer grows with it.
        for (int j = 0; j < realm.game.GetWaterH(); ++j)
            for (int i = 0; i < realm.game.GetWaterW(); ++i)
                realm.game.GetWaterMap()[size_t(j) * realm.game.GetWaterW() + i] = 5000;
        // Every water cell was set to 5000, so patch (2, 3) is fully wet and yields 96 indices.
        QV::LayerInfoRGBA info;
        vb.RecreatePatchWater(2, 3, realm.game);
        vb.RecreatePatchWaterIndices(2, 3, realm.game, &info);
        EXPECT_EQ(info.count, 96u);
        // The water buffer is read as 64 patches of 25 vertices; a patch's vertices start at
        // CalcWaterPatchIndex × 25.
        const std::vector<uint32_t> water = Contents<uint32_t>(vb.GetWaterVB(), 64 * 25);
        EXPECT_TRUE(std::equal(vb.GetWaterVertices(2, 3), vb.GetWaterVertices(2, 3) + 25,
                               water.begin() + vb.CalcWaterPatchIndex(2, 3) * 25));
        // The device index buffer must mirror the CPU heap after each patch is added, including
        // after the second patch makes the heap grow.
        EXPECT_EQ(Indices(vb.GetWaterIB()), vb.GetWaterHeap());
        QV::LayerInfoRGBA second;
        vb.RecreatePatchWaterIndices(3, 3, realm.game, &second);
        EXPECT_EQ(Indices(vb.GetWaterIB()), vb.GetWaterHeap());
    }
    // This second release drops the last use, so the shared index buffer and declaration are gone.
    QV::TerrainVb::ReleaseSharedResources();
    EXPECT_EQ(QV::TerrainVb::s_IB.GetBuffer(), nullptr);
    EXPECT_EQ(QV::TerrainVb::s_pVD, nullptr);
}

} // namespace qvTerrainDeviceTests

namespace qvTerrainDeviceTests
{

TEST_F(TerrainDevice, SplatAtlasAndIndexBuffersOnTheDevice)
{
    ZEK::Terrain game;
    game.Reset(65, 65);
    game.SetBaseLayer(0);
    // Every cell starts as layer 0. The loop marks a 2 × 2 block at x 20–21, y 0–1 with layer 2,
    // so the splat has one non-base layer to pack.
    std::fill_n(game.GetVisibleTypeMap(), 64 * 64, uint8_t(0));
    for (int y = 0; y < 2; ++y)
        for (int x = 20; x < 22; ++x)
            game.GetVisibleTypeMap()[y * 64 + x] = 2;
    // Types are rebuilt for every patch of the 4 × 4 grid before the atlas is checked.
    QV::TerrainSplat splat(3, &game, 64);
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px)
            splat.RecreatePatchType(px, py, true, true);
    ASSERT_EQ(splat.GetAtlasCount(), 1);
    EXPECT_EQ(QV::TerrainSplat::s_StatSplatTexCount, 1);
    EXPECT_EQ(QV::TerrainSplat::s_StatSplatTexSize, 0x80000);
    IDirect3DTexture9* atlas = splat.GetAtlasTexture(0);
    ASSERT_NE(atlas, nullptr);
    // The atlas on the device must equal the CPU atlas texel for texel.
    EXPECT_EQ(Level(atlas, 0), splat.GetAtlas(0));

    IDirect3DTexture9* texture = nullptr;
    D3DXVECTOR4 mapping;
    // Patch (1, 0) for layer 2 is served from atlas 0, with a mapping scale of 16 / 1024.
    splat.GetPatchTexture(1, 0, 2, &texture, &mapping);
    EXPECT_EQ(texture, atlas);
    EXPECT_FLOAT_EQ(mapping.z, 16.0f / 1024);

    // AllocPatches only queues work; the index buffers are filled once ExecuteDelayedOps runs.
    splat.AllocPatches(D3DXVECTOR3(10, 10, 0), 64);
    splat.ExecuteDelayedOps();
    std::vector<uint16_t> expected;
    // This overload gives the CPU indices. The next one gives the device buffer and how many of
    // its indices are in use.
    ASSERT_TRUE(splat.GetPatchIB(1, 0, 2, &expected));
    QV::IndexBuffer* ib = nullptr;
    int count = 0;
    ASSERT_TRUE(splat.GetPatchIB(1, 0, 2, &ib, &count));
    EXPECT_EQ(count, int(expected.size()));
    std::vector<uint16_t> held = Indices(*ib);
    // The device buffer may hold more indices than the patch uses, so the copy is cut to count
    // before comparing.
    held.resize(size_t(count));
    EXPECT_EQ(held, expected);

    // A reset frees every slot; the next pass refills them.
    ASSERT_TRUE(device->Reset());
    // After a reset the patch has no buffer until AllocPatches and the delayed ops run again.
    EXPECT_FALSE(splat.GetPatchIB(1, 0, 2, &ib, &count));
    splat.AllocPatches(D3DXVECTOR3(10, 10, 0), 64);
    splat.ExecuteDelayedOps();
    ASSERT_TRUE(splat.GetPatchIB(1, 0, 2, &ib, &count));
    held = Indices(*ib);
    held.resize(size_t(count));
    EXPECT_EQ(held, expected);
}

} // namespace qvTerrainDeviceTests

/*
 * Exercises ZEK::Terrain end to end: loading a realm's height, visible height, water, type and bit
 * grid files, resampling or refusing files of the wrong size, persisting to bytes and refusing
 * damaged records, clip rects per resolution, height, water, pass and ray queries, the script
 * host's surface height link, the ocean grid with the grid hash, and raw height import.
 * SaveToBytes and LoadFromBytes move a terrain through a memory block so tests can patch single
 * fields of the record. The TerrainFiles fixture writes inputs with Put and PutGrid, and Flat
 * gives a 33 x 17 terrain with known heights.
 */
#include "zekFileFixture.h"

#include "blkMemBlock.h"
#include "crError.h"
#include "luaGameLinks.h"
#include "psFactory.h"
#include "zekGameSession.h"
#include "zekTerrain.h"

#include <climits>
#include <cstring>

namespace zekTerrainTests
{

using ZEK::Terrain;
using YOK::Box;
using YOK::Point;

// Copies exactly n bytes, zeros included, so binary data can be handed to Put as a string.
std::string Bytes(const void* data, size_t n)
{
    return std::string(static_cast<const char*>(data), n);
}

// Views the vector's storage as bytes: 561 unsigned shorts become a 1122-byte string.
template <class T> std::string Raw(const std::vector<T>& v)
{
    return Bytes(v.data(), v.size() * sizeof(T));
}

// Serializes t into a growable memory block and returns the block's bytes; the stream lives in an
// inner scope so it is released before the block is sized and read.
std::vector<uint8_t> SaveToBytes(Terrain& t)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(65536);
    {
        YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(t.Persist(*s), nullptr);
    }
    std::vector<uint8_t> bytes(block->GetSize());
    EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

// Reads t back from bytes and returns Persist's error text, null on success; the terrain bit grid
// registration is repeated on every call, before the stream is created.
const char* LoadFromBytes(Terrain& t, const std::vector<uint8_t>& bytes)
{
    YOK::RegisterTerrainBitGrid();
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    return t.Persist(*s);
}

class TerrainFiles : public zektest::ScriptFileTest
{
  protected:
    // A bit grid file of the given size, with cell (x, y) cleared in an otherwise set grid.
    void PutGrid(const std::string& path, unsigned w, unsigned h, unsigned x, unsigned y)
    {
        // The grid is built all set, so after clearing one cell exactly that cell reads false; the
        // Terrain below only serves to call SaveBitGrid.
        YOK::TerrainBitGrid grid(w, h, true);
        grid.SetBit(false, x, y);
        Terrain any;
        ASSERT_EQ(any.SaveBitGrid(&grid, path.c_str()), nullptr);
    }
};

// A realm that only hands out a terrain pointer and never deletes it, so the test using it frees
// the terrain itself after DoneRealm.
class FakeRealm : public ZEK::Realm
{
  public:
    explicit FakeRealm(Terrain* t) : m_terrain(t) {}
    std::string GetPath() const override { return "realm"; }
    ZEK::Terrain* GetTerrain() const override { return m_terrain; }
    const char* Persist(YOK::IPersistStream&) override { return nullptr; }
    uint32_t GetPersistID() override { return 0x66616B65; }

  private:
    Terrain* m_terrain;
};

// A 33 x 17 terrain (6400 x 3200 units) whose visible heights are set directly.
void Flat(Terrain& t, unsigned short height)
{
    // Both height maps get the same value, so queries reading either one see the flat height.
    t.Reset(33, 17);
    std::fill(t.GetVisibleHeightMap(), t.GetVisibleHeightMap() + 33 * 17, height);
    std::fill(t.GetHeightMap(), t.GetHeightMap() + 33 * 17, height);
}

} // namespace zekTerrainTests

using namespace zekTerrainTests;

TEST_F(TerrainFiles, SyntheticRealmLoadsAtItsSize)
{
    // Gives the realm 33 x 17 samples and XORed = false, which Load uses in place of the 513
    // default.
    Put("realm/mapdata.lua", "mapdata = { Width = 33, Height = 17, XORed = false }");
    // Water is 9 x 5, that is (33 - 1) / 4 + 1 by (17 - 1) / 4 + 1; types are 32 x 16, one per
    // cell between samples.
    std::vector<unsigned short> heights(33 * 17), visible(33 * 17), water(9 * 5, 0);
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = (unsigned short)(i), visible[i] = (unsigned short)(1000 + i);
    // Index 10 is column 1 of row 1 in the 9-wide water map, read back below.
    water[9 + 1] = 777;
    std::vector<unsigned char> types(32 * 16, 3);
    types[5] = 9;
    Put("realm/map.terrain", Raw(heights));
    Put("realm/map.water", Raw(water));
    Put("realm/map.type", Raw(types));
    {
        Terrain writer;
        writer.Reset(33, 17);
        // The visible heights compressed, as the editor writes them.
        ASSERT_EQ(writer.SaveGridMap("realm/map.visible.terrain", int(visible.size() * 2), visible.data()), nullptr);
    }
    // Confirms the file starts with the LZIS tag rather than raw samples, so slot 1 is read below
    // in its compressed form.
    EXPECT_EQ(Contents("realm/map.visible.terrain").substr(0, 4), "LZIS");
    // Both grids are 128 x 64, the pass grid size of a 6400 x 3200 realm at 50 units per pass
    // cell.
    PutGrid("realm/map.grid.watr", 128, 64, 7, 3);
    PutGrid("realm/map.forced.passable", 128, 64, 1, 1);

    Terrain t;
    Terrain::TTerrainFiles files;
    files.files[0] = "realm/map.terrain";
    files.files[1] = "realm/map.visible.terrain";
    files.files[2] = "realm/map.water";
    files.files[3] = "realm/map.type";
    files.files[5] = "realm/map.grid.watr";
    files.files[8] = "realm/map.forced.passable";
    files.files[9] = "realm"; // missing file: the folder's own path, which does not open
    // Load reports an error for slot 9, yet the checks below show that every other listed file was
    // still loaded.
    EXPECT_NE(t.Load(files), nullptr);
    EXPECT_EQ(t.GetWidth(), 33);
    EXPECT_EQ(t.GetHeight(), 17);
    // 32 cells of 200 units: (33 - 1) * 200 = 6400.
    EXPECT_EQ(t.GetSizeX(), 6400);
    EXPECT_EQ(t.GetWaterW(), 9);
    // 6400 / 50 = 128 pass cells across.
    EXPECT_EQ(t.GetPassW(), 128);
    EXPECT_EQ(t.GetHeightMap()[40], 40);
    EXPECT_EQ(t.GetVisibleHeightMap()[40], 1040);
    EXPECT_EQ(t.GetWaterMap()[10], 777);
    EXPECT_EQ(t.GetVisibleTypeMap()[5], 9);
    EXPECT_FALSE(t.GetWaterPassMap()->GetBit(7, 3));
    EXPECT_TRUE(t.GetWaterPassMap()->GetBit(8, 3));
    EXPECT_FALSE(t.GetGrid(Terrain::GridForcedPassable)->GetBit(1, 1));
    // Every file had the size the 33 x 17 realm expects, so nothing was resampled.
    EXPECT_FALSE(t.IsResampled());
    Box inv;
    t.GetInvBoxHeight(inv);
    // The inverse height box spans the whole realm, 0..6400 by 0..3200.
    EXPECT_EQ(inv, Box(Point(0, 0), Point(6400, 3200)));

    // Without mapdata.lua: 513 x 513 and the visible file read as plain heights (here: of the wrong size).
    Terrain d;
    Terrain::TTerrainFiles plain;
    // Every path is missing, so each map keeps the zeroed state of the 513 x 513 default.
    plain.files[0] = plain.files[1] = "elsewhere/none.terrain";
    plain.files[3] = "elsewhere/none.type";
    for (int i : {5, 8, 9})
        plain.files[i] = "elsewhere";
    d.Load(plain);
    EXPECT_EQ(d.GetWidth(), 513);
    // (513 - 1) / 4 + 1 = 129, the same rule that gives 9 for 33.
    EXPECT_EQ(d.GetWaterW(), 129);
    EXPECT_EQ(d.GetBaseLayer(), 0);
    EXPECT_EQ(d.GetVisibleHeightMap()[513 * 513 - 1], 0); // maps start zero-filled
}

TEST_F(TerrainFiles, ResamplingAndRefusedFiles)
{
    // 65 x 65 water samples for a 129 x 129 water map: resampled, each sample the maximum of its window.
    std::vector<unsigned short> small(65 * 65, 10);
    // With two water cells per sample, (129 - 1) / (65 - 1), sample (32, 32) lands on (64, 64),
    // where it is read back.
    small[32 * 65 + 32] = 500;
    Put("w/small.water", Raw(small));
    Terrain t;
    t.Reset(513, 513);
    // The file holds 65 * 65 * 2 = 8450 bytes against the 129 * 129 * 2 = 33282 the map needs,
    // which sends it down the resampling path.
    t.LoadWaterHeightMap("w/small.water");
    EXPECT_TRUE(t.IsResampled());
    EXPECT_EQ(t.GetWaterMap()[64 * 129 + 64], 500);
    EXPECT_EQ(t.GetWaterMap()[0], 10);
    // The same file as heights is skipped and sets nothing.
    Terrain h;
    h.Reset(513, 513);
    // Called with 0, 0, 0 as the last three arguments, the size mismatch returns null and leaves
    // the height map untouched.
    EXPECT_EQ(h.LoadGridMap("w/small.water", 513 * 513 * 2, h.GetHeightMap(), 0, 0, 0), nullptr);
    EXPECT_FALSE(h.IsResampled());
    EXPECT_EQ(h.GetHeightMap()[0], 0);

    // A 1-byte water file has no sample to resample from.
    Put("w/one.water", "x");
    // Given 1, 129, 129 instead, a one-byte file is refused and the resampled flag stays clear.
    EXPECT_EQ(h.LoadGridMap("w/one.water", 129 * 129 * 2, h.GetWaterMap(), 1, 129, 129), ErrInvalidFormat);
    EXPECT_FALSE(h.IsResampled());

    // A bit grid file of another size is refused and the old grid stays.
    PutGrid("w/wrong.grid.watr", 64, 64, 0, 0);
    {
        // A 17 x 17 terrain has (17 - 1) * 200 / 50 = 64 pass cells per side, so it accepts the 64
        // x 64 file into an empty slot; the caller owns the new grid and deletes it.
        Terrain::HierarchicalBitGrid* probe = nullptr;
        Terrain s64;
        s64.Reset(17, 17);
        EXPECT_EQ(s64.LoadBitGrid(probe, "w/wrong.grid.watr"), nullptr);
        delete probe;
    }
    Terrain::HierarchicalBitGrid* before = h.GetWaterPassMap();
    Terrain::HierarchicalBitGrid* slot = before;
    // h is 513 x 513, so its pass grids are 2048 wide; the 64 x 64 file is refused and the slot
    // keeps its old pointer.
    EXPECT_EQ(h.LoadBitGrid(slot, "w/wrong.grid.watr"), ErrInvalidFormat);
    EXPECT_EQ(slot, before);
}

TEST(zekTerrain, PersistRoundTripAndDamagedStreams)
{
    Terrain t;
    t.Reset(33, 17);
    for (int i = 0; i < 33 * 17; ++i)
        t.GetHeightMap()[i] = (unsigned short)(i * 3), t.GetVisibleHeightMap()[i] = (unsigned short)(i * 5);
    t.GetWaterMap()[3] = 99;
    t.GetTypeMap()[7] = 4;
    // Sets road bits that include cell (90, 10) but not (91, 10), as the checks after reloading
    // show.
    t.GetGrid(Terrain::GridRoad)->WriteLine(true, 3, 90, 10);
    t.GetGrassVector(1, 0) = {0x11223344u, 5u};
    t.GetGrassClasses() = {"Tree", "Bush"};
    // Base layer 3 is not part of the record: the reloaded terrain reports 0.
    t.SetBaseLayer(3);
    const std::vector<uint8_t> bytes = SaveToBytes(t);

    Terrain r;
    // A successful load must raise the serial above the fresh terrain's value.
    const int serial = r.GetSerial();
    ASSERT_EQ(LoadFromBytes(r, bytes), nullptr);
    EXPECT_GT(r.GetSerial(), serial);
    EXPECT_EQ(r.GetBaseLayer(), 0);
    EXPECT_EQ(r.GetPassW(), 128);
    EXPECT_EQ(std::memcmp(r.GetVisibleHeightMap(), t.GetVisibleHeightMap(), 33 * 17 * 2), 0);
    EXPECT_EQ(r.GetWaterMap()[3], 99);
    EXPECT_EQ(r.GetTypeMap()[7], 4);
    EXPECT_TRUE(r.GetGrid(Terrain::GridRoad)->GetBit(90, 10));
    EXPECT_FALSE(r.GetGrid(Terrain::GridRoad)->GetBit(91, 10));
    EXPECT_EQ(r.GetGrassVector(1, 0), (std::vector<uint32_t>{0x11223344u, 5u}));
    EXPECT_EQ(r.GetGrassClasses().size(), 2u);
    // Equal grid hashes check the grids as a whole, beyond the two road cells tested above.
    EXPECT_EQ(r.HashGrids(), t.HashGrids());

    // Sizes that do not follow from w and h, grids of the wrong size, a cut stream: refused, terrain unchanged.
    Terrain keep;
    keep.Reset(17, 17);
    // Returns a copy of the record with the 4 bytes at offset at overwritten by v in host byte
    // order.
    auto poke = [&bytes](size_t at, int32_t v) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // Offset 8 now holds 31 instead of 33 - 1 = 32, so the sizes no longer agree.
    EXPECT_EQ(LoadFromBytes(keep, poke(8, 31)), ErrInvalidFormat);      // cellsX
    EXPECT_EQ(LoadFromBytes(keep, poke(0, 1 << 20)), ErrInvalidFormat); // w
    // 48 + 2244 + 90 + 1024 = 3406: the header plus the map data of a 33 x 17 terrain, where the
    // first grid record starts.
    const size_t firstGrid = 48 + 33 * 17 * 4 + 9 * 5 * 2 + 32 * 16 * 2;
    EXPECT_EQ(LoadFromBytes(keep, poke(firstGrid + 4, 64)), ErrInvalidFormat); // grid width 64, tiles follow
    EXPECT_NE(LoadFromBytes(keep, std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)), nullptr);
    // After four refused loads keep is still 17 wide with 64 pass cells: a refused record leaves
    // the terrain as it was.
    EXPECT_EQ(keep.GetWidth(), 17);
    EXPECT_EQ(keep.GetPassW(), 64);
}

TEST(zekTerrain, ClipRectInEveryResolution)
{
    Terrain t;
    t.Reset(513, 513);
    t.SetClipRect(Box(Point(1000, 1000), Point(2000, 2000)));
    EXPECT_TRUE(t.IsClipActive());
    // Level 0 is the rect widened by 600 on each side, 400..2600; levels 1 and 2 divide that by
    // 200 (2..13), level 4 by 50 (8..52).
    const Box expected[6] = {Box(Point(400, 400), Point(2600, 2600)), Box(Point(2, 2), Point(13, 13)),
                             Box(Point(2, 2), Point(13, 13)),     Box(Point(0, 0), Point(4, 4)),
                             Box(Point(8, 8), Point(52, 52)),     Box(Point(0, 0), Point(1, 1))};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.GetClipRect(i), expected[i]) << i;
    t.ClearClipRect();
    EXPECT_FALSE(t.IsClipActive());
    // Once cleared, level 4 spans the full 2048-cell pass grid of a 513 x 513 terrain.
    EXPECT_EQ(t.GetClipRect(4), Box(Point(0, 0), Point(2048, 2048)));
}

TEST(zekTerrain, HeightWaterAndPassQueries)
{
    Terrain t;
    Flat(t, 0);
    unsigned short* v = t.GetVisibleHeightMap();
    v[0] = 0, v[1] = 200, v[33] = 400, v[34] = 600; // cell (0, 0): s00 0, s10 200, s01 400, s11 600
    struct Case
    {
        int x, y, height;
    } cases[] = {
        {0, 0, 0},      {200, 0, 200},   {0, 200, 400},  {200, 200, 600}, // on samples
        {150, 50, 250}, {50, 150, 350},                                  // the two triangles
        {100, 100, 300},                                                  // diagonal: both formulas agree
        {1, 0, 1},      {3, 2, 7},                                        // truncation
        {-500, -500, 0}, {6400, 3200, 0}                                  // clamped to the border
    };
    // Worked: (150, 50) has fx 0.75 and fy 0.25 and lies in the s00-s10-s11 triangle, 0.75 * 200 +
    // 0.25 * (600 - 200) = 250; (50, 150) uses s00-s01-s11, 0.75 * 400 + 0.25 * 200 = 350.
    for (const Case& c : cases)
        EXPECT_EQ(t.GetSurfaceHeight(Point(c.x, c.y)), c.height) << c.x << "," << c.y;

    // Water over the ground: a point under water, and equal heights are dry.
    std::fill(t.GetWaterMap(), t.GetWaterMap() + 9 * 5, 100);
    // Ground at (10, 0) is 10, below the water's 100; at (100, 0) the ground is 100, level with
    // the water.
    EXPECT_TRUE(t.IsPointUnderWater(Point(10, 0)));
    EXPECT_FALSE(t.IsPointUnderWater(Point(100, 0)));
    // Under water the surface height is the water level, not the ground's 10.
    EXPECT_EQ(t.GetSurfaceHeight(Point(10, 0)), 100);
    EXPECT_TRUE(t.IsWaterInRange(Point(3000, 3000), 1000));
    EXPECT_FALSE(t.IsWaterInRange(Point(10, 0), 0));

    D3DXVECTOR3 n = t.GetTerrainNormal(Point(3000, 1000));
    EXPECT_EQ(n.z, 1.0f);
    // Rising 100 per 100 units towards +x: proportional to (-1, 0, 1).
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            v[y * 33 + x] = (unsigned short)(x * 200);
    // Each 200-unit cell now rises 200, a slope of 1, so the x and z components are equal in size.
    n = t.GetTerrainNormal(Point(3000, 1000));
    EXPECT_FLOAT_EQ(n.x, -n.z);
    EXPECT_EQ(n.y, 0.0f);

    // Pass classes: outside 0..6 impassable, inside by the class mask.
    t.ResetGrids(); // land all set, water clear
    t.SetPassClassMasks({1, 2, 3, 0, 0, 0, 0});
    t.GetGrid(Terrain::GridLandPass)->SetBit(false, 2, 2);
    // (120, 120) is pass cell (2, 2) at 50 units per cell, the one just cleared; class 0 has mask
    // 1, which reads the land grid, while class 3 has mask 0.
    EXPECT_FALSE(t.IsPassable(Point(120, 120), 0));
    EXPECT_TRUE(t.IsPassable(Point(120, 120), 3));
    // Cell (0, 0) has land set and water clear, so class 1 with mask 2 fails and class 0 with mask
    // 1 passes.
    EXPECT_FALSE(t.IsPassable(Point(10, 10), 1));
    EXPECT_TRUE(t.IsPassable(Point(10, 10), 0));
    for (int cls : {-1, 7, 1000})
        EXPECT_FALSE(t.IsPassableGrid(10, 10, cls)) << cls;
    // A mask of 0 asks for no grid bit, so even the cleared cell passes.
    EXPECT_TRUE(t.IsPassableMask(Point(120, 120), 0));
}

TEST(zekTerrain, RayCasts)
{
    Terrain t;
    Flat(t, 1000);
    // A ramp from 1000 at x = 4000 to 5000 at x = 6000.
    for (int y = 0; y < 17; ++y)
        for (int x = 20; x < 33; ++x)
            t.GetVisibleHeightMap()[y * 33 + x] = (unsigned short)(std::min(5000, 1000 + (x - 20) * 400));

    D3DXVECTOR3 hit;
    ASSERT_EQ(t.GetIntersection(D3DXVECTOR3(1234, 567, 5000), D3DXVECTOR3(0, 0, -1), hit, 1), YOK::IntersectHit);
    EXPECT_EQ(hit.x, 1234.0f);
    EXPECT_EQ(hit.y, 567.0f);
    EXPECT_EQ(hit.z, 1000.0f);

    // From under the ground: climbs out first, then meets the ramp.
    ASSERT_EQ(t.GetIntersection(D3DXVECTOR3(1000, 1000, 900), D3DXVECTOR3(10000, 0, 1000), hit, 1), YOK::IntersectHit);
    EXPECT_GT(hit.x, 4000.0f);
    EXPECT_LT(hit.x, 6000.0f);
    EXPECT_EQ(hit.z, float(t.GetGroundHeight(Point(int(hit.x), int(hit.y)))));
    // Along the ray's own height within the bisection tolerance.
    EXPECT_NEAR(900.0f + (hit.x - 1000.0f) * 0.1f, hit.z, 1.0f);

    EXPECT_EQ(t.GetIntersection(D3DXVECTOR3(100, 100, 5000), D3DXVECTOR3(0.01f, 0, 0), hit, 1), YOK::IntersectNone);
    // The ray starts left of the map and heads further left, so it never crosses the terrain.
    EXPECT_EQ(t.GetIntersection(D3DXVECTOR3(-100, 100, 5000), D3DXVECTOR3(-1, 0, 0), hit, 1), YOK::IntersectNone);
}

TEST_F(TerrainFiles, SurfaceHeightReachesTheScriptHost)
{
    Terrain* terrain = new Terrain;
    Flat(*terrain, 321);
    ZEK::GameSession session;
    ZEK::g_pGameSession = &session;
    // Fills the getSurfaceHeight hook; it is reset to null at the end so later tests do not call
    // into this session.
    ZEK::InstallTerrainLinks();
    EXPECT_EQ(ZEK::GetLuaGameLinks().getSurfaceHeight(5, 5), 0); // no realm yet
    session.InitRealm(new FakeRealm(terrain));
    EXPECT_EQ(ZEK::GetLuaGameLinks().getSurfaceHeight(5, 5), 321);
    // DoneRealm runs before the terrain is deleted, because the realm still holds its raw pointer,
    // and the global session pointer is cleared before the stack session goes away.
    session.DoneRealm();
    ZEK::g_pGameSession = nullptr;
    ZEK::GetLuaGameLinks().getSurfaceHeight = nullptr;
    delete terrain;
}

TEST(zekTerrain, OceanGridAndHash)
{
    Terrain t;
    // At 800 units per ocean cell: 6400 / 800 = 8 by 3200 / 800 = 4.
    Flat(t, 0); // 6400 x 3200: 8 x 4 ocean cells
    std::vector<float> values(8 * 4, 0.0f);
    values[1 * 8 + 2] = 1.0f;
    values[0] = -0.0f; // a set bit pattern counts
    EXPECT_FALSE(t.SetOceanWater(values.data(), 8, 8)); // the realm is 4 cells high
    EXPECT_FALSE(t.SetOceanWater(values.data(), 4, 4));
    ASSERT_TRUE(t.SetOceanWater(values.data(), 8, 4));
    // (1610, 810) lies in cell (2, 1), index 1 * 8 + 2, the one set to 1.
    EXPECT_TRUE(t.GetOceanWaterPoint(2 * 800 + 10, 800 + 10));
    EXPECT_TRUE(t.GetOceanWaterPoint(0, 0));
    // (800, 0) is cell (1, 0), left at 0.
    EXPECT_FALSE(t.GetOceanWaterPoint(800, 0));
    std::fill(t.GetWaterMap(), t.GetWaterMap() + 9 * 5, 50);
    EXPECT_TRUE(t.IsOceanWater(Point(2 * 800 + 10, 800 + 10)));
    // From (1000, 1000) the ocean cell starting at x = 1600, y = 800 is 600 units away, inside the
    // 800 range.
    EXPECT_TRUE(t.IsOceanWaterInRange(Point(1000, 1000), 800));
    EXPECT_FALSE(t.IsOceanWaterInRange(Point(5000, 2500), 300));

    const uint64_t uniform = t.HashGrids();
    t.GetGrid(Terrain::GridLandPass)->SetBit(false, 5, 5);
    const uint64_t one = t.HashGrids();
    EXPECT_NE(one, uniform);
    // (127, 63) is the last cell of the 128 x 64 land grid.
    t.GetGrid(Terrain::GridLandPass)->SetBit(false, 127, 63); // the last word folded in
    EXPECT_NE(t.HashGrids(), one);
    Terrain empty;
    EXPECT_EQ(empty.HashGrids(), 0x6F3E125Du);
}

TEST_F(TerrainFiles, ImportHeights)
{
    Terrain t;
    t.Reset(17, 17);
    // 16 x 16 bytes for a 17 x 17 terrain: one sample short in each direction.
    std::string image(16 * 16, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i % 256);
    Put("imp/bytes.raw", image);
    ASSERT_EQ(t.ImportTerrainHeightMap("imp/bytes.raw", 0, 255), nullptr);
    // With the range 0..255 each byte maps to its own value: row 1, column 3 holds 16 + 3 = 19.
    EXPECT_EQ(t.GetHeightMap()[1 * 17 + 3], 16 + 3);
    // The missing last column and last row copy their neighbours.
    EXPECT_EQ(t.GetVisibleHeightMap()[1 * 17 + 16], t.GetVisibleHeightMap()[1 * 17 + 15]);
    EXPECT_EQ(t.GetHeightMap()[16 * 17 + 4], t.GetHeightMap()[15 * 17 + 4]);
    Put("imp/odd.raw", "12345");
    EXPECT_EQ(t.ImportTerrainHeightMap("imp/odd.raw", 0, 255), ErrInvalidFormat);
}

// Fixture for the terrain-shaping tests: the construction fixture with a small flat terrain in its realm, the
// flattening state bound to it, and a road network the tests fill by hand.
#pragma once

#include "ConstructionFixture.h"
#include "ConstructionLinks.h"
#include "TerrainFlattening.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <map>

namespace constructiontest
{

// Road pieces by object: four points each, crossroads flagged, neighbours listed.
struct FakeRoads : ZEK::IConstructionRoads
{
    struct Piece
    {
        Point pts[4];
        bool crossroad = false;
        std::vector<ZEK::GameObject*> neighbours;
    };
    std::map<const ZEK::GameObject*, Piece> pieces;

    bool IsCrossroad(const ZEK::GameObject* road) override
    {
        auto it = pieces.find(road);
        return it != pieces.end() && it->second.crossroad;
    }
    void GetRoadPoints(const ZEK::GameObject* road, Point out[4]) override
    {
        auto it = pieces.find(road);
        for (int i = 0; i < 4; ++i)
            out[i] = it != pieces.end() ? it->second.pts[i] : Point(0, 0);
    }
    int GetNeighbours(const ZEK::GameObject* road, ZEK::GameObject** out) override
    {
        auto it = pieces.find(road);
        if (it == pieces.end())
            return 0;
        int n = 0;
        for (ZEK::GameObject* g : it->second.neighbours)
            if (n < 4)
                out[n++] = g;
        return n;
    }
    static inline FakeRoads* current = nullptr;
    static ZEK::IConstructionRoads* Get(ZEK::Realm*) { return current; }
};

class FlatteningTest : public ConstructionTest
{
  protected:
    static constexpr int W = 33;
    static constexpr int H = 33;
    static constexpr int kGround = 1000;

    void SetUp() override
    {
        ConstructionTest::SetUp();
        ZEK::TerrainFlattening::Reset();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        terrain = realm->terrain.get();
        terrain->Reset(W, H);
        Fill(kGround);
        ZEK::WalkableSurfaces::InitRealm(realm);
        FakeRoads::current = &roads;
        ZEK::SetConstructionRoadsGetter(FakeRoads::Get);
    }
    void TearDown() override
    {
        ZEK::SetConstructionRoadsGetter(nullptr);
        FakeRoads::current = nullptr;
        ZEK::TerrainFlattening::Reset();
        ZEK::WalkableSurfaces::DoneRealm(realm);
        ConstructionTest::TearDown();
    }

    void Fill(int h)
    {
        for (int i = 0; i < W * H; ++i)
            terrain->GetHeightMap()[i] = terrain->GetVisibleHeightMap()[i] = (unsigned short)h;
    }
    // Water level h over every water sample.
    void Flood(int h)
    {
        for (int i = 0; i < terrain->GetWaterW() * terrain->GetWaterH(); ++i)
            terrain->GetWaterMap()[i] = (unsigned short)h;
    }
    int Base(int c, int r) const { return terrain->GetHeightMap()[r * W + c]; }
    int Vis(int c, int r) const { return terrain->GetVisibleHeightMap()[r * W + c]; }
    void SetBase(int c, int r, int h) { terrain->GetHeightMap()[r * W + c] = (unsigned short)h; }
    void SetVis(int c, int r, int h) { terrain->GetVisibleHeightMap()[r * W + c] = (unsigned short)h; }

    // Binds the state and marks columns c0..c1 of rows r0..r1 in the footprint grid.
    void Footprint(int c0, int c1, int r0, int r1)
    {
        ZEK::TerrainFlattening::SetTerrain(terrain);
        auto& spans = ZEK::TerrainFlattening::spans;
        spans.ClearRows(0, spans.RowCount() - 1);
        for (int r = r0; r <= r1; ++r)
        {
            spans.Mark(r, c0);
            spans.Mark(r, c1);
        }
        spans.SetActiveAll();
    }

    // An object with its script twin, so that members can be set.
    ZEK::GameObject* MakeTwin(const char* cls, const Point& pos)
    {
        ZEK::GameObject* obj = Make(cls, pos);
        ZEK::LuaPushGameObject(L, obj);
        lua_pop(L, 1);
        return obj;
    }

    ZEK::Terrain* terrain = nullptr;
    FakeRoads roads;
};

} // namespace constructiontest

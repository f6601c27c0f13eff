#pragma once

// The ground of one realm: height, visible height, water and terrain type maps, nine pass bit grids, the grass
// descriptor lists, and the records that tell renderers and path finders what changed. Maps are row-major,
// x fastest: height samples every 200 units (w x h), type cells of 200 (w-1 x h-1), water samples every 800,
// pass cells of 50 (4(w-1) x 4(h-1)), grass patches of 3200. Errors are static texts, null meaning success.

#include "crBox.h"
#include "crIntersect.h"
#include "crSync.h"
#include "dtHierarchicalBitGrid.h"
#include "luaVars.h"
#include "psStream.h"

#include <d3dx9math.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace YOK
{
class BitGrid;
}

namespace ZEK
{

// An operation on the terrain, run by ApplyOperationAndWaterChanges.
struct TTerrainOperation
{
    virtual ~TTerrainOperation() = default;
    virtual void operator()() = 0;
};

// Passability variables (engine variables const.MaxPassableTerrainSlope, const.MaxPassableWaterDepth,
// const.MaxPassableHeightDiff); read once, at the first call that uses them.
extern LuaInt MaxPassableTerrainSlope;
extern LuaInt MaxPassableWaterDepth;
extern LuaInt MaxPassableHeightDiff;

class Terrain
{
  public:
    using HierarchicalBitGrid = YOK::TerrainBitGrid;

    // The paths of a realm's terrain files, by their name endings.
    struct TTerrainFiles
    {
        enum : int
        {
            Heights = 0,       // ".terrain"
            VisibleHeights,    // ".visible.terrain" (also where "mapdata.lua" is looked for)
            Water,             // ".water" (empty: no water)
            Types,             // ".type"
            GridLand,          // ".grid.land" (not read)
            GridWater,         // ".grid.watr"
            GridGate,          // ".grid.gate" (not read)
            GridRoad,          // ".grid.road" (not read)
            ForcedPassable,    // ".forced.passable"
            ForcedImpassable,  // ".forced.impassable"
            Count
        };
        const char* files[Count] = {};
        const char* operator[](int i) const { return files[i]; }
    };

    // The nine grids, in persisted order.
    enum Grid : int
    {
        GridLandPass = 0,
        GridForcedImpassable,
        GridForcedPassable,
        GridWaterDepth,
        GridWaterPass,
        GridDeepWater,
        GridGate,
        GridRoad,
        GridOcean,
        GridCount
    };

    // Height span and triangle modes: 0 copies the height map into the visible one over the span; bit 1 writes
    // the plane into the height map, bit 2 into the visible height map.
    enum HeightSetMode : int
    {
        HeightCopy = 0,
        HeightBase = 1,
        HeightVisible = 2,
        HeightBoth = 3,
    };

    static constexpr int DefaultSize = 513;
    // Height samples per side that the span tables (8192 rows) and 32-bit sizes allow.
    static constexpr int MaxSize = 8193;

    Terrain();
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Sizes outside 2..MaxSize give the default 513.
    void Reset(int w, int h);
    void Free();
    void ResetGrids();

    // w, h and XORed from "mapdata.lua" beside the file; also sets the base layer.
    void ReadTerrainParameters(const char* path, int& w, int& h, bool& xored);
    const char* Load(const TTerrainFiles& files);
    void LoadTerrainHeightMap(const char* path, bool xored, bool visible);
    void LoadWaterHeightMap(const char* path);
    void LoadTerrainTypeMap(const char* path);
    // A raw or LZIS file of exactly bytes bytes; another size is skipped (success) or, with resample, taken as
    // u16 samples of the same aspect and resampled to width x height.
    const char* LoadGridMap(const char* path, int bytes, void* dest, int resample, unsigned long width,
                            unsigned long height);
    const char* SaveGridMap(const char* path, int bytes, const void* data);
    const char* SaveGridMapUncompressed(const char* path, int bytes, const void* data);
    void SaveTerrainHeightMap(const char* path, bool xored);
    const char* SaveTerrainHeightMapUncompressed(const char* path, bool visible);
    const char* ImportTerrainHeightMap(const char* path, unsigned short low, unsigned short high);
    const char* SaveWaterHeightMap(const char* path);
    const char* SaveTerrainTypeMap(const char* path);

    // Replaces the grid in the slot with the one in a bit grid file of exactly the pass grid size.
    const char* LoadBitGrid(HierarchicalBitGrid*& slot, const char* path);
    const char* SaveBitGrid(HierarchicalBitGrid* grid, const char* path);
    const char* SaveForcedImpassableMap(const char* path);
    const char* LoadForcedImpassableMap(const char* path);
    const char* SaveForcedPassableMap(const char* path);
    const char* LoadForcedPassableMap(const char* path);
    const char* SaveDeepWaterMap(const char* path);
    const char* LoadDeepWaterMap(const char* path);
    HierarchicalBitGrid* GetForcedImpassableMap() const { return m_grids[GridForcedImpassable]; }
    HierarchicalBitGrid* GetWaterPassMap() const { return m_grids[GridWaterPass]; }
    HierarchicalBitGrid* GetGrid(Grid grid) const { return m_grids[grid]; }

    const char* Persist(YOK::IPersistStream& stream);

    void SetClipRect(const YOK::Box& box);
    void ClearClipRect();
    uint64_t HashGrids() const;
    // One value per 800-unit cell, rows of sizeX / 800; refused (false, nothing changes) unless width and
    // height are sizeX / 800 and sizeY / 800.
    bool SetOceanWater(const float* values, int width, int height);
    bool GetOceanWaterPoint(int x, int y) const;
    void DumpMemoryUsed() const;

    // Queries.
    int GetSurfaceHeight(const YOK::Point& p) const;
    int GetGroundHeight(const YOK::Point& p) const;
    int GetWaterHeight(const YOK::Point& p) const;
    D3DXVECTOR3 GetTerrainNormal(const YOK::Point& p) const;
    bool IsPointUnderWater(const YOK::Point& p) const;
    bool IsWaterInRange(const YOK::Point& p, int radius) const;
    bool IsOceanWater(const YOK::Point& p) const;
    bool IsOceanWaterInRange(const YOK::Point& p, int radius) const;
    bool IsPassableMask(const YOK::Point& p, unsigned mask) const;
    bool IsPassable(const YOK::Point& p, int pathClass) const;
    bool IsPassableMaskGrid(int cx, int cy, unsigned mask) const;
    bool IsPassableGrid(int cx, int cy, int pathClass) const;
    YOK::EIntersectResult GetIntersection(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                          D3DXVECTOR3& hit, int flags) const;
    // Passability and water. Land, water, road and gate bits of the pass cells under the box (widened by a
    // cell, the outer ring never touched), from heights or, with walkable surfaces, the standing heights.
    void RebuildPassability(const YOK::Box& box, bool useWalkables);
    void CalcWaterPass(bool useWalkables);
    // Deep water: water cells at least distance pass cells (as a disc) from every shore cell.
    void CalcDeepWaterPass(int distance);
    // Clears the outermost ring of the land pass, water pass and water depth grids.
    void CreateImpassableGuardingArea();
    // Drains the body of equal level at p inside the limit (game units; the empty box: the water map); the
    // cells drained, and their area in out.
    int RemoveWater(const YOK::Point& p, YOK::Box& out, YOK::Box limit);
    // Floods from p up to limit cells at level; the cells set, and the area visited in out.
    int AddWater(const YOK::Point& p, YOK::Box& out, int limit, unsigned short level);
    bool ProcessAddWater(const YOK::Point& cell, unsigned short level, YOK::BitGrid& visited, int& count);
    // Runs the operation and lets the water of the box (game units) flow into the changed terrain; box
    // becomes the whole changed area.
    void ApplyOperationAndWaterChanges(TTerrainOperation* op, YOK::Box& box);
    // The water height map's value over a pass cell (no interpolation).
    int WaterSample(int x, int y) const;
    // Grass patches: the grass objects of the box become descriptors (the box widened to whole patches), or
    // the descriptors of the box's patches become objects; a patch's list replaced.
    void PackGrass(YOK::Box& box);
    void UnpackGrass(YOK::Box& box);
    void PlaceGrassVector(int px, int py, const std::vector<unsigned int>& list);

    // The pass masks of the pathfinding classes 0..6, from the realm's path context.
    void SetPassClassMasks(const std::array<uint8_t, 7>& masks) { m_passClassMasks = masks; }

    // Invalidation records. Writers extend, the renderer takes (copy and clear in one step under the lock).
    void GetInvBoxHeight(YOK::Box& box) const;
    void GetInvBoxType(YOK::Box& box) const;
    void GetInvBoxPass(YOK::Box& box) const;
    void InvalidateBoxHeight(const YOK::Box& box);
    void InvalidateBoxType(const YOK::Box& box);
    void InvalidateBoxPass(const YOK::Box& box);
    void ClearInvBoxHeight();
    void ClearInvBoxType();
    void ClearInvBoxPass();
    void TakeInvBoxHeight(YOK::Box& box);
    void TakeInvBoxType(YOK::Box& box);
    void TakeInvBoxPass(YOK::Box& box);
    void InvalidateGrassPatch(int px, int py);
    void InvalidateGrassPatch(const YOK::Box& box);
    void GetInvVectorGrass(std::vector<std::pair<int, int>>& out) const;
    void ClearInvVectorGrass();
    void TakeInvVectorGrass(std::vector<std::pair<int, int>>& out);

    // Edits.
    void SetHeightCircle(YOK::Point p, int inner, int outer, int height);
    void SetWaterCircle(YOK::Point p, int inner, int outer, int height);
    void RemapType(const std::map<unsigned char, unsigned char>& table);
    void SetTypeCircle(YOK::Point p, int radius, unsigned char type);
    void SetTypeCircle(YOK::Point p, int radius, unsigned char flatType, unsigned char steepType);
    void SetPassSpan(int row, int x0, int x1, int z0, int z1, unsigned char andMask, unsigned char orMask);
    void SetTypeSpan(int row, int x0, int x1, unsigned char type);
    void SetHeightSpan(int row, int x0, int x1, const D3DXPLANE& plane, HeightSetMode mode);
    void SetPassTriangle(const YOK::Point* tri, unsigned char andMask, unsigned char orMask);
    void SetPassTriangles(const YOK::Point* tris, int count, unsigned char andMask, unsigned char orMask);
    void SetTypeTriangle(const YOK::Point* tri, unsigned char type, bool restore);
    void SetTypeTriangles(const YOK::Point* tris, int count, std::vector<unsigned char>& types, bool restore);
    void SetHeightTriangle(const YOK::Point* tri, HeightSetMode mode);
    void SetHeightTriangles(const YOK::Point* tris, int count, HeightSetMode mode);
    void GetAreaHeightInfo(const YOK::Point& p, int r, bool withWater, unsigned short* minimum,
                           unsigned short* maximum, unsigned short* average) const;
    unsigned short GetAreaHeightMin(const YOK::Point& p, int r, bool withWater) const;
    unsigned short GetAreaHeightMax(const YOK::Point& p, int r, bool withWater) const;
    unsigned short GetAreaHeightAvg(const YOK::Point& p, int r, bool withWater) const;
    void GetAreaHeightRange(const YOK::Point& p, int r, bool withWater, int& minimum, int& maximum) const;
    void ScaleHeight(int numerator, int denominator);

    // Sizes and maps.
    int GetWidth() const { return m_w; }
    int GetHeight() const { return m_h; }
    int GetCellsX() const { return m_cellsX; }
    int GetCellsY() const { return m_cellsY; }
    int GetWaterW() const { return m_waterW; }
    int GetWaterH() const { return m_waterH; }
    int GetPassW() const { return m_passW; }
    int GetPassH() const { return m_passH; }
    int GetGrassW() const { return m_grassW; }
    int GetGrassH() const { return m_grassH; }
    int GetSizeX() const { return m_sizeX; }
    int GetSizeY() const { return m_sizeY; }
    unsigned short* GetHeightMap() { return m_heights.data(); }
    unsigned short* GetVisibleHeightMap() { return m_visHeights.data(); }
    unsigned short* GetWaterMap() { return m_water.data(); }
    unsigned char* GetTypeMap() { return m_types.data(); }
    unsigned char* GetVisibleTypeMap() { return m_visTypes.data(); }
    const unsigned short* GetHeightMap() const { return m_heights.data(); }
    const unsigned short* GetVisibleHeightMap() const { return m_visHeights.data(); }
    const unsigned short* GetWaterMap() const { return m_water.data(); }
    const unsigned char* GetTypeMap() const { return m_types.data(); }
    const unsigned char* GetVisibleTypeMap() const { return m_visTypes.data(); }
    bool IsResampled() const { return m_resampled; }
    int GetBaseLayer() const { return m_baseLayer; }
    void SetBaseLayer(int layer) { m_baseLayer = layer; }
    int GetSerial() const { return m_serial; }
    bool IsClipActive() const { return m_clipActive; }
    // 0 game units, 1 height samples, 2 type cells, 3 water samples, 4 pass cells, 5 grass patches.
    const YOK::Box& GetClipRect(int resolution) const { return m_clip[resolution]; }
    std::vector<uint32_t>& GetGrassVector(int px, int py) { return m_grass[size_t(py) * m_grassW + px]; }

    // The grass class names the descriptor lists refer to, as saved.
    std::vector<std::string>& GetGrassClasses() { return m_grassClasses; }

    // The readers behind LoadGridMap and LoadBitGrid, over bytes already in a block. resampled tells whether
    // the map had to be resampled; a bit grid must be width x height.
    static const char* LoadGridMapBlock(YOK::RCPtr<YOK::IBlock> block, int bytes, void* dest, int resample,
                                        unsigned long width, unsigned long height, bool& resampled);
    static const char* ReadBitGridBlock(YOK::RCPtr<YOK::IBlock> block, HierarchicalBitGrid*& slot, int width,
                                        int height);

    static YOK::CCriticalSection csGrass;

  private:
    struct PersistScratch
    {
    };
    // A terrain that a read fills aside; it takes no serial number.
    explicit Terrain(PersistScratch);
    bool Owns(const HierarchicalBitGrid* grid) const;
    // The caller holds csGrass.
    void AddGrassPatch(int px, int py);
    YOK::Box TerrainBox() const;
    void Extend(YOK::Box& stored, const YOK::Box& box);
    void Take(YOK::Box& stored, YOK::Box& out);
    void DeriveSizes(int w, int h);
    void FreeGrids();
    void Resample(const unsigned short* source, size_t n, unsigned short* dest, unsigned long width,
                  unsigned long height) const;
    const char* ReadFileBlock(const char* path, YOK::RCPtr<YOK::IBlock>& block) const;

    bool m_resampled = false;
    int m_w = 0, m_h = 0;
    int m_cellsX = 0, m_cellsY = 0;
    int m_waterW = 0, m_waterH = 0;
    int m_passW = 0, m_passH = 0;
    int m_grassW = 0, m_grassH = 0;
    int m_sizeX = 0, m_sizeY = 0;
    YOK::Box m_clip[6];
    bool m_clipActive = false;
    std::vector<unsigned short> m_heights, m_visHeights, m_water;
    std::vector<unsigned char> m_types, m_visTypes;
    std::vector<std::vector<uint32_t>> m_grass;
    std::vector<std::string> m_grassClasses;
    HierarchicalBitGrid* m_grids[GridCount] = {};
    mutable std::mutex m_invLock;
    YOK::Box m_invHeight, m_invType, m_invPass;
    int m_baseLayer = 0;
    std::vector<std::pair<int, int>> m_invGrass;
    int m_serial = 0;
    std::array<uint8_t, 7> m_passClassMasks = {};
};

// Serial numbers of constructed and loaded terrains.
extern int g_TerrainCounter;
extern LuaInt g_nNoTerrainTypes;
extern LuaFloat g_fVerticalTextureZThreshold;
extern LuaInt s_ApplyTypeMaxSlope;

// Circle edit of one map whose values stand every 200 units; the last row and column are never written.
void SetWaterHeightCircle(Terrain* terrain, unsigned short* map, int rowLength, YOK::Point p, int inner, int outer,
                          int height);
// Adds one triangle edge to the span tables.
void WalkTriangleEdge(const YOK::Point& a, const YOK::Point& b, int cell);
// The span tables: first and last column of each row, and their heights. An empty row holds (8192, -1).
inline constexpr int SpanRows = 8192;
extern int nSpans[SpanRows][2];
extern int nSpansZ[SpanRows][2];

template <class T>
void ImportTerrain(YOK::RCPtr<YOK::IBlock> block, int w, int h, unsigned short* dest, unsigned short low,
                   unsigned short high);

// Ray against a height field: samples in steps of 200 units across the ground, then bisects to 0.05.
template <class H>
YOK::EIntersectResult GetHeightmapIntersection(D3DXVECTOR3& hit, const H& height, const D3DXVECTOR3& origin,
                                               const D3DXVECTOR3& direction, int sizeX, int sizeY);

// Height functions for the ray: the height map at the nearest sample, the visible ground, the surface.
struct TGetHeightSimple
{
    const Terrain* terrain;
    float operator()(float x, float y) const;
};
struct TGetHeight
{
    const Terrain* terrain;
    float operator()(float x, float y) const;
};
struct TGetHeightSurface
{
    const Terrain* terrain;
    float operator()(float x, float y) const;
};

// Installs the script host's surface-height link over the current session's realm terrain.
void InstallTerrainLinks();

} // namespace ZEK

#include "zekTerrainIntersect.inl"

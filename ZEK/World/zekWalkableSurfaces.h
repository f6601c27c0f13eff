#pragma once

// The standing height over the realm where objects such as bridges and platforms carry walkable surfaces:
// the highest of the terrain and every walk polygon covering a point. A grid of 3200-unit patches, each with
// the walk polygons of the objects near it and, per 200-unit cell, the polygons that may cover the cell (or a
// flat height). Edits mark patches dirty; Update rebuilds them once per turn on the game-state thread.
// Queries may run on other threads: a replaced patch, and the whole grid after DoneRealm, is freed only at the
// next Update.

#include "crBox.h"

#include <cstdint>
#include <vector>

struct D3DXVECTOR3;

namespace ZEK
{

class GameObject;
class Realm;

namespace WalkableSurfaces
{

inline constexpr int kPatchSize = 3200;
inline constexpr int kCellSize = 200;
inline constexpr int kCellsPerPatch = 16;
inline constexpr int kMaxCandidates = 8;
inline constexpr int kMaxWalkTriangles = 64;
inline constexpr int kWalkSurfaceKind = 14;

struct TSurf
{
    YOK::Point corners[4]; // clockwise from above; a triangle has no height (INT_MAX) in the fourth z
    int64_t A = 0, B = 0, C = 0;
    GameObject* owner = nullptr;

    bool IsTriangle() const;
    // Edges included.
    bool IsInside(const YOK::Point& p) const;
    // C + (A x + B y) / 10000.
    int64_t HeightAt(int64_t x, int64_t y) const;
};

struct TPatch
{
    int16_t ownerHeights[kCellsPerPatch * kCellsPerPatch] = {};
    int16_t plainHeights[kCellsPerPatch * kCellsPerPatch] = {};
    std::vector<TSurf> polygons;
    std::vector<int32_t> cells;
};

void InitRealm(Realm* realm);
void DoneRealm();
// Unbinds only when bound to this realm (a realm read from a save is bound before the old one goes).
void DoneRealm(const Realm* realm);
void Invalidate(const YOK::Box& box);
void Update();
void UpdatePatch(int column, int row);
void RasterizeVEdge(YOK::Point a, YOK::Point b, int* first, int* last, int, int);
// Standing height at p; owner (may be null) receives the object whose surface won, never one waiting for
// collection. 0 without a realm.
int GetHeight(YOK::Point p, GameObject** owner, bool withWater);
bool DoWalkablesExist(const YOK::Box& box);
// 1 and the hit when the segment from origin along direction meets the standing surface, else 0.
int GetIntersection(D3DXVECTOR3& hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, bool withWater);
// The statistics line; its length (size when it does not fit); nothing and 0 unless n is positive.
int WriteStatistics(int n, char* buffer, unsigned long size);

// For tests and statistics: the patch at a column and row, null when none; the patch grid's size.
const TPatch* GetPatch(int column, int row);
int PatchColumns();
int PatchRows();
bool IsDirty(int column, int row);

} // namespace WalkableSurfaces
} // namespace ZEK

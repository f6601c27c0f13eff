#pragma once

// Meshes of road pieces: a segment is 20 rows of three vertices (left edge, centre, right edge) on the ground
// along its trimmed centre line, bent into the corners of the crossroads it meets; a crossroad is a 3 x 3 grid.

#include "reBounds.h"

#include <cstdint>

namespace QV
{

class RoadSystem;

struct RoadVertex
{
    float pos[3];
    int16_t u;
    int16_t v;
    uint32_t along;  // packed direction along the road
    uint32_t across; // packed direction across the road
};
static_assert(sizeof(RoadVertex) == 24);

inline constexpr int kRoadRows = 20;
inline constexpr int kRoadVertices = 60;
inline constexpr int kCrossVertices = 9;
inline constexpr int kRoadIndices = 228;
inline constexpr int kCrossIndices = 24;

// x to bits 16..23, y to 8..15, z to 0..7, each (c + 1) * 127.5 truncated; components clamped to [-1, 1].
uint32_t PackRoadDirection(float x, float y, float z);

void FillRoadIndices(uint16_t out[kRoadIndices]);
void FillCrossIndices(uint16_t out[kCrossIndices]);

// The entity state index whose pieces may be drawn reversed; -1 without one.
void SetRoadTransitionState(int state);
int GetRoadTransitionState();

// Builds the mesh of slot index into out (60 vertices for a segment, 9 for a crossroad); box and radius get
// the model bounds. The caller holds the road lock.
void BuildRoadMesh(const RoadSystem& roads, int index, RoadVertex* out, AABB& box, float& radius);

} // namespace QV

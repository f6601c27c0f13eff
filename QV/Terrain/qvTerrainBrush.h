#pragma once

// Coloured lines that follow the terrain surface, one unit above the ground.

#include "crPoint.h"

#include <functional>

namespace ZEK
{
class Terrain;
}

namespace QV
{

// Where a brush vertex over p lies (metres): one unit above the ground, p clamped to the world.
void LineVertexPosition(const ZEK::Terrain* terrain, const YOK::Point& p, float out[3]);
// One vertex of a brush line at p (the current realm's terrain; no terrain: height 0).
void DrawLineVertex(const ZEK::Terrain* terrain, const YOK::Point& p);
void RenderTerrainSegment(const YOK::Point& a, const YOK::Point& b, unsigned colour);
void RenderTerrainRect(const YOK::Point& p0, const YOK::Point& p1, const YOK::Point& p2, const YOK::Point& p3,
                       unsigned colour);
// The points a segment walks, in order (what RenderTerrainSegment draws).
void WalkTerrainSegment(const YOK::Point& a, const YOK::Point& b, const std::function<void(const YOK::Point&)>& emit);

} // namespace QV

// Height, normal, water and passability questions and the ray cast; read-only, no locks.

#include "zekTerrain.h"

#include "luaGameLinks.h"
#include "zekGameSession.h"

#include <algorithm>
#include <cmath>

namespace ZEK
{

namespace
{

// Triangle interpolation of a map with sample spacing s and row length w; the point is clamped to the realm.
int Interpolate(const unsigned short* map, int w, int s, int sizeX, int sizeY, int x, int y)
{
    if (map == nullptr || sizeX <= 0 || sizeY <= 0)
        return 0;
    x = std::clamp(x, 0, sizeX - 1);
    y = std::clamp(y, 0, sizeY - 1);
    // Each quad of four samples is split along its diagonal: when fy < fx the value blends s00,
    // s10 and s11, otherwise s00, s01 and s11. For example, s = 200, fx = 150, fy = 50, s00 = 100,
    // s10 = 300 and s11 = 500 give (50*500 + 50*100 + 100*300) / 200 = 300.
    const int cx = x / s, cy = y / s;
    const unsigned fx = unsigned(x % s), fy = unsigned(y % s);
    // Reads the sample to the right of and below the point's cell, so the map must hold one sample
    // past the last clamped cell in each direction.
    const unsigned s00 = map[size_t(cy) * w + cx], s10 = map[size_t(cy) * w + cx + 1];
    const unsigned s01 = map[size_t(cy + 1) * w + cx], s11 = map[size_t(cy + 1) * w + cx + 1];
    const unsigned v = fy < fx ? (fy * s11 + (unsigned(s) - fx) * s00 + (fx - fy) * s10) / unsigned(s)
                               : ((unsigned(s) - fy) * s00 + fx * s11 + (fy - fx) * s01) / unsigned(s);
    return int(static_cast<unsigned short>(v));
}

} // namespace

int Terrain::GetGroundHeight(const YOK::Point& p) const
{
    // Ground height comes from m_visHeights at 200-unit spacing, not from m_heights, which the
    // pass rebuild reads.
    return Interpolate(m_visHeights.empty() ? nullptr : m_visHeights.data(), m_w, 200, m_sizeX, m_sizeY, p.x, p.y);
}

int Terrain::GetWaterHeight(const YOK::Point& p) const
{
    return Interpolate(m_water.empty() ? nullptr : m_water.data(), m_waterW, 800, m_sizeX, m_sizeY, p.x, p.y);
}

int Terrain::GetSurfaceHeight(const YOK::Point& p) const
{
    return std::max(GetGroundHeight(p), GetWaterHeight(p));
}

bool Terrain::IsPointUnderWater(const YOK::Point& p) const
{
    // Water exactly at ground level does not count as under water.
    return GetGroundHeight(p) < GetWaterHeight(p);
}

D3DXVECTOR3 Terrain::GetTerrainNormal(const YOK::Point& p) const
{
    // Uses central differences over 100 units, and scaling by 0.01 makes the x and y parts the
    // drop per unit against z = 1. For example, a drop of 100 from left to right gives (1, 0, 1),
    // normalised to about (0.71, 0, 0.71).
    const int dx = GetGroundHeight(YOK::Point(p.x - 50, p.y)) - GetGroundHeight(YOK::Point(p.x + 50, p.y));
    const int dy = GetGroundHeight(YOK::Point(p.x, p.y - 50)) - GetGroundHeight(YOK::Point(p.x, p.y + 50));
    const D3DXVECTOR3 n(0.01f * float(dx), 0.01f * float(dy), 1.0f);
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &n);
    return out;
}

bool Terrain::IsWaterInRange(const YOK::Point& p, int r) const
{
    if (r <= 0)
        return false;
    // Samples a square of points every 100 units around p and keeps those inside the disc of
    // radius r. The upper edges at p + r are not sampled, and 64-bit coordinates keep the steps
    // from overflowing near the limits of int.
    for (int64_t x = int64_t(p.x) - r; x < int64_t(p.x) + r; x += 100)
        for (int64_t y = int64_t(p.y) - r; y < int64_t(p.y) + r; y += 100)
        {
            const int64_t dx = x - p.x, dy = y - p.y;
            if (dx * dx + dy * dy <= int64_t(r) * r && IsPointUnderWater(YOK::Point(int(x), int(y))))
                return true;
        }
    return false;
}

bool Terrain::IsOceanWater(const YOK::Point& p) const
{
    if (!IsPointUnderWater(p) || m_sizeX <= 0 || m_sizeY <= 0)
        return false;
    return GetOceanWaterPoint(std::clamp(p.x, 0, m_sizeX - 1), std::clamp(p.y, 0, m_sizeY - 1));
}

bool Terrain::IsOceanWaterInRange(const YOK::Point& p, int r) const
{
    if (r <= 0)
        return false;
    // Same sweep as IsWaterInRange, but every 400 units.
    for (int64_t x = int64_t(p.x) - r; x < int64_t(p.x) + r; x += 400)
        for (int64_t y = int64_t(p.y) - r; y < int64_t(p.y) + r; y += 400)
        {
            const int64_t dx = x - p.x, dy = y - p.y;
            if (dx * dx + dy * dy <= int64_t(r) * r && IsOceanWater(YOK::Point(int(x), int(y))))
                return true;
        }
    return false;
}

bool Terrain::IsPassableMaskGrid(int cx, int cy, unsigned mask) const
{
    // Mask bit 1 requires the land pass bit and bit 2 the water pass bit. A mask with both bits
    // requires both, a mask with neither passes everywhere, and negative cells fail any set bit.
    if ((mask & 1) != 0 && (m_grids[GridLandPass] == nullptr || cx < 0 || cy < 0 ||
                            !m_grids[GridLandPass]->GetBit(unsigned(cx), unsigned(cy))))
        return false;
    if ((mask & 2) != 0 && (m_grids[GridWaterPass] == nullptr || cx < 0 || cy < 0 ||
                            !m_grids[GridWaterPass]->GetBit(unsigned(cx), unsigned(cy))))
        return false;
    return true;
}

bool Terrain::IsPassableMask(const YOK::Point& p, unsigned mask) const
{
    // Division truncates toward zero, so points from -49 to 49 all fall in cell 0.
    return IsPassableMaskGrid(p.x / 50, p.y / 50, mask);
}

bool Terrain::IsPassableGrid(int cx, int cy, int pathClass) const
{
    // Only classes 0..6 exist; any other is impassable.
    if (pathClass < 0 || pathClass >= int(m_passClassMasks.size()))
        return false;
    return IsPassableMaskGrid(cx, cy, m_passClassMasks[size_t(pathClass)]);
}

bool Terrain::IsPassable(const YOK::Point& p, int pathClass) const
{
    return IsPassableGrid(p.x / 50, p.y / 50, pathClass);
}

float TGetHeightSimple::operator()(float x, float y) const
{
    const Terrain& t = *terrain;
    // Adding 100 before dividing by 200 picks the nearest height sample instead of interpolating;
    // for example, x = 350 reads sample 2, the one at 400.
    const int sx = std::max(0, std::min(YOK::TruncToInt(x) + 100, t.GetSizeX() - 1));
    const int sy = std::max(0, std::min(YOK::TruncToInt(y) + 100, t.GetSizeY() - 1));
    return float(t.GetHeightMap()[size_t(sy / 200) * t.GetWidth() + sx / 200]);
}

float TGetHeight::operator()(float x, float y) const
{
    return float(terrain->GetGroundHeight(YOK::Point(YOK::TruncToInt(x), YOK::TruncToInt(y))));
}

float TGetHeightSurface::operator()(float x, float y) const
{
    return float(terrain->GetSurfaceHeight(YOK::Point(YOK::TruncToInt(x), YOK::TruncToInt(y))));
}

YOK::EIntersectResult Terrain::GetIntersection(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                               D3DXVECTOR3& hit, int flags) const
{
    if (m_heights.empty())
        return YOK::IntersectNone;
    // Flag 4 takes precedence and uses the nearest sample, flags 1 and 2 together include the
    // water surface, and anything else hits bare ground.
    if ((flags & 4) != 0)
        return GetHeightmapIntersection(hit, TGetHeightSimple{this}, origin, direction, m_sizeX, m_sizeY);
    if ((flags & 3) == 3)
        return GetHeightmapIntersection(hit, TGetHeightSurface{this}, origin, direction, m_sizeX, m_sizeY);
    return GetHeightmapIntersection(hit, TGetHeight{this}, origin, direction, m_sizeX, m_sizeY);
}

void InstallTerrainLinks()
{
    // Returns 0 when there is no session, realm or terrain.
    GetLuaGameLinks().getSurfaceHeight = [](int x, int y) -> int {
        Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
        const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
        return terrain != nullptr ? terrain->GetSurfaceHeight(YOK::Point(x, y)) : 0;
    };
}

} // namespace ZEK

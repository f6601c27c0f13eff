/*
 * Grid walks over the terrain's passability cells. CheckLOS steps from start to end and returns
 * end, or the point where the walk stops being passable; FindPassableSpace casts rays around a
 * position and returns the centre of the best-scored passable run. Points become cells by dividing
 * by kPassCellSize and come back as cell centres without z. The CheckLOS overload without a
 * terrain uses the current one and returns end when there is none.
 */
#include "luaLineOfSight.h"

#include "crMath.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace ZEK
{

namespace
{

bool OnGrid(const Terrain& t, int cx, int cy)
{
    return cx >= 0 && cy >= 0 && cx < t.GetPassW() && cy < t.GetPassH();
}

bool GridBit(const Terrain::HierarchicalBitGrid* g, int cx, int cy)
{
    return g && g->GetBit(unsigned(cx), unsigned(cy));
}

// Integer square root of a² + b² + c².
int Isqrt(int64_t a, int64_t b, int64_t c = 0)
{
    return int(YOK::Sqrt64(uint64_t(a * a) + uint64_t(b * b) + uint64_t(c * c)));
}

} // namespace

YOK::Point CellOf(const YOK::Point& p)
{
    // Division truncates toward zero, so small negative coordinates fall into cell 0; an unset z
    // stays unset.
    return YOK::Point(p.x / kPassCellSize, p.y / kPassCellSize,
                      p.z == YOK::kUnsetZ ? YOK::kUnsetZ : p.z / kPassCellSize);
}

YOK::Point CellCentre(int cx, int cy)
{
    return YOK::Point(cx * kPassCellSize + kPassCellSize / 2, cy * kPassCellSize + kPassCellSize / 2, YOK::kUnsetZ);
}

bool CellPassable(const Terrain& t, int cx, int cy, int pathClass)
{
    return OnGrid(t, cx, cy) && t.IsPassableGrid(cx, cy, pathClass);
}

bool CellPassableOnWater(const Terrain& t, int cx, int cy)
{
    return OnGrid(t, cx, cy) && (GridBit(t.GetWaterPassMap(), cx, cy) ||
                                 GridBit(t.GetGrid(Terrain::GridForcedPassable), cx, cy));
}

YOK::Point CheckLOS(const YOK::Point& start, const YOK::Point& end, int pathClass)
{
    const Terrain* t = CurrentTerrain();
    return t ? CheckLOS(*t, start, end, pathClass) : end;
}

YOK::Point CheckLOS(const Terrain& t, const YOK::Point& start, const YOK::Point& end, int pathClass)
{
    const YOK::Point a = CellOf(start), b = CellOf(end);
    YOK::Point last = a;
    // Records each accepted cell, so after a blocked walk last is the final passable cell, or the
    // start cell if none passed; cells beyond the terrain's size fail.
    auto pass = [&](int cx, int cy)
    {
        const bool ok = cx >= 0 && cy >= 0 && int64_t(cx) * kPassCellSize < t.GetSizeX() &&
                        int64_t(cy) * kPassCellSize < t.GetSizeY() && CellPassable(t, cx, cy, pathClass);
        if (ok)
            last = YOK::Point(cx, cy);
        return ok;
    };
    YOK::Point blocked;
    if (WalkCells(start, end, pass, blocked))
        return end;
    const int64_t dxc = int64_t(b.x) - a.x, dyc = int64_t(b.y) - a.y;
    const int64_t px = start.x, py = start.y, qx = end.x, qy = end.y;
    int64_t x, y;
    // The stop point lies on the start-end line at the centre of last along the axis with more
    // cell steps, the other coordinate interpolated; a zero span keeps the start coordinate.
    if (std::abs(dyc) < std::abs(dxc))
    {
        x = int64_t(last.x) * kPassCellSize + kPassCellSize / 2;
        y = qx == px ? py : py + (qy - py) * (x - px) / (qx - px);
    }
    else
    {
        y = int64_t(last.y) * kPassCellSize + kPassCellSize / 2;
        x = qy == py ? px : px + (qx - px) * (y - py) / (qy - py);
    }
    return YOK::Point(int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                      int(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), YOK::kUnsetZ);
}

int64_t LOSScore(const YOK::Point& object, const YOK::Point& target, const YOK::Point& r)
{
    // Horizontal distance from the object to r, plus 10000 when r lies within 300 of the target.
    const int64_t score = Isqrt(int64_t(object.x) - r.x, int64_t(object.y) - r.y);
    return score + (Isqrt(int64_t(target.x) - r.x, int64_t(target.y) - r.y) < 300 ? 10000 : 0);
}

YOK::Point FindPassableSpace(const Terrain& t, const YOK::Point& pos, int radius, int step, int window,
                             int pathClass, std::vector<PassableRay>* out)
{
    const YOK::Point s = CellOf(pos);
    const int64_t r = radius / kPassCellSize;
    // Rounds up: step 45 gives 8 rays, step 50 gives 8 as well, the last at 350 degrees.
    const int n = (360 + step - 1) / step;
    std::vector<PassableRay> rays(static_cast<size_t>(n));
    const int w = t.GetPassW(), h = t.GetPassH();
    for (int i = 0; i < n; ++i)
    {
        int sine = 0, cosine = 0;
        YOK::SinCos(i * step, sine, cosine);
        // sine and cosine are scaled by 4096, so the end cell lies radius / kPassCellSize cells
        // from the start.
        const int64_t ex = s.x + cosine * r / 4096, ey = s.y + sine * r / 4096;
        const YOK::Point end(int(std::clamp<int64_t>(ex, INT32_MIN, INT32_MAX)),
                             int(std::clamp<int64_t>(ey, INT32_MIN, INT32_MAX)));
        bool inRun = false, done = false;
        YOK::Point first, last, stop;
        // Tracks only the first run of passable cells: stop becomes the first blocked cell after
        // it.
        auto visit = [&](const YOK::Point& c)
        {
            const bool ok = CellPassable(t, c.x, c.y, pathClass);
            if (!inRun && ok)
            {
                inRun = true;
                first = last = c;
            }
            else if (inRun && ok)
                last = c;
            else if (inRun)
            {
                stop = c;
                done = true;
            }
        };
        // An off-grid start never passes.
        visit(YOK::Point(s.x, s.y));
        if (!(end.x == s.x && end.y == s.y))
        {
            YOK::LineRasterizer walk(YOK::Point(s.x, s.y), end);
            YOK::Point c;
            while (!done && walk.GetNextPt(c))
            {
                // The walk ends one cell from the low edges and three from the high ones.
                if (c.x < 1 || c.y < 1 || c.x > w - 3 || c.y > h - 3)
                    break;
                visit(c);
            }
        }
        // A run reaching the ray's end stops at its last cell.
        if (inRun && !done)
            stop = last;
        PassableRay& ray = rays[size_t(i)];
        if (inRun)
        {
            // The ray keeps the run's midpoint and its length in cells, measured to the blocking
            // cell when there is one.
            ray.x = int((int64_t(first.x) + stop.x) / 2);
            ray.y = int((int64_t(first.y) + stop.y) / 2);
            ray.length = Isqrt(int64_t(first.x) - stop.x, int64_t(first.y) - stop.y);
            ray.found = true;
        }
    }

    // Each ray weighs k, each of its 2(k - 1) neighbours 1: k * len(j) - len(j) plus the window sum of 2k - 1
    // rays around j, which may wrap the circle more than once. Windows below one step leave each ray alone.
    const int64_t k = std::max(1, window / step);
    std::vector<int64_t> prefix(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        prefix[size_t(i) + 1] = prefix[size_t(i)] + rays[size_t(i)].length;
    const int64_t total = prefix[size_t(n)];
    auto rangeSum = [&](int64_t from, int64_t count) // count < n, from taken modulo n
    {
        // Example with n 8: from -1 and count 3 give rays 7, 0 and 1 by wrapping.
        from = ((from % n) + n) % n;
        if (from + count <= n)
            return prefix[size_t(from + count)] - prefix[size_t(from)];
        return total - prefix[size_t(from)] + prefix[size_t(from + count - n)];
    };
    const int64_t span = 2 * k - 1;
    int best = -1;
    int64_t bestScore = 0;
    for (int j = 0; j < n; ++j)
    {
        const int64_t len = rays[size_t(j)].length;
        // Example: n 8, step 45 and window 90 give k 2 and span 3, so the score is 2·len(j) +
        // len(j-1) + len(j+1).
        const int64_t score = (k - 1) * len + (span / n) * total + rangeSum(j - (k - 1), span % n);
        // Only found rays compete and the score must exceed 0; ties keep the earlier ray.
        if (rays[size_t(j)].found && score > bestScore)
        {
            bestScore = score;
            best = j;
        }
    }
    if (out)
        *out = rays;
    // No ray chosen: the centre of cell (-1, -1) is returned.
    if (best < 0)
        return CellCentre(-1, -1);
    return CellCentre(rays[size_t(best)].x, rays[size_t(best)].y);
}

} // namespace ZEK

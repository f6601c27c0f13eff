// Pass grids from heights, water, walkable surfaces and the forced grids; water depth and deep water; the
// guard ring; water floods that follow terrain operations.
#include "crMath.h"
#include "dtBitGrid.h"
#include "luaVars.h"
#include "zekGameObject.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <vector>

namespace ZEK
{

// Tuning values read through Lua under these names; RebuildLimits and WaterPassDepth copy them
// once on first use, so they must be set before the first pass rebuild or water pass.
LuaInt MaxPassableTerrainSlope("const.MaxPassableTerrainSlope", 0);
LuaInt MaxPassableWaterDepth("const.MaxPassableWaterDepth", 0);
LuaInt MaxPassableHeightDiff("const.MaxPassableHeightDiff", 60);

namespace
{

// Size of one pass cell in world units: pass cell (x, y) starts at (x*50, y*50), and four pass
// cells span one 200-unit height sample.
constexpr int kPass = 50;
// Size of one water cell in world units, so one water cell holds 16 by 16 pass cells (800 / 50).
constexpr int kWaterCell = 800;

struct PassLimits
{
    int slope;     // largest height difference over one 200-unit height cell
    int depth;     // wading depth
    int heightDiff; // height step on walkable objects
};

// Fixed at the first rebuild: later changes of the variables do not reach it.
const PassLimits& RebuildLimits()
{
    // The clamp to 0..80 degrees keeps the angle short of vertical, and 200 * s / c turns it into
    // the height rise allowed over one 200-unit cell. For example, 45 degrees gives s == c and a
    // limit of 200, and the default of 0 degrees allows only flat ground.
    static const PassLimits limits = [] {
        const int degrees = std::clamp(int(MaxPassableTerrainSlope), 0, 80);
        int s = 0, c = 4096;
        YOK::SinCos(degrees, s, c);
        return PassLimits{c != 0 ? 200 * s / c : 0, int(MaxPassableWaterDepth), int(MaxPassableHeightDiff)};
    }();
    return limits;
}

// Read once on its first call, apart from RebuildLimits, which copies the same variable on its own
// first call.
int WaterPassDepth()
{
    static const int depth = int(MaxPassableWaterDepth);
    return depth;
}

// A missing grid reads as unset, so an absent optional grid such as a forced one has no effect.
bool Bit(const Terrain::HierarchicalBitGrid* grid, int x, int y)
{
    return grid != nullptr && grid->GetBit(unsigned(x), unsigned(y));
}

// Per row, and then per window of 32 cells, whether walkable surfaces may stand there.
class WalkWindows
{
  public:
    // m_row asks once whether any walkable surface lies in the row's band, which is one pass cell
    // wider than left..right on every side; when that is false, or use is false, Walk makes no
    // further surface queries for the row.
    WalkWindows(bool use, int y, int left, int right) : m_y(y)
    {
        m_row = use && WalkableSurfaces::DoWalkablesExist(YOK::Box(YOK::Point(left * kPass - kPass, y * kPass - kPass, 0),
                                                                   YOK::Point(right * kPass + kPass, y * kPass + kPass, 0)));
    }
    // For cells taken left to right from first.
    bool Walk(int x, int first)
    {
        if (!m_row)
            return false;
        // Walk must see every x in order from first, because the window is refreshed only when x -
        // first is a multiple of 32 and skipped cells would leave a stale answer. The window box
        // runs from one cell left of x to x*50 + 1600, the right edge of cell x+31.
        if ((x - first) % 32 == 0)
            m_window = WalkableSurfaces::DoWalkablesExist(
                YOK::Box(YOK::Point(x * kPass - kPass, m_y * kPass - kPass, 0),
                         YOK::Point(x * kPass + 1600, m_y * kPass + kPass, 0)));
        return m_window;
    }

  private:
    int m_y;
    bool m_row = false;
    bool m_window = false;
};

} // namespace

// Takes pass-cell coordinates and divides them by 16 to reach the water cell holding them. Only
// the upper side is clamped, so the last water column and row also serve pass cells beyond the
// water map. Returns 0 when there is no water map.
int Terrain::WaterSample(int x, int y) const
{
    if (m_water.empty() || m_waterW <= 0 || m_waterH <= 0)
        return 0;
    const int wx = std::min(x / 16, m_waterW - 1), wy = std::min(y / 16, m_waterH - 1);
    return m_water[size_t(wy) * size_t(m_waterW) + size_t(wx)];
}

// Recomputes the land, road, gate and water pass grids for the pass cells under box in two sweeps.
// The first resets every row to its defaults; the second tests each cell against walkable surfaces
// or the height map and clears impassable runs in land.
void Terrain::RebuildPassability(const YOK::Box& box, bool useWalkables)
{
    const PassLimits& limits = RebuildLimits();
    // The box grows by one pass cell on each side, and [x0, x1) is kept off column 0 and the last
    // column, which the guard ring owns. For example, box x 1000..2000 gives cells 19..40.
    const int x0 = std::max(1, (box.min.x - kPass) / kPass), x1 = std::min((box.max.x + kPass) / kPass, m_passW - 1);
    const int y0 = std::max(1, (box.min.y - kPass) / kPass), y1 = std::min((box.max.y + kPass) / kPass, m_passH - 1);
    HierarchicalBitGrid* land = m_grids[GridLandPass];
    if (x0 >= x1 || y0 >= y1 || land == nullptr || m_heights.empty())
        return;
    HierarchicalBitGrid* road = m_grids[GridRoad];
    HierarchicalBitGrid* gate = m_grids[GridGate];
    HierarchicalBitGrid* water = m_grids[GridWaterPass];
    const HierarchicalBitGrid* deep = m_grids[GridDeepWater];
    const HierarchicalBitGrid* forcedPass = m_grids[GridForcedPassable];
    const HierarchicalBitGrid* forcedImpass = m_grids[GridForcedImpassable];
    for (int y = y0; y < y1; ++y)
    {
        // Land starts passable and the second sweep only clears it; road and water pass start
        // cleared and only gain bits.
        land->WriteLine(true, unsigned(x0), unsigned(x1 - 1), unsigned(y));
        if (road != nullptr)
            road->WriteLine(false, unsigned(x0), unsigned(x1 - 1), unsigned(y));
        // Gate bits are cleared only on rebuilds without walkables, and nothing in this method
        // sets them again.
        if (gate != nullptr && !useWalkables)
            gate->WriteLine(false, unsigned(x0), unsigned(x1 - 1), unsigned(y));
        if (water != nullptr)
        {
            // Water pass here is only deep water or forced passable cells, and nothing later in
            // this method clears these bits.
            water->WriteLine(false, unsigned(x0), unsigned(x1 - 1), unsigned(y));
            for (int x = x0; x < x1; ++x)
                if (Bit(deep, x, y) || Bit(forcedPass, x, y))
                    water->SetBit(true, unsigned(x), unsigned(y));
        }
    }
    const int W = m_w;
    // Reads one vertex of the height map, whose rows are m_w samples long, with one vertex per
    // four pass cells.
    auto height = [&](int vx, int vy) { return m_heights[size_t(vy) * size_t(W) + size_t(vx)]; };
    for (int y = y0; y < y1; ++y)
    {
        // Built per row, because both its row answer and its 32-cell windows depend on y and on
        // visiting x in order.
        WalkWindows windows(useWalkables, y, x0, x1);
        // runStart is the first cell of the current impassable run, or -1 when there is none.
        // closeRun clears [runStart, end) in land as one line for runs longer than three cells,
        // and bit by bit otherwise.
        int runStart = -1;
        auto closeRun = [&](int end) {
            if (runStart < 0)
                return;
            if (end - runStart > 3)
                land->WriteLine(false, unsigned(runStart), unsigned(end - 1), unsigned(y));
            else
                for (int x = runStart; x < end; ++x)
                    land->SetBit(false, unsigned(x), unsigned(y));
            runStart = -1;
        };
        for (int x = x0; x < x1; ++x)
        {
            bool passable;
            const int sample = WaterSample(x, y);
            if (windows.Walk(x, x0))
            {
                // c is the cell centre, 25 units in from the corner, and its height is the
                // reference for the nine samples below.
                const YOK::Point c(x * kPass + 25, y * kPass + 25);
                GameObject* owner = nullptr;
                const int hc = WalkableSurfaces::GetHeight(c, &owner, false);
                // J halves the height differences measured on an object whose angle is not a
                // multiple of 90. With J = 2000, a 60-unit step counts as (60 * 1000) / 2000 = 30
                // against the slope limit.
                const int64_t J = owner != nullptr && owner->GetAngle() % 90 != 0 ? 2000 : 1000;
                int64_t S = 0;
                // S is the largest scaled difference between the centre and the 3x3 samples 50
                // units apart around it, the centre itself included.
                for (int dy = -kPass; dy <= kPass; dy += kPass)
                    for (int dx = -kPass; dx <= kPass; dx += kPass)
                    {
                        const int h = WalkableSurfaces::GetHeight(YOK::Point(c.x + dx, c.y + dy), nullptr, false);
                        S = std::max<int64_t>(S, std::llabs((int64_t(h) - hc) * 1000 / J));
                    }
                GameObject* owner2 = nullptr;
                // The water test uses the height at the cell's corner, the same point
                // CalcWaterPass tests for walkable cells.
                const int hk = WalkableSurfaces::GetHeight(YOK::Point(x * kPass, y * kPass), &owner2, false);
                passable = S <= limits.slope && int64_t(hk) + limits.depth >= sample;
                // A surface owner at the corner marks the cell as road.
                if (owner2 != nullptr)
                {
                    if (road != nullptr)
                        road->SetBit(true, unsigned(x), unsigned(y));
                    passable = passable && S > limits.heightDiff;
                }
            }
            else
            {
                // The cell picks one triangle of its height quad by comparing x % 4 with y % 4,
                // and reads the vertices one step right and below. For example, x = 9, y = 6 gives
                // vertex (2, 1) and, since 1 < 2, vertices (2, 2) and (3, 2).
                const int vx = x / 4, vy = y / 4;
                const uint16_t h0 = height(vx, vy);
                uint16_t h1, h2;
                if (x % 4 < y % 4)
                {
                    h1 = height(vx, vy + 1);
                    h2 = height(vx + 1, vy + 1);
                }
                else
                {
                    h1 = height(vx + 1, vy);
                    h2 = height(vx + 1, vy + 1);
                }
                const uint16_t hi = std::max({h0, h1, h2}), lo = std::min({h0, h1, h2});
                // The slope test is the spread of the triangle's three heights, while the water
                // test uses only h0.
                passable = uint16_t(hi - lo) <= uint16_t(limits.slope) && int(h0) + limits.depth >= sample;
            }
            // Forced impassable is applied before forced passable, so a cell set in both grids
            // ends up passable.
            if (Bit(forcedImpass, x, y))
                passable = false;
            if (Bit(forcedPass, x, y))
                passable = true;
            if (!passable)
            {
                if (runStart < 0)
                    runStart = x;
            }
            else
                closeRun(x);
        }
        // Flushes a run that reaches the end of the row.
        closeRun(x1);
    }
    // Grids are compacted only after a rebuild of exactly the whole map, never after a partial
    // update.
    if (box.min.x == 0 && box.min.y == 0 && box.max.x == m_sizeX && box.max.y == m_sizeY)
        for (Grid g : {GridLandPass, GridForcedImpassable, GridForcedPassable, GridWaterPass, GridDeepWater, GridGate,
                       GridRoad, GridOcean})
            if (m_grids[g] != nullptr)
                m_grids[g]->Compact();
}

// Marks the interior cells where water stands deeper than the passable depth. Every interior cell
// is set first, then cleared where ground plus depth reaches the water sample.
void Terrain::CalcWaterPass(bool useWalkables)
{
    HierarchicalBitGrid* depthGrid = m_grids[GridWaterDepth];
    if (m_passH <= 2 || depthGrid == nullptr || m_heights.empty())
        return;
    const int depth = WaterPassDepth();
    for (int y = 1; y <= m_passH - 2; ++y)
        depthGrid->WriteLine(true, 1, unsigned(m_passW - 2), unsigned(y));
    for (int y = 1; y <= m_passH - 2; ++y)
    {
        // The row's band spans the whole width.
        WalkWindows windows(useWalkables, y, 1, m_passW - 1);
        for (int x = 1; x <= m_passW - 2; ++x)
        {
            const int sample = WaterSample(x, y);
            bool dry;
            // Walkable cells use the surface height at the cell's corner; other cells use the
            // height vertex at (x/4, y/4) without interpolation.
            if (windows.Walk(x, 1))
            {
                GameObject* owner = nullptr;
                const int g = WalkableSurfaces::GetHeight(YOK::Point(x * kPass, y * kPass), &owner, false);
                dry = int64_t(g) + depth >= sample;
            }
            else
            {
                const uint16_t g = m_heights[size_t(y / 4) * size_t(m_w) + size_t(x / 4)];
                dry = uint16_t(g + uint16_t(depth)) >= uint16_t(sample);
            }
            if (dry)
                depthGrid->SetBit(false, unsigned(x), unsigned(y));
        }
    }
    // Compacted on every call, since each call rewrites the whole interior.
    depthGrid->Compact();
}

// Copies the depth grid into the deep water grid over the interior, then clears a disc of radius
// distance cells around every shore cell. Deep water is thus left only where a cell lies at least
// that far from any cell outside the depth grid.
void Terrain::CalcDeepWaterPass(int distance)
{
    const HierarchicalBitGrid* depthGrid = m_grids[GridWaterDepth];
    HierarchicalBitGrid* deep = m_grids[GridDeepWater];
    if (depthGrid == nullptr || deep == nullptr)
        return;
    std::vector<std::pair<int, int>> shore;
    shore.reserve(16192);
    for (int y = 1; y <= m_passH - 2; ++y)
        for (int x = 1; x <= m_passW - 2; ++x)
        {
            if (!Bit(depthGrid, x, y))
            {
                deep->SetBit(false, unsigned(x), unsigned(y));
                continue;
            }
            deep->SetBit(true, unsigned(x), unsigned(y));
            // A shore cell is a depth cell with at least one of its four neighbours unset;
            // neighbours on the outer ring count by whatever the depth grid holds there.
            if (!Bit(depthGrid, x - 1, y) || !Bit(depthGrid, x + 1, y) || !Bit(depthGrid, x, y - 1) ||
                !Bit(depthGrid, x, y + 1))
                shore.emplace_back(x, y);
        }
    // With no distance, deep water equals the depth grid over the interior.
    if (distance <= 0)
        return;
    // A disc wider than the map's diagonal clears all of it already.
    distance = std::min(distance, m_passW + m_passH);
    // half[i] is the half width of the disc row i rows from its centre, sqrt(distance² - i²). For
    // example, distance 5 and i = 3 give 4, so columns x-4..x+4 are cleared.
    std::vector<int> half(static_cast<size_t>(distance), 0);
    for (int i = 0; i < distance; ++i)
        half[size_t(i)] = int(YOK::Sqrt(unsigned(int64_t(distance) * distance - int64_t(i) * i)));
    for (const auto& [x, y] : shore)
        for (int i = 0; i < distance; ++i)
        {
            const int a = std::max(0, x - half[size_t(i)]), b = std::min(x + half[size_t(i)], m_passW - 1);
            // Rows y - i and y + i are cleared together, and the centre row (i = 0) is written
            // once.
            if (y - i > 0)
                deep->WriteLine(false, unsigned(a), unsigned(b), unsigned(y - i));
            if (i > 0 && y + i < m_passH)
                deep->WriteLine(false, unsigned(a), unsigned(b), unsigned(y + i));
        }
}

// Clears the outermost rows and columns of the land pass, water pass and water depth grids.
// RebuildPassability and CalcWaterPass write only interior cells of these grids, so the ring stays
// cleared after them.
void Terrain::CreateImpassableGuardingArea()
{
    if (m_passW <= 0 || m_passH <= 0)
        return;
    for (Grid g : {GridLandPass, GridWaterPass, GridWaterDepth})
    {
        HierarchicalBitGrid* grid = m_grids[g];
        if (grid == nullptr)
            continue;
        for (int y = 0; y < m_passH; ++y)
        {
            grid->SetBit(false, 0, unsigned(y));
            grid->SetBit(false, unsigned(m_passW - 1), unsigned(y));
        }
        grid->WriteLine(false, 0, unsigned(m_passW - 1), 0);
        grid->WriteLine(false, 0, unsigned(m_passW - 1), unsigned(m_passH - 1));
    }
}

// Drains the connected water that shares the level at p: a breadth-first flood over four
// neighbours inside limit sets those cells to 0, counts them and returns their bounds, in world
// units, in out.
int Terrain::RemoveWater(const YOK::Point& p, YOK::Box& out, YOK::Box limit)
{
    if (m_water.empty())
        return 0;
    auto toCells = [](int v) { return v == YOK::kUnsetZ ? v : v / kWaterCell; };
    // An empty limit means the whole water map; otherwise limit comes in world units and is turned
    // into water cells, with kUnsetZ passed through and max exclusive.
    if (limit.IsEmpty())
        limit = YOK::Box(YOK::Point(0, 0, limit.min.z), YOK::Point(m_waterW, m_waterH, limit.max.z));
    else
        limit = YOK::Box(YOK::Point(toCells(limit.min.x), toCells(limit.min.y), toCells(limit.min.z)),
                         YOK::Point(toCells(limit.max.x), toCells(limit.max.y), toCells(limit.max.z)));
    // A limit past the water map stays inside it.
    limit.min.x = std::max(limit.min.x, 0);
    limit.min.y = std::max(limit.min.y, 0);
    limit.max.x = std::min(limit.max.x, m_waterW);
    limit.max.y = std::min(limit.max.y, m_waterH);
    // For example, p = (1700, 900) starts at water cell (2, 1).
    const int sx = p.x / kWaterCell, sy = p.y / kWaterCell;
    auto inside = [&](int x, int y) { return x >= limit.min.x && x < limit.max.x && y >= limit.min.y && y < limit.max.y; };
    if (!inside(sx, sy))
        return 0;
    auto at = [&](int x, int y) -> unsigned short& { return m_water[size_t(y) * size_t(m_waterW) + size_t(x)]; };
    // out always holds at least the seed cell, so a dry seed returns its 800 by 800 square with a
    // count of 0.
    YOK::Box cells(YOK::Point(sx, sy, YOK::kUnsetZ), YOK::Point(sx + 1, sy + 1, YOK::kUnsetZ));
    const unsigned short level = at(sx, sy);
    int count = 0;
    if (level != 0)
    {
        std::deque<std::pair<int, int>> queue{{sx, sy}};
        while (!queue.empty())
        {
            const auto [x, y] = queue.front();
            queue.pop_front();
            // A cell can be queued more than once; it is cleared on its first pop and skipped on
            // later ones.
            if (at(x, y) == 0)
                continue;
            at(x, y) = 0;
            cells.Extend(YOK::Box(YOK::Point(x, y, YOK::kUnsetZ), YOK::Point(x + 1, y + 1, YOK::kUnsetZ)));
            ++count;
            const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            // Only neighbours at exactly the seed level carry the flood, so a neighbour at another
            // level, 0 included, stops it.
            for (const auto& n : around)
                if (inside(n[0], n[1]) && at(n[0], n[1]) == level)
                    queue.emplace_back(n[0], n[1]);
        }
    }
    out = YOK::Box(YOK::Point(cells.min.x * kWaterCell, cells.min.y * kWaterCell, cells.min.z),
                   YOK::Point(cells.max.x * kWaterCell, cells.max.y * kWaterCell, cells.max.z));
    return count;
}

// Handles one neighbour of a flooded cell. It returns true when the ground at the cell's corner is
// below level, so the caller queues it; otherwise the cell is a bank cell that takes the level
// without spreading further. A visited cell returns false at once.
bool Terrain::ProcessAddWater(const YOK::Point& cell, unsigned short level, YOK::BitGrid& visited, int& count)
{
    if (visited.Get(cell.x, cell.y))
        return false;
    const YOK::Point p(std::clamp(cell.x * kWaterCell, 0, std::max(m_sizeX - 1, 0)),
                       std::clamp(cell.y * kWaterCell, 0, std::max(m_sizeY - 1, 0)));
    // The ground test comes before any write, so a cell that will be flooded is left for the
    // caller to set when it is popped.
    if (GetGroundHeight(p) < int(level))
        return true;
    unsigned short& value = m_water[size_t(cell.y) * size_t(m_waterW) + size_t(cell.x)];
    if (value != level)
    {
        value = level;
        visited.Set(cell.x, cell.y, true);
        ++count;
    }
    return false;
}

// Fills water to level from the water cell under p, spreading through side neighbours whose ground
// is below level and raising side and corner bank cells to level too. Returns the number of cells
// written, with their bounds in world units in out.
int Terrain::AddWater(const YOK::Point& p, YOK::Box& out, int limit, unsigned short level)
{
    const int sx = p.x / kWaterCell, sy = p.y / kWaterCell;
    const YOK::Point clamped(std::clamp(p.x, 0, std::max(m_sizeX - 1, 0)), std::clamp(p.y, 0, std::max(m_sizeY - 1, 0)));
    const bool seedInside = !m_water.empty() && sx >= 0 && sy >= 0 && sx < m_waterW && sy < m_waterH;
    // No fill happens when p is outside the water map or its ground is above level; out is then
    // the empty box at the seed cell's corner, with z rounded down to a multiple of 800.
    if (!seedInside || GetGroundHeight(clamped) > int(level))
    {
        const int z = p.z == YOK::kUnsetZ ? p.z : p.z / kWaterCell * kWaterCell;
        const YOK::Point corner(sx * kWaterCell, sy * kWaterCell, z);
        out = YOK::Box(corner, corner);
        return 0;
    }
    YOK::BitGrid visited(YOK::Point(m_waterW, m_waterH), true);
    std::deque<YOK::Point> queue{YOK::Point(sx, sy)};
    int count = 0;
    auto at = [&](const YOK::Point& c) -> unsigned short& { return m_water[size_t(c.y) * size_t(m_waterW) + size_t(c.x)]; };
    // limit caps the written cells, but it is checked once per popped cell, so bank cells written
    // during the last pop can take count past it.
    while (!queue.empty() && count < limit)
    {
        const YOK::Point c = queue.front();
        queue.pop_front();
        // The seed is always processed, even when it already holds level, so the flood can start;
        // other cells already at level are skipped.
        const bool seed = c.x == sx && c.y == sy;
        if (at(c) == level && !seed)
            continue;
        at(c) = level;
        visited.Set(c.x, c.y, true);
        ++count;
        const YOK::Point sides[4] = {{c.x - 1, c.y}, {c.x + 1, c.y}, {c.x, c.y - 1}, {c.x, c.y + 1}};
        for (const YOK::Point& n : sides)
            if (ProcessAddWater(n, level, visited, count))
            {
                // Marked visited before queueing, so ProcessAddWater returns false for it later
                // and it is never queued twice.
                visited.Set(n.x, n.y, true);
                queue.push_back(n);
            }
        // Corner neighbours are only raised as banks and never queued, so the flood spreads
        // through side contacts only.
        const YOK::Point corners[4] = {{c.x - 1, c.y - 1}, {c.x - 1, c.y + 1}, {c.x + 1, c.y - 1}, {c.x + 1, c.y + 1}};
        for (const YOK::Point& n : corners)
            ProcessAddWater(n, level, visited, count);
    }
    const YOK::Box b = visited.GetBounds();
    auto scale = [](int v) { return v == YOK::kUnsetZ ? v : v * kWaterCell; };
    out = YOK::Box(YOK::Point(scale(b.min.x), scale(b.min.y), scale(b.min.z)),
                   YOK::Point(scale(b.max.x), scale(b.max.y), scale(b.max.z)));
    return count;
}

// Runs a terrain operation and then refills the water that stood in box. Each wet water cell is
// recorded with its level before the operation, and after it every recorded cell is refilled by
// AddWater with a limit of the whole water map, so water spreads into ground the operation
// lowered. box grows to cover every refilled area.
void Terrain::ApplyOperationAndWaterChanges(TTerrainOperation* op, YOK::Box& box)
{
    struct Record
    {
        uint32_t column, row;
        int32_t height;
        uint16_t level;
    };
    std::vector<Record> records;
    if (!m_water.empty())
    {
        // Cell ranges are inclusive at both ends and clamped to the water map.
        const int c0 = std::max(box.min.x / kWaterCell, 0), c1 = std::min(box.max.x / kWaterCell, m_waterW - 1);
        const int r0 = std::max(box.min.y / kWaterCell, 0), r1 = std::min(box.max.y / kWaterCell, m_waterH - 1);
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r)
                if (const unsigned short level = m_water[size_t(r) * size_t(m_waterW) + size_t(c)])
                    records.push_back({uint32_t(c), uint32_t(r), YOK::kUnsetZ, level});
    }
    if (op != nullptr)
        (*op)();
    YOK::Box result = box;
    for (const Record& r : records)
    {
        YOK::Box area;
        // Seeded at each cell's corner; a cell whose ground now lies above its old level is left
        // as it was, and only its corner is added to the box.
        AddWater(YOK::Point(int(r.column) * kWaterCell, int(r.row) * kWaterCell, YOK::kUnsetZ), area,
                 m_waterW * m_waterH, r.level);
        result.Extend(area);
    }
    box = result;
}

} // namespace ZEK

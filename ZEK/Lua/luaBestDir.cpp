/*
 * Binds the resumable edge search to scripts and runs it. The constructor builds a byte grid of
 * open cells from the terrain pass map, closes the start cell and a ring of cells around the
 * rectangle, and turns each direction into an offset from the start. Process takes cells from the
 * front of the queue in breadth-first order. It scores each cell lying on a rectangle edge against
 * every direction and stops after budget cells, so the search resumes on the next call. Scripts
 * create a worker with l_BestDirToRectEdges, a userdata holding a pointer with the kMeta
 * metatable. They call l_BestDirProcess until it reports true, and l_BestDirGc deletes the worker.
 */
#include "luaBestDir.h"

#include "LuaCTypes.h"
#include "crRotation.h"
#include "luaError.h"
#include "luaLineOfSight.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
const char* const kMeta = "ZEK.BestDirToRectEdges";
}

BestDirToRectEdges::BestDirToRectEdges(const Terrain& t, const YOK::Point& start, const YOK::Box& box,
                                       const std::vector<YOK::Point>& directions, int weight, int budget)
    : m_w(t.GetPassW()), m_h(t.GetPassH()), m_weight(weight), m_budget(budget)
{
    // Negative grid sizes are clamped to zero before multiplying, and the product is taken in
    // size_t.
    m_open.assign(size_t(std::max(m_w, 0)) * size_t(std::max(m_h, 0)), 0);
    for (int y = 0; y < m_h; ++y)
        for (int x = 0; x < m_w; ++x)
        {
            // The forced-impassable map may be null, in which case only water passability decides.
            const auto* forced = t.GetForcedImpassableMap();
            m_open[size_t(y) * size_t(m_w) + size_t(x)] =
                CellPassableOnWater(t, x, y) || (forced && forced->GetBit(unsigned(x), unsigned(y)));
        }
    // Coordinates become cell indices through division by kPassCellSize. The limits are clamped to
    // 1 and w-2 (or h-2), so the ring at min-1 and max+1 always falls inside the grid. Example: a
    // box starting at cell 0 gets xMin 1, and the ring sits on column 0.
    m_xMin = std::max(1, box.min.x / kPassCellSize);
    m_xMax = std::min(m_w - 2, box.max.x / kPassCellSize);
    m_yMin = std::max(1, box.min.y / kPassCellSize);
    m_yMax = std::min(m_h - 2, box.max.y / kPassCellSize);
    m_sx = start.x / kPassCellSize;
    m_sy = start.y / kPassCellSize;
    // The start is queued and closed first, so it is searched once even if it lies on the ring.
    m_queue.emplace_back(m_sx, m_sy);
    Close(m_sx, m_sy);
    // The closed ring separates the rectangle's inside from the outside, so the search stays on
    // the start's side of it.
    for (int i = m_xMin - 1; i <= m_xMax + 1; ++i)
    {
        Close(i, m_yMin - 1);
        Close(i, m_yMax + 1);
    }
    for (int j = m_yMin - 1; j <= m_yMax + 1; ++j)
    {
        Close(m_xMin - 1, j);
        Close(m_xMax + 1, j);
    }
    for (const YOK::Point& d : directions)
    {
        // The offset keeps a height only when both the direction and the start have one. The
        // differences are taken in 64 bits before narrowing.
        const bool ground = d.z == YOK::kUnsetZ || start.z == YOK::kUnsetZ;
        m_dirs.push_back(YOK::Point(int(int64_t(d.x) - start.x), int(int64_t(d.y) - start.y),
                                    ground ? YOK::kUnsetZ : int(int64_t(d.z) - start.z)));
        // INT_MAX means no edge cell has been scored for this direction yet. Until one is, the
        // best point stays (0, 0) with no height.
        m_bestCost.push_back(INT_MAX);
        m_best.push_back(YOK::Point(0, 0, YOK::kUnsetZ));
    }
}

bool BestDirToRectEdges::IsOpen(int x, int y) const
{
    return x >= 0 && y >= 0 && x < m_w && y < m_h && m_open[size_t(y) * size_t(m_w) + size_t(x)];
}

void BestDirToRectEdges::Close(int x, int y)
{
    if (x >= 0 && y >= 0 && x < m_w && y < m_h)
        m_open[size_t(y) * size_t(m_w) + size_t(x)] = 0;
}

bool BestDirToRectEdges::Process()
{
    int done = 0;
    while (!m_queue.empty())
    {
        // The count is per call, and the queue persists between calls. A budget of zero or less
        // returns false at once without taking any cell.
        if (done++ >= m_budget)
            return false;
        const auto [x, y] = m_queue.front();
        if (x == m_xMin || x == m_xMax || y == m_yMin || y == m_yMax)
        {
            const YOK::Point o(x - m_sx, y - m_sy, YOK::kUnsetZ);
            const int64_t d = std::abs(int64_t(o.x)) + std::abs(int64_t(o.y));
            // d is the Manhattan distance from the start, and m_level is the number of search
            // steps taken to reach this cell. detour is the percentage by which the path is longer
            // than d. Example: level 12 and d 10 give (12-10)*100/10 = 20, and weight 50 then adds
            // 50*20/100 = 10 to the angle.
            const int64_t detour = d == 0 ? 0 : (int64_t(m_level) - d) * 100 / d;
            for (size_t j = 0; j < m_dirs.size(); ++j)
            {
                const int64_t cost = int64_t(m_weight) * detour / 100 + YOK::GetAngle(m_dirs[j], o, false);
                // Only a strictly lower cost replaces the stored best, so on a tie the cell
                // reached first keeps its place.
                if (cost < m_bestCost[j])
                {
                    m_bestCost[j] = int(std::max<int64_t>(cost, INT_MIN));
                    // The stored point is the cell's corner in world units, with no height.
                    m_best[j] = YOK::Point(x * kPassCellSize, y * kPassCellSize, YOK::kUnsetZ);
                }
            }
        }
        m_queue.pop_front();
        const int nx[4] = {x + 1, x - 1, x, x};
        const int ny[4] = {y, y, y + 1, y - 1};
        for (int k = 0; k < 4; ++k)
            if (IsOpen(nx[k], ny[k]))
            {
                m_queue.emplace_back(nx[k], ny[k]);
                // A cell is closed when it is queued, so no cell enters the queue twice.
                Close(nx[k], ny[k]);
            }
        // m_levelRemaining counts the cells left at the current depth. When it reaches zero,
        // everything now in the queue lies one step further out. Example: the start is popped and
        // queues 3 neighbours, which gives level 1 with 3 cells remaining.
        if (--m_levelRemaining == 0)
        {
            ++m_level;
            m_levelRemaining = int(m_queue.size());
        }
    }
    return true;
}

namespace
{

// The worker slot of the userdata at index 1, raising the script argument error for any other value.
BestDirToRectEdges** CheckWorker(lua_State* L)
{
    void* p = lua_touserdata(L, 1);
    // lua_getmetatable pushes a value only when it succeeds, so the two pops belong to that branch
    // only. The metatable is compared raw with the one registered under kMeta.
    if (p && lua_getmetatable(L, 1))
    {
        lua_getfield(L, LUA_REGISTRYINDEX, kMeta);
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        if (same)
            return static_cast<BestDirToRectEdges**>(p);
    }
    // luaL_argerror raises a script error and does not return.
    luaL_argerror(L, 1, "'best dir' worker expected");
    return nullptr;
}

} // namespace

int l_BestDirToRectEdges(lua_State* L)
{
    YOK::Point start;
    YOK::Box* box = nullptr;
    std::vector<YOK::Point> dirs;
    int weight = 0, budget = 0;
    TLuaParams<YOK::Point, YOK::Box*, std::vector<YOK::Point>, int, int> params(L, start, box, dirs, weight, budget);
    if (params.GetError())
    {
        // The function returns no values, so the script receives nil.
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    // Without a session, realm or terrain the function returns nothing, and no worker is made.
    Realm* r = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    const Terrain* t = r ? r->GetTerrain() : nullptr;
    if (!t)
        return 0;
    // The slot holds null until the worker is built. The collector function deletes whatever the
    // slot holds, so an unfinished worker leaves only null to delete.
    auto** slot = static_cast<BestDirToRectEdges**>(lua_newuserdata(L, sizeof(BestDirToRectEdges*)));
    *slot = nullptr;
    luaL_getmetatable(L, kMeta);
    lua_setmetatable(L, -2);
    *slot = new BestDirToRectEdges(*t, start, *box, dirs, weight, budget);
    return 1;
}

int l_GetMetaOfDirToRectEdges(lua_State* L)
{
    luaL_getmetatable(L, kMeta);
    return 1;
}

int l_BestDirProcess(lua_State* L)
{
    BestDirToRectEdges** slot = CheckWorker(L);
    // A worker already collected holds null and raises this argument error.
    if (!*slot)
        luaL_argerror(L, 1, "data is empty");
    lua_pushboolean(L, (*slot)->Process());
    // The result is the done flag followed by the values LuaPushValue pushes for the best points,
    // one per direction, in the order given.
    return 1 + LuaPushValue(L, (*slot)->BestPoints());
}

int l_BestDirGc(lua_State* L)
{
    // A table as the first argument returns at once. Any other value must be a worker userdata.
    if (lua_istable(L, 1))
        return 0;
    BestDirToRectEdges** slot = CheckWorker(L);
    // The slot is cleared after deletion, so a later Process call on the same userdata hits the
    // "data is empty" error.
    delete *slot;
    *slot = nullptr;
    return 0;
}

} // namespace ZEK

#pragma once

// A resumable breadth-first search over open water cells from a start point to the edges of a rectangle: for
// each wanted direction it keeps the edge cell that best trades aim against detour.

#include "crBox.h"

#include <cstdint>
#include <deque>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class Terrain;

class BestDirToRectEdges
{
  public:
    // Open cells are those passable on water or forced impassable; the ring just outside the rectangle (cut to
    // the grid's inner cells) is closed.
    BestDirToRectEdges(const Terrain& terrain, const YOK::Point& start, const YOK::Box& box,
                       const std::vector<YOK::Point>& directions, int weight, int budget);

    // Handles up to budget cells; true when the search is done.
    bool Process();
    const std::vector<YOK::Point>& BestPoints() const { return m_best; }

  private:
    bool IsOpen(int x, int y) const;
    void Close(int x, int y);

    int m_w = 0, m_h = 0;
    int m_xMin = 0, m_xMax = 0, m_yMin = 0, m_yMax = 0;
    int m_sx = 0, m_sy = 0;
    std::vector<uint8_t> m_open;
    // Grows as needed: every cell is queued at most once.
    std::deque<std::pair<int, int>> m_queue;
    std::vector<int> m_bestCost;
    std::vector<YOK::Point> m_dirs;
    std::vector<YOK::Point> m_best;
    int m_levelRemaining = 1, m_level = 0, m_weight = 0, m_budget = 0;
};

int l_BestDirToRectEdges(lua_State* L);
int l_GetMetaOfDirToRectEdges(lua_State* L);
int l_BestDirProcess(lua_State* L);
int l_BestDirGc(lua_State* L);

} // namespace ZEK

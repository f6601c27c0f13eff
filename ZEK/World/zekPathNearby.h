#pragma once

// The ring search behind the nearby-cell queries: rings of growing Chebyshev distance around a cell, each
// walked clockwise from its top-left corner; cells off the grid are skipped without a test.

#include "zekPathfinder.h"
#include "zekTerrain.h"

#include <algorithm>

namespace ZEK
{

template <class Test> Cell GetCellNearby(const Terrain* terrain, const Cell& cell, Test test, int maxRadius)
{
    if (cell == Cell::InvalidCell || terrain == nullptr)
        return Cell::InvalidCell;
    const int w = terrain->GetPassW(), h = terrain->GetPassH();
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
    if (inside(cell.x, cell.y) && test(Cell(cell.x, cell.y)))
        return cell;
    const int64_t n = maxRadius == -1 ? std::max(w, h) : maxRadius;
    if (n < 3)
        return Cell::InvalidCell;
    const int64_t cx = cell.x, cy = cell.y;
    auto probe = [&](int64_t x, int64_t y, Cell& out) {
        if (x < 0 || y < 0 || x >= w || y >= h || !test(Cell(int32_t(x), int32_t(y))))
            return false;
        out = Cell(int32_t(x), int32_t(y));
        return true;
    };
    Cell found;
    for (int64_t r = 1; 2 * r < n; ++r)
    {
        for (int64_t x = cx - r; x <= cx + r - 1; ++x)
            if (probe(x, cy - r, found))
                return found;
        for (int64_t y = cy - r; y <= cy + r - 1; ++y)
            if (probe(cx + r, y, found))
                return found;
        for (int64_t x = cx + r; x >= cx - r + 1; --x)
            if (probe(x, cy + r, found))
                return found;
        for (int64_t y = cy + r; y >= cy - r + 1; --y)
            if (probe(cx - r, y, found))
                return found;
    }
    return Cell::InvalidCell;
}

} // namespace ZEK

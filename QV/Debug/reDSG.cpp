// Debug statistics graphs.
#include "reDSG.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace QV
{

namespace
{

// kTop is the y of the first graph. kGap is the vertical space between stacked graphs.
constexpr int kTop = 150;
constexpr int kGap = 10;

// Scripts and engine code reach the graphs from different threads.
std::mutex s_dsgLock;
// Each graph is owned here and keyed by name. The map also fixes the order in which ties are
// visited.
std::map<YOK::StrID, std::unique_ptr<TDSG>> s_graphs;

TDSG* Find(const YOK::StrID& name)
{
    auto it = s_graphs.find(name);
    return it != s_graphs.end() ? it->second.get() : nullptr;
}

// A negative width becomes 0. The history is reset to NaN only when the width changes, so moving
// or resizing height keeps the samples.
void SetWindow(TDSG& g, int x, int y, int width, int height)
{
    g.x = x;
    g.y = y;
    g.height = height;
    width = std::max(0, width);
    if (int(g.history.size()) != width || g.width != width)
    {
        g.history.assign(size_t(width), std::numeric_limits<float>::quiet_NaN());
        g.writeIndex = 0;
    }
    g.width = width;
}

// The spans are half-open: a graph at x = 0 with width 100 does not overlap one at x = 100.
bool OverlapX(const TDSG& a, const TDSG& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width;
}

} // namespace

// Returns false on a duplicate name. The first graph gets the defaults (50, 150, 600 × 150). Each
// later graph copies the x, width and height of the lowest existing graph and sits kGap below it:
// a lowest graph at y 150 with height 150 puts the new one at 310.
bool DSG_Create(YOK::StrID name)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (Find(name) != nullptr)
        return false;
    auto g = std::make_unique<TDSG>();
    g->name = name;
    int x = 50, y = kTop, width = 600, height = 150;
    const TDSG* lowest = nullptr;
    for (const auto& [id, other] : s_graphs)
        if (lowest == nullptr || other->y > lowest->y)
            lowest = other.get();
    if (lowest != nullptr)
    {
        x = lowest->x;
        width = lowest->width;
        height = lowest->height;
        y = lowest->y + lowest->height + kGap;
    }
    SetWindow(*g, x, y, width, height);
    s_graphs.emplace(name, std::move(g));
    return true;
}

void DSG_SetValueRange(YOK::StrID name, float min, float max)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (TDSG* g = Find(name))
    {
        g->min = min;
        g->max = max;
    }
}

void DSG_SetBorderColor(YOK::StrID name, unsigned int argb)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (TDSG* g = Find(name))
        g->borderColour = argb;
}

void DSG_SetGraphColor(YOK::StrID name, unsigned int argb)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (TDSG* g = Find(name))
        g->graphColour = argb;
}

void DSG_SetZeroColor(YOK::StrID name, unsigned int argb)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (TDSG* g = Find(name))
        g->zeroColour = argb;
}

void DSG_SetWindow(YOK::StrID name, int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (TDSG* g = Find(name))
        SetWindow(*g, x, y, width, height);
}

void DSG_PushValue(YOK::StrID name, float value)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    TDSG* g = Find(name);
    // A graph of width 0 has no slots, so there is nothing to write.
    if (g == nullptr || g->history.empty())
        return;
    g->history[size_t(g->writeIndex)] = value;
    // Writes and advances with wrap-around. With width 3, after four pushes writeIndex is 1 and
    // slot 0 holds the fourth value.
    g->writeIndex = (g->writeIndex + 1) % int(g->history.size());
}

void DSG_Delete(YOK::StrID name)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    if (s_graphs.erase(name) == 0)
        return;
    // Re-stack top to bottom: each graph moves up to just below the lowest graph above it that it overlaps
    // horizontally, or to the top. Every graph is placed once, so this ends.
    std::vector<TDSG*> order;
    for (auto& [id, g] : s_graphs)
        order.push_back(g.get());
    // The sort is stable, so graphs at equal y keep their map order.
    std::stable_sort(order.begin(), order.end(), [](const TDSG* a, const TDSG* b) { return a->y < b->y; });
    for (size_t i = 0; i < order.size(); ++i)
    {
        int y = kTop;
        for (size_t j = 0; j < i; ++j)
            if (OverlapX(*order[i], *order[j]))
                y = std::max(y, order[j]->y + order[j]->height + kGap);
        // A graph only ever moves up, never down. Example: graphs at 150, 310 and 470 all overlap
        // and are 150 high; deleting the one at 310 moves the 470 graph to 310.
        order[i]->y = std::min(order[i]->y, y);
    }
}

void DSG_Clear()
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    for (auto& [id, g] : s_graphs)
    {
        // Clears the samples of every graph but keeps their windows, colours and ranges.
        std::fill(g->history.begin(), g->history.end(), std::numeric_limits<float>::quiet_NaN());
        g->writeIndex = 0;
    }
}

void DSG_DeleteAll()
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    s_graphs.clear();
}

bool DSG_Get(YOK::StrID name, TDSG& out)
{
    std::lock_guard<std::mutex> lock(s_dsgLock);
    const TDSG* g = Find(name);
    if (g == nullptr)
        return false;
    // Returns a copy, so the caller can read the graph after the lock is released.
    out = *g;
    return true;
}

} // namespace QV

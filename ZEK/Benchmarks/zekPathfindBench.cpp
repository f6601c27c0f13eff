// Grid A* on a 1024 x 1024 pass grid: the realm's A* pathfinder, its search alone (the search a request runs,
// stopping when the goal is expanded) and its whole request (start and goal cells, the search, the corner
// extraction and the route points), against Boost Graph's astar_search (search only) over a 4-connected
// grid_graph filtered to the passable cells, with the same step cost of 10 per cell. Boost runs once with our
// estimate (4 x manhattan x cost) and once with the plain manhattan estimate (manhattan x cost). Two grids: 30 %
// of the cells blocked from a fixed seed, and a maze. Each reports the time per search, the cells expanded and
// the route cost, averaged over the same start and goal pairs.
#include "zekPathfinder.h"
#include "zekTerrain.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#if __has_include(<boost/graph/astar_search.hpp>)
#include <boost/graph/astar_search.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>
#include <boost/property_map/property_map.hpp>
#define ZEK_BENCH_BOOST 1
#endif

namespace
{

constexpr int kCells = 1024;
constexpr int kStepCost = 10;
constexpr int kPairs = 16;

// One pass grid as a realm terrain with its path context and A* pathfinder, plus the start and goal pairs.
struct World
{
    ZEK::Terrain terrain;
    ZEK::PathContext context;
    std::unique_ptr<ZEK::AStarPathfinder> pf;
    std::vector<uint8_t> pass; // one byte per cell, row-major
    std::vector<std::pair<ZEK::Cell, ZEK::Cell>> pairs;

    bool Passable(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < kCells && y < kCells && pass[size_t(y) * kCells + size_t(x)] != 0;
    }

    void Finish(std::mt19937& rng)
    {
        terrain.Reset(kCells / 4 + 1, kCells / 4 + 1);
        terrain.ResetGrids();
        auto* land = terrain.GetGrid(ZEK::Terrain::GridLandPass);
        for (int y = 0; y < kCells; ++y)
            for (int x = 0; x < kCells; ++x)
                land->SetBit(Passable(x, y), unsigned(x), unsigned(y));
        context.hor = kStepCost;
        context.diag = 14;
        context.pqInitSize = 1 << 16;
        context.classes[0].depth = 1 << 24;
        context.classes[0].road0 = 1;
        context.classes[0].road1 = 1;
        context.classes[0].terrain = 1;
        context.classes[0].passMask = 1;
        terrain.SetPassClassMasks(context.PassMasks());
        pf = std::make_unique<ZEK::AStarPathfinder>(nullptr, &terrain, &context);

        // Pairs inside the component of the first passable cell near the middle, far apart.
        std::vector<int> component(pass.size(), 0);
        std::vector<int> stack;
        int seed = kCells / 2 * kCells + kCells / 2;
        while (pass[size_t(seed)] == 0)
            ++seed;
        component[size_t(seed)] = 1;
        stack.push_back(seed);
        while (!stack.empty())
        {
            const int c = stack.back();
            stack.pop_back();
            const int x = c % kCells, y = c / kCells;
            const int around[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
            for (const auto& n : around)
                if (Passable(n[0], n[1]) && component[size_t(n[1] * kCells + n[0])] == 0)
                {
                    component[size_t(n[1] * kCells + n[0])] = 1;
                    stack.push_back(n[1] * kCells + n[0]);
                }
        }
        std::uniform_int_distribution<int> coord(1, kCells - 2);
        auto pick = [&] {
            for (;;)
            {
                const ZEK::Cell c(coord(rng), coord(rng));
                if (component[size_t(c.y * kCells + c.x)] != 0)
                    return c;
            }
        };
        while (int(pairs.size()) < kPairs)
        {
            const ZEK::Cell a = pick(), b = pick();
            if (std::abs(a.x - b.x) + std::abs(a.y - b.y) >= kCells / 2)
                pairs.emplace_back(a, b);
        }
    }
};

World& Random()
{
    static World* world = [] {
        auto* w = new World;
        std::mt19937 rng(20261214);
        std::bernoulli_distribution blocked(0.3);
        w->pass.resize(size_t(kCells) * kCells);
        for (uint8_t& c : w->pass)
            c = blocked(rng) ? 0 : 1;
        w->Finish(rng);
        return w;
    }();
    return *world;
}

// A perfect maze: rooms at odd coordinates joined by a depth-first walk, one-cell corridors.
World& Maze()
{
    static World* world = [] {
        auto* w = new World;
        std::mt19937 rng(90);
        w->pass.assign(size_t(kCells) * kCells, 0);
        const int rooms = (kCells - 1) / 2;
        std::vector<uint8_t> seen(size_t(rooms) * rooms, 0);
        std::vector<std::pair<int, int>> stack{{0, 0}};
        seen[0] = 1;
        w->pass[size_t(1 * kCells + 1)] = 1;
        while (!stack.empty())
        {
            const auto [rx, ry] = stack.back();
            std::pair<int, int> next[4];
            int n = 0;
            const int d[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
            for (const auto& dd : d)
            {
                const int nx = rx + dd[0], ny = ry + dd[1];
                if (nx >= 0 && ny >= 0 && nx < rooms && ny < rooms && seen[size_t(ny * rooms + nx)] == 0)
                    next[n++] = {nx, ny};
            }
            if (n == 0)
            {
                stack.pop_back();
                continue;
            }
            const auto [nx, ny] = next[std::uniform_int_distribution<int>(0, n - 1)(rng)];
            seen[size_t(ny * rooms + nx)] = 1;
            w->pass[size_t((2 * ny + 1) * kCells + 2 * nx + 1)] = 1;
            w->pass[size_t((ry + ny + 1) * kCells + rx + nx + 1)] = 1; // the wall between
            stack.emplace_back(nx, ny);
        }
        w->Finish(rng);
        return w;
    }();
    return *world;
}

World& Grid(int which)
{
    return which == 0 ? Random() : Maze();
}

// The search alone, as Boost's rows time it: no route is built.
void BM_OurAStarSearch(benchmark::State& state)
{
    World& w = Grid(int(state.range(0)));
    size_t i = 0;
    double expanded = 0, cost = 0;
    for (auto _ : state)
    {
        const auto& [from, to] = w.pairs[i++ % w.pairs.size()];
        benchmark::DoNotOptimize(w.pf->SearchOnly(from.Centre(), to.Centre(), 0));
        expanded += w.pf->LastExpanded();
        cost += w.pf->LastCost();
    }
    state.SetLabel("search only");
    state.counters["expanded"] = benchmark::Counter(expanded, benchmark::Counter::kAvgIterations);
    state.counters["cost"] = benchmark::Counter(cost, benchmark::Counter::kAvgIterations);
}
// Every run searches each pair once, so the averages of all rows cover the same pairs.
BENCHMARK(BM_OurAStarSearch)->Arg(0)->Arg(1)->ArgNames({"maze"})->Iterations(kPairs)->Unit(benchmark::kMillisecond);

// The whole request: the search plus the route build (cell path, corner extraction, route points).
void BM_OurAStarGetPath(benchmark::State& state)
{
    World& w = Grid(int(state.range(0)));
    size_t i = 0;
    double expanded = 0, cost = 0;
    for (auto _ : state)
    {
        const auto& [from, to] = w.pairs[i++ % w.pairs.size()];
        std::unique_ptr<ZEK::IPath> path(
            w.pf->GetPath(from.Centre(), to.Centre(), 100, 1000, 20, 0, 0, 0));
        benchmark::DoNotOptimize(path.get());
        expanded += w.pf->LastExpanded();
        cost += w.pf->LastCost();
    }
    state.SetLabel("search + route build");
    state.counters["expanded"] = benchmark::Counter(expanded, benchmark::Counter::kAvgIterations);
    state.counters["cost"] = benchmark::Counter(cost, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OurAStarGetPath)->Arg(0)->Arg(1)->ArgNames({"maze"})->Iterations(kPairs)->Unit(benchmark::kMillisecond);

#ifdef ZEK_BENCH_BOOST

using Grid2 = boost::grid_graph<2>;
using Vertex = boost::graph_traits<Grid2>::vertex_descriptor;

struct PassFilter
{
    const World* world = nullptr;
    bool operator()(const Vertex& v) const { return world->Passable(int(v[0]), int(v[1])); }
};

using Filtered = boost::filtered_graph<Grid2, boost::keep_all, PassFilter>;
using Edge = boost::graph_traits<Filtered>::edge_descriptor;

struct Estimate : boost::astar_heuristic<Filtered, uint32_t>
{
    Vertex goal;
    uint32_t factor;
    Estimate(Vertex g, uint32_t f) : goal(g), factor(f) {}
    uint32_t operator()(const Vertex& v) const
    {
        const auto d = [](size_t a, size_t b) { return a > b ? a - b : b - a; };
        return uint32_t(factor * (d(v[0], goal[0]) + d(v[1], goal[1])) * kStepCost);
    }
};

struct FoundGoal
{
};

struct GoalVisitor : boost::default_astar_visitor
{
    Vertex goal;
    uint64_t* examined;
    GoalVisitor(Vertex g, uint64_t* e) : goal(g), examined(e) {}
    void examine_vertex(const Vertex& v, const Filtered&)
    {
        ++*examined;
        if (v == goal)
            throw FoundGoal();
    }
};

void BM_BoostAStar(benchmark::State& state)
{
    World& w = Grid(int(state.range(0)));
    const uint32_t factor = uint32_t(state.range(1));
    const Vertex lengths = {{size_t(kCells), size_t(kCells)}};
    Grid2 grid(lengths);
    Filtered g(grid, boost::keep_all(), PassFilter{&w});
    const auto index = get(boost::vertex_index, grid);
    const size_t n = num_vertices(grid);
    std::vector<Vertex> pred(n);
    std::vector<uint32_t> dist(n), rank(n);
    std::vector<boost::default_color_type> color(n);
    auto predMap = boost::make_iterator_property_map(pred.begin(), index);
    auto distMap = boost::make_iterator_property_map(dist.begin(), index);
    auto rankMap = boost::make_iterator_property_map(rank.begin(), index);
    auto colorMap = boost::make_iterator_property_map(color.begin(), index);
    const auto weight = boost::make_static_property_map<Edge>(uint32_t(kStepCost));
    size_t i = 0;
    double expanded = 0, cost = 0;
    for (auto _ : state)
    {
        const auto& [from, to] = w.pairs[i++ % w.pairs.size()];
        const Vertex s{{size_t(from.x), size_t(from.y)}}, t{{size_t(to.x), size_t(to.y)}};
        uint64_t examined = 0;
        try
        {
            boost::astar_search(g, s, Estimate(t, factor), GoalVisitor(t, &examined), predMap, rankMap, distMap,
                                weight, index, colorMap, std::less<uint32_t>(), std::plus<uint32_t>(),
                                std::numeric_limits<uint32_t>::max(), uint32_t(0));
        }
        catch (const FoundGoal&)
        {
        }
        expanded += double(examined);
        cost += dist[get(index, t)];
    }
    state.SetLabel("search only");
    state.counters["expanded"] = benchmark::Counter(expanded, benchmark::Counter::kAvgIterations);
    state.counters["cost"] = benchmark::Counter(cost, benchmark::Counter::kAvgIterations);
}
// Second argument: the estimate's factor, 4 as ours, 1 the plain manhattan estimate.
BENCHMARK(BM_BoostAStar)
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"maze", "factor"})
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);

#endif

} // namespace

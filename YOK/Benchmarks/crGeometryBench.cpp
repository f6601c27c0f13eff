/*
 * Times the YOK integer math, spline and hull routines; each benchmark changes its input every
 * pass with a cheap generator or counter so the call cannot be hoisted or folded, and
 * DoNotOptimize keeps each result.
 */
#include "crMath.h"
#include "crPoly2D.h"
#include "crSpline.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The integer math sits in the inner loops of pathfinding, placement and terrain code: a table read and at
// most two Newton steps per root, no allocation.

namespace
{

void BM_Sqrt(benchmark::State& state)
{
    uint32_t x = 12345;
    for (auto _ : state)
    {
        x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(YOK::Sqrt(x));
    }
}
BENCHMARK(BM_Sqrt);

void BM_Sqrt64(benchmark::State& state)
{
    uint64_t x = 12345;
    for (auto _ : state)
    {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(YOK::Sqrt64(x));
    }
}
BENCHMARK(BM_Sqrt64);

void BM_SinCos(benchmark::State& state)
{
    // Rises by one each pass from -720, covering negative and positive inputs.
    int a = -720;
    for (auto _ : state)
    {
        int s, c;
        YOK::SinCos(a++, s, c);
        benchmark::DoNotOptimize(s + c);
    }
}
BENCHMARK(BM_SinCos);

void BM_Atan2Precise(benchmark::State& state)
{
    uint32_t x = 99;
    for (auto _ : state)
    {
        x = x * 1664525u + 1013904223u;
        // The low and high 16 bits of one state serve as the two arguments.
        benchmark::DoNotOptimize(YOK::Atan2Precise(static_cast<int16_t>(x), static_cast<int16_t>(x >> 16)));
    }
}
BENCHMARK(BM_Atan2Precise);

void BM_SplineClosestPoint(benchmark::State& state)
{
    // Fixed control points; the query point sweeps x from 0 to 999 at y 600.
    const YOK::Point ctrl[4] = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
    int i = 0;
    for (auto _ : state)
    {
        int t;
        benchmark::DoNotOptimize(
            YOK::BS3_GetSplineClosestPoint(ctrl, YOK::Point(i % 1000, 600), 0, 4096, &t, 1));
        ++i;
    }
}
BENCHMARK(BM_SplineClosestPoint);

void BM_ConvexHull(benchmark::State& state)
{
    std::vector<YOK::Point> pts;
    uint32_t x = 7;
    // Points are made once outside timing; range(0) sets 16 or 256, coordinates 0 to 9999.
    for (int i = 0; i < state.range(0); ++i)
    {
        x = x * 1664525u + 1013904223u;
        pts.emplace_back(static_cast<int>(x % 10000), static_cast<int>((x >> 12) % 10000));
    }
    std::vector<YOK::Point> hull;
    for (auto _ : state)
    {
        // The hull vector is reused across passes.
        YOK::ConvexHull2D(pts.data(), static_cast<uint32_t>(pts.size()), hull);
        benchmark::DoNotOptimize(hull.data());
    }
}
BENCHMARK(BM_ConvexHull)->Arg(16)->Arg(256);

} // namespace

// Box blur of a 512 x 512 float grid with radius 2, 8 and 32: the grid's separable running sums against a
// direct sum over each (2r + 1) x (2r + 1) window with the same wrap-around. Reports the time per blur.
#include "zekGrid.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kSide = 512;

std::unique_ptr<ZEK::Grid> Noise()
{
    return std::unique_ptr<ZEK::Grid>(ZEK::Grid::CreateNoise(kSide, 7));
}

void GridBlur(benchmark::State& state)
{
    const auto grid = Noise();
    const int r = int(state.range(0));
    for (auto _ : state)
    {
        std::unique_ptr<ZEK::Grid> out(ZEK::Grid::Blur(grid.get(), r));
        benchmark::DoNotOptimize(out->cells);
    }
}

void DirectWindowBlur(benchmark::State& state)
{
    const auto grid = Noise();
    const int r = int(state.range(0));
    std::vector<float> out(size_t(kSide) * kSide);
    const float scale = 1.0f / float((2 * r + 1) * (2 * r + 1));
    for (auto _ : state)
    {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                float sum = 0.0f;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx)
                        sum += grid->At((x + dx + kSide) % kSide, (y + dy + kSide) % kSide);
                out[size_t(y) * kSide + size_t(x)] = sum * scale;
            }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(GridBlur)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectWindowBlur)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

#include "NString.h"

#include <benchmark/benchmark.h>

#include <string>

// Parsers walk a text with repeated forward finds from the last match; each find must cost in proportion to
// the distance it covers, not to the rest of the text.

namespace
{

NString MakeLines(size_t lines)
{
    std::string text;
    for (size_t i = 0; i < lines; i++)
        text += "key" + std::to_string(i) + " = value\n";
    return NString(text);
}

void BM_FindStepping(benchmark::State& state)
{
    const NString text = MakeLines(size_t(state.range(0)));
    const NIndex length = text.GetLength();
    for (auto _ : state)
    {
        NIndex at = 0, count = 0;
        for (;;)
        {
            const NRange found = text.Find("\n", kNStringNone, NRange(at, length - at));
            if (!found.IsValid())
                break;
            at = found.location + 1;
            count++;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindStepping)->Range(64, 4096)->Complexity();

} // namespace

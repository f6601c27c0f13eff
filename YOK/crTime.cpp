/*
 * Gives the engine a 32-bit millisecond tick count and a performance counter scaled to any tick
 * rate. The counter frequency is stored once through SetPerformanceFrequency and read atomically;
 * while it is zero, the precise queries fall back to the tick count.
 */
#include "crTime.h"

#include <windows.h>

#include <atomic>

namespace YOK
{

namespace
{
std::atomic<uint32_t> s_frequency{0};
} // namespace

uint32_t GetTickCount()
{
    return ::GetTickCount();
}

int64_t ScaleCounter(int64_t counter, int64_t ticks, int64_t frequency)
{
    // Splitting into whole seconds and a remainder keeps the product small. For example, counter
    // 10,000,000,005 at frequency 10,000,000 with 1000 ticks gives 1000 * 1000 + 5 * 1000 /
    // 10,000,000 = 1,000,000.
    return counter / frequency * ticks + counter % frequency * ticks / frequency;
}

int64_t QueryPerformanceCounterPrecise(int ticksPerSecond)
{
    const uint32_t frequency = s_frequency.load(std::memory_order_relaxed);
    LARGE_INTEGER counter;
    // A zero frequency would divide by zero in ScaleCounter. The fallback returns milliseconds
    // whatever ticksPerSecond asks for.
    if (frequency == 0 || !::QueryPerformanceCounter(&counter))
        return GetTickCount();
    return ScaleCounter(counter.QuadPart, ticksPerSecond, frequency);
}

int64_t QueryPerformanceCounter()
{
    return QueryPerformanceCounterPrecise(1000);
}

uint32_t GetPerformanceFrequency()
{
    return s_frequency.load(std::memory_order_relaxed);
}

void SetPerformanceFrequency(uint32_t countsPerSecond)
{
    s_frequency.store(countsPerSecond, std::memory_order_relaxed);
}

} // namespace YOK

#pragma once

// The engine's clocks.

#include <cstdint>

namespace YOK
{

// Milliseconds, 32-bit, wrapping; compare differences in unsigned arithmetic.
uint32_t GetTickCount();
// The performance counter in milliseconds, or the tick count when no counter frequency is known.
int64_t QueryPerformanceCounter();
// The performance counter in ticksPerSecond units (the engine's timers use 100,000), or the tick count when no
// counter frequency is known.
int64_t QueryPerformanceCounterPrecise(int ticksPerSecond);

// The counter frequency taken by WinMain; 0 when not available.
uint32_t GetPerformanceFrequency();
void SetPerformanceFrequency(uint32_t countsPerSecond);

// counter * ticks / frequency without overflowing 64 bits.
int64_t ScaleCounter(int64_t counter, int64_t ticks, int64_t frequency);

} // namespace YOK

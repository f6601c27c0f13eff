/*
 * Measures frame time by subtracting a start tick from a replaceable millisecond source. Each
 * update adds its step to a running total unless the step exceeds two seconds, and game time is
 * that total times scale plus offset. Reset sets the start tick; the constructor calls it.
 */
#include "reClock.h"

#include "crTime.h"

namespace QV
{
namespace
{
uint32_t PerformanceMilliseconds()
{
    return uint32_t(YOK::QueryPerformanceCounter());
}
Clock::TimeSource s_timeSource = &PerformanceMilliseconds;
} // namespace

void Clock::SetTimeSource(TimeSource source)
{
    // Passing null restores the performance-counter source.
    s_timeSource = source != nullptr ? source : &PerformanceMilliseconds;
}

void Clock::Reset()
{
    m_uStart = s_timeSource();
    m_fTime = 0.0f;
    m_fDeltaTime = 0.0f;
    m_fTotal = 0.0f;
    m_fDeltaTotal = 0.0f;
    m_fLastRaw = 0.0f;
    m_fScale = 1.0f;
    m_fOffset = 0.0f;
}

void Clock::Update()
{
    // Unsigned subtraction keeps elapsed correct across a wrap of the 32-bit tick value.
    const uint32_t elapsed = s_timeSource() - m_uStart;
    const float raw = float(elapsed) * 0.001f;
    const float previousTime = m_fTime;
    const float previousTotal = m_fTotal;
    const float step = raw - m_fLastRaw;
    // A long stall (a load, a breakpoint) does not jump the game forward.
    if (!(step > 2.0f))
        m_fTotal += step;
    // This is stored even when the step was skipped, so after a stall from raw 7.0 to 10.0 nothing
    // is added, and the next update at 10.016 adds only 0.016.
    m_fLastRaw = raw;
    m_fTime = m_fTotal * m_fScale + m_fOffset;
    m_fDeltaTime = m_fTime - previousTime;
    m_fDeltaTotal = m_fTotal - previousTotal;
}

} // namespace QV

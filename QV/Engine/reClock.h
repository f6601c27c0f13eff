#pragma once

// The render engine's frame clock: real seconds accumulated per update, with steps longer than two seconds
// skipped, and a scaled, offset game time.

#include <cstdint>

namespace QV
{

class Clock
{
  public:
    Clock() { Reset(); }
    void Reset();
    void Update();

    float GetTime() const { return m_fTime; }
    float GetDeltaTime() const { return m_fDeltaTime; }
    float GetTotal() const { return m_fTotal; }
    float GetDeltaTotal() const { return m_fDeltaTotal; }
    void SetScale(float scale) { m_fScale = scale; }
    void SetOffset(float offset) { m_fOffset = offset; }

    // The millisecond source (the performance counter unless replaced; null restores it).
    using TimeSource = uint32_t (*)();
    static void SetTimeSource(TimeSource source);

  private:
    uint32_t m_uStart;
    float m_fTime;
    float m_fDeltaTime;
    float m_fTotal;
    float m_fDeltaTotal;
    float m_fLastRaw;
    float m_fScale;
    float m_fOffset;
};
static_assert(sizeof(Clock) == 32);

} // namespace QV

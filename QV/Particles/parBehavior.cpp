/*
 * Numeric helpers shared by the particle behaviours, plus the base class's time handling.
 * Behaviours read millisecond times from XML in BeginElement, and UpdateTimes converts them to
 * simulation ticks at a given fps. IsActive then tests a tick against the start/stop window; when
 * a period is set, the tick is measured from the start of the current cycle. CloneFrom copies the
 * loaded settings but not the running period state, so a clone starts its cycles from zero.
 */
#include "parBehavior.h"

#include "zekRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace QV::Particles
{

ZEK::LuaInt DefaultParticleSimulFps("qv.DefaultParticleSimulFps", 20);
ZEK::LuaInt ParticlesMaxPresimTime("qv.ParticlesMaxPresimTime", 5000);

int TimeToTicks(int ms, int fps)
{
    // The product is taken in 64 bits so long times cannot overflow: 1500 ms at 20 fps gives 30
    // ticks.
    return int(int64_t(ms) * fps / 1000);
}

float UnitDraw()
{
    return float(ZEK::AsyncRandom(0, 0x100000)) * (1.0f / 1048576.0f);
}

float RangeDraw(const Range<float>& range)
{
    return range.min + (range.max - range.min) * UnitDraw();
}

float FastRSqrt(float s)
{
    int32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const int32_t i = 0x5F375A86 - (bits >> 1);
    float y;
    std::memcpy(&y, &i, sizeof y);
    // One Newton–Raphson step refines the estimate built from the bit pattern.
    return y * (1.5f - 0.5f * s * y * y);
}

void SetIdentity(D3DXMATRIX& m)
{
    m = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

D3DXVECTOR3 TransformFull(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43};
}

D3DXVECTOR3 Transform3x3(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(Dot(v, v));
}

D3DXVECTOR3 NormalizeOr(const D3DXVECTOR3& v, const D3DXVECTOR3& fallback)
{
    const float length = Length(v);
    // Writing the test as !(length > 0) also rejects NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return fallback;
    return v / length;
}

float NoNaN(float f)
{
    return std::isnan(f) ? 0.0f : f;
}

void Behavior::CloneFrom(const Behavior* source)
{
    if (source == nullptr)
        return;
    m_bins = source->m_bins;
    m_timeStart = source->m_timeStart;
    m_timeStop = source->m_timeStop;
    m_period = source->m_period;
    m_percentPeriod = source->m_percentPeriod;
    m_index = source->m_index;
    m_ropIndex = source->m_ropIndex;
}

void Behavior::BeginElement(const YOK::IXmlElement* element)
{
    ReadTime(element, idTimeStart, m_timeStart);
    ReadTime(element, idTimeStop, m_timeStop);
    ReadTime(element, idTimePeriod, m_period);
    ReadInt(element, idPeriodPercent, m_percentPeriod);
    if (element != nullptr && element->GetTagStrID() == idBins)
        m_bins = ParseBinsMask(element->GetAttrib(idValue));
}

void Behavior::UpdateTimes(int fps)
{
    m_timeStart = TimeToTicks(m_timeStart, fps);
    // A stop time of -1 means no stop and must remain -1 rather than be scaled.
    if (m_timeStop != -1)
        m_timeStop = TimeToTicks(m_timeStop, fps);
    m_period = TimeToTicks(m_period, fps);
}

bool Behavior::IsActive(int tick)
{
    int64_t t = tick;
    if (m_period != 0)
    {
        // A cycle ends at its start plus the period plus the jitter drawn for it. Once it ends,
        // the next cycle starts there and draws a new jitter of percent/100 × a unit draw ×
        // period, rounded. For example, period 40, percent 25 and a draw of 0.5 give a jitter of
        // 5, so the next cycle lasts 45 ticks.
        const int64_t end = int64_t(m_periodStart) + m_period + m_periodJitter;
        if (t >= end)
        {
            m_periodStart = int(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
            const double r = double(ZEK::AsyncRandom(0, 0x100000));
            const double jitter = std::trunc(double(m_percentPeriod) / 100.0 * r * (1.0 / 1048576.0) * m_period + 0.5);
            m_periodJitter = int(std::clamp(jitter, -1.0e9, 1.0e9));
        }
        // Inside a period, the start and stop times are counted from the start of the current
        // cycle.
        t -= m_periodStart;
    }
    return t >= m_timeStart && (m_timeStop == -1 || t < m_timeStop);
}

} // namespace QV::Particles

#pragma once

// The base of every particle behaviour: activity window and period, bins, owner and index, and the virtual
// operations the system calls. Times are milliseconds while a file is read and ticks after UpdateTimes.

#include "luaVars.h"
#include "parParticle.h"
#include "parShaderInfo.h"
#include "parTags.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV::Particles
{

class IRenderObj;

// "qv.DefaultParticleSimulFps" (20) and "qv.ParticlesMaxPresimTime" (5000 ms).
extern ZEK::LuaInt DefaultParticleSimulFps;
extern ZEK::LuaInt ParticlesMaxPresimTime;

// ms × fps ÷ 1000, truncated toward zero.
int TimeToTicks(int ms, int fps);
// A draw in [0, 1): AsyncRandom(0, 2^20) × 2^-20.
float UnitDraw();
// min + (max − min) × a unit draw.
float RangeDraw(const Range<float>& range);
// The one-step reciprocal square root of the forces and displacers.
float FastRSqrt(float s);

void SetIdentity(D3DXMATRIX& m);
// v × M with the translation row (full) or without it (3×3 part only).
D3DXVECTOR3 TransformFull(const D3DXVECTOR3& v, const D3DXMATRIX& m);
D3DXVECTOR3 Transform3x3(const D3DXVECTOR3& v, const D3DXMATRIX& m);
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
float Length(const D3DXVECTOR3& v);
// The unit vector, or the fallback for a zero-length (or non-number) vector.
D3DXVECTOR3 NormalizeOr(const D3DXVECTOR3& v, const D3DXVECTOR3& fallback);
// A non-number becomes 0.
float NoNaN(float f);

// Every behaviour's bins mask when its file gives none: all 26 bins.
inline constexpr uint32_t AllBins = (1u << 26) - 1;

class Behavior
{
  public:
    enum Type : int
    {
        TypeEmitter = 0,
        TypeUpdater = 1,
        TypeBirth = 2,
        TypeBirthAndUpdater = 3,
    };

    Behavior() = default;
    virtual ~Behavior() = default;
    Behavior(const Behavior&) = delete;
    Behavior& operator=(const Behavior&) = delete;

    virtual int GetType() const = 0;
    virtual const char* GetName() const = 0;
    virtual Behavior* Clone() const = 0;
    // Copies bins, times, period, percent, index and render-operation index; classes add their own members.
    virtual void CloneFrom(const Behavior* source);
    // Reads the common tags; classes call it and read their own.
    virtual void BeginElement(const YOK::IXmlElement* element);
    virtual void PostLoad() {}
    virtual void Emit(std::vector<Particle>& /*particles*/, int /*tick*/) {}
    virtual void Update(Particle& /*p*/, IRenderObj& /*system*/) {}
    virtual void Birth(Particle& /*p*/, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/) {}
    virtual void ParticleDied() {}
    virtual void UpdateTransforms(const D3DXMATRIX& /*world*/, const D3DXMATRIX& /*view*/) {}
    virtual bool GatherRenderData() { return true; }
    virtual void Init(IRenderObj& /*system*/) {}
    virtual int GetPresimTime() { return 0; }
    virtual bool IsGameTimeAnimated() const { return false; }
    virtual const ShaderInfo* GetShaderInfo() const { return nullptr; }
    virtual void SetShaderInfo(const ShaderInfo& /*info*/) {}
    // Milliseconds to ticks: time start, time stop (unless −1) and period.
    virtual void UpdateTimes(int fps);
    virtual void SetGameObject(ZEK::GameObject* /*object*/) {}
    virtual bool SkipParticles() { return false; }

    // Advances the period when its cycle ended; tick counts from the system's birth.
    bool IsActive(int tick);
    bool IsDead(int tick) const { return IsFinite() && m_timeStop < tick; }
    bool IsFinite() const { return m_period != 0 || m_timeStop != -1; }
    void SetIndex(size_t index) { m_index = index; }
    void SetRopIndex(int rop) { m_ropIndex = rop; }
    void SetRenderObj(IRenderObj* owner) { m_pOwner = owner; }

    size_t GetIndex() const { return m_index; }
    int GetRopIndex() const { return m_ropIndex; }
    IRenderObj* GetRenderObj() const { return m_pOwner; }
    uint32_t GetBins() const { return m_bins; }
    int GetTimeStart() const { return m_timeStart; }
    int GetTimeStop() const { return m_timeStop; }
    int GetPeriod() const { return m_period; }

  protected:
    // A new object of the class with the defaults, then CloneFrom(self).
    template <class T> static Behavior* CloneOf(const T* self)
    {
        T* copy = new T();
        copy->CloneFrom(self);
        return copy;
    }

    int m_timeStart = 0;
    int m_timeStop = -1;
    int m_period = 0;
    int m_periodStart = 0;
    int m_periodJitter = 0;
    int m_percentPeriod = 0;
    uint32_t m_bins = AllBins;
    IRenderObj* m_pOwner = nullptr;
    size_t m_index = 0;
    int m_ropIndex = -1;
};

} // namespace QV::Particles

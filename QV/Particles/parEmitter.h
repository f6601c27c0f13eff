/*
 * Declares the emitter behaviour that creates particles, two behaviours that act on existing
 * particles, and caps on emission rate, particles per system and tick rate. PlainEmitter keeps a
 * count of its particles still alive: Emit raises it and ParticleDied lowers it by one. Its
 * emission state is a configured rate, an effective rate, whole-per-second and fraction parts, and
 * an accumulator, with detail-level and LOD values cached beside their current ones. Emanate is a
 * birth behaviour whose flags pick which fields it copies. Rename is an updater holding two bin
 * masks, a life fraction and an age reset.
 */
#pragma once

// The particle source ("emitter") and the two behaviours that re-make particles ("emanate", "rename").

#include "parBehavior.h"

namespace QV::Particles
{

// Limits on what a file can ask for: particles per second, particles alive in one system, ticks per second.
inline constexpr float MaxRate = 1.0e6f;
// A cap on live particles in one system, as a size_t so it compares directly with vector sizes.
inline constexpr size_t MaxSystemParticles = 65536;
inline constexpr unsigned MaxFps = 1000;

class PlainEmitter : public Behavior
{
  public:
    PlainEmitter();
    int GetType() const override { return TypeEmitter; }
    const char* GetName() const override { return "emitter"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Emit(std::vector<Particle>& particles, int tick) override;
    // Must be called exactly once per particle this emitter made, or m_liveCount drifts from the
    // real count and can go negative.
    void ParticleDied() override { --m_liveCount; }
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;
    int GetPresimTime() override { return m_info.presimTime; }
    bool IsGameTimeAnimated() const override { return m_gameTimeAnimated; }
    const ShaderInfo* GetShaderInfo() const override { return &m_info; }
    void SetShaderInfo(const ShaderInfo& info) override { m_info = info; }
    void UpdateTimes(int fps) override;

    // Particles to emit on the tick (never negative).
    int CalcEmitCount(int tick);
    // Recomputes the derived emission values from the rate, detail level and LOD factor;
    // CalcEmitCount reads them.
    void UpdateEmitCountParams();
    void InitParticle(Particle& p, int tick);

    int GetLiveCount() const { return m_liveCount; }
    int GetWholePerSecond() const { return m_wholePerSecond; }
    float GetFraction() const { return m_fraction; }
    float GetEffectiveRate() const { return m_effectiveRate; }
    float GetLodFactor() const { return m_lodFactor; }
    void SetLodFactor(float factor) { m_lodFactor = factor; }
    const Range<int>& GetLifetime() const { return m_lifetime; }

  private:
    void SplitRate(float x);

    bool m_enabled = true;
    int m_liveCount = 0;
    int m_maxLiveCount = 0;
    float m_rate = 0.0f;
    float m_effectiveRate = 0.0f;
    int m_cachedDetailLevel = -1;
    float m_lodModifier = 1.0f;
    float m_cachedLodModifier = 1.0f;
    // Starts at -1, as does its cached copy; SetLodFactor writes only the live value.
    float m_lodFactor = -1.0f;
    float m_cachedLodFactor = -1.0f;
    int m_wholePerSecond = 0;
    float m_fraction = 0.0f;
    // Carries the fractional part of emission between ticks.
    float m_accumulator = 0.0f;
    bool m_gameTimeAnimated = false;
    Range<int> m_lifetime;
    D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
    Range<float> m_size;
    Range<int> m_alpha;
    Range<float> m_startAngle;
    D3DXMATRIX m_world;
    D3DXVECTOR3 m_worldPosition{0.0f, 0.0f, 0.0f};
    ShaderInfo m_info;
};

class Emanate : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "emanate"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

  private:
    uint32_t m_targetBins = 0;
    bool m_copyPos = true;
    bool m_copyRot = true;
    bool m_copySize = false;
    bool m_copyVel = false;
    bool m_copyRotVel = false;
    bool m_copyColor = false;
    bool m_copyAlpha = false;
};

class Rename : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "rename"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;

  private:
    float m_lifeFraction = 0.0f;
    uint32_t m_removeBins = 0;
    uint32_t m_addBins = 0;
    int m_resetAge = 0;
};

} // namespace QV::Particles

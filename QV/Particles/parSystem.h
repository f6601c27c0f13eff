/*
 * Declares the one concrete particle system. Clones keep a non-owning pointer to their prototype,
 * which CloneFromPrototype reads back. The lifecycle enum reports what UpdateState last found, and
 * the behaviour-state enum records whether the last CloneFrom refreshed or rebuilt the behaviours,
 * until BehaviorStateUpdated marks it unchanged again. Behaviours are held as owned raw pointers,
 * so copying is disabled.
 */
#pragma once

// A particle system: the ordered behaviours of one effect file and a pool of particles. The same class is the
// prototype the manager builds from a file and every running instance cloned from it.

#include "parBehavior.h"
#include "parIRenderObj.h"

#include <vector>

namespace QV::Particles
{

// Behaviours beyond this many are refused: particles keep behaviour indices in signed bytes.
inline constexpr int MaxBehaviors = 80;

class RenderObj final : public IRenderObj
{
  public:
    // Finished means no emitter is left running and no particles remain; Endless means an infinite
    // emitter is present.
    enum : int
    {
        StateFinished = 0,
        StateRunning = 1,
        StateEndless = 2,
    };
    // These values continue after the lifecycle states, so the two sets never overlap.
    enum : int
    {
        BehaviorsUnchanged = 3,
        BehaviorsRefreshed = 4,
        BehaviorsRebuilt = 5,
    };

    RenderObj();
    ~RenderObj() override;
    // A copy would share the owned behaviour pointers and delete them twice.
    RenderObj(const RenderObj&) = delete;
    RenderObj& operator=(const RenderObj&) = delete;

    void Delete() override;
    bool AddBehavior(Behavior* behavior) override;
    IRenderObj* Clone() const override;
    void CloneFrom(const IRenderObj* source) override;
    void CloneFromPrototype() override;
    bool Update(int tick, int time) override;
    void Birth(Particle& p) override;
    // Update counts the current tick from this value, and presimulation moves it back temporarily.
    void SetBirthTick(int tick) override { m_birthTick = tick; }
    void SetBirthTime(int time) override { m_birthTime = time; }
    void SetFps(unsigned fps) override;
    int GetCurrentTick() const override { return m_currentTick; }
    int GetBirthTick() const override { return m_birthTick; }
    int GetBirthTime() const override { return m_birthTime; }
    unsigned GetFps() const override { return m_fps; }
    float GetTimeStep() const override { return m_timeStep; }
    bool IsGameTimeAnimated() const override { return m_gameTimeAnimated; }
    void Shutdown(bool fade) override;
    const std::vector<Particle>& GetParticleVector() const override { return m_particles; }
    int GetCurrUpdateTime() const override { return m_currUpdateTime; }
    int GetPrevUpdateTime() const override { return m_prevUpdateTime; }
    int GetState() const override { return m_state; }
    int GetNumBehaviors() const override { return int(m_behaviors.size()); }
    Behavior* GetBehavior(int index) const override;
    void InitBehaviors() override;
    int GetBehaviorState() const override { return m_behaviorState; }
    // The consumer calls this after reacting to a refresh or rebuild.
    void BehaviorStateUpdated() override { m_behaviorState = BehaviorsUnchanged; }
    int GetNumParticles() const override { return int(m_particles.size()); }
    void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) override;
    const D3DXMATRIX& GetWorldSpace() const override { return m_world; }
    // This is the displacement between the last two updates, not a per-second rate.
    D3DXVECTOR3 GetWorldSpaceVelocity() const override { return m_velocity; }
    bool ShouldSkip() const override { return m_skip; }
    bool GetIsSmokeTypeParticle() const override { return m_smoke; }
    void SetIsSmokeTypeParticle() override { m_smoke = true; }
    void OptimizeRops() override;
    // This is 0 until OptimizeRops runs or a clone copies it.
    int GetNumRops() const override { return m_numRops; }
    int GetRopForBehavior(const Behavior* behavior) const override;
    int GetRopForBehavior(int index) const override;
    void Disperse(int keep, int total) override;
    void SetGameObject(ZEK::GameObject* object) override;
    bool GatherRenderData() override;
    void SetPos(D3DXVECTOR3 pos) override { m_pos = pos; }
    void SetRainFlag() override { m_rain = true; }
    bool GetRainFlag() const override { return m_rain; }

    // Tests and tools: the particle vector itself (hold "particles update").
    std::vector<Particle>& Particles() { return m_particles; }
    // The prototype is not owned and must outlive this object.
    const RenderObj* GetPrototype() const { return m_pPrototype; }
    void SetPrototype(const RenderObj* prototype) { m_pPrototype = prototype; }
    bool GetGlobal() const { return m_global; }
    int GetPresimTime() const { return m_presimTime; }
    bool IsAlive() const { return m_alive; }

  private:
    void DeleteBehaviors();
    void UpdateParticles();
    void UpdateState();
    void ParticleDied(const Particle& p);

    // This list owns the behaviours. The three active lists below are non-owning views rebuilt on
    // each Update.
    std::vector<Behavior*> m_behaviors;
    std::vector<Behavior*> m_activeEmitters;
    std::vector<Behavior*> m_activeBirth;
    std::vector<Behavior*> m_activeUpdaters;
    const RenderObj* m_pPrototype = nullptr;
    std::vector<Particle> m_particles;
    int m_birthTick = 0;
    int m_birthTime = 0;
    int m_currUpdateTime = 0;
    int m_prevUpdateTime = 0;
    int m_currentTick = 0;
    // SetFps keeps the rate and the step in step with each other.
    unsigned m_fps = 0;
    float m_timeStep = 0.0f;
    bool m_alive = true;
    int m_behaviorState = BehaviorsUnchanged;
    int m_numRops = 0;
    bool m_global = false;
    D3DXMATRIX m_world;
    D3DXVECTOR3 m_prevPos{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_velocity{0.0f, 0.0f, 0.0f};
    // Update is refused until this is set.
    bool m_transformsSet = false;
    // This is the largest emitter presim time, and the first Update consumes it by zeroing it.
    int m_presimTime = 0;
    bool m_gameTimeAnimated = false;
    bool m_skip = false;
    bool m_smoke = false;
    D3DXVECTOR3 m_pos{0.0f, 0.0f, 0.0f};
    bool m_rain = false;
    int m_state = StateRunning;
};

// An empty system: alive, running, no behaviours, fps 0, identity transform.
RenderObj* CreatePrototypeRenderObj();

} // namespace QV::Particles

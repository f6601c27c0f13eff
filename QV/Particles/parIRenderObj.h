#pragma once

// The particle system as its users see it: the manager ticks it, render objects place it and read its
// particles (under "particles update"), behaviours ask it for its clock and flags.

#include "parParticle.h"

#include <d3dx9math.h>

#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV::Particles
{

class Behavior;

// The emitter packing test installed by the renderer.
using CanPackEmittersFunc = bool (*)(const Behavior*, const Behavior*);
extern CanPackEmittersFunc s_pCanPackEmittersFunc;

class IRenderObj
{
  public:
    // Hands the system to the manager, which frees it at its next tick.
    virtual void Delete() = 0;
    virtual ~IRenderObj() = default;
    // False (and the behaviour is deleted) when it cannot be kept.
    virtual bool AddBehavior(Behavior* behavior) = 0;
    virtual IRenderObj* Clone() const = 0;
    virtual void CloneFrom(const IRenderObj* source) = 0;
    virtual void CloneFromPrototype() = 0;
    virtual bool Update(int tick, int time) = 0;
    virtual void Birth(Particle& p) = 0;
    virtual void SetBirthTick(int tick) = 0;
    virtual void SetBirthTime(int time) = 0;
    virtual void SetFps(unsigned fps) = 0;
    virtual int GetCurrentTick() const = 0;
    virtual int GetBirthTick() const = 0;
    virtual int GetBirthTime() const = 0;
    virtual unsigned GetFps() const = 0;
    virtual float GetTimeStep() const = 0;
    virtual bool IsGameTimeAnimated() const = 0;
    virtual void Shutdown(bool fade) = 0;
    virtual const std::vector<Particle>& GetParticleVector() const = 0;
    virtual int GetCurrUpdateTime() const = 0;
    virtual int GetPrevUpdateTime() const = 0;
    virtual int GetState() const = 0;
    virtual int GetNumBehaviors() const = 0;
    virtual Behavior* GetBehavior(int index) const = 0;
    virtual void InitBehaviors() = 0;
    virtual int GetBehaviorState() const = 0;
    virtual void BehaviorStateUpdated() = 0;
    virtual int GetNumParticles() const = 0;
    virtual void UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view) = 0;
    virtual const D3DXMATRIX& GetWorldSpace() const = 0;
    virtual D3DXVECTOR3 GetWorldSpaceVelocity() const = 0;
    virtual bool ShouldSkip() const = 0;
    virtual bool GetIsSmokeTypeParticle() const = 0;
    virtual void SetIsSmokeTypeParticle() = 0;
    virtual void OptimizeRops() = 0;
    virtual int GetNumRops() const = 0;
    virtual int GetRopForBehavior(const Behavior* behavior) const = 0;
    virtual int GetRopForBehavior(int index) const = 0;
    virtual void Disperse(int keep, int total) = 0;
    virtual void SetGameObject(ZEK::GameObject* object) = 0;
    virtual bool GatherRenderData() = 0;
    virtual void SetPos(D3DXVECTOR3 pos) = 0;
    virtual void SetRainFlag() = 0;
    virtual bool GetRainFlag() const = 0;

    static void SetRopCallback(CanPackEmittersFunc func) { s_pCanPackEmittersFunc = func; }
};

} // namespace QV::Particles

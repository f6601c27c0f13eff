/*
 * Runs one particle system. Behaviours are kept in one owning list in the order they were added,
 * and on each Update they are sorted into active emitters, birth behaviours and updaters for the
 * current tick. Update first catches up any presimulation time through recursive steps, then
 * emits, advances every particle by one fixed step, and recomputes the finished, running or
 * endless state. CloneFrom keeps the existing behaviours when both lists match, and otherwise
 * rebuilds them and drops all particles, recording which path it took in the behaviour state.
 * OptimizeRops gives emitters render-operation indices, folding later emitters into an earlier
 * one's operation when the registered test allows.
 */
#include "parSystem.h"

#include "luaBase.h"
#include "parManager.h"

#include <algorithm>
#include <cstring>

namespace QV::Particles
{

// The registered pack test. While it is null, OptimizeRops gives every emitter its own operation.
CanPackEmittersFunc s_pCanPackEmittersFunc = nullptr;

RenderObj::RenderObj()
{
    SetIdentity(m_world);
    m_particles.reserve(128);
}

RenderObj::~RenderObj()
{
    // The system owns its behaviours and deletes them with itself.
    DeleteBehaviors();
}

RenderObj* CreatePrototypeRenderObj()
{
    return new RenderObj();
}

void RenderObj::DeleteBehaviors()
{
    for (Behavior* b : m_behaviors)
        delete b;
    m_behaviors.clear();
    m_activeEmitters.clear();
    m_activeBirth.clear();
    m_activeUpdaters.clear();
}

void RenderObj::Delete()
{
    // Destruction is handed to RenderObjDestroyed rather than done here.
    RenderObjDestroyed(this);
}

void RenderObj::SetFps(unsigned fps)
{
    m_fps = fps;
    // fps 0 gives a zero step. Update refuses to run at fps 0 anyway.
    m_timeStep = fps != 0 ? 1.0f / float(fps) : 0.0f;
}

bool RenderObj::AddBehavior(Behavior* b)
{
    if (b == nullptr)
        return false;
    const bool emitter = b->GetType() == Behavior::TypeEmitter;
    const ShaderInfo* info = b->GetShaderInfo();
    // An emitter without draw settings, or any behaviour past MaxBehaviors, is deleted at once.
    // After a false return the caller must not use the pointer.
    if ((emitter && info == nullptr) || m_behaviors.size() >= size_t(MaxBehaviors))
    {
        delete b;
        return false;
    }
    if (emitter)
    {
        // global only ever turns on here, and only a rebuilding CloneFrom resets it. The fps of
        // the most recently added emitter wins.
        if (info->global)
            m_global = true;
        SetFps(info->fps);
    }
    m_behaviors.push_back(b);
    b->SetRenderObj(this);
    // The index is the behaviour's position in the list; particles name their emitter by it, and
    // GetBehavior resolves it.
    b->SetIndex(m_behaviors.size() - 1);
    if (emitter)
    {
        // The presimulation time is the largest of the emitters' times.
        m_presimTime = std::max(m_presimTime, b->GetPresimTime());
        if (b->IsGameTimeAnimated())
            m_gameTimeAnimated = true;
    }
    return true;
}

IRenderObj* RenderObj::Clone() const
{
    RenderObj* copy = CreatePrototypeRenderObj();
    for (const Behavior* b : m_behaviors)
        copy->AddBehavior(b->Clone());
    // The clone shares no behaviour with this object and keeps this object as its prototype.
    // Particles, times and transforms are not copied, so its Update does nothing until
    // UpdateTransforms has been called on it.
    copy->m_numRops = m_numRops;
    copy->m_pPrototype = this;
    copy->m_rain = m_rain;
    copy->m_smoke = m_smoke;
    return copy;
}

void RenderObj::CloneFromPrototype()
{
    CloneFrom(m_pPrototype);
}

namespace
{
// Two lists match only position by position: the same count, names and bins, and for any pair
// where either side is an emitter, the same texture, blend mode and global flag. A missing shader
// info on either side fails the match.
bool Compatible(const std::vector<Behavior*>& a, const std::vector<Behavior*>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::strcmp(a[i]->GetName(), b[i]->GetName()) != 0 || a[i]->GetBins() != b[i]->GetBins())
            return false;
        if (a[i]->GetType() == Behavior::TypeEmitter || b[i]->GetType() == Behavior::TypeEmitter)
        {
            const ShaderInfo* sa = a[i]->GetShaderInfo();
            const ShaderInfo* sb = b[i]->GetShaderInfo();
            if (sa == nullptr || sb == nullptr || sa->texture != sb->texture || sa->blendMode != sb->blendMode ||
                sa->global != sb->global)
                return false;
        }
    }
    return true;
}
} // namespace

void RenderObj::CloneFrom(const IRenderObj* source)
{
    const auto* src = dynamic_cast<const RenderObj*>(source);
    // Sources that are not RenderObj, and copying onto itself, are ignored.
    if (src == nullptr || src == this)
        return;
    if (Compatible(m_behaviors, src->m_behaviors))
    {
        // On a match, state is copied into the existing behaviours and the live particles are
        // kept.
        for (size_t i = 0; i < m_behaviors.size(); ++i)
            m_behaviors[i]->CloneFrom(src->m_behaviors[i]);
        m_behaviorState = BehaviorsRefreshed;
    }
    else
    {
        DeleteBehaviors();
        // This is reset because AddBehavior only ever sets it, so the rebuilt list decides afresh.
        m_global = false;
        for (const Behavior* b : src->m_behaviors)
            AddBehavior(b->Clone());
        InitBehaviors();
        m_particles.clear();
        m_behaviorState = BehaviorsRebuilt;
    }
    m_numRops = src->m_numRops;
}

Behavior* RenderObj::GetBehavior(int index) const
{
    return index >= 0 && size_t(index) < m_behaviors.size() ? m_behaviors[size_t(index)] : nullptr;
}

void RenderObj::InitBehaviors()
{
    for (Behavior* b : m_behaviors)
        b->Init(*this);
}

// A birth behaviour runs only when its bins share a bit with the particle's. The emitter comes
// from the particle's index and may be null.
void RenderObj::Birth(Particle& p)
{
    Behavior* emitter = GetBehavior(p.emitter);
    for (Behavior* b : m_activeBirth)
        if ((b->GetBins() & p.bins) != 0)
            b->Birth(p, m_particles, emitter);
}

void RenderObj::ParticleDied(const Particle& p)
{
    if (Behavior* b = GetBehavior(p.emitter))
        b->ParticleDied();
}

bool RenderObj::Update(int tick, int time)
{
    // Nothing runs until UpdateTransforms has supplied a world matrix, nor at fps 0.
    if (!m_transformsSet || m_fps == 0)
        return false;

    const D3DXVECTOR3 p(m_world._41, m_world._42, m_world._43);
    // A zero previous position counts as none, so the first update leaves the velocity at zero.
    // The velocity is the displacement per update, not per second.
    if (m_prevPos != D3DXVECTOR3(0.0f, 0.0f, 0.0f))
        m_velocity = p - m_prevPos;
    m_prevPos = p;

    // Presimulation runs once, and it is zeroed before the recursive calls so they do not repeat
    // it. Example: fps 30, presim 2000 ms, age 5000, cap 3000, so d = 2000 and n = 60. The birth
    // tick moves back 60, steps run for ticks 0..59 at times from time - 2000 upward in steps of
    // about 33 ms, and then the birth tick is restored.
    if (m_presimTime != 0)
    {
        const int64_t fps = m_fps;
        const int64_t d = std::min<int64_t>({int64_t(m_presimTime), int64_t(time) - m_birthTime,
                                             int64_t(int(ParticlesMaxPresimTime))});
        m_presimTime = 0;
        if (d > 1000 / fps)
        {
            const int n = int(d * fps / 1000);
            m_birthTick -= n;
            if (d * fps >= 1000)
                for (int i = 0; i < n; ++i)
                    Update(m_birthTick + i, int(time + (int64_t(i - n) * 1000) / fps));
            m_birthTick += n;
        }
    }

    m_prevUpdateTime = m_currUpdateTime;
    // Behaviours are activated against ticks counted from birth.
    m_currentTick = tick - m_birthTick;
    m_currUpdateTime = time;

    m_activeEmitters.clear();
    m_activeBirth.clear();
    m_activeUpdaters.clear();
    // The active lists are rebuilt from scratch each step; a birth-and-update behaviour goes into
    // both lists.
    for (Behavior* b : m_behaviors)
    {
        if (!b->IsActive(m_currentTick))
            continue;
        switch (b->GetType())
        {
        case Behavior::TypeEmitter: m_activeEmitters.push_back(b); break;
        case Behavior::TypeUpdater: m_activeUpdaters.push_back(b); break;
        case Behavior::TypeBirth: m_activeBirth.push_back(b); break;
        case Behavior::TypeBirthAndUpdater:
            m_activeBirth.push_back(b);
            m_activeUpdaters.push_back(b);
            break;
        default: break;
        }
    }

    // After Shutdown clears m_alive, nothing new is emitted, but existing particles keep updating.
    if (m_alive)
        for (Behavior* b : m_activeEmitters)
            b->Emit(m_particles, m_currentTick);

    UpdateParticles();
    UpdateState();
    return true;
}

void RenderObj::UpdateParticles()
{
    const float dt = m_timeStep;
    // A lifetime of 0 means the particle never expires. A dead particle is replaced by the last
    // one and i does not advance, so the moved particle is handled in the same pass and order is
    // not preserved.
    size_t i = 0;
    while (i < m_particles.size())
    {
        Particle& p = m_particles[i];
        if (p.lifetime != 0 && p.age >= p.lifetime)
        {
            ParticleDied(p);
            p = m_particles.back();
            m_particles.pop_back();
            continue;
        }
        p.age += 1;
        p.position += p.velocity * dt;
        p.angle += p.angSpeed * dt;
        // Orientation flags are cleared each step, so only this step's updaters decide them.
        p.orientFlags = 0;
        for (Behavior* b : m_activeUpdaters)
            if ((b->GetBins() & m_particles[i].bins) != 0)
                b->Update(m_particles[i], *this);
        ++i;
    }
}

void RenderObj::UpdateState()
{
    // The first emitter that is infinite gives Endless, and the first that is not yet dead gives
    // Running, so list order matters. Once no emitter qualifies, or the system is shut down, it is
    // Finished only when no particles remain.
    if (m_alive)
    {
        for (Behavior* b : m_behaviors)
        {
            if (b->GetType() != Behavior::TypeEmitter)
                continue;
            if (!b->IsFinite())
            {
                m_state = StateEndless;
                return;
            }
            if (!b->IsDead(m_currentTick))
            {
                m_state = StateRunning;
                return;
            }
        }
    }
    m_state = m_particles.empty() ? StateFinished : StateRunning;
}

void RenderObj::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view)
{
    m_world = world;
    m_transformsSet = true;
    // Skipping is recomputed on each call: it is true if any behaviour asks for it.
    m_skip = false;
    for (Behavior* b : m_behaviors)
    {
        b->UpdateTransforms(world, view);
        if (b->SkipParticles())
            m_skip = true;
    }
}

void RenderObj::OptimizeRops()
{
    // Example: emitters at behaviours 0, 2 and 3, where the test allows packing 0 with 3.
    // Behaviours 0 and 3 get operation 0, behaviour 2 gets operation 1, and m_numRops is 2.
    // Non-emitters get no index.
    std::vector<bool> packed(m_behaviors.size(), false);
    int n = 0;
    for (size_t i = 0; i < m_behaviors.size(); ++i)
    {
        Behavior* first = m_behaviors[i];
        if (first->GetType() != Behavior::TypeEmitter || packed[i])
            continue;
        first->SetRopIndex(n);
        if (s_pCanPackEmittersFunc != nullptr)
        {
            for (size_t j = i + 1; j < m_behaviors.size(); ++j)
            {
                Behavior* other = m_behaviors[j];
                if (packed[j] || other->GetType() != Behavior::TypeEmitter)
                    continue;
                if (s_pCanPackEmittersFunc(first, other))
                {
                    other->SetRopIndex(n);
                    packed[j] = true;
                }
            }
        }
        ++n;
    }
    m_numRops = n;
}

int RenderObj::GetRopForBehavior(const Behavior* behavior) const
{
    return behavior != nullptr ? behavior->GetRopIndex() : -1;
}

int RenderObj::GetRopForBehavior(int index) const
{
    const Behavior* b = GetBehavior(index);
    return b != nullptr ? b->GetRopIndex() : -1;
}

void RenderObj::Disperse(int keep, int total)
{
    // Keeps keep out of every total particles, spread evenly and compacted to the front. Example:
    // keep 1, total 3, six particles: the test keep * p >= (k + 1) * total passes only at p = 3
    // and p = 6, so the third and sixth survive.
    if (keep >= total)
        return;
    size_t k = 0;
    for (size_t i = 0; i < m_particles.size(); ++i)
    {
        const int64_t p = int64_t(i) + 1;
        if (int64_t(keep) * p >= int64_t(k + 1) * total)
            m_particles[k++] = m_particles[i];
        else
            ParticleDied(m_particles[i]);
    }
    m_particles.resize(k);
}

void RenderObj::Shutdown(bool fade)
{
    m_alive = false;
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    // s is the shutdown time in ticks; for example, 500 ms at 30 fps gives 15. An immortal
    // particle gets lifetime 1 and age 1, so the next update removes it. With fade, a particle
    // with more than s ticks left jumps to its last s ticks; without fade, finite particles live
    // out their lifetime.
    const int s = int(int64_t(PartShutdownTime) * m_fps / 1000);
    for (Particle& p : m_particles)
    {
        if (p.lifetime == 0)
        {
            p.lifetime = 1;
            p.age = 1;
        }
        else if (fade && p.lifetime > s && p.age < p.lifetime - s)
            p.age = p.lifetime - s;
    }
}

void RenderObj::SetGameObject(ZEK::GameObject* object)
{
    for (Behavior* b : m_behaviors)
        b->SetGameObject(object);
}

bool RenderObj::GatherRenderData()
{
    // Every behaviour is asked, even after one fails; the result is true only if all of them
    // report done.
    bool done = true;
    for (Behavior* b : m_behaviors)
        if (!b->GatherRenderData())
            done = false;
    return done;
}

} // namespace QV::Particles

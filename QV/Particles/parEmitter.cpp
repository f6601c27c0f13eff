/*
 * Implements three emitter behaviours. PlainEmitter decides how many particles to create each tick
 * and initialises them; Emanate copies chosen properties from a random existing particle into a
 * new one; Rename rewrites a particle's bins at a set point of its life. PlainEmitter's rate goes
 * through UpdateEmitCountParams, called by PostLoad and on every CalcEmitCount; it scales the file
 * rate by detail level and by the distance LOD factor that UpdateTransforms computes, and
 * SplitRate turns the result into a whole count per second plus a fractional carry. Emit then
 * grows the particle vector, initialises each new particle and passes it to the owner's Birth.
 */
#include "parEmitter.h"

#include "parIRenderObj.h"
#include "parManager.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "zekRandom.h"

#include <algorithm>
#include <cmath>

namespace QV::Particles
{

PlainEmitter::PlainEmitter()
{
    // The world matrix starts as identity until UpdateTransforms sets it.
    SetIdentity(m_world);
}

void PlainEmitter::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const PlainEmitter*>(source);
    if (src == nullptr)
        return;
    // Copies runtime rate state such as the cached detail level and the accumulator, but not the
    // cached LOD factor, the live count or the world transform.
    m_enabled = src->m_enabled;
    m_maxLiveCount = src->m_maxLiveCount;
    m_rate = src->m_rate;
    m_effectiveRate = src->m_effectiveRate;
    m_cachedDetailLevel = src->m_cachedDetailLevel;
    m_lodModifier = src->m_lodModifier;
    m_wholePerSecond = src->m_wholePerSecond;
    m_fraction = src->m_fraction;
    m_accumulator = src->m_accumulator;
    m_gameTimeAnimated = src->m_gameTimeAnimated;
    m_lifetime = src->m_lifetime;
    m_position = src->m_position;
    m_size = src->m_size;
    m_alpha = src->m_alpha;
    m_startAngle = src->m_startAngle;
    m_info = src->m_info;
}

void PlainEmitter::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadBool(e, idEnabled, m_enabled);
    ReadInt(e, idMaxLiveCount, m_maxLiveCount);
    ReadFloat(e, idPartsPerSec, m_rate);
    ReadTimeRange(e, idLifetime, m_lifetime);
    ReadVector(e, idPos, m_position);
    ReadRange(e, idSize, m_size);
    ReadRange(e, idAlpha, m_alpha);
    ReadRange(e, idStartAngle, m_startAngle);
    ReadString(e, idTexture, m_info.texture);
    ReadString(e, idNormalMap, m_info.normalMap);
    // Maps the shader name to its index 0 to 3 in the modes array; an unknown or missing name
    // keeps the previous blend mode.
    if (e != nullptr && e->GetTagStrID() == idShader)
    {
        static const char* const modes[] = {"blend", "add", "blend-and-add", "overlay"};
        const char* value = e->GetAttrib(idValue);
        for (int i = 0; value != nullptr && i < 4; ++i)
            if (std::strcmp(value, modes[i]) == 0)
                m_info.blendMode = i;
    }
    ReadInt(e, idTexFramesX, m_info.framesX);
    ReadInt(e, idTexFramesY, m_info.framesY);
    ReadBool(e, idGlobal, m_info.global);
    ReadInt(e, idDrawOrder, m_info.drawOrder);
    ReadFloat(e, idLODModifier, m_lodModifier);
    ReadBool(e, idViewDependentOpacity, m_info.viewDependentOpacity);
    ReadInt(e, idSimulFps, m_info.fps);
    // ReadBool needs a bool, so the int flag goes through a temporary and comes back as 0 or 1.
    bool depthWrite = m_info.depthWrite != 0;
    ReadBool(e, idDepthWrite, depthWrite);
    m_info.depthWrite = depthWrite ? 1 : 0;
    ReadInt(e, idAlphaTestValue, m_info.alphaTestValue);
    ReadInt(e, idSoftness, m_info.softness);
    ReadBool(e, idGameTimeAnimated, m_gameTimeAnimated);
    // The current millisecond value serves as the default in seconds; only an element with this
    // tag writes back, clamped at 0.
    float presim = float(m_info.presimTime) / 1000.0f;
    ReadFloat(e, idPresimTimeSec, presim);
    if (e != nullptr && e->GetTagStrID() == idPresimTimeSec)
        m_info.presimTime = std::max(0, SecondsToMs(presim));
}

void PlainEmitter::PostLoad()
{
    UpdateEmitCountParams();
    m_maxLiveCount = std::max(0, m_maxLiveCount);
    m_lodModifier = m_lodModifier < 0.0f ? 0.0f : std::min(NoNaN(m_lodModifier), 1.0f);
    m_lifetime.min = std::max(0, m_lifetime.min);
    m_lifetime.max = std::max(0, m_lifetime.max);
    // Alpha must fit the top byte that InitParticle packs into the colour.
    m_alpha.min = std::clamp(m_alpha.min, 0, 255);
    m_alpha.max = std::clamp(m_alpha.max, 0, 255);
    m_rate = std::max(NoNaN(m_rate), 0.0f);
    m_size.min = std::max(NoNaN(m_size.min), 0.0f);
    m_size.max = std::max(NoNaN(m_size.max), 0.0f);
    // Until UpdateTransforms runs, the world position equals the local one.
    m_worldPosition = m_position;
    m_info.drawOrder = std::clamp(m_info.drawOrder, 0, 10);
    // One tick per millisecond at most: a faster clock would only make the manager spin.
    m_info.fps = std::min(m_info.fps, MaxFps);
    // A grid without cells counts as one cell.
    m_info.framesX = std::max(m_info.framesX, 1);
    m_info.framesY = std::max(m_info.framesY, 1);
}

void PlainEmitter::UpdateTimes(int fps)
{
    Behavior::UpdateTimes(fps);
    // Converts the lifetimes in place from time to ticks at the given fps.
    m_lifetime.min = TimeToTicks(m_lifetime.min, fps);
    m_lifetime.max = TimeToTicks(m_lifetime.max, fps);
}

void PlainEmitter::SplitRate(float x)
{
    // A file's rate is kept to a sane range before it becomes a count.
    x = std::clamp(NoNaN(x), -MaxRate, MaxRate);
    // For example, 2.7 gives 2 whole and 0.7; -0.5 gives -1 and 0.5, since floor rounds down. The
    // accumulator restarts at the fraction.
    m_wholePerSecond = int(std::floor(x));
    m_fraction = x - std::floor(x);
    m_accumulator = m_fraction;
}

void PlainEmitter::UpdateEmitCountParams()
{
    const int fps = int(m_info.fps);
    const int detail = Manager::GetDetailLevel();
    if (m_cachedDetailLevel != detail)
    {
        m_cachedDetailLevel = detail;
        float r = m_rate;
        // Cuts the rate by detail level only when rate × lifetime / fps exceeds 12, and never
        // below 12 × fps / lifetime. For example, rate 100, lifetime 60 ticks, fps 30 and detail
        // 50 give 200 > 12, so r = max(50, 6) = 50.
        if (m_lifetime.max != 0 && fps != 0 && r * float(m_lifetime.max) / float(fps) > 12.0f)
            r = std::max(r * float(detail) / 100.0f, float((12 * fps) / m_lifetime.max));
        m_effectiveRate = r;
        // A negative cached factor means none is applied yet, so the detail-scaled rate is split
        // as it is.
        SplitRate(m_cachedLodFactor < 0.0f ? r : r * m_cachedLodFactor);
    }
    const float l = m_lodFactor;
    const float c = m_cachedLodFactor;
    // Re-splits when the distance factor moved by more than 0.1, dropped to exactly 0, or the
    // modifier changed; smaller drifts leave the split as it is.
    if (c - l > 0.1f || c - l < -0.1f || (c != l && l == 0.0f) || m_lodModifier != m_cachedLodModifier)
    {
        // For example, effective rate 50, l = 0.4 and modifier 0.5 give 50 × (1 - 0.6 × 0.5) = 35;
        // a modifier of 0 ignores distance.
        const float y = m_effectiveRate * (1.0f - (1.0f - l) * m_lodModifier);
        m_cachedLodFactor = l;
        m_cachedLodModifier = m_lodModifier;
        SplitRate(y);
    }
}

int PlainEmitter::CalcEmitCount(int tick)
{
    UpdateEmitCountParams();
    const int fps = int(m_info.fps);
    if (fps <= 0)
        return 0;
    // k is this tick's place within the current second.
    const int k = tick % fps;
    int n = m_wholePerSecond;
    if (m_pOwner != nullptr && m_pOwner->GetIsSmokeTypeParticle())
        n = int(GetSmokeDensityFactor() * float(n));
    // On the first tick of each second the fraction is added to the carry. While the carry is at
    // least 1, the other ticks of that second count one extra particle per second, and the next
    // first tick spends that 1 and adds the fraction again.
    if (m_accumulator >= 1.0f)
    {
        if (k != 0)
            n += 1;
        else
            m_accumulator = m_accumulator - 1.0f + m_fraction;
    }
    else if (k == 0)
        m_accumulator += m_fraction;
    // Spreads n over the second without drift as floor((k+1)n/fps) - floor(kn/fps); for n = 10 and
    // fps = 4 this gives 2, 3, 2, 3. The 64-bit products avoid overflow.
    int count = int((int64_t(k) + 1) * n / fps - int64_t(k) * n / fps);
    // Trims to the live cap; a negative result is clamped to 0 at the return.
    if (m_liveCount + count >= m_maxLiveCount)
        count = m_maxLiveCount - m_liveCount;
    if (m_pOwner != nullptr && m_pOwner->GetRainFlag())
        count = int(RainIntensity * float(count));
    return std::max(count, 0);
}

void PlainEmitter::InitParticle(Particle& p, int tick)
{
    p.emitter = int8_t(m_index);
    p.rop = int8_t(m_ropIndex);
    p.bins = m_bins;
    p.birthTick = tick;
    // Scales the lifetime span by a random value over 0x100000; for example, a span of 100 and a
    // draw of 0x80000 add 50.
    p.lifetime = m_lifetime.min +
                 int(int64_t(m_lifetime.max - m_lifetime.min) * ZEK::AsyncRandom(0, 0x100000) / 0x100000);
    p.frameX = 0;
    p.frameY = 0;
    p.world = m_info.global;
    p.position = m_info.global ? m_worldPosition : m_position;
    p.normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    const float s = RangeDraw(m_size);
    p.sizeX = s;
    p.sizeY = s;
    const int alpha = m_alpha.min + int(int64_t(m_alpha.max - m_alpha.min) * ZEK::AsyncRandom(0, 0x100000) / 0x100000);
    // Alpha goes in the top byte, with RGB set to white.
    p.color = (uint32_t(alpha) & 0xFF) << 24 | 0xFFFFFF;
    p.angle = RangeDraw(m_startAngle);
    // Rain systems override the drawn start angle.
    if (m_pOwner != nullptr && m_pOwner->GetRainFlag())
        p.angle = float(RainParticleAngle);
    p.angSpeed = 0.0f;
    p.velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // startColor keeps the colour the particle had at creation.
    p.startColor = p.color;
}

void PlainEmitter::Emit(std::vector<Particle>& particles, int tick)
{
    if (!m_enabled)
        return;
    int count = CalcEmitCount(tick);
    if (count == 0)
        return;
    const size_t start = particles.size();
    // A full system emits nothing; otherwise the count is trimmed to the remaining room.
    if (start >= MaxSystemParticles)
        return;
    count = int(std::min<size_t>(size_t(count), MaxSystemParticles - start));
    particles.resize(start + size_t(count));
    for (size_t i = start; i < particles.size(); ++i)
    {
        InitParticle(particles[i], tick);
        if (m_pOwner != nullptr)
            m_pOwner->Birth(particles[i]);
        // Scatters each world-space particle along the owner's world-space velocity by a random
        // fraction of it.
        if (particles[i].world && m_pOwner != nullptr)
            particles[i].position += m_pOwner->GetWorldSpaceVelocity() * UnitDraw();
    }
    m_liveCount += count;
}

void PlainEmitter::UpdateTransforms(const D3DXMATRIX& world, const D3DXMATRIX& view)
{
    m_world = world;
    m_worldPosition = TransformFull(m_position, world);
    D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    GetViewMatrixEyePos(view, eye);
    const float d = Length(eye - m_worldPosition);
    const float modifier = RenderConfig::DistanceModifier;
    const float nearDist = float(RenderConfig::ParticleMinLODDistance) * modifier / 100.0f;
    const float farDist = modifier * float(RenderConfig::ParticleMaxLODDistance) / 100.0f;
    // Equal distances make a step at the near distance.
    const float t = farDist != nearDist ? (d - nearDist) / (farDist - nearDist) : (d < nearDist ? -1.0f : 1.0f);
    // t is 0 at the near distance and 1 at the far one. The factor is 1 up to near and falls
    // linearly to 0 at far; for example, near 10, far 50 and d 30 give 0.5.
    m_lodFactor = t < 0.0f ? 1.0f : 1.0f - std::min(t, 1.0f);
}

void Emanate::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const Emanate*>(source);
    if (src == nullptr)
        return;
    m_targetBins = src->m_targetBins;
    m_copyPos = src->m_copyPos;
    m_copyRot = src->m_copyRot;
    m_copySize = src->m_copySize;
    m_copyVel = src->m_copyVel;
    m_copyRotVel = src->m_copyRotVel;
    m_copyColor = src->m_copyColor;
    m_copyAlpha = src->m_copyAlpha;
}

void Emanate::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadBool(e, idEmanateCopyPos, m_copyPos);
    ReadBool(e, idEmanateCopyRot, m_copyRot);
    ReadBool(e, idEmanateCopySize, m_copySize);
    ReadBool(e, idEmanateCopyVel, m_copyVel);
    ReadBool(e, idEmanateCopyRotVel, m_copyRotVel);
    ReadBool(e, idEmanateCopyColor, m_copyColor);
    ReadBool(e, idEmanateCopyAlpha, m_copyAlpha);
    if (e != nullptr && e->GetTagStrID() == idTargetBins)
        m_targetBins = ParseBinsMask(e->GetAttrib(idValue));
}

void Emanate::Birth(Particle& p, std::vector<Particle>& particles, Behavior*)
{
    const int n = int(particles.size());
    int i = 0;
    bool found = false;
    // Makes up to 1000 random probes for a particle in any target bin. An empty vector, or no hit,
    // puts the new particle's age past its lifetime.
    for (int draw = 0; draw < 1000 && n > 0; ++draw)
    {
        i = ZEK::AsyncRandom(0, n - 1);
        if ((particles[size_t(i)].bins & m_targetBins) != 0)
        {
            found = true;
            break;
        }
    }
    if (!found)
    {
        p.age = p.lifetime + 1;
        return;
    }
    const Particle src = particles[size_t(i)];
    if (m_copyPos)
        p.position = src.position;
    if (m_copyRot)
        p.angle = src.angle;
    if (m_copySize)
    {
        p.sizeX = src.sizeX;
        p.sizeY = src.sizeY;
    }
    if (m_copyVel)
        p.velocity = src.velocity;
    if (m_copyRotVel)
        p.angSpeed = src.angSpeed;
    // Keeps the particle's own alpha byte and takes the source's RGB; the next step does the
    // reverse for alpha.
    if (m_copyColor)
        p.color = (p.color & 0xFF000000u) | (src.color & 0xFFFFFFu);
    if (m_copyAlpha)
        p.color = (p.color & 0xFFFFFFu) | (src.color & 0xFF000000u);
}

void Rename::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* src = dynamic_cast<const Rename*>(source);
    if (src == nullptr)
        return;
    m_lifeFraction = src->m_lifeFraction;
    m_removeBins = src->m_removeBins;
    m_addBins = src->m_addBins;
    m_resetAge = src->m_resetAge;
}

void Rename::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadFloat(e, idLifetime, m_lifeFraction);
    if (e != nullptr && e->GetTagStrID() == idRemoveBins)
        m_removeBins = ParseBinsMask(e->GetAttrib(idValue));
    if (e != nullptr && e->GetTagStrID() == idAddBins)
        m_addBins = ParseBinsMask(e->GetAttrib(idValue));
    ReadInt(e, idResetNewFlag, m_resetAge);
}

void Rename::PostLoad()
{
    // The point of life is a fraction between 0 and 1.
    m_lifeFraction = std::clamp(NoNaN(m_lifeFraction), 0.0f, 1.0f);
}

void Rename::Update(Particle& p, IRenderObj& system)
{
    const float f = m_lifeFraction * float(p.lifetime);
    // Fires on the one tick whose age window (age - 1, age] contains the point; for example,
    // lifetime 40 and fraction 0.25 give f = 10, which fires at age 10.
    if (!(float(p.age - 1) < f && f <= float(p.age)))
        return;
    // Bins are removed before they are added, so a bin in both masks ends up set.
    p.bins = m_addBins | (p.bins & ~m_removeBins);
    if (m_resetAge != 0)
        p.age = 0;
    // Runs the system's birth behaviours again on the renamed particle.
    system.Birth(p);
}

} // namespace QV::Particles

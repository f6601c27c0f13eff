/*
 * Implements the resize, rotate and two texture-frame behaviours. CloneFrom copies the type's
 * fields after the base copy, and BeginElement receives each child element and keeps the values
 * whose tags match. Birth sets per-particle start state, and Update advances it from the
 * particle's age and lifetime. The frame behaviours share the grid lookup and frame-index helpers
 * in the anonymous namespace. TexturePickFrame also keeps a counter across births.
 */
#include "parVisual.h"

#include "parIRenderObj.h"
#include "parManager.h"
#include "zekRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV::Particles
{

// --- resize ---

void Resize::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const Resize*>(source);
    // A source of another behaviour type contributes only the base state.
    if (s == nullptr)
        return;
    m_startX = s->m_startX;
    m_startY = s->m_startY;
    m_midX = s->m_midX;
    m_midY = s->m_midY;
    m_midPosX = s->m_midPosX;
    m_midPosY = s->m_midPosY;
    m_endX = s->m_endX;
    m_endY = s->m_endY;
    m_nonSquare = s->m_nonSquare;
}

void Resize::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    // Every reader is called for every element; only the reader whose tag matches writes, so
    // elements can arrive in any order.
    ReadRange(e, idStartSize, m_startX);
    ReadFloat(e, idMidSize, m_midX);
    ReadFloat(e, idEndSize, m_endX);
    ReadFloat(e, idMidSPos, m_midPosX);
    ReadRange(e, idStartSize2, m_startY);
    ReadFloat(e, idMidSize2, m_midY);
    ReadFloat(e, idEndSize2, m_endY);
    ReadFloat(e, idMidSPos2, m_midPosY);
    ReadInt(e, idNonSquareSize, m_nonSquare);
}

void Resize::PostLoad()
{
    // Any mid position other than the −1 "none" marker is pulled into 0.01..0.99 so the mid point
    // lies inside the lifetime; NaN becomes 0.01.
    for (float* pos : {&m_midPosX, &m_midPosY})
        if (*pos != -1.0f)
            *pos = std::isnan(*pos) ? 0.01f : std::clamp(*pos, 0.01f, 0.99f);
}

void Resize::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    float s = RangeDraw(m_startX);
    p.sizeX = p.startSizeX = s;
    // Non-square particles get a separate y draw; otherwise both axes share the x draw.
    if (m_nonSquare != 0)
        s = RangeDraw(m_startY);
    p.sizeY = p.startSizeY = s;
}

float Resize::SizeAt(int lifetime, int age, float start, float mid, float end, float midPos)
{
    const float l = float(lifetime);
    const float a = float(age);
    if (lifetime != 0 && midPos == -1.0f)
        return start + (end - start) * a / l;
    if (lifetime != 0)
    {
        // Example: lifetime 100 and mid position 0.5 give m = 50; age 20 gives start + (mid −
        // start) × 0.4, and age 70 gives mid + (end − mid) × 20 ÷ 50. Forcing m into 1..lifetime−1
        // keeps both divisors nonzero.
        int m = int(midPos * l);
        if (m == 0)
            m = 1;
        if (m == lifetime)
            m = lifetime - 1;
        if (age < m)
            return start + (mid - start) * a / float(m);
        return mid + (end - mid) * (a - float(m)) / (l - float(m));
    }
    // With a zero lifetime there is no interpolation: age 0 shows the start size and later ages
    // show the mid size, or the start size when there is no mid.
    if (midPos == -1.0f)
        return start;
    return age == 0 ? start : mid;
}

void Resize::Update(Particle& p, IRenderObj& system)
{
    // A negative m_nonSquare skips resizing in Update, so both sizes keep their birth values.
    if (m_nonSquare >= 0)
    {
        p.sizeX = SizeAt(p.lifetime, p.age, p.startSizeX, m_midX, m_endX, m_midPosX);
        // Only two channels exist: any positive value resizes size y on its own too.
        if (m_nonSquare >= 1)
            p.sizeY = SizeAt(p.lifetime, p.age, p.startSizeY, m_midY, m_endY, m_midPosY);
        else
            p.sizeY = p.sizeX;
    }
    // This runs after the interpolation, so for rain systems the fixed angle and y size of
    // non-square particles override it.
    if (system.GetRainFlag() && m_nonSquare != 0)
    {
        p.angle = float(RainParticleAngle);
        p.sizeY = m_startY.min * RainParticleScale;
    }
}

// --- rotate ---

void Rotate::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const Rotate*>(source);
    if (s == nullptr)
        return;
    m_start = s->m_start;
    m_end = s->m_end;
}

void Rotate::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadRange(e, idStartRpm, m_start);
    ReadRange(e, idEndRpm, m_end);
}

void Rotate::PostLoad()
{
    // Each bound is scaled once at load (10 becomes 60), and Birth draws from the scaled ranges.
    m_start.min *= 6.0f;
    m_start.max *= 6.0f;
    m_end.min *= 6.0f;
    m_end.max *= 6.0f;
}

void Rotate::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    const float s = RangeDraw(m_start);
    const float e = RangeDraw(m_end);
    // The drawn start speed is added, so angular speed set by other behaviours is kept; the gap to
    // the drawn end speed is stored for Update.
    p.angSpeed += s;
    p.rotValue = s - e;
}

void Rotate::Update(Particle& p, IRenderObj&)
{
    // Over lifetime updates the speed shifts by rotValue in total; a zero lifetime leaves it
    // unchanged.
    if (p.lifetime != 0)
        p.angSpeed += p.rotValue / float(p.lifetime);
}

// --- texture frames ---

int ParseTexAnimMode(const char* text)
{
    // Null or unrecognised text selects random frames.
    if (text == nullptr)
        return TexAnimRandom;
    if (std::strcmp(text, "cycle") == 0)
        return TexAnimCycle;
    if (std::strcmp(text, "pingpong") == 0)
        return TexAnimPingPong;
    if (std::strcmp(text, "cycleonce") == 0)
        return TexAnimCycleOnce;
    return TexAnimRandom;
}

namespace
{
// The emitter's grid; a grid below one cell counts as one cell.
void GridOf(const Behavior* emitter, int& x, int& y)
{
    const ShaderInfo* info = emitter != nullptr ? emitter->GetShaderInfo() : nullptr;
    // Frames are kept in bytes.
    x = info != nullptr ? std::clamp(info->framesX, 1, 256) : 1;
    y = info != nullptr ? std::clamp(info->framesY, 1, 256) : 1;
}

int PositiveMod(int64_t a, int64_t m)
{
    // The second remainder makes the result non-negative: a = −1, m = 4 gives 3. A non-positive m
    // gives 0.
    return m > 0 ? int(((a % m) + m) % m) : 0;
}

// Pingpong through n cells: up to the last cell and back; the turn shows the last cell.
int PingPong(int64_t step, int n)
{
    // Example n = 4: steps 0..7 give cells 0, 1, 2, 3, 3, 3, 2, 1, and then the pattern repeats.
    const int q = PositiveMod(step, 2 * int64_t(n));
    const int k = q > n ? 2 * n - q : q;
    return std::min(k, n - 1);
}

void SetFrame(Particle& p, int k, int x, int y, bool wrapRows)
{
    p.frameX = uint8_t(k % x);
    // Example: grid 4 × 2, k = 5 gives frame (1, 1). Without wrapping, the row is k ÷ x as is,
    // which assumes k < n.
    p.frameY = uint8_t(wrapRows ? (k / x) % y : k / x);
}
} // namespace

void TexturePickFrame::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const TexturePickFrame*>(source);
    if (s == nullptr)
        return;
    m_mode = s->m_mode;
    m_counter = s->m_counter;
}

void TexturePickFrame::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    if (e != nullptr && e->GetTagStrID() == idTexAnimType)
        m_mode = ParseTexAnimMode(e->GetAttrib(idValue));
}

void TexturePickFrame::Birth(Particle& p, std::vector<Particle>&, Behavior* emitter)
{
    int x, y;
    GridOf(emitter, x, y);
    const int n = x * y;
    switch (m_mode)
    {
    case TexAnimRandom: SetFrame(p, ZEK::AsyncRandom(n), x, y, false); break;
    case TexAnimCycle:
        // The counter belongs to this behaviour instance and is shared by every particle it
        // births, so successive births step through the cells. CycleOnce is not handled at birth
        // and leaves the frame unchanged.
        SetFrame(p, PositiveMod(m_counter, n), x, y, true);
        m_counter = PositiveMod(int64_t(m_counter) + 1, n);
        break;
    case TexAnimPingPong:
        SetFrame(p, PingPong(m_counter, n), x, y, false);
        // The counter wraps at 2n, the length of one pingpong period.
        m_counter = PositiveMod(int64_t(m_counter) + 1, 2 * int64_t(n));
        break;
    default: break;
    }
}

void TextureAnimate::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const TextureAnimate*>(source);
    if (s == nullptr)
        return;
    m_mode = s->m_mode;
    m_fps = s->m_fps;
}

void TextureAnimate::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    if (e != nullptr && e->GetTagStrID() == idTexAnimType)
        m_mode = ParseTexAnimMode(e->GetAttrib(idValue));
    ReadInt(e, idTexAnimFPS, m_fps);
}

void TextureAnimate::Update(Particle& p, IRenderObj& system)
{
    const int64_t r = system.GetFps();
    if (r == 0)
        return;
    // The frame changes only when fps × age ÷ r crosses a whole number between the previous and
    // the current age. Example: m_fps 10 and r 30 change the frame at ages 3, 6, 9 and so on.
    const int64_t cur = int64_t(m_fps) * p.age / r;
    const int64_t prev = (int64_t(p.age) - 1) * m_fps / r;
    if (cur == prev)
        return;
    int x, y;
    GridOf(system.GetBehavior(p.emitter), x, y);
    const int n = x * y;
    switch (m_mode)
    {
    case TexAnimRandom: SetFrame(p, ZEK::AsyncRandom(n), x, y, false); break;
    case TexAnimCycle: SetFrame(p, PositiveMod(cur, n), x, y, true); break;
    case TexAnimPingPong: SetFrame(p, PingPong(cur, n), x, y, false); break;
    // CycleOnce holds the last cell once cur reaches n; a negative cur is clamped to cell 0.
    case TexAnimCycleOnce: SetFrame(p, cur < n ? int(std::max<int64_t>(cur, 0)) : n - 1, x, y, true); break;
    default: break;
    }
}

} // namespace QV::Particles

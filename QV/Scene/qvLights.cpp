/*
 * Keeps a table of point-light slots, each tied to a GameRenderObj, guarded by one mutex. AddLight
 * reuses a removed slot or appends one, and its index is the handle. RemoveLight only marks a
 * slot, so other indices stay valid. Each frame FrameUpdate re-reads every live slot from its game
 * object's user values and computes its current colour: constant, a linear ramp, noise flicker, or
 * an environment tint. GetLights picks the lights that reach a box, and GetLightParams packs a
 * slot into two shader vectors. Init must fill the noise table before flicker lights are animated.
 */
#include "qvLights.h"

#include "qvGameRenderObj.h"
#include "reRenderConfig.h"

#include "zekGameObject.h"

#include <algorithm>
#include <brixwin_stdlib.h>
#include <climits>
#include <cmath>
#include <mutex>

namespace QV
{

namespace
{

// Entries in the noise table; a flicker light's whole period maps onto them.
constexpr int kNoise = 128;

// The slots are written by the build thread and by the collector on the render thread: one lock guards them.
std::mutex g_lock;
std::vector<RenderLight> g_lights;
float g_noise[kNoise] = {};
float g_noiseDelta[kNoise] = {};
int g_lightsFrame = 0;
std::function<bool(int, unsigned&, unsigned&)> g_envSource;

// Approximate gamma-to-linear conversion when the config asks for it, e.g. 0.5 becomes about
// 0.218.
void Linear(float c[3])
{
    if (int(RenderConfig::UseLinearColor))
        for (int i = 0; i < 3; ++i)
            c[i] = std::pow(c[i], 2.2f);
}

// Unpacks 0xRRGGBB from the low 32 bits, e.g. 0xFF8000 with scale 2 gives (2, 1.004, 0).
void Rgb(int64_t v, float scale, float out[3])
{
    const uint32_t c = uint32_t(v);
    out[0] = float((c >> 16) & 0xFF) / 255.0f * scale;
    out[1] = float((c >> 8) & 0xFF) / 255.0f * scale;
    out[2] = float(c & 0xFF) / 255.0f * scale;
}

// lastPosition z of INT_MAX makes the first Update report the light as moved; removalFrame INT_MAX
// marks the slot live.
void Reset(RenderLight& l, GameRenderObj* owner)
{
    l = RenderLight{};
    l.off = 1;
    l.lastPosition[0] = 0;
    l.lastPosition[1] = 0;
    l.lastPosition[2] = INT_MAX;
    l.owner = owner;
    l.removalFrame = INT_MAX;
    l.animStart = 0;
    l.animEnd = 0;
    l.priority = 0.0f;
}

} // namespace

// Returns 1 only when the light switched on or off in this call; removed or ownerless slots return
// 0 and are left alone.
int RenderLight::Update()
{
    if (removalFrame != INT_MAX || owner == nullptr)
        return 0;
    ZEK::GameObject* g = owner->GetGameObject();
    const uint32_t ef = g != nullptr ? g->GetEnumFlags() : 0;
    if (g == nullptr || !(ef & ZEK::efVisible) || (ef & ZEK::efTemplate))
    {
        const int was = off;
        outerRadius = 0.0001f;
        off = 1;
        return was == 0 ? 1 : 0;
    }
    const int result = off;
    off = 0;
    const YOK::Point p = g->GetVisualPos(g->GetTime(), false);
    moved = p.x != lastPosition[0] || p.y != lastPosition[1] || p.z != lastPosition[2];
    lastPosition[0] = p.x;
    lastPosition[1] = p.y;
    lastPosition[2] = p.z;
    // Positions are scaled by 0.01, as are the box coordinates in GetLights.
    position[0] = float(p.x) * 0.01f;
    position[1] = float(p.y) * 0.01f;
    position[2] = float(p.z) * 0.01f;
    position[3] = 0.0f;
    gameTimeAnimated = !(g->GetGameFlags() & ZEK::gofRealTimeAnim);
    innerRadius = float(g->GetUserEx(2)) / 100.0f;
    outerRadius = float(g->GetUserEx(3)) / 100.0f;
    // E.g. inner 2 and outer 6 give 0.25; a gap of 0.01 or less uses 100.
    falloffScale = outerRadius - innerRadius > 0.01f ? 1.0f / (outerRadius - innerRadius) : 100.0f;
    unsigned hi = 0, lo = 0;
    g->GetUserEx16(4, hi, lo);
    // Intensities are the signed 16-bit halves of user value 4 in hundredths: 150 gives 1.5, -50
    // gives -0.5.
    Rgb(g->GetUserEx(0), float(int16_t(hi)) / 100.0f, firstColor);
    Rgb(g->GetUserEx(1), float(int16_t(lo)) / 100.0f, secondColor);
    Linear(firstColor);
    Linear(secondColor);
    animStart = int(g->GetUserEx(6));
    animEnd = int(g->GetUserEx(7));
    g->GetUserEx16(5, hi, lo);
    animKind = int(hi);
    // In GetLights the contribution is radius × priority, so an important light weighs 1000 times
    // more.
    priority = lo != 0 ? 1000.0f : 1.0f;
    // secondColor becomes the difference, so UpdateFrame's firstColor + secondColor × v runs from
    // the first colour at v 0 to the second at v 1.
    if (animStart != -1 && animEnd != -1 && animEnd != animStart)
    {
        rate = 1.0f / float(animEnd - animStart);
        for (int i = 0; i < 3; ++i)
            secondColor[i] -= firstColor[i];
    }
    return result;
}

// Kinds 3 and 4 tint by environment colour 1 or 2 and switch off when it is missing. Kinds other
// than 1 and 2 keep v at 0, i.e. firstColor.
void RenderLight::UpdateFrame(int gameTime, int animTime, const float* env1, const float* env2)
{
    if (animKind == 3 || animKind == 4)
    {
        const float* env = animKind == 4 ? env2 : env1;
        if (env == nullptr)
        {
            off = 1;
            return;
        }
        for (int i = 0; i < 3; ++i)
            currentColor[i] = env[i] * firstColor[i];
        off = 0;
        return;
    }
    if (animStart == -1 || animEnd == -1 || animStart == animEnd)
    {
        std::copy(firstColor, firstColor + 3, currentColor);
        return;
    }
    int t = gameTimeAnimated ? gameTime : animTime;
    float v = 0.0f;
    if (animKind == 2)
    {
        const int period = animEnd - animStart;
        // rate × period is 1, so x stays in [0, 128). E.g. start 0, end 1000 and t 2500 give t 500
        // and x 64, so v is g_noise[64].
        t = (t - animStart) % period;
        const float x = rate * float(std::abs(t)) * float(kNoise);
        const int i = std::clamp(int(std::floor(x)), 0, kNoise - 1);
        v = g_noise[i] + g_noiseDelta[i] * (x - float(i));
    }
    else if (animKind == 1)
        v = rate * float(std::clamp(t, std::min(animStart, animEnd), std::max(animStart, animEnd)) - animStart);
    for (int i = 0; i < 3; ++i)
        currentColor[i] = firstColor[i] + secondColor[i] * v;
}

void Lights::Init()
{
    std::lock_guard<std::mutex> lock(g_lock);
    for (int i = 0; i < kNoise; ++i)
        g_noise[i] = float(brixwin_rand() % 1024) / 1024.0f;
    for (int i = 0; i < kNoise; ++i)
        g_noiseDelta[i] = g_noise[(i + 1) % kNoise] - g_noise[i];
}

unsigned long Lights::AddLight(GameRenderObj* owner)
{
    std::lock_guard<std::mutex> lock(g_lock);
    size_t index = g_lights.size();
    // Removal frames never exceed the current counter, so any removed slot qualifies; live slots
    // hold INT_MAX.
    for (size_t i = 0; i < g_lights.size(); ++i)
        if (g_lights[i].removalFrame < g_lightsFrame + 200)
        {
            index = i;
            break;
        }
    if (index == g_lights.size())
        g_lights.emplace_back();
    RenderLight& l = g_lights[index];
    Reset(l, owner);
    l.Update();
    // Adding, removing or switching a light bumps the counter by 100; FrameUpdate adds only 1.
    g_lightsFrame += 100;
    return index;
}

void Lights::RemoveLight(unsigned long index)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (index >= g_lights.size())
        return;
    RenderLight& l = g_lights[index];
    l.removalFrame = g_lightsFrame;
    l.outerRadius = 0.0001f;
    // Switched off too: an important light's radius × priority would still pass the selection threshold.
    l.off = 1;
    l.owner = nullptr;
    g_lightsFrame += 100;
}

int Lights::UpdateLights(int gameTime, int animTime)
{
    float env[2][3];
    const float* e1 = nullptr;
    const float* e2 = nullptr;
    unsigned c1 = 0, c2 = 0;
    // Environment colours are doubled, so 0x808080 gives about 1.0 per channel; a channel sum
    // under 0.05 counts as none, switching kind 3 and 4 lights off.
    if (g_envSource && g_envSource(gameTime, c1, c2))
    {
        Rgb(c1, 2.0f, env[0]);
        Rgb(c2, 2.0f, env[1]);
        if (env[0][0] + env[0][1] + env[0][2] >= 0.05f)
            e1 = env[0];
        if (env[1][0] + env[1][1] + env[1][2] >= 0.05f)
            e2 = env[1];
    }
    std::lock_guard<std::mutex> lock(g_lock);
    int changed = 0;
    for (RenderLight& l : g_lights)
    {
        changed += l.Update();
        if (l.removalFrame == INT_MAX)
            l.UpdateFrame(gameTime, animTime, e1, e2);
    }
    return changed;
}

void Lights::FrameUpdate(int gameTime, int animTime)
{
    AdvanceLightsFrame(1);
    if (UpdateLights(gameTime, animTime) != 0)
        AdvanceLightsFrame(100);
}

void Lights::AdvanceLightsFrame(int n)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_lightsFrame += n;
}

int Lights::GetLightsFrame()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lightsFrame;
}

int Lights::GetLights(const YOK::Box& box, unsigned long max, std::vector<unsigned long>& out)
{
    out.clear();
    // The square's half-width comes from x alone and serves y too.
    const float cx = float(box.min.x + box.max.x) * 0.5f * 0.01f;
    const float cy = float(box.min.y + box.max.y) * 0.5f * 0.01f;
    const float h = float(box.max.x - box.min.x) * 0.01f * 0.5f;
    std::vector<PointLightContributionPatch> kept;
    std::lock_guard<std::mutex> lock(g_lock);
    for (size_t i = 0; i < g_lights.size(); ++i)
    {
        RenderLight& l = g_lights[i];
        if (l.off != 0)
            continue;
        // Distance from the light to the square, zero inside: centre 10, half-width 2 and light at
        // 15 give 3.
        const float dx = std::max({cx - h - l.position[0], 0.0f, l.position[0] - (cx + h)});
        const float dy = std::max({cy - h - l.position[1], 0.0f, l.position[1] - (cy + h)});
        const float contribution = l.outerRadius * l.priority;
        if (dx * dx + dy * dy <= l.outerRadius * l.outerRadius && contribution > 0.01f)
            kept.push_back({contribution, &l, i});
    }
    std::sort(kept.begin(), kept.end());
    int moved = 0;
    for (size_t i = 0; i < kept.size() && i < max; ++i)
    {
        out.push_back(kept[i].index);
        moved += kept[i].light->moved ? 1 : 0;
    }
    // Counts the returned lights that moved since their previous Update.
    return moved;
}

void Lights::GetLightParams(unsigned long index, D3DXVECTOR4& pos, D3DXVECTOR4& colour)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (index >= g_lights.size())
        return;
    const RenderLight& l = g_lights[index];
    // saturate(pos.w + colour.w × d) gives (outer − d) ÷ (outer − inner): with inner 2 and outer
    // 6, w values 1.5 and -0.25 give 1 at distance 2 and 0 at 6.
    pos = D3DXVECTOR4(l.position[0], l.position[1], l.position[2], l.outerRadius * l.falloffScale);
    colour = D3DXVECTOR4(l.currentColor[0], l.currentColor[1], l.currentColor[2], -l.falloffScale);
}

void Lights::SetEnvColorSource(std::function<bool(int, unsigned&, unsigned&)> source)
{
    // Set without the lock; UpdateLights calls the source before it locks.
    g_envSource = std::move(source);
}

RenderLight Lights::GetLight(unsigned long index)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // A copy; an index out of range gives a default slot.
    return index < g_lights.size() ? g_lights[index] : RenderLight{};
}

size_t Lights::GetNumSlots()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lights.size();
}

// Any index wraps into the table, negatives too: -1 reads entry 127.
float Lights::GetNoise(int i) { return g_noise[((i % kNoise) + kNoise) % kNoise]; }
float Lights::GetNoiseDelta(int i) { return g_noiseDelta[((i % kNoise) + kNoise) % kNoise]; }

void Lights::Clear()
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Earlier indices stop being valid and the counter starts again from 0.
    g_lights.clear();
    g_lightsFrame = 0;
}

} // namespace QV

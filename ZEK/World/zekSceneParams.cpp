/*
 * Implements timed integers and the scene parameters built on them: their defaults, save-game
 * persistence, reverb sampling and factory registration. IntLerp::Set starts a move toward a
 * target from the value at the current time, and Get samples the move at any time.
 * SceneParams::Persist writes or reads every timed value in one fixed order, which saves and loads
 * share.
 */
#include "zekSceneParams.h"

#include "psFactory.h"
#include "zekGameSession.h"

#include <algorithm>

namespace ZEK
{

// Uses the same order as m_reverb and the rows in GetReverbParams, so an index names the same
// value in all three.
const char* const g_ReverbKeys[15] = {"DryLevel",         "Room",         "RoomHF",           "RoomRolloffFactor",
                                      "DecayTime",        "DecayHFRatio", "ReflectionsLevel", "ReflectionsDelay",
                                      "ReverbLevel",      "ReverbDelay",  "Diffusion",        "Density",
                                      "HFReference",      "RoomLF",       "LFReference"};

int32_t IntLerp::Get(int time) const
{
    // An instant change leaves start equal to end, and from then equals the target.
    if (start == end)
        return from;
    // Time is clamped into start..end, and the product is taken in 64 bits. Example: from 0, to
    // 100, start 1000 and end 3000 give 50 at time 2000, 0 before 1000 and 100 after 3000.
    const int64_t c = time < start ? start : std::min(time, end);
    return int32_t(from + (int64_t(to) - from) * (c - start) / (int64_t(end) - start));
}

void IntLerp::Set(int32_t target, int now, int duration)
{
    // A timed change starts from the value at now, so retargeting during a move continues without
    // a jump; a duration of 0 jumps straight to the target.
    from = duration != 0 ? Get(now) : target;
    to = target;
    start = now;
    // The sum is taken as unsigned, so a large now plus duration wraps instead of overflowing a
    // signed int.
    end = int32_t(uint32_t(now) + uint32_t(duration));
}

const char* IntLerp::Persist(YOK::IPersistStream& stream)
{
    // The order is from, to, start, end; saves depend on it.
    for (int32_t* v : {&from, &to, &start, &end})
        if (const char* err = stream.Persist(*v))
            return err;
    return nullptr;
}

namespace
{

void SetColour(YOK::ColorLerp& c, uint32_t colour)
{
    // Sets the colour at once, with no time span.
    c.Set(colour, 0, 0);
}

} // namespace

SceneParams::SceneParams()
{
    // Fog, sun, sky and height fog colours default to 0xFFFFFFFF, and both env colours to 0.
    for (YOK::ColorLerp* c : {&m_fogColor, &m_fog2Color, &m_sunColor, &m_sunBackColor, &m_skyColor, &m_heightFogColor})
        SetColour(*c, 0xFFFFFFFFu);
    SetColour(m_envColor1, 0);
    SetColour(m_envColor2, 0);
}

SceneParams::SceneParams(PersistCtor)
{
    for (IntLerp* v : {&m_fogStart, &m_fogEnd, &m_fog2Start, &m_fog2End, &m_farPlane, &m_shadowDarkness, &m_sunWidth,
                       &m_sunHeight, &m_sunBeamWidth, &m_sunBeamHeight, &m_reserved[0], &m_reserved[1],
                       &m_heightFogDensity})
        *v = IntLerp(0);
    for (IntLerp& v : m_reverb)
        v = IntLerp(0);
    // Unlike the default constructor, this one also sets the env colours to 0xFFFFFFFF; Persist
    // then overwrites every colour.
    for (YOK::ColorLerp* c : {&m_fogColor, &m_fog2Color, &m_sunColor, &m_sunBackColor, &m_skyColor, &m_heightFogColor,
                              &m_envColor1, &m_envColor2})
        SetColour(*c, 0xFFFFFFFFu);
}

int SceneParams::Now()
{
    // Without a session, timed writes start at time 0.
    return g_pGameSession != nullptr ? g_pGameSession->GetGameTime() : 0;
}

const char* SceneParams::Persist(YOK::IPersistStream& stream)
{
    auto lerps = [&stream](std::initializer_list<IntLerp*> list) -> const char* {
        for (IntLerp* v : list)
            if (const char* err = v->Persist(stream))
                return err;
        return nullptr;
    };
    auto array = [&stream](IntLerp* v, int n) -> const char* {
        for (int i = 0; i < n; ++i)
            if (const char* err = v[i].Persist(stream))
                return err;
        return nullptr;
    };
    // This order is the save format: reordering, adding or removing a value makes saves written
    // before the change read wrongly.
    if (const char* err = lerps({&m_fogStart, &m_fogEnd, &m_fog2Start, &m_fog2End, &m_farPlane, &m_shadowDarkness,
                                 &m_sunWidth, &m_sunHeight, &m_sunBeamWidth, &m_sunBeamHeight}))
        return err;
    // The post-processing, bloom, SSAO and shader debug arrays follow with 4, 12, 4 and 4 values.
    for (auto [v, n] : {std::pair<IntLerp*, int>{m_ppParams, 4}, {m_ppBloom, 12}, {m_ppSSAO, 4}, {m_shaderDebug, 4}})
        if (const char* err = array(v, n))
            return err;
    // The height fog colour is not in this run; it follows the reserved values and the height fog
    // density.
    for (YOK::ColorLerp* c : {&m_fogColor, &m_fog2Color, &m_sunColor, &m_sunBackColor, &m_skyColor, &m_envColor1,
                              &m_envColor2})
        if (const char* err = YOK::PersistColorLerp(stream, *c))
            return err;
    if (const char* err = lerps({&m_reserved[0], &m_reserved[1], &m_heightFogDensity}))
        return err;
    if (const char* err = YOK::PersistColorLerp(stream, m_heightFogColor))
        return err;
    if (const char* err = YOK::PersistText(stream, m_skybox))
        return err;
    if (const char* err = YOK::PersistText(stream, m_cubemap))
        return err;
    if (const char* err = array(m_reverb, 15))
        return err;
    if (const char* err = array(m_diffuseDesaturation, 4))
        return err;
    // A loaded cubemap name waits until a script sets a cubemap again.
    if (stream.GetDirection() == YOK::IPersistStream::PersistRead)
        m_cubemapSwitchTime = -1;
    return nullptr;
}

void SceneParams::GetReverbParams(YOK::Sound::ReverbParameters* out, int time) const
{
    struct Row
    {
        float scale, lo, hi;
    };
    // Each row scales the stored integer and clamps the result. Example: DecayTime 100 times 0.001
    // is 0.1, inside 0.1 to 20, and DecayHFRatio 10 times 0.1 is 1.0.
    static const Row rows[15] = {{1.0f, -10000, 0},    {1.0f, -10000, 0},    {1.0f, -10000, 0},   {0.01f, 0, 10},
                                 {0.001f, 0.1f, 20},   {0.1f, 0.1f, 2},      {1.0f, -10000, 1000}, {0.001f, 0, 0.3f},
                                 {1.0f, -10000, 2000}, {0.001f, 0, 0.1f},    {1.0f, 0, 100},      {1.0f, 0, 100},
                                 {1.0f, 20, 20000},    {1.0f, -10000, 0},    {1.0f, 20, 20000}};
    float values[15];
    for (int i = 0; i < 15; ++i)
        values[i] = std::clamp(float(m_reverb[i].Get(time)) * rows[i].scale, rows[i].lo, rows[i].hi);
    *out = {values[0], values[1], values[2],  values[3],  values[4],  values[5],  values[6], values[7],
            values[8], values[9], values[10], values[11], values[12], values[13], values[14]};
}

void SceneParams::RegisterPersistentClass()
{
    // The factory makes a zeroed SceneParams, which Persist then fills.
    YOK::Persist::GetFactory()->RegisterCreatorFunc(PersistID, []() -> YOK::IPersistent* {
        return new SceneParams(PersistCtor{});
    });
}

} // namespace ZEK

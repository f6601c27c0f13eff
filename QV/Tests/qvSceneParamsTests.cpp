// Scene parameters into the shader environment: ramps, wind power, height fog, sun pulse, pending cubemap.

#include "qvSceneParams.h"
#include "reShaderEnv.h"

#include "zekSceneParams.h"

#include <gtest/gtest.h>

namespace qvSceneParamsTests
{

TEST(SceneParams, RampsReachTheEnvironmentInMetres)
{
    struct Case
    {
        ZEK::IntLerp ramp;
        int t;
        float fogStart;
    };
    auto lerp = [](int from, int to, int start, int end) {
        ZEK::IntLerp l;
        l.from = from;
        l.to = to;
        l.start = start;
        l.end = end;
        return l;
    };
    const Case cases[] = {
        {lerp(1000, 5000, 200, 200), 0, 10.0f},     // equal start and end: from
        {lerp(1000, 5000, 200, 200), 9999, 10.0f},
        {lerp(1000, 5000, 100, 200), 50, 10.0f},    // before the start
        {lerp(1000, 5000, 100, 200), 300, 50.0f},   // after the end
        {lerp(1000, 2000, 0, 3), 1, 13.33f},        // truncating division
        {lerp(-2000000000, 2000000000, 0, 1000), 500, 0.0f}, // 64-bit product
    };
    for (const Case& c : cases)
    {
        ZEK::SceneParams p;
        p.m_fogStart = c.ramp;
        QV::ShaderEnv env;
        QV::UpdateSceneParams(p, c.t, QV::SceneParamsSettings{}, env);
        EXPECT_FLOAT_EQ(env.GetFloat(QV::SFP_FogStart), c.fogStart) << c.t;
    }
}

TEST(SceneParams, WindPowerHeightFogAndClearColour)
{
    struct Case
    {
        int wind;
        float power;
    };
    for (const Case& c : {Case{250, 1.0f}, Case{-5, 0.0f}, Case{40, 0.4f}})
    {
        ZEK::SceneParams p;
        p.m_heightFogDensity = ZEK::IntLerp(0);
        p.m_ppBloom[4] = ZEK::IntLerp(50);
        QV::SceneParamsSettings s;
        s.windPower = c.wind;
        QV::ShaderEnv env;
        const QV::SceneParamsResult r = QV::UpdateSceneParams(p, 0, s, env);
        EXPECT_FLOAT_EQ(env.GetFloat(QV::SFP_WindPower), c.power);
        EXPECT_FLOAT_EQ(env.GetVector(QV::SVP_HeightFog)->w, 1.0f);
        EXPECT_EQ(r.clearColor, 127u << 24);
    }
}

TEST(SceneParams, SunPulseAndPendingCubemap)
{
    // Strength 0 gives the plain sun colour; full strength at a peak moves it to half the sky.
    EXPECT_EQ(QV::PulseSunColor(0x00C08040, 0x00FFFFFF, 12345, 1000, 0), 0xFFC08040u);
    const uint32_t pulsed = QV::PulseSunColor(0x00000000, 0x00FFFFFF, 12345, 1000, 1000);
    EXPECT_LE(pulsed & 0xFF, 127u);

    ZEK::SceneParams p;
    p.m_cubemap = "textures/cube.dds";
    p.m_cubemapSwitchTime = 0;
    QV::ShaderEnv env;
    QV::UpdateSceneParams(p, 0, QV::SceneParamsSettings{}, env);
    EXPECT_EQ(p.m_cubemapSwitchTime, -1);
    p.m_cubemapSwitchTime = 500;
    QV::UpdateSceneParams(p, 499, QV::SceneParamsSettings{}, env);
    EXPECT_EQ(p.m_cubemapSwitchTime, 500);
}

} // namespace qvSceneParamsTests

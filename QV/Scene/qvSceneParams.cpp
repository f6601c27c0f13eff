/*
 * Evaluates the realm's time-based scene ramps at one time into shader constants, scaling each
 * integer ramp value, mostly from hundredths or thousandths. It returns the far plane and the
 * clear colour to the caller. PulseSunColor supplies the sun colour, pulled towards half the sky
 * colour by slow sine waves. The parameters' lock is held for the whole evaluation, including the
 * one-time cubemap switch that writes back into them.
 */
#include "qvSceneParams.h"

#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reShaderEnv.h"

#include "zekSceneParams.h"

#include <algorithm>
#include <cmath>
#include "crSync.h"

namespace QV
{

namespace
{

D3DXVECTOR4 Four(const ZEK::IntLerp* v, int t, float a, float b, float c, float d)
{
    return D3DXVECTOR4(float(v[0].Get(t)) * a, float(v[1].Get(t)) * b, float(v[2].Get(t)) * c,
                       float(v[3].Get(t)) * d);
}

} // namespace

uint32_t PulseSunColor(uint32_t sun, uint32_t sky, uint32_t tickMs, int period, int strength)
{
    // Any period below 11, including zero and negative ones, becomes 10, so the division below
    // never divides by zero.
    if (period < 11)
        period = 10;
    const double a = double(tickMs) / double(period) * 2.0 * M_PI;
    // This is the mean of three sines whose periods are 17, 11 and 6 times period. It lies in [-1,
    // 1], so w lies between 0 and strength.
    const double s = (std::sin(a / 17.0) + std::sin(a / 11.0) + std::sin(a / 6.0)) / 3.0;
    const int64_t w = int64_t(std::fabs(s * s) * double(strength));
    uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0})
    {
        const int64_t k = int64_t((sky >> shift) & 0xFF) / 2;
        const int64_t c = int64_t((sun >> shift) & 0xFF);
        // Each channel mixes half the sky channel and the sun channel with weights w and 1000 - w.
        // For example, sun 200, sky 100 and w 500 give (50*500 + 500*200)/1000 = 125. The clamp
        // keeps the result in range when strength is above 1000.
        const int64_t v = std::clamp<int64_t>((k * w + (1000 - w) * c) / 1000, 0, 255);
        out |= uint32_t(v) << shift;
    }
    return out;
}

SceneParamsResult UpdateSceneParams(ZEK::SceneParams& p, int t, const SceneParamsSettings& s, ShaderEnv& env)
{
    YOK::CCriticalSectionGuard lock(p.GetLock());
    SceneParamsResult result;
    const bool linear = int(RenderConfig::UseLinearColor) != 0;

    // A non-negative animation time wraps every 8192 ticks into a phase in [0, 1).
    env.SetFloat(SFP_Time, float(s.animTime % 8192) / 8192.0f);
    env.SetFloat(SFP_FogStart, float(p.m_fogStart.Get(t)) * 0.01f);
    env.SetFloat(SFP_FogEnd, float(p.m_fogEnd.Get(t)) * 0.01f);
    env.SetFloat(SFP_FogStart2, float(p.m_fog2Start.Get(t)) * 0.01f);
    env.SetFloat(SFP_FogEnd2, float(p.m_fog2End.Get(t)) * 0.01f);
    result.farPlane = float(p.m_farPlane.Get(t)) * 0.01f;
    env.SetFloat(SFP_FarZ, result.farPlane);
    env.SetFloat(SFP_ShadowDarkness, float(p.m_shadowDarkness.Get(t)) / 100.0f);
    env.SetFloat(SFP_ShadowmapRange, float(RenderConfig::ShadowRange));

    uint32_t fog = p.m_fogColor.Get(t, linear);
    // The fog colour's alpha carries the horizon water level. A level of 30000 becomes 150 (0x96),
    // and only the low byte is kept.
    const uint32_t level = uint32_t(int(s.horizonWaterLevel * 0.01f * 0.5f)) & 0xFF;
    fog = (fog & 0x00FFFFFFu) | (level << 24);
    env.SetColor(SVP_FogColor, fog);
    env.SetColor(SVP_FogColor2, p.m_fog2Color.Get(t, linear));

    env.SetFloat(SFP_WindPower, std::clamp(float(s.windPower) / 100.0f, 0.0f, 1.0f));

    const uint32_t hf = p.m_heightFogColor.Get(t, linear);
    const D3DXVECTOR4 hfc = Rgba(hf);
    env.SetVector(SVP_HeightFog,
                  D3DXVECTOR4(hfc.x, hfc.y, hfc.z, 1.0f / (float(p.m_heightFogDensity.Get(t)) + 1.0f)));

    env.SetVector(SVP_DebugConst, Four(p.m_shaderDebug, t, 0.001f, 0.001f, 0.001f, 0.001f));
    // The bloom uses twelve ramps: 0-3 for the bloom, 4-7 for the scene bloom, and 8-11 for its
    // colour in steps of 1/255.
    env.SetVector(SVP_PostProcBloom, Four(p.m_ppBloom, t, 0.01f, 0.01f, 0.01f, 0.01f));
    env.SetVector(SVP_PostProcBloomScene, Four(p.m_ppBloom + 4, t, 0.01f, 0.01f, 0.01f, 0.01f));
    const float i255 = 1.0f / 255.0f;
    env.SetVector(SVP_PostProcBloomColor, Four(p.m_ppBloom + 8, t, i255, i255, i255, i255));
    env.SetVector(SVP_PostProcSSAOParams, Four(p.m_ppSSAO, t, 0.001f, 0.001f, 0.01f, 0.001f));
    env.SetVector(SVP_DiffuseDesat, Four(p.m_diffuseDesaturation, t, 0.01f, 0.01f, 0.01f, 0.01f));

    // A disabled sky colour is zero before the pulse, so the sun then blends towards black.
    const uint32_t sky = int(RenderConfig::DisableSkyColor) ? 0u : p.m_skyColor.Get(t, linear);
    const uint32_t sun = int(RenderConfig::DisableSunColor)
                             ? 0u
                             : PulseSunColor(p.m_sunColor.Get(t, linear), sky, s.tickMs, s.sunPulsePeriod,
                                             s.sunPulseStrength);
    const uint32_t back = int(RenderConfig::DisableBackColor) ? 0u : p.m_sunBackColor.Get(t, linear);
    env.SetColor(SVP_SunColor, sun);
    env.SetColor(SVP_SunBackColor, back);
    env.SetColor(SVP_SkyColor, sky);
    const D3DXVECTOR4 vs = Rgba(sun), vb = Rgba(back), vk = Rgba(sky);
    env.SetVector(SVP_SunRealColor,
                  D3DXVECTOR4(2 * vs.x - vk.x, 2 * vs.y - vk.y, 2 * vs.z - vk.z, 2 * vs.w - vk.w));
    env.SetVector(SVP_SunRealBackColor, D3DXVECTOR4(vb.x - vk.x, vb.y - vk.y, vb.z - vk.z, vb.w - vk.w));

    const float soft = float(s.shadowSoftBS);
    // The camera's projection offset, scaled by the soft-shadow setting, moves only the sun
    // direction, not the sun beams' direction.
    env.SetVector(SVP_SunDirWorld, SetSunDirection(float(p.m_sunWidth.Get(t)) / 1000.0f + s.jitterX * soft,
                                                   float(p.m_sunHeight.Get(t)) / 1000.0f + s.jitterY * soft));
    env.SetVector(SVP_SunBeamsDirWorld, SetSunDirection(float(p.m_sunBeamWidth.Get(t)) / 1000.0f,
                                                        float(p.m_sunBeamHeight.Get(t)) / 1000.0f));

    // The scene bloom's first ramp is a percentage turned into 0-255, so 50 gives 127. The black
    // clear colour takes this as its alpha.
    const int64_t alpha = int64_t(p.m_ppBloom[4].Get(t)) * 255 / 100;
    result.clearColor = uint32_t(alpha & 0xFF) << 24;

    if (p.m_cubemapSwitchTime >= 0 && t >= p.m_cubemapSwitchTime)
    {
        env.SetCubemap(p.m_cubemap.c_str());
        // Resetting to -1 makes the cubemap apply once rather than on every later frame.
        p.m_cubemapSwitchTime = -1;
    }
    return result;
}

} // namespace QV

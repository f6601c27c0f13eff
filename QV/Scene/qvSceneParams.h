#pragma once

// The realm's scene parameters evaluated once per built frame into the shader environment: fog, sun and sky
// colours, sun direction, shadow darkness, bloom, ambient occlusion, desaturation and wind.

#include <cstdint>

namespace ZEK
{
class SceneParams;
}

namespace QV
{

class ShaderEnv;

// The engine variables and frame inputs the evaluation reads.
struct SceneParamsSettings
{
    int windPower = 0;         // "qv.WindPower"
    int sunPulseStrength = 0;  // "qv.SunPulseStrength"
    int sunPulsePeriod = 1000; // "qv.SunPulsePeriod"
    int shadowSoftBS = 400;    // "qv.ShadowSoftBS"
    uint32_t tickMs = 0;       // the tick count
    int animTime = 0;          // the session's animation time
    float horizonWaterLevel = 0.0f;
    float jitterX = 0.0f;      // the camera's projection offset
    float jitterY = 0.0f;
};

// What the evaluation hands to the device and the camera.
struct SceneParamsResult
{
    uint32_t clearColor = 0; // black with the scene bloom's alpha
    float farPlane = 0.0f;   // metres
};

// The engine's current values of its scene variables.
SceneParamsSettings ReadSceneParamsSettings();

// Evaluates every ramp at time t (under the parameters' lock) into env. A pending cubemap whose time has come
// is applied and cleared.
SceneParamsResult UpdateSceneParams(ZEK::SceneParams& params, int t, const SceneParamsSettings& settings,
                                    ShaderEnv& env);

// The pulse blend of the sun colour towards half the sky colour (weight in thousandths).
uint32_t PulseSunColor(uint32_t sun, uint32_t sky, uint32_t tickMs, int period, int strength);

} // namespace QV

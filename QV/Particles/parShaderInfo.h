#pragma once

// How an emitter's particles are drawn.

#include <d3dx9math.h>

#include <cstdint>
#include <string>

namespace QV::Particles
{

struct ShaderInfo
{
    ShaderInfo();

    int blendMode = 0; // 0 blend, 1 add, 2 blend-and-add, 3 overlay
    std::string texture;
    std::string normalMap;
    int framesX = -1;
    int framesY = -1;
    bool global = false;
    bool fixedDirection = false;
    bool viewDependentOpacity = false;
    uint8_t depthWrite = 0;
    int alphaTestValue = 10;
    D3DXVECTOR3 direction{0.0f, 0.0f, 1.0f};
    int drawOrder = 0;
    unsigned fps;      // "qv.DefaultParticleSimulFps" when made
    int presimTime = 0; // milliseconds
    int softness = 0;

    // Everything that decides a draw except the textures, fps and presim time.
    bool CanUseSingleDip(const ShaderInfo& other) const;
};

} // namespace QV::Particles

#pragma once

#include "Device/Vodir3DShaderReflection.h"

#include <cstdint>
#include <utility>
#include <vector>

// What the NVN device layer keeps of a translated GLSL program: the texture bindings as (resource slot,
// sampler slot) pairs and the buffer bindings as (kind, resource slot) pairs, each numbered by its position.
// The device layer itself is not part of this system; this record stands in for its reflection.
class TvnNVNReflection : public Vodir3DShaderReflection
{
  public:
    // Buffer kind of a read-only storage buffer.
    static constexpr uint8_t kStorageBuffer = 2;

    explicit TvnNVNReflection(Vodir3D::ShaderType stage)
        : Vodir3DShaderReflection(stage, Vodir3D::ShaderLanguage::GLSL)
    {
    }

    // The binding of a texture pair, added at the end when it is not listed; a negative sampler matches the
    // first pair of the resource.
    unsigned GetTextureBinding(uint8_t resource, int sampler);
    unsigned GetBufferBinding(uint8_t kind, uint8_t resource);

    std::vector<std::pair<uint8_t, uint8_t>> texturePairs;
    std::vector<std::pair<uint8_t, uint8_t>> bufferPairs;
};

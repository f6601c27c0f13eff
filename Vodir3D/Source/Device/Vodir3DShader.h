#pragma once

#include "NDigest.h"

#include <cstdint>

namespace Vodir3D
{
// The stage a shader is made for.
enum ShaderType : int32_t
{
    kShaderVertex = 0,
    kShaderTessellationControl = 1,
    kShaderTessellationEvaluation = 2,
    kShaderGeometry = 3,
    kShaderFragment = 4,
    kShaderCompute = 5,
};
} // namespace Vodir3D

// A shader of the 3D device: its stage and the 128-bit id its maker gave it (all zero when none).
class Vodir3DShader
{
  public:
    explicit Vodir3DShader(Vodir3D::ShaderType type) : mType(type) {}
    virtual ~Vodir3DShader() = default;

    Vodir3D::ShaderType GetShaderType() const { return mType; }
    const NDigest128& GetID() const { return mID; }
    void SetID(const NDigest128& id) { mID = id; }

  private:
    Vodir3D::ShaderType mType;
    NDigest128 mID;
};

#pragma once

// The effect side of the interface draw pass: the parameter handles of "shaders/QV/UIL.fx" and the effect
// binary the project builds in code from the effect's contract.

#include <d3dx9effect.h>

#include "reShader.h"

#include <cstdint>
#include <vector>

namespace QV
{

class UILShaderData : public IShaderData
{
  public:
    enum Handle
    {
        Tex,
        Tex2Wrap,
        Tex2Clamp,
        TexY,
        TexCr,
        TexCb,
        HandleCount
    };
    ~UILShaderData() override = default;
    void OnShaderLoad(Shader* shader) override;
    bool DeleteOnShaderRelease() override { return true; }

    D3DXHANDLE handles[HandleCount] = {};
};

// The effect's passes: 0 quads with a clamped second texture and solid primitives, 1 quads with a wrapped
// second texture, 2 movie quads without an item, 3 movie quads with one.
constexpr int kUILPassCount = 4;

// The compiled "shaders/QV/UIL.fx": the six texture parameters and one technique of four passes.
std::vector<uint8_t> BuildUILEffectBinary();

} // namespace QV

#pragma once

// The effect side of the interface draw pass: the parameter handles of "shaders/QV/UIL.fx" (built in, see
// BuildUILEffect).

#include <d3dx9effect.h>

#include "reShader.h"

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

} // namespace QV

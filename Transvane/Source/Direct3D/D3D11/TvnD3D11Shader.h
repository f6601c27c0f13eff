#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"

// A Direct3D 11 shader facade: parses the caller's bytecode into its stage core. The class linkage is ignored.
template <typename Interface, typename Core> class TvnD3D11Shader final : public TvnD3D11DeviceChild<Interface, Core>
{
  public:
    TvnD3D11Shader(TvnD3D11Device& device, const void* bytecode, SIZE_T length);
};

using TvnD3D11VertexShader = TvnD3D11Shader<ID3D11VertexShader, TvnD3D1xVertexShader>;
using TvnD3D11PixelShader = TvnD3D11Shader<ID3D11PixelShader, TvnD3D1xPixelShader>;
using TvnD3D11GeometryShader = TvnD3D11Shader<ID3D11GeometryShader, TvnD3D1xGeometryShader>;
using TvnD3D11HullShader = TvnD3D11Shader<ID3D11HullShader, TvnD3D1xHullShader>;
using TvnD3D11DomainShader = TvnD3D11Shader<ID3D11DomainShader, TvnD3D1xDomainShader>;
using TvnD3D11ComputeShader = TvnD3D11Shader<ID3D11ComputeShader, TvnD3D1xComputeShader>;

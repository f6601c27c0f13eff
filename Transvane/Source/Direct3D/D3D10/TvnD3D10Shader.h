#pragma once

#include "Direct3D/D3D10/TvnD3D10DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"

// A Direct3D 10 shader facade: parses the caller's bytecode into its stage core, and on destruction unbinds
// itself from the device's immediate context.
template <typename Interface, typename Core, unsigned Stage>
class TvnD3D10Shader final : public TvnD3D10DeviceChild<Interface, Core>
{
  public:
    static constexpr unsigned kStage = Stage;

    TvnD3D10Shader(TvnD3D1xDevice& device, const void* bytecode, SIZE_T length);
    ~TvnD3D10Shader() override;
};

using TvnD3D10VertexShader = TvnD3D10Shader<ID3D10VertexShader, TvnD3D1xVertexShader, 0>;
using TvnD3D10GeometryShader = TvnD3D10Shader<ID3D10GeometryShader, TvnD3D1xGeometryShader, 3>;
using TvnD3D10PixelShader = TvnD3D10Shader<ID3D10PixelShader, TvnD3D1xPixelShader, 4>;

// A layout of the Direct3D 10 CreateInputLayout: program inputs no element feeds read zeros from a slot of
// their own.
class TvnD3D10InputLayout final : public TvnD3D10DeviceChild<ID3D10InputLayout, TvnD3D1xInputLayout>
{
  public:
    // The elements are checked by the caller (every InputSlot below 32).
    TvnD3D10InputLayout(TvnD3D1xDevice& device, const D3D10_INPUT_ELEMENT_DESC* elements, UINT count,
                        const void* bytecode, SIZE_T length);
};

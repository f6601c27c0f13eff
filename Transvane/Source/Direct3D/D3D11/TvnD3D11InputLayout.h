#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"

// A layout of CreateInputLayout: program inputs no element feeds are left unfed.
class TvnD3D11InputLayout final : public TvnD3D11DeviceChild<ID3D11InputLayout, TvnD3D1xInputLayout>
{
  public:
    // The elements are checked by the caller (every InputSlot below 32).
    TvnD3D11InputLayout(TvnD3D11Device& device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                        const void* bytecode, SIZE_T length);
};

/*
 * Converts a Direct3D 11 depth-stencil description into the shared D3D1x form and gets the state
 * object from the device's state cache, and reads descriptions back the other way. Fields of a
 * disabled depth or stencil test stay zero, so descriptions that differ only in those fields give
 * the same unified description.
 */
#include "Direct3D/D3D11/TvnD3D11DepthStencilState.h"

#include "Direct3D/D3D1x/TvnD3D1x.h"

#include <cstring>

D3D1x_DEPTH_STENCIL_DESC TvnD3D11DepthStencilState::ConvertDesc(const D3D11_DEPTH_STENCIL_DESC& desc,
                                                                bool depthBounds)
{
    D3D1x_DEPTH_STENCIL_DESC out;
    std::memset(&out, 0, sizeof(out));
    out.DepthEnable = desc.DepthEnable;
    out.DepthWriteMask = desc.DepthWriteMask;
    if (desc.DepthEnable != 0)
        out.DepthFunc = desc.DepthFunc;
    out.StencilEnable = desc.StencilEnable;
    if (desc.StencilEnable != 0)
    {
        out.StencilReadMask = desc.StencilReadMask;
        out.StencilWriteMask = desc.StencilWriteMask;
        out.FrontFace = desc.FrontFace;
        out.BackFace = desc.BackFace;
    }
    out.DepthBoundsEnable = depthBounds ? TRUE : FALSE;
    return out;
}

TvnD3D11DepthStencilState* TvnD3D11DepthStencilState::Create(TvnD3D11Device& device,
                                                             const D3D11_DEPTH_STENCIL_DESC& desc)
{
    // The thread's depth-bounds request is read and cleared here, so it shapes only this one
    // state.
    const D3D1x_DEPTH_STENCIL_DESC unified = ConvertDesc(desc, TvnD3D1x::GetAndClearDepthBoundsEnable());
    bool found = false;
    return device.GetDepthStencilStateCache().Get<TvnD3D11DepthStencilState>(device, unified, found, 0);
}

void TvnD3D11DepthStencilState::GetDesc(D3D11_DEPTH_STENCIL_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_DEPTH_STENCIL_DESC desc;
    TvnD3D1xDepthStencilState::GetDesc(&desc);
    // Only the first sizeof(D3D11_DEPTH_STENCIL_DESC) bytes of the unified description are copied
    // to the caller.
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}

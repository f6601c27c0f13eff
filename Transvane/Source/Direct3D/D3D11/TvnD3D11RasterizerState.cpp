/*
 * Creates rasterizer states through the device's state cache and copies their descriptions out.
 * Each of the three Create forms copies its struct's bytes into a zeroed unified description and
 * asks the cache for the state matching it. GetDesc and GetDesc1 copy back only the leading bytes
 * that the caller's struct holds.
 */
#include "Direct3D/D3D11/TvnD3D11RasterizerState.h"

#include <cstring>

namespace
{
// The byte copy relies on each D3D11 form being a leading part of D3D1x_RASTERIZER_DESC. For
// example, D3D11_RASTERIZER_DESC lacks ForcedSampleCount, so that field comes out zero.
TvnD3D11RasterizerState* Get(TvnD3D11Device& device, const void* desc, size_t size)
{
    D3D1x_RASTERIZER_DESC unified;
    // Zeroing first makes every byte past size, padding included, zero rather than stack
    // leftovers.
    std::memset(&unified, 0, sizeof(unified));
    std::memcpy(&unified, desc, size);
    bool found = false;
    return device.GetRasterizerStateCache().Get<TvnD3D11RasterizerState>(device, unified, found,
                                                                          TvnD3D1xRasterizerState::kCacheLimit);
}
} // namespace

TvnD3D11RasterizerState* TvnD3D11RasterizerState::Create(TvnD3D11Device& device, const D3D11_RASTERIZER_DESC& desc)
{
    return Get(device, &desc, sizeof(desc));
}

TvnD3D11RasterizerState* TvnD3D11RasterizerState::Create(TvnD3D11Device& device, const D3D11_RASTERIZER_DESC1& desc)
{
    return Get(device, &desc, sizeof(desc));
}

TvnD3D11RasterizerState* TvnD3D11RasterizerState::Create(TvnD3D11Device& device, const D3D11_RASTERIZER_DESC2& desc)
{
    return Get(device, &desc, sizeof(desc));
}

void TvnD3D11RasterizerState::GetDesc(D3D11_RASTERIZER_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_RASTERIZER_DESC desc;
    TvnD3D1xRasterizerState::GetDesc(&desc);
    // Only sizeof(D3D11_RASTERIZER_DESC) bytes are copied, so the later fields of the full
    // description never reach the caller.
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}

void TvnD3D11RasterizerState::GetDesc1(D3D11_RASTERIZER_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_RASTERIZER_DESC desc;
    TvnD3D1xRasterizerState::GetDesc(&desc);
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}

void TvnD3D11RasterizerState::GetDesc2(D3D11_RASTERIZER_DESC2* pDesc)
{
    TvnD3D1xRasterizerState::GetDesc(pDesc);
}

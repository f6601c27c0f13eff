#pragma once

#include <d3d9.h>

// Which surface copies, fills and clears the Direct3D 9 device accepts, from the facts of the surfaces.
struct TvnSurfaceFacts
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0; // public bits only
    D3DPOOL pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    unsigned sampleCount = 1;
    UINT width = 0;
    UINT height = 0;
    bool inTexture = false;
};

namespace TvnDirect3DDevice9CopyRules
{
// GetRenderTargetData: a single-sampled default-pool render target into a system-memory surface of its format.
HRESULT CheckGetRenderTargetData(const TvnSurfaceFacts& source, const TvnSurfaceFacts& destination);
// StretchRect: D3D_OK when the pair and the rectangles may be copied.
HRESULT CheckStretchRect(const TvnSurfaceFacts& source, const RECT* sourceRect, const TvnSurfaceFacts& destination,
                         const RECT* destRect);
// The surface copy routine's operation for a D3DTEXTUREFILTERTYPE: 2 nearest, 1 linear, 0 its default.
int StretchOperation(D3DTEXTUREFILTERTYPE filter);
HRESULT CheckColorFill(const TvnSurfaceFacts& surface);
// UpdateSurface's pool test (the core checks the rest).
HRESULT CheckUpdateSurfacePools(const TvnSurfaceFacts* source, const TvnSurfaceFacts* destination);
// Clear's flag test against the depth-stencil surface's format (D3DFMT_UNKNOWN when there is none).
HRESULT CheckClearFlags(DWORD flags, D3DFORMAT depthStencilFormat);
} // namespace TvnDirect3DDevice9CopyRules

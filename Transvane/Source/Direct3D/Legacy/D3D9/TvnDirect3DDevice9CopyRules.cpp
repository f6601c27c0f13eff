/*
 * Decides, from a TvnSurfaceFacts snapshot of each surface, whether the device accepts a
 * GetRenderTargetData, StretchRect, ColorFill, UpdateSurface pool pairing or Clear flag set, and
 * maps a filter type to the copy routine's operation number. Each check touches no surface,
 * returns D3DERR_INVALIDCALL at the first rule broken and D3D_OK otherwise, so a caller can test a
 * request before doing any work.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9CopyRules.h"

#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

namespace
{
bool IsDXT(D3DFORMAT format)
{
    return TvnDirect3DSurface::TvnFormatIsDXTCompressed(TVNXD3DFORMAT(format));
}

// A null rectangle stands for the whole surface. Example: {10, 20, 110, 70} gives 100 across and
// 50 down, and null on a 128 by 64 surface gives 128 and 64.
LONG Extent(const RECT* rect, LONG whole, bool horizontal)
{
    if (rect == nullptr)
        return whole;
    return horizontal ? rect->right - rect->left : rect->bottom - rect->top;
}
} // namespace

namespace TvnDirect3DDevice9CopyRules
{
HRESULT CheckGetRenderTargetData(const TvnSurfaceFacts& source, const TvnSurfaceFacts& destination)
{
    if (source.pool != D3DPOOL_DEFAULT || source.usage != D3DUSAGE_RENDERTARGET ||
        source.multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (destination.pool != D3DPOOL_SYSTEMMEM || destination.format != source.format)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT CheckStretchRect(const TvnSurfaceFacts& source, const RECT* sourceRect, const TvnSurfaceFacts& destination,
                         const RECT* destRect)
{
    if (source.pool != D3DPOOL_DEFAULT || destination.pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (IsDXT(source.format) || IsDXT(destination.format))
        return D3DERR_INVALIDCALL;
    // If either side is a depth-stencil surface, both must match in size and format, be
    // single-sampled and be copied whole, with no rectangles.
    if (((source.usage | destination.usage) & D3DUSAGE_DEPTHSTENCIL) != 0)
    {
        if (source.width != destination.width || source.height != destination.height ||
            source.format != destination.format || source.sampleCount > 1 || destination.sampleCount > 1 ||
            sourceRect != nullptr || destRect != nullptr)
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    }
    // A render-target destination is accepted here whatever the formats, sizes and rectangles.
    if ((destination.usage & D3DUSAGE_RENDERTARGET) != 0)
        return D3D_OK;
    if (source.inTexture || destination.inTexture)
        return D3DERR_INVALIDCALL;
    // Plain surfaces need equal extents: a 64-wide source rectangle into a null destination
    // rectangle on a 128-wide surface fails.
    if (Extent(sourceRect, LONG(source.width), true) != Extent(destRect, LONG(destination.width), true) ||
        Extent(sourceRect, LONG(source.height), false) != Extent(destRect, LONG(destination.height), false))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

int StretchOperation(D3DTEXTUREFILTERTYPE filter)
{
    if (filter == D3DTEXF_POINT)
        return 2;
    if (filter == D3DTEXF_LINEAR)
        return 1;
    return 0;
}

HRESULT CheckColorFill(const TvnSurfaceFacts& surface)
{
    if ((surface.usage & D3DUSAGE_DEPTHSTENCIL) != 0)
        return D3DERR_INVALIDCALL;
    // Example: a render target in any pool passes, and a plain D3DPOOL_SYSTEMMEM surface fails.
    if ((surface.usage & D3DUSAGE_RENDERTARGET) == 0 && surface.pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT CheckUpdateSurfacePools(const TvnSurfaceFacts* source, const TvnSurfaceFacts* destination)
{
    // A null pointer skips the test for its side.
    if (source != nullptr && source->pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (destination != nullptr && destination->pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT CheckClearFlags(DWORD flags, D3DFORMAT depthStencilFormat)
{
    if (flags == 0)
        return D3DERR_INVALIDCALL;
    const TVNXD3DFORMAT format = TVNXD3DFORMAT(depthStencilFormat);
    // A flag of 0 is refused, and each of the depth and stencil flags needs a depth-stencil
    // surface with bits of that kind; D3DCLEAR_TARGET alone passes whatever the format. Example:
    // D3DCLEAR_STENCIL with a format whose stencil bit count is 0 fails.
    if ((flags & D3DCLEAR_ZBUFFER) != 0 &&
        (depthStencilFormat == D3DFMT_UNKNOWN || TvnDirect3DSurface::GetDepthBitsFromTvnFormat(format) == 0))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) != 0 &&
        (depthStencilFormat == D3DFMT_UNKNOWN || TvnDirect3DSurface::GetStencilBitsFromTvnFormat(format) == 0))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}
} // namespace TvnDirect3DDevice9CopyRules

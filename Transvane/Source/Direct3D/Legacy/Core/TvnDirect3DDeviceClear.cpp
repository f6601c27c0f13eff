// Clears and surface updates of the device core.
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnFormat.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <algorithm>

namespace
{
// Overlaps two rectangles by taking the larger left and top and the smaller right and bottom. A
// disjoint pair gives a zero-width or zero-height rectangle rather than an inverted one:
// {0,0,10,10} with {20,0,30,10} gives left 20 and right 10, and right is then raised to 20.
RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}
} // namespace

// Checks the flags against the bound depth-stencil format, then clears each requested rectangle in
// the depth-stencil view and in every bound render target. Each rectangle is first clipped to the
// viewport and, when scissor testing is on, to the scissor rectangle.
HRESULT TvnDirect3DDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                 DWORD stencil)
{
    if (flags == 0)
        return D3DERR_INVALIDCALL;
    const TVNXD3DFORMAT depthFormat = mDepthStencil != nullptr ? mDepthStencil->GetFormat() : 0;
    if ((flags & D3DCLEAR_ZBUFFER) != 0 &&
        (mDepthStencil == nullptr || TvnDirect3DSurface::GetDepthBitsFromTvnFormat(depthFormat) == 0))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) != 0 &&
        (mDepthStencil == nullptr || TvnDirect3DSurface::GetStencilBitsFromTvnFormat(depthFormat) == 0))
        return D3DERR_INVALIDCALL;
    // A non-null but empty rectangle list succeeds without touching anything, not even the texture
    // mirrors.
    if (rects != nullptr && count == 0)
        return D3D_OK;

    D3DRECT whole{0, 0, 0, 0};
    // With no list, one rectangle covering the render target in slot 0 is used, or the
    // depth-stencil when no colour is cleared; if that surface is missing the rectangle stays
    // 0,0,0,0 and clips to nothing.
    if (rects == nullptr)
    {
        const TvnDirect3DSurface* basis = (flags & D3DCLEAR_TARGET) != 0 ? mRenderTargets[0] : mDepthStencil;
        if (basis != nullptr)
        {
            whole.x2 = LONG(basis->GetWidth());
            whole.y2 = LONG(basis->GetHeight());
        }
        rects = &whole;
        count = 1;
    }

    // Example: a viewport at X 10 with Width 100 limits clears to columns 10 up to 110.
    RECT limit{LONG(mViewport.X), LONG(mViewport.Y), LONG(mViewport.X + mViewport.Width),
               LONG(mViewport.Y + mViewport.Height)};
    if (mRenderStates[D3DRS_SCISSORTESTENABLE] != 0)
        limit = Intersect(limit, mScissor);

    const bool srgb = mRenderStates[D3DRS_SRGBWRITEENABLE] != 0;
    for (DWORD i = 0; i < count; ++i)
    {
        const RECT area = Intersect(RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}, limit);
        // A rectangle that clips to nothing is skipped for every attachment.
        if (area.left >= area.right || area.top >= area.bottom)
            continue;
        // mDepthStencil is non-null here because the checks above refuse depth or stencil flags
        // without it.
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && mDepthStencil->GetMainView() != nullptr)
        {
            Vodir3D::ClearData data;
            data.kind = uint8_t(((flags & D3DCLEAR_ZBUFFER) != 0 ? Vodir3D::ClearData::kDepth : 0) |
                                ((flags & D3DCLEAR_STENCIL) != 0 ? Vodir3D::ClearData::kStencil : 0));
            data.depthStencil.depth = z;
            data.depthStencil.stencil = uint8_t(stencil);
            Vodir3D::Rect region;
            // A rectangle equal to the whole depth-stencil surface leaves the region
            // default-constructed instead of passing explicit bounds.
            const bool full = area.left == 0 && area.top == 0 && uint64_t(area.right) == mDepthStencil->GetWidth() &&
                              uint64_t(area.bottom) == mDepthStencil->GetHeight();
            if (!full)
                region = Vodir3D::Rect{area.left, area.top, area.right, area.bottom};
            // The context lock is held only around the depth-stencil view's clear; colour clears
            // go through the surfaces.
            StTvnContextLock lock(GetVodir3DDevice());
            mDepthStencil->GetMainView()->Clear(data, region);
        }
        if ((flags & D3DCLEAR_TARGET) != 0)
        {
            for (TvnDirect3DSurface* target : mRenderTargets)
            {
                if (target == nullptr || target->GetFormat() == TvnFormat::kNULL)
                    continue;
                // The D3DCOLOR is split into its alpha, red, green and blue bytes, in that order;
                // targets with the NULL format are skipped.
                target->ClearSurfaceRectToColor(&area, uint8_t(color >> 24), uint8_t(color >> 16),
                                                uint8_t(color >> 8), uint8_t(color), srgb);
            }
        }
    }
    // Once per call, after all rectangles, every render target owned by a texture has its mirror
    // marked dirty, even when every rectangle clipped away.
    if ((flags & D3DCLEAR_TARGET) != 0)
        for (TvnDirect3DSurface* target : mRenderTargets)
            if (target != nullptr && target->GetContainer() != nullptr)
                target->GetContainer()->SetTextureMirrorDirty();
    return D3D_OK;
}

// An attachment value below kRenderTargetSlots selects that render-target slot and DepthStencil
// selects the depth-stencil. Any other value, an empty slot or a surface without a main view does
// nothing.
void TvnDirect3DDevice::FlushDeferredClears(Vodir3D::Attachment attachment)
{
    TvnThreadOwnership ownership(*this);
    const unsigned which = unsigned(attachment);
    TvnDirect3DSurface* surface = nullptr;
    if (attachment == Vodir3D::Attachment::DepthStencil)
        surface = mDepthStencil;
    else if (which < kRenderTargetSlots)
        surface = mRenderTargets[which];
    if (surface == nullptr || surface->GetMainView() == nullptr)
        return;
    StTvnContextLock lock(GetVodir3DDevice());
    surface->GetMainView()->FlushDeferredClears();
}

// Copies a rectangle between two surfaces of the same format, neither a depth-stencil format,
// placing it at destPoint, or at the origin, in the destination.
HRESULT TvnDirect3DDevice::UpdateSurface(TvnDirect3DSurface* source, const RECT* sourceRect,
                                         TvnDirect3DSurface* destination, const POINT* destPoint)
{
    if (source == nullptr || destination == nullptr || source->GetFormat() != destination->GetFormat() ||
        TvnDirect3DSurface::TvnFormatIsDepthStencilBuffer(source->GetFormat()) ||
        TvnDirect3DSurface::TvnFormatIsDepthStencilBuffer(destination->GetFormat()))
        return D3DERR_INVALIDCALL;
    // With no source rectangle the whole source is copied.
    const RECT from = sourceRect != nullptr ? *sourceRect
                                            : RECT{0, 0, LONG(source->GetWidth()), LONG(source->GetHeight())};
    const LONG x = destPoint != nullptr ? destPoint->x : 0;
    const LONG y = destPoint != nullptr ? destPoint->y : 0;
    // The destination rectangle has the source's size: source {4,4,20,12} at point {100,50}
    // becomes {100,50,116,58}.
    const RECT to{x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
    // Rectangles outside either surface are refused rather than read or written out of bounds.
    if (from.left < 0 || from.top < 0 || from.right < from.left || from.bottom < from.top ||
        uint64_t(from.right) > source->GetWidth() || uint64_t(from.bottom) > source->GetHeight() || x < 0 || y < 0 ||
        uint64_t(to.right) > destination->GetWidth() || uint64_t(to.bottom) > destination->GetHeight())
        return D3DERR_INVALIDCALL;
    // A failed copy is reported as D3DERR_INVALIDCALL.
    return destination->CopySurfaceFromSurfaceFast(*source, &from, &to, IFOperation(0)) ? D3D_OK
                                                                                       : D3DERR_INVALIDCALL;
}

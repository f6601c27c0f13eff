/*
 * Builds a Direct3D texture whose levels are a DirectDraw surface and the surfaces of its level
 * chain. Create first reads each chain surface's pixels into a CPU copy, because InitSurfaces
 * makes the level storage anew. It then writes the copies back and calls RefreshFromSurfaces,
 * which copies each level's own storage into the texture's storage. CreateTextureSurface supplies
 * the levels: it returns the surface, or the chain surface of the asked size, or a new surface
 * built from the top surface's description. The texture holds the top surface internally from
 * construction to destruction.
 */
#include "Direct3D/Legacy/D3D7/TvnDirect3DTexture7.h"

#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "DirectDraw/TvnDirectDrawSurface7.h"

#include <memory>
#include <vector>

namespace
{
// A CPU copy of a surface's pixels, or null when it cannot be read.
std::unique_ptr<TvnDirect3DSurface> Snapshot(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface)
{
    // Without storage or a format, nothing can be read; the level then keeps no pixels.
    if (surface.GetStorage() == nullptr || surface.GetFormat() == 0)
        return nullptr;
    _TVNXLOCKED_BOX locked{};
    // The TvnDirect3DSurface:: qualification calls that class's Lock and Unlock directly,
    // bypassing any override in the DirectDraw surface; a negative result means the read-only lock
    // failed.
    if (surface.TvnDirect3DSurface::Lock(&locked, nullptr, D3DLOCK_READONLY) < 0)
    {
        surface.TvnDirect3DSurface::Unlock();
        return nullptr;
    }
    // The copy takes pBits while the lock is still held, using the surface's size and the lock's
    // row pitch, for example 64 x 32 pixels with a pitch of 256 bytes.
    auto copy =
        std::make_unique<TvnDirect3DSurface>(device, locked.pBits, surface.GetWidth(), surface.GetHeight(),
                                             unsigned(locked.RowPitch), surface.GetFormat());
    surface.TvnDirect3DSurface::Unlock();
    return copy;
}
} // namespace

// The texture is a 2D texture with depth 1 in the default pool, in the surface's format, with the
// render-target usage only when asked.
TvnDirect3DTexture7::TvnDirect3DTexture7(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface,
                                         unsigned width, unsigned height, unsigned levels, bool renderTarget,
                                         TvnObjectUsage usage)
    : TvnDirect3DTexture(device, D3DRTYPE_TEXTURE, width, height, 1, levels,
                         renderTarget ? D3DUSAGE_RENDERTARGET : 0, surface.GetFormat(), D3DPOOL_DEFAULT,
                         usage),
      mSurface(&surface)
{
    // An internal hold: the surface's own reference on this texture goes with the surface's last external
    // one.
    mSurface->InternalAddRef();
}

TvnDirect3DTexture7::~TvnDirect3DTexture7()
{
    // Drops the internal hold the constructor took.
    mSurface->InternalRelease();
}

TvnDirect3DTexture7* TvnDirect3DTexture7::Create(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface,
                                                 unsigned width, unsigned height, unsigned levels,
                                                 bool renderTarget, TvnObjectUsage usage)
{
    // Setting up the levels makes their storage anew: what the surfaces hold is kept aside and put back.
    std::vector<std::pair<TvnDirectDrawSurface7*, std::unique_ptr<TvnDirect3DSurface>>> kept;
    // One entry per surface in the chain, starting at the top; a three-surface chain gives three
    // entries, even where a snapshot is null.
    for (TvnDirectDrawSurface7* level = &surface; level != nullptr; level = level->GetNextLevel())
        kept.emplace_back(level, Snapshot(device, *level));
    auto* texture = new TvnDirect3DTexture7(device, surface, width, height, levels, renderTarget, usage);
    // The reference Create returns is taken before InitSurfaces runs.
    texture->AddRef();
    // This must follow the snapshots, since it remakes the levels' storage.
    texture->InitSurfaces();
    // Levels whose snapshot failed are skipped and keep what InitSurfaces left them.
    for (auto& [level, copy] : kept)
        if (copy != nullptr)
            level->CopySurfaceFromSurface(*copy, nullptr, nullptr, kIFOperationCopy);
    texture->RefreshFromSurfaces();
    return texture;
}

TvnDirect3DSurface* TvnDirect3DTexture7::CreateTextureSurface(unsigned width, unsigned height, unsigned,
                                                              unsigned, TvnObjectUsage usage)
{
    // The surface itself, a surface of its level chain, or a new surface of the asked size. The texture base
    // holds each level it is given.
    TvnDirectDrawSurface7* level = nullptr;
    // An exact match with the top surface wins; otherwise the chain is searched by size, so a 256
    // x 256 top asked for 64 x 64 looks down the chain.
    if (mSurface->GetWidth() == width && mSurface->GetHeight() == height)
        level = mSurface;
    else
        level = mSurface->GetSurfaceFromChainOfSize(width, height);
    if (level != nullptr)
    {
        // A reused level gets an extra reference here, so the base's hold does not use up the
        // references the surface already has.
        level->TvnDirect3DSurface::AddRef();
        return level;
    }
    // When no chain surface fits, the new surface copies the top description with the asked size.
    // The mip-map count is cleared so it has one level, and the primary-surface cap is cleared,
    // but only when the caps field is marked valid.
    DDSURFACEDESC2 desc = mSurface->GetDescription();
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwFlags &= ~DWORD(DDSD_MIPMAPCOUNT);
    if ((desc.dwFlags & DDSD_CAPS) != 0)
        desc.ddsCaps.dwCaps &= ~DWORD(DDSCAPS_PRIMARYSURFACE);
    return TvnDirectDrawSurface7::Create(mDevice, desc, usage);
}

void TvnDirect3DTexture7::RefreshFromSurfaces()
{
    Vodir3DTexture* texture = GetK3DTexture();
    if (texture == nullptr)
        return;
    // One context lock covers the copies of all levels.
    StTvnContextLock lock(mDevice.GetVodir3DDevice());
    for (unsigned level = 0; level < mLevels; ++level)
    {
        // Face 0 is the only face of a 2D texture.
        TvnDirect3DSurface* surface = GetFaceLevelSurface(0, level);
        Vodir3DTexture* storage = surface != nullptr ? surface->GetStorage() : nullptr;
        // A level with no storage, or one already using the texture's own storage, has nothing to
        // copy.
        if (storage == nullptr || storage == texture)
            continue;
        // Copies the whole level, from the origin across width x height x 1, from subresource 0 of
        // the level's storage into level `level` of the texture.
        texture->CopySubresourceRegion(
            *storage, CVodirVector3<unsigned>(0, 0, 0), CVodirVector3<unsigned>(0, 0, 0),
            CVodirVector3<unsigned>(surface->GetWidth(), surface->GetHeight(), 1), 0, level);
    }
}

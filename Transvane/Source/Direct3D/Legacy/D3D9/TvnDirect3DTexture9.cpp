/*
 * Presents a shared 2D texture as IDirect3DTexture9. Create takes the first reference, builds the
 * level surfaces and sets the priority. CreateTextureSurface makes each level a Direct3D 9 surface
 * that shares the texture's format, usage and pool. Level calls use face 0 and take the device's
 * thread ownership, then act on that level's surface. Unlocks and dirty rectangles mark the
 * texture's mirror dirty. Read-only locks of DXT levels narrower than 4 are moved to a wider
 * level, and UnlockRect looks for the level that is actually locked.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolumeTexture9.h"

// A 2D texture is a texture-type resource with depth 1.
TvnDirect3DTexture9::TvnDirect3DTexture9(TvnDirect3DDevice& device, unsigned width, unsigned height, unsigned levels,
                                         uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                         TvnObjectUsage objectUsage)
    : TvnDirect3DBaseTexture9(device, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool, objectUsage)
{
}

TvnDirect3DTexture9* TvnDirect3DTexture9::Create(TvnDirect3DDevice& device, unsigned width, unsigned height,
                                                 unsigned levels, uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                                 TvnObjectUsage objectUsage)
{
    auto* texture = new TvnDirect3DTexture9(device, width, height, levels, usage, format, pool, objectUsage);
    // The shared texture's AddRef is called by qualified name, so the first reference is counted
    // there.
    texture->TvnDirect3DTexture::AddRef();
    texture->InitSurfaces();
    texture->mPriority = kInitialPriority;
    return texture;
}

HRESULT TvnDirect3DTexture9::QueryContainer(TvnDirect3DTexture& texture, void** out)
{
    // The switch dispatches on the shared resource type. Each static_cast assumes that type
    // matches the concrete Direct3D 9 class.
    switch (texture.TvnDirect3DTexture::GetType())
    {
    case D3DRTYPE_TEXTURE:
        return static_cast<TvnDirect3DTexture9&>(texture).QueryInterface(IID_IDirect3DTexture9, out);
    case D3DRTYPE_CUBETEXTURE:
        return static_cast<TvnDirect3DCubeTexture9&>(texture).QueryInterface(IID_IDirect3DCubeTexture9, out);
    case D3DRTYPE_VOLUMETEXTURE:
        return static_cast<TvnDirect3DVolumeTexture9&>(texture).QueryInterface(IID_IDirect3DVolumeTexture9, out);
    default:
        return D3DERR_INVALIDCALL;
    }
}

TvnDirect3DSurface* TvnDirect3DTexture9::CreateTextureSurface(unsigned width, unsigned height, unsigned, unsigned index,
                                                              TvnObjectUsage usage)
{
    // Every level surface takes the texture's format, usage and pool, with no multisampling. The
    // depth argument is ignored and the level index becomes the surface's subresource.
    const D3DSURFACE_DESC desc{D3DFORMAT(mFormat), D3DRTYPE_SURFACE, mUsage, D3DPOOL(mPool), D3DMULTISAMPLE_NONE, 0,
                               width, height};
    return TvnDirect3DSurface9::Create(mDevice, desc, index, this, nullptr, usage);
}

TvnDirect3DTexture* TvnDirect3DTexture9::CreateTextureDuplicate()
{
    // The duplicate has the same size, levels, usage, format and pool, with object usage 0. The
    // device then copies this texture's contents into it.
    TvnDirect3DTexture9* duplicate = Create(mDevice, mWidth, mHeight, mLevels, mUsage, mFormat, mPool, 0);
    mDevice.CopyTexture(*this, *duplicate);
    return duplicate;
}

HRESULT TvnDirect3DTexture9::QueryInterface(REFIID riid, void** out)
{
    return QueryTexture(this, riid, out, IID_IDirect3DTexture9);
}

// Returns the previous priority, as Direct3D 9 does.
DWORD TvnDirect3DTexture9::SetPriority(DWORD priority)
{
    TvnThreadOwnership ownership(mDevice);
    const DWORD previous = mPriority;
    mPriority = priority;
    return previous;
}

DWORD TvnDirect3DTexture9::GetPriority()
{
    TvnThreadOwnership ownership(mDevice);
    return mPriority;
}

HRESULT TvnDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    TvnThreadOwnership ownership(mDevice);
    // The description is that of the face-0 surface for the level, with private usage bits masked.
    // A level past the last one fails.
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, level));
    return surface != nullptr ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** out)
{
    TvnThreadOwnership ownership(mDevice);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // A level past the last one yields a null *out but still returns D3D_OK.
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, level));
    if (surface != nullptr)
        surface->AddRef();
    *out = surface;
    return D3D_OK;
}

HRESULT TvnDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, level));
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    // Read-only locks of DXT levels narrower than a block read the nearest level that is at least one.
    if ((flags & D3DLOCK_READONLY) != 0 && level != 0 && TvnFormat::IsDXT(mFormat) &&
        surface->GetStoredDesc().Width < 4)
    {
        UINT larger = level;
        while (larger > 0)
        {
            --larger;
            auto* candidate = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, larger));
            if (candidate != nullptr && candidate->GetStoredDesc().Width >= 4)
                break;
        }
        // The chosen level is fetched again here, because the loop keeps only its index.
        surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, larger));
        if (surface == nullptr)
            return D3DERR_INVALIDCALL;
    }
    return surface->LockRect(locked, rect, flags);
}

HRESULT TvnDirect3DTexture9::UnlockRect(UINT level)
{
    TvnThreadOwnership ownership(mDevice);
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, level));
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    // Unlike LockRect, this is not limited to read-only locks. It walks down from the given level
    // to the first locked surface, or to level 0 if none is locked. After the example above,
    // unlocking level 4 finds level 2 locked and unlocks it; a level that is itself locked is
    // unlocked directly.
    if (level != 0 && TvnFormat::IsDXT(mFormat) && surface->GetStoredDesc().Width < 4)
    {
        UINT at = level;
        while (at > 0 && !(GetFaceLevelSurface(0, at) != nullptr && GetFaceLevelSurface(0, at)->IsLocked()))
            --at;
        surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, at));
    }
    const HRESULT result = surface->UnlockRect();
    // The mirror is marked dirty after every unlock, whatever the result.
    SetTextureMirrorDirty();
    return result;
}

// The rectangle is ignored and the whole texture is marked dirty.
HRESULT TvnDirect3DTexture9::AddDirtyRect(const RECT*)
{
    TvnThreadOwnership ownership(mDevice);
    SetTextureMirrorDirty();
    return D3D_OK;
}

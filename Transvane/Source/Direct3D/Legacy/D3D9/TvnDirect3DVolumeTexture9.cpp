/*
 * Implements IDirect3DVolumeTexture9 on top of the shared base texture. Create builds the texture,
 * takes a reference through the TvnDirect3DTexture base and then calls InitSurfaces. The
 * CreateTextureSurface override makes each level a TvnDirect3DVolume9 whose container is this
 * texture. The level methods look a level up as face 0 with GetFaceLevelSurface and forward to
 * that volume, holding a TvnThreadOwnership on the device.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolumeTexture9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DVolume9.h"

TvnDirect3DVolumeTexture9* TvnDirect3DVolumeTexture9::Create(TvnDirect3DDevice& device, unsigned width,
                                                             unsigned height, unsigned depth, unsigned levels,
                                                             uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                                             TvnObjectUsage objectUsage)
{
    auto* texture = new TvnDirect3DVolumeTexture9(device, D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage,
                                                  format, pool, objectUsage);
    // Qualified so the call resolves to the TvnDirect3DTexture base's AddRef.
    texture->TvnDirect3DTexture::AddRef();
    texture->InitSurfaces();
    return texture;
}

TvnDirect3DSurface* TvnDirect3DVolumeTexture9::CreateTextureSurface(unsigned width, unsigned height, unsigned depth,
                                                                    unsigned index, TvnObjectUsage usage)
{
    // Format, usage and pool come from the texture, so all levels share them; only the extents
    // passed in differ.
    const D3DVOLUME_DESC desc{D3DFORMAT(mFormat), D3DRTYPE_VOLUME, mUsage, D3DPOOL(mPool), width, height, depth};
    return TvnDirect3DVolume9::Create(mDevice, desc, index, this, usage);
}

TvnDirect3DTexture* TvnDirect3DVolumeTexture9::CreateTextureDuplicate()
{
    // The copy has the same size, level count, format, usage and pool but object usage 0; the
    // device then copies this texture's contents into it.
    TvnDirect3DVolumeTexture9* duplicate =
        Create(mDevice, mWidth, mHeight, mDepthSize, mLevels, mUsage, mFormat, mPool, 0);
    mDevice.CopyTexture(*this, *duplicate);
    return duplicate;
}

HRESULT TvnDirect3DVolumeTexture9::QueryInterface(REFIID riid, void** out)
{
    return QueryTexture(this, riid, out, IID_IDirect3DVolumeTexture9);
}

HRESULT TvnDirect3DVolumeTexture9::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    TvnThreadOwnership ownership(mDevice);
    auto* volume = static_cast<TvnDirect3DVolume9*>(GetFaceLevelSurface(0, level));
    if (volume == nullptr || desc == nullptr)
        return D3DERR_INVALIDCALL;
    return volume->GetDesc(desc);
}

HRESULT TvnDirect3DVolumeTexture9::GetVolumeLevel(UINT level, IDirect3DVolume9** out)
{
    TvnThreadOwnership ownership(mDevice);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    auto* volume = static_cast<TvnDirect3DVolume9*>(GetFaceLevelSurface(0, level));
    // A missing level is not an error here: out receives null and the call still returns D3D_OK.
    if (volume != nullptr)
        volume->AddRef();
    *out = volume;
    return D3D_OK;
}

HRESULT TvnDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    auto* volume = static_cast<TvnDirect3DVolume9*>(GetFaceLevelSurface(0, level));
    return volume != nullptr ? volume->LockBox(locked, box, flags) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DVolumeTexture9::UnlockBox(UINT level)
{
    TvnThreadOwnership ownership(mDevice);
    // A missing level is ignored and the volume's own result is dropped, so this always returns
    // D3D_OK.
    if (auto* volume = static_cast<TvnDirect3DVolume9*>(GetFaceLevelSurface(0, level)))
        volume->UnlockBox();
    return D3D_OK;
}

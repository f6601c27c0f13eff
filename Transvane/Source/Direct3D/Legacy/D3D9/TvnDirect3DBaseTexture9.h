/*
 * Template base shared by the Direct3D 9 2D, cube and volume textures, joining the shared texture
 * base with one IDirect3D*Texture9 interface. Most methods take TvnThreadOwnership of the owning
 * device for their whole body before touching state. Reference counting goes to the texture base,
 * and QueryTexture gives each derived class a QueryInterface that also answers the base-texture,
 * resource and IUnknown IDs.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

// The IDirect3DBaseTexture9 methods shared by the 2D, cube and volume textures over the texture base.
template <class Interface>
class TvnDirect3DBaseTexture9 : public TvnDirect3DTexture, public Interface
{
  public:
    using TvnDirect3DTexture::TvnDirect3DTexture;

    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3DTexture::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDirect3DTexture::Release(); }
    // The device interface is null once the device front end has detached itself, and the call
    // then fails instead of handing out a pointer.
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        TvnThreadOwnership ownership(mDevice);
        IDirect3DDevice9* interface = mDevice.GetD3D9Interface();
        if (device == nullptr || interface == nullptr)
            return D3DERR_INVALIDCALL;
        interface->AddRef();
        *device = interface;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD) override
    {
        TvnThreadOwnership ownership(mDevice);
        // The flags argument is dropped; GetPrivateData always fails, so stored data cannot be
        // read back through this interface.
        return TvnD3DPrivateData::SetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override
    {
        TvnThreadOwnership ownership(mDevice);
        return D3DRESOURCETYPE(mType);
    }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override
    {
        TvnThreadOwnership ownership(mDevice);
        return TvnDirect3DTexture::SetLOD(lod);
    }
    DWORD STDMETHODCALLTYPE GetLOD() override
    {
        TvnThreadOwnership ownership(mDevice);
        return mLOD;
    }
    DWORD STDMETHODCALLTYPE GetLevelCount() override
    {
        TvnThreadOwnership ownership(mDevice);
        return mLevels;
    }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }

  protected:
    // The Direct3D 9 interface of a texture of any kind, with a reference.
    template <class Self>
    HRESULT QueryTexture(Self* self, REFIID riid, void** out, REFIID own)
    {
        if (out == nullptr)
            return E_POINTER;
        // Four IDs are answered here, own being the derived class's own interface; anything else
        // goes to InternalQueryInterface.
        if (riid == own || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9 || riid == IID_IUnknown)
        {
            // The qualified call reaches the texture base's count directly instead of going
            // through the virtual AddRef.
            TvnDirect3DTexture::AddRef();
            *out = static_cast<Interface*>(self);
            return S_OK;
        }
        return InternalQueryInterface(riid, out);
    }
};

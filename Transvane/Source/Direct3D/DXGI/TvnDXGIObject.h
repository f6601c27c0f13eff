#pragma once

#include <dxgi1_6.h>

#include "COM/CBrixIUnknown.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"

// The base of every DXGI object: the IDXGIObject face, private data and single-threaded COM counts.
// Derived classes put their published interface first and forward its IDXGIObject methods here.
class TvnDXGIObject : public IDXGIObject, public TvnD3DPrivateData, public CBrixIUnknownST
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) override;
    // A parent this object does not know: null and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;

  protected:
    TvnDXGIObject() = default;
    ~TvnDXGIObject() override = default;

    // The object's published interface, answered for IDXGIObject and IUnknown.
    virtual IDXGIObject* GetPrimaryInterface() { return this; }
};

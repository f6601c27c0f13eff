#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

// The annotation object of a Direct3D 11 context: accepts the calls and reports that nobody captures them.
// It holds no device reference: its context keeps it, and the device keeps the context.
class TvnD3DUserDefinedAnnotationBase : public ID3DUserDefinedAnnotation, public TvnD3D1xDeviceChild
{
  public:
    explicit TvnD3DUserDefinedAnnotationBase(TvnD3D1xDevice& device);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    INT STDMETHODCALLTYPE BeginEvent(LPCWSTR) override { return -1; }
    INT STDMETHODCALLTYPE EndEvent() override { return -1; }
    void STDMETHODCALLTYPE SetMarker(LPCWSTR) override {}
    BOOL STDMETHODCALLTYPE GetStatus() override { return FALSE; }
};

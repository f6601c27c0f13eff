#pragma once

#include <d3d10.h>

#include "COM/CBrixIUnknown.h"

class TvnD3D10Device;

// The reference-rasteriser switch of a Direct3D 10 device: part of the device, counted by nobody, and never
// switching.
class TvnD3D10SwitchToRef final : public ID3D10SwitchToRef, public CBrixIUnknownST
{
  public:
    explicit TvnD3D10SwitchToRef(TvnD3D10Device* device) : mDevice(device) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ID3D10SwitchToRef)
        {
            *ppv = static_cast<ID3D10SwitchToRef*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The argument is not kept: the hardware path is always used.
    BOOL STDMETHODCALLTYPE SetUseRef(BOOL) override { return mUseRef; }
    BOOL STDMETHODCALLTYPE GetUseRef() override { return mUseRef; }

    TvnD3D10Device* GetDevice() const { return mDevice; }

  private:
    TvnD3D10Device* mDevice;
    BOOL mUseRef = FALSE;
};

/*
 * Declares a clipper object that keeps no clip list and no window: its getters and setters return
 * DD_OK without reading or writing their arguments, and Initialize reports
 * DDERR_ALREADYINITIALIZED. References go through the CBrixIUnknownST external count.
 */
#pragma once

#include <ddraw.h>

#include "COM/CBrixIUnknown.h"

// The DirectDraw clipper: accepted and kept by surfaces, with no state of its own.
class TvnDirectDrawClipper final : public CBrixIUnknownST, public IDirectDrawClipper
{
  public:
    // One reference.
    static TvnDirectDrawClipper* Create();
    // Recovers the concrete clipper from its interface; a null pointer or another class's object
    // gives null.
    static TvnDirectDrawClipper* FromInterface(IDirectDrawClipper* clipper)
    {
        return clipper != nullptr ? dynamic_cast<TvnDirectDrawClipper*>(clipper) : nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return InternalQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetClipList(const RECT*, RGNDATA*, DWORD*) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE GetHWnd(HWND*) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectDraw*, DWORD) override { return DDERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE IsClipListChanged(BOOL*) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE SetClipList(RGNDATA*, DWORD) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE SetHWnd(DWORD, HWND) override { return DD_OK; }

  private:
    TvnDirectDrawClipper() = default;
    ~TvnDirectDrawClipper() override = default;
};

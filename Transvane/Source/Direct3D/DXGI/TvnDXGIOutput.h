/*
 * Declares the DXGI output object. IUnknown and private-data calls are forwarded to TvnDXGIObject,
 * and descriptions, mode lists, closest-mode search, ownership and gamma control are defined out
 * of line. Vertical-blank waits, display-surface access, frame statistics, duplication, overlay
 * checks and the DESC1 mode calls all return DXGI_ERROR_UNSUPPORTED. The swap chain calls
 * TakeOwnership when it goes full screen and ReleaseOwnership when it leaves full screen, and
 * IsOwned reads the mOwned flag. The two static helpers take all their input as arguments, so mode
 * choice and gamma table building can run without an output object.
 */
#pragma once

#include "Direct3D/DXGI/TvnDXGIObject.h"
#include "Display/CVodirDisplay.h"

#include <vector>

// The one output of an adapter: the screen the game renders to. Lists the screen's modes, finds the closest
// one to a request and keeps the gamma-ramp protocol on the screen's gamma table.
class TvnDXGIOutput final : public IDXGIOutput6, public TvnDXGIObject
{
  public:
    // Equals the length of the GammaCurve array in DXGI_GAMMA_CONTROL, so one table entry exists
    // for each control point.
    static constexpr UINT kGammaPoints = 1025;

    TvnDXGIOutput() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // Both counts go through TvnDXGIObject's external reference count, so every COM face of this
    // object shares one lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) override
    {
        return TvnDXGIObject::SetPrivateData(name, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) override
    {
        return TvnDXGIObject::SetPrivateDataInterface(name, unknown);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) override
    {
        return TvnDXGIObject::GetPrivateData(name, size, data);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override
    {
        return TvnDXGIObject::GetParent(riid, ppParent);
    }

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                                 DXGI_MODE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC* pModeToMatch, DXGI_MODE_DESC* pClosestMatch,
                                                      IUnknown* pConcernedDevice) override;
    // The output has no vertical-blank wait, so callers get DXGI_ERROR_UNSUPPORTED instead of
    // blocking.
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown* pDevice, BOOL Exclusive) override;
    void STDMETHODCALLTYPE ReleaseOwnership() override;
    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES* pGammaCaps) override;
    HRESULT STDMETHODCALLTYPE SetGammaControl(const DXGI_GAMMA_CONTROL* pArray) override;
    HRESULT STDMETHODCALLTYPE GetGammaControl(DXGI_GAMMA_CONTROL* pArray) override;
    HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetDisplayModeList1(DXGI_FORMAT, UINT, UINT*, DXGI_MODE_DESC1*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode1(const DXGI_MODE_DESC1*, DXGI_MODE_DESC1*, IUnknown*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData1(IDXGIResource*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown*, IDXGIOutputDuplication**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    BOOL STDMETHODCALLTYPE SupportsOverlays() override { return TRUE; }
    HRESULT STDMETHODCALLTYPE CheckOverlaySupport(DXGI_FORMAT, IUnknown*, UINT*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE CheckOverlayColorSpaceSupport(DXGI_FORMAT, DXGI_COLOR_SPACE_TYPE, IUnknown*,
                                                            UINT*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown*, UINT, UINT, const DXGI_FORMAT*,
                                               IDXGIOutputDuplication**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* pDesc) override;
    HRESULT STDMETHODCALLTYPE CheckHardwareCompositionSupport(UINT*) override { return DXGI_ERROR_UNSUPPORTED; }

    // Returns mOwned as it stands, with no call down to the screen.
    bool IsOwned() const { return mOwned; }

    // The closest of the candidates to the request, then to the current mode; false when there is none.
    static bool SelectClosestMode(std::vector<DXGI_MODE_DESC> candidates, const DXGI_MODE_DESC& request,
                                  const DXGI_MODE_DESC& current, DXGI_MODE_DESC& out);
    // The table handed to the screen: Scale x curve + Offset per channel.
    static std::vector<NColorRGB> BuildGammaTable(const DXGI_GAMMA_CONTROL& control);

  protected:
    // The cast names IDXGIOutput6 because this class inherits IDXGIObject through more than one
    // path, and naming the face makes the conversion unambiguous.
    IDXGIObject* GetPrimaryInterface() override { return static_cast<IDXGIOutput6*>(this); }

  private:
    // The destructor is private so outside code can't delete the object or keep one by value; it
    // ends only through Release.
    ~TvnDXGIOutput() override = default;

    // Starts false, so a new output is not owned until a full-screen swap chain claims it.
    bool mOwned = false;
    // A gamma table in the same NColorRGB form that BuildGammaTable produces.
    std::vector<NColorRGB> mSavedGamma;
};

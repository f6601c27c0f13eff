/*
 * Declares the swap chain that joins a Direct3D 10 or 11 device to a window and the adapter's
 * output. IUnknown, private-data and device queries go to the TvnDXGIObject and
 * TvnDXGIDeviceSubObject bases. Present, buffer access, resizing, full-screen state, colour space
 * and HDR metadata are defined out of line. Frame statistics, latency control, rotation,
 * background colour, matrix transforms, DESC1 and ResizeBuffers1 return DXGI_ERROR_UNSUPPORTED.
 * All state sits in mDesc, which the resize and full-screen calls rewrite before Resize or
 * UpdateState act on it.
 */
#pragma once

#include "Core/Vodir3DTypes.h"
#include "Direct3D/DXGI/TvnDXGIDeviceSubObject.h"

class TvnD3DDevice;
class TvnD3D1xTexture2D;

// A Direct3D 10 or 11 device's link to a window: one back buffer made by the device, the adapter's output,
// and Present, resizing and full-screen switching turned into calls on the device and the framework window.
class TvnDXGISwapChain final : public TvnDXGIDeviceSubObject, public IDXGISwapChain4
{
  public:
    // The IDXGISwapChain4 face with counts at 0; the caller adds the client's reference.
    static IDXGISwapChain4* Create(TvnD3DDevice& device, const DXGI_SWAP_CHAIN_DESC& desc);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // AddRef and Release use the external count from the bases, shared by every face the object
    // hands out.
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
    // Resolves the factory IIDs through device, adapter and factory; other IIDs go to the base.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    // Forwards to TvnDXGIDeviceSubObject, which holds the DXGI device given at construction.
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override
    {
        return TvnDXGIDeviceSubObject::GetDevice(riid, ppDevice);
    }

    HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override;
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL Fullscreen, IDXGIOutput* pTarget) override;
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                            UINT SwapChainFlags) override;
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) override;
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** ppOutput) override;
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT*) override { return DXGI_ERROR_UNSUPPORTED; }

    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetHwnd(HWND*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID, void**) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE Present1(UINT SyncInterval, UINT PresentFlags,
                                       const DXGI_PRESENT_PARAMETERS* pPresentParameters) override;
    BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return FALSE; }
    HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput**) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE SetSourceSize(UINT, UINT) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetSourceSize(UINT*, UINT*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT*) override { return DXGI_ERROR_UNSUPPORTED; }
    // There is no waitable object, so callers that wait on it get null.
    HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F*) override { return DXGI_ERROR_UNSUPPORTED; }
    // Present1 advances mIndex and Resize resets it, while GetBuffer returns the same texture for
    // every index.
    UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return mIndex; }
    HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE ColorSpace,
                                                     UINT* pColorSpaceSupport) override;
    HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE ColorSpace) override;
    HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT, UINT, UINT, DXGI_FORMAT, UINT, const UINT*,
                                             IUnknown* const*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE SetHDRMetaData(DXGI_HDR_METADATA_TYPE Type, UINT Size, void* pMetaData) override;

    // Rebuilds the back buffer from the description; a window size that cannot be read keeps `fallback`.
    void Resize(UINT fallbackWidth = 0, UINT fallbackHeight = 0);
    // Main thread: applies the full-screen state to the framework window and the 3D device.
    void UpdateState();

    // Returns the pointer with no added reference; it is null before the first Resize and between
    // the release and rebuild inside Resize.
    TvnD3D1xTexture2D* GetBackBuffer() const { return mBackBuffer; }
    // Gives the device read access to the size, format and buffer count the chain now holds.
    const DXGI_SWAP_CHAIN_DESC& GetStoredDesc() const { return mDesc; }

    // The 3D layer's HDR record: primaries and white point (x, y) / 50000, mastering luminances / 10000
    // (nits), then the two light levels.
    static Vodir3D::HDRMetadata ConvertHDR10(const DXGI_HDR_METADATA_HDR10& metadata);

  protected:
    // The cast picks the IDXGISwapChain4 face as this object's IDXGIObject.
    IDXGIObject* GetPrimaryInterface() override { return static_cast<IDXGISwapChain4*>(this); }

  private:
    // Only Create can construct the chain, so every chain is made on the heap and added to the
    // device's reference.
    TvnDXGISwapChain(TvnD3DDevice& device, const DXGI_SWAP_CHAIN_DESC& desc);
    ~TvnDXGISwapChain() override;

    // Runs UpdateState on the main thread when the output window has a framework window.
    void ApplyStateOnMain();

    // The working description: it is filled from the window when width or height is zero, and
    // rewritten by the resize and full-screen calls.
    DXGI_SWAP_CHAIN_DESC mDesc;
    // Holds a reference from the constructor until the destructor.
    TvnD3DDevice* mDevice;
    // Released through ExternalRelease; rebuilt on every Resize.
    TvnD3D1xTexture2D* mBackBuffer = nullptr;
    // The adapter's output 0 with the reference from EnumOutputs, or null when there is none.
    IDXGIOutput* mOutput = nullptr;
    // The number GetCurrentBackBufferIndex reports, kept below BufferCount when that count is not
    // zero.
    UINT mIndex = 0;
};

/*
 * Implements the swap chain a Direct3D 10 or 11 device gets for a window. On creation it takes the
 * adapter's first output, claims that output when the chain starts full screen, gives the window
 * to the 3D device and builds the first back buffer through Resize. Present1 passes frames to the
 * device and counts the buffer index. ResizeBuffers and ResizeTarget rewrite mDesc and rebuild
 * through Resize. Every rebuild and every full-screen change queues UpdateState on the main
 * thread, which moves the framework window and the device into or out of full screen. The
 * colour-space and HDR calls become HDR mode and metadata calls on the Vodir3D device.
 */
#include "Direct3D/DXGI/TvnDXGISwapChain.h"

#include <d3d10.h>
#include <d3d11.h>

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"
#include "Direct3D/DXGI/TvnDXGIAdapter.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/DXGI/TvnDXGIFactory.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "Display/CVodirDisplayManager.h"
#include "NRunLoop.h"
#include "Window/CVodirWindow.h"
#include "Windows/CWindowManager.h"

namespace
{
// GetBuffer treats a null riid as "whichever texture face the back buffer has".
constexpr GUID kGuidNull = {};
// Lets GetBuffer recognise requests for a Direct3D 12 resource.
DEFINE_GUID(kIID_ID3D12Resource, 0x696442be, 0xa72e, 0x4059, 0xbc, 0x79, 0x5b, 0x5c, 0x98, 0x04, 0x0f, 0xad);

// Every device call in this file goes through this, so a device without a Vodir3D device skips the
// step instead of dereferencing null.
Vodir3DDevice* VodirOf(TvnD3DDevice* device)
{
    return device != nullptr ? device->GetVodir3DDevice() : nullptr;
}
} // namespace

IDXGISwapChain4* TvnDXGISwapChain::Create(TvnD3DDevice& device, const DXGI_SWAP_CHAIN_DESC& desc)
{
    // Hands back the IDXGISwapChain4 face, so callers never need the concrete type.
    return new TvnDXGISwapChain(device, desc);
}

TvnDXGISwapChain::TvnDXGISwapChain(TvnD3DDevice& device, const DXGI_SWAP_CHAIN_DESC& desc)
    : TvnDXGIDeviceSubObject(device.GetDXGIDevice()), mDesc(desc), mDevice(&device)
{
    // The chain keeps the device alive for its whole life; the destructor drops this reference
    // last.
    mDevice->AddRef();
    if (TvnDXGIDevice* dxgi = device.GetDXGIDevice())
    {
        IDXGIAdapter* adapter = nullptr;
        // GetParent returns the adapter with a reference, which is dropped right after
        // EnumOutputs; mOutput keeps the reference EnumOutputs gave it, and it stays null if there
        // is no adapter or no output 0.
        if (SUCCEEDED(dxgi->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter))) && adapter != nullptr)
        {
            adapter->EnumOutputs(0, &mOutput);
            adapter->Release();
        }
    }
    // A chain created full screen claims the output at once; the destructor releases the claim
    // only when mDesc is still full screen.
    if (mOutput != nullptr && !mDesc.Windowed)
        mOutput->TakeOwnership(nullptr, TRUE);
    // The window is handed over before Resize so the frame-buffer size and the first back buffer
    // belong to this window.
    if (Vodir3DDevice* vodir = VodirOf(mDevice))
        vodir->SetWindow(Brixwin::GetBrixVodirWindow(mDesc.OutputWindow));
    // Builds the first back buffer. A zero width or height is read from the window client area,
    // and the 0 fallbacks apply only when that read fails.
    Resize();
}

TvnDXGISwapChain::~TvnDXGISwapChain()
{
    if (mOutput != nullptr)
    {
        // Ownership is released only in full-screen state, mirroring the claim made at creation or
        // in SetFullscreenState.
        if (!mDesc.Windowed)
            mOutput->ReleaseOwnership();
        mOutput->Release();
    }
    if (mBackBuffer != nullptr)
        mBackBuffer->ExternalRelease();
    // The device goes last, after the back buffer it made has been released.
    mDevice->Release();
}

HRESULT TvnDXGISwapChain::QueryInterface(REFIID riid, void** ppv)
{
    // These five swap-chain IIDs give the one IDXGISwapChain4 face; any other IID goes to the
    // device sub-object.
    if (ppv != nullptr && (riid == IID_IDXGISwapChain || riid == IID_IDXGISwapChain1 || riid == IID_IDXGISwapChain2 ||
                           riid == IID_IDXGISwapChain3 || riid == IID_IDXGISwapChain4))
    {
        AddRef();
        *ppv = static_cast<IDXGISwapChain4*>(this);
        return S_OK;
    }
    return TvnDXGIDeviceSubObject::QueryInterface(riid, ppv);
}

HRESULT TvnDXGISwapChain::GetParent(REFIID riid, void** ppParent)
{
    if (ppParent == nullptr)
        return E_INVALIDARG;
    // The factory is reached through device, then adapter, then factory; if any link is null the
    // call falls through to the base GetParent.
    if (riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1 || riid == IID_IDXGIFactory2 ||
        riid == IID_IDXGIFactory3 || riid == IID_IDXGIFactory4 || riid == IID_IDXGIFactory5)
    {
        TvnDXGIDevice* dxgi = mDevice->GetDXGIDevice();
        TvnDXGIAdapter* adapter = dxgi != nullptr ? dxgi->GetDXGIAdapter() : nullptr;
        TvnDXGIFactory* factory = adapter != nullptr ? adapter->GetFactory() : nullptr;
        if (factory != nullptr)
        {
            factory->AddRef();
            *ppParent = static_cast<IDXGIFactory7*>(factory);
            return S_OK;
        }
    }
    return TvnDXGIObject::GetParent(riid, ppParent);
}

HRESULT TvnDXGISwapChain::Present(UINT SyncInterval, UINT Flags)
{
    // Present is Present1 with no dirty rectangles or scroll data.
    return static_cast<IDXGISwapChain4*>(this)->Present1(SyncInterval, Flags, nullptr);
}

HRESULT TvnDXGISwapChain::Present1(UINT SyncInterval, UINT PresentFlags,
                                   const DXGI_PRESENT_PARAMETERS* pPresentParameters)
{
    // A test present returns S_OK without reaching the device or moving the buffer index.
    if ((PresentFlags & DXGI_PRESENT_TEST) != 0)
        return S_OK;
    const HRESULT result = mDevice->DXGIPresent(*this, SyncInterval, PresentFlags, pPresentParameters);
    if (FAILED(result))
        return result;
    // The index moves only after the device presents successfully. With BufferCount 2 it goes 0,
    // 1, 0, 1; with BufferCount 0 it counts up without wrapping.
    mIndex = mDesc.BufferCount != 0 ? (mIndex + 1) % mDesc.BufferCount : mIndex + 1;
    return result;
}

// The buffer number is ignored: each index returns the same single back buffer.
HRESULT TvnDXGISwapChain::GetBuffer(UINT, REFIID riid, void** ppSurface)
{
    if (ppSurface == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // The casts show which of the two texture interfaces this back buffer implements; a null
    // buffer gives null for both.
    auto* d3d11 = dynamic_cast<ID3D11Texture2D*>(mBackBuffer);
    auto* d3d10 = dynamic_cast<ID3D10Texture2D*>(mBackBuffer);
    const bool asD3D11 = riid == IID_ID3D11Texture2D || (riid == kGuidNull && d3d11 != nullptr);
    const bool asD3D10 = riid == IID_ID3D10Texture2D || (riid == kGuidNull && d3d10 != nullptr);
    // No Direct3D 12 back buffer is made by the devices of this library: that face is never found.
    const bool asOther = riid == kIID_ID3D12Resource;
    // An unknown riid fails before *ppSurface is written.
    if (!asD3D11 && !asD3D10 && !asOther)
        return DXGI_ERROR_INVALID_CALL;
    *ppSurface = nullptr;
    if (mBackBuffer == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    IUnknown* face = nullptr;
    if (asD3D11)
        face = d3d11;
    else if (asD3D10)
        face = d3d10;
    // A Direct3D 12 request, or a null riid on a buffer with neither texture face, ends here with
    // *ppSurface null.
    if (face == nullptr)
        return E_NOINTERFACE;
    // The caller receives its own reference.
    face->AddRef();
    *ppSurface = face;
    return S_OK;
}

void TvnDXGISwapChain::ApplyStateOnMain()
{
    // Nothing is queued when the HWND has no framework window. UpdateState looks the window up
    // again because it runs later on the main thread.
    if (Brixwin::GetBrixVodirWindow(mDesc.OutputWindow) == nullptr)
        return;
    // The lambda captures this.
    NRunLoop::AddToMainSync([this] { UpdateState(); });
}

void TvnDXGISwapChain::UpdateState()
{
    CVodirWindow* window = Brixwin::GetBrixVodirWindow(mDesc.OutputWindow);
    if (window == nullptr)
        return;
    Vodir3DDevice* vodir = VodirOf(mDevice);
    // Windowed mode ends full screen on the window before the device is told, and full-screen mode
    // does the same in that order.
    if (mDesc.Windowed)
    {
        window->EndFullScreen();
        if (vodir != nullptr)
            vodir->SetFullscreenState(false);
    }
    else
    {
        window->BeginFullScreen();
        if (vodir != nullptr)
            vodir->SetFullscreenState(true);
    }
}

void TvnDXGISwapChain::Resize(UINT fallbackWidth, UINT fallbackHeight)
{
    // The old back buffer is released first, so the chain never holds two.
    if (mBackBuffer != nullptr)
    {
        mBackBuffer->ExternalRelease();
        mBackBuffer = nullptr;
    }
    // A zero width or height means "use the window". For example, a client rect from 0,0 to
    // 1280,720 gives 1280x720. If GetWindowInfo fails, the fallback is used instead: the old size
    // when called from ResizeBuffers or ResizeTarget, or 0x0 when called from the constructor.
    if (mDesc.BufferDesc.Width == 0 || mDesc.BufferDesc.Height == 0)
    {
        WINDOWINFO info{};
        info.cbSize = sizeof(info);
        if (GetWindowInfo(mDesc.OutputWindow, &info))
        {
            mDesc.BufferDesc.Width = UINT(info.rcClient.right - info.rcClient.left);
            mDesc.BufferDesc.Height = UINT(info.rcClient.bottom - info.rcClient.top);
        }
        else
        {
            mDesc.BufferDesc.Width = fallbackWidth;
            mDesc.BufferDesc.Height = fallbackHeight;
        }
    }
    // The device's frame buffer is set to the final size before the back buffer is made from the
    // same mDesc.
    if (Vodir3DDevice* vodir = VodirOf(mDevice))
        vodir->SetFrameBufferSize(NSizeT<float>(float(mDesc.BufferDesc.Width), float(mDesc.BufferDesc.Height)));
    mBackBuffer = mDevice->CreateDXGIBackBuffer(mDesc, *this);
    // A new buffer set starts counting from 0 again, matching what Present1 expects.
    mIndex = 0;
    // A rebuild reapplies the current full-screen state to the window and the device.
    ApplyStateOnMain();
}

HRESULT TvnDXGISwapChain::SetFullscreenState(BOOL Fullscreen, IDXGIOutput*)
{
    // The target output argument is ignored; only the adapter's output 0 is claimed or released.
    if (mOutput != nullptr)
    {
        if (Fullscreen)
            mOutput->TakeOwnership(nullptr, TRUE);
        else
            mOutput->ReleaseOwnership();
    }
    // mDesc.Windowed holds the only record of full-screen state. GetFullscreenState, the
    // destructor and UpdateState all read it.
    mDesc.Windowed = Fullscreen ? FALSE : TRUE;
    ApplyStateOnMain();
    return S_OK;
}

HRESULT TvnDXGISwapChain::GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget)
{
    // *pFullscreen is written before ppTarget is checked, so a null ppTarget still fills it in and
    // then returns DXGI_ERROR_INVALID_CALL.
    if (pFullscreen == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *pFullscreen = mDesc.Windowed ? FALSE : TRUE;
    if (ppTarget == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // With no output, *ppTarget is set to null and the call still returns S_OK.
    if (mOutput != nullptr)
        mOutput->AddRef();
    *ppTarget = mOutput;
    return S_OK;
}

HRESULT TvnDXGISwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *pDesc = mDesc;
    return S_OK;
}

HRESULT TvnDXGISwapChain::ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                        UINT SwapChainFlags)
{
    // The current size becomes Resize's fallback if the window can't be read.
    const UINT oldWidth = mDesc.BufferDesc.Width, oldHeight = mDesc.BufferDesc.Height;
    // A BufferCount of 0 keeps the current count. A Width or Height of 0 makes Resize measure the
    // window, so ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0) only follows the window size.
    if (BufferCount != 0)
        mDesc.BufferCount = BufferCount;
    mDesc.BufferDesc.Width = Width;
    mDesc.BufferDesc.Height = Height;
    mDesc.Flags = SwapChainFlags;
    // DXGI_FORMAT_UNKNOWN keeps the current format; any other value replaces it.
    if (NewFormat != DXGI_FORMAT_UNKNOWN)
        mDesc.BufferDesc.Format = NewFormat;
    Resize(oldWidth, oldHeight);
    return S_OK;
}

HRESULT TvnDXGISwapChain::ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters)
{
    if (pNewTargetParameters == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    const DXGI_MODE_DESC& mode = *pNewTargetParameters;
    DXGI_MODE_DESC& stored = mDesc.BufferDesc;
    // Refresh rate is left out of the comparison, so a request that differs only there returns
    // without a rebuild.
    if (mode.Width == stored.Width && mode.Height == stored.Height && mode.Format == stored.Format &&
        mode.ScanlineOrdering == stored.ScanlineOrdering && mode.Scaling == stored.Scaling)
        return S_OK;
    const UINT oldWidth = stored.Width, oldHeight = stored.Height;
    const DXGI_FORMAT format = stored.Format;
    // The whole mode is copied, refresh rate included; only an unknown format is put back to the
    // old one.
    stored = mode;
    if (stored.Format == DXGI_FORMAT_UNKNOWN)
        stored.Format = format;
    Resize(oldWidth, oldHeight);
    return S_OK;
}

HRESULT TvnDXGISwapChain::GetContainingOutput(IDXGIOutput** ppOutput)
{
    if (ppOutput == nullptr || mOutput == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    mOutput->AddRef();
    *ppOutput = mOutput;
    return S_OK;
}

HRESULT TvnDXGISwapChain::CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE ColorSpace, UINT* pColorSpaceSupport)
{
    if (pColorSpaceSupport == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // Both P709 spaces count as supported for present. The P2020 PQ space counts only when the
    // device supports HDR10 on the current screen device.
    if (ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 || ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709)
        *pColorSpaceSupport = DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT;
    else if (ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020)
    {
        Vodir3DDevice* vodir = VodirOf(mDevice);
        if (vodir != nullptr &&
            vodir->SupportsHDRMode(Vodir3D::HDRMode::HDR10, CVodirDisplayManager::GetScreenDevice()))
            *pColorSpaceSupport = DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT;
    }
    return S_OK;
}

HRESULT TvnDXGISwapChain::SetColorSpace1(DXGI_COLOR_SPACE_TYPE ColorSpace)
{
    Vodir3DDevice* vodir = VodirOf(mDevice);
    HRESULT result = S_OK;
    Vodir3D::HDRMode mode = Vodir3D::HDRMode::SDR;
    // An unrecognised space still switches the device to SDR, then returns DXGI_ERROR_UNSUPPORTED.
    if (ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020)
        mode = Vodir3D::HDRMode::HDR10;
    else if (ColorSpace != DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 &&
             ColorSpace != DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709)
        result = DXGI_ERROR_UNSUPPORTED;
    if (vodir != nullptr)
        vodir->SetHDRMode(mode);
    return result;
}

Vodir3D::HDRMetadata TvnDXGISwapChain::ConvertHDR10(const DXGI_HDR_METADATA_HDR10& metadata)
{
    Vodir3D::HDRMetadata record;
    for (unsigned i = 0; i < 2; ++i)
    {
        // For example, a white point x of 15635 becomes 15635 / 50000 = 0.3127.
        record.redPrimary[i] = float(metadata.RedPrimary[i]) / 50000.0f;
        record.greenPrimary[i] = float(metadata.GreenPrimary[i]) / 50000.0f;
        record.bluePrimary[i] = float(metadata.BluePrimary[i]) / 50000.0f;
        record.whitePoint[i] = float(metadata.WhitePoint[i]) / 50000.0f;
    }
    // For example, 10000000 becomes 1000 and 50 becomes 0.005.
    record.maxMasteringLuminance = float(metadata.MaxMasteringLuminance) / 10000.0f;
    record.minMasteringLuminance = float(metadata.MinMasteringLuminance) / 10000.0f;
    // The two light levels pass through unscaled.
    record.maxContentLightLevel = float(metadata.MaxContentLightLevel);
    record.maxFrameAverageLightLevel = float(metadata.MaxFrameAverageLightLevel);
    return record;
}

HRESULT TvnDXGISwapChain::SetHDRMetaData(DXGI_HDR_METADATA_TYPE Type, UINT Size, void* pMetaData)
{
    Vodir3DDevice* vodir = VodirOf(mDevice);
    // Size is checked against the HDR10 struct before the bytes are read as one.
    if (Type == DXGI_HDR_METADATA_TYPE_HDR10 && Size >= sizeof(DXGI_HDR_METADATA_HDR10) && pMetaData != nullptr)
    {
        const Vodir3D::HDRMetadata record =
            ConvertHDR10(*static_cast<const DXGI_HDR_METADATA_HDR10*>(pMetaData));
        if (vodir != nullptr)
            vodir->SetHDRMetadata(&record);
        return S_OK;
    }
    // Any other input clears the device's metadata. DXGI_HDR_METADATA_TYPE_NONE returns S_OK; an
    // HDR10 type with too small a Size, a null pointer or another type returns
    // DXGI_ERROR_UNSUPPORTED.
    if (vodir != nullptr)
        vodir->SetHDRMetadata(nullptr);
    return Type == DXGI_HDR_METADATA_TYPE_NONE ? S_OK : DXGI_ERROR_UNSUPPORTED;
}

#pragma once

#include <windows.h>

#include <dxgi1_6.h>

#include "NListener.h"
#include "NMutex.h"

#include <memory>
#include <mutex>
#include <vector>

class CVodirGPU;
class Vodir3DDevice;
class Vodir3DProfiler;
class TvnDXGIDevice;
class TvnDXGISwapChain;
class TvnD3D1xTexture2D;
struct Vodir3DConfig;

// The base of every device of the translation library: owns the 3D device it draws through, the optional
// lock of multithreaded devices, and presents through Swap, which first runs the game's present callback.
class TvnD3DDevice : public NListener
{
  public:
    enum TvnD3DVersion : uint32_t
    {
        kVersionD3D7 = 0,
        kVersionD3D8 = 1,
        kVersionD3D9 = 2,
        kVersionD3D10 = 3,
        kVersionD3D11 = 4,
    };
    using PresentCallback = void (*)(Vodir3DDevice*);

    explicit TvnD3DDevice(TvnD3DVersion version);
    // Direct3D 10/11: keeps the DXGI device with a reference and links it back to this device.
    TvnD3DDevice(TvnDXGIDevice* dxgiDevice, TvnD3DVersion version);
    ~TvnD3DDevice() override;
    TvnD3DDevice(const TvnD3DDevice&) = delete;
    TvnD3DDevice& operator=(const TvnD3DDevice&) = delete;

    void DoMessage(NBroadcastMsg message, const void* data) override;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Swap-chain services of the Direct3D 10/11 devices.
    virtual TvnD3D1xTexture2D* CreateDXGIBackBuffer(const DXGI_SWAP_CHAIN_DESC&, TvnDXGISwapChain&) { return nullptr; }
    virtual HRESULT DXGIPresent(TvnDXGISwapChain&, UINT, UINT, const DXGI_PRESENT_PARAMETERS*) { return E_NOTIMPL; }
    virtual HRESULT QueryDXGIMemoryInfo(UINT, DXGI_MEMORY_SEGMENT_GROUP, DXGI_QUERY_VIDEO_MEMORY_INFO&)
    {
        return E_NOTIMPL;
    }
    virtual void BeginCapture() {}
    virtual void EndCapture() {}
    virtual void FinishDrawing() = 0;

    static void SetPresentCallback(PresentCallback callback);
    static PresentCallback GetPresentCallback();
    // Process-wide switches of the 3D layer from the configuration key.
    static void InitRegistryFlags();
    // Chooses the GPU and the 3D API and completes `config` from the configuration key. Throws
    // std::runtime_error when the API cannot be used.
    static void InitVodir3DConfig(Vodir3DConfig& config, const CVodirGPU*& gpu);
    // A copy of the live devices, oldest first.
    static std::vector<TvnD3DDevice*> GetLiveDevices();

    // Takes ownership of the 3D device and sets up its profiler and debug GUI.
    void SetVodir3DDevice(std::unique_ptr<Vodir3DDevice> device);
    Vodir3DDevice* GetVodir3DDevice() const { return mVodir3DDevice.get(); }
    Vodir3DProfiler* GetProfiler() const;
    void Swap();
    void DumpDeviceStats() {}

    TvnD3DVersion GetVersion() const { return mVersion; }
    HANDLE GetCreatingThread() const { return mCreatingThread; }
    TvnDXGIDevice* GetDXGIDevice() const { return mDXGIDevice; }

  protected:
    HANDLE mCreatingThread = nullptr;
    // Multithreaded devices only; the derived device makes it and maintains the depth.
    std::unique_ptr<NMutex> mDeviceLock;
    uint32_t mLockDepth = 0;

  private:
    std::unique_ptr<Vodir3DDevice> mVodir3DDevice;
    TvnDXGIDevice* mDXGIDevice = nullptr;
    TvnD3DVersion mVersion;
};

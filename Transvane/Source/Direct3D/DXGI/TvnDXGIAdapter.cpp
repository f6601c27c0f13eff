/*
 * Answers the IDXGIAdapter through IDXGIAdapter4 calls for the single adapter a factory owns, and
 * takes its description from the GPU the 3D layer reports as current. Counting is shared with the
 * factory: each external AddRef or Release on the adapter is mirrored as an internal one on the
 * factory, and the factory does the same in reverse. The adapter holds one output, handed out as
 * output 0. It also keeps a plain list of DXGI devices, which add themselves when created and
 * remove themselves when destroyed; memory queries go to the Direct3D devices behind that list.
 * The description calls all run through GetDesc2, which GetDesc, GetDesc1 and GetDesc3 reshape.
 */
#include "Direct3D/DXGI/TvnDXGIAdapter.h"

#include <d3d10.h>

#include "Core/CVodirGPU.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/DXGI/TvnDXGIFactory.h"
#include "Direct3D/DXGI/TvnDXGIOutput.h"
#include "Direct3D/Shared/TvnD3DDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

// The output is created here and kept by the reference taken next; the destructor gives that
// reference back.
TvnDXGIAdapter::TvnDXGIAdapter(TvnDXGIFactory* factory) : mFactory(factory), mOutput(new TvnDXGIOutput())
{
    mOutput->AddRef();
}

TvnDXGIAdapter::~TvnDXGIAdapter()
{
    mOutput->Release();
    // The adapter holds no reference on the listed devices, so clearing the list releases nothing.
    mDevices.clear();
}

HRESULT TvnDXGIAdapter::QueryInterface(REFIID riid, void** ppv)
{
    // Every adapter interface version maps to the same IDXGIAdapter4 pointer; IDXGIObject,
    // IUnknown and anything else fall through to the base.
    if (ppv != nullptr && (riid == IID_IDXGIAdapter || riid == IID_IDXGIAdapter1 || riid == IID_IDXGIAdapter2 ||
                           riid == IID_IDXGIAdapter3 || riid == IID_IDXGIAdapter4))
    {
        AddRef();
        *ppv = static_cast<IDXGIAdapter4*>(this);
        return S_OK;
    }
    return TvnDXGIObject::QueryInterface(riid, ppv);
}

ULONG TvnDXGIAdapter::AddRef()
{
    // Mirrors the new external reference on the factory, so a client that holds only the adapter
    // keeps the factory alive.
    if (mFactory != nullptr)
        mFactory->InternalAddRef();
    return ExternalAddRef();
}

ULONG TvnDXGIAdapter::Release()
{
    // The factory's count is dropped before this object's own, because the final release may end
    // the adapter and its mFactory with it.
    if (mFactory != nullptr)
        mFactory->InternalRelease();
    return ExternalRelease();
}

HRESULT TvnDXGIAdapter::GetParent(REFIID riid, void** ppParent)
{
    if (ppParent == nullptr)
        return E_INVALIDARG;
    // Only factory interfaces up to IDXGIFactory5 are answered here, through the factory's
    // IDXGIFactory7 face with a fresh reference; IDXGIFactory6, IDXGIFactory7 and other IIDs get
    // the base's null and E_NOINTERFACE.
    if (mFactory != nullptr && (riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1 || riid == IID_IDXGIFactory2 ||
                                riid == IID_IDXGIFactory3 || riid == IID_IDXGIFactory4 || riid == IID_IDXGIFactory5))
    {
        mFactory->AddRef();
        *ppParent = static_cast<IDXGIFactory7*>(mFactory);
        return S_OK;
    }
    return TvnDXGIObject::GetParent(riid, ppParent);
}

HRESULT TvnDXGIAdapter::EnumOutputs(UINT Output, IDXGIOutput** ppOutput)
{
    // Only index 0 exists; any other index, or a null out pointer, gives DXGI_ERROR_NOT_FOUND.
    // Each success hands back the same output object with one more reference.
    if (Output != 0 || ppOutput == nullptr)
        return DXGI_ERROR_NOT_FOUND;
    mOutput->AddRef();
    *ppOutput = static_cast<IDXGIOutput6*>(mOutput);
    return S_OK;
}

HRESULT TvnDXGIAdapter::GetDesc(DXGI_ADAPTER_DESC* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    // Built from GetDesc2 so every version reads the same GPU data; the fields shared with
    // DXGI_ADAPTER_DESC are copied one by one.
    DXGI_ADAPTER_DESC2 desc2{};
    const HRESULT result = static_cast<IDXGIAdapter4*>(this)->GetDesc2(&desc2);
    if (FAILED(result))
        return result;
    // Description is 128 units in both structs, so the whole buffer, zero fill included, carries
    // over.
    std::memcpy(pDesc->Description, desc2.Description, sizeof(pDesc->Description));
    pDesc->VendorId = desc2.VendorId;
    pDesc->DeviceId = desc2.DeviceId;
    pDesc->SubSysId = desc2.SubSysId;
    pDesc->Revision = desc2.Revision;
    pDesc->DedicatedVideoMemory = desc2.DedicatedVideoMemory;
    pDesc->DedicatedSystemMemory = desc2.DedicatedSystemMemory;
    pDesc->SharedSystemMemory = desc2.SharedSystemMemory;
    pDesc->AdapterLuid = desc2.AdapterLuid;
    return S_OK;
}

HRESULT TvnDXGIAdapter::GetDesc1(DXGI_ADAPTER_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    DXGI_ADAPTER_DESC desc{};
    const HRESULT result = GetDesc(&desc);
    if (FAILED(result))
        return result;
    // DXGI_ADAPTER_DESC1 starts with the same fields as DXGI_ADAPTER_DESC, so the block copy fills
    // everything except Flags, which comes from a second GetDesc2 call.
    std::memcpy(pDesc, &desc, sizeof(desc));
    DXGI_ADAPTER_DESC2 desc2{};
    static_cast<IDXGIAdapter4*>(this)->GetDesc2(&desc2);
    pDesc->Flags = desc2.Flags;
    return S_OK;
}

HRESULT TvnDXGIAdapter::CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion)
{
    // Only ID3D10Device is reported as supported; every other interface gives
    // DXGI_ERROR_UNSUPPORTED.
    if (!(InterfaceName == IID_ID3D10Device))
        return DXGI_ERROR_UNSUPPORTED;
    if (pUMDVersion != nullptr)
        pUMDVersion->QuadPart = 0x0001000000000000LL;
    return S_OK;
}

HRESULT TvnDXGIAdapter::GetDesc2(DXGI_ADAPTER_DESC2* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    // Zeroing first means that with no current GPU the call still succeeds with every field zero.
    // Fields never set below, such as the system memory sizes, the LUID and Flags, also stay zero.
    std::memset(pDesc, 0, sizeof(*pDesc));
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    if (gpu == nullptr)
        return S_OK;
    // Copied like wcsncpy: at most 128 units, the rest zero-filled.
    const std::u16string name = gpu->modelName.GetUTF16();
    const size_t units = std::min<size_t>(name.size(), 128);
    std::copy_n(name.data(), units, pDesc->Description);
    pDesc->VendorId = gpu->pciVendorId;
    pDesc->DeviceId = gpu->pciDeviceId;
    pDesc->SubSysId = gpu->subsystemId;
    pDesc->Revision = gpu->revision;
    // Megabytes become bytes through a 20-bit shift: 8192 MB gives 8192 × 1048576 = 8589934592.
    pDesc->DedicatedVideoMemory = SIZE_T(gpu->vramMegabytes) << 20;
    return S_OK;
}

HRESULT TvnDXGIAdapter::GetDesc3(DXGI_ADAPTER_DESC3* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    // The cast below depends on the two structs having the same size, which is checked at compile
    // time.
    static_assert(sizeof(DXGI_ADAPTER_DESC3) == sizeof(DXGI_ADAPTER_DESC2));
    return GetDesc2(reinterpret_cast<DXGI_ADAPTER_DESC2*>(pDesc));
}

HRESULT TvnDXGIAdapter::QueryVideoMemoryInfo(UINT NodeIndex, DXGI_MEMORY_SEGMENT_GROUP MemorySegmentGroup,
                                             DXGI_QUERY_VIDEO_MEMORY_INFO* pVideoMemoryInfo)
{
    // Stays DXGI_ERROR_UNSUPPORTED when no device is registered or none has a Direct3D device;
    // otherwise it ends as the result of the last device asked.
    HRESULT result = DXGI_ERROR_UNSUPPORTED;
    if (pVideoMemoryInfo == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // Devices are asked in registration order and the first success wins; a failing device's
    // result is kept only until a later one succeeds.
    for (TvnDXGIDevice* device : mDevices)
    {
        TvnD3DDevice* d3dDevice = device->GetD3DDevice();
        if (d3dDevice == nullptr)
            continue;
        result = d3dDevice->QueryDXGIMemoryInfo(NodeIndex, MemorySegmentGroup, *pVideoMemoryInfo);
        if (SUCCEEDED(result))
            break;
    }
    return result;
}

void TvnDXGIAdapter::AddDevice(TvnDXGIDevice* device)
{
    // There is no duplicate check, so a device added twice is listed twice.
    mDevices.push_back(device);
}

void TvnDXGIAdapter::RemoveDevice(TvnDXGIDevice* device)
{
    // Removes every entry equal to the device; removing a device that is not listed does nothing.
    mDevices.erase(std::remove(mDevices.begin(), mDevices.end(), device), mDevices.end());
}

/*
 * Ties a DXGI device to its adapter for the device's whole life, answers parent queries with that
 * adapter, and keeps the maximum frame latency setting.
 */
#include "Direct3D/DXGI/TvnDXGIDevice.h"

#include "Direct3D/DXGI/TvnDXGIAdapter.h"

TvnDXGIDevice::TvnDXGIDevice(TvnDXGIAdapter* adapter) : mAdapter(adapter)
{
    // With a null adapter the device is never registered, and GetParent falls back to the base.
    if (mAdapter != nullptr)
    {
        mAdapter->AddRef();
        mAdapter->AddDevice(this);
    }
}

TvnDXGIDevice::~TvnDXGIDevice()
{
    if (mAdapter != nullptr)
    {
        // The device is removed from the list before the release, because the release may end the
        // adapter and its device list with it.
        mAdapter->RemoveDevice(this);
        mAdapter->Release();
    }
}

HRESULT TvnDXGIDevice::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv != nullptr && (riid == IID_IDXGIDevice || riid == IID_IDXGIDevice1 || riid == IID_IDXGIDevice2 ||
                           riid == IID_IDXGIDevice3 || riid == IID_IDXGIDevice4))
    {
        AddRef();
        *ppv = static_cast<IDXGIDevice4*>(this);
        return S_OK;
    }
    return TvnDXGIObject::QueryInterface(riid, ppv);
}

HRESULT TvnDXGIDevice::GetParent(REFIID riid, void** ppParent)
{
    if (ppParent == nullptr)
        return E_INVALIDARG;
    // Adapter interfaces up to IDXGIAdapter3 are answered with the adapter's IDXGIAdapter4 face
    // and a new reference; other IIDs go to the base.
    if (mAdapter != nullptr && (riid == IID_IDXGIAdapter || riid == IID_IDXGIAdapter1 || riid == IID_IDXGIAdapter2 ||
                                riid == IID_IDXGIAdapter3))
    {
        mAdapter->AddRef();
        *ppParent = static_cast<IDXGIAdapter4*>(mAdapter);
        return S_OK;
    }
    return TvnDXGIObject::GetParent(riid, ppParent);
}

HRESULT TvnDXGIDevice::GetAdapter(IDXGIAdapter** ppAdapter)
{
    return GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(ppAdapter));
}

HRESULT TvnDXGIDevice::SetMaximumFrameLatency(UINT MaxLatency)
{
    // Zero means the default: SetMaximumFrameLatency(0) stores 3, and any other value is kept as
    // given.
    mMaximumFrameLatency = MaxLatency == 0 ? kDefaultMaximumFrameLatency : MaxLatency;
    return S_OK;
}

HRESULT TvnDXGIDevice::GetMaximumFrameLatency(UINT* pMaxLatency)
{
    if (pMaxLatency == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *pMaxLatency = mMaximumFrameLatency;
    return S_OK;
}

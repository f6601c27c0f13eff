/*
 * Gives every DXGI object the shared IUnknown and IDXGIObject answers, and sends private data
 * calls to the common store.
 */
#include "Direct3D/DXGI/TvnDXGIObject.h"

HRESULT TvnDXGIObject::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // A null out pointer gives E_POINTER here, while GetParent answers the same case with
    // E_INVALIDARG.
    if (riid == IID_IDXGIObject || riid == IID_IUnknown)
    {
        // The derived class's own interface is returned, so every IUnknown query gives one
        // pointer. The AddRef goes through that face and so picks up any linked counting.
        IDXGIObject* face = GetPrimaryInterface();
        face->AddRef();
        *ppv = face;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT TvnDXGIObject::SetPrivateData(REFGUID name, UINT size, const void* data)
{
    return TvnD3DPrivateData::SetPrivateData(name, size, data);
}

HRESULT TvnDXGIObject::SetPrivateDataInterface(REFGUID name, const IUnknown* unknown)
{
    // The const is cast away because the private data store takes a non-const pointer.
    return TvnD3DPrivateData::SetPrivateDataInterface(name, const_cast<IUnknown*>(unknown));
}

HRESULT TvnDXGIObject::GetPrivateData(REFGUID name, UINT* size, void* data)
{
    return TvnD3DPrivateData::GetPrivateData(name, size, data);
}

HRESULT TvnDXGIObject::GetParent(REFIID, void** ppParent)
{
    if (ppParent == nullptr)
        return E_INVALIDARG;
    *ppParent = nullptr;
    return E_NOINTERFACE;
}

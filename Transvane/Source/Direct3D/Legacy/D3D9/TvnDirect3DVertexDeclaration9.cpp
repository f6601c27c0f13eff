/*
 * Presents a shared vertex declaration as IDirect3DVertexDeclaration9. Create refuses a null
 * element array and otherwise returns a declaration with one external reference. Object usage 1
 * holds a reference on the shared device, from construction to destruction. GetDevice and
 * GetDeclaration hand back the Direct3D 9 device pointer and a copy of the stored elements,
 * without taking thread ownership.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexDeclaration9.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include <cstring>

TvnDirect3DVertexDeclaration9::TvnDirect3DVertexDeclaration9(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                                                             const D3DVERTEXELEMENT9* elements, uint32_t usage)
    : TvnDirect3DVertexDeclaration(device, elements), mDevice9(device9), mObjectUsage(usage)
{
    // The device reference taken for usage 1 is matched by the release in the destructor under the
    // same test, and mObjectUsage is set only here.
    if (mObjectUsage == 1)
        mDevice.AddRef();
}

TvnDirect3DVertexDeclaration9::~TvnDirect3DVertexDeclaration9()
{
    if (mObjectUsage == 1)
        mDevice.Release();
}

TvnDirect3DVertexDeclaration9* TvnDirect3DVertexDeclaration9::Create(TvnDirect3DDevice& device,
                                                                     IDirect3DDevice9* device9,
                                                                     const D3DVERTEXELEMENT9* elements, uint32_t usage)
{
    // A null element array gives null, and no object is made.
    if (elements == nullptr)
        return nullptr;
    auto* declaration = new TvnDirect3DVertexDeclaration9(device, device9, elements, usage);
    declaration->AddRef();
    return declaration;
}

HRESULT TvnDirect3DVertexDeclaration9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Only these two identifiers are answered. Any other clears *out and returns E_NOINTERFACE,
    // with no shared fallback.
    if (riid == IID_IDirect3DVertexDeclaration9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DVertexDeclaration9*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TvnDirect3DVertexDeclaration9::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = mDevice9;
    // A null Direct3D 9 device gives a null *device with D3D_OK.
    if (mDevice9 != nullptr)
        mDevice9->AddRef();
    return D3D_OK;
}

HRESULT TvnDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    // Either pointer may be null, but not both. A call with only count learns the size. The
    // elements buffer must then hold that many entries, since all stored entries are copied.
    if (elements == nullptr && count == nullptr)
        return D3DERR_INVALIDCALL;
    if (elements != nullptr)
        std::memcpy(elements, mElements.data(), mElements.size() * sizeof(D3DVERTEXELEMENT9));
    if (count != nullptr)
        *count = UINT(mElements.size());
    return D3D_OK;
}

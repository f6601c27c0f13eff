/*
 * Implements IDirect3DStateBlock9 over the shared state block. The setters here store each value
 * in the record that Find returns for a key built from the state kind and, for samplers, the
 * sampler and state type. Capture and Apply take thread ownership and run the shared block's
 * versions. Objects are built through Create with one reference.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DStateBlock9.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

TvnDirect3DStateBlock9::TvnDirect3DStateBlock9(TvnDirect3DDevice& device, IDirect3DDevice9& device9)
    : TvnDirect3DStateBlock(device), mDevice9(device9)
{
}

TvnDirect3DStateBlock9* TvnDirect3DStateBlock9::Create(TvnDirect3DDevice& device, IDirect3DDevice9& device9)
{
    auto* block = new TvnDirect3DStateBlock9(device, device9);
    // The caller receives this one reference.
    block->AddRef();
    return block;
}

void TvnDirect3DStateBlock9::SetFVF(DWORD fvf)
{
    Find<SetFVFState>(Key(kFVF)).mFVF = fvf;
}

void TvnDirect3DStateBlock9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Find<SetPixelShaderState>(Key(kPixelShader)).mShader.Reset(shader);
}

void TvnDirect3DStateBlock9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Find<SetVertexShaderState>(Key(kVertexShader)).mShader.Reset(shader);
}

void TvnDirect3DStateBlock9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    Find<SetVertexDeclarationState>(Key(kDeclaration)).mDeclaration.Reset(declaration);
}

void TvnDirect3DStateBlock9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    // Only samplers 0 to 15 are kept; the vertex texture samplers, numbered from
    // D3DVERTEXTEXTURESAMPLER0, lie above that range and are dropped.
    if (sampler >= 16)
        return;
    Find<SetSamplerStateState>(Key(kSampler, sampler, type), sampler, type).mValue = value;
}

void TvnDirect3DStateBlock9::SetScissorRect(const RECT* rect)
{
    SetScissorRectState& record = Find<SetScissorRectState>(Key(kScissor));
    // A null rect still gets its record from Find but leaves the stored rectangle as it was.
    if (rect != nullptr)
        record.mRect = *rect;
}

HRESULT TvnDirect3DStateBlock9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (riid == IID_IDirect3DStateBlock9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DStateBlock9*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TvnDirect3DStateBlock9::GetDevice(IDirect3DDevice9** device)
{
    TvnThreadOwnership ownership(GetCore());
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // The device is held by reference, so it is never null and always gets one added reference.
    mDevice9.AddRef();
    *device = &mDevice9;
    return D3D_OK;
}

HRESULT TvnDirect3DStateBlock9::Capture()
{
    TvnThreadOwnership ownership(GetCore());
    return TvnDirect3DStateBlock::Capture();
}

HRESULT TvnDirect3DStateBlock9::Apply()
{
    TvnThreadOwnership ownership(GetCore());
    return TvnDirect3DStateBlock::Apply();
}

/*
 * Builds Direct3D 9 vertex and pixel shader objects from token streams and provides their COM
 * methods. CreateShader checks the stream and wraps it in a shader binary. With a deduplicator, it
 * first looks for an object already made from the same bytecode for the stage; otherwise it makes
 * a new facade, attaches the binary and registers it. Each successful path hands out one new
 * reference. The facade template's members are defined here and instantiated for the vertex and
 * pixel pairs.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"

#include "Direct3D/Legacy/Shared/TvnDirect3DShaderDeduplicator.h"
#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstring>
#include <type_traits>

namespace
{
// Maps each facade interface to its identifier for QueryInterface; only the two shader interfaces
// have one.
template <typename Interface> const GUID& InterfaceId();
template <> const GUID& InterfaceId<IDirect3DVertexShader9>()
{
    return IID_IDirect3DVertexShader9;
}
template <> const GUID& InterfaceId<IDirect3DPixelShader9>()
{
    return IID_IDirect3DPixelShader9;
}

template <typename Facade, typename Interface>
HRESULT CreateShader(TvnDirect3DDevice& device, IDirect3DDevice9* device9, TvnDirect3DShaderDeduplicator* deduplicator,
                     const DWORD* function, Interface** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Only version tokens are shaders here: a stream hashing to zero must never be shared.
    if (function == nullptr || !TvnShaderIsBinaryShader(function[0]) || function[0] == 0x43425844u)
        return D3DERR_INVALIDCALL;
    // The token stream is wrapped as given; IsShader then refuses streams the binary does not
    // accept.
    auto binary = std::make_unique<TvnDirect3DShaderBinary>(function);
    if (!binary->IsShader())
        return D3DERR_INVALIDCALL;
    // The stage is the creation call's, whatever the version token says.
    const Vodir3D::ShaderType stage =
        std::is_same_v<Interface, IDirect3DPixelShader9> ? Vodir3D::ShaderType::Pixel : Vodir3D::ShaderType::Vertex;
    // A hit returns the registered object with one more reference, and the new binary is freed on
    // return.
    if (deduplicator != nullptr)
    {
        TvnDirect3DShader* existing = nullptr;
        if (deduplicator->GetShader(stage, binary.get(), &existing))
        {
            // The cast assumes every object registered under this stage is this facade type.
            auto* facade = static_cast<Facade*>(existing);
            facade->AddRef();
            *out = facade;
            return D3D_OK;
        }
    }
    // The new facade starts with the one reference the caller receives.
    auto* shader = new Facade(device, device9);
    shader->AddRef();
    // The binary moves into the shader, so the registration below reads it back through GetBinary.
    if (!shader->AttachBinary(std::move(binary)))
    {
        shader->Release();
        return E_OUTOFMEMORY;
    }
    if (deduplicator != nullptr)
    {
        TvnDirect3DShader* existing = nullptr;
        // When AddShader fails without naming an existing shader, the new shader is still
        // returned, unregistered.
        if (!deduplicator->AddShader(stage, shader->GetBinary(), shader, &existing) && existing != nullptr)
        {
            // Another thread registered the same shader first.
            shader->Release();
            // The new shader was dropped above with its only reference; the registered one gets
            // one more reference for the caller.
            auto* facade = static_cast<Facade*>(existing);
            facade->AddRef();
            *out = facade;
            return D3D_OK;
        }
    }
    *out = shader;
    return D3D_OK;
}
} // namespace

template <typename Shader, typename Interface>
HRESULT TvnDirect3DShader9T<Shader, Interface>::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Only the concrete shader interface and IUnknown are answered.
    if (riid == InterfaceId<Interface>() || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

template <typename Shader, typename Interface>
HRESULT TvnDirect3DShader9T<Shader, Interface>::GetDevice(IDirect3DDevice9** device)
{
    // No thread ownership is taken here; a null Direct3D 9 device gives a null result.
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = mDevice9;
    if (mDevice9 != nullptr)
        mDevice9->AddRef();
    return D3D_OK;
}

template <typename Shader, typename Interface>
HRESULT TvnDirect3DShader9T<Shader, Interface>::GetFunction(void* data, UINT* size)
{
    const TvnDirect3DShaderBinary* binary = this->GetBinary();
    // A shader with no attached binary counts as zero bytes.
    const UINT bytes = binary != nullptr ? UINT(binary->GetSize()) : 0;
    // With data, size must be given and large enough: for a 40-byte binary, *size 32 fails, while
    // 64 copies 40 bytes and sets *size to 40. A null data pointer only reports the size.
    if (data != nullptr && (size == nullptr || *size < bytes))
        return D3DERR_INVALIDCALL;
    if (size != nullptr)
        *size = bytes;
    if (data != nullptr && bytes != 0)
        std::memcpy(data, binary->GetTokens(), bytes);
    return D3D_OK;
}

// Explicit instantiation is needed because the member definitions live in this source file.
template class TvnDirect3DShader9T<TvnDirect3DVertexShader, IDirect3DVertexShader9>;
template class TvnDirect3DShader9T<TvnDirect3DPixelShader, IDirect3DPixelShader9>;

HRESULT TvnCreateVertexShader9(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                               TvnDirect3DShaderDeduplicator* deduplicator, const DWORD* function,
                               IDirect3DVertexShader9** out)
{
    // Interface is deduced from out.
    return CreateShader<TvnDirect3DVertexShader9>(device, device9, deduplicator, function, out);
}

HRESULT TvnCreatePixelShader9(TvnDirect3DDevice& device, IDirect3DDevice9* device9,
                              TvnDirect3DShaderDeduplicator* deduplicator, const DWORD* function,
                              IDirect3DPixelShader9** out)
{
    return CreateShader<TvnDirect3DPixelShader9>(device, device9, deduplicator, function, out);
}

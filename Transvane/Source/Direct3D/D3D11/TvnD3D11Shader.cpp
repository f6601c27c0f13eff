/*
 * Creates Direct3D 11 shader facades for all six stages through one helper that consults the
 * device's shader deduplicator, so identical bytecode for the same stage can yield a shared
 * object. Each new facade parses its bytecode into a reflection object, runs DoInitialCompile, and
 * is then offered to the deduplicator. If another object was registered first, that one is
 * returned instead. Hull, domain and compute creation is refused below feature level 11_0, and
 * shader name hints are cleared after every call that reaches the helper.
 */
#include "Direct3D/D3D11/TvnD3D11Shader.h"

#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderDeduplicator.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

// The reflection parses the bytecode, with the length narrowed to unsigned long for it; it is
// AddRef'd and then attached to the core.
template <typename Interface, typename Core>
TvnD3D11Shader<Interface, Core>::TvnD3D11Shader(TvnD3D11Device& device, const void* bytecode, SIZE_T length)
    : TvnD3D11DeviceChild<Interface, Core>(device)
{
    auto* reflection = new TvnD3D11ShaderReflection(&device, bytecode, static_cast<unsigned long>(length));
    reflection->AddRef();
    this->AttachReflection(reflection);
}

// The constructor is defined in this file, so each stage alias used elsewhere needs an explicit
// instantiation here to link.
template class TvnD3D11Shader<ID3D11VertexShader, TvnD3D1xVertexShader>;
template class TvnD3D11Shader<ID3D11PixelShader, TvnD3D1xPixelShader>;
template class TvnD3D11Shader<ID3D11GeometryShader, TvnD3D1xGeometryShader>;
template class TvnD3D11Shader<ID3D11HullShader, TvnD3D1xHullShader>;
template class TvnD3D11Shader<ID3D11DomainShader, TvnD3D1xDomainShader>;
template class TvnD3D11Shader<ID3D11ComputeShader, TvnD3D1xComputeShader>;

namespace
{
// type is the stage key given to the deduplicator; the callers below pass 0 vertex, 1 hull, 2
// domain, 3 geometry, 4 pixel and 5 compute. *out is written only when the result stays S_OK.
template <typename Facade, typename Interface>
HRESULT CreateShader(TvnD3D11Device& device, const void* bytecode, SIZE_T length, Interface** out,
                     uint32_t type)
{
    HRESULT result = S_OK;
    TvnD3D1xShaderDeduplicator* deduplicator = device.GetShaderDeduplicator();
    TvnD3D1xShader* existing = nullptr;
    if (bytecode == nullptr)
        result = E_INVALIDARG;
    else if (out == nullptr)
        result = E_OUTOFMEMORY; // nothing to hand the shader to: none is kept
    else if (deduplicator != nullptr && deduplicator->GetShader(type, bytecode, length, &existing))
    {
        Interface* shared = dynamic_cast<Interface*>(existing);
        shared->AddRef();
        *out = shared;
    }
    else
    {
        auto* shader = new Facade(device, bytecode, length);
        // The initial compile runs before the shader is offered to the deduplicator, so an object
        // another caller finds there is already built.
        shader->DoInitialCompile();
        shader->AddRef();
        // Another thread may have kept the same program meanwhile: its object wins.
        if (deduplicator != nullptr && !deduplicator->AddShader(type, bytecode, length, shader, &existing) &&
            existing != nullptr)
        {
            // Drops the reference taken above on the losing facade, then hands out the registered
            // object with a new reference.
            shader->Release();
            Interface* shared = dynamic_cast<Interface*>(existing);
            shared->AddRef();
            *out = shared;
        }
        else
            *out = shader;
    }
    // Cleared on every path through the helper, so a hint set before a create call applies to that
    // call only.
    TvnSetShaderNameHint(nullptr);
    TvnSetShaderEffectNameHint(nullptr);
    return result;
}
} // namespace

HRESULT TvnD3D11Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                           ID3D11VertexShader** ppVertexShader)
{
    return CreateShader<TvnD3D11VertexShader>(*this, pShaderBytecode, BytecodeLength, ppVertexShader, 0);
}

HRESULT TvnD3D11Device::CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                             ID3D11GeometryShader** ppGeometryShader)
{
    return CreateShader<TvnD3D11GeometryShader>(*this, pShaderBytecode, BytecodeLength, ppGeometryShader, 3);
}

// The stream-output declaration, strides and rasterized stream are ignored; the shader is keyed
// like a plain geometry shader, so it can share an object made from the same bytecode.
HRESULT TvnD3D11Device::CreateGeometryShaderWithStreamOutput(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                             const D3D11_SO_DECLARATION_ENTRY*, UINT, const UINT*,
                                                             UINT, UINT, ID3D11ClassLinkage*,
                                                             ID3D11GeometryShader** ppGeometryShader)
{
    return CreateShader<TvnD3D11GeometryShader>(*this, pShaderBytecode, BytecodeLength, ppGeometryShader, 3);
}

HRESULT TvnD3D11Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                          ID3D11PixelShader** ppPixelShader)
{
    return CreateShader<TvnD3D11PixelShader>(*this, pShaderBytecode, BytecodeLength, ppPixelShader, 4);
}

HRESULT TvnD3D11Device::CreateHullShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                         ID3D11HullShader** ppHullShader)
{
    // Tessellation and compute stages need feature level 11_0; below it E_FAIL is returned before
    // the output is touched.
    if (GetFeatureLevel() < D3D_FEATURE_LEVEL_11_0)
        return E_FAIL;
    return CreateShader<TvnD3D11HullShader>(*this, pShaderBytecode, BytecodeLength, ppHullShader, 1);
}

HRESULT TvnD3D11Device::CreateDomainShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                           ID3D11DomainShader** ppDomainShader)
{
    if (GetFeatureLevel() < D3D_FEATURE_LEVEL_11_0)
        return E_FAIL;
    return CreateShader<TvnD3D11DomainShader>(*this, pShaderBytecode, BytecodeLength, ppDomainShader, 2);
}

HRESULT TvnD3D11Device::CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                            ID3D11ComputeShader** ppComputeShader)
{
    if (GetFeatureLevel() < D3D_FEATURE_LEVEL_11_0)
        return E_FAIL;
    return CreateShader<TvnD3D11ComputeShader>(*this, pShaderBytecode, BytecodeLength, ppComputeShader, 5);
}

/*
 * Adapts the shared shader-reflection records to the ID3D11ShaderReflection family of interfaces.
 * Each D3D11 class inherits both a shared record and the matching D3D11 interface, so every method
 * forwards to the record and converts pointers between the two sides. Returned types, variables
 * and constant buffers pass through AsInterface, and incoming type arguments pass through
 * AsRecord. Both helpers keep null as null.
 */
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"

#include "Direct3D/D3D11/TvnD3D11Device.h"

namespace
{
// The static_cast down to the D3D11 subclass, followed by the implicit conversion to its interface
// base, adjusts the address for multiple inheritance. It holds only when the record was made as
// that subclass, as the factory overrides and the constant-buffer constructor here do.
ID3D11ShaderReflectionType* AsInterface(TvnD3DShaderReflectionType* type)
{
    return type ? static_cast<TvnD3D11ShaderReflectionType*>(type) : nullptr;
}
ID3D11ShaderReflectionVariable* AsInterface(TvnD3DShaderReflectionVariable* variable)
{
    return variable ? static_cast<TvnD3D11ShaderReflectionVariable*>(variable) : nullptr;
}
ID3D11ShaderReflectionConstantBuffer* AsInterface(TvnD3DShaderReflectionConstantBuffer* buffer)
{
    return buffer ? static_cast<TvnD3D11ShaderReflectionConstantBuffer*>(buffer) : nullptr;
}
// Reverse of AsInterface, used by the comparison methods; the caller's interface pointer is cast
// down without a check, so it must come from this reflection.
const TvnD3DShaderReflectionType* AsRecord(ID3D11ShaderReflectionType* type)
{
    return type ? static_cast<TvnD3D11ShaderReflectionType*>(type) : nullptr;
}
} // namespace

HRESULT TvnD3D11ShaderReflectionType::GetDesc(D3D11_SHADER_TYPE_DESC* desc)
{
    return TvnD3DShaderReflectionType::GetDesc(desc);
}

ID3D11ShaderReflectionType* TvnD3D11ShaderReflectionType::GetMemberTypeByIndex(UINT index)
{
    return AsInterface(TvnD3DShaderReflectionType::GetMemberTypeByIndex(index));
}

LPCSTR TvnD3D11ShaderReflectionType::GetMemberTypeName(UINT index)
{
    return TvnD3DShaderReflectionType::GetMemberTypeName(index);
}

HRESULT TvnD3D11ShaderReflectionType::IsEqual(ID3D11ShaderReflectionType* type)
{
    return TvnD3DShaderReflectionType::IsEqual(AsRecord(type));
}

HRESULT TvnD3D11ShaderReflectionType::IsOfType(ID3D11ShaderReflectionType* type)
{
    return TvnD3DShaderReflectionType::IsOfType(AsRecord(type));
}

HRESULT TvnD3D11ShaderReflectionType::ImplementsInterface(ID3D11ShaderReflectionType* base)
{
    return TvnD3DShaderReflectionType::ImplementsInterface(AsRecord(base));
}

HRESULT TvnD3D11ShaderReflectionVariable::GetDesc(D3D11_SHADER_VARIABLE_DESC* desc)
{
    return TvnD3DShaderReflectionVariable::GetDesc(desc);
}

ID3D11ShaderReflectionType* TvnD3D11ShaderReflectionVariable::GetType()
{
    return AsInterface(TvnD3DShaderReflectionVariable::GetType());
}

ID3D11ShaderReflectionConstantBuffer* TvnD3D11ShaderReflectionVariable::GetBuffer()
{
    return AsInterface(TvnD3DShaderReflectionVariable::GetBuffer());
}

// Builds one variable per declared variable in index order, so position i in mVariables holds the
// variable initialised with i. They are made here so each is the D3D11 subclass that AsInterface
// expects.
TvnD3D11ShaderReflectionConstantBuffer::TvnD3D11ShaderReflectionConstantBuffer(
    const TvnDXBCChunkResourceDefinition* chunk, uint32_t index)
    : TvnD3DShaderReflectionConstantBuffer(chunk, index)
{
    for (uint32_t i = 0; i < mDesc.Variables; ++i)
    {
        auto* variable = new TvnD3D11ShaderReflectionVariable(this);
        variable->Init(i);
        mVariables.push_back(variable);
    }
}

HRESULT TvnD3D11ShaderReflectionConstantBuffer::GetDesc(D3D11_SHADER_BUFFER_DESC* desc)
{
    return TvnD3DShaderReflectionConstantBuffer::GetDesc(desc);
}

ID3D11ShaderReflectionVariable* TvnD3D11ShaderReflectionConstantBuffer::GetVariableByIndex(UINT index)
{
    return AsInterface(TvnD3DShaderReflectionConstantBuffer::GetVariableByIndex(index));
}

ID3D11ShaderReflectionVariable* TvnD3D11ShaderReflectionConstantBuffer::GetVariableByName(LPCSTR name)
{
    return AsInterface(TvnD3DShaderReflectionConstantBuffer::GetVariableByName(name));
}

TvnD3D11ShaderReflection::TvnD3D11ShaderReflection(TvnD3D11Device* device, const void* bytecode,
                                                   unsigned long length)
    : TvnD3DShaderReflection(device, bytecode, length)
{
}

// Overrides the shared factory so constant buffers are made as the D3D11 subclass that AsInterface
// casts to.
TvnD3DShaderReflectionConstantBuffer* TvnD3D11ShaderReflection::CreateReflectionConstantBuffer(
    const TvnDXBCChunkResourceDefinition* chunk, unsigned index)
{
    return new TvnD3D11ShaderReflectionConstantBuffer(chunk, index);
}

// InternalQueryInterface decides whether the interface is supported. On S_OK the output is
// replaced with this object's ID3D11ShaderReflection address, because that base sits at a
// different offset from the shared record. Other results pass through unchanged.
HRESULT TvnD3D11ShaderReflection::QueryInterface(REFIID iid, void** out)
{
    const HRESULT result = InternalQueryInterface(iid, out);
    if (result == S_OK)
        *out = static_cast<ID3D11ShaderReflection*>(this);
    return result;
}

HRESULT TvnD3D11ShaderReflection::GetDesc(D3D11_SHADER_DESC* desc)
{
    return TvnD3DShaderReflection::GetDesc(desc);
}

ID3D11ShaderReflectionConstantBuffer* TvnD3D11ShaderReflection::GetConstantBufferByIndex(UINT index)
{
    return AsInterface(TvnD3DShaderReflection::GetConstantBufferByIndex(index));
}

ID3D11ShaderReflectionConstantBuffer* TvnD3D11ShaderReflection::GetConstantBufferByName(LPCSTR name)
{
    return AsInterface(TvnD3DShaderReflection::GetConstantBufferByName(name));
}

HRESULT TvnD3D11ShaderReflection::GetResourceBindingDesc(UINT index, D3D11_SHADER_INPUT_BIND_DESC* desc)
{
    return TvnD3DShaderReflection::GetResourceBindingDesc(index, desc);
}

HRESULT TvnD3D11ShaderReflection::GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc)
{
    return TvnD3DShaderReflection::GetInputParameterDesc(index, desc);
}

HRESULT TvnD3D11ShaderReflection::GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc)
{
    return TvnD3DShaderReflection::GetOutputParameterDesc(index, desc);
}

HRESULT TvnD3D11ShaderReflection::GetPatchConstantParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc)
{
    return TvnD3DShaderReflection::GetPatchConstantParameterDesc(index, desc);
}

ID3D11ShaderReflectionVariable* TvnD3D11ShaderReflection::GetVariableByName(LPCSTR name)
{
    return AsInterface(TvnD3DShaderReflection::GetVariableByName(name));
}

HRESULT TvnD3D11ShaderReflection::GetResourceBindingDescByName(LPCSTR name, D3D11_SHADER_INPUT_BIND_DESC* desc)
{
    return TvnD3DShaderReflection::GetResourceBindingDescByName(name, desc);
}

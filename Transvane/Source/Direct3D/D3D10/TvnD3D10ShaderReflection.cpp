/*
 * Presents the shared shader-reflection model through the Direct3D 10 reflection interfaces. Each
 * class here derives from both a shared class and its Direct3D 10 interface. The shared code
 * builds the tree of buffers, variables and types. The overridden factories make every node a
 * Direct3D 10 subclass, and the AsInterface downcasts depend on that. Each getter calls the shared
 * version, which fills a fuller record, then copies out only the fields Direct3D 10 defines.
 */
#include "Direct3D/D3D10/TvnD3D10ShaderReflection.h"

#include "Direct3D/D3D10/TvnD3D10Device.h"

#include <cstring>

// The two sizes are equal, and that is what lets GetResourceBindingDesc and the constant-buffer
// GetDesc copy raw bytes between the records.
static_assert(sizeof(D3D10_SHADER_INPUT_BIND_DESC) == sizeof(_TVNXD3D_SHADER_INPUT_BIND_DESC));
static_assert(sizeof(D3D10_SHADER_BUFFER_DESC) == sizeof(_TVNXD3D_SHADER_BUFFER_DESC));

namespace
{
// This downcasts to the Direct3D 10 class and returns its interface side, and null gives null. The
// object must really be that subclass. CreateReflectionType, CreateReflectionConstantBuffer and
// the buffer constructor make sure of this.
ID3D10ShaderReflectionType* AsInterface(TvnD3DShaderReflectionType* type)
{
    return type ? static_cast<TvnD3D10ShaderReflectionType*>(type) : nullptr;
}
ID3D10ShaderReflectionVariable* AsInterface(TvnD3DShaderReflectionVariable* variable)
{
    return variable ? static_cast<TvnD3D10ShaderReflectionVariable*>(variable) : nullptr;
}
ID3D10ShaderReflectionConstantBuffer* AsInterface(TvnD3DShaderReflectionConstantBuffer* buffer)
{
    return buffer ? static_cast<TvnD3D10ShaderReflectionConstantBuffer*>(buffer) : nullptr;
}

// Only the seven fields the Direct3D 10 record has are copied; any other field of the shared
// record is dropped.
void CopyParameter(const _TVNXD3D_SIGNATURE_PARAMETER_DESC& from, D3D10_SIGNATURE_PARAMETER_DESC& to)
{
    to.SemanticName = from.SemanticName;
    to.SemanticIndex = from.SemanticIndex;
    to.Register = from.Register;
    to.SystemValueType = from.SystemValueType;
    to.ComponentType = from.ComponentType;
    to.Mask = from.Mask;
    to.ReadWriteMask = from.ReadWriteMask;
}
} // namespace

HRESULT TvnD3D10ShaderReflectionType::GetDesc(D3D10_SHADER_TYPE_DESC* desc)
{
    if (desc != nullptr)
        *desc = {mDesc.Class, mDesc.Type, mDesc.Rows, mDesc.Columns, mDesc.Elements, mDesc.Members, mDesc.Offset};
    return S_OK;
}

ID3D10ShaderReflectionType* TvnD3D10ShaderReflectionType::GetMemberTypeByIndex(UINT index)
{
    return AsInterface(TvnD3DShaderReflectionType::GetMemberTypeByIndex(index));
}

LPCSTR TvnD3D10ShaderReflectionType::GetMemberTypeName(UINT index)
{
    return TvnD3DShaderReflectionType::GetMemberTypeName(index);
}

HRESULT TvnD3D10ShaderReflectionVariable::GetDesc(D3D10_SHADER_VARIABLE_DESC* desc)
{
    if (desc != nullptr)
        *desc = {mDesc.Name, mDesc.StartOffset, mDesc.Size, mDesc.uFlags, mDesc.DefaultValue};
    return S_OK;
}

ID3D10ShaderReflectionType* TvnD3D10ShaderReflectionVariable::GetType()
{
    return AsInterface(TvnD3DShaderReflectionVariable::GetType());
}

TvnD3D10ShaderReflectionConstantBuffer::TvnD3D10ShaderReflectionConstantBuffer(
    const TvnDXBCChunkResourceDefinition* chunk, uint32_t index)
    : TvnD3DShaderReflectionConstantBuffer(chunk, index)
{
    // mDesc has already been filled by the base constructor, which runs first. The variables are
    // pushed in order, so element i of mVariables is the variable that Init(i) set up.
    for (uint32_t i = 0; i < mDesc.Variables; ++i)
    {
        auto* variable = new TvnD3D10ShaderReflectionVariable(this);
        variable->Init(i);
        mVariables.push_back(variable);
    }
}

HRESULT TvnD3D10ShaderReflectionConstantBuffer::GetDesc(D3D10_SHADER_BUFFER_DESC* desc)
{
    if (desc != nullptr)
        std::memcpy(desc, &mDesc, sizeof(*desc));
    return S_OK;
}

ID3D10ShaderReflectionVariable* TvnD3D10ShaderReflectionConstantBuffer::GetVariableByIndex(UINT index)
{
    return AsInterface(TvnD3DShaderReflectionConstantBuffer::GetVariableByIndex(index));
}

ID3D10ShaderReflectionVariable* TvnD3D10ShaderReflectionConstantBuffer::GetVariableByName(LPCSTR name)
{
    return AsInterface(TvnD3DShaderReflectionConstantBuffer::GetVariableByName(name));
}

TvnD3D10ShaderReflection::TvnD3D10ShaderReflection(TvnD3D10Device* device, const void* bytecode,
                                                   unsigned long length)
    : TvnD3DShaderReflection(device, bytecode, length)
{
}

TvnD3DShaderReflectionConstantBuffer* TvnD3D10ShaderReflection::CreateReflectionConstantBuffer(
    const TvnDXBCChunkResourceDefinition* chunk, unsigned index)
{
    // The shared reflection calls this factory, so every constant buffer it holds is a Direct3D 10
    // one.
    return new TvnD3D10ShaderReflectionConstantBuffer(chunk, index);
}

HRESULT TvnD3D10ShaderReflection::QueryInterface(REFIID iid, void** out)
{
    const HRESULT result = InternalQueryInterface(iid, out);
    // On success, the pointer InternalQueryInterface stored is replaced, so the caller always gets
    // the ID3D10ShaderReflection view of this object.
    if (result == S_OK)
        *out = static_cast<ID3D10ShaderReflection*>(this);
    return result;
}

HRESULT TvnD3D10ShaderReflection::GetDesc(D3D10_SHADER_DESC* desc)
{
    _TVNXD3D_SHADER_DESC full;
    // The shared record is filled even when desc is null; nothing is written out in that case.
    TvnD3DShaderReflection::GetDesc(&full);
    if (desc != nullptr)
    {
        desc->Version = full.Version;
        desc->Creator = full.Creator;
        // Flags through GSMaxOutputVertexCount lie in the same order in both records.
        std::memcpy(&desc->Flags, &full.Flags, offsetof(D3D10_SHADER_DESC, GSMaxOutputVertexCount) + sizeof(UINT) -
                                                   offsetof(D3D10_SHADER_DESC, Flags));
    }
    return S_OK;
}

ID3D10ShaderReflectionConstantBuffer* TvnD3D10ShaderReflection::GetConstantBufferByIndex(UINT index)
{
    return AsInterface(TvnD3DShaderReflection::GetConstantBufferByIndex(index));
}

ID3D10ShaderReflectionConstantBuffer* TvnD3D10ShaderReflection::GetConstantBufferByName(LPCSTR name)
{
    return AsInterface(TvnD3DShaderReflection::GetConstantBufferByName(name));
}

HRESULT TvnD3D10ShaderReflection::GetResourceBindingDesc(UINT index, D3D10_SHADER_INPUT_BIND_DESC* desc)
{
    _TVNXD3D_SHADER_INPUT_BIND_DESC full;
    // A null desc is passed to the shared call as null, so the shared code decides what a null
    // output means.
    const HRESULT result = TvnD3DShaderReflection::GetResourceBindingDesc(index, desc ? &full : nullptr);
    if (result == S_OK)
        std::memcpy(desc, &full, sizeof(*desc));
    return result;
}

HRESULT TvnD3D10ShaderReflection::GetInputParameterDesc(UINT index, D3D10_SIGNATURE_PARAMETER_DESC* desc)
{
    _TVNXD3D_SIGNATURE_PARAMETER_DESC full;
    // The scratch record is always passed, so the shared call never sees the caller's null. The
    // copy happens only on S_OK with a non-null desc.
    const HRESULT result = TvnD3DShaderReflection::GetInputParameterDesc(index, &full);
    if (result == S_OK && desc != nullptr)
        CopyParameter(full, *desc);
    return result;
}

HRESULT TvnD3D10ShaderReflection::GetOutputParameterDesc(UINT index, D3D10_SIGNATURE_PARAMETER_DESC* desc)
{
    _TVNXD3D_SIGNATURE_PARAMETER_DESC full;
    // This follows the same pattern as GetInputParameterDesc, but for the output signature.
    const HRESULT result = TvnD3DShaderReflection::GetOutputParameterDesc(index, &full);
    if (result == S_OK && desc != nullptr)
        CopyParameter(full, *desc);
    return result;
}

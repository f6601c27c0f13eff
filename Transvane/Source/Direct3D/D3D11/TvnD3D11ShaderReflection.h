/*
 * Declares the D3D11 reflection classes, each a shared reflection record joined with its ID3D11
 * interface. The factory overrides make types, variables and constant buffers as these subclasses,
 * which the casts in the matching source rely on. Only the top-level reflection is reference
 * counted, through the shared external count. Queries the shared records do not cover return fixed
 * values.
 */
#pragma once

#include <d3d11shader.h>

#include "Direct3D/Shared/TvnD3DShaderReflection.h"

class TvnD3D11Device;

/* Member lookup by name, subtypes, base classes and interfaces are not tracked here and give null
   or zero. */
class TvnD3D11ShaderReflectionType final : public TvnD3DShaderReflectionType, public ID3D11ShaderReflectionType
{
  public:
    HRESULT GetDesc(D3D11_SHADER_TYPE_DESC* desc) override;
    ID3D11ShaderReflectionType* GetMemberTypeByIndex(UINT index) override;
    ID3D11ShaderReflectionType* GetMemberTypeByName(LPCSTR) override { return nullptr; }
    LPCSTR GetMemberTypeName(UINT index) override;
    HRESULT IsEqual(ID3D11ShaderReflectionType* type) override;
    ID3D11ShaderReflectionType* GetSubType() override { return nullptr; }
    ID3D11ShaderReflectionType* GetBaseClass() override { return nullptr; }
    UINT GetNumInterfaces() override { return 0; }
    ID3D11ShaderReflectionType* GetInterfaceByIndex(UINT) override { return nullptr; }
    HRESULT IsOfType(ID3D11ShaderReflectionType* type) override;
    HRESULT ImplementsInterface(ID3D11ShaderReflectionType* base) override;
};

class TvnD3D11ShaderReflectionVariable final : public TvnD3DShaderReflectionVariable,
                                               public ID3D11ShaderReflectionVariable
{
  public:
    using TvnD3DShaderReflectionVariable::TvnD3DShaderReflectionVariable;
    /* Makes each variable's type as the D3D11 subclass so GetType can cast it to the interface. */
    TvnD3DShaderReflectionType* CreateReflectionType() override { return new TvnD3D11ShaderReflectionType; }

    HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* desc) override;
    ID3D11ShaderReflectionType* GetType() override;
    ID3D11ShaderReflectionConstantBuffer* GetBuffer() override;
    UINT GetInterfaceSlot(UINT) override { return 0; }
};

class TvnD3D11ShaderReflectionConstantBuffer final : public TvnD3DShaderReflectionConstantBuffer,
                                                     public ID3D11ShaderReflectionConstantBuffer
{
  public:
    TvnD3D11ShaderReflectionConstantBuffer(const TvnDXBCChunkResourceDefinition* chunk, uint32_t index);

    HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* desc) override;
    ID3D11ShaderReflectionVariable* GetVariableByIndex(UINT index) override;
    ID3D11ShaderReflectionVariable* GetVariableByName(LPCSTR name) override;
};

/* This is the only class here with a COM lifetime; it is what the shader facade creates and
   attaches to its core. */
class TvnD3D11ShaderReflection final : public TvnD3DShaderReflection, public ID3D11ShaderReflection
{
  public:
    TvnD3D11ShaderReflection(TvnD3D11Device* device, const void* bytecode, unsigned long length);

    TvnD3DShaderReflectionConstantBuffer* CreateReflectionConstantBuffer(const TvnDXBCChunkResourceDefinition* chunk,
                                                                         unsigned index) override;

    /* AddRef and Release go to the shared record's external count rather than a count kept by this
       class. */
    ULONG AddRef() override { return ExternalAddRef(); }
    ULONG Release() override { return ExternalRelease(); }
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetDesc(D3D11_SHADER_DESC* desc) override;
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index) override;
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByName(LPCSTR name) override;
    HRESULT GetResourceBindingDesc(UINT index, D3D11_SHADER_INPUT_BIND_DESC* desc) override;
    HRESULT GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override;
    HRESULT GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override;
    HRESULT GetPatchConstantParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override;
    ID3D11ShaderReflectionVariable* GetVariableByName(LPCSTR name) override;
    HRESULT GetResourceBindingDescByName(LPCSTR name, D3D11_SHADER_INPUT_BIND_DESC* desc) override;
    /* Instruction counts, interface slots, sample-frequency status and requirement flags are fixed
       at zero or FALSE. */
    UINT GetMovInstructionCount() override { return 0; }
    UINT GetMovcInstructionCount() override { return 0; }
    UINT GetConversionInstructionCount() override { return 0; }
    UINT GetBitwiseInstructionCount() override { return 0; }
    /* The shared primitive value is cast as is, so its numbering must match D3D_PRIMITIVE. */
    D3D_PRIMITIVE GetGSInputPrimitive() override { return D3D_PRIMITIVE(TvnD3DShaderReflection::GetGSInputPrimitive()); }
    BOOL IsSampleFrequencyShader() override { return FALSE; }
    UINT GetNumInterfaceSlots() override { return 0; }
    /* Returns S_OK without writing the level. */
    HRESULT GetMinFeatureLevel(D3D_FEATURE_LEVEL*) override { return S_OK; }
    UINT GetThreadGroupSize(UINT* x, UINT* y, UINT* z) override
    {
        return TvnD3DShaderReflection::GetThreadGroupSize(x, y, z);
    }
    UINT64 GetRequiresFlags() override { return 0; }
};

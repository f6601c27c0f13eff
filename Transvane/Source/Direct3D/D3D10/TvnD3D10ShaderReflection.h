/*
 * Declares the Direct3D 10 reflection classes. Each one pairs a shared reflection class, which
 * owns the parsed data, with the Direct3D 10 interface it answers to. The factory overrides make
 * the shared code build Direct3D 10 nodes, so each interface getter can downcast what the shared
 * getter returns. Counting goes through the shared external reference count.
 */
#pragma once

#include <d3d10shader.h>

#include "Direct3D/Shared/TvnD3DShaderReflection.h"

class TvnD3D10Device;

/* A type node, made only by TvnD3D10ShaderReflectionVariable::CreateReflectionType. */
class TvnD3D10ShaderReflectionType final : public TvnD3DShaderReflectionType, public ID3D10ShaderReflectionType
{
  public:
    HRESULT GetDesc(D3D10_SHADER_TYPE_DESC* desc) override;
    ID3D10ShaderReflectionType* GetMemberTypeByIndex(UINT index) override;
    ID3D10ShaderReflectionType* GetMemberTypeByName(LPCSTR) override { return nullptr; }
    LPCSTR GetMemberTypeName(UINT index) override;
};

/* A variable node. It inherits the shared constructors, and the Direct3D 10 constant buffer
   creates one for each variable index. */
class TvnD3D10ShaderReflectionVariable final : public TvnD3DShaderReflectionVariable,
                                               public ID3D10ShaderReflectionVariable
{
  public:
    using TvnD3DShaderReflectionVariable::TvnD3DShaderReflectionVariable;
    /* This override makes every type a variable creates a Direct3D 10 type, so GetType can
       downcast it. */
    TvnD3DShaderReflectionType* CreateReflectionType() override { return new TvnD3D10ShaderReflectionType; }

    HRESULT GetDesc(D3D10_SHADER_VARIABLE_DESC* desc) override;
    ID3D10ShaderReflectionType* GetType() override;
};

/* A constant-buffer node. Its constructor also builds the buffer's variables. */
class TvnD3D10ShaderReflectionConstantBuffer final : public TvnD3DShaderReflectionConstantBuffer,
                                                     public ID3D10ShaderReflectionConstantBuffer
{
  public:
    TvnD3D10ShaderReflectionConstantBuffer(const TvnDXBCChunkResourceDefinition* chunk, uint32_t index);

    HRESULT GetDesc(D3D10_SHADER_BUFFER_DESC* desc) override;
    ID3D10ShaderReflectionVariable* GetVariableByIndex(UINT index) override;
    ID3D10ShaderReflectionVariable* GetVariableByName(LPCSTR name) override;
};

/* The root object. Its factory override decides the class of every constant buffer it holds. */
class TvnD3D10ShaderReflection final : public TvnD3DShaderReflection, public ID3D10ShaderReflection
{
  public:
    TvnD3D10ShaderReflection(TvnD3D10Device* device, const void* bytecode, unsigned long length);

    TvnD3DShaderReflectionConstantBuffer* CreateReflectionConstantBuffer(const TvnDXBCChunkResourceDefinition* chunk,
                                                                         unsigned index) override;

    /* Both interface counts map onto the shared external count. */
    ULONG AddRef() override { return ExternalAddRef(); }
    ULONG Release() override { return ExternalRelease(); }
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetDesc(D3D10_SHADER_DESC* desc) override;
    ID3D10ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index) override;
    ID3D10ShaderReflectionConstantBuffer* GetConstantBufferByName(LPCSTR name) override;
    HRESULT GetResourceBindingDesc(UINT index, D3D10_SHADER_INPUT_BIND_DESC* desc) override;
    HRESULT GetInputParameterDesc(UINT index, D3D10_SIGNATURE_PARAMETER_DESC* desc) override;
    HRESULT GetOutputParameterDesc(UINT index, D3D10_SIGNATURE_PARAMETER_DESC* desc) override;
};

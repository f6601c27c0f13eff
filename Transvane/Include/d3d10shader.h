/*
 * Describes compiled-shader reflection data as plain descriptor structs and pure-virtual
 * interfaces whose vtable layout must match the runtime's. ID3D10ShaderReflection is the root: it
 * hands out constant-buffer objects, those hand out variables, and variables hand out types, whose
 * members are again types. Each GetDesc fills a struct the caller supplies. The counts in
 * D3D10_SHADER_DESC bound the index arguments of the root's by-index methods.
 */
#pragma once

// The Direct3D 10 shader reflection interfaces and their descriptors.

#include "d3dcommon.h"

struct D3D10_SHADER_DESC
{
    UINT Version;
    LPCSTR Creator;
    UINT Flags;
    UINT ConstantBuffers;
    UINT BoundResources;
    UINT InputParameters;
    UINT OutputParameters;
    UINT InstructionCount;
    UINT TempRegisterCount;
    UINT TempArrayCount;
    UINT DefCount;
    UINT DclCount;
    UINT TextureNormalInstructions;
    UINT TextureLoadInstructions;
    UINT TextureCompInstructions;
    UINT TextureBiasInstructions;
    UINT TextureGradientInstructions;
    UINT FloatInstructionCount;
    UINT IntInstructionCount;
    UINT UintInstructionCount;
    UINT StaticFlowControlCount;
    UINT DynamicFlowControlCount;
    UINT MacroInstructionCount;
    UINT ArrayInstructionCount;
    UINT CutInstructionCount;
    UINT EmitInstructionCount;
    UINT GSOutputTopology;
    UINT GSMaxOutputVertexCount;
};
// Version takes 4 bytes, then 4 bytes of padding align the 8-byte Creator pointer, then 26 UINTs
// add 104, for 120 in total, so this assert holds only where pointers are 8 bytes.
static_assert(sizeof(D3D10_SHADER_DESC) == 120);

struct D3D10_SIGNATURE_PARAMETER_DESC
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    UINT Register;
    UINT SystemValueType;
    UINT ComponentType;
    BYTE Mask;
    BYTE ReadWriteMask;
};
// An 8-byte pointer plus four UINTs plus two BYTEs is 26 bytes, padded to 32 for pointer
// alignment.
static_assert(sizeof(D3D10_SIGNATURE_PARAMETER_DESC) == 32);

struct D3D10_SHADER_INPUT_BIND_DESC
{
    LPCSTR Name;
    UINT Type;
    UINT BindPoint;
    UINT BindCount;
    UINT uFlags;
    UINT ReturnType;
    UINT Dimension;
    UINT NumSamples;
};
// An 8-byte pointer plus seven UINTs is 36 bytes, padded to 40.
static_assert(sizeof(D3D10_SHADER_INPUT_BIND_DESC) == 40);

struct D3D10_SHADER_BUFFER_DESC
{
    LPCSTR Name;
    UINT Type;
    UINT Variables;
    UINT Size;
    UINT uFlags;
};
static_assert(sizeof(D3D10_SHADER_BUFFER_DESC) == 24);

struct D3D10_SHADER_VARIABLE_DESC
{
    LPCSTR Name;
    UINT StartOffset;
    UINT Size;
    UINT uFlags;
    LPVOID DefaultValue;
};
// An 8-byte pointer plus three UINTs is 20 bytes; 4 bytes of padding align DefaultValue, giving
// 32.
static_assert(sizeof(D3D10_SHADER_VARIABLE_DESC) == 32);

struct D3D10_SHADER_TYPE_DESC
{
    UINT Class;
    UINT Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Members;
    UINT Offset;
};
// Seven UINTs and no pointer give 28 bytes at any pointer width.
static_assert(sizeof(D3D10_SHADER_TYPE_DESC) == 28);

// This interface and the next two do not derive from IUnknown, so their vtables start directly
// with GetDesc; reordering their methods would shift every slot.
struct ID3D10ShaderReflectionType
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_SHADER_TYPE_DESC* pDesc) = 0;
    // Member types come back as the same interface, so nested structs can be walked recursively.
    virtual ID3D10ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT Index) = 0;
    virtual ID3D10ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR Name) = 0;
    virtual LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT Index) = 0;
};

struct ID3D10ShaderReflectionVariable
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_SHADER_VARIABLE_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionType* STDMETHODCALLTYPE GetType() = 0;
};

struct ID3D10ShaderReflectionConstantBuffer
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_SHADER_BUFFER_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT Index) = 0;
    virtual ID3D10ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
};

DEFINE_GUID(IID_ID3D10ShaderReflection, 0xd40e20b6, 0xf8f7, 0x42ad, 0xab, 0x20, 0x4b, 0xaf, 0x8f, 0x15, 0xdf, 0xaa);

// Because this derives from IUnknown, its six methods sit after the three IUnknown slots.
struct ID3D10ShaderReflection : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_SHADER_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT Index) = 0;
    virtual ID3D10ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(LPCSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResourceBindingDesc(UINT ResourceIndex, D3D10_SHADER_INPUT_BIND_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputParameterDesc(UINT ParameterIndex, D3D10_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputParameterDesc(UINT ParameterIndex, D3D10_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
};

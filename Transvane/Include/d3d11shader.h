/*
 * Declares the binary layout of the Direct3D 11 shader reflection API: fixed-size descriptor
 * structs and pure-virtual interfaces whose slot order is the contract with whatever implements
 * them. A caller holds an ID3D11ShaderReflection, reads D3D11_SHADER_DESC for the counts, then
 * walks constant buffers, variables and types by index or name, with each getter filling a
 * descriptor through an out-pointer.
 */
#pragma once

// The Direct3D 11 shader reflection interfaces and their descriptors.

#include "d3dcommon.h"

// Filled by ID3D11ShaderReflection::GetDesc. ConstantBuffers, BoundResources, InputParameters,
// OutputParameters and PatchConstantParameters are the counts that bound the matching by-index
// getters, so valid indices run from 0 to count minus one.
struct D3D11_SHADER_DESC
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
    UINT InputPrimitive;
    UINT PatchConstantParameters;
    UINT cGSInstanceCount;
    UINT cControlPoints;
    UINT HSOutputPrimitive;
    UINT HSPartitioning;
    UINT TessellatorDomain;
    UINT cBarrierInstructions;
    UINT cInterlockedInstructions;
    UINT cTextureStoreInstructions;
};
// The size checks assume 8-byte pointers. Here Version takes 4 bytes, then 4 bytes of padding put
// Creator on an 8-byte boundary, Creator takes 8, and 36 four-byte counts add 144, so 16 + 144 =
// 160. A 32-bit build gives 152 and stops at this assert, so any added or moved field needs this
// number updated too.
static_assert(sizeof(D3D11_SHADER_DESC) == 160);

struct D3D11_SIGNATURE_PARAMETER_DESC
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    UINT Register;
    UINT SystemValueType;
    UINT ComponentType;
    BYTE Mask;
    BYTE ReadWriteMask;
    UINT Stream;
    UINT MinPrecision;
};
// SemanticName takes 8 bytes and the four UINTs take 16. The two mask bytes take 2, plus 2 of
// padding before Stream, and Stream and MinPrecision take 8. That is 36, rounded up to 40 for
// pointer alignment.
static_assert(sizeof(D3D11_SIGNATURE_PARAMETER_DESC) == 40);

struct D3D11_SHADER_INPUT_BIND_DESC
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
// Name takes 8 bytes and seven UINTs take 28, giving 36, padded to 40.
static_assert(sizeof(D3D11_SHADER_INPUT_BIND_DESC) == 40);

struct D3D11_SHADER_BUFFER_DESC
{
    LPCSTR Name;
    UINT Type;
    UINT Variables;
    UINT Size;
    UINT uFlags;
};
// 8 + 4 × 4 = 24, with no padding needed.
static_assert(sizeof(D3D11_SHADER_BUFFER_DESC) == 24);

struct D3D11_SHADER_VARIABLE_DESC
{
    LPCSTR Name;
    UINT StartOffset;
    UINT Size;
    UINT uFlags;
    LPVOID DefaultValue;
    UINT StartTexture;
    UINT TextureSize;
    UINT StartSampler;
    UINT SamplerSize;
};
// Name and three UINTs fill 20 bytes, and 4 bytes of padding place DefaultValue at offset 24. It
// ends at 32, and four more UINTs reach 48.
static_assert(sizeof(D3D11_SHADER_VARIABLE_DESC) == 48);

struct D3D11_SHADER_TYPE_DESC
{
    UINT Class;
    UINT Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Members;
    UINT Offset;
    LPCSTR Name;
};
// Seven UINTs fill 28 bytes, and 4 bytes of padding put Name at offset 32, ending at 40.
static_assert(sizeof(D3D11_SHADER_TYPE_DESC) == 40);

// Lets ID3D11ShaderReflectionVariable::GetBuffer name the constant buffer interface before its
// body appears.
struct ID3D11ShaderReflectionConstantBuffer;
struct ID3D11ShaderReflectionVariable;

// This interface has no IUnknown base, so these pointers carry no reference counting. Methods are
// reached by vtable slot, which makes the declared order binding.
struct ID3D11ShaderReflectionType
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_TYPE_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT Index) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR Name) = 0;
    virtual LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsEqual(ID3D11ShaderReflectionType* pType) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetSubType() = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetBaseClass() = 0;
    virtual UINT STDMETHODCALLTYPE GetNumInterfaces() = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetInterfaceByIndex(UINT uIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsOfType(ID3D11ShaderReflectionType* pType) = 0;
    virtual HRESULT STDMETHODCALLTYPE ImplementsInterface(ID3D11ShaderReflectionType* pBase) = 0;
};

struct ID3D11ShaderReflectionVariable
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_VARIABLE_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetType() = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetBuffer() = 0;
    virtual UINT STDMETHODCALLTYPE GetInterfaceSlot(UINT uArrayIndex) = 0;
};

struct ID3D11ShaderReflectionConstantBuffer
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_BUFFER_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT Index) = 0;
    virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
};

// Interface ID used when asking for ID3D11ShaderReflection. Its bytes identify the interface and
// must stay as written.
DEFINE_GUID(IID_ID3D11ShaderReflection, 0x8d536ca1, 0x0cca, 0x4956, 0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84);

// The only reflection interface with reference counting. The buffer, variable and type pointers
// are all reached through it.
struct ID3D11ShaderReflection : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT Index) = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(LPCSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResourceBindingDesc(UINT ResourceIndex, D3D11_SHADER_INPUT_BIND_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputParameterDesc(UINT ParameterIndex, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputParameterDesc(UINT ParameterIndex, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPatchConstantParameterDesc(UINT ParameterIndex,
                                                                    D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResourceBindingDescByName(LPCSTR Name, D3D11_SHADER_INPUT_BIND_DESC* pDesc) = 0;
    virtual UINT STDMETHODCALLTYPE GetMovInstructionCount() = 0;
    virtual UINT STDMETHODCALLTYPE GetMovcInstructionCount() = 0;
    virtual UINT STDMETHODCALLTYPE GetConversionInstructionCount() = 0;
    virtual UINT STDMETHODCALLTYPE GetBitwiseInstructionCount() = 0;
    virtual D3D_PRIMITIVE STDMETHODCALLTYPE GetGSInputPrimitive() = 0;
    virtual BOOL STDMETHODCALLTYPE IsSampleFrequencyShader() = 0;
    virtual UINT STDMETHODCALLTYPE GetNumInterfaceSlots() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMinFeatureLevel(D3D_FEATURE_LEVEL* pLevel) = 0;
    // Writes each dimension through its pointer and returns their product; for example, 8, 8 and 1
    // give 64.
    virtual UINT STDMETHODCALLTYPE GetThreadGroupSize(UINT* pSizeX, UINT* pSizeY, UINT* pSizeZ) = 0;
    virtual UINT64 STDMETHODCALLTYPE GetRequiresFlags() = 0;
};

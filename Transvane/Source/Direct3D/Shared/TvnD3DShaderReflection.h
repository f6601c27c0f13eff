/*
 * Declares the reflection of one DXBC shader program: a reference-counted object built from a
 * bytecode pointer and length, with a tree of constant buffers, variables and types beneath it.
 * InitReflectionData parses the container into chunks, resource bindings, input, output and
 * patch-constant signatures, and constant buffers, and the getters then answer from those stored
 * results. Concrete buffer and type objects come from the pure virtual
 * CreateReflectionConstantBuffer and CreateReflectionType, so a subclass chooses them. The public
 * fields after the private parsers hold what the translator records while it walks the
 * instructions, and the static helpers format tokens and operands for a text listing.
 */
#pragma once

#include <d3d11shader.h>

#include "COM/CBrixIUnknown.h"
#include "Direct3D/Shared/TvnDXBC.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TvnD3DDevice;
class Vodir3DDevice;

// The reflection records have the layouts of their Direct3D 11 namesakes.
using _TVNXD3D_SHADER_DESC = D3D11_SHADER_DESC;
using _TVNXD3D_SIGNATURE_PARAMETER_DESC = D3D11_SIGNATURE_PARAMETER_DESC;
using _TVNXD3D_SHADER_INPUT_BIND_DESC = D3D11_SHADER_INPUT_BIND_DESC;
using _TVNXD3D_SHADER_BUFFER_DESC = D3D11_SHADER_BUFFER_DESC;
using _TVNXD3D_SHADER_VARIABLE_DESC = D3D11_SHADER_VARIABLE_DESC;
using _TVNXD3D_SHADER_TYPE_DESC = D3D11_SHADER_TYPE_DESC;

// The type in which the translator reads an operand.
enum TvnOperandType : uint32_t
{
    kTvnOperandFloat = 0,
    kTvnOperandInt = 1,
    kTvnOperandUint = 2,
    kTvnOperandDouble = 3,
    kTvnOperandAsRegister = 4,
    kTvnOperandBool = 5,
    kTvnOperandNone = 6,
};

// Passed with an operand type to GetOperandTypeName and GetOperandIdentifier, so one register can
// be named differently at 16-bit minimum precision.
enum TvnOperandMinPrecision : uint32_t
{
    kTvnMinPrecisionDefault = 0,
    kTvnMinPrecisionFloat16 = 1,
};

class TvnD3DShaderReflectionConstantBuffer;
class TvnD3DShaderReflectionVariable;

// A type of a constant-buffer variable with the types of its structure members.
class TvnD3DShaderReflectionType
{
  public:
    // Structures nest at most this deep; deeper or self-referring types are refused.
    static constexpr unsigned kMaxNesting = 32;

    // Copying is deleted because mMembers holds raw pointers, and a copy would share them with the
    // original.
    TvnD3DShaderReflectionType() = default;
    virtual ~TvnD3DShaderReflectionType();
    TvnD3DShaderReflectionType(const TvnD3DShaderReflectionType&) = delete;
    TvnD3DShaderReflectionType& operator=(const TvnD3DShaderReflectionType&) = delete;

    HRESULT GetDesc(_TVNXD3D_SHADER_TYPE_DESC* desc) const;
    TvnD3DShaderReflectionType* GetMemberTypeByIndex(uint32_t index) const;
    const char* GetMemberTypeName(uint32_t index) const;
    // These queries ignore their argument and always give the same answer: no member by name, no
    // subtype, no base class and no interfaces.
    TvnD3DShaderReflectionType* GetMemberTypeByName(const char*) const { return nullptr; }
    TvnD3DShaderReflectionType* GetSubType() const { return nullptr; }
    TvnD3DShaderReflectionType* GetBaseClass() const { return nullptr; }
    TvnD3DShaderReflectionType* GetInterfaceByIndex(uint32_t) const { return nullptr; }
    uint32_t GetNumInterfaces() const { return 0; }
    // Each comparison returns E_INVALIDARG whatever type is passed, so a caller can never get a
    // positive match from them.
    HRESULT IsEqual(const TvnD3DShaderReflectionType*) const { return E_INVALIDARG; }
    HRESULT IsOfType(const TvnD3DShaderReflectionType*) const { return E_INVALIDARG; }
    HRESULT ImplementsInterface(const TvnD3DShaderReflectionType*) const { return E_INVALIDARG; }

    _TVNXD3D_SHADER_TYPE_DESC mDesc = {};
    // Raw pointers to the member types, reached by position through GetMemberTypeByIndex and
    // GetMemberTypeName.
    std::vector<TvnD3DShaderReflectionType*> mMembers;
};

// One variable of a constant buffer; owns its type.
class TvnD3DShaderReflectionVariable
{
  public:
    // The buffer is kept as a back pointer and returned by GetBuffer; explicit stops a buffer
    // pointer from silently converting into a variable.
    explicit TvnD3DShaderReflectionVariable(TvnD3DShaderReflectionConstantBuffer* buffer);
    virtual ~TvnD3DShaderReflectionVariable();
    TvnD3DShaderReflectionVariable(const TvnD3DShaderReflectionVariable&) = delete;
    TvnD3DShaderReflectionVariable& operator=(const TvnD3DShaderReflectionVariable&) = delete;

    // A subclass supplies the concrete type object, so the variable can fill a type of whichever
    // class the subclass needs.
    virtual TvnD3DShaderReflectionType* CreateReflectionType() = 0;

    void Init(uint32_t index);
    // The depth counts levels of structure nesting and is 1 when the caller omits it; it is the
    // count the kMaxNesting limit governs.
    TvnD3DShaderReflectionType* CreateReflectionMember(const TvnDXBCChunkResourceDefinition& chunk,
                                                       const TvnDXBCConstantBufferStructMemberType& entry,
                                                       unsigned depth = 1);
    HRESULT GetDesc(_TVNXD3D_SHADER_VARIABLE_DESC* desc) const;
    TvnD3DShaderReflectionType* GetType() const { return mType; }
    TvnD3DShaderReflectionConstantBuffer* GetBuffer() const { return mBuffer; }
    uint32_t GetInterfaceSlot(uint32_t) const { return 0; }
    std::string DumpState() const;

  protected:
    // Fills the given type from the record at typeOffset inside the resource-definition chunk, and
    // carries the same depth count as CreateReflectionMember.
    void FillType(TvnD3DShaderReflectionType& type, const TvnDXBCChunkResourceDefinition& chunk, uint32_t typeOffset,
                  unsigned depth);

    _TVNXD3D_SHADER_VARIABLE_DESC mDesc = {};
    TvnD3DShaderReflectionConstantBuffer* mBuffer;
    // Stays null until a type is assigned, so GetType can return null.
    TvnD3DShaderReflectionType* mType = nullptr;
};

// One constant buffer of the resource definitions; owns its variables.
class TvnD3DShaderReflectionConstantBuffer
{
  public:
    // The index identifies this buffer among the chunk's constant buffers.
    TvnD3DShaderReflectionConstantBuffer(const TvnDXBCChunkResourceDefinition* chunk, uint32_t index);
    virtual ~TvnD3DShaderReflectionConstantBuffer();
    TvnD3DShaderReflectionConstantBuffer(const TvnD3DShaderReflectionConstantBuffer&) = delete;
    TvnD3DShaderReflectionConstantBuffer& operator=(const TvnD3DShaderReflectionConstantBuffer&) = delete;

    HRESULT GetDesc(_TVNXD3D_SHADER_BUFFER_DESC* desc) const;
    TvnD3DShaderReflectionVariable* GetVariableByIndex(uint32_t index) const;
    TvnD3DShaderReflectionVariable* GetVariableByName(const char* name) const;

    const TvnDXBCChunkResourceDefinition& GetChunk() const { return mChunk; }
    uint64_t GetRecordOffset() const { return mRecordOffset; }
    const std::vector<TvnD3DShaderReflectionVariable*>& GetVariables() const { return mVariables; }

  protected:
    // Held by value, not through the pointer the constructor receives.
    TvnDXBCChunkResourceDefinition mChunk;
    // A 64-bit offset of this buffer's record, returned by GetRecordOffset for callers that read
    // the record themselves.
    uint64_t mRecordOffset;
    std::vector<TvnD3DShaderReflectionVariable*> mVariables;
    _TVNXD3D_SHADER_BUFFER_DESC mDesc = {};
};

// The reflection of one DXBC program over a private copy of its bytecode.
class TvnD3DShaderReflection : public CBrixIUnknownST
{
  public:
    // Single-bit flags kept in mFlags; SetFlag sets or clears any of them and IsTranslationFailed
    // tests bit 0.
    static constexpr uint32_t kFlagTranslationFailed = 1u << 0;
    static constexpr uint32_t kFlagRenderTargetArrayIndex = 1u << 2;
    static constexpr uint32_t kFlagUseReflectionIdentifiers = 1u << 3;
    static constexpr uint32_t kFlagPatchConstantBuffer = 1u << 4;

    using InputSignatureOverrideCallback = void (*)(Vodir3DDevice&, TvnD3DShaderReflection&,
                                                    std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>&);
    // Static, so one callback is shared by every reflection; it gets the device, the reflection
    // and a non-const list of input parameters, so it can edit that list in place.
    static InputSignatureOverrideCallback sInputSignatureOverrideCallback;

    // Only a raw pointer and a length are passed; the bytes are kept in mBytecode, which
    // GetBytecode returns.
    TvnD3DShaderReflection(TvnD3DDevice* device, const void* bytecode, unsigned long length);
    ~TvnD3DShaderReflection() override;

    // Lets a subclass choose the concrete constant-buffer class for each buffer in the resource
    // definitions.
    virtual TvnD3DShaderReflectionConstantBuffer* CreateReflectionConstantBuffer(
        const TvnDXBCChunkResourceDefinition* chunk, unsigned index) = 0;

    // Parses the container. Damaged bytecode stops the walk and marks the reflection as failed.
    void InitReflectionData();
    // The program's own copy of the bytecode it was made from.
    const std::vector<uint8_t>& GetBytecode() const { return mBytecode; }

    HRESULT GetDesc(_TVNXD3D_SHADER_DESC* desc) const;
    TvnD3DShaderReflectionConstantBuffer* GetConstantBufferByIndex(uint32_t index) const;
    TvnD3DShaderReflectionConstantBuffer* GetConstantBufferByName(const char* name) const;
    HRESULT GetResourceBindingDesc(uint32_t index, _TVNXD3D_SHADER_INPUT_BIND_DESC* desc) const;
    HRESULT GetResourceBindingDescByName(const char* name, _TVNXD3D_SHADER_INPUT_BIND_DESC* desc) const;
    HRESULT GetInputParameterDesc(uint32_t index, _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc) const;
    HRESULT GetOutputParameterDesc(uint32_t index, _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc) const;
    HRESULT GetPatchConstantParameterDesc(uint32_t index, _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc) const;
    TvnD3DShaderReflectionVariable* GetVariableByName(const char* name) const;
    // These statistics are fixed: every count is 0, no requirement flags are set, and the shader
    // never reports sample frequency.
    uint32_t GetMovInstructionCount() const { return 0; }
    uint32_t GetMovcInstructionCount() const { return 0; }
    uint32_t GetConversionInstructionCount() const { return 0; }
    uint32_t GetBitwiseInstructionCount() const { return 0; }
    uint64_t GetRequiresFlags() const { return 0; }
    uint32_t GetNumInterfaceSlots() const { return 0; }
    bool IsSampleFrequencyShader() const { return false; }
    // Returns S_OK without writing the level, since the parameter is unnamed and cannot be used.
    HRESULT GetMinFeatureLevel(D3D_FEATURE_LEVEL*) const { return S_OK; }
    // Read straight from the description, so it holds whatever the parse or the translator stored
    // in mDesc.
    uint32_t GetGSInputPrimitive() const { return mDesc.InputPrimitive; }
    // The sizes come from mThreadGroup, which starts at {1, 1, 1}.
    uint32_t GetThreadGroupSize(uint32_t* x, uint32_t* y, uint32_t* z) const;
    // The 3D layer's stage: 0 vertex, 1 hull, 2 domain, 3 geometry, 4 pixel, 5 compute.
    uint32_t GetK3DShaderType() const;
    // Finds the signature entry for a register and component mask; output picks the output list
    // over the input list, and the bool reports whether a match was written into desc.
    bool GetSignatureDescForRegister(uint32_t reg, uint8_t mask, bool output,
                                     _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc) const;
    bool GetPatchDescForRegister(uint32_t reg, uint8_t mask, _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc) const;
    const unsigned int* GetSHDRChunk() const;
    void SetTranslationFailed(bool failed);
    bool IsTranslationFailed() const { return (mFlags & kFlagTranslationFailed) != 0; }
    void TranslationFinished();
    void RegenerateRDEFInfo();
    void SetPixelInputInterpolation(uint32_t input, D3D_INTERPOLATION_MODE mode);
    void RegisterTypedBufferUAV(uint8_t reg);
    void ApplyInputSignatureOverrides(Vodir3DDevice& device);
    std::string DumpState() const;

    // Formatting into the calling thread's buffer; the text stays valid until the thread's next call.
    static const char* stringf(size_t& length, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The va_list form of stringf, for callers that already hold variadic arguments.
    static const char* vstringf(size_t& length, const char* format, va_list args);
    // Appends the formatted text to an existing string.
    static void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Tokens and operands of the instruction stream.
    static uint32_t GetOpcodeType(uint32_t token) { return token & 0x7FF; }
    // Size helpers take a pointer rather than a token, since an instruction or operand can span
    // several tokens.
    static uint32_t GetOpcodeSize(const unsigned int* token);
    static uint32_t GetOpcodeTokenSize(const unsigned int* token);
    static uint32_t GetOperandSize(const unsigned int* token);
    static uint32_t GetOperandComponentCount(uint32_t token);
    static bool IsOpcodeDCL(uint32_t token);
    static TvnOperandType GetOperandType(uint32_t opcodeToken, uint32_t position);
    const char* GetOperandTypeName(uint32_t operandType, TvnOperandMinPrecision precision) const;
    std::string GetOperandIdentifier(uint32_t operandType, uint32_t reg, TvnOperandMinPrecision precision) const;
    static std::string GetLiteral32String(uint32_t, uint32_t, const void* value, TvnOperandType type);
    static std::string GetLiteral64String(uint32_t, uint32_t, const void* value, TvnOperandType type);
    static std::string GetSwizzleString(uint32_t operandToken);

    // The listing. Instruction and operand texts read no more than `available` tokens.
    static const char* GetOpcodeName(uint32_t opcode);
    static std::string GetShaderInputTypeString(uint32_t type, uint32_t flags);
    static std::string GetResourceReturnTypeString(uint32_t type);
    static std::string GetResourceDimensionString(uint32_t dimension);
    static std::string GetOpcodeSuffixString(uint32_t opcodeToken);
    static std::string GetTessPartitioningString(uint32_t opcodeToken);
    static std::string GetTessPrimitiveString(uint32_t opcodeToken);
    static std::string GetPrimitiveString(uint32_t opcodeToken);
    static std::string GetPrimitiveTopologyString(uint32_t opcodeToken);
    static std::string GetInterpolationModeString(uint32_t opcodeToken);
    static std::string GetNameTokenString(uint32_t name);
    static std::string GetVersionString(uint32_t versionToken);
    std::string GetResourceBindingsAsString(const char* prefix) const;
    std::string GetInputSignaturesAsString(const char* prefix) const;
    std::string GetOutputSignaturesAsString(const char* prefix) const;
    std::string GetPatchConstantSignaturesAsString(const char* prefix) const;
    // Both text builders read at most `available` tokens from `tokens`; depth is 0 when omitted.
    std::string GetOpcodeString(const unsigned int* tokens, uint32_t available) const;
    std::string GetRegularOperandString(uint32_t opcodeToken, uint32_t position, const unsigned int* tokens,
                                        uint32_t available, unsigned depth = 0) const;

    // Read access for the translator and the tests.
    const std::vector<TvnDXBCChunk>& GetChunks() const { return mChunks; }
    const std::string& GetChecksum() const { return mChecksum; }
    uint32_t GetProgramType() const { return mProgramType; }
    uint32_t GetFlags() const { return mFlags; }
    // Sets or clears one flag and leaves the rest: with mFlags 0x1,
    // SetFlag(kFlagPatchConstantBuffer, true) gives 0x11, then SetFlag(kFlagTranslationFailed,
    // false) gives 0x10.
    void SetFlag(uint32_t flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }
    uint32_t GetInputMixedTypeMask() const { return mInputMixedTypeMask; }
    uint32_t GetOutputMixedTypeMask() const { return mOutputMixedTypeMask; }
    int32_t GetHighestInputRegister() const { return mHighestInput; }
    int32_t GetHighestOutputRegister() const { return mHighestOutput; }
    int32_t GetHighestPatchRegister() const { return mHighestPatch; }
    const std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>& GetInputSignature() const { return mInputSignature; }
    uint64_t GetTypedBufferUAVs() const { return mTypedBufferUAVs; }
    D3D_INTERPOLATION_MODE GetPixelInputInterpolation(uint32_t input) const
    {
        // Inputs 32 and above return D3D_INTERPOLATION_UNDEFINED instead of reading past
        // mPixelInterpolation[31]; untouched slots are zero, which is also
        // D3D_INTERPOLATION_UNDEFINED.
        return input < 32 ? mPixelInterpolation[input] : D3D_INTERPOLATION_UNDEFINED;
    }
    TvnD3DDevice* GetDevice() const { return mDevice; }
    // The description, which the translator completes from the declarations it walks.
    _TVNXD3D_SHADER_DESC& GetMutableDesc() { return mDesc; }

    // Per-register resource data, one entry for each of 128 registers.
    struct ResourceRegister
    {
        uint8_t dimension = 0;
        uint8_t returnType = 9;
    };
    // Public, so the translator writes entries directly; each starts with the member defaults
    // above.
    ResourceRegister mResourceRegisters[128];

  protected:
    _TVNXD3D_SHADER_DESC mDesc = {};

  private:
    bool ParseChunk(const TvnDXBCChunk& chunk);
    bool ParseRDEF(const TvnDXBCChunk& chunk);
    // The record size and the stream and min-precision switches let one parser read several
    // signature layouts; the mask is a pointer because the patch list has no mixed-type mask to
    // fill.
    bool ParseSignature(const TvnDXBCChunk& chunk, uint32_t elementSize, bool hasStream, bool hasMinPrecision,
                        std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>& list, uint32_t& count, int32_t& highest,
                        uint32_t* mixedMask);
    bool ParseSHDR(const TvnDXBCChunk& chunk);
    std::string GetSignatureAsString(const char* prefix, int kind) const;
    void DestroyConstantBuffers();
    // Only adds the failure bit; the same effect as SetFlag(kFlagTranslationFailed, true).
    void Fail() { mFlags |= kFlagTranslationFailed; }

    std::vector<uint8_t> mBytecode;
    // Each parsed chunk of the container, returned by GetChunks.
    std::vector<TvnDXBCChunk> mChunks;
    // Together with mRDEFIndex, records whether a resource-definition chunk was met and where it
    // sits in mChunks.
    bool mRDEFSeen = false;
    uint32_t mRDEFIndex = 0;
    uint32_t mFlags = 0;
    // GetProgramType returns this value until something assigns another.
    uint32_t mProgramType = 0xFFF0;
    std::string mChecksum;
    std::vector<_TVNXD3D_SHADER_INPUT_BIND_DESC> mBindings;
    std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC> mInputSignature;
    std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC> mOutputSignature;
    uint32_t mInputMixedTypeMask = 0;
    uint32_t mOutputMixedTypeMask = 0;
    std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC> mPatchSignature;
    // These start at -1, below any register index, so an empty signature is told apart from one
    // whose highest register is 0.
    int32_t mHighestInput = -1;
    int32_t mHighestOutput = -1;
    int32_t mHighestPatch = -1;
    // Raw pointers to buffers made by CreateReflectionConstantBuffer; DestroyConstantBuffers is
    // the private hook for releasing them.
    std::vector<TvnD3DShaderReflectionConstantBuffer*> mConstantBuffers;

  public:
    // Filled by the translator while it walks the instructions.
    std::vector<uint64_t> mResourceSamplerPairs;
    uint64_t mTypedBufferUAVs = 0;
    // Two 64-bit words give 128 bits, one per entry of mResourceRegisters.
    uint64_t mDeclaredResources[2] = {};
    // One bit per sampler register, so 32 registers fit.
    uint32_t mDeclaredSamplers = 0;
    uint32_t mComparisonSamplers = 0;
    uint32_t mThreadGroup[3] = {1, 1, 1};
    // Zero-initialized, so every input reads as D3D_INTERPOLATION_UNDEFINED until
    // SetPixelInputInterpolation or the translator sets it.
    D3D_INTERPOLATION_MODE mPixelInterpolation[32] = {};
    std::vector<uint32_t> mImmediateConstantBuffer;

  private:
    // The device passed to the constructor, returned by GetDevice.
    TvnD3DDevice* mDevice;

  public:
    // Like mDeclaredResources, two 64-bit words cover 128 resource registers.
    uint64_t mComparisonSampled[2] = {};
};

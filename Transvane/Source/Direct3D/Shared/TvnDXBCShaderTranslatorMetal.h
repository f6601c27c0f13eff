#pragma once

#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include <d3dcommon.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CMetalReflection;
class TvnD3D1xShaderVariantKey;

namespace Vodir3D
{
enum class Format : uint32_t;
}

// The Metal Shading Language backend: walks the DXBC instructions, hands each to its opcode handler, and
// assembles one Metal source text with its binding indices recorded in the job's CMetalReflection.
//
// Opcode handlers are reached through one dispatch table (`GetDispatchTable`); opcodes whose handler is not
// part of this build print an "Untranslated: " line and fail the translation.
class TvnDXBCShaderTranslatorMetal : public TvnDXBCShaderTranslator
{
  public:
    using Handler = void (TvnDXBCShaderTranslatorMetal::*)();

    // What the backend reads of the Metal device: its feature word, the thread-group memory and the number of
    // texture indices. Taken from a Metal device; other devices give no features.
    struct MetalDeviceFacts
    {
        uint64_t features = 0;
        uint32_t threadGroupMemory = 16384;
        uint32_t textureIndexCount = 128;
    };

    // Orders structure members by register number, then by their letters (o2 < o10, o01 < o1, clipDistance < o0).
    struct registerStringCompare
    {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const;
        bool operator()(const std::pair<std::string, std::string>& a,
                        const std::pair<std::string, std::string>& b) const
        {
            return (*this)(a.first, b.first);
        }
    };
    using MemberMap = std::map<std::string, std::string, registerStringCompare>;

    // Per-register facts of the indexable temporaries and the shared memory.
    struct IndexableTemp
    {
        uint32_t count = 0;
        uint8_t widest = 0;
    };
    struct SharedMemory
    {
        uint32_t bytes = 0;
        uint32_t stride = 0;
        uint32_t count = 0;
        uint32_t words = 0;
    };

    static constexpr unsigned kSignatureRegisters = 32;
    static constexpr unsigned kSizeMarkResources = 128;
    static constexpr unsigned kSizeMarkViews = 64;
    static constexpr unsigned kSizeMarkConstantBuffers = 16;
    static constexpr uint32_t kNoRegister = 0xFFFFFFFFu;

    explicit TvnDXBCShaderTranslatorMetal(TvnDXBCShaderTranslation& job);
    ~TvnDXBCShaderTranslatorMetal() override;

    void Prepass() override;
    void Translate() override;
    bool UseVertexPulling() const override { return false; }
    void SetCurrentPhase(TvnShaderPhase phase) override;
    std::string GetRegularOperandString(const unsigned int* tokens, TvnOperandUsage usage,
                                        TvnOperandApplyModifiersOption apply, TvnOperandRelativeOption relative,
                                        uint32_t returnType) override;
    std::string GetRegularOperandString(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage,
                                        TvnOperandApplyModifiersOption apply, TvnOperandRelativeOption relative,
                                        uint32_t returnType, unsigned char* count) override;
    std::string GetCastForSize(TvnOperandType type, unsigned char count,
                               TvnOperandMinPrecision precision) const override;
    TvnOperandType GetOperandType(unsigned int opcodeToken, unsigned int position) const override;
    D3D_REGISTER_COMPONENT_TYPE GetOperandComponentType(const TvnDXBCShaderOperand& operand) const override;
    D3D_REGISTER_COMPONENT_TYPE GetTypelessRegisterComponentType() const override;
    void AddDestinationModifiers(TvnOperandType type, TvnOperandMinPrecision precision) override;

    // The registry value "UseCorrectRegisterType", read once per process; reading again replaces the value.
    static bool ReadRegisterTypeSetting();

    // ---- Pass ----
    void Prepass_Opcode_SAMPLE_C();
    void CloseCurrentPhase();
    std::string& BuildTranslation();
    // The handler table by opcode (0 to 190); opcodes past it are untranslated.
    static const std::vector<Handler>& GetDispatchTable();

    // ---- Operand text ----
    std::string GetRegularOperandString(unsigned int position, const TvnDXBCShaderOperand& operand,
                                        TvnOperandUsage usage, TvnOperandApplyModifiersOption apply,
                                        TvnOperandRelativeOption relative, uint32_t returnType,
                                        unsigned char* count);
    void AddDestinationModifiers(TvnOperandType type, const TvnDXBCShaderOperand& destination,
                                 TvnOperandMinPrecision precision);
    // Brackets flag (byte 0), first printed index position (byte 1) and index bias (byte 2).
    uint32_t GetOperandName(const TvnDXBCShaderOperand& operand, std::string& name, unsigned char usedMask);
    unsigned char GetOperandUsedComponentMask(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage) const;
    std::string GetFloatRegisterString(const TvnDXBCShaderOperand& operand, unsigned char count) const;
    std::string GetIntRegisterString(const TvnDXBCShaderOperand& operand, unsigned char count) const;
    std::string GetUIntRegisterString(const TvnDXBCShaderOperand& operand, unsigned char count) const;
    std::string ResolveNegationAndBitCasting(const TvnDXBCShaderOperand& operand,
                                             TvnOperandApplyModifiersOption apply, std::string& text,
                                             TvnOperandUsage usage, TvnOperandType type, unsigned char count,
                                             bool castLiteral);
    static const char* GetUnpackFunctionForBufferTexture(Vodir3D::Format format);
    static const char* GetPackFunctionForBufferTexture(Vodir3D::Format format);
    static const char* GetElementTypeForBufferTexture(Vodir3D::Format format);

    // ---- Stage registers ----
    void DeclareInputRegister(const TvnDXBCShaderOperand& operand, const std::string& attribute, bool builtIn,
                              unsigned char mask, D3D_REGISTER_COMPONENT_TYPE componentType, unsigned int count,
                              const std::string& name, D3D_MIN_PRECISION minPrecision);
    void DeclareInputRegister(const TvnDXBCShaderOperand& operand, const std::string& attribute, bool builtIn,
                              unsigned char mask, D3D_REGISTER_COMPONENT_TYPE componentType, unsigned int count,
                              const std::string& name, const std::string& typeText, const std::string& varyingName);
    void DeclareOutputRegister(const TvnDXBCShaderOperand& operand, unsigned int reg, const std::string& attribute,
                               bool builtIn, unsigned char mask, D3D_REGISTER_COMPONENT_TYPE componentType,
                               unsigned int count, const std::string& name, D3D_MIN_PRECISION minPrecision);
    void DeclareOutputRegister(const TvnDXBCShaderOperand& operand, unsigned int reg, const std::string& attribute,
                               bool builtIn, unsigned char mask, D3D_REGISTER_COMPONENT_TYPE componentType,
                               unsigned int count, const std::string& name, const std::string& typeText,
                               const std::string& varyingName);
    std::string GetRegisterTypeText(D3D_REGISTER_COMPONENT_TYPE type, unsigned count, unsigned minPrecision) const;

    // ---- Declarations ----
    void Opcode_DCL_CONSTANT_BUFFER_MTL();
    void Opcode_DCL_INDEX_RANGE_MTL();
    void Opcode_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY_MTL();
    void Opcode_DCL_GS_INPUT_PRIMITIVE_MTL();
    void Opcode_DCL_INPUT_MTL();
    void Opcode_DCL_INPUT_SGV_MTL();
    void Opcode_DCL_INPUT_SIV_MTL();
    void Opcode_DCL_INPUT_PS_MTL();
    void Opcode_DCL_INPUT_PS_SGV_MTL();
    void Opcode_DCL_INPUT_PS_SIV_MTL();
    void Opcode_DCL_OUTPUT_MTL();
    void Opcode_DCL_OUTPUT_SIV_MTL();
    void Opcode_DCL_TEMPS_MTL();
    void Opcode_DCL_INDEXABLE_TEMP_MTL();
    void Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_RAW_MTL();
    void Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_STRUCTURED_MTL();
    void Opcode_EMITTHENCUT_MTL();
    void Opcode_EMIT_STREAM_MTL();
    void Opcode_CUT_STREAM_MTL();

    // ---- Opcodes handled by the pass itself ----
    void Opcode_Untranslated();
    void Opcode_Nothing() {}
    void Opcode_CUT_MTL();
    void Opcode_EMIT_MTL();
    void Opcode_CUSTOMDATA_MTL();
    void Opcode_DCL_MAXOUT_MTL();
    void Opcode_DCL_GLOBAL_FLAGS_MTL();
    void Opcode_DCL_THREAD_GROUP_MTL();
    void Opcode_DCL_STREAM_MTL();
    void Opcode_DCL_TESS_PARTITIONING_MTL();
    void Opcode_DCL_TESS_OUTPUT_PRIMITIVE_MTL();
    void Opcode_BFE_MTL();
    void Opcode_BFI_MTL();

    // ---- Arithmetic, conversion and flow ----
    void Opcode_Binary_MTL();
    void Opcode_Binary_2_Dest_MTL();
    void Opcode_1_Operand_MTL();
    void Opcode_2_Operand_MTL();
    void Opcode_MINMAX_MTL();
    void Opcode_xMAD_MTL();
    void Opcode_FIRSTBIT_MTL();
    void Opcode_DIV_MTL();
    void Opcode_MOVC_MTL();
    void Opcode_SWAPC_MTL();
    void Opcode_F32TOF16_MTL();
    void Opcode_F16TOF32_MTL();
    void Opcode_DISCARD_MTL();
    void Opcode_RET_MTL();
    void Opcode_RETC_MTL();
    void Opcode_SYNC_MTL();
    void Opcode_DCL_TESS_DOMAIN_MTL();

    // ---- Textures ----
    void Opcode_LD_MTL();
    void Opcode_SAMPLE_MTL();
    void Opcode_RESINFO_MTL();
    void Opcode_SAMPLE_POS_MTL();
    void Opcode_SAMPLE_INFO_MTL();

    // ---- Buffers, unordered-access views and atomics ----
    void Opcode_LD_UAV_TYPED_MTL();
    void Opcode_STORE_UAV_TYPED_MTL();
    void Opcode_LD_RAW_MTL();
    void Opcode_STORE_RAW_MTL();
    void Opcode_LD_STRUCTURED_MTL();
    void Opcode_STORE_STRUCTURED_MTL();
    void Opcode_Atomic_MTL();
    void Opcode_Atomic_Counter_MTL();
    void Opcode_Bufinfo_MTL();

    // ---- Binding indices and arguments ----
    void AssignArgumentLocations();
    void DeclareResourceArguments();
    void DeclareTextureResource(unsigned int index, const TvnDXBCResourceInfo& info, uint32_t access, bool sampled,
                                bool depth, const std::string& elementType, const std::string& identifier);
    void DeclareBufferResource(unsigned int index, const TvnDXBCResourceInfo& info, uint32_t access,
                               const std::string& elementType, const std::string& identifier);
    // The number of buffer indices left for registers; 0 or less when the inputs take them all.
    int GetBufferIndexCount() const;

    // ---- Assembly ----
    void AddPixelEpilog();
    void AddClipDistances();
    void AddProlog(std::string& text);
    void AddDeclarations(std::string& text);
    void AddTvnUniformsDeclarations(std::string& text);
    void AddFunctionHeader(std::string& text);
    void AddLocals(std::string& text);
    void AddComparisonSamplers();
    void AddLayeredViewportTest(std::string& text);
    // The emulated stages: hull kernels, the automatic control-point phase and the geometry pass-through.
    void AddHullBody();
    void AddAutomaticControlPointPhase();
    void AddPostGSFunction(std::string& text);
    // The parameters, early return and thread-group size of a kernel that runs a vertex, hull or geometry
    // shader; the hull's control-point memory.
    void AddComputeKernelParts();
    // The geometry kernel's vertex-input and indirect-argument structures; a vertex kernel's output index.
    void AddStageDeclarations(std::string& text);
    // The geometry kernel's input vertex index and output stream.
    void AddGeometryLocals();
    // Whether geometry output appends through the shared vertex counter.
    bool UsesGeometryCounter() const;

    // ---- State for handlers and tests ----
    CMetalReflection& GetMetalReflection() const { return *mMetalReflection; }
    const TvnD3D1xShaderVariantKey& GetKey() const { return *mKey; }
    const MetalDeviceFacts& GetMetalFacts() const { return mMetalFacts; }
    void SetMetalFacts(const MetalDeviceFacts& facts) { mMetalFacts = facts; }
    bool HasMetalFeature(unsigned bit) const { return bit < 64 && (mMetalFacts.features >> bit & 1) != 0; }
    bool HasCap(unsigned bit) const;
    bool HasDriverBug(unsigned bit) const;
    bool IsComputeLike() const;
    const char* GetStageInputName() const;
    const char* GetStageOutputName() const;
    void AddPrologLine(const std::string& line) { mProlog += "\t" + line + "\n"; }

    const std::list<std::string>& GetArguments() const { return mArguments; }
    const MemberMap& GetStageInputs() const { return mStageInputs; }
    const MemberMap& GetStageOutputs() const { return mStageOutputs; }
    const MemberMap& GetPatchInputs() const { return mPatchInputs; }
    const MemberMap& GetPatchOutputs() const { return mPatchOutputs; }
    const MemberMap& GetGeometryVertexInputs() const { return mGeometryVertexInputs; }
    const std::string& GetPrologText() const { return mProlog; }
    const std::map<unsigned, IndexableTemp>& GetIndexableTemps() const { return mIndexables; }
    uint8_t GetSamplingFlags(unsigned reg) const { return reg < kSizeMarkResources ? mSamplingFlags[reg] : 0; }
    bool UsesBaseVertex() const { return mUsesBaseVertex; }
    bool UsesBaseInstance() const { return mUsesBaseInstance; }
    bool UsesRenderTargetArrayIndex() const { return mUsesRenderTargetArrayIndex; }
    bool IsLayerPassedAsVarying() const { return mLayerAsVarying; }
    uint32_t GetGSMaxOutputVertexCount() const { return mGSMaxOutputVertexCount; }
    uint32_t GetGeometryVertexStep() const { return mGeometryVertexStep; }
    uint32_t GetGeometryVerticesPerPrimitive() const { return mGeometryVerticesPerPrimitive; }

  protected:
    // An operand of the current instruction with its position (0 the first).
    struct InstructionOperand
    {
        TvnDXBCShaderOperand operand;
        unsigned position = 0;
        bool valid = false;
    };
    // The operand under the cursor; the cursor then moves past it.
    InstructionOperand ReadOperand();
    // Parses the operand under the cursor as the destination (usage 2 or 3) and moves past it.
    InstructionOperand ReadDestination(TvnOperandUsage usage = kUsageDestination);
    std::string Text(const InstructionOperand& op, TvnOperandUsage usage,
                     TvnOperandApplyModifiersOption apply = kModifiersAfterCast,
                     TvnOperandRelativeOption relative = kOrdinaryOperand, uint32_t returnType = 9,
                     unsigned char* count = nullptr);
    // The return lines of ret, shared by retc.
    void AddReturnLines();
    // Closes a bounds block with the else branch that assigns zeros of the destination's type and count.
    void CloseBoundsBlockWithZeros(TvnOperandType type);
    // Coordinate usage and count of a resource dimension.
    static void GetCoordinateUsage(uint32_t reg, uint32_t dimension, TvnOperandUsage& usage, unsigned& count);
    std::string GetResourceIdentifier(uint32_t operandType, uint32_t reg) const;
    SharedMemory& GetSharedMemoryRecord(uint32_t reg) { return mSharedMemoryRecords[reg]; }
    void MarkSizeByKind(uint32_t operandType, uint32_t reg);
    void MarkSizeResource(unsigned reg);
    void MarkSizeView(unsigned reg);
    void MarkSizeConstantBuffer(unsigned slot);
    // The signature element of a register, or float with full precision when there is none.
    _TVNXD3D_SIGNATURE_PARAMETER_DESC GetElement(uint32_t reg, uint8_t mask, bool output, bool patch) const;
    // The operand at position `index` of the current instruction; false (and the walk failed) past its end.
    bool GetOperand(unsigned index, TvnDXBCShaderOperand& operand, uint32_t* after = nullptr)
    {
        return GetInstructionOperand(index, operand, after);
    }
    const unsigned int* GetInstructionEnd() const { return GetCurrentOpcodePtr() + GetCurrentInstructionLength(); }
    // The relative operand of index `dimension`, decoded within the instruction; false when there is none.
    bool GetRelativeIndexOperand(const TvnDXBCShaderOperand& operand, unsigned dimension,
                                 TvnDXBCShaderOperand& relative) const;
    bool MarkDeclaredRegister(uint32_t reg);
    bool IsDeclaredRegister(uint32_t reg) const { return reg < kSignatureRegisters && mDeclaredRegisters[reg]; }
    void FailTranslation() { mJob.SetFailed(); }
    bool TryAssignSpecial(bool (CMetalReflection::*assign)(unsigned), unsigned first);

    std::unique_ptr<CMetalReflection> mOwnMetalReflection;
    CMetalReflection* mMetalReflection = nullptr;
    std::unique_ptr<TvnD3D1xShaderVariantKey> mOwnKey;
    const TvnD3D1xShaderVariantKey* mKey = nullptr;
    MetalDeviceFacts mMetalFacts;

    std::list<std::string> mArguments;
    MemberMap mStageInputs;
    MemberMap mStageOutputs;
    MemberMap mPatchInputs;
    MemberMap mPatchOutputs;
    MemberMap mGeometryVertexInputs;
    std::string mProlog;
    bool mDeclaredRegisters[kSignatureRegisters] = {};
    uint32_t mPositionRegister = kNoRegister;
    uint32_t mArrayIndexRegister = kNoRegister;
    bool mPositionInInput = false;
    bool mArrayIndexInInput = false;
    bool mUsesDomainLocation = false;
    bool mUsesVertexId = false;
    bool mUsesInstanceId = false;
    bool mUsesBaseVertex = false;
    bool mUsesBaseInstance = false;
    bool mUniformsNeeded = false;
    bool mOutputControlPointsOffset = false;
    bool mControlPointPhaseInputOffset = false;
    bool mForkJoinPhaseInputOffset = false;
    bool mTessFactorsUsed = false;
    bool mWritesPosition = false;
    bool mHasColorOutputs = false;
    bool mHullControlPointOutputsDeclared = false;
    bool mUsesRenderTargetArrayIndex = false;
    bool mLayerAsVarying = false;
    bool mBoundsCheckedConstantBuffers[kSizeMarkConstantBuffers] = {};
    std::vector<std::pair<std::string, uint8_t>> mClipDistances;
    bool mSizeMarks[kSizeMarkResources + kSizeMarkViews + kSizeMarkConstantBuffers] = {};
    uint8_t mICBComponents = 0;
    uint32_t mICBVectors = 0;
    const unsigned int* mICBData = nullptr;
    uint32_t mSharedMemoryBytes = 0;
    std::vector<std::pair<uint32_t, uint32_t>> mTexelSizeRequests;
    uint32_t mGeometryVertexStep = 1;
    uint32_t mGeometryVerticesPerPrimitive = 1;
    uint8_t mSamplingFlags[kSizeMarkResources] = {};
    uint32_t mGlobalFlags = 0;
    uint32_t mGSMaxOutputVertexCount = 0;
    uint32_t mGSOutputTopology = 0;
    uint32_t mGSInputPrimitive = 0;
    std::map<unsigned, IndexableTemp> mIndexables;
    std::map<unsigned, SharedMemory> mSharedMemoryRecords;
};

#pragma once

#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include <d3dcommon.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class COpenGLReflection;
class TvnD3D1xShaderVariantKey;
class CVulkanReflection;
class TvnNVNReflection;

// The GLSL backend: walks the DXBC instructions, hands each to its opcode handler and assembles one GLSL
// program in the flavour of the device's API (1 desktop GL, 2 GLES, 8 Vulkan, 16 NVN). Bindings go to the
// job's COpenGLReflection (GL, GLES) or CVulkanReflection (Vulkan).
//
// Opcodes whose handler is not part of this build print an "Untranslated: " line and fail the translation.
class TvnDXBCShaderTranslatorGLSL : public TvnDXBCShaderTranslator
{
  public:
    using Handler = void (TvnDXBCShaderTranslatorGLSL::*)();

    static constexpr uint32_t kAPIOpenGL = 1;
    static constexpr uint32_t kAPIOpenGLES = 2;
    static constexpr uint32_t kAPIVulkan = 8;
    static constexpr uint32_t kAPINVN = 16;

    // Name, skip count and register base of a varying record, passed to the operand text.
    struct VaryingDetails
    {
        uint32_t skip = 0;
        uint32_t base = 0;
    };

    explicit TvnDXBCShaderTranslatorGLSL(TvnDXBCShaderTranslation& job);
    ~TvnDXBCShaderTranslatorGLSL() override;

    void Prepass() override;
    void Translate() override;
    void SetCurrentPhase(TvnShaderPhase phase) override;
    std::string GetRegularOperandString(const unsigned int* tokens, TvnOperandUsage usage,
                                        TvnOperandApplyModifiersOption apply, TvnOperandRelativeOption relative,
                                        uint32_t returnType) override;
    std::string GetRegularOperandString(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage,
                                        TvnOperandApplyModifiersOption apply, TvnOperandRelativeOption relative,
                                        uint32_t returnType, unsigned char* count) override;
    std::string GetCastForSize(TvnOperandType type, unsigned char count,
                               TvnOperandMinPrecision precision) const override;
    TvnOperandType GetOperandType(unsigned int opcodeToken, unsigned int operandIndex) const override;
    D3D_REGISTER_COMPONENT_TYPE GetOperandComponentType(const TvnDXBCShaderOperand& operand) const override;
    D3D_REGISTER_COMPONENT_TYPE GetTypelessRegisterComponentType() const override;
    void AddDestinationModifiers(TvnOperandType type, TvnOperandMinPrecision precision) override;

    // ---- Flavour ----
    uint32_t GetAPI() const { return mAPI; }
    bool IsVulkan() const { return mAPI == kAPIVulkan; }
    bool IsNVN() const { return mAPI == kAPINVN; }
    bool IsVulkanOrNVN() const { return IsVulkan() || IsNVN(); }
    bool IsGLES() const { return mAPI == kAPIOpenGLES; }
    uint32_t GetGLSLVersion() const { return mGLSLVersion; }
    bool HasCap(unsigned bit) const;
    bool HasDriverBug(unsigned bit) const;
    bool UsesStorageBufferResources() const { return mStorageBufferResources; }
    // Whether the profile has interface blocks: desktop GL, OpenGL ES 3.20, and the geometry and tessellation
    // stages of OpenGL ES 3.10, whose extensions bring them.
    bool HasInterfaceBlocks() const;
    // Whether vertex outputs and fragment inputs may carry a location: all but OpenGL ES 3.00.
    bool HasVaryingLocations() const { return !IsGLES() || mGLSLVersion >= 310; }
    // Whether the profile has sampler (and image) types of a resource dimension.
    bool HasSamplerDimension(uint32_t dimension, bool image) const;

    // The registry values "UseCorrectRegisterType" (absent means true) and "CheckForNaN" (absent means
    // false), read once per process; reading again replaces the value.
    static bool ReadRegisterTypeSetting();
    static bool ReadCheckForNaNSetting();

    // ---- Pass ----
    void Prepass_DCL_CONSTANT_BUFFER_GLSL();
    void Prepass_DCL_INPUT_PS_GLSL();
    void Prepass_CUSTOMDATA_GLSL();
    void CloseCurrentPhase();
    void InitializeReflection();
    std::string& BuildTranslation();
    // The handler table by opcode (0 to 235); opcodes past it are untranslated.
    static const std::vector<Handler>& GetDispatchTable();

    // ---- Lines ----
    void AddOpcodeLine(OpcodeSkipMode mode);
    void AddLineIfFeatureAvailable(const std::string& line, unsigned cap, OpcodeSkipMode mode);
    void AddLineToPhaseIfFeatureAvailable(const std::string& line, unsigned cap, TvnShaderPhase phase, bool indent,
                                          OpcodeSkipMode mode);
    void AddOpcodeLineIfFeatureAvailable(unsigned cap, OpcodeSkipMode mode);
    void InsertInitialiseLine(const std::string& line) { mInitialiseBody += "\t" + line + "\n"; }
    void InsertEpilogLine(const std::string& line) { mEpilogLines += "\t" + line + "\n"; }
    // Records a varying named "v" (inputs) or "o" (outputs) by its register. OpenGL ES 3.00 links the vertex
    // outputs to the fragment inputs by name, so there both sides take "tvn_vary" (or "real_tvn_vary" for an
    // emulated noperspective varying) and the register.
    void AddVarying(const TvnDXBCShaderOperand& operand, D3D_REGISTER_COMPONENT_TYPE type, bool emulated = false);

    // ---- Prolog and position fix-up ----
    std::string BuildGLSLProlog() const;
    void AddPosFixupMappings();
    void AddVertexEpilog();
    void AddPixelEpilog();
    // The "CheckForNaN" value, read on first use.
    static bool ReadCheckForNaNOnce();

    // ---- Uniforms ----
    // Declares the constant buffers recorded by the prepass, in register order.
    void AddGLSLUniformBuffers();
    // A translator uniform: a push constant on Vulkan (the job fails when the stage's range is full), a plain
    // uniform on GL and GLES, nothing on NVN.
    void AddTvnUniform(const std::string& type, unsigned int size, const std::string& name);
    void AddGLSamplers();
    void AddVulkanSamplers();
    void AddNVNSamplers();
    void AddUAVDeclarations();
    void AddAtomicCounterDeclarations();
    std::string GetSamplerTypeString(uint32_t dimension, uint32_t returnType, int samplerSlot) const;
    std::string GetResourceTypeString(uint32_t dimension, uint32_t returnType) const;
    // The dimension a resource slot is declared with: its own, or the non-array form the variant forces.
    uint32_t GetDeclaredDimension(unsigned slot) const;

    // ---- Operand text ----
    bool GetOperandName(const TvnDXBCShaderOperand& operand, std::string& name, VaryingDetails& details);
    std::string GetIntRegisterString(const TvnDXBCShaderOperand& operand, unsigned char count) const;
    std::string GetUIntRegisterString(const TvnDXBCShaderOperand& operand, unsigned char count) const;
    std::string GetFloatRegisterString(const TvnDXBCShaderOperand& operand) const;
    std::string ResolveNegationAndBitCasting(const TvnDXBCShaderOperand& operand, TvnOperandApplyModifiersOption apply,
                                             std::string& text, TvnOperandUsage usage, TvnOperandType type,
                                             unsigned char count);

    // ---- Input and output declarations ----
    static constexpr const char* kVertexIDOffsetUniform = "tvn_VertexID_offset";
    static constexpr const char* kInstanceIDOffsetUniform = "tvn_InstanceID_offset";
    std::string GetInterpolationString(uint32_t mode) const;
    std::string GetVaryingInstanceName(const TvnDXBCShaderOperand& operand);
    const std::map<uint32_t, std::vector<uint8_t>>& GetInputComponentStarts() const { return mInputComponentStarts; }
    const std::map<uint32_t, std::vector<uint8_t>>& GetOutputComponentStarts() const { return mOutputComponentStarts; }

    // ---- Textures and samplers ----
    // The texture's name (Vulkan: a sampler constructor over the texture and the sampler); on GL the name of
    // the combined-sampler record of the pair, created on first use. samplerSlot -1: read without a sampler.
    std::string GetResourceOperandString(unsigned resourceSlot, int samplerSlot);
    unsigned GetTexCoordSize(unsigned resourceSlot) const;
    // The emulated comparison's name ("LESS", "GREATERLinear", ...) or empty.
    std::string GetComparisonFunctionEmulationSuffix(uint32_t function, int samplerSlot);
    // One instruction per component: prefix + "vec<n>(" + before + component + after, ... + ")" + mask.
    void Opcode_1_Operand_split_GLSL(const char* vectorPrefix, const char* before, const char* after);
    uint32_t GetHalfTexelSamplerMask() const { return mHalfTexelSamplerMask; }

    // ---- Temporaries, buffers and stage declarations ----
    struct ConstantBufferDCLEntry
    {
        uint32_t reg = 0;
        const unsigned int* tokens = nullptr;
        uint32_t tokenIndex = 0;
    };
    // Thread-group shared memory: raw byte size, or structure stride and count.
    struct SharedMemoryInfo
    {
        uint32_t size = 0;
        uint32_t stride = 0;
        uint32_t count = 0;
    };
    static bool UniformBufferDCLEntriesSortID(const ConstantBufferDCLEntry& a, const ConstantBufferDCLEntry& b)
    {
        return a.reg < b.reg;
    }
    void Opcode_DCL_INDEXABLE_TEMP_GLSL();
    void Opcode_DCL_INDEX_RANGE_GLSL();
    void Opcode_DCL_CONSTANT_BUFFER_GLSL();
    void Opcode_CUSTOMDATA_GLSL();
    void Opcode_DCL_GLOBAL_FLAGS_GLSL();
    void Opcode_DCL_TESS_DOMAIN_GLSL();
    void Opcode_DCL_CONTROL_POINT_COUNT_GLSL();
    void Opcode_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY_GLSL();
    void Opcode_DCL_GS_INPUT_PRIMITIVE_GLSL();
    void Opcode_DCL_STREAM_GLSL();
    void Opcode_DCL_THREAD_GROUP_GLSL();
    void Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_RAW_GLSL();
    void Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_STRUCTURED_GLSL();
    uint32_t GetGlobalFlags() const { return mGlobalFlags; }
    bool HasMultipleStreams() const { return mMultipleStreams; }
    uint32_t GetPatchConstantRegisterCount() const { return mPatchConstantRegisterCount; }
    const std::map<uint32_t, SharedMemoryInfo>& GetSharedMemoryTable() const { return mSharedMemoryTable; }
    // x# register to (component count, element count).
    const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& GetIndexableTempTable() const
    {
        return mIndexableTempTable;
    }

    // ---- Arithmetic, conversion and flow ----
    void Opcode_Binary_GLSL();
    void Opcode_1_Operand_GLSL();
    void Opcode_2_Operand_GLSL();
    void Opcode_MINMAX_GLSL();
    void Opcode_xMAD_GLSL();
    void Opcode_DIV_GLSL();
    void Opcode_UDIV_GLSL();
    void Opcode_MOV_GLSL();
    void Opcode_MOVC_GLSL();
    void Opcode_SWAPC_GLSL();
    void Opcode_FIRSTBIT_GLSL();
    void Opcode_F32TOF16_GLSL();
    void Opcode_F16TOF32_GLSL();
    void Opcode_DISCARD_GLSL();
    void Opcode_RETC_GLSL();
    void Opcode_NoOperands();
    void Opcode_xSTREAM_GLSL();

    // ---- Textures ----
    void Opcode_SAMPLE_GLSL();
    void Opcode_RESINFO_GLSL();
    void Opcode_SAMPLE_POS_GLSL();
    void Opcode_SAMPLE_INFO_GLSL();

    // ---- Buffers, views and atomics ----
    void Opcode_LD_UAV_TYPED_GLSL();
    void Opcode_STORE_UAV_TYPED_GLSL();
    void Opcode_LD_RAW_GLSL();
    void Opcode_STORE_RAW_GLSL();
    void Opcode_LD_STRUCTURED_GLSL();
    void Opcode_STORE_STRUCTURED_GLSL();
    void Opcode_SYNC_GLSL();
    void Opcode_BUFINFO_GLSL();
    void Opcode_Atomic_GLSL();
    void Opcode_Atomic_Counter_GLSL();

    // ---- Tessellation ----
    void AddHullShaderVaryings();
    void AddDomainShaderInputVaryings();
    void AddPatchVaryings(unsigned int firstLocation);
    void AddAutomaticControlPointPhase();
    void Add2DIndexedInputVaryingFunction();
    void AddHullShaderMain();

    // ---- Read access for tests ----
    const std::string& GetFunctionsText() const { return mGLSLText; }
    const std::string& GetPrologTail() const { return mPrologTail; }
    COpenGLReflection* GetGLReflection() const { return mGLReflection; }
    CVulkanReflection* GetVulkanReflection() const { return mVulkanReflection; }
    TvnNVNReflection* GetNVNReflection() const { return mNVNReflection; }

  protected:
    void FailTranslation() { mJob.SetFailed(); }
    // Fails the translation for a feature the profile lacks, leaving "/* GL FEATURE UNAVAILABLE: <feature> */"
    // where it stands.
    void FailTranslation(const std::string& feature);
    // Operand `index` of the current instruction (0 the first): puts the cursor on it, or fails the walk.
    bool SeekOperand(unsigned index);
    TvnDXBCShaderOperand OperandAt(unsigned index);
    std::string OperandText(unsigned index, TvnOperandUsage usage,
                            TvnOperandApplyModifiersOption apply = kModifiersAfterCast, uint32_t returnType = 9);
    // Parses operand `index` as the destination (usage 2, its text becomes the destination text) or the
    // second destination (usage 3).
    bool ParseDestinationAt(unsigned index, TvnOperandUsage usage = kUsageDestination);
    std::string DestinationMaskText(const TvnDXBCShaderOperand& destination) const;
    const unsigned int* GetInstructionEnd() const { return GetCurrentOpcodePtr() + GetCurrentInstructionLength(); }
    bool GetRelativeIndexOperand(const TvnDXBCShaderOperand& operand, unsigned dimension,
                                 TvnDXBCShaderOperand& relative) const;
    // The view's declared return type of component x; false, with the job failed, for an undeclared view.
    bool GetViewReturnType(const TvnDXBCShaderOperand& operand, uint32_t& returnType) const;
    const TvnD3D1xShaderVariantKey* GetVariantKey() const;
    bool IsForcedNonArray(unsigned slot) const;
    bool IsColorComparisonEmulated(int sampler) const;

    // ---- Opcodes handled by the pass ----
    void Opcode_Untranslated();
    void Opcode_Nothing() {}
    void Opcode_BFE_GLSL();
    void Opcode_BFI_GLSL();
    void Opcode_DCL_MAXOUT_GLSL();
    // A plain return; the epilog calls come with the flow handlers.
    void Opcode_RET_GLSL();
    void Opcode_DCL_TEMPS_GLSL();
    void Opcode_DCL_INPUT_GLSL();
    void Opcode_DCL_INPUT_SGV_GLSL();
    void Opcode_DCL_INPUT_SIV_GLSL();
    void Opcode_DCL_INPUT_PS_GLSL();
    void Opcode_DCL_INPUT_PS_SIV_GLSL();
    void Opcode_DCL_INPUT_PS_SGV_GLSL();
    void Opcode_DCL_OUTPUT_GLSL();
    void Opcode_DCL_OUTPUT_SIV_GLSL();
    std::string GetVaryingTypeText(bool found, const _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc, bool mixed,
                                   uint8_t mask) const;
    std::string GetRegisterName(const TvnDXBCShaderOperand& operand);
    bool InDeclaredIndexRange(const TvnDXBCShaderOperand& operand) const;
    unsigned FirstUsedComponent(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage) const;
    void RecordDeclared(VaryingSet& set, const TvnDXBCShaderOperand& operand, uint32_t reg,
                        D3D_REGISTER_COMPONENT_TYPE type);

    uint32_t mAPI = 0;
    uint32_t mGLSLVersion = 0;
    COpenGLReflection* mGLReflection = nullptr;
    CVulkanReflection* mVulkanReflection = nullptr;
    TvnNVNReflection* mNVNReflection = nullptr;

    uint32_t mPositionInputRegisters[32] = {};
    uint32_t mConstantBufferDeclarationTotal = 0;
    uint32_t mPatchConstantRegisterCount = 0;
    std::string mPrologTail;
    std::string mEpilogLines;
    std::string mPushConstantBody;
    uint8_t mIndexedInputMarks[10] = {};
    bool mInputPositionUsed = false;
    bool mOutputPositionFixup = false;
    bool mInputClipDistancesUsed = false;
    std::vector<std::string> mClipDistanceSources;
    std::string mInitialiseBody;
    bool mStorageBufferResources = false;
    uint32_t mHalfTexelSamplerMask = 0;

    bool mSplitIndexableTemps = false;
    bool mPixelEpilogNeeded = false;
    bool mVertexEpilogNeeded = false;
    bool mSaturateUsed = false;
    bool mUniformBuffersAdded = false;
    bool mLayerWritten = false;
    bool mDeclaredInputs[32] = {};
    bool mDeclaredOutputs[32] = {};
    std::map<uint32_t, std::vector<uint8_t>> mInputComponentStarts;
    std::map<uint32_t, std::vector<uint8_t>> mOutputComponentStarts;
    std::vector<std::string> mIDOffsetUniforms;
    uint32_t mTempCount = 0;

    // Declarations of temporaries, buffers and stages.
    std::vector<ConstantBufferDCLEntry> mConstantBufferEntries;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> mIndexableTempTable;
    std::map<uint32_t, SharedMemoryInfo> mSharedMemoryTable;
    uint32_t mGlobalFlags = 0;
    bool mMultipleStreams = false;
    bool mDiscardDeclared = false;
    bool mControlPointBarrier = false;
    bool mForkBarrier = false;
    bool m2DIndexedInputFunction = false;
    bool mPositionWDeclared = false;
    // Vectors of the declared immediate constant buffer; 0 when none is declared.
    uint32_t mImmediateConstantBufferVectors = 0;
};

// The GLSL type-name suffix of a declared resource dimension ("2D", "CubeArray", ...); empty for unknown ones.
std::string ResourceDimensionToGLSLTypeSuffix(uint32_t dimension, const Vodir3DDevice& device);

namespace TvnDXBCGLSLHelperTexts
{
extern const char* const kFunctionBitfieldExtract;
extern const char* const kFunctionBitfieldExtractBuiltIn;
extern const char* const kFunctionBfe;
extern const char* const kFunctionBitfieldInsert;
extern const char* const kFunctionBfi;
extern const char* const kFunctionSaturate;
extern const char* const kFunctionRcp;
extern const char* const kFunctionMovc;
extern const char* const kFunctionMovcMix;
extern const char* const kFunctionFindMSBRev;
extern const char* const kFunctionF16ToF32;
extern const char* const kFunctionF32ToF16;
extern const char* const kFunctionSwapc;
extern const char* const kFunctionQuadDiscard;
extern const char* const kFunctionUDiv;
extern const char* const kCubeCoordsTo2DArrayCoords;
extern const char* const kTextureCubemapLookup;
extern const char* const kTextureCubemapLookupBias;
extern const char* const kTextureLodCubemapLookup;
extern const char* const kTextureGatherCubemapLookup;
extern const char* const kEmulateTextureComparison;
extern const char* const kEmulateTextureOffsetComparison;
extern const char* const kEmulateTextureLodComparison;
extern const char* const kEmulateTextureLodOffsetComparison;
extern const char* const kEmulateTextureGatherComparison;
extern const char* const kEmulateTextureGatherOffsetComparison;
extern const char* const kTexGatherApprox2D;
extern const char* const kTexGatherApprox2DArray;
extern const char* const kTexGatherOffsetApprox2D;
extern const char* const kTexGatherApprox2DNoComp;
extern const char* const kTexGatherOffsetApprox2DNoComp;
extern const char* const kGetSamplePosition;
} // namespace TvnDXBCGLSLHelperTexts

#pragma once

#include <d3dcommon.h>

#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Direct3D/Shared/TvnDXBC.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslation.h"

#include <cstdarg>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class Vodir3DDevice;

// The language-independent base of the DXBC backends: the cursor over the token stream, the hints, the
// declarations collected by the prepass, the text of each shader phase, the helper functions, the formatter
// and the varying registry. A backend walks the tokens, calls the core and assembles the phase texts.
//
// The token stream is outside data: every instruction must lie whole inside the stream and every operand
// inside its instruction; anything else marks the job failed and stops the walk.
class TvnDXBCShaderTranslator
{
  public:
    enum TvnShaderPhase : uint32_t
    {
        kPhaseNone = 0,
        kPhaseDeclarations = 1,
        kPhaseMain = 2,
        kPhaseUnused = 3,
        kPhaseControlPointDeclarations = 4,
        kPhaseControlPoint = 5,
        kPhaseForkDeclarations = 6,
        kPhaseFork = 7,
        kPhaseJoinDeclarations = 8,
        kPhaseJoin = 9,
    };

    enum OpcodeSkipMode : uint32_t
    {
        kSkipNever = 0,
        kSkipWhileDiscarded = 1,
    };

    // How a source operand's components are written.
    enum TvnOperandUsage : uint32_t
    {
        kUsageNoSwizzle = 0,
        kUsageSource = 1,
        kUsageDestination = 2,
        kUsageSecondDestination = 3,
        kUsageFirst1 = 4,
        kUsageFirst2 = 5,
        kUsageFirst3 = 6,
        kUsageFirst4 = 7,
        kUsageComponent0 = 8,
        kUsageComponent1 = 9,
        kUsageComponent2 = 10,
        kUsageComponent3 = 11,
        kUsageDestinationMask = 12,
        kUsageSecondDestinationMask = 13,
    };

    enum TvnOperandApplyModifiersOption : uint32_t
    {
        kModifiersAfterCast = 0,
        kModifiersInFloatBeforeCast = 1,
        kModifiersInFloatNoCast = 2,
    };

    enum TvnOperandRelativeOption : uint32_t
    {
        kOrdinaryOperand = 0,
        kRelativeIndexOperand = 1,
    };

    // The destination's swizzle: 0-3 x, xy, xyz, xyzw; 4 one component replicated; 5-8 one to four other
    // components; 9 not determined; 10 no swizzle text.
    enum DestinationSwizzleClass : uint32_t
    {
        kSwizzleX = 0,
        kSwizzleXY = 1,
        kSwizzleXYZ = 2,
        kSwizzleXYZW = 3,
        kSwizzleReplicated = 4,
        kSwizzleOther1 = 5,
        kSwizzleOther2 = 6,
        kSwizzleOther3 = 7,
        kSwizzleOther4 = 8,
        kSwizzleUndetermined = 9,
        kSwizzleNone = 10,
    };

    // A declared resource or unordered-access view.
    struct TvnDXBCResourceInfo
    {
        uint32_t dimension = 0;
        uint32_t returnType[4] = {0, 0, 0, 0};
        // Sample count of a resource; declaration flags (bit 16, 23, and 28 for atomics) of a view.
        uint32_t samplesOrFlags = 0;
        uint32_t stride = 0;
        uint32_t usage = 0; // bit 0 read, bit 1 written
    };

    // One registered varying, keyed by (type, register, mask).
    struct TvnDXBCShaderRegister
    {
        int32_t type = 0;
        uint32_t reg = 0;
        uint8_t mask = 0;
        D3D_REGISTER_COMPONENT_TYPE componentType = D3D_REGISTER_COMPONENT_UNKNOWN;
        std::string name;
        bool builtIn = false;
        bool flag = false;
        uint8_t code = 0;
    };
    struct RegisterKeyLess
    {
        bool operator()(const TvnDXBCShaderRegister& a, const TvnDXBCShaderRegister& b) const
        {
            if (a.type != b.type)
                return a.type < b.type;
            if (a.reg != b.reg)
                return a.reg < b.reg;
            return a.mask < b.mask;
        }
    };
    using VaryingSet = std::set<TvnDXBCShaderRegister, RegisterKeyLess>;
    using iterator = VaryingSet::const_iterator;

    // One declared index range of the current phase.
    struct IndexRange
    {
        int32_t type = 0;
        uint32_t first = 0;
        uint32_t count = 0;
        bool operator<(const IndexRange& other) const
        {
            if (type != other.type)
                return type < other.type;
            if (first != other.first)
                return first < other.first;
            return count < other.count;
        }
    };

    static constexpr unsigned kMaxResourceSlots = 128;
    static constexpr unsigned kMaxViewSlots = 64;
    static constexpr unsigned kMaxSamplerMaskSlots = 16;
    static constexpr size_t kInitialFormatBuffer = 2048;
    // The largest constant buffer a declaration may give, in 16-byte vectors.
    static constexpr uint32_t kMaxConstantBufferVectors = 4096;
    // Input and output registers of a stage; render targets of a pixel shader.
    static constexpr uint32_t kMaxVaryingRegisters = 32;
    static constexpr uint32_t kMaxRenderTargets = 8;
    // Thread-group shared memory of a compute shader, control points of a patch, vertices a geometry shader
    // emits.
    static constexpr uint32_t kMaxSharedMemoryBytes = 32768;
    static constexpr uint32_t kMaxControlPoints = 32;
    static constexpr uint32_t kMaxGeometryOutputVertices = 1024;

    explicit TvnDXBCShaderTranslator(TvnDXBCShaderTranslation& job);
    virtual ~TvnDXBCShaderTranslator();
    TvnDXBCShaderTranslator(const TvnDXBCShaderTranslator&) = delete;
    TvnDXBCShaderTranslator& operator=(const TvnDXBCShaderTranslator&) = delete;

    virtual void Prepass() = 0;
    virtual void Translate() = 0;
    virtual bool UseVertexPulling() const { return false; }
    virtual void SetCurrentPhase(TvnShaderPhase phase) = 0;
    virtual std::string GetRegularOperandString(const unsigned int* tokens, TvnOperandUsage usage,
                                                TvnOperandApplyModifiersOption apply,
                                                TvnOperandRelativeOption relative, uint32_t returnType) = 0;
    virtual std::string GetRegularOperandString(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage,
                                                TvnOperandApplyModifiersOption apply,
                                                TvnOperandRelativeOption relative, uint32_t returnType,
                                                unsigned char* componentCount) = 0;
    virtual std::string GetCastForSize(TvnOperandType type, unsigned char count,
                                       TvnOperandMinPrecision precision) const = 0;
    virtual TvnOperandType GetOperandType(unsigned int opcodeToken, unsigned int operandIndex) const = 0;
    virtual D3D_REGISTER_COMPONENT_TYPE GetOperandComponentType(const TvnDXBCShaderOperand& operand) const;
    virtual D3D_REGISTER_COMPONENT_TYPE GetTypelessRegisterComponentType() const
    {
        return D3D_REGISTER_COMPONENT_FLOAT32;
    }
    virtual void AddDestinationModifiers(TvnOperandType type, TvnOperandMinPrecision precision) = 0;

    // ---- Hints and device facts ----
    uint32_t GetHints() const { return mHints; }
    bool HasHint(unsigned bit) const { return (mHints >> bit & 1) != 0; }
    uint32_t GetDefaultHints() const;

    // ---- Token walk ----
    // The instruction count in tokens; 0 without a shader-code chunk.
    uint32_t GetInstructionTokenCount() const { return mInstructionTokenCount; }
    uint32_t GetProgramType() const { return mProgramType; }
    uint32_t GetVersionToken() const { return mVersionToken; }
    // Positions the cursor on the instruction `offset` tokens from the first and checks it lies inside the
    // stream; false (and the job failed) when it does not. The cursor then stands on the first operand.
    bool BeginInstruction(uint32_t offset);
    // The length in tokens of the current instruction.
    uint32_t GetCurrentInstructionLength() const { return mCurrentLength; }
    uint32_t GetCurrentInstructionOffset() const { return mCurrentInstruction; }
    const unsigned int* GetCurrentOpcodePtr() const;
    unsigned int GetCurrentOpcodeToken() const;
    uint32_t GetCurrentOpcode() const;
    bool IsCurrentOpcodeSAT() const { return (GetCurrentOpcodeToken() >> 13 & 1) != 0; }
    void ParseExtendedOpcode();
    const unsigned int* GetCurrentOperandPtr() const { return mCurrentOperand; }
    // Tokens from the cursor to the end of the current instruction.
    uint32_t GetTokensLeftInInstruction() const;
    unsigned MoveToNextOperand();
    TvnDXBCShaderOperand ParseNextOperand();
    TvnDXBCShaderOperand& ParseDestinationOperand(const unsigned int* tokens, TvnOperandUsage usage);
    unsigned GetDestOperandSwizzleCount() const { return mDestination.GetCount(); }
    const TvnDXBCShaderOperand& GetDestinationOperand() const { return mDestination; }
    const TvnDXBCShaderOperand& GetSecondDestinationOperand() const { return mSecondDestination; }
    uint32_t GetDestinationSwizzleClass() const { return mDestinationSwizzleClass; }
    // Whether the walk met damaged tokens.
    bool IsWalkFailed() const { return mWalkFailed; }

    // Extended opcode state of the current instruction.
    bool HasSampleOffsets() const { return mHasOffsets; }
    int GetSampleOffset(unsigned i) const { return i < 3 ? mOffsets[i] : 0; }
    uint32_t GetExtendedStride() const { return mExtendedStride; }
    uint32_t GetExtendedReturnType() const { return mExtendedReturnType; }

    // ---- Prepass ----
    // The usual prepass walk: every instruction through Prepass_Base, then FinishPrepass.
    void WalkPrepass();
    void Prepass_Base();
    void Prepass_DCL_CONSTANT_BUFFER_Base();
    void Prepass_DCL_RESOURCE_Base();
    void Prepass_DCL_RESOURCE_RAW_Base();
    void Prepass_DCL_RESOURCE_STRUCTURED_Base();
    void Prepass_DCL_SAMPLER_Base();
    void Prepass_DCL_UNORDERED_ACCESS_VIEW_TYPED_Base();
    void Prepass_DCL_UNORDERED_ACCESS_VIEW_RAW_Base();
    void Prepass_DCL_UNORDERED_ACCESS_VIEW_STRUCTURED_Base();
    void Prepass_LD_UAV_TYPED_Base();
    void Prepass_LD_RAW_Base();
    void Prepass_LD_STRUCTURED_Base();
    void Prepass_BUFINFO_Base();
    void Prepass_Atomic_Base();
    void Prepass_Atomic_Counter_Base();
    void FinishPrepass();

    // ---- Lines and phases ----
    void AddLineToPhase(const std::string& text, TvnShaderPhase phase, bool indent);
    void AddLineToPhase(const std::string& text, TvnShaderPhase phase, bool indent, OpcodeSkipMode mode);
    void AddLine(const std::string& text) { AddLineToPhase(text, mPhase, true); }
    void AddLine(const std::string& text, OpcodeSkipMode mode) { AddLineToPhase(text, mPhase, true, mode); }
    void IncreaseIndent();
    void DecreaseIndent();
    unsigned GetIndentLevel() const { return mIndentLevel; }
    bool InDCLPhase() const;
    void PrepareForNewPhase() { mIndexRanges.clear(); }
    std::string GetOpcodeLine() const;
    // Fails the job for the current instruction and leaves "/* Untranslated: <opcode>: <reason> */" where it
    // stands (in the declarations before the first phase).
    void RefuseInstruction(const std::string& reason);
    // Whether a thread group of x by y by z threads is one a compute shader may declare.
    static bool IsThreadGroupSizeValid(uint32_t x, uint32_t y, uint32_t z);
    // Whether shared memory of `bytes` (raw) or `count` structures of `stride` bytes fits a thread group.
    static bool IsSharedMemorySizeValid(uint32_t stride, uint32_t count);
    void GenerateSignatureComment();
    std::string stringf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void InsertHelperFunction(const std::string& text);
    std::string GetHelperFunctions() const;
    TvnShaderPhase GetPhase() const { return mPhase; }

    // ---- Resources and small mappings ----
    void AddResourceInfo(unsigned int slot, const TvnDXBCResourceInfo& info);
    void AddResourceSamplerPair(unsigned int resource, unsigned int sampler);
    static bool IsBufferResource(uint32_t dimension) { return dimension == 1 || dimension == 11 || dimension == 12; }
    bool CurrentAtomicOpcodeIsImmediate() const;
    static TvnOperandType ResourceReturnTypeToOperandType(uint32_t returnType);
    uint32_t GetK3DPrimitive(uint32_t primitive) const;
    std::string GetRegisterTypeSuffixString(D3D_REGISTER_COMPONENT_TYPE type) const;

    // ---- Operand text ----
    std::string ParseAsLiteral(const TvnDXBCShaderOperand& operand, unsigned char& count, unsigned int operandToken,
                               const unsigned int* tokens, TvnOperandUsage usage, TvnOperandType type);
    std::string GetSwizzleStringForNonLiteralNonScalar(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage,
                                                       unsigned char& count, unsigned char shift);
    std::string GetCastForScalar(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage, TvnOperandType type,
                                 unsigned char& count);
    uint32_t GetOperandSwizzleType(const std::string& swizzleText, unsigned char length) const;
    std::string PromoteToMatchPrecision(const TvnDXBCShaderOperand& operand, unsigned char count,
                                        const TvnDXBCShaderOperand& other, std::string&& text) const;
    std::string GetSampleOffsetString(unsigned int count, unsigned int maxCount);
    static TvnOperandType ComponentTypeToTvnOperandType(D3D_REGISTER_COMPONENT_TYPE type);

    // ---- Varyings, register numbers and index ranges ----
    unsigned GetRegisterNumber(const TvnDXBCShaderOperand& operand) const;
    bool GetOperandIndexRange(const TvnDXBCShaderOperand& operand, IndexRange& out) const;
    void AddIndexRange(const IndexRange& range) { mIndexRanges.insert(range); }
    bool AddVarying(const TvnDXBCShaderOperand& operand, const std::string& name, D3D_REGISTER_COMPONENT_TYPE type,
                    unsigned char code, bool flag, unsigned char mask, bool builtIn, bool& addedToCategory);
    void AddBuiltInVarying(const TvnDXBCShaderOperand& operand, const std::string& name,
                           D3D_REGISTER_COMPONENT_TYPE type, unsigned char code, bool flag);
    bool SearchForVarying(const TvnDXBCShaderOperand& operand, iterator& out) const;
    bool FindMatchingInput(const TvnDXBCShaderRegister& key, iterator& out) const;
    bool FindMatchingOutput(const TvnDXBCShaderRegister& key, iterator& out) const;
    bool FindMatchingPatch(const TvnDXBCShaderRegister& key, iterator& out) const;
    bool FindMatchingVarying(const TvnDXBCShaderRegister& key, iterator& out) const;
    bool IsVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsInputVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsOutputVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsPatchVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsBuiltInVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsControlPointVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsControlPointOutputVarying(const TvnDXBCShaderOperand& operand) const;
    bool IsPerVertexInput(const TvnDXBCShaderOperand& operand) const;
    bool IsOperandIndexed(const TvnDXBCShaderOperand& operand) const;
    bool IsOperandScalar(const TvnDXBCShaderOperand& operand) const;

    // ---- Shared opcode handlers ----
    // Enters the handlers every backend takes from the core into a backend's dispatch table.
    template <class Translator>
    static void AddSharedOpcodeHandlers(std::vector<void (Translator::*)()>& t)
    {
        using T = Translator;
        t[31] = &T::Opcode_IF_Base;
        t[18] = &T::Opcode_ELSE_Base;
        t[21] = &T::Opcode_ENDIF_Base;
        t[48] = &T::Opcode_LOOP_Base;
        t[22] = &T::Opcode_ENDLOOP_Base;
        t[2] = &T::Opcode_BREAK_Base;
        t[3] = &T::Opcode_BREAKC_Base;
        t[7] = &T::Opcode_CONTINUE_Base;
        t[8] = &T::Opcode_CONTINUEC_Base;
        t[76] = &T::Opcode_SWITCH_Base;
        t[6] = &T::Opcode_CASE_Base;
        t[10] = &T::Opcode_DEFAULT_Base;
        t[23] = &T::Opcode_ENDSWITCH_Base;
        t[40] = &T::Opcode_Unary_Base;
        t[59] = &T::Opcode_Unary_Base;
        for (uint32_t opcode : {15u, 16u, 17u})
            t[opcode] = &T::Opcode_DPn_Base;
        t[27] = &T::Opcode_FTOI_Base;
        t[28] = &T::Opcode_FTOU_Base;
        t[43] = &T::Opcode_xTOF_Base;
        t[86] = &T::Opcode_xTOF_Base;
        t[77] = &T::Opcode_SINCOS_Base;
        t[113] = &T::Opcode_HS_DECLS_Base;
        t[114] = &T::Opcode_HS_CONTROL_POINT_PHASE_Base;
        t[115] = &T::Opcode_HS_FORK_PHASE_Base;
        t[116] = &T::Opcode_HS_JOIN_PHASE_Base;
        t[152] = &T::Opcode_DCL_HS_MAX_TESSFACTOR_Base;
        t[153] = &T::Opcode_DCL_INSTANCE_COUNT_Base;
        t[154] = &T::Opcode_DCL_INSTANCE_COUNT_Base;
    }

    void Opcode_IF_Base();
    void Opcode_ELSE_Base();
    void Opcode_ENDIF_Base();
    void Opcode_LOOP_Base();
    void Opcode_ENDLOOP_Base();
    void Opcode_BREAK_Base();
    void Opcode_BREAKC_Base();
    void Opcode_CONTINUE_Base();
    void Opcode_CONTINUEC_Base();
    void Opcode_SWITCH_Base();
    void Opcode_CASE_Base();
    void Opcode_DEFAULT_Base();
    void Opcode_ENDSWITCH_Base();
    void Opcode_MOV_Base();
    void Opcode_Unary_Base();
    void Opcode_DPn_Base();
    void Opcode_FTOI_Base();
    void Opcode_FTOU_Base();
    void Opcode_xTOF_Base();
    void Opcode_xBFE_Base();
    void Opcode_BFI_Base();
    void Opcode_SINCOS_Base();
    void Opcode_HS_DECLS_Base();
    void Opcode_HS_CONTROL_POINT_PHASE_Base();
    void Opcode_HS_FORK_PHASE_Base();
    void Opcode_HS_JOIN_PHASE_Base();
    void Opcode_DCL_CONTROL_POINT_COUNT_Base();
    void Opcode_DCL_HS_MAX_TESSFACTOR_Base();
    void Opcode_DCL_INSTANCE_COUNT_Base();
    void Opcode_DCL_TEMPS_Base();
    void Opcode_DCL_TESS_DOMAIN_Base();
    void Opcode_DCL_TESS_OUTPUT_PRIMITIVE_Base();
    void Opcode_DCL_TESS_PARTITIONING_Base();
    // The condition line, then `statement` one level deeper, without braces.
    void ConditionalOpcode_Base(const char* statement);
    float GetMaxTessFactor() const { return mMaxTessFactor; }
    uint32_t GetInputControlPointCount() const { return mInputControlPoints; }
    uint32_t GetOutputControlPointCount() const { return mOutputControlPoints; }
    const std::list<uint32_t>& GetForkInstanceCounts() const { return mForkInstanceCounts; }
    const std::list<uint32_t>& GetJoinInstanceCounts() const { return mJoinInstanceCounts; }

    // ---- Read access for backends and tests ----
    TvnDXBCShaderTranslation& GetJob() const { return mJob; }
    TvnD3DShaderReflection& GetReflection() const { return mReflection; }
    Vodir3DDevice& GetDevice() const { return mDevice; }
    const std::map<unsigned, Vodir3D::ConstantBufferDesc>& GetConstantBuffers() const { return mConstantBuffers; }
    const std::map<unsigned, TvnDXBCResourceInfo>& GetResources() const { return mResources; }
    const std::map<unsigned, TvnDXBCResourceInfo>& GetUnorderedAccessViews() const { return mViews; }
    const std::set<unsigned>& GetAtomicCounterSlots() const { return mAtomicCounters; }
    uint32_t GetStructureStride(unsigned slot) const { return slot < kMaxResourceSlots ? mStrides[slot] : 0; }
    const std::string& GetDeclarationsText() const { return mDeclarations; }
    const std::string& GetMainText() const { return mMain; }
    const std::string& GetControlPointText() const { return mControlPoint; }
    const std::list<std::string>& GetForkTexts() const { return mForks; }
    const std::list<std::string>& GetJoinTexts() const { return mJoins; }
    const VaryingSet& GetVaryings() const { return mVaryings; }
    const VaryingSet& GetInputs() const { return mInputs; }
    const VaryingSet& GetOutputs() const { return mOutputs; }
    const VaryingSet& GetPatchConstants() const { return mPatchConstants; }
    bool IsVerboseListing() const { return mVerboseListing; }

  protected:
    // Text of the operand under the cursor, read as the backend's operand text with return type 9.
    std::string CursorOperandString(TvnOperandUsage usage, TvnOperandApplyModifiersOption apply,
                                    TvnOperandRelativeOption relative = kOrdinaryOperand);
    // " != uint(0))" or " == uint(0))" by the instruction's test-nonzero bit, without the leading blank.
    std::string GetConditionTest() const;
    // Parses the operand under the cursor as the destination, sets its text and moves past it.
    void ParseDestinationAtCursor();
    // Marks the job failed and stops the walk.
    void FailWalk();
    // Operand `index` of the current instruction (0 the first), checked to end inside the instruction;
    // `after` receives the offset of the token after it. False (and the walk failed) when it does not.
    bool GetInstructionOperand(unsigned index, TvnDXBCShaderOperand& operand, uint32_t* after = nullptr);
    // The token at `offset` of the current instruction; false (and the walk failed) past its end.
    bool GetInstructionToken(uint32_t offset, uint32_t& value);
    // Marks usage bits of the view that operand `index` names, when it is a view.
    void MarkViewOperand(unsigned index, uint32_t usage, uint32_t flags = 0);
    // Category set of a varying: 1 inputs, 2 outputs, 3 patch constants, 0 none.
    int GetVaryingCategory(int32_t type) const;
    bool FindInSet(const VaryingSet& set, int32_t type, uint32_t reg, uint8_t mask, iterator& out) const;
    // The index that holds the register number for searches and ranges.
    unsigned GetSearchRegisterIndex(const TvnDXBCShaderOperand& operand) const;
    unsigned GetRegisterIndexForNumber(const TvnDXBCShaderOperand& operand) const;
    bool InPhases(uint32_t low, uint32_t high) const { return mPhase >= low && mPhase <= high; }

    TvnD3DShaderReflection& mReflection;
    TvnDXBCShaderTranslation& mJob;
    Vodir3DDevice& mDevice;
    uint32_t mHints = 0;

    // Program.
    std::vector<unsigned int> mTokens; // aligned copy of the instruction stream
    uint32_t mVersionToken = 0;
    uint32_t mProgramType = 0xFFF0;
    uint32_t mInstructionTokenCount = 0;
    uint32_t mCurrentInstruction = 0;
    uint32_t mCurrentLength = 0;
    const unsigned int* mCurrentOperand = nullptr;
    unsigned mOperandIndex = 0;
    uint32_t mDestinationSwizzleClass = kSwizzleUndetermined;
    TvnDXBCShaderOperand mDestination;
    TvnDXBCShaderOperand mSecondDestination;
    bool mWalkFailed = false;

    // Extended opcode state.
    bool mHasOffsets = false;
    int mOffsets[3] = {0, 0, 0};
    uint32_t mExtendedStride = 0;
    uint32_t mExtendedReturnType = 9;

    // Output.
    unsigned mIndentLevel = 0;
    std::string mIndent;
    std::string mDestinationText;
    std::string mExpressionText;
    std::string mDeclarations;
    std::string mGLSLText;
    std::string mMain;
    std::string mControlPoint;
    std::list<std::string> mForks;
    std::list<uint32_t> mForkInstanceCounts;
    std::list<std::string> mJoins;
    std::list<uint32_t> mJoinInstanceCounts;
    TvnShaderPhase mPhase = kPhaseNone;
    std::vector<std::string> mHelpers;
    bool mDeferredDiscard[3] = {false, false, false};

    // Control flow.
    bool mInSwitch = false;
    bool mCaseBodyOpen = false;
    bool mAbsorbedBreak = false;

    // Declarations.
    std::map<unsigned, Vodir3D::ConstantBufferDesc> mConstantBuffers;
    std::map<unsigned, TvnDXBCResourceInfo> mResources;
    uint32_t mStrides[kMaxResourceSlots] = {};
    std::map<unsigned, TvnDXBCResourceInfo> mViews;
    std::set<unsigned> mAtomicCounters;
    std::map<unsigned, uint32_t> mSharedMemory;
    std::map<unsigned, uint32_t> mIndexableTemps;
    std::set<IndexRange> mIndexRanges;
    VaryingSet mVaryings;
    VaryingSet mInputs;
    VaryingSet mOutputs;
    VaryingSet mPatchConstants;

    // Hull and tessellation.
    float mMaxTessFactor = 1.0f;
    bool mHasControlPointPhase = false;
    uint32_t mInputControlPoints = 0;
    uint32_t mOutputControlPoints = 0;

    // Listing.
    bool mVerboseListing = false;
    mutable std::vector<char> mFormatBuffer;
};

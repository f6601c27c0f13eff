/*
 * Declares the common core of a translator from shader-model 1-3 token streams to generated source
 * text, with its opcode, usage and phase enums and the abstract sampler, attribute and varying
 * records that a backend subclasses. Output builds up as text in one string per ShaderPhase, which
 * instruction handlers, epilogues and the fixed-function generators all fill through
 * AddLineToPhase. Samplers, varyings, attributes and literals live in maps keyed by register, or
 * by usage, index and direction, and the maps own their records through unique_ptr. A full
 * translation writes the body first and then declares what the body used: constants, varyings,
 * samplers and uniforms, with ComposeBody last, as the fixed-function pixel pipeline shows.
 */
#pragma once

#include "Direct3D/Legacy/Shared/TvnDirect3DShaderParser.h"
#include "Direct3D/Legacy/Shared/TvnShaderLiteral.h"
#include "Direct3D/Legacy/Shared/TvnShaderUsage.h"
#include "Direct3D/Shared/TvnD3DShaderOperand.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class TvnDirect3DShaderTranslation;
class TvnShaderVariantKey;
struct TvnFixedFunctionVertexState;
class Vodir3DShaderReflection;

// Instruction opcodes of shader-model 1-3 tokens (the low 16 bits of an instruction token).
enum _TVNXSHADER_INSTRUCTION_OPCODE_TYPE : unsigned int
{
    TVNXSIO_NOP = 0,
    TVNXSIO_MOV = 1,
    TVNXSIO_RCP = 6,
    TVNXSIO_RSQ = 7,
    // GenerateAlphaTest passes this opcode to GetTranslatedOperation to get the statement that
    // discards the pixel.
    TVNXSIO_TEXKILL = 65,
    // These three sit at the top of the 16-bit opcode field.
    TVNXSIO_PHASE = 0xFFFD,
    TVNXSIO_COMMENT = 0xFFFE,
    TVNXSIO_END = 0xFFFF,
};

// System values declared through the miscellaneous register type.
enum _TVNXSHADER_MISCTYPE_OFFSETS : unsigned int
{
    TVNXSMO_POSITION = 0,
    TVNXSMO_FACE = 1,
};

// How a source operand's swizzle is written: 0 none; 1, 2, 3, 7 four components; 4, 5, 6 the first one, two or
// three; 12 through the destination's write mask.
using TvnOperandUsage = unsigned int;

// Direct3D declaration usages.
enum TvnDeclUsage : unsigned int
{
    kTvnUsagePosition = 0,
    kTvnUsageBlendWeight = 1,
    kTvnUsageBlendIndices = 2,
    kTvnUsageNormal = 3,
    kTvnUsagePointSize = 4,
    kTvnUsageTexCoord = 5,
    kTvnUsageTangent = 6,
    kTvnUsageBinormal = 7,
    kTvnUsageTessFactor = 8,
    kTvnUsagePositionT = 9,
    // As an output with index 0 this is the pixel colour that the fog and alpha-test epilogues
    // change; in the fixed-function pixel pipeline, inputs 0 and 1 are the diffuse and specular
    // colours.
    kTvnUsageColor = 10,
    // The fragment fog epilogue reads the input varying of this usage with index 0 as the fog
    // factor.
    kTvnUsageFog = 11,
    kTvnUsageDepth = 12,
    kTvnUsageSample = 13,
};

using TvnCmpFunc = unsigned int;
using TvnFogMode = unsigned int;

// A sampler register the shader reads.
class TvnShaderSampler
{
  public:
    TvnShaderSampler(int reg, eShaderTextureType type, std::string name)
        : mRegister(reg), mTextureType(type), mName(std::move(name))
    {
    }
    virtual ~TvnShaderSampler() = default;
    virtual std::string GetSamplerDeclaration() const = 0;
    // Gives an empty string unless a backend overrides it, so a backend with no separate resource
    // declaration need not define one.
    virtual std::string GetResourceDeclaration() const { return {}; }

    // The fixed-function pixel pipeline passes its stage number as this register.
    int mRegister;
    eShaderTextureType mTextureType;
    // Passed to the sample operations as samplerName; where AddSampler gives null, callers use
    // kUnknownName in its place.
    std::string mName;
};

// A vertex input register.
class TvnShaderAttribute
{
  public:
    virtual ~TvnShaderAttribute() = default;
    virtual std::string GetDeclaration() const = 0;
    virtual std::string GetName(bool raw) const = 0;
    virtual std::string GetBodyDeclaration() const = 0;
};

// A value passed between the stages, found by usage and index or by its shader-model-3 register.
class TvnShaderVarying
{
  public:
    TvnShaderVarying(int reg, TvnDeclUsage usage, unsigned index, bool output, bool flat, bool pixelShader);
    virtual ~TvnShaderVarying() = default;

    TvnDeclUsage mUsage;
    unsigned mUsageIndex;
    bool mOutput;
    bool mFlat;
    bool mPixelShader;
    // The identifier written into generated code, for example in the fixed-function #define lines
    // for diffuse and specular.
    std::string mName;
    uint32_t mOutputMaskBit = 0;
    int mRegister;
};

// The language-independent half of the shader-model 1-3 translator: phases of output text, indentation,
// registries of samplers, attributes, varyings, literals and locals, the operand layer, the instruction
// handlers and the epilogues. A backend spells every target-language text and drives the walk.
class TvnDirect3DShaderTranslator
{
  public:
    // Indexes mPhases directly, so kPhaseCount has to stay the last value because it sizes that
    // array.
    enum ShaderPhase : unsigned
    {
        kPhaseHeader = 0,
        kPhaseComments = 1,
        kPhaseDefinitions = 2,
        // Besides declarations, the fixed-function pixel pipeline writes statements into this
        // phase: its texture reads and its bump-coordinate sums.
        kPhaseLocals = 3,
        kPhasePrologue = 4,
        kPhaseBody = 5,
        kPhaseEpilogue = 6,
        kPhaseCount = 7,
    };

    // Name lookups give this text when nothing matches; EmitPixelShaderAlphaTest compares a
    // varying name with it to decide whether it must register the colour output first.
    static constexpr const char* kUnknownName = "<< UNKNOWN >>";
    static constexpr const char* kUnsupportedName = "<UNSUPPORTED>";
    // Copies of one unrolled repeat block, and the text an unrolled block may grow to before it is written
    // as a loop instead.
    static constexpr int kMaxUnrollCount = 255;
    // 1u << 20 is 1,048,576 characters.
    static constexpr size_t kMaxUnrolledText = 1u << 20;

    virtual ~TvnDirect3DShaderTranslator();
    // Copying is deleted: the registries own their records through unique_ptr and mTranslation is
    // a reference.
    TvnDirect3DShaderTranslator(const TvnDirect3DShaderTranslator&) = delete;
    TvnDirect3DShaderTranslator& operator=(const TvnDirect3DShaderTranslator&) = delete;

    // Backend operations.
    virtual std::string GetCastForSize(TvnOperandType type, unsigned char components) const = 0;
    virtual void Translate() = 0;
    virtual int InitTranslation() = 0;
    virtual TvnShaderAttribute* AddAttribute(int reg, int components, bool bgra) = 0;
    virtual TvnShaderSampler* AddSamplerCore(int reg, eShaderTextureType type) = 0;
    virtual TvnShaderVarying* AddVaryingUsageCore(TvnDeclUsage usage, unsigned index, bool output, bool flat) = 0;
    virtual TvnShaderVarying* AddVaryingMap(int reg, TvnDeclUsage usage, unsigned index, bool output, bool flat) = 0;
    // Gives statement text for an opcode; for TVNXSIO_TEXKILL the alpha test places the result
    // after an if condition, or on its own for an unconditional kill.
    virtual std::string GetTranslatedOperation(_TVNXSHADER_INSTRUCTION_OPCODE_TYPE opcode) const = 0;
    // The fixed-function pixel pipeline passes the texture type as an int, its stage number as the
    // sampler and a float4 coordinate expression; it calls the bias variant instead when the
    // variant key asks for sampler-state LOD bias.
    virtual std::string GetSampleOperation(int textureType, bool projected, int sampler, const std::string& coordinates,
                                           const std::string& samplerName) = 0;
    virtual std::string GetSampleOperationWithBias(int textureType, int sampler, const std::string& coordinates,
                                                   const std::string& samplerName) = 0;
    virtual std::string GetSampleOperationLOD(int textureType, int sampler, const std::string& coordinates,
                                              const std::string& samplerName) = 0;
    virtual std::string GetSampleOperationGradient(int textureType, int sampler, const std::string& coordinates,
                                                   const std::string& samplerName, const std::string& ddx,
                                                   const std::string& ddy) = 0;
    // The epilogues use this for output registers and for temp register 0.
    virtual std::string GetRegisterName(_TVNXSHADER_PARAM_REGISTER_TYPE type, int number) = 0;
    virtual std::string GetRegisterNameIndexed(_TVNXSHADER_PARAM_REGISTER_TYPE type, int number,
                                               const std::string& address) = 0;
    // Called right after a stage's texture read is written, for stages whose yuv field is nonzero.
    virtual void GenerateYUVConversion(unsigned stage) = 0;
    virtual void EmitTvnUniformDeclaration() = 0;
    // Prefix of the comment line written before an alpha test.
    virtual std::string GetCommentToken() const = 0;
    virtual void Opcode_DCL_SV_Finalize(_TVNXSHADER_MISCTYPE_OFFSETS kind) = 0;
    // Not pure, unlike its neighbours, so a backend may keep the base behaviour.
    virtual void Opcode_DCL_Input_Finalize(unsigned usageToken, unsigned registerToken);
    virtual std::string GetBodyStartString() = 0;
    virtual std::string GetBodyEndString() = 0;
    virtual void FinishEmitConstantDeclarations() = 0;
    virtual void EmitSamplerDeclarations() = 0;
    virtual void EmitVertexAttributeDeclarations() = 0;
    virtual void EmitVaryingDeclaration(const TvnShaderVarying& varying) = 0;
    virtual void FinishEmitVaryings();
    virtual void EmitVertexShaderClipPlaneFF(unsigned plane, bool enabled) = 0;
    // AddVertexShaderEpilogue calls this and then EmitVertexShaderPosition, both after the
    // texture-coordinate and colour fix-ups.
    virtual void EmitVertexShaderClipPlanes() = 0;
    virtual void EmitVertexShaderPosition() = 0;

    // Driving operations.
    bool PrepareForTranslation();
    void FinalizeUsages();
    void AddVertexShaderEpilogue();
    void AddPixelShaderEpilogue();
    void EmitConstantDeclarations();
    void FinalizeVaryings();
    void FinalizeTranslation();
    // The setting lives in the static sLoopUnrollPermitted, so it applies to every translator in
    // the process rather than to one instance.
    static void SetLoopUnrollPermitted(bool permitted);
    static bool GetLoopUnrollPermitted();

    // Text services.
    void AddLineToPhase(const std::string& line, ShaderPhase phase);
    void IncreaseIndent();
    void DecreaseIndent();
    void AddFunction(const std::string& definition);
    // Locals are kept in sets, so adding a name twice declares it once, and the names come out
    // sorted rather than in the order they were added.
    void AddVec4Local(const std::string& name) { mVec4Locals.insert(name); }
    void AddIVec4Local(const std::string& name) { mIVec4Locals.insert(name); }
    void AddIntLocal(const std::string& name) { mIntLocals.insert(name); }
    void ComposeBody();
    // Formats printf-style into a std::string; the format attribute lets the compiler check the
    // arguments against the format string.
    static std::string stringf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Registries and name lookups.
    TvnShaderSampler* AddSampler(int reg, eShaderTextureType declared);
    eShaderTextureType MarkSamplerAsUsed(int reg, eShaderTextureType declared);
    std::string GetSamplerName(int reg) const;
    std::string GetAttributeName(int reg);
    // Gives the varying record for this usage, index and direction; callers in the epilogues check
    // the result for null before reading mName.
    TvnShaderVarying* AddVaryingUsage(TvnDeclUsage usage, unsigned index, bool output, bool flat);
    std::string GetVaryingName(int reg) const;
    // A miss gives kUnknownName, which EmitPixelShaderAlphaTest checks for.
    std::string GetVaryingName(TvnDeclUsage usage, unsigned index, bool output) const;
    bool IsLocalConstant(unsigned type, unsigned number) const;
    // FinalizeVertexOutputs reads the low four bits as the components written, one bit per
    // component, and reads zero as a register never used.
    unsigned char GetRegisterUsage(unsigned type, unsigned number) const;

    // Operand layer.
    unsigned int GetNextToken();
    static unsigned int GetOpcodeLengthFromToken(const unsigned int* token);
    std::string GetDestOperand(const unsigned int*& cursor);
    std::string GetSourceOperand(const unsigned int*& cursor, TvnOperandUsage usage);
    std::string ModifyExpression(const std::string& expression) const;
    void UseRegister(unsigned type, unsigned number, bool literal);
    void Opcode_DEF();
    void Opcode_DEFI();
    void Opcode_DEFB();
    void AddFloatLiteral(int reg, const float* values);
    void AddIntLiteral(int reg, const int* values);
    void StripUnusedLiterals();
    void FinalizeConstantUsage();
    bool UseConstantsFromCTAB();
    long CreateCTABString();
    bool GetIntegerConstant(const char* text, bool& found, int& value) const;

    // Epilogues.
    void FinalizeVertexOutputs();
    void EmitUnwrittenTexcoord(unsigned n, unsigned maskToken);
    void EmitPixelShader1xColor();
    void EmitPixelShaderAlphaTest();
    void GenerateAlphaTest(TvnCmpFunc comparison, const char* value, const char* reference);
    void GenerateFragmentFog(TvnFogMode mode);

    // Fixed-function pipelines from the job's fixed-function state; without it the translation fails.
    void TranslateFFVertexPipeline();
    void TranslateFFPixelPipeline();
    void GenerateFixedFunctionPosition();
    void GenerateFixedFunctionTexCoords();
    void GenerateFixedFunctionColors();
    void GenerateFixedFunctionFogFactor();

    // Read-backs.
    const std::string& GetErrorLog() const { return mErrorLog; }
    // The phase indexes mPhases directly, so it must be below kPhaseCount.
    const std::string& GetPhaseText(ShaderPhase phase) const { return mPhases[phase]; }
    bool IsPixelShader() const { return mIsPixelShader; }
    unsigned GetMajorVersion() const { return mMajorVersion; }
    unsigned GetMinorVersion() const { return mMinorVersion; }
    TvnDirect3DShaderTranslation& GetTranslation() const { return mTranslation; }

  protected:
    // Keeps a reference to the translation and pointers to both usage tables, so all three must
    // outlive the translator.
    TvnDirect3DShaderTranslator(TvnDirect3DShaderTranslation& translation, TvnShaderUsage* write,
                                const TvnShaderUsage* read);

    // Sets the job's failure flag and appends the message and a line break to the error log.
    void Error(const std::string& message);
    // The variant key supplies the fog mode, the alpha-test comparison and the LOD-bias flag that
    // the epilogues and the fixed-function pipeline branch on.
    const TvnShaderVariantKey& GetKey() const;
    // May give null; the fixed-function pixel pipeline checks before it marks render target 0 as
    // used.
    Vodir3DShaderReflection* GetReflection() const;
    // Reads the token at `cursor` within the stream and moves past it; past the end it flags the failure once
    // and gives 0 without moving.
    unsigned int ReadToken(const unsigned int*& cursor);
    // Takes the cursor by value, so unlike ReadToken it never moves it.
    unsigned int PeekToken(const unsigned int* cursor) const;
    // The text that body lines go to: phase 5, or the capture of the innermost unrolled repeat block.
    std::string& CurrentBody();
    // Runs the handler of the current instruction; false for an opcode without one.
    bool DispatchInstruction(unsigned opcode);
    void ClearInstructionState();
    void WriteInstructionResult();
    // Closes blocks the stream left open: unrolled repeat captures are written once and the failure flagged.
    void CloseOpenBlocks();
    bool HasOpenBlocks() const { return !mBlocks.empty(); }

    // Instruction handlers.
    void Opcode_MOV();
    void Opcode_Binary();
    void Opcode_MAD();
    void Opcode_1_Operand();
    void Opcode_DPn();
    void Opcode_3_Operands();
    void Opcode_Macro();
    void Opcode_Conditional();
    void Opcode_ELSE();
    void Opcode_ENDIF();
    void Opcode_LOOP();
    void Opcode_ENDLOOP();
    void Opcode_REP();
    void Opcode_ENDREP();
    void Opcode_DCL();
    void Opcode_DCL_Input(unsigned usageToken, unsigned registerToken);
    void Opcode_DCL_Output(unsigned usageToken, unsigned registerToken);
    void Opcode_DCL_Sampler(unsigned usageToken, unsigned registerToken);
    void Opcode_SINCOS();
    void Opcode_TEXLD_SM1();
    void Opcode_TEXLD();
    void Opcode_TEXCOORD();
    void Opcode_TEXREG();
    void Opcode_TEXM3x2();
    void Opcode_EXPP();
    std::string Broadcast(const std::string& expression) const;
    unsigned DestinationCount() const { return mDestSwizzle.GetCount(); }
    // Keeping only the low 16 bits lets the result be compared directly with
    // _TVNXSHADER_INSTRUCTION_OPCODE_TYPE values, including the comment and end markers.
    unsigned CurrentOpcode() const { return mCurrentToken & 0xFFFF; }

    struct ConstantBookkeeping
    {
        int highest = -1;
        int lowestReferenced = 256;
        int highestReferenced = -1;
    };
    // The kinds pushed on mBlocks; HasOpenBlocks stays true while any entry remains.
    enum BlockKind : uint8_t
    {
        kBlockIf,
        kBlockLoop,
        kBlockRep,
    };
    struct UnrolledRep
    {
        std::string capture;
        int copies = 0;
        std::string loopLine;
        unsigned number = 0;
    };
    using VaryingKey = std::tuple<unsigned, unsigned, bool>;

    // A reference, so the translation must outlive the translator; the fixed-function pipelines
    // read their state from it.
    TvnDirect3DShaderTranslation& mTranslation;
    TvnShaderUsage* mWriteUsage;
    const TvnShaderUsage* mReadUsage;
    TvnDirect3DShaderParser mParser;
    unsigned mVersionToken = 0;
    unsigned mMajorVersion = 0;
    unsigned mMinorVersion = 0;
    // The epilogues return early depending on this flag; TranslateFFPixelPipeline sets it itself
    // before calling InitTranslation.
    bool mIsPixelShader = false;
    const unsigned int* mCursor = nullptr;
    const unsigned int* mFirstToken = nullptr;
    // The bound that ReadToken checks against.
    const unsigned int* mEnd = nullptr;
    // Lets ReadToken flag a read past mEnd only once.
    bool mReadPastEnd = false;
    // The whole instruction token; CurrentOpcode keeps its low 16 bits.
    unsigned mCurrentToken = 0;
    eShaderTextureType mCurrentSamplerType = kShaderTextureUnused;
    unsigned mRepeatCounter = 0;
    unsigned mLoopCounter = 0;
    std::map<int, std::unique_ptr<TvnShaderAttribute>> mAttributes;
    uint64_t mSamplerTypes = 0;
    uint64_t mUsedSamplerTypes = 0;
    uint64_t mUsedSamplerMask = 0;
    std::map<int, std::unique_ptr<TvnShaderSampler>> mSamplers;
    // Keyed by a VaryingKey of two numbers and a flag, matching usage, index and direction.
    std::map<VaryingKey, std::unique_ptr<TvnShaderVarying>> mVaryings;
    std::map<int, std::unique_ptr<TvnShaderVarying>> mVaryingMap;
    std::map<int, TvnShaderLiteral> mFloatLiterals;
    std::map<int, TvnShaderLiteral> mIntLiterals;
    std::map<int, TvnShaderLiteral> mBoolLiterals;
    ConstantBookkeeping mConstants[3]; // float, integer, boolean
    std::set<std::string> mVec4Locals;
    std::set<std::string> mIVec4Locals;
    std::set<std::string> mIntLocals;
    int mHighestRelativeInput = -1;
    std::string mErrorLog;
    int mPointSizeRegister = -1;
    std::string mIndentation;
    int mIndentLevel = 0;
    std::string mPhases[kPhaseCount];
    // Helper function texts; the fixed-function pixel pipeline appends them to the definitions
    // phase after the uniform declaration.
    std::vector<std::string> mFunctions;
    std::string mDestination;
    std::string mExpression;
    std::vector<std::string> mDestModifiers;
    TvnD3DShaderOperandSwizzle mDestSwizzle;
    std::vector<UnrolledRep> mUnrolled;
    std::vector<bool> mUnrollBits;
    std::vector<BlockKind> mBlocks;
    // When set, the fixed-function pixel pipeline writes a comment line naming each stage and its
    // operation.
    bool mComments = false;
    bool mDiscardDeclared = false;
    // Set whenever generated code reads tvn_ff_constants_ps: by the fog and alpha-test epilogues
    // when they emit code, and always by the fixed-function pixel pipeline.
    bool mUsesFFConstants = false;
    unsigned mFFFirstRegister = 130;
    unsigned mFFHighestRegister = 0;
    // The fixed-function vertex generator's inputs and the component counts of its attributes.
    const TvnFixedFunctionVertexState* mFFVertex = nullptr;
    std::map<int, int> mFFAttributeComponents;
    std::string mFFSpecular;
    bool mFFPreTransformed = false;

  private:
    static bool sLoopUnrollPermitted;
};

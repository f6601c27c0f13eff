// The GLSL backend's state, prepass, translation pass, dispatch, phases and program assembly.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Direct3D/Shared/TvnNVNReflection.h"
#include "OpenGL/COpenGLReflection.h"
#include "Vulkan/CVulkanReflection.h"

#include <atomic>
#include <mutex>

namespace
{
// Index into the device capability bits; when it is set, the bitfield-extract opcodes use the
// built-in helper text instead of the emulated one.
constexpr unsigned kCapBitFunctions = 34;
// Hint bit that makes typeless registers fall back to the base translator's component type instead
// of signed integers.
constexpr unsigned kHintTypelessFloat = 4;
// The dispatch table holds this many entries plus one; Translate sends any larger opcode to
// Opcode_Untranslated.
constexpr uint32_t kLastDispatchedOpcode = 235;

// Each once flag guards a single read of one registry setting per process, even when several
// translators run on different threads; the atomics hold the cached result.
std::once_flag sGLSLRegisterTypeOnce;
// Starts true so the setting counts as on until the registry has been read.
std::atomic<bool> sGLSLCorrectRegisterType{true};
std::once_flag sCheckForNaNOnce;
std::atomic<bool> sCheckForNaN{false};
} // namespace

// Picks the reflection subclass that matches the device API with dynamic_cast, so a reflection of
// another type leaves that pointer null and the code that uses it is skipped.
TvnDXBCShaderTranslatorGLSL::TvnDXBCShaderTranslatorGLSL(TvnDXBCShaderTranslation& job)
    : TvnDXBCShaderTranslator(job)
{
    mAPI = uint32_t(mDevice.GetAPI());
    Vodir3DShaderReflection* reflection = job.GetShaderReflection();
    if (IsVulkan())
        mVulkanReflection = dynamic_cast<CVulkanReflection*>(reflection);
    else if (IsNVN())
        mNVNReflection = dynamic_cast<TvnNVNReflection*>(reflection);
    else
        mGLReflection = dynamic_cast<COpenGLReflection*>(reflection);

    // NVN always gets GLSL 450 with storage-buffer resources; Vulkan gets 450 but uses storage
    // buffers only for D3D12 jobs.
    if (IsNVN())
    {
        mGLSLVersion = 450;
        mStorageBufferResources = true;
    }
    else if (IsVulkan())
    {
        mGLSLVersion = 450;
        mStorageBufferResources = job.IsD3D12();
    }
    else
    {
        // A GL or GLES device reports its shading-language version as its API version (410, 300, ...).
        mGLSLVersion = mDevice.GetAPIVersion();
    }
    // With either driver bug, indexable temps are declared as separate variables x<reg>_<element>
    // instead of one array (see SetCurrentPhase).
    mSplitIndexableTemps = HasDriverBug(94) || HasDriverBug(95);
    // On Vulkan the hint is forwarded to the reflection's binding flags. On other APIs the hint
    // bit is cleared so later HasHint calls see it off. On Vulkan without a reflection, the hint
    // stays set but nothing is recorded.
    if (HasHint(kHintConstantBuffersAsStorage))
    {
        if (IsVulkan() && mVulkanReflection)
            mVulkanReflection->bindingFlags |= CVulkanReflection::kBindingConstantBuffersAsStorage;
        else if (!IsVulkan())
            mHints &= ~(1u << kHintConstantBuffersAsStorage);
    }
}

TvnDXBCShaderTranslatorGLSL::~TvnDXBCShaderTranslatorGLSL() = default;

bool TvnDXBCShaderTranslatorGLSL::HasCap(unsigned bit) const
{
    // Bits 64 and above are reported as absent rather than indexing past the capability bits.
    return bit < 64 && mDevice.GetCapBits()[bit];
}

bool TvnDXBCShaderTranslatorGLSL::HasDriverBug(unsigned bit) const
{
    return TvnDeviceFacts::HasDriverBug(mDevice, bit);
}

bool TvnDXBCShaderTranslatorGLSL::HasInterfaceBlocks() const
{
    // Desktop GL always has interface blocks, and GLES 3.20 has them for every stage. GLES 3.10
    // has them only for geometry, hull and domain programs.
    return !IsGLES() || mGLSLVersion >= 320 ||
           (mGLSLVersion >= 310 && (mProgramType == kGeometry || mProgramType == kHull || mProgramType == kDomain));
}

bool TvnDXBCShaderTranslatorGLSL::HasSamplerDimension(uint32_t dimension, bool image) const
{
    // Desktop GLSL accepts every dimension. On GLES the answer depends on the dimension, on
    // sampler versus image use, and on the version; for example, dimension 4 as a sampler on ES
    // 3.10 is accepted but as an image is not.
    if (!IsGLES())
        return true;
    switch (dimension)
    {
    case 2:
    case 7: return false; // no 1D textures
    case 1:
    case 11:
    case 12: return mGLSLVersion >= 320; // texture buffers
    case 4: return !image && mGLSLVersion >= 310;
    case 9: return !image && mGLSLVersion >= 320;
    case 10: return mGLSLVersion >= 320 || !HasCap(12); // without the capability a 2D array stands in
    // Remaining dimensions are always available to samplers; images need ES 3.10.
    default: return !image || mGLSLVersion >= 310;
    }
}

void TvnDXBCShaderTranslatorGLSL::FailTranslation(const std::string& feature)
{
    // Marks the job failed but keeps translating. The missing feature is written as a comment into
    // the current phase, or into the declarations when no phase has started yet, so the output
    // shows what was missing.
    mJob.SetFailed();
    AddLineToPhase(stringf("/* GL FEATURE UNAVAILABLE: %s */", feature.c_str()),
                   mPhase == kPhaseNone ? kPhaseDeclarations : mPhase, true);
}

bool TvnDXBCShaderTranslatorGLSL::ReadRegisterTypeSetting()
{
    const NString value = "UseCorrectRegisterType";
    // A missing setting counts as on; only an explicit false turns it off.
    const bool on = !TvnD3DConfigRegistry::Has(value) || TvnD3DConfigRegistry::GetBoolean(value);
    sGLSLCorrectRegisterType = on;
    return on;
}

bool TvnDXBCShaderTranslatorGLSL::ReadCheckForNaNSetting()
{
    const NString value = "CheckForNaN";
    // The opposite default: NaN checking is off unless the setting is present and true.
    const bool on = TvnD3DConfigRegistry::Has(value) && TvnD3DConfigRegistry::GetBoolean(value);
    sCheckForNaN = on;
    return on;
}

bool TvnDXBCShaderTranslatorGLSL::ReadCheckForNaNOnce()
{
    // The registry is read on the first call only; later calls return the cached atomic.
    std::call_once(sCheckForNaNOnce, [] { ReadCheckForNaNSetting(); });
    return sCheckForNaN;
}

D3D_REGISTER_COMPONENT_TYPE TvnDXBCShaderTranslatorGLSL::GetTypelessRegisterComponentType() const
{
    std::call_once(sGLSLRegisterTypeOnce, [] { ReadRegisterTypeSetting(); });
    // Typeless registers become signed integers unless the registry setting is off or the
    // typeless-float hint is set, in which case the base class decides.
    if (sGLSLCorrectRegisterType && !HasHint(kHintTypelessFloat))
        return D3D_REGISTER_COMPONENT_SINT32;
    return TvnDXBCShaderTranslator::GetTypelessRegisterComponentType();
}

std::string TvnDXBCShaderTranslatorGLSL::GetCastForSize(TvnOperandType type, unsigned char count,
                                                        TvnOperandMinPrecision) const
{
    // Rows follow the operand type and columns the component count. For example, (kTvnOperandUint,
    // 3) yields "uvec3", and count 0 gives the scalar name for int and uint but the unknown marker
    // for float and bool.
    static const char* const kNames[4][5] = {
        {"<< UNKNOWN >>", "float", "vec2", "vec3", "vec4"},
        {"int", "int", "ivec2", "ivec3", "ivec4"},
        {"uint", "uint", "uvec2", "uvec3", "uvec4"},
        {"<< UNKNOWN >>", "bool", "bvec2", "bvec3", "bvec4"},
    };
    int row = -1;
    switch (type)
    {
    case kTvnOperandFloat: row = 0; break;
    case kTvnOperandInt: row = 1; break;
    case kTvnOperandUint: row = 2; break;
    case kTvnOperandBool: row = 3; break;
    default: break;
    }
    // Any other operand type, or more than four components, yields the unknown marker instead of
    // indexing out of the table.
    if (row < 0 || count > 4)
        return "<< UNKNOWN >>";
    return kNames[row][count];
}

void TvnDXBCShaderTranslatorGLSL::AddDestinationModifiers(TvnOperandType type, TvnOperandMinPrecision)
{
    // An operand typed as its register is resolved first. A few opcodes force a fixed type, opcode
    // 164 forces none so no conversion happens below, and every other opcode takes the type
    // reflection gives for operand 0.
    if (type == kTvnOperandAsRegister)
    {
        switch (GetCurrentOpcode())
        {
        case 45:
        case 46: type = kTvnOperandFloat; break;
        case 138: type = kTvnOperandUint; break;
        case 140: type = kTvnOperandInt; break;
        case 164: type = kTvnOperandNone; break;
        default: type = mReflection.GetOperandType(GetCurrentOpcodeToken(), 0); break;
        }
    }
    std::string& e = mExpressionText;
    // Saturation wraps the expression before any bit conversion, so the clamp works on the value's
    // own type; AddOpcodeLine later notes the use so the helper gets inserted.
    if (IsCurrentOpcodeSAT())
        e = "saturate(" + e + ")";
    // The conversion depends on the expression type versus the destination register's component
    // type. Float to uint or int is a bit reinterpretation (floatBitsToUint), and matching types
    // are left unchanged.
    const D3D_REGISTER_COMPONENT_TYPE target = GetOperandComponentType(mDestination);
    switch (type)
    {
    case kTvnOperandFloat:
        if (target == D3D_REGISTER_COMPONENT_UINT32)
            e = "floatBitsToUint(" + e + ")";
        else if (target == D3D_REGISTER_COMPONENT_SINT32)
            e = "floatBitsToInt(" + e + ")";
        break;
    case kTvnOperandInt:
        if (target == D3D_REGISTER_COMPONENT_FLOAT32)
            e = "intBitsToFloat(" + e + ")";
        // GLSL ES and desktop GLSL before 4.00 convert no int to uint by themselves.
        else if (target == D3D_REGISTER_COMPONENT_UINT32 && (IsGLES() || mGLSLVersion < 400))
            e = GetCastForSize(kTvnOperandUint, mDestination.GetCount(), kTvnMinPrecisionDefault) + "(" + e + ")";
        break;
    case kTvnOperandUint:
        // Uint into a signed register uses a sized constructor such as "ivec3(...)"; uint into a
        // float register reinterprets the bits.
        if (target == D3D_REGISTER_COMPONENT_SINT32)
            e = GetCastForSize(kTvnOperandInt, mDestination.GetCount(), kTvnMinPrecisionDefault) + "(" + e + ")";
        else if (target == D3D_REGISTER_COMPONENT_FLOAT32)
            e = "uintBitsToFloat(" + e + ")";
        break;
    // kTvnOperandNone and any other type leave the expression as it is.
    default: break;
    }
}

// ---- Prepass ----

void TvnDXBCShaderTranslatorGLSL::Prepass()
{
    // Walks every instruction once before translation. It stops silently on a malformed
    // instruction or when a handler sets mWalkFailed, so FinishPrepass runs only after a complete,
    // successful walk.
    for (uint32_t offset = 0; offset < mInstructionTokenCount;)
    {
        if (!BeginInstruction(offset))
            return;
        // Parsed before dispatch, the same way as in Translate, so the prepass handlers see the
        // same instruction state.
        ParseExtendedOpcode();
        switch (GetCurrentOpcode())
        {
        case 53: Prepass_CUSTOMDATA_GLSL(); break;
        case 98: Prepass_DCL_INPUT_PS_GLSL(); break;
        case 89: Prepass_DCL_CONSTANT_BUFFER_GLSL(); break;
        default: Prepass_Base(); break;
        }
        if (mWalkFailed)
            return;
        offset += mCurrentLength;
    }
    FinishPrepass();
}

void TvnDXBCShaderTranslatorGLSL::Prepass_DCL_CONSTANT_BUFFER_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    Prepass_DCL_CONSTANT_BUFFER_Base();
    // The buffer is looked up by the first immediate index of operand 0. If the base handler
    // recorded nothing for it, nothing changes; an unsized buffer has its last register index
    // pinned to 4095.
    const auto it = mConstantBuffers.find(unsigned(operand.GetIndexImm32(0)));
    if (it != mConstantBuffers.end() && it->second.unsized)
        it->second.last = 4095;
}

void TvnDXBCShaderTranslatorGLSL::Prepass_DCL_INPUT_PS_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    // Registers 32 and above are ignored, so only the first 32 pixel inputs get an interpolation
    // mode.
    const uint32_t reg = uint32_t(operand.GetIndexImm32(0));
    // Four bits hold the mode; numbers past the last mode are undefined interpolation.
    const uint32_t mode = GetCurrentOpcodeToken() >> 11 & 0xF;
    // For example, a token whose mode field holds 9 records mode 0.
    if (reg < 32)
        mReflection.SetPixelInputInterpolation(reg, D3D_INTERPOLATION_MODE(mode <= 7 ? mode : 0));
}

void TvnDXBCShaderTranslatorGLSL::Prepass_CUSTOMDATA_GLSL()
{
    // Only blocks whose class field (the token bits from 11 upward) equals 3 are handled; token 1
    // must give a length of at least 2.
    if ((GetCurrentOpcodeToken() >> 11) != 3)
        return;
    uint32_t length = 0;
    if (!GetInstructionToken(1, length) || length < 2)
        return;
    // BeginInstruction checked that the block lies whole inside the stream.
    length = mCurrentLength;
    // Rounds the payload down to whole four-word vectors. For example, a length of 10 gives 8
    // words and 2 vectors, and a length of 11 still gives 8 words and 2 vectors.
    const uint32_t words = (length - 1) & ~3u;
    const uint32_t vectors = (length - 1) / 4;
    const uint32_t threshold = mDevice.GetConfig().Get<K3DConfig::Core::UseBufferForICB>();
    // A threshold of 0 turns the size rule off, while the hint forces buffer placement whatever
    // the size. Only Vulkan and NVN keep the data in reflection.
    const bool inBuffer = (threshold != 0 && vectors >= threshold) || HasHint(kHintICBInBuffer);
    if (!inBuffer || !IsVulkanOrNVN())
        return;
    // The data starts behind the two header tokens; never read past the instruction.
    const uint32_t available = length > 2 ? length - 2 : 0;
    // For example, a length of 9 gives 8 words but only 7 available, so 7 are copied and the
    // resize below pads the eighth with zero.
    const uint32_t copied = words < available ? words : available;
    const unsigned int* data = GetCurrentOpcodePtr() + 2;
    mReflection.mImmediateConstantBuffer.assign(data, data + copied);
    mReflection.mImmediateConstantBuffer.resize(words, 0);
}

// ---- Translation pass ----

const std::vector<TvnDXBCShaderTranslatorGLSL::Handler>& TvnDXBCShaderTranslatorGLSL::GetDispatchTable()
{
    // Built once on first use; static initialisation is thread-safe. Later assignments override
    // earlier ones, including those made by AddSharedOpcodeHandlers, so the GLSL entries must come
    // after that call.
    static const std::vector<Handler> table = []
    {
        using T = TvnDXBCShaderTranslatorGLSL;
        // Every opcode starts untranslated; the handlers below take their entries.
        std::vector<Handler> t(kLastDispatchedOpcode + 1, &T::Opcode_Untranslated);
        AddSharedOpcodeHandlers(t);
        t[138] = &T::Opcode_BFE_GLSL;
        t[139] = &T::Opcode_BFE_GLSL;
        t[140] = &T::Opcode_BFI_GLSL;
        t[150] = &T::Opcode_DCL_TESS_PARTITIONING_Base;
        t[151] = &T::Opcode_DCL_TESS_OUTPUT_PRIMITIVE_Base;
        t[62] = &T::Opcode_RET_GLSL;
        t[94] = &T::Opcode_DCL_MAXOUT_GLSL;
        t[104] = &T::Opcode_DCL_TEMPS_GLSL;
        t[95] = &T::Opcode_DCL_INPUT_GLSL;
        t[96] = &T::Opcode_DCL_INPUT_SGV_GLSL;
        t[97] = &T::Opcode_DCL_INPUT_SIV_GLSL;
        t[98] = &T::Opcode_DCL_INPUT_PS_GLSL;
        t[99] = &T::Opcode_DCL_INPUT_PS_SGV_GLSL;
        t[100] = &T::Opcode_DCL_INPUT_PS_SIV_GLSL;
        t[101] = &T::Opcode_DCL_OUTPUT_GLSL;
        t[103] = &T::Opcode_DCL_OUTPUT_SIV_GLSL;
        // Each loop maps a group of opcodes that share one handler shape.
        for (uint32_t opcode : {0u, 1u, 30u, 38u, 41u, 42u, 56u, 60u, 81u, 85u, 87u})
            t[opcode] = &T::Opcode_Binary_GLSL;
        for (uint32_t opcode : {11u, 12u, 25u, 26u, 47u, 64u, 65u, 66u, 67u, 68u, 75u, 122u, 123u, 124u, 125u, 129u,
                                134u, 141u})
            t[opcode] = &T::Opcode_1_Operand_GLSL;
        for (uint32_t opcode : {24u, 29u, 32u, 33u, 34u, 39u, 49u, 57u, 79u, 80u})
            t[opcode] = &T::Opcode_2_Operand_GLSL;
        for (uint32_t opcode : {36u, 37u, 51u, 52u, 83u, 84u})
            t[opcode] = &T::Opcode_MINMAX_GLSL;
        for (uint32_t opcode : {35u, 50u, 82u})
            t[opcode] = &T::Opcode_xMAD_GLSL;
        t[14] = &T::Opcode_DIV_GLSL;
        t[78] = &T::Opcode_UDIV_GLSL;
        t[54] = &T::Opcode_MOV_GLSL;
        t[55] = &T::Opcode_MOVC_GLSL;
        t[142] = &T::Opcode_SWAPC_GLSL;
        for (uint32_t opcode : {135u, 136u, 137u})
            t[opcode] = &T::Opcode_FIRSTBIT_GLSL;
        t[130] = &T::Opcode_F32TOF16_GLSL;
        t[131] = &T::Opcode_F16TOF32_GLSL;
        t[13] = &T::Opcode_DISCARD_GLSL;
        t[63] = &T::Opcode_RETC_GLSL;
        for (uint32_t opcode : {9u, 19u, 20u})
            t[opcode] = &T::Opcode_NoOperands;
        for (uint32_t opcode : {117u, 118u, 119u})
            t[opcode] = &T::Opcode_xSTREAM_GLSL;
        for (uint32_t opcode : {45u, 46u, 69u, 70u, 71u, 72u, 73u, 74u, 108u, 109u, 126u, 127u})
            t[opcode] = &T::Opcode_SAMPLE_GLSL;
        t[61] = &T::Opcode_RESINFO_GLSL;
        t[110] = &T::Opcode_SAMPLE_POS_GLSL;
        t[111] = &T::Opcode_SAMPLE_INFO_GLSL;
        t[121] = &T::Opcode_BUFINFO_GLSL;
        t[163] = &T::Opcode_LD_UAV_TYPED_GLSL;
        t[164] = &T::Opcode_STORE_UAV_TYPED_GLSL;
        t[165] = &T::Opcode_LD_RAW_GLSL;
        t[166] = &T::Opcode_STORE_RAW_GLSL;
        t[167] = &T::Opcode_LD_STRUCTURED_GLSL;
        t[168] = &T::Opcode_STORE_STRUCTURED_GLSL;
        // Opcodes 169 to 189 inclusive are atomics; 178 and 179 alone go to the atomic-counter
        // handler.
        for (uint32_t opcode = 169; opcode <= 189; ++opcode)
            t[opcode] = opcode == 178 || opcode == 179 ? &T::Opcode_Atomic_Counter_GLSL : &T::Opcode_Atomic_GLSL;
        t[190] = &T::Opcode_SYNC_GLSL;
        t[105] = &T::Opcode_DCL_INDEXABLE_TEMP_GLSL;
        t[91] = &T::Opcode_DCL_INDEX_RANGE_GLSL;
        t[89] = &T::Opcode_DCL_CONSTANT_BUFFER_GLSL;
        t[53] = &T::Opcode_CUSTOMDATA_GLSL;
        t[106] = &T::Opcode_DCL_GLOBAL_FLAGS_GLSL;
        t[149] = &T::Opcode_DCL_TESS_DOMAIN_GLSL;
        t[147] = &T::Opcode_DCL_CONTROL_POINT_COUNT_GLSL;
        t[148] = &T::Opcode_DCL_CONTROL_POINT_COUNT_GLSL;
        t[92] = &T::Opcode_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY_GLSL;
        t[93] = &T::Opcode_DCL_GS_INPUT_PRIMITIVE_GLSL;
        t[143] = &T::Opcode_DCL_STREAM_GLSL;
        t[155] = &T::Opcode_DCL_THREAD_GROUP_GLSL;
        t[159] = &T::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_RAW_GLSL;
        t[160] = &T::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_STRUCTURED_GLSL;
        // Declared from the prepass records at the end.
        for (uint32_t opcode : {88u, 90u, 156u, 157u, 158u, 161u, 162u})
            t[opcode] = &T::Opcode_Nothing;
        return t;
    }();
    return table;
}

void TvnDXBCShaderTranslatorGLSL::Translate()
{
    // Reflection is filled first, so the signature registers are set before any handler runs.
    InitializeReflection();
    // OpenGL ES 3.00 runs vertex and fragment shaders only.
    if (IsGLES() && mGLSLVersion < 310 && mProgramType >= kGeometry && mProgramType <= kCompute)
        FailTranslation("geometry, tessellation and compute shaders need GLSL ES 3.10");
    switch (mProgramType)
    {
    case kHull: AddHullShaderVaryings(); break;
    case kDomain: AddDomainShaderInputVaryings(); break;
    case kPixel:
    {
        _TVNXD3D_SHADER_DESC desc = {};
        mReflection.GetDesc(&desc);
        // The pixel epilog is needed for alpha-to-coverage emulation, for the NaN-check setting,
        // or for driver bug 6 when there is more than one output.
        mPixelEpilogNeeded =
            mJob.IsEmulatingAtoC() || ReadCheckForNaNOnce() || (HasDriverBug(6) && desc.OutputParameters > 1);
        break;
    }
    default: break;
    }
    // mVertexEpilogNeeded only matters when no pixel epilog is needed, because the pixel epilog
    // wins wherever both flags are tested.
    if (mProgramType >= 1 && mProgramType <= kDomain)
        mVertexEpilogNeeded = true;

    const std::vector<Handler>& table = GetDispatchTable();
    for (uint32_t offset = 0; offset < mInstructionTokenCount;)
    {
        if (!BeginInstruction(offset))
            break;
        const uint32_t opcode = GetCurrentOpcode();
        const bool declaration = TvnD3DShaderReflection::IsOpcodeDCL(GetCurrentOpcodeToken());
        // The first declaration opens the declarations phase.
        if (mPhase == kPhaseNone && declaration)
            SetCurrentPhase(kPhaseDeclarations);
        // The first non-declaration after any declarations phase opens its body phase:
        // declarations go to main, and every other declarations phase goes to the enum value right
        // after it.
        if (!declaration && (mPhase == kPhaseDeclarations || mPhase == kPhaseControlPointDeclarations ||
                             mPhase == kPhaseForkDeclarations || mPhase == kPhaseJoinDeclarations))
            SetCurrentPhase(TvnShaderPhase(mPhase == kPhaseDeclarations ? kPhaseMain : mPhase + 1));
        // A return with no open phase opens main, so a stream without declarations still gets a
        // main function.
        if (opcode == 62 && mPhase == kPhaseNone)
            SetCurrentPhase(kPhaseMain);
        if (mVerboseListing)
        {
            // The verbose listing puts each source instruction above its translation as a comment.
            AddLine("");
            AddLine("/* " + mReflection.GetOpcodeString(GetCurrentOpcodePtr(), mCurrentLength) + " */");
        }
        ParseExtendedOpcode();
        // Opcodes past the table have no handler: untranslated, as the unknown numbers below them.
        (this->*(opcode < table.size() ? table[opcode] : &TvnDXBCShaderTranslatorGLSL::Opcode_Untranslated))();
        // Writes whatever the handler left in the destination and expression texts, then clears
        // both for the next instruction.
        AddOpcodeLine(kSkipNever);
        if (mWalkFailed)
            break;
        offset += mCurrentLength;
    }

    // The hull main is added only after a complete walk.
    if (mProgramType == kHull && !mWalkFailed)
        AddHullShaderMain();
    // Closing the last phase writes its closing brace before the appended sections.
    SetCurrentPhase(kPhaseNone);

    // At most one epilog is added, and the pixel epilog takes precedence.
    if (mPixelEpilogNeeded)
        AddPixelEpilog();
    else if (mVertexEpilogNeeded)
        AddVertexEpilog();
    AddUAVDeclarations();
    AddAtomicCounterDeclarations();
    if (IsNVN())
        AddNVNSamplers();
    else if (IsVulkan())
        AddVulkanSamplers();
    else
    {
        AddGLSamplers();
        if (mGLReflection)
            for (const COGLSLTextureUniformInfo& uniform : mGLReflection->textureUniforms)
                AddTvnUniform("uint", 4, uniform.name);
    }
    // The Initialise body is collected during the pass; main calls Initialise() before its first
    // translated line.
    mGLSLText += "\nvoid Initialise()\n{\n" + mInitialiseBody + "}\n";
    if (m2DIndexedInputFunction)
        Add2DIndexedInputVaryingFunction();
    if (mInputPositionUsed || mOutputPositionFixup)
        AddPosFixupMappings();
    if (mSaturateUsed)
        InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionSaturate);
    GenerateSignatureComment();
    // Assembly comes last because it consumes every text buffer filled above.
    BuildTranslation();
}

void TvnDXBCShaderTranslatorGLSL::SetCurrentPhase(TvnShaderPhase phase)
{
    // The previous phase is closed first. Leaving the declarations phase for a different one emits
    // the uniform buffers at that point.
    CloseCurrentPhase();
    if (phase != mPhase && mPhase == kPhaseDeclarations)
        AddGLSLUniformBuffers();
    mPhase = phase;
    switch (phase)
    {
    case kPhaseMain:
    {
        AddLine("void main()\n{");
        IncreaseIndent();
        if (mProgramType != kHull)
        {
            // Indexable temps are declared at the top of main, except in hull programs. For
            // example, register 2 with shape {4, 3} and signed typeless registers gives "ivec4
            // x2[3];", or "ivec4 x2_0, x2_1, x2_2;" when split.
            for (const auto& [reg, shape] : mIndexableTempTable)
            {
                const uint32_t elements = shape.second;
                std::string line = GetCastForSize(ComponentTypeToTvnOperandType(GetTypelessRegisterComponentType()),
                                                  (unsigned char)shape.first, kTvnMinPrecisionDefault);
                if (mSplitIndexableTemps)
                {
                    for (uint32_t e = 0; e < elements; ++e)
                        line += stringf("%s x%u_%u", e ? "," : "", reg, e);
                }
                else
                    line += stringf(" x%u[%u]", reg, elements);
                AddLine(line + ";");
            }
            if (!mIndexableTempTable.empty())
                AddLine("");
        }
        AddLine("Initialise();");
        break;
    }
    case kPhaseControlPointDeclarations:
        PrepareForNewPhase();
        AddLine("void HSControlPointPhase()\n{");
        IncreaseIndent();
        break;
    case kPhaseForkDeclarations:
    case kPhaseJoinDeclarations:
    {
        PrepareForNewPhase();
        // Each fork or join gets a new string in its list and is named by its position, so the
        // first fork is HSForkPhase_0.
        std::list<std::string>& list = phase == kPhaseForkDeclarations ? mForks : mJoins;
        list.emplace_back();
        AddLine(stringf(phase == kPhaseForkDeclarations ? "void HSForkPhase_%zu(const uint vForkInstanceID)\n{"
                                                        : "void HSJoinPhase_%zu(const uint vJoinInstanceID)\n{",
                        list.size() - 1));
        IncreaseIndent();
        break;
    }
    default: break;
    }
}

void TvnDXBCShaderTranslatorGLSL::CloseCurrentPhase()
{
    // Body phases undo the indentation. When no phase is open, only indexed-input mark 0 is reset
    // before returning.
    if (!InDCLPhase())
    {
        if (mPhase == kPhaseNone)
        {
            mIndexedInputMarks[0] = 0;
            return;
        }
        DecreaseIndent();
    }
    switch (mPhase)
    {
    case kPhaseMain:
    case kPhaseControlPoint:
    case kPhaseFork:
    case kPhaseJoin: AddLine("}\n"); break;
    default: break;
    }
    // Only phases below 10 have an indexed-input mark to reset.
    if (mPhase < 10)
        mIndexedInputMarks[mPhase] = 0;
}

// ---- Lines ----

void TvnDXBCShaderTranslatorGLSL::AddOpcodeLine(OpcodeSkipMode mode)
{
    // A handler that leaves the destination empty produces no line.
    if (!mDestinationText.empty())
    {
        AddLine(GetOpcodeLine(), mode);
        if (IsCurrentOpcodeSAT())
            mSaturateUsed = true;
    }
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorGLSL::AddLineIfFeatureAvailable(const std::string& line, unsigned cap,
                                                            OpcodeSkipMode mode)
{
    AddLineToPhaseIfFeatureAvailable(line, cap, mPhase, true, mode);
}

void TvnDXBCShaderTranslatorGLSL::AddLineToPhaseIfFeatureAvailable(const std::string& line, unsigned cap,
                                                                   TvnShaderPhase phase, bool indent,
                                                                   OpcodeSkipMode mode)
{
    // When the capability is missing, the line is kept as a comment and the job fails, but
    // translation carries on.
    if (HasCap(cap))
    {
        AddLineToPhase(line, phase, indent, mode);
        return;
    }
    AddLineToPhase(stringf("/* GL FEATURE UNAVAILABLE: %s */", line.c_str()), phase, indent, mode);
    FailTranslation();
}

void TvnDXBCShaderTranslatorGLSL::AddOpcodeLineIfFeatureAvailable(unsigned cap, OpcodeSkipMode mode)
{
    if (HasCap(cap))
    {
        AddOpcodeLine(mode);
        return;
    }
    // The opcode line is written as a comment instead; the texts are cleared here because
    // AddOpcodeLine is not called on this path.
    AddLine(stringf("/* GL FEATURE UNAVAILABLE: %s */", GetOpcodeLine().c_str()), mode);
    FailTranslation();
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorGLSL::AddVarying(const TvnDXBCShaderOperand& operand, D3D_REGISTER_COMPONENT_TYPE type,
                                             bool emulated)
{
    TvnDXBCShaderRegister record;
    record.type = int32_t(operand.GetType());
    record.reg = GetRegisterNumber(operand);
    record.mask = operand.GetMask();
    record.componentType = type;
    // Without varying locations, all varyings share the tvn_vary name, or real_tvn_vary when
    // emulated outside pixel programs. With locations, operand types 1 and 25 are named v and
    // every other type o.
    if (!HasVaryingLocations())
        record.name = emulated && mProgramType != kPixel ? "real_tvn_vary" : "tvn_vary";
    else
        record.name = operand.GetType() == 1 || operand.GetType() == 25 ? "v" : "o";
    // Every varying goes into mVaryings, and into at most one of the input, output and
    // patch-constant sets.
    mVaryings.insert(record);
    if (IsInputVarying(operand))
        mInputs.insert(record);
    else if (IsOutputVarying(operand))
        mOutputs.insert(record);
    else if (IsPatchVarying(operand))
        mPatchConstants.insert(record);
}

// ---- Opcodes handled by the pass ----

void TvnDXBCShaderTranslatorGLSL::Opcode_Untranslated()
{
    // The destination is non-empty, so AddOpcodeLine still writes a line that names the
    // untranslated opcode.
    mDestinationText = std::string("Untranslated: ") + TvnD3DShaderReflection::GetOpcodeName(GetCurrentOpcode());
    mExpressionText.clear();
    FailTranslation();
}

void TvnDXBCShaderTranslatorGLSL::Opcode_BFE_GLSL()
{
    // The capability chooses between the built-in and the emulated extract helper.
    InsertHelperFunction(HasCap(kCapBitFunctions) ? TvnDXBCGLSLHelperTexts::kFunctionBitfieldExtractBuiltIn
                                                  : TvnDXBCGLSLHelperTexts::kFunctionBitfieldExtract);
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionBfe);
    Opcode_xBFE_Base();
}

void TvnDXBCShaderTranslatorGLSL::Opcode_BFI_GLSL()
{
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionBitfieldInsert);
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionBfi);
    Opcode_BFI_Base();
}

void TvnDXBCShaderTranslatorGLSL::Opcode_RET_GLSL()
{
    // The epilog call goes before every return in main, so early returns run it too.
    if (mPhase == kPhaseMain)
    {
        if (mPixelEpilogNeeded)
            AddLine("PixelEpilog();");
        else if (mVertexEpilogNeeded)
            AddLine("VertexEpilog();");
    }
    AddLine("return;");
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_MAXOUT_GLSL()
{
    uint32_t count = 0;
    if (!GetInstructionToken(1, count))
        return;
    // A count of 0 or one above the geometry output limit refuses the instruction and leaves the
    // description unchanged.
    if (count == 0 || count > kMaxGeometryOutputVertices)
    {
        RefuseInstruction(stringf("%u vertices", count));
        return;
    }
    mReflection.GetMutableDesc().GSMaxOutputVertexCount = count;
    AddLine(stringf("layout(max_vertices = %u) out;", count));
}

// ---- Reflection and assembly ----

void TvnDXBCShaderTranslatorGLSL::InitializeReflection()
{
    // Only OpenGL reflection records signature registers; the call returns early when reading the
    // description fails.
    if (!mGLReflection)
        return;
    _TVNXD3D_SHADER_DESC desc = {};
    if (mReflection.GetDesc(&desc) < 0)
        return;
    std::vector<unsigned int> inputs, outputs;
    _TVNXD3D_SIGNATURE_PARAMETER_DESC element = {};
    for (uint32_t i = 0; i < desc.InputParameters; ++i)
        if (mReflection.GetInputParameterDesc(i, &element) >= 0)
            inputs.push_back(element.Register);
    for (uint32_t i = 0; i < desc.OutputParameters; ++i)
    {
        if (mReflection.GetOutputParameterDesc(i, &element) < 0)
            continue;
        outputs.push_back(element.Register);
        // The semantic index must be below 8 so the shift stays inside the eight-bit clip-distance
        // mask.
        if (element.SystemValueType == D3D_NAME_CLIP_DISTANCE && element.SemanticIndex < 8)
            mGLReflection->clipDistanceMask |= 1u << element.SemanticIndex;
    }
    mGLReflection->SetInputRegisters(inputs);
    mGLReflection->SetOutputRegisters(outputs);
}

std::string& TvnDXBCShaderTranslatorGLSL::BuildTranslation()
{
    // Builds the job's text in this order: prolog, declarations, the Vulkan push-constant block,
    // helpers plus body, control point, forks, joins and main; it returns a reference to the job's
    // string.
    std::string& text = mJob.GetText();
    text = BuildGLSLProlog();
    text += mDeclarations;
    if (IsVulkan() && !mPushConstantBody.empty())
        text += "layout(push_constant, std430) uniform tvn_push\n{\n" + mPushConstantBody + "} tvn;\n\n\n";
    // Helpers are prepended to the body so every helper precedes its first use.
    mGLSLText = GetHelperFunctions() + mGLSLText;
    text += mGLSLText;
    text += "\n";
    text += mControlPoint;
    for (const std::string& fork : mForks)
        text += fork;
    for (const std::string& join : mJoins)
        text += join;
    text += mMain;
    return text;
}

// The Metal backend's state, prepass, translation pass, dispatch and phases.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCMetalHelperTexts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Metal/CMetalDeviceBase.h"
#include "Metal/CMetalReflection.h"

#include <atomic>
#include <mutex>

namespace
{
using TvnDXBCMetalHelperTexts::kFunctionExtractBits;

// Device cap bit read through HasCap in CloseCurrentPhase; when it is set, a pixel shader that
// declared no outputs is not given the default color(0) member.
constexpr unsigned kCapNoColorOutput = 19;

// Shared by every translator in the process. Written by ReadRegisterTypeSetting and read by
// GetTypelessRegisterComponentType; it stays false, which means float32, until the setting is
// read.
std::atomic<bool> sMetalCorrectRegisterType{false};
// Makes GetTypelessRegisterComponentType read the registry at most once. A direct call to
// ReadRegisterTypeSetting still rewrites the flag at any time.
std::once_flag sMetalRegisterTypeOnce;

// Overloads of bfe for one to four components, signed and unsigned, each applying extract_bits per
// component. Offset and width stay unsigned even in the signed versions. Opcode_BFE_MTL inserts
// this text after the extract_bits fallback, which it adds only when the device lacks native bit
// functions.
const char* const kFunctionBfe =
    "VODIR_FUNC uint4 bfe(uint4 src, uint4 offset, uint4 width)\n"
    "{\n"
    "\treturn uint4(extract_bits(src.x, offset.x, width.x), extract_bits(src.y, offset.y, width.y), "
    "extract_bits(src.z, offset.z, width.z), extract_bits(src.w, offset.w, width.w));\n"
    "}\n"
    "VODIR_FUNC uint3 bfe(uint3 src, uint3 offset, uint3 width)\n"
    "{\n"
    "\treturn uint3(extract_bits(src.x, offset.x, width.x), extract_bits(src.y, offset.y, width.y), "
    "extract_bits(src.z, offset.z, width.z));\n"
    "}\n"
    "VODIR_FUNC uint2 bfe(uint2 src, uint2 offset, uint2 width)\n"
    "{\n"
    "\treturn uint2(extract_bits(src.x, offset.x, width.x), extract_bits(src.y, offset.y, width.y));\n"
    "}\n"
    "VODIR_FUNC uint bfe(uint src, uint offset, uint width)\n"
    "{\n"
    "\treturn extract_bits(src, offset, width);\n"
    "}\n"
    "VODIR_FUNC int4 bfe(int4 src, uint4 offset, uint4 width)\n"
    "{\n"
    "\treturn int4(extract_bits(src.x, offset.x, width.x), extract_bits(src.y, offset.y, width.y), "
    "extract_bits(src.z, offset.z, width.z), extract_bits(src.w, offset.w, width.w));\n"
    "}\n"
    "VODIR_FUNC int3 bfe(int3 src, uint3 offset, uint3 width)\n"
    "{\n"
    "\treturn int3(extract_bits(src.x, offset.x, width.x), extract_bits(src.y, offset.y, width.y), "
    "extract_bits(src.z, offset.z, width.z));\n"
    "}\n"
    "VODIR_FUNC int2 bfe(int2 src, uint2 offset, uint2 width)\n"
    "{\n"
    "\treturn int2(extract_bits(src.x, offset.x, width.x), extract_bits(src.y, offset.y, width.y));\n"
    "}\n"
    "VODIR_FUNC int bfe(int src, uint offset, uint width)\n"
    "{\n"
    "\treturn extract_bits(src, offset, width);\n"
    "}\n\n";

// Inserts the low `width` bits of `insert` at `offset`; both modulo 32, as the bytecode defines them.
const char* const kFunctionInsertBits =
    "template <typename T>\n"
    "VODIR_FUNC T insert_bits(T base, T insert, uint offset, uint width)\n"
    "{\n"
    "\toffset &= 31u;\n"
    "\twidth &= 31u;\n"
    "\tuint bitmask = (((1u << width)-1u) << offset) & 0xffffffff;\n"
    "\treturn ((insert << offset) & bitmask) | (base & ~bitmask);\n"
    "}\n\n";

// Unsigned-only overloads of bfi that apply insert_bits per component. They depend on an
// insert_bits definition. Opcode_BFI_MTL asks for kFunctionInsertBits before this text unless the
// device reports native bit functions.
const char* const kFunctionBfi =
    "VODIR_FUNC uint4 bfi(uint4 base, uint4 insert, uint4 offset, uint4 width)\n"
    "{\n"
    "\treturn uint4(insert_bits(base.x, insert.x, offset.x, width.x), insert_bits(base.y, insert.y, offset.y, "
    "width.y), insert_bits(base.z, insert.z, offset.z, width.z), insert_bits(base.w, insert.w, offset.w, "
    "width.w));\n"
    "}\n"
    "VODIR_FUNC uint3 bfi(uint3 base, uint3 insert, uint3 offset, uint3 width)\n"
    "{\n"
    "\treturn uint3(insert_bits(base.x, insert.x, offset.x, width.x), insert_bits(base.y, insert.y, offset.y, "
    "width.y), insert_bits(base.z, insert.z, offset.z, width.z));\n"
    "}\n"
    "VODIR_FUNC uint2 bfi(uint2 base, uint2 insert, uint2 offset, uint2 width)\n"
    "{\n"
    "\treturn uint2(insert_bits(base.x, insert.x, offset.x, width.x), insert_bits(base.y, insert.y, offset.y, "
    "width.y));\n"
    "}\n"
    "VODIR_FUNC uint bfi(uint base, uint insert, uint offset, uint width)\n"
    "{\n"
    "\treturn insert_bits(base, insert, offset, width);\n"
    "}\n\n";
} // namespace

// Resolves three things in order: the reflection, the variant key and the device facts. Then it
// applies config and hint flags to the reflection. Pointers to the job's own objects are borrowed.
// The fallbacks are held in the mOwn* members, so mMetalReflection and mKey are never null after
// construction.
TvnDXBCShaderTranslatorMetal::TvnDXBCShaderTranslatorMetal(TvnDXBCShaderTranslation& job)
    : TvnDXBCShaderTranslator(job)
{
    // The job's device reflection; a private one keeps the backend whole when the device made another kind.
    mMetalReflection = dynamic_cast<CMetalReflection*>(job.GetShaderReflection());
    // The job's reflection is not a CMetalReflection, so a private one is built for the job's
    // stage. Later writes such as pmaStallWorkaround then land on the private object.
    if (mMetalReflection == nullptr)
    {
        mOwnMetalReflection = std::make_unique<CMetalReflection>(job.GetStage());
        mMetalReflection = mOwnMetalReflection.get();
    }
    // Only D3D1x jobs carry a variant key. Other jobs get a default-constructed key, so
    // IsComputeLike and Translate can dereference mKey unconditionally.
    if (const auto* d3d1x = dynamic_cast<const TvnD3D1xShaderTranslation*>(&job))
        mKey = &d3d1x->GetKey();
    else
    {
        mOwnKey = std::make_unique<TvnD3D1xShaderVariantKey>();
        mKey = mOwnKey.get();
    }
    // Features are copied only from a Metal device; any other device leaves them at zero. A
    // thread-group memory limit of zero keeps the default of 16384.
    if (const auto* metal = dynamic_cast<const CMetalDeviceBase*>(&mDevice))
    {
        mMetalFacts.features = metal->metalFeatureBits;
        if (metal->threadgroupMemoryLimit)
            mMetalFacts.threadGroupMemory = metal->threadgroupMemoryLimit;
    }

    const Vodir3DConfig& config = mDevice.GetConfig();
    if (config.Get<K3DConfig::Mtl::AllowPMAStallWorkaround>())
    {
        // An empty checksum always counts as found. Otherwise membership is a substring search of
        // the configured list, so the checksum matches anywhere inside it.
        const std::string& checksum = job.GetChecksumString();
        const std::string list = config.Get<K3DConfig::Mtl::ShadersWithPMAStall>();
        const bool found = checksum.empty() || list.find(checksum) != std::string::npos;
        // Assigned only when the allow setting is on; otherwise the reflection's field is left as
        // it was.
        mMetalReflection->pmaStallWorkaround =
            found || config.Get<K3DConfig::Mtl::ForcePMAStallWorkaround>() || HasHint(19);
    }
    // Set from hint 20 on every construction, independent of the config settings above.
    mMetalReflection->secondCompileFlag = HasHint(20);
    if (config.Get<K3DConfig::Mtl::UseReflectionIdentifiers>())
        mReflection.SetFlag(TvnD3DShaderReflection::kFlagUseReflectionIdentifiers, true);
}

TvnDXBCShaderTranslatorMetal::~TvnDXBCShaderTranslatorMetal() = default;

bool TvnDXBCShaderTranslatorMetal::HasCap(unsigned bit) const
{
    // Bits 64 and above report false without indexing the device's cap bits.
    return bit < 64 && mDevice.GetCapBits()[bit];
}

bool TvnDXBCShaderTranslatorMetal::HasDriverBug(unsigned bit) const
{
    return TvnDeviceFacts::HasDriverBug(mDevice, bit);
}

bool TvnDXBCShaderTranslatorMetal::IsComputeLike() const
{
    // Hull and geometry shaders are always compute-like. A vertex shader is compute-like only when
    // the key says so, and every other stage never is.
    return mProgramType == kHull || mProgramType == kGeometry || (mProgramType == kVertex && mKey->IsVertexCompute());
}

const char* TvnDXBCShaderTranslatorMetal::GetStageInputName() const
{
    // Indexed by mProgramType; index 5 and any value from 6 upward give an empty name.
    static const char* const kNames[] = {"PInput", "VInput", "GInput", "HInput", "CPInput", ""};
    return mProgramType < 6 ? kNames[mProgramType] : "";
}

const char* TvnDXBCShaderTranslatorMetal::GetStageOutputName() const
{
    static const char* const kNames[] = {"POutput", "VOutput", "GOutput", "HOutput", "DOutput", ""};
    return mProgramType < 6 ? kNames[mProgramType] : "";
}

bool TvnDXBCShaderTranslatorMetal::ReadRegisterTypeSetting()
{
    const NString value = "UseCorrectRegisterType";
    // A missing registry value counts as false.
    const bool on = TvnD3DConfigRegistry::Has(value) && TvnD3DConfigRegistry::GetBoolean(value);
    sMetalCorrectRegisterType = on;
    return on;
}

D3D_REGISTER_COMPONENT_TYPE TvnDXBCShaderTranslatorMetal::GetTypelessRegisterComponentType() const
{
    // The first call in the process reads the registry; every later call reuses the stored flag.
    // True selects uint32 for typeless registers, false selects float32.
    std::call_once(sMetalRegisterTypeOnce, [] { ReadRegisterTypeSetting(); });
    return sMetalCorrectRegisterType ? D3D_REGISTER_COMPONENT_UINT32 : D3D_REGISTER_COMPONENT_FLOAT32;
}

bool TvnDXBCShaderTranslatorMetal::registerStringCompare::operator()(const std::string& a, const std::string& b) const
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Numeric ordering applies only when both names have a digit at index 1. Example "o2" vs
    // "o10": the digit runs are "2" and "10", and the shorter run sorts first, so o2 < o10. When
    // the numbers are equal, the whole-string comparison at the end decides. So "o01" < "o1",
    // because '0' < '1'. A name such as "clipDistance" always uses the plain comparison.
    if (a.size() > 1 && b.size() > 1 && isDigit(a[1]) && isDigit(b[1]))
    {
        // Compare the numbers by their digits, leading zeros dropped, so long numbers cannot overflow.
        const auto digits = [&isDigit](const std::string& s)
        {
            // The digit run starts at index 1 and ends at the first non-digit.
            size_t end = 1;
            while (end < s.size() && isDigit(s[end]))
                ++end;
            size_t start = 1;
            // Leading zeros are dropped but the last digit is kept, so "o00" yields "0", not an
            // empty string.
            while (start + 1 < end && s[start] == '0')
                ++start;
            return s.substr(start, end - start);
        };
        const std::string da = digits(a);
        const std::string db = digits(b);
        // After stripping, a longer digit run is a larger number; digit runs of equal length
        // compare correctly as text.
        if (da.size() != db.size())
            return da.size() < db.size();
        if (da != db)
            return da < db;
    }
    return a < b;
}

// ---- Prepass ----

void TvnDXBCShaderTranslatorMetal::Prepass()
{
    // First pass over the same instruction stream. It records only comparison-sampling facts
    // before Translate runs. A bad instruction or a failed walk returns early, and then
    // FinishPrepass is skipped.
    for (uint32_t offset = 0; offset < mInstructionTokenCount;)
    {
        if (!BeginInstruction(offset))
            return;
        ParseExtendedOpcode();
        const uint32_t opcode = GetCurrentOpcode();
        // These three opcodes go to the comparison-sampling prepass; all three are also among the
        // opcodes handled by Opcode_SAMPLE_MTL in the dispatch table.
        if (opcode == 70 || opcode == 71 || opcode == 126)
            Prepass_Opcode_SAMPLE_C();
        else
            Prepass_Base();
        if (mWalkFailed)
            return;
        // Advances by the length BeginInstruction decoded, so extended and custom-data blocks are
        // skipped whole.
        offset += mCurrentLength;
    }
    FinishPrepass();
}

void TvnDXBCShaderTranslatorMetal::Prepass_Opcode_SAMPLE_C()
{
    // Operand 2 is the sampled resource, and index 0 of it holds the register number. Example:
    // register 70 sets mSamplingFlags[70] bit value 2, and bit 6 of reflection word 1.
    TvnDXBCShaderOperand resource;
    if (!GetOperand(2, resource))
        return;
    const uint32_t reg = uint32_t(resource.GetIndexImm32(0));
    // The sampling flags and the reflection's set cover t0 to t127.
    if (reg >= kSizeMarkResources)
    {
        FailTranslation();
        return;
    }
    // Only the value 2 is set here; any other bits in the byte are left as they were.
    mSamplingFlags[reg] |= 2;
    mReflection.mComparisonSampled[reg / 64] |= uint64_t(1) << (reg % 64);
}

// ---- Translation pass ----

const std::vector<TvnDXBCShaderTranslatorMetal::Handler>& TvnDXBCShaderTranslatorMetal::GetDispatchTable()
{
    // Built once, on the first call, as a function-local static, and shared by all translators.
    // Its 191 entries cover opcodes 0 to 190, and Translate maps any larger opcode to
    // Opcode_Untranslated.
    static const std::vector<Handler> table = []
    {
        using T = TvnDXBCShaderTranslatorMetal;
        // Opcodes without a handler stay untranslated: call, callc, label, nop, dcl_output_sgv, the two
        // d3d10 count opcodes, emitthencut_stream, the interface and function-table opcodes, gather4_po_c,
        // uaddc, usubb and every number above 190.
        std::vector<Handler> t(191, &T::Opcode_Untranslated);
        // The shared handlers are installed first. Every assignment below overwrites its entry, so
        // an opcode set both there and here takes the handler assigned here.
        AddSharedOpcodeHandlers(t);
        t[54] = &T::Opcode_MOV_Base;
        // Opcodes 147 and 148 share the base control-point-count handler.
        t[147] = &T::Opcode_DCL_CONTROL_POINT_COUNT_Base;
        t[148] = &T::Opcode_DCL_CONTROL_POINT_COUNT_Base;
        t[149] = &T::Opcode_DCL_TESS_DOMAIN_MTL;
        // Arithmetic, conversion and flow.
        for (uint32_t opcode : {0u, 1u, 30u, 41u, 42u, 56u, 60u, 85u, 87u})
            t[opcode] = &T::Opcode_Binary_MTL;
        for (uint32_t opcode : {38u, 78u, 81u})
            t[opcode] = &T::Opcode_Binary_2_Dest_MTL;
        for (uint32_t opcode : {11u, 12u, 25u, 26u, 47u, 64u, 65u, 66u, 67u, 68u, 75u, 122u, 123u, 124u, 125u, 129u,
                                134u, 141u})
            t[opcode] = &T::Opcode_1_Operand_MTL;
        for (uint32_t opcode : {24u, 29u, 32u, 33u, 34u, 39u, 49u, 57u, 79u, 80u})
            t[opcode] = &T::Opcode_2_Operand_MTL;
        for (uint32_t opcode : {36u, 37u, 51u, 52u, 83u, 84u})
            t[opcode] = &T::Opcode_MINMAX_MTL;
        for (uint32_t opcode : {35u, 50u, 82u})
            t[opcode] = &T::Opcode_xMAD_MTL;
        for (uint32_t opcode : {135u, 136u, 137u})
            t[opcode] = &T::Opcode_FIRSTBIT_MTL;
        t[14] = &T::Opcode_DIV_MTL;
        t[55] = &T::Opcode_MOVC_MTL;
        t[142] = &T::Opcode_SWAPC_MTL;
        t[130] = &T::Opcode_F32TOF16_MTL;
        t[131] = &T::Opcode_F16TOF32_MTL;
        t[13] = &T::Opcode_DISCARD_MTL;
        t[62] = &T::Opcode_RET_MTL;
        t[63] = &T::Opcode_RETC_MTL;
        t[190] = &T::Opcode_SYNC_MTL;
        // Textures.
        t[45] = &T::Opcode_LD_MTL;
        t[46] = &T::Opcode_LD_MTL;
        for (uint32_t opcode : {69u, 70u, 71u, 72u, 73u, 74u, 108u, 109u, 126u, 127u})
            t[opcode] = &T::Opcode_SAMPLE_MTL;
        t[61] = &T::Opcode_RESINFO_MTL;
        t[110] = &T::Opcode_SAMPLE_POS_MTL;
        t[111] = &T::Opcode_SAMPLE_INFO_MTL;
        // Buffers, views and atomics.
        t[163] = &T::Opcode_LD_UAV_TYPED_MTL;
        t[164] = &T::Opcode_STORE_UAV_TYPED_MTL;
        t[165] = &T::Opcode_LD_RAW_MTL;
        t[166] = &T::Opcode_STORE_RAW_MTL;
        t[167] = &T::Opcode_LD_STRUCTURED_MTL;
        t[168] = &T::Opcode_STORE_STRUCTURED_MTL;
        // Opcodes 169 to 189 are atomics. Only 178 and 179 take the counter handler.
        for (uint32_t opcode = 169; opcode <= 189; ++opcode)
            t[opcode] = opcode == 178 || opcode == 179 ? &T::Opcode_Atomic_Counter_MTL : &T::Opcode_Atomic_MTL;
        t[121] = &T::Opcode_Bufinfo_MTL;
        t[9] = &T::Opcode_CUT_MTL;
        t[19] = &T::Opcode_EMIT_MTL;
        t[20] = &T::Opcode_EMITTHENCUT_MTL;
        t[53] = &T::Opcode_CUSTOMDATA_MTL;
        // Entries set to Opcode_Nothing emit no text and do not fail the translation, unlike the
        // untranslated default.
        t[88] = &T::Opcode_Nothing;
        t[89] = &T::Opcode_DCL_CONSTANT_BUFFER_MTL;
        t[90] = &T::Opcode_Nothing;
        t[91] = &T::Opcode_DCL_INDEX_RANGE_MTL;
        t[92] = &T::Opcode_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY_MTL;
        t[93] = &T::Opcode_DCL_GS_INPUT_PRIMITIVE_MTL;
        t[94] = &T::Opcode_DCL_MAXOUT_MTL;
        t[95] = &T::Opcode_DCL_INPUT_MTL;
        t[96] = &T::Opcode_DCL_INPUT_SGV_MTL;
        t[97] = &T::Opcode_DCL_INPUT_SIV_MTL;
        t[98] = &T::Opcode_DCL_INPUT_PS_MTL;
        t[99] = &T::Opcode_DCL_INPUT_PS_SGV_MTL;
        t[100] = &T::Opcode_DCL_INPUT_PS_SIV_MTL;
        t[101] = &T::Opcode_DCL_OUTPUT_MTL;
        t[103] = &T::Opcode_DCL_OUTPUT_SIV_MTL;
        t[104] = &T::Opcode_DCL_TEMPS_MTL;
        t[105] = &T::Opcode_DCL_INDEXABLE_TEMP_MTL;
        t[106] = &T::Opcode_DCL_GLOBAL_FLAGS_MTL;
        t[117] = &T::Opcode_EMIT_STREAM_MTL;
        t[118] = &T::Opcode_CUT_STREAM_MTL;
        t[138] = &T::Opcode_BFE_MTL;
        t[139] = &T::Opcode_BFE_MTL;
        t[140] = &T::Opcode_BFI_MTL;
        t[143] = &T::Opcode_DCL_STREAM_MTL;
        t[150] = &T::Opcode_DCL_TESS_PARTITIONING_MTL;
        t[151] = &T::Opcode_DCL_TESS_OUTPUT_PRIMITIVE_MTL;
        t[155] = &T::Opcode_DCL_THREAD_GROUP_MTL;
        for (uint32_t opcode : {156u, 157u, 158u, 161u, 162u})
            t[opcode] = &T::Opcode_Nothing;
        t[159] = &T::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_RAW_MTL;
        t[160] = &T::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_STRUCTURED_MTL;
        return t;
    }();
    return table;
}

void TvnDXBCShaderTranslatorMetal::Translate()
{
    // Only pixel shaders set deferred-discard slot 2, from the job's IsEmulatingAtoC.
    if (mProgramType == kPixel)
        mDeferredDiscard[2] = mJob.IsEmulatingAtoC();

    const std::vector<Handler>& table = GetDispatchTable();
    // Second pass. For each instruction it runs the phase transition, an optional listing comment,
    // the opcode's handler, and a flush of the handler's pending text.
    for (uint32_t offset = 0; offset < mInstructionTokenCount;)
    {
        if (!BeginInstruction(offset))
            break;
        const uint32_t opcode = GetCurrentOpcode();
        const bool declaration = TvnD3DShaderReflection::IsOpcodeDCL(GetCurrentOpcodeToken());
        // The first declaration opens the declarations phase. Opcode 62 (the ret handler) arriving
        // before any declaration opens main directly. The first non-declaration after a
        // declarations phase opens the matching body. This switch never enters a control-point,
        // fork or join declarations phase itself.
        switch (mPhase)
        {
        case kPhaseNone:
            if (declaration)
                SetCurrentPhase(kPhaseDeclarations);
            else if (opcode == 62)
                SetCurrentPhase(kPhaseMain);
            break;
        case kPhaseDeclarations:
            if (!declaration)
                SetCurrentPhase(kPhaseMain);
            break;
        case kPhaseControlPointDeclarations:
            if (!declaration)
                SetCurrentPhase(kPhaseControlPoint);
            break;
        case kPhaseForkDeclarations:
            if (!declaration)
                SetCurrentPhase(kPhaseFork);
            break;
        case kPhaseJoinDeclarations:
            if (!declaration)
                SetCurrentPhase(kPhaseJoin);
            break;
        default:
            break;
        }
        // The disassembled instruction is written as a comment above its translation.
        if (mVerboseListing)
        {
            AddLine("");
            AddLine("/* " + mReflection.GetOpcodeString(GetCurrentOpcodePtr(), mCurrentLength) + " */");
        }
        // Parsed before the handler runs so the handler sees this instruction's extended opcode
        // tokens.
        ParseExtendedOpcode();
        (this->*(opcode < table.size() ? table[opcode] : &TvnDXBCShaderTranslatorMetal::Opcode_Untranslated))();
        // Handlers either call AddLine themselves or fill the destination and expression texts.
        // The latter become one line here, and both are cleared so the next instruction starts
        // empty. An untranslated opcode's message is flushed before the failure check breaks the
        // loop.
        if (!mDestinationText.empty())
        {
            AddLine(GetOpcodeLine());
            mDestinationText.clear();
            mExpressionText.clear();
        }
        // After a failure the loop stops, but the entry point is still renamed and
        // BuildTranslation still runs.
        if (mWalkFailed)
            break;
        offset += mCurrentLength;
    }

    // The entry point gains the checksum as a suffix, so it becomes name_<checksum>.
    std::string entry = mMetalReflection->GetEntryPoint() + "_" + mReflection.GetChecksum();
    mMetalReflection->SetEntryPoint(std::move(entry));
    BuildTranslation();
    // The "postgs_" prefix for non-compute geometry shaders is added after BuildTranslation has
    // run.
    if (mProgramType == kGeometry && !mKey->IsGeometryCompute())
        mMetalReflection->SetEntryPoint("postgs_" + mMetalReflection->GetEntryPoint());
}

void TvnDXBCShaderTranslatorMetal::SetCurrentPhase(TvnShaderPhase phase)
{
    // The old phase is closed first, so its closing braces and indent come before anything the new
    // phase emits.
    CloseCurrentPhase();
    mPhase = phase;
    switch (phase)
    {
    case kPhaseMain:
        IncreaseIndent();
        break;
    case kPhaseControlPointDeclarations:
        PrepareForNewPhase();
        IncreaseIndent();
        IncreaseIndent();
        break;
    case kPhaseForkDeclarations:
    case kPhaseJoinDeclarations:
        PrepareForNewPhase();
        // Each fork or join phase declares its registers afresh, so IsDeclaredRegister does not
        // see marks from an earlier phase.
        std::fill(std::begin(mDeclaredRegisters), std::end(mDeclaredRegisters), false);
        (phase == kPhaseForkDeclarations ? mForks : mJoins).emplace_back();
        IncreaseIndent();
        IncreaseIndent();
        break;
    default:
        break;
    }
}

void TvnDXBCShaderTranslatorMetal::CloseCurrentPhase()
{
    // Outside declarations phases, this undoes the body's indent level. With no phase yet there is
    // nothing to close.
    if (!InDCLPhase())
    {
        if (mPhase == kPhaseNone)
            return;
        DecreaseIndent();
    }
    switch (mPhase)
    {
    case kPhaseDeclarations:
        // A pixel shader whose declarations produced no outputs gets "float4 o0 [[ color(0) ]]",
        // unless cap 19 is set. emplace never replaces an existing o0.
        if (mProgramType == kPixel && mStageOutputs.empty() && !HasCap(kCapNoColorOutput))
            mStageOutputs.emplace("o0", "float4 o0 [[ color(0) ]]");
        break;
    case kPhaseControlPoint:
        // The brace is printed one level deeper. With the decrease above, the net change is two
        // levels down, matching the two added when the control-point declarations phase opened.
        IncreaseIndent();
        AddLine("}");
        DecreaseIndent();
        DecreaseIndent();
        break;
    case kPhaseFork:
    case kPhaseJoin:
        // Together with the decrease above, this removes the two levels added when the fork or
        // join declarations phase opened.
        AddLine("}\n");
        DecreaseIndent();
        break;
    default:
        break;
    }
}

// ---- Opcodes handled by the pass ----

void TvnDXBCShaderTranslatorMetal::Opcode_Untranslated()
{
    // The message becomes the instruction's pending line, which Translate flushes, and the
    // translation is marked failed.
    mDestinationText = std::string("Untranslated: ") + TvnD3DShaderReflection::GetOpcodeName(GetCurrentOpcode());
    mExpressionText.clear();
    FailTranslation();
}

void TvnDXBCShaderTranslatorMetal::Opcode_CUT_MTL()
{
    AddLine("outputStream.RestartStrip();");
}

void TvnDXBCShaderTranslatorMetal::Opcode_EMIT_MTL()
{
    AddLine("outputStream.Append(output);");
}

void TvnDXBCShaderTranslatorMetal::Opcode_CUSTOMDATA_MTL()
{
    // Only custom-data class 3, found in the opcode token's bits from 11 up, is recorded; any
    // other class is ignored.
    if ((GetCurrentOpcodeToken() >> 11) != 3)
        return;
    // BeginInstruction checked that the whole block lies inside the stream.
    mICBVectors = (mCurrentLength - 2) >> 2;
    mICBData = mICBVectors ? GetCurrentOpcodePtr() + 2 : nullptr;
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_MAXOUT_MTL()
{
    uint32_t count = 0;
    if (!GetInstructionToken(1, count))
        return;
    // Zero or more than kMaxGeometryOutputVertices vertices is refused. A missing token returns
    // without changing the count.
    if (count == 0 || count > kMaxGeometryOutputVertices)
    {
        RefuseInstruction(stringf("%u vertices", count));
        return;
    }
    mGSMaxOutputVertexCount = count;
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_GLOBAL_FLAGS_MTL()
{
    const uint32_t token = GetCurrentOpcodeToken();
    // Keeps bits 11 through 23 of the opcode token.
    mGlobalFlags = token & 0xFFF800u;
    // Refactoring is allowed only when token bit 11 is set, hint 13 is absent, and hint 11 is
    // either absent or backed by the invariant-position feature.
    const bool allowed =
        (token >> 11 & 1) && !HasHint(13) && (!HasHint(11) || HasMetalFeature(kMetalFeatureInvariantPosition));
    mMetalReflection->SetRefactoringAllowed(allowed);
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_THREAD_GROUP_MTL()
{
    uint32_t x = 0, y = 0, z = 0;
    // Any missing token leaves the job's thread-group size unchanged.
    if (!GetInstructionToken(1, x) || !GetInstructionToken(2, y) || !GetInstructionToken(3, z))
        return;
    if (!IsThreadGroupSizeValid(x, y, z))
    {
        RefuseInstruction(stringf("thread group %u, %u, %u", x, y, z));
        return;
    }
    mJob.SetThreadGroupSize(CVodirVector3<unsigned int>(x, y, z));
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_STREAM_MTL()
{
    TvnDXBCShaderOperand operand;
    // Only stream 0 is accepted; any other stream index fails the translation.
    if (GetOperand(0, operand) && operand.GetIndexImm32(0) != 0)
        FailTranslation();
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_TESS_PARTITIONING_MTL()
{
    // The base handler runs first, then the mapping: value 1 becomes 1, 3 becomes 2, 4 becomes 3,
    // and every other value becomes 0.
    Opcode_DCL_TESS_PARTITIONING_Base();
    // The bytecode's partitioning (bits 11-13) in Metal's numbering.
    switch ((GetCurrentOpcodeToken() >> 11) & 7)
    {
    case 1: mMetalReflection->tessellationPartitionMode = 1; break;
    case 3: mMetalReflection->tessellationPartitionMode = 2; break;
    case 4: mMetalReflection->tessellationPartitionMode = 3; break;
    default: mMetalReflection->tessellationPartitionMode = 0; break;
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_TESS_OUTPUT_PRIMITIVE_MTL()
{
    Opcode_DCL_TESS_OUTPUT_PRIMITIVE_Base();
    // The winding flag is true for every primitive value except 4.
    mMetalReflection->tessellationWinding = ((GetCurrentOpcodeToken() >> 11) & 7) != 4;
}

void TvnDXBCShaderTranslatorMetal::Opcode_BFE_MTL()
{
    // The helper texts are inserted before the base handler emits the call that uses them.
    if (!HasMetalFeature(kMetalFeatureBitFunctions))
        InsertHelperFunction(kFunctionExtractBits);
    InsertHelperFunction(kFunctionBfe);
    Opcode_xBFE_Base();
}

void TvnDXBCShaderTranslatorMetal::Opcode_BFI_MTL()
{
    if (!HasMetalFeature(kMetalFeatureBitFunctions))
        InsertHelperFunction(kFunctionInsertBits);
    InsertHelperFunction(kFunctionBfi);
    Opcode_BFI_Base();
}

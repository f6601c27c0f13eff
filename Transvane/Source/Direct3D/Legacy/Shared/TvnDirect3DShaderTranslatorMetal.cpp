// The Metal backend's program layout: header, walk, stage structures, entry point, constant buffers, samplers,
// uniform block, position fix-up and clip distances, with every binding recorded in the reflection.
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslatorMetal.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalReflection.h"

#include <algorithm>

namespace
{
// 3D-device capability flag: no viewport position fix-up in vertex shaders.
constexpr unsigned kCapNoPositionFixup = 61;
// Metal feature bit: comparison samplers may be passed as arguments.
constexpr unsigned kFeatureComparisonSamplerArguments = 44;
// Number of clip distances written to the vertex output; the clipDistance array and the
// TvnUniforms clipPlane array both take this size, even when fewer planes are enabled.
constexpr unsigned kClipPlaneCount = 6;
// First tvn_ff_constants register holding clip planes; plane i reads register 22's value plus i,
// so six planes span 52 to 57.
constexpr unsigned kClipPlaneRegister = 52;

// Indexed by the sampler's eShaderTextureType, so the order must match that enum;
// GetResourceDeclaration guards out-of-range values.
const char* const kTextureTypeNames[] = {"texture1d", "texture2d", "texture3d", "texturecube", "depth2d"};
} // namespace

// Orders declaration strings by the text after their first blank, so the type word does not affect
// order. For example "\tfloat4 t1" sorts before "\tfloat2 t3" because "t1" < "t3". Two strings
// whose text after the blank is equal count as the same key, so a set keeps only the first one
// inserted.
bool registerStringCompare::operator()(const std::string& a, const std::string& b) const
{
    const size_t blankA = a.find(' ');
    const size_t blankB = b.find(' ');
    // A string with no blank is compared whole.
    const std::string_view keyA = blankA == std::string::npos ? std::string_view(a) : std::string_view(a).substr(blankA + 1);
    const std::string_view keyB = blankB == std::string::npos ? std::string_view(b) : std::string_view(b).substr(blankB + 1);
    return keyA < keyB;
}

TvnShaderSamplerMetal::TvnShaderSamplerMetal(int reg, eShaderTextureType type)
    : TvnShaderSampler(reg, type, TvnDirect3DShaderTranslator::stringf("s%d", reg))
{
}

std::string TvnShaderSamplerMetal::GetSamplerDeclaration() const
{
    // Sampler and texture share the register number as their Metal index, so sampler s3 binds at
    // sampler(3).
    return TvnDirect3DShaderTranslator::stringf("sampler s%d [[ sampler(%d) ]]", mRegister, mRegister);
}

std::string TvnShaderSamplerMetal::GetResourceDeclaration() const
{
    const char* type = unsigned(mTextureType) < std::size(kTextureTypeNames) ? kTextureTypeNames[mTextureType] : "";
    return TvnDirect3DShaderTranslator::stringf("%s<float> res%d [[ texture(%d) ]]", type, mRegister, mRegister);
}

TvnDirect3DShaderTranslatorMetal::TvnDirect3DShaderTranslatorMetal(TvnDirect3DShaderTranslation& translation,
                                                                   TvnShaderUsage* write, const TvnShaderUsage* read)
    : TvnDirect3DShaderTranslator(translation, write, read)
{
}

TvnDirect3DShaderTranslatorMetal::~TvnDirect3DShaderTranslatorMetal() = default;

CMetalReflection* TvnDirect3DShaderTranslatorMetal::GetMetalReflection() const
{
    // Yields null when the reflection is absent or not a Metal reflection; every caller here
    // checks for null.
    return dynamic_cast<CMetalReflection*>(GetReflection());
}

bool TvnDirect3DShaderTranslatorMetal::HasCap(unsigned bit) const
{
    return mTranslation.GetDevice().GetCapBits().test(bit);
}

bool TvnDirect3DShaderTranslatorMetal::HasDriverBug(unsigned bit) const
{
    // On a non-Metal device no driver bug is reported.
    const auto* metal = dynamic_cast<const CMetalDevice*>(&mTranslation.GetDevice());
    return metal != nullptr && metal->HasDriverBug(bit);
}

int TvnDirect3DShaderTranslatorMetal::InitTranslation()
{
    // A zero major version marks a fixed-function shader, which gets a name line instead of a
    // ps_/vs_ version line.
    if (mMajorVersion != 0)
        AddLineToPhase(stringf("\n// %s_%d_%d", mIsPixelShader ? "ps" : "vs", int(mMajorVersion), int(mMinorVersion)),
                       kPhaseHeader);
    else
        AddLineToPhase(mIsPixelShader ? "\n// Name: Fixed-function pixel shader" : "\n// Name: Fixed-function vertex shader",
                       kPhaseHeader);
    // Checksum and name come only from an attached shader; fixed-function translations omit them.
    if (mTranslation.GetShader() != nullptr)
    {
        AddLineToPhase("// Checksum: " + mTranslation.GetChecksumString(), kPhaseHeader);
        AddLineToPhase("// Name: " + mTranslation.GetName(), kPhaseHeader);
    }
    AddLineToPhase("\n#include <metal_stdlib>", kPhaseHeader);
    AddLineToPhase("using namespace metal;", kPhaseHeader);
    // The result of CreateCTABString is returned as the translation's status.
    return int(CreateCTABString());
}

void TvnDirect3DShaderTranslatorMetal::Translate()
{
    if (!PrepareForTranslation())
        return;
    // An entry point E becomes E_ plus the checksum string, and the result is cached in
    // mEntryPoint for GetBodyStartString.
    if (CMetalReflection* reflection = GetMetalReflection())
    {
        reflection->SetEntryPoint(reflection->GetEntryPoint() + "_" + mTranslation.GetChecksumString());
        mEntryPoint = reflection->GetEntryPoint();
    }
    IncreaseIndent();
    for (;;)
    {
        // Skips comment blocks: bits 16 to 30 hold the block length, plus one for the comment
        // token itself, clamped to the tokens left. A length field of 3 advances 4 tokens.
        while (mCursor < mEnd && (*mCursor & 0xFFFF) == TVNXSIO_COMMENT)
            mCursor += std::min<size_t>(1 + ((*mCursor >> 16) & 0x7FFF), size_t(mEnd - mCursor));
        // The end test is taken before the echo below, so with mComments set the end token is also
        // echoed.
        const bool atEnd = mCursor >= mEnd || (*mCursor & 0xFFFF) == TVNXSIO_END;
        if (mComments && mCursor < mEnd)
        {
            AddLineToPhase("", kPhaseBody);
            AddLineToPhase("/* " + mParser.GetOpcodeString(mCursor) + " */", kPhaseBody);
        }
        if (atEnd)
            break;
        const unsigned* instruction = mCursor;
        mCurrentToken = GetNextToken();
        // The end this instruction should reach, from the length in its opcode token, clamped to
        // the stream; checked below for version 2 and later.
        const unsigned* expectedEnd =
            instruction + 1 + std::min<size_t>(GetOpcodeLengthFromToken(instruction), size_t(mEnd - instruction - 1));
        ClearInstructionState();
        const unsigned opcode = mCurrentToken & 0xFFFF;
        bool handled = true;
        switch (opcode)
        {
        case 10:
        case 11:
        case 12:
        case 13:
        case 32: Opcode_2_Operands(); break;
        case 65: Opcode_TEXKILL(); break;
        case 16:
            // The lit helper is added to the function section before the instruction itself is
            // dispatched.
            AddFunction("\nfloat4 lit(float4 arg)\n{\n\tfloat diffuse = max(arg.x, 0.0);\n\tfloat specular = "
                        "pow(max(0.0, arg.y) * step(0.0, arg.x), clamp(arg.w, -128.0, 128.0));\n\treturn "
                        "float4(1.0, diffuse, specular, 1.0);\n}\n");
            handled = DispatchInstruction(opcode);
            break;
        case 88:
            // The cmp helper is overloaded for four, three, two and one components, each picking
            // src1 where src0 >= 0 per component.
            AddFunction(
                "\nfloat4 cmp(float4 src0, float4 src1, float4 src2)\n{\n\tfloat4 result;\n\tresult.x = src0.x >= 0.0 "
                "? src1.x : src2.x;\n\tresult.y = src0.y >= 0.0 ? src1.y : src2.y;\n\tresult.z = src0.z >= 0.0 ? "
                "src1.z : src2.z;\n\tresult.w = src0.w >= 0.0 ? src1.w : src2.w;\n\treturn result;\n}\n\nfloat3 "
                "cmp(float3 src0, float3 src1, float3 src2)\n{\n\tfloat3 result;\n\tresult.x = src0.x >= 0.0 ? src1.x "
                ": src2.x;\n\tresult.y = src0.y >= 0.0 ? src1.y : src2.y;\n\tresult.z = src0.z >= 0.0 ? src1.z : "
                "src2.z;\n\treturn result;\n}\n\nfloat2 cmp(float2 src0, float2 src1, float2 src2)\n{\n\tfloat2 "
                "result;\n\tresult.x = src0.x >= 0.0 ? src1.x : src2.x;\n\tresult.y = src0.y >= 0.0 ? src1.y : "
                "src2.y;\n\treturn result;\n}\n\nfloat cmp(float src0, float src1, float src2)\n{\n\tfloat "
                "result;\n\tresult = src0 >= 0.0 ? src1 : src2;\n\treturn result;\n}\n");
            handled = DispatchInstruction(opcode);
            break;
        default: handled = DispatchInstruction(opcode); break;
        }
        // Unhandled opcodes are looked up in the opcode table to tell unknown ones from known but
        // untranslated ones.
        if (!handled)
        {
            shaderOpcode_t desc{};
            if (!mParser.FindOpcodeDesc(opcode, &desc))
            {
                Error(stringf("Unknown opcode: %08x", mCurrentToken));
                // An unknown opcode clears the text and stops, so no partial program is left.
                mTranslation.GetText().clear();
                return;
            }
            Error(stringf("Unimplemented opocde '%s'", desc.name));
            // A known but unhandled opcode skips its operand count of tokens, clamped to the
            // stream, and translation continues.
            mCursor += std::min<size_t>(desc.operandCount, size_t(mEnd - mCursor));
        }
        WriteInstructionResult();
        // For version 2 and later a cursor that drifted from the encoded length is reported and
        // reset so the next instruction starts in step.
        if (mMajorVersion >= 2 && mCursor != expectedEnd)
        {
            Error("Shader instruction length mismatch");
            mCursor = expectedEnd;
        }
    }
    // Declarations are written only after the body and epilogues, since those steps fill the
    // usage, parameter, sampler and member sets the declaration steps read.
    CloseOpenBlocks();
    FinalizeUsages();
    AddVertexShaderEpilogue();
    AddPixelShaderEpilogue();
    EmitConstantDeclarations();
    EmitVertexAttributeDeclarations();
    FinalizeVaryings();
    EmitSamplerDeclarations();
    EmitTvnUniformDeclaration();
    // Writes one local per name, then a blank line; empty sets write nothing.
    auto declare = [&](const std::set<std::string>& names, const char* type)
    {
        if (names.empty())
            return;
        for (const std::string& name : names)
            AddLineToPhase(std::string(type) + " " + name + ";", kPhaseLocals);
        AddLineToPhase("", kPhaseLocals);
    };
    declare(mVec4Locals, "float4");
    declare(mIVec4Locals, "int4");
    declare(mIntLocals, "int");
    FinalizeTranslation();
}

std::string TvnDirect3DShaderTranslatorMetal::GetBodyStartString()
{
    std::string text;
    // The return type is the output struct when it has members, else void.
    if (!mOutputMembers.empty())
        text = mIsPixelShader ? "fragment POutput" : "vertex VOutput";
    else
        text = "void";
    // Falls back to the reflection's entry point when Translate has not cached one.
    std::string entry = mEntryPoint;
    if (entry.empty())
        if (const CMetalReflection* reflection = GetMetalReflection())
            entry = reflection->GetEntryPoint();
    text += " " + entry + "\n(\n";
    if (mParameters.empty())
        text += "\tvoid";
    // Parameters are comma-joined one per line; {"a","b"} gives "\ta,\n\tb".
    for (size_t i = 0; i < mParameters.size(); ++i)
        text += (i == 0 ? "\t" : ",\n\t") + mParameters[i];
    text += "\n)\n{\n";
    return text;
}

std::string TvnDirect3DShaderTranslatorMetal::GetBodyEndString()
{
    // The local output struct is returned only when it exists, matching GetBodyStartString's
    // return type.
    return mOutputMembers.empty() ? "}\n" : "\n\treturn output;\n}\n";
}

void TvnDirect3DShaderTranslatorMetal::FinishEmitConstantDeclarations()
{
    CMetalReflection* reflection = GetMetalReflection();
    // Use of the address or loop register switches float constants to an unsized pointer instead
    // of a fixed-size struct.
    const bool pointer =
        GetRegisterUsage(TVNXSPR_ADDR, 0) != 0 || GetRegisterUsage(TVNXSPR_LOOP, 0) != 0;
    // Records a bound constant buffer in the reflection: its slot, and a range entry keyed by that
    // slot.
    auto record = [&](int slot, const TvnShaderUsage::ConstantRange& range, uint8_t kind, bool unsized)
    {
        if (reflection == nullptr)
            return;
        // The slot list is what the device binds the stage's constant buffers from.
        reflection->TryAssignConstantBufferLocation(unsigned(slot), unsigned(slot));
        reflection->constantBufferSlots.insert(unsigned(slot));
        Vodir3DShaderReflection::ConstantBufferRange entry;
        // A negative first register is stored as 0.
        entry.first = uint32_t(std::max(range.first, 0));
        entry.last = uint32_t(range.last);
        // Count runs from register 0, not from first: first 4 and last 9 give count 10.
        entry.count = uint32_t(range.last + 1);
        entry.kind = kind;
        entry.unsized = unsized ? 1 : 0;
        reflection->constantBufferRanges[slot] = entry;
    };
    const TvnShaderUsage::ConstantRange none;
    const TvnShaderUsage::ConstantRange& floats = mReadUsage != nullptr ? mReadUsage->mFloatRange : none;
    const TvnShaderUsage::ConstantRange& integers = mReadUsage != nullptr ? mReadUsage->mIntegerRange : none;
    const TvnShaderUsage::ConstantRange& booleans = mReadUsage != nullptr ? mReadUsage->mBooleanRange : none;
    // A last register below 0 means the stage reads no float constants, and no buffer 0 is
    // declared.
    if (floats.last >= 0)
    {
        if (pointer)
            mParameters.push_back(stringf("constant float4 const * cf [[ buffer(%d) ]]", 0));
        else
        {
            // The struct array is sized to the highest float register read plus one; last 7 gives
            // float4 buffer[8].
            mConstantBufferDefinition = "struct ConstantBuffer" + std::to_string(0) + "\n{\n\tfloat4 buffer[" +
                                        std::to_string(floats.last + 1) +
                                        "];\n\tfloat4 operator [] (uint i) const constant { return buffer[i]; }\n};\n";
            AddFunction(mConstantBufferDefinition);
            mParameters.push_back(stringf("constant ConstantBuffer%d & cf [[ buffer(%d) ]]", 0, 0));
        }
        record(0, floats, 0, pointer);
    }
    if (integers.last >= 0)
    {
        // Integer and boolean constants are always pointers, in buffers 1 and 2, recorded as
        // sized.
        mParameters.push_back(stringf("constant int4 const * ci [[ buffer(%d) ]]", 1));
        record(1, integers, 1, false);
    }
    if (booleans.last >= 0)
    {
        mParameters.push_back(stringf("constant int const * cb [[ buffer(%d) ]]", 2));
        record(2, booleans, 2, false);
    }
    // Fixed-function constants use buffer 3 and are added to the slot list without a range entry;
    // the pixel stage uses a separate name.
    if (mUsesFFConstants)
    {
        mParameters.push_back(stringf(mIsPixelShader ? "constant float4 const * tvn_ff_constants_ps [[ buffer(%d) ]]"
                                                     : "constant float4 const * tvn_ff_constants [[ buffer(%d) ]]",
                                      3));
        if (reflection != nullptr)
        {
            reflection->TryAssignConstantBufferLocation(3, 3);
            reflection->constantBufferSlots.insert(3);
        }
    }
    // Literal constants are declared in the prologue, floats first, then integers, then booleans.
    for (const auto* literals : {&mFloatLiterals, &mIntLiterals, &mBoolLiterals})
        for (const auto& [reg, literal] : *literals)
            AddLineToPhase(literal.GetDeclaration(*this), kPhasePrologue);
}

void TvnDirect3DShaderTranslatorMetal::EmitVertexAttributeDeclarations()
{
    for (const auto& [reg, attribute] : mAttributes)
    {
        // Only non-negative registers mark an attribute slot as used.
        if (Vodir3DShaderReflection* reflection = GetReflection(); reflection != nullptr && reg >= 0)
            reflection->SetAttribSlotUsed(unsigned(reg));
        // Each attribute's declaration becomes a member of the stage input struct.
        mInputMembers.insert(attribute->GetDeclaration());
        if (const std::string body = attribute->GetBodyDeclaration(); !body.empty())
            AddLineToPhase(body, kPhaseLocals);
    }
}

void TvnDirect3DShaderTranslatorMetal::EmitVaryingDeclaration(const TvnShaderVarying& varying)
{
    // Only Metal varyings are declared; others, and empty declarations, are skipped.
    const auto* metal = dynamic_cast<const TvnShaderVaryingMetal*>(&varying);
    if (metal == nullptr)
        return;
    const std::string declaration = metal->GetDeclaration();
    if (declaration.empty())
        return;
    (varying.mOutput ? mOutputMembers : mInputMembers).insert(declaration);
    // A pixel shader output marks the reflection as writing color.
    if (varying.mOutput && mIsPixelShader)
        if (CMetalReflection* reflection = GetMetalReflection())
            reflection->writesColorOutput = true;
}

void TvnDirect3DShaderTranslatorMetal::FinishEmitVaryings()
{
    EmitStageStructs();
}

void TvnDirect3DShaderTranslatorMetal::EmitStageStructs()
{
    // Members print in registerStringCompare order, one per line.
    auto emit = [&](const std::set<std::string, registerStringCompare>& members, const char* name)
    {
        AddLineToPhase(stringf("struct %s", name), kPhaseDefinitions);
        AddLineToPhase("{", kPhaseDefinitions);
        for (const std::string& member : members)
            AddLineToPhase(member, kPhaseDefinitions);
        AddLineToPhase("};", kPhaseDefinitions);
        AddLineToPhase("", kPhaseDefinitions);
    };
    if (!mInputMembers.empty())
    {
        const char* name = mIsPixelShader ? "PInput" : "VInput";
        emit(mInputMembers, name);
        // The input struct is passed as the stage_in parameter.
        mParameters.push_back(stringf("%s input [[ stage_in ]]", name));
    }
    if (!mOutputMembers.empty())
    {
        const char* name = mIsPixelShader ? "POutput" : "VOutput";
        emit(mOutputMembers, name);
        // The output struct is a local named output, which GetBodyEndString returns.
        AddLineToPhase(stringf("%s output;", name), kPhaseLocals);
    }
}

void TvnDirect3DShaderTranslatorMetal::EmitSamplerDeclarations()
{
    const auto* metal = dynamic_cast<const CMetalDevice*>(&mTranslation.GetDevice());
    const bool comparisonArguments =
        metal != nullptr && ((metal->metalFeatureBits >> kFeatureComparisonSamplerArguments) & 1) != 0;
    CMetalReflection* reflection = GetMetalReflection();
    for (const auto& [reg, sampler] : mSamplers)
    {
        // When the device cannot pass comparison samplers as arguments, a depth texture gets a
        // constexpr less_equal sampler in the locals; its texture is still a parameter.
        if (sampler->mTextureType == kShaderTexture2DDepth && !comparisonArguments)
            AddLineToPhase(stringf("constexpr sampler s%d(compare_func::less_equal);", reg), kPhaseLocals);
        else
            mParameters.push_back(sampler->GetSamplerDeclaration());
        mParameters.push_back(sampler->GetResourceDeclaration());
        // The texture view location is the sampler register; negative registers are not recorded.
        if (reflection != nullptr && reg >= 0)
            reflection->TryAssignResourceViewLocation(unsigned(reg), false, unsigned(reg));
    }
}

void TvnDirect3DShaderTranslatorMetal::EmitTvnUniformDeclaration()
{
    CMetalReflection* reflection = GetMetalReflection();
    // Nothing is emitted unless an earlier step set requiresTvnUniforms, as
    // EmitVertexShaderPosition does, so that step must run first.
    if (reflection == nullptr || !reflection->requiresTvnUniforms)
        return;
    std::string text = "struct TvnUniforms\n{\n";
    if (reflection->hasPosFixup)
        text += "\tfloat2 viewport;\n";
    // The clip plane array always has six entries, whichever planes are enabled.
    if (GetKey().HaveClipPlanes())
        text += stringf("\tfloat4 clipPlane[%u];\n", kClipPlaneCount);
    if (GetKey().GetUsesSamplerStateLODBias() && reflection->samplerCount > 0)
    {
        // Biased samples index the array by sampler register: it reaches the highest register in use.
        const int highest = mSamplers.empty() ? 0 : mSamplers.rbegin()->first;
        // With samplerCount 2 and the last mSamplers key 5, the array gets 6 entries.
        const int count = std::max(int(reflection->samplerCount), highest + 1);
        text += "\tfloat samplerStateLODBias[" + std::to_string(count) + "];\n";
        reflection->usesSamplerLODBias = true;
    }
    text += "};\n";
    // The uniform buffer index is read back from the reflection after the assignment, so the
    // parameter matches whatever location was kept.
    reflection->TryAssignTvnUniformsLocation(15);
    AddLineToPhase(text, kPhaseDefinitions);
    mParameters.push_back(stringf("constant TvnUniforms & tvnUniforms [[ buffer(%u) ]]",
                                  unsigned(reflection->tvnUniformsLocation)));
}

std::string TvnDirect3DShaderTranslatorMetal::GetOutputPositionName()
{
    std::string name = GetVaryingName(kTvnUsagePosition, 0, true);
    // With no position output yet, one is registered so the fix-up and clip code always have a
    // name to write.
    if (name == kUnknownName)
        if (const TvnShaderVarying* varying = AddVaryingUsage(kTvnUsagePosition, 0, true, false))
            name = varying->mName;
    return name;
}

void TvnDirect3DShaderTranslatorMetal::EmitVertexShaderPosition()
{
    // Devices with the no-fix-up capability, or a translation without a Metal reflection, keep the
    // position unchanged.
    if (HasCap(kCapNoPositionFixup))
        return;
    CMetalReflection* reflection = GetMetalReflection();
    if (reflection == nullptr)
        return;
    reflection->requiresTvnUniforms = true;
    reflection->SetPosFixupUniform("tvnUniforms.viewport", 0.995f);
    const std::string p = GetOutputPositionName();
    // The viewport offset is scaled by w so after the perspective divide it shifts by exactly the
    // offset: offset (0.001, -0.001) with w 2 adds (0.002, -0.002), which becomes (0.001, -0.001)
    // after division.
    AddLineToPhase(stringf("%s.xy = tvnUniforms.viewport.xy * %s.w + %s.xy;", p.c_str(), p.c_str(), p.c_str()),
                   kPhaseBody);
}

void TvnDirect3DShaderTranslatorMetal::EmitVertexShaderClipPlanes()
{
    if (!GetKey().HaveClipPlanes())
        return;
    // All six clip distances are declared; a disabled plane writes 0, which is never below zero,
    // so it clips nothing.
    mOutputMembers.insert(stringf("\tfloat clipDistance [[ clip_distance ]] [%d];", int(kClipPlaneCount)));
    const std::string p = GetOutputPositionName();
    for (unsigned i = 0; i < kClipPlaneCount; ++i)
    {
        if (!GetKey().GetClip(i))
        {
            AddLineToPhase(stringf("output.clipDistance[%u] = 0.f;", i), kPhaseBody);
            continue;
        }
        // An enabled plane needs the fixed-function buffer and widens its register range: enabling
        // planes 0 and 2 gives first 52 and highest 54.
        mUsesFFConstants = true;
        mFFFirstRegister = std::min(mFFFirstRegister, kClipPlaneRegister);
        mFFHighestRegister = std::max(mFFHighestRegister, kClipPlaneRegister + i);
        AddLineToPhase(stringf("output.clipDistance[%u] = dot(%s, tvn_ff_constants[%u]);", i, p.c_str(),
                               kClipPlaneRegister + i),
                       kPhaseBody);
    }
}

void TvnDirect3DShaderTranslatorMetal::EmitVertexShaderClipPlaneFF(unsigned plane, bool enabled)
{
    // The clipDistance member is declared when plane 0 is written; the member set ignores a
    // repeat.
    if (plane == 0)
        mOutputMembers.insert(stringf("\tfloat clipDistance [[ clip_distance ]] [%d];", int(kClipPlaneCount)));
    if (enabled)
        AddLineToPhase(stringf("output.clipDistance[%u] = dot(cameraSpacePosition, tvn_ff_constants[%u]);", plane,
                               plane + kClipPlaneRegister),
                       kPhaseBody);
    else
        AddLineToPhase(stringf("output.clipDistance[%u] = 0.f;", plane), kPhaseBody);
}

void TvnDirect3DShaderTranslatorMetal::Opcode_DCL_SV_Finalize(_TVNXSHADER_MISCTYPE_OFFSETS kind)
{
    // Returns false for a parameter already present, so a repeated declaration adds nothing.
    auto addParameter = [&](const std::string& parameter)
    {
        if (std::find(mParameters.begin(), mParameters.end(), parameter) != mParameters.end())
            return false;
        mParameters.push_back(parameter);
        return true;
    };
    if (kind == TVNXSMO_POSITION)
        addParameter("float4 vPos [[ position ]]");
    else if (kind == TVNXSMO_FACE && addParameter("bool front_facing [[ front_facing ]]"))
        AddLineToPhase("float4 vFace = float4(front_facing ? 1.0 : -1.0);", kPhasePrologue);
}

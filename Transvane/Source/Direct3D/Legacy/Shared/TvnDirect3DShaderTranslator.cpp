/*
 * Shared machinery of the shader-model 1-3 translator. It gathers generated lines into per-phase
 * text buffers, tracks samplers, attributes and varyings keyed by register or by usage, and
 * records the sampler types and output varyings in use. PrepareForTranslation loads and checks the
 * bytecode through the parser before InitTranslation. Generation then emits lines with
 * AddLineToPhase and declares resources through the Add methods. FinalizeVaryings writes the
 * varying declarations, and FinalizeTranslation marks render targets, adds helper functions and
 * relative-input arrays, and calls ComposeBody to join the phases into the translation's text.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// One setting for every translator, changed only through SetLoopUnrollPermitted.
bool TvnDirect3DShaderTranslator::sLoopUnrollPermitted = false;

// The name comes from the usage, so texcoord index 2 gives texCoord2. Position and unlisted usages
// get no name here, and neither does a pixel-shader color output. A color with register -1 is
// moved to register 0.
TvnShaderVarying::TvnShaderVarying(int reg, TvnDeclUsage usage, unsigned index, bool output, bool flat,
                                   bool pixelShader)
    : mUsage(usage), mUsageIndex(index), mOutput(output), mFlat(flat), mPixelShader(pixelShader), mRegister(reg)
{
    const char* format = nullptr;
    switch (usage)
    {
    case kTvnUsageBlendWeight: format = "blendWeight%d"; break;
    case kTvnUsageBlendIndices: format = "blendIndices%d"; break;
    case kTvnUsageNormal: format = "normal%d"; break;
    case kTvnUsageTexCoord: format = "texCoord%d"; break;
    case kTvnUsageTangent: format = "tangent%d"; break;
    case kTvnUsageBinormal: format = "binormal%d"; break;
    case kTvnUsageTessFactor: format = "tessFactor%d"; break;
    case kTvnUsageColor:
        if (!(pixelShader && output))
            format = "vertexColor%d";
        if (reg == -1)
            mRegister = 0;
        break;
    case kTvnUsageFog: format = "fog"; break;
    case kTvnUsageSample: format = "sample%d"; break;
    default: break;
    }
    if (format != nullptr)
        mName = TvnDirect3DShaderTranslator::stringf(format, int(index));
    // Only vertex shaders get a mask bit: position 0 is bit 0, texcoords 0-7 are bits 1-8, color 0
    // is bit 9 and any other color is bit 10, and fog 0 is bit 11. For example, texCoord3 gives 2
    // << 3 = 16.
    if (pixelShader)
        return;
    if (usage == kTvnUsagePosition && index == 0)
        mOutputMaskBit = 1;
    else if (usage == kTvnUsageTexCoord && index < 8)
        mOutputMaskBit = 2u << index;
    else if (usage == kTvnUsageColor)
        mOutputMaskBit = index == 0 ? 512 : 1024;
    else if (usage == kTvnUsageFog && index == 0)
        mOutputMaskBit = 2048;
}

// Declares a defb, defi or def constant as a named literal of the translator's type, such as c3
// for a float in register 3; an unknown kind yields an empty string.
std::string TvnShaderLiteral::GetDeclaration(const TvnDirect3DShaderTranslator& translator) const
{
    using T = TvnDirect3DShaderTranslator;
    switch (kind)
    {
    case kBoolean:
    {
        const std::string type = translator.GetCastForSize(kTvnOperandInt, 1);
        return T::stringf("const %s b%d = %s(%d);", type.c_str(), registerNumber, type.c_str(), boolValue ? 1 : 0);
    }
    case kInteger:
    {
        const std::string type = translator.GetCastForSize(kTvnOperandInt, 4);
        return T::stringf("const %s i%d = %s(%d, %d, %d, %d);", type.c_str(), registerNumber, type.c_str(),
                          intValues[0], intValues[1], intValues[2], intValues[3]);
    }
    case kFloat:
    {
        const std::string type = translator.GetCastForSize(kTvnOperandFloat, 4);
        return T::stringf("const %s c%d = %s(%.9g, %.9g, %.9g, %.9g);", type.c_str(), registerNumber, type.c_str(),
                          double(values[0]), double(values[1]), double(values[2]), double(values[3]));
    }
    default: return {};
    }
}

// Sampler types come from the variant key and stay fixed for this translator; comment output
// follows the verbose-translation setting.
TvnDirect3DShaderTranslator::TvnDirect3DShaderTranslator(TvnDirect3DShaderTranslation& translation,
                                                         TvnShaderUsage* write, const TvnShaderUsage* read)
    : mTranslation(translation), mWriteUsage(write), mReadUsage(read)
{
    mSamplerTypes = translation.GetVariantKey().mSamplerTypes;
    mComments = translation.GetDevice().GetConfig().Get<K3DConfig::Core::EnableVerboseTranslation>();
}

TvnDirect3DShaderTranslator::~TvnDirect3DShaderTranslator() = default;

void TvnDirect3DShaderTranslator::Opcode_DCL_Input_Finalize(unsigned, unsigned) {}

void TvnDirect3DShaderTranslator::FinishEmitVaryings() {}

void TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(bool permitted)
{
    sLoopUnrollPermitted = permitted;
}

bool TvnDirect3DShaderTranslator::GetLoopUnrollPermitted()
{
    return sLoopUnrollPermitted;
}

// Output is cut at 2,048 characters, because vsnprintf stops at the buffer size.
std::string TvnDirect3DShaderTranslator::stringf(const char* format, ...)
{
    char buffer[2049];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Translation is not stopped; each message is kept on its own line in the log.
void TvnDirect3DShaderTranslator::Error(const std::string& message)
{
    mTranslation.SetFailed();
    mErrorLog += message;
    mErrorLog += '\n';
}

const TvnShaderVariantKey& TvnDirect3DShaderTranslator::GetKey() const
{
    return mTranslation.GetVariantKey();
}

Vodir3DShaderReflection* TvnDirect3DShaderTranslator::GetReflection() const
{
    return mTranslation.GetShaderReflection();
}

// Phases out of range are dropped. Body lines go to the newest unrolled-loop capture while one is
// open. Phases from kPhaseLocals onward in the enum get the current indentation.
void TvnDirect3DShaderTranslator::AddLineToPhase(const std::string& line, ShaderPhase phase)
{
    if (phase >= kPhaseCount)
        return;
    std::string& target = phase == kPhaseBody ? CurrentBody() : mPhases[phase];
    if (phase >= kPhaseLocals)
        target += mIndentation;
    target += line;
    target += '\n';
}

// While loops are being unrolled, body text is captured by the newest entry instead of the main
// body.
std::string& TvnDirect3DShaderTranslator::CurrentBody()
{
    return mUnrolled.empty() ? mPhases[kPhaseBody] : mUnrolled.back().capture;
}

void TvnDirect3DShaderTranslator::IncreaseIndent()
{
    ++mIndentLevel;
    mIndentation.assign(size_t(mIndentLevel), '\t');
}

// Clamped at zero, so an extra decrease leaves no indentation.
void TvnDirect3DShaderTranslator::DecreaseIndent()
{
    mIndentLevel = std::max(mIndentLevel - 1, 0);
    mIndentation.assign(size_t(mIndentLevel), '\t');
}

// Linear search; a repeated definition is kept once, in the order it was first added.
void TvnDirect3DShaderTranslator::AddFunction(const std::string& definition)
{
    if (std::find(mFunctions.begin(), mFunctions.end(), definition) == mFunctions.end())
        mFunctions.push_back(definition);
}

// Order: header; comments and definitions, each only if not empty and followed by a blank line;
// the body start; locals and prologue the same way; the body; the epilogue after a blank line; the
// body end. The result replaces the translation's text.
void TvnDirect3DShaderTranslator::ComposeBody()
{
    std::string text = mPhases[kPhaseHeader] + "\n";
    for (ShaderPhase phase : {kPhaseComments, kPhaseDefinitions})
        if (!mPhases[phase].empty())
            text += mPhases[phase] + "\n";
    text += GetBodyStartString();
    for (ShaderPhase phase : {kPhaseLocals, kPhasePrologue})
        if (!mPhases[phase].empty())
            text += mPhases[phase] + "\n";
    text += mPhases[kPhaseBody];
    if (!mPhases[kPhaseEpilogue].empty())
        text += "\n" + mPhases[kPhaseEpilogue];
    text += GetBodyEndString();
    mTranslation.GetText() = std::move(text);
}

// Registers outside 0-15 record an error and report 2D. The variant key's type takes precedence
// over the declared type unless the key has none for that register. The used mask is set through
// the same setter, with the unknown type value stored in the register's slot.
eShaderTextureType TvnDirect3DShaderTranslator::MarkSamplerAsUsed(int reg, eShaderTextureType declared)
{
    if (reg < 0 || reg >= 16)
    {
        Error(stringf("shader accessing sampler %d, which exceeds kMaxPixelSamplerUnits", reg));
        return kShaderTexture2D;
    }
    eShaderTextureType type = TvnShader_GetTT(reg, mSamplerTypes);
    if (type == kShaderTextureUnknown)
        type = declared;
    mUsedSamplerTypes = TvnShader_SetTT(reg, type, mUsedSamplerTypes);
    mUsedSamplerMask = TvnShader_SetTT(reg, kShaderTextureUnknown, mUsedSamplerMask);
    return type;
}

TvnShaderSampler* TvnDirect3DShaderTranslator::AddSampler(int reg, eShaderTextureType declared)
{
    // The sampler slot and the resource view of the same number are marked together.
    if (Vodir3DShaderReflection* reflection = GetReflection(); reflection != nullptr && reg >= 0)
    {
        reflection->SetSamplerSlotUsed(unsigned(reg));
        reflection->SetResourceViewUsed(unsigned(reg));
    }
    const eShaderTextureType type = MarkSamplerAsUsed(reg, declared);
    // An existing sampler is returned unchanged, although the used-type bits were refreshed above.
    if (auto found = mSamplers.find(reg); found != mSamplers.end())
        return found->second.get();
    return AddSamplerCore(reg, type);
}

std::string TvnDirect3DShaderTranslator::GetSamplerName(int reg) const
{
    auto found = mSamplers.find(reg);
    return found != mSamplers.end() ? found->second->mName : kUnknownName;
}

// Creates the attribute on the first request once a version is known; before that, an unknown
// register gives empty text.
std::string TvnDirect3DShaderTranslator::GetAttributeName(int reg)
{
    if (auto found = mAttributes.find(reg); found != mAttributes.end())
        return found->second->GetName(false);
    if (mMajorVersion == 0)
        return {};
    TvnShaderAttribute* attribute = AddAttribute(reg, 4, GetKey().GetBGRA(unsigned(reg)));
    return attribute != nullptr ? attribute->GetName(false) : std::string();
}

TvnShaderVarying* TvnDirect3DShaderTranslator::AddVaryingUsage(TvnDeclUsage usage, unsigned index, bool output,
                                                               bool flat)
{
    if (auto found = mVaryings.find(VaryingKey(usage, index, output)); found != mVaryings.end())
        return found->second.get();
    return AddVaryingUsageCore(usage, index, output, flat);
}

std::string TvnDirect3DShaderTranslator::GetVaryingName(int reg) const
{
    auto found = mVaryingMap.find(reg);
    return found != mVaryingMap.end() ? found->second->mName : kUnknownName;
}

// Shader model 3 searches the register-keyed varyings first and falls back to the usage-keyed
// ones. Within either map, the last match found wins.
std::string TvnDirect3DShaderTranslator::GetVaryingName(TvnDeclUsage usage, unsigned index, bool output) const
{
    const TvnShaderVarying* match = nullptr;
    auto matches = [&](const TvnShaderVarying& v)
    { return v.mUsage == usage && v.mUsageIndex == index && v.mOutput == output; };
    if (mMajorVersion == 3)
        for (const auto& [reg, varying] : mVaryingMap)
            if (matches(*varying))
                match = varying.get();
    if (match == nullptr)
        for (const auto& [key, varying] : mVaryings)
            if (matches(*varying))
                match = varying.get();
    return match != nullptr ? match->mName : kUnknownName;
}

unsigned char TvnDirect3DShaderTranslator::GetRegisterUsage(unsigned type, unsigned number) const
{
    // Types above 255 are clamped to fit the byte parameter; without a read table, the usage is 0.
    return mReadUsage != nullptr ? mReadUsage->GetRegisterUsage(uint8_t(std::min(type, 255u)), number) : 0;
}

// With a shader, its binary needs at least one token and must parse to a non-empty copy. That
// copy's first token must pass TvnShaderIsBinaryShader and must not equal 0x43425844. Without a
// shader, only the stage decides whether this is a pixel shader. InitTranslation runs only after
// these checks pass.
bool TvnDirect3DShaderTranslator::PrepareForTranslation()
{
    if (TvnDirect3DShader* shader = mTranslation.GetShader())
    {
        const TvnDirect3DShaderBinary* binary = shader->GetBinary();
        if (binary == nullptr || binary->GetTokens() == nullptr || binary->GetSize() < 4)
            return false;
        mParser.SetBinary(binary->GetTokens(), size_t(binary->GetSize()));
        const std::vector<unsigned int>& tokens = mParser.GetTokens();
        if (tokens.empty() || !TvnShaderIsBinaryShader(tokens[0]) || tokens[0] == 0x43425844u)
            return false;
        mVersionToken = tokens[0];
        mMajorVersion = mParser.GetMajorVersion();
        mMinorVersion = mParser.GetMinorVersion();
        mIsPixelShader = mParser.IsPixelShader();
        mFirstToken = tokens.data();
        mEnd = tokens.data() + tokens.size();
        // The pointers index the parser's copy, and the cursor starts just after the version
        // token.
        mCursor = mFirstToken + 1;
    }
    else
        mIsPixelShader = mTranslation.GetStage() == Vodir3D::ShaderType::Pixel;
    InitTranslation();
    return true;
}

// Usage-keyed varyings are declared before register-keyed ones, and each adds its mask bit to the
// written usage table when there is one.
void TvnDirect3DShaderTranslator::FinalizeVaryings()
{
    auto emit = [&](const TvnShaderVarying& varying)
    {
        if (mWriteUsage != nullptr)
            mWriteUsage->mVaryingMask |= varying.mOutputMaskBit;
        EmitVaryingDeclaration(varying);
    };
    for (const auto& [key, varying] : mVaryings)
        emit(*varying);
    for (const auto& [reg, varying] : mVaryingMap)
        emit(*varying);
    FinishEmitVaryings();
}

void TvnDirect3DShaderTranslator::FinalizeTranslation()
{
    if (Vodir3DShaderReflection* reflection = GetReflection(); reflection != nullptr && mIsPixelShader)
    {
        // Shader-model 1 pixel shaders always use render target 0. Later ones mark each color
        // output the read table shows as used, up to the device's first cap limit clamped to the
        // reflection's capacity.
        if (mMajorVersion < 2)
            reflection->SetRenderTargetViewUsed(0);
        else
        {
            const int limit = std::clamp(mTranslation.GetDevice().GetCapLimits()[0], 0,
                                         int(Vodir3DShaderReflection::kRenderTargetCapacity));
            for (int n = 0; n < limit; ++n)
                if (GetRegisterUsage(TVNXSPR_COLOROUT, unsigned(n)) != 0)
                    reflection->SetRenderTargetViewUsed(unsigned(n));
        }
    }
    for (const std::string& function : mFunctions)
        AddLineToPhase(function, kPhaseDefinitions);
    // When inputs are addressed relatively, an array v is declared with the highest index plus one
    // and filled from the named inputs; for example, highest 2 gives v[3] with v[0]-v[2] copied.
    if (mHighestRelativeInput >= 0)
    {
        const std::string type = GetCastForSize(kTvnOperandFloat, 4);
        AddLineToPhase(stringf("%s v[%u];", type.c_str(), unsigned(mHighestRelativeInput + 1)), kPhaseLocals);
        for (int n = 0; n <= mHighestRelativeInput; ++n)
            AddLineToPhase(stringf("v[%d] = %s;", n, GetRegisterName(TVNXSPR_INPUT, n).c_str()), kPhasePrologue);
    }
    // Comes last because it reads every phase filled above.
    ComposeBody();
}

// Records one error, then closes blocks from the innermost out: if blocks are popped and get a
// closing brace, while loop and rep blocks go through the ENDLOOP and ENDREP handlers.
void TvnDirect3DShaderTranslator::CloseOpenBlocks()
{
    if (mBlocks.empty())
        return;
    Error("Flow-control block left open");
    while (!mBlocks.empty())
    {
        const BlockKind kind = mBlocks.back();
        if (kind == kBlockIf)
        {
            mBlocks.pop_back();
            DecreaseIndent();
            AddLineToPhase("}", kPhaseBody);
        }
        else if (kind == kBlockLoop)
            Opcode_ENDLOOP();
        else
            Opcode_ENDREP();
    }
}

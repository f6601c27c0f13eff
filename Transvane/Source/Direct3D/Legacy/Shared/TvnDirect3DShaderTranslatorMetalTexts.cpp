// The Metal backend's texts: register, attribute and varying names, sampling calls, operation names and the
// handlers the backend implements itself.
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslatorMetal.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Metal/CMetalReflection.h"

#include <algorithm>

namespace
{
// Driver-bug flag of the 3D device: comparison samples at an explicit level must use level 0.
constexpr unsigned kDriverBugCompareAtLevel = 60;

using T = TvnDirect3DShaderTranslator;
} // namespace

// Each attribute is declared as a float4 member bound to the attribute slot with its own register
// number, whatever its component count; for register 2 this gives "float4 v2 [[ attribute(2) ]];".
std::string TvnShaderAttributeMetal::GetDeclaration() const
{
    return T::stringf("\tfloat4 v%d [[ attribute(%d) ]];", mRegister, mRegister);
}

// raw asks for the stage-input member itself; otherwise a BGRA attribute is read through the
// swizzled copy made by GetBodyDeclaration. For register 2 with BGRA set, raw gives "input.v2" and
// non-raw gives "v2_bgra".
std::string TvnShaderAttributeMetal::GetName(bool raw) const
{
    return mBGRA && !raw ? T::stringf("v%d_bgra", mRegister) : T::stringf("input.v%d", mRegister);
}

// Only BGRA attributes need a body line; it copies the member with its first and third components
// swapped so later reads see RGBA order, e.g. "float4 v2_bgra = input.v2.zyxw;".
std::string TvnShaderAttributeMetal::GetBodyDeclaration() const
{
    if (!mBGRA)
        return {};
    return T::stringf("float4 %s = %s.zyxw;", T::stringf("v%d_bgra", mRegister).c_str(),
                      T::stringf("input.v%d", mRegister).c_str());
}

// Picks the Metal member name and attribute per usage; a usage or stage Metal has no member for
// leaves both empty, which empties mName at the end.
TvnShaderVaryingMetal::TvnShaderVaryingMetal(int reg, TvnDeclUsage usage, unsigned index, bool output, bool flat,
                                             bool pixelShader)
    : TvnShaderVarying(reg, usage, index, output, flat, pixelShader)
{
    const int i = int(index);
    switch (usage)
    {
    // Only the first position of a vertex shader becomes the position member; a pixel-shader
    // position or a higher index gets no member.
    case kTvnUsagePosition:
        if (index == 0 && !pixelShader)
        {
            mShortName = "position";
            mAttribute = "[[ position ]]";
        }
        break;
    case kTvnUsagePointSize:
        if (index == 0 && !pixelShader)
        {
            mShortName = "psize";
            mAttribute = "[[ point_size ]]";
        }
        break;
    // Colors written by a pixel shader map to render-target outputs (index 1 gives "color1" and
    // "[[ color(1) ]]"); every other color is passed between stages as a user varying under the
    // base class's name.
    case kTvnUsageColor:
        if (output && pixelShader)
        {
            mShortName = T::stringf("color%d", i);
            mAttribute = T::stringf("[[ color(%d) ]]", i);
        }
        else
        {
            mShortName = mName;
            mAttribute = T::stringf("[[ user(tvn_%s) ]]", mName.c_str());
        }
        break;
    // Depth is only a pixel-shader output; in a vertex shader or as an input it has no member.
    case kTvnUsageDepth:
        if (output && pixelShader)
        {
            mShortName = "oDepth";
            mAttribute = "[[ depth(any) ]]";
        }
        break;
    // These usages travel only as user varyings, so the vertex output and pixel input match by the
    // same "tvn_" attribute text.
    case kTvnUsageBlendWeight:
    case kTvnUsageBlendIndices:
    case kTvnUsageNormal:
    case kTvnUsageTexCoord:
    case kTvnUsageTangent:
    case kTvnUsageBinormal:
    case kTvnUsageFog:
        mShortName = mName;
        mAttribute = T::stringf("[[ user(tvn_%s) ]]", mName.c_str());
        break;
    default: break;
    }
    // Replaces the base name with the qualified access path, e.g. "output.position" for a vertex
    // output; an empty short name leaves mName empty, which GetRegisterName reports as an
    // unsupported register.
    mName = mShortName.empty() ? std::string() : (output ? "output." : "input.") + mShortName;
}

// Gives nothing for varyings without a member, so the caller can skip them.
std::string TvnShaderVaryingMetal::GetDeclaration() const
{
    if (mShortName.empty())
        return {};
    // Point size, fog and depth are scalars in Metal; every other usage is a float4.
    const bool scalar = mUsage == kTvnUsagePointSize || mUsage == kTvnUsageFog || mUsage == kTvnUsageDepth;
    std::string text = T::stringf(scalar ? "\tfloat %s" : "\tfloat4 %s", mShortName.c_str());
    // One blank separates the name from the attributes whenever there is at least one, so an
    // unflat varying with no attribute ends as "\tfloat4 name;".
    if (mFlat || !mAttribute.empty())
        text += " ";
    if (mFlat)
        text += "[[ flat ]]";
    return text + mAttribute + ";";
}

// Creates the attribute on the first request for a register and returns that same object
// afterwards; later calls with other components or BGRA values do not change it.
TvnShaderAttribute* TvnDirect3DShaderTranslatorMetal::AddAttribute(int reg, int components, bool bgra)
{
    auto& slot = mAttributes[reg];
    if (!slot)
        slot = std::make_unique<TvnShaderAttributeMetal>(reg, components, bgra);
    return slot.get();
}

// As with attributes, the first call for a register fixes the sampler's texture type; later calls
// return that same object.
TvnShaderSampler* TvnDirect3DShaderTranslatorMetal::AddSamplerCore(int reg, eShaderTextureType type)
{
    auto& slot = mSamplers[reg];
    if (!slot)
        slot = std::make_unique<TvnShaderSamplerMetal>(reg, type);
    return slot.get();
}

// Usage varyings carry no register (-1) and are keyed by usage, index and direction, so an input
// and an output of the same usage are separate entries; the flat flag of the first call is kept.
TvnShaderVarying* TvnDirect3DShaderTranslatorMetal::AddVaryingUsageCore(TvnDeclUsage usage, unsigned index,
                                                                        bool output, bool flat)
{
    auto& slot = mVaryings[VaryingKey(usage, index, output)];
    if (!slot)
        slot = std::make_unique<TvnShaderVaryingMetal>(-1, usage, index, output, flat, mIsPixelShader);
    return slot.get();
}

// Register-mapped varyings are keyed by register only; the first call's usage, index and direction
// stay with that register.
TvnShaderVarying* TvnDirect3DShaderTranslatorMetal::AddVaryingMap(int reg, TvnDeclUsage usage, unsigned index,
                                                                  bool output, bool flat)
{
    auto& slot = mVaryingMap[reg];
    if (!slot)
        slot = std::make_unique<TvnShaderVaryingMetal>(reg, usage, index, output, flat, mIsPixelShader);
    return slot.get();
}

// The tables are indexed by component count; a float of zero components has no type, while int and
// uint with zero fall back to the scalar. For an int of 3 components the result is "int3"; any
// count above 4 gives the unknown name.
std::string TvnDirect3DShaderTranslatorMetal::GetCastForSize(TvnOperandType type, unsigned char components) const
{
    static const char* const kFloat[] = {nullptr, "float", "float2", "float3", "float4"};
    static const char* const kInt[] = {"int", "int", "int2", "int3", "int4"};
    static const char* const kUint[] = {"uint", "uint", "uint2", "uint3", "uint4"};
    // Checked before indexing so the five-entry tables are never read past their end.
    if (components > 4)
        return kUnknownName;
    switch (type)
    {
    case kTvnOperandFloat: return components >= 1 ? kFloat[components] : kUnknownName;
    case kTvnOperandInt: return kInt[components];
    case kTvnOperandUint: return kUint[components];
    default: return kUnknownName;
    }
}

// Maps an opcode to the Metal function or statement that implements it; the opcodes with an empty
// result are written by other code, and any other opcode yields a marker text that makes the
// output fail to compile rather than compile silently.
std::string TvnDirect3DShaderTranslatorMetal::GetTranslatedOperation(_TVNXSHADER_INSTRUCTION_OPCODE_TYPE opcode) const
{
    switch (unsigned(opcode))
    {
    case 7: return "rsqrt";
    case 10: return "fmin";
    case 11: return "fmax";
    case 14:
    case 78: return "exp2";
    case 15:
    case 79: return "log2";
    case 16: return "lit";
    case 18: return "mix";
    case 19: return "fract";
    case 35: return "abs";
    case 65: return "discard_fragment()";
    case 88: return "cmp";
    case 91: return "dfdx";
    case 92: return "dfdy";
    case 6:
    case 36:
    case 80: return {};
    default: return "<< UNKNOWN OPCODE >>";
    }
}

std::string TvnDirect3DShaderTranslatorMetal::GetRegisterName(_TVNXSHADER_PARAM_REGISTER_TYPE type, int number)
{
    // The key's flat-shading setting only affects color varyings: input colors and the vertex
    // color outputs.
    const bool flat = GetKey().GetFlatShading();
    const unsigned n = unsigned(number);
    // Looks up or creates the varying and returns its qualified name, or empty when there is none,
    // which falls through to the unsupported-register error below.
    auto varying = [&](TvnDeclUsage usage, unsigned index, bool output, bool isFlat) -> std::string
    {
        const TvnShaderVarying* v = AddVaryingUsage(usage, index, output, isFlat);
        return v != nullptr ? v->mName : std::string();
    };
    std::string name;
    const char* error = nullptr;
    switch (unsigned(type))
    {
    // Temporaries become float4 locals declared on first use, e.g. register 5 gives "r5".
    case TVNXSPR_TEMP:
        name = stringf("r%d", number);
        AddVec4Local(name);
        break;
    case TVNXSPR_INPUT:
        if (!mIsPixelShader)
            name = GetAttributeName(number);
        else if (mMajorVersion == 3)
            name = GetVaryingName(number);
        else
            name = varying(kTvnUsageColor, n, false, flat);
        break;
    // Constants defined in the shader itself are locals named "c<n>"; the rest are read from the
    // "cf" array, e.g. "cf[7]".
    case TVNXSPR_CONST: name = IsLocalConstant(type, n) ? stringf("c%d", number) : stringf("cf[%d]", number); break;
    // The same register type means different things per stage and version: an integer address
    // local in vertex shaders, a texture-coordinate varying in pixel shader 1.4 and 2.x, and a
    // float4 local in other 1.x pixel shaders.
    case TVNXSPR_ADDR:
        if (!mIsPixelShader)
        {
            name = stringf("a%d", number);
            AddIVec4Local(name);
        }
        else if (mMajorVersion == 1 && mMinorVersion == 4)
            name = varying(kTvnUsageTexCoord, n, false, false);
        else if (mMajorVersion == 1)
        {
            name = stringf("t%d", number);
            AddVec4Local(name);
        }
        else if (mMajorVersion == 2)
            name = varying(kTvnUsageTexCoord, n, false, false);
        break;
    case TVNXSPR_RASTOUT:
        if (number == 0)
            name = varying(kTvnUsagePosition, 0, true, false);
        else if (number == 1)
            name = varying(kTvnUsageFog, 0, true, false);
        else if (number == 2)
            name = varying(kTvnUsagePointSize, 0, true, false);
        break;
    case TVNXSPR_ATTROUT: name = varying(kTvnUsageColor, n, true, flat); break;
    // Pixel shaders read these as texture-coordinate inputs; vertex shaders before 3.0 write
    // texture-coordinate outputs, and 3.0 uses the declared varying map.
    case TVNXSPR_OUTPUT:
        if (mIsPixelShader)
            name = varying(kTvnUsageTexCoord, n, false, false);
        else if (mMajorVersion == 3)
            name = GetVaryingName(number);
        else
            name = varying(kTvnUsageTexCoord, n, true, false);
        break;
    case TVNXSPR_CONSTINT: name = IsLocalConstant(type, n) ? stringf("i%d", number) : stringf("ci[%d]", number); break;
    case TVNXSPR_COLOROUT: name = varying(kTvnUsageColor, n, true, false); break;
    case TVNXSPR_DEPTHOUT: name = varying(kTvnUsageDepth, 0, true, false); break;
    case TVNXSPR_SAMPLER: name = GetSamplerName(number); break;
    case TVNXSPR_CONSTBOOL: name = IsLocalConstant(type, n) ? stringf("b%d", number) : stringf("cb[%d]", number); break;
    case TVNXSPR_LOOP:
        name = "aL";
        AddIntLocal(name);
        break;
    case TVNXSPR_MISCTYPE:
        if (number == 0)
            name = "vPos";
        else if (number == 1)
            name = "vFace";
        else
            error = "Register type not supported";
        break;
    case TVNXSPR_LABEL:
    case TVNXSPR_PREDICATE: error = "Register type not supported"; break;
    default: error = "Unknown register type"; break;
    }
    // An unsupported type can report twice: once here and once below, because it also leaves the
    // name empty.
    if (error != nullptr)
        Error(error);
    // Every failure still returns a name so the translation can keep going.
    if (name.empty())
    {
        Error("Unsupported register");
        name = kUnsupportedName;
    }
    return name;
}

// The base number becomes an offset added to the address, e.g. constant 3 with address "a0.x"
// gives "cf[3 + a0.x]", and constant 0 gives "cf[a0.x]".
std::string TvnDirect3DShaderTranslatorMetal::GetRegisterNameIndexed(_TVNXSHADER_PARAM_REGISTER_TYPE type, int number,
                                                                     const std::string& address)
{
    const char* array = nullptr;
    switch (unsigned(type))
    {
    case TVNXSPR_INPUT:
        // Keeps the highest base used for relatively addressed inputs.
        mHighestRelativeInput = std::max(mHighestRelativeInput, number);
        array = "v";
        break;
    case TVNXSPR_CONSTINT: array = "ci"; break;
    case TVNXSPR_CONST: array = "cf"; break;
    default:
        Error("Unsupported register");
        return kUnsupportedName;
    }
    return number == 0 ? stringf("%s[%s]", array, address.c_str())
                       : stringf("%s[%d + %s]", array, number, address.c_str());
}

// Shadow compares return a scalar and BGRx samplers' alpha is not meaningful, so both are widened
// to float4 with the sampled value in red, green and blue and an alpha of 1.
std::string TvnDirect3DShaderTranslatorMetal::FinishSample(int textureType, int sampler, const std::string& call) const
{
    if (textureType == kShaderTexture2DDepth || GetKey().GetBGRxSample(unsigned(sampler)))
        return stringf("float4( float3(%s), 1.f)", call.c_str());
    return call;
}

// The coordinate swizzle follows the texture type: one component, xy, or xyz; a projected sample
// divides by w first. An unknown type returns empty without wrapping.
std::string TvnDirect3DShaderTranslatorMetal::GetSampleOperation(int textureType, bool projected, int sampler,
                                                                 const std::string& coordinates,
                                                                 const std::string& samplerName)
{
    const std::string r = stringf("res%d", sampler);
    const char* R = r.c_str();
    const char* S = samplerName.c_str();
    const char* C = coordinates.c_str();
    std::string call;
    switch (textureType)
    {
    case 0: call = stringf("%s.sample(%s, float(%s))", R, S, C); break;
    case 1:
        call = projected ? stringf("%s.sample(%s, (%s).xy / (%s).w)", R, S, C, C) : stringf("%s.sample(%s, (%s).xy)", R, S, C);
        break;
    case 2:
    case 3:
        call = projected ? stringf("%s.sample(%s, (%s).xyz / (%s).w)", R, S, C, C)
                         : stringf("%s.sample(%s, (%s).xyz)", R, S, C);
        break;
    // The compare reference comes from z, divided by w when projected, so a projected coordinate
    // (2, 4, 1, 2) samples at (1, 2) against 0.5.
    case 4:
    {
        const std::string reference = projected ? stringf("(%s).z / (%s).w", C, C) : stringf("(%s).z", C);
        call = projected ? stringf("%s.sample_compare(%s, (%s).xy / (%s).w, %s)", R, S, C, C, reference.c_str())
                         : stringf("%s.sample_compare(%s, (%s).xy, %s)", R, S, C, reference.c_str());
        break;
    }
    default: return {};
    }
    return FinishSample(textureType, sampler, call);
}

// With sampler-state bias the value comes from the uniform block, so the reflection is flagged to
// request that block; otherwise the bias is the coordinate's w component.
std::string TvnDirect3DShaderTranslatorMetal::GetBiasOption(int sampler, const std::string& coordinates)
{
    if (GetKey().GetUsesSamplerStateLODBias())
    {
        if (CMetalReflection* reflection = GetMetalReflection())
            reflection->requiresTvnUniforms = true;
        return stringf("bias(tvnUniforms.samplerStateLODBias[%d])", sampler);
    }
    return stringf("bias(float4(%s).w)", coordinates.c_str());
}

namespace
{
// The call of the bias and level forms: the option after the coordinate.
std::string SampleWithOption(int textureType, const std::string& r, const char* s, const char* c,
                             const std::string& option)
{
    // Only the non-compare types are handled; anything else gives empty text.
    switch (textureType)
    {
    case 0: return T::stringf("%s.sample(%s, float(%s), %s)", r.c_str(), s, c, option.c_str());
    case 1: return T::stringf("%s.sample(%s, (%s).xy, %s)", r.c_str(), s, c, option.c_str());
    case 2:
    case 3: return T::stringf("%s.sample(%s, (%s).xyz, %s)", r.c_str(), s, c, option.c_str());
    default: return {};
    }
}
} // namespace

std::string TvnDirect3DShaderTranslatorMetal::GetSampleOperationWithBias(int textureType, int sampler,
                                                                         const std::string& coordinates,
                                                                         const std::string& samplerName)
{
    // Types above 4 give nothing; 4 is the compare form with z as reference.
    if (textureType > 4)
        return {};
    const std::string r = stringf("res%d", sampler);
    const std::string option = GetBiasOption(sampler, coordinates);
    const char* C = coordinates.c_str();
    std::string call;
    if (textureType == 4)
        call = stringf("%s.sample_compare(%s, (%s).xy, %s, %s)", r.c_str(), samplerName.c_str(), C,
                       stringf("float(%s.z)", C).c_str(), option.c_str());
    else
        call = SampleWithOption(textureType, r, samplerName.c_str(), C, option);
    return FinishSample(textureType, sampler, call);
}

std::string TvnDirect3DShaderTranslatorMetal::GetSampleOperationLOD(int textureType, int sampler,
                                                                    const std::string& coordinates,
                                                                    const std::string& samplerName)
{
    if (textureType > 4)
        return {};
    const std::string r = stringf("res%d", sampler);
    const char* C = coordinates.c_str();
    // The level is always taken from the coordinate's w component.
    const std::string option = stringf("level(float4(%s).w)", C);
    std::string call;
    if (textureType == 4)
    {
        const std::string reference = stringf("float(%s.z)", C);
        // On devices with the compare-at-level driver bug the level is pinned to 0 and the w
        // component is ignored.
        call = HasDriverBug(kDriverBugCompareAtLevel)
                   ? stringf("%s.sample_compare(%s, (%s).xy, %s, level(0u))", r.c_str(), samplerName.c_str(), C,
                             reference.c_str())
                   : stringf("%s.sample_compare(%s, (%s).xy, %s, %s)", r.c_str(), samplerName.c_str(), C,
                             reference.c_str(), option.c_str());
    }
    else
        call = SampleWithOption(textureType, r, samplerName.c_str(), C, option);
    return FinishSample(textureType, sampler, call);
}

std::string TvnDirect3DShaderTranslatorMetal::GetSampleOperationGradient(int textureType, int sampler,
                                                                         const std::string& coordinates,
                                                                         const std::string& samplerName,
                                                                         const std::string& ddx, const std::string& ddy)
{
    // The derivatives are cast to the width each texture type needs, two components for xy samples
    // and three for xyz samples.
    const std::string r = stringf("res%d", sampler);
    const char* R = r.c_str();
    const char* S = samplerName.c_str();
    const char* C = coordinates.c_str();
    const char* X = ddx.c_str();
    const char* Y = ddy.c_str();
    std::string call;
    switch (textureType)
    {
    case 0: call = stringf("%s.sample(%s, float(%s), %s)", R, S, C, ""); break;
    case 1:
        call = stringf("%s.sample(%s, (%s).xy, %s)", R, S, C, stringf("gradient2d(float2(%s), float2(%s))", X, Y).c_str());
        break;
    case 2:
        call = stringf("%s.sample(%s, (%s).xyz, %s)", R, S, C, stringf("gradient3d(float3(%s), float3(%s))", X, Y).c_str());
        break;
    case 3:
        call = stringf("%s.sample(%s, (%s).xyz, %s)", R, S, C,
                       stringf("gradientcube(float3(%s), float3(%s))", X, Y).c_str());
        break;
    case 4:
        call = stringf("%s.sample_compare(%s, (%s).xy, %s, %s)", R, S, C, stringf("float(%s.z)", C).c_str(),
                       stringf("gradient2d(float2(%s), float2(%s))", X, Y).c_str());
        break;
    default: return {};
    }
    return FinishSample(textureType, sampler, call);
}

// Adds the conversion function to the program and converts the stage's texture register in place
// in the body.
void TvnDirect3DShaderTranslatorMetal::GenerateYUVConversion(unsigned stage)
{
    AddFunction("\nfloat4 yuv2rgb(float4 arg)\n{\n\tconst float3 R_cf   = float3(1.164383,  0.000000,  1.596027);\n\tconst "
                "float3 G_cf   = float3(1.164383, -0.391762, -0.812968);\n\tconst float3 B_cf   = float3(1.164383,  "
                "2.017232,  0.000000);\n\tconst float3 offset = float3(-0.0625, -0.5, -0.5);\n\n\tfloat3 temp = arg.gbr "
                "+ offset;\n\n\treturn float4(dot(temp, R_cf), dot(temp, G_cf), dot(temp, B_cf), 1.0f);\n}\n");
    AddLineToPhase(stringf("t%u = yuv2rgb(t%u);", stage, stage), kPhaseBody);
}

// Both sources are read before any text is emitted, so the cursor has moved past the whole
// instruction.
void TvnDirect3DShaderTranslatorMetal::Opcode_2_Operands()
{
    const unsigned opcode = CurrentOpcode();
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, 12);
    const std::string s1 = GetSourceOperand(mCursor, 12);
    switch (opcode)
    {
    case 10:
    case 11: mExpression = std::string(opcode == 10 ? "min" : "max") + "(" + s0 + ", " + s1 + ")"; break;
    // Comparisons become a cast of the boolean result to the destination width, so a 2-component
    // destination gives "float2(a < b)".
    case 12:
    case 13:
        mExpression = stringf("%s(%s %s %s)", GetCastForSize(kTvnOperandFloat, uint8_t(DestinationCount())).c_str(),
                              s0.c_str(), opcode == 12 ? "<" : ">=", s1.c_str());
        break;
    // Any other opcode is treated as a power: the base is made absolute, and when the base is zero
    // or negative and the exponent is zero a tiny amount is added. For base 0 and exponent 0 this
    // gives pow(1e-7, 0) = 1; for base -2 and exponent 3 it gives pow(2, 3) = 8.
    default:
        AddVec4Local("rTemp");
        AddLineToPhase(stringf("rTemp.x = %s;", s0.c_str()), kPhaseBody);
        AddLineToPhase("rTemp.y = float(-rTemp.x >= 0.0);", kPhaseBody);
        AddLineToPhase(stringf("rTemp.z = abs(%s);", s1.c_str()), kPhaseBody);
        AddLineToPhase("rTemp.w = float(-rTemp.z >= 0.0);", kPhaseBody);
        AddLineToPhase(stringf("rTemp.x = abs((rTemp.y * rTemp.w * 0.0000001) + %s);", s0.c_str()), kPhaseBody);
        mExpression = "pow(rTemp.x, " + s1 + ")";
        break;
    }
}

// The flag is declared once and tested once at the end, so every kill instruction only ORs its
// condition into it and the fragment is discarded after the body has run.
void TvnDirect3DShaderTranslatorMetal::Opcode_TEXKILL()
{
    if (!mDiscardDeclared)
    {
        mDiscardDeclared = true;
        AddLineToPhase("bool discarded = false;", kPhaseLocals);
        AddLineToPhase(stringf("if (discarded)\n\t\t%s;", "discard_fragment()"), kPhaseEpilogue);
    }
    std::string operand;
    // From 2.0 on the operand is a normal source; in 1.x the token names a texture-coordinate
    // register read directly as a varying.
    if (mMajorVersion >= 2)
        operand = GetSourceOperand(mCursor, 7);
    else
    {
        const unsigned token = ReadToken(mCursor);
        const TvnShaderVarying* varying =
            AddVaryingUsage(kTvnUsageTexCoord, TvnDirect3DShaderParser::GetRegNum(token), false, false);
        operand = varying != nullptr ? varying->mName : std::string(kUnknownName);
    }
    // Shader model 1 tests only three components, so its w never causes a discard; later versions
    // test all four.
    const char* type = mMajorVersion == 1 ? "float3" : "float4";
    AddLineToPhase(stringf("discarded = discarded || any(%s(%s) < %s(0));", type, operand.c_str(), type), kPhaseBody);
}

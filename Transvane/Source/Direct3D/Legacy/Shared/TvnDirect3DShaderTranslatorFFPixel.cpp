// The fixed-function pixel pipeline as a generated pixel shader: eight texture stages with their colour and
// alpha operations, bump-environment offsets, the alpha test, the specular add and fog.
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/D3D9/TvnD3DDebugNames.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Device/Vodir3DShaderReflection.h"

namespace
{
using T = TvnDirect3DShaderTranslator;

// Registers of tvn_ff_constants_ps: 0 holds the texture factor, and 1 holds the alpha-test
// reference in .x and the specular scale in .y. From register 4 on, each stage gets two registers,
// so stage 2's bump matrix is register 8.
constexpr unsigned kTextureFactorRegister = 0;
constexpr unsigned kAlphaSpecularRegister = 1;
constexpr unsigned kBumpMatrixRegister = 4;

// A stage with either bump operation makes the next stage offset its texture coordinate by
// bumpCoord.
bool IsBump(uint32_t op)
{
    return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
}

// Any other resource type maps to kShaderTextureUnused.
eShaderTextureType SamplerTypeOf(uint32_t resourceType)
{
    switch (resourceType)
    {
    case D3DRTYPE_TEXTURE: return kShaderTexture2D;
    case D3DRTYPE_VOLUMETEXTURE: return kShaderTextureVolume;
    case D3DRTYPE_CUBETEXTURE: return kShaderTextureCube;
    default: return kShaderTextureUnused;
    }
}

// One operation of a stage; the texts of its result and arguments, with the suffixes of its component kind.
struct StageOperation
{
    std::string r, a1, a2, a0; // arguments as inserted: a complemented one is one parenthesised unit
    std::string raw1, raw2;    // argument names without suffix, for the fixed-swizzle operations
    const char* x;             // ".rgb" or ".a"
    const char* z;             // ".aaa" or ".a"
    std::string type;          // float3 or float
    unsigned stage;
};
} // namespace

void TvnDirect3DShaderTranslator::TranslateFFPixelPipeline()
{
    const TvnFixedFunctionPixelState* state = mTranslation.GetFixedFunctionPixelState();
    // Without the state nothing is generated, not even the call to InitTranslation.
    if (state == nullptr)
    {
        Error("Fixed-function pixel state missing");
        return;
    }
    mIsPixelShader = true;
    // Set up front because the output line always reads register 1 of the pixel constants.
    mUsesFFConstants = true;
    InitTranslation();
    const std::string float4 = GetCastForSize(kTvnOperandFloat, 4);
    const uint32_t outputs = state->vertexOutputMask;
    const bool flat = state->global.flatShading != 0;
    // Bit 9 of the vertex output mask means colour 0 reaches this stage; without it, diffuse is a
    // constant 1. Bit 10 does the same for specular, which defaults to 0.
    if ((outputs & (1u << 9)) != 0)
        AddLineToPhase("#define diffuse " + AddVaryingUsage(kTvnUsageColor, 0, false, flat)->mName, kPhaseDefinitions);
    else
        AddLineToPhase(stringf("#define diffuse %s(1.f)", float4.c_str()), kPhaseDefinitions);
    if ((outputs & (1u << 10)) != 0)
        AddLineToPhase("#define specular " + AddVaryingUsage(kTvnUsageColor, 1, false, flat)->mName, kPhaseDefinitions);
    else
        AddLineToPhase(stringf("#define specular %s(0.f)", float4.c_str()), kPhaseDefinitions);
    IncreaseIndent();
    // current starts as diffuse, and after all stages it is what the alpha test and the final
    // colour read.
    AddLineToPhase(stringf("%s current = diffuse;", float4.c_str()), kPhaseLocals);

    bool readsFactor = false;
    bool readsTemp = false;
    // Records whether any argument's low four bits select the texture factor or the temp register;
    // this decides at the end whether tfactor is defined and temp is declared.
    auto bookkeeping = [&](uint8_t a1, uint8_t a2, uint8_t a0)
    {
        const uint8_t args[3] = {uint8_t(a1 & 0xF), uint8_t(a2 & 0xF), uint8_t(a0 & 0xF)};
        if (args[0] == D3DTA_TFACTOR || args[1] == D3DTA_TFACTOR || args[2] == D3DTA_TFACTOR)
            readsFactor = true;
        else if (args[0] == D3DTA_TEMP || args[1] == D3DTA_TEMP || args[2] == D3DTA_TEMP)
            readsTemp = true;
    };

    auto emit = [&](unsigned stage, bool color, uint32_t op, uint8_t arg1, uint8_t arg2, uint8_t arg0, uint8_t result)
    {
        // A disabled operation writes nothing, not even its comment.
        if (op == D3DTOP_DISABLE)
            return;
        if (mComments)
            AddLineToPhase(stringf("/* Stage %u (%s): %s */", stage, color ? "color" : "alpha",
                                   TvnD3DTEXTUREOPtoString(op)),
                           kPhaseBody);
        bookkeeping(arg1, arg2, arg0);
        // If any argument carries the alpha-replicate flag, the component suffix is dropped from
        // every argument.
        const bool replicate = ((arg1 | arg2 | arg0) & D3DTA_ALPHAREPLICATE) != 0;
        const char* x = color ? ".rgb" : ".a";
        const std::string y = replicate ? "" : x;
        auto unit = [&](uint8_t argument)
        {
            const std::string text = TvnD3DTAtoString(argument, int(stage));
            // A complemented argument keeps its suffix inside the parentheses, so it multiplies or
            // adds as one operand.
            return (argument & D3DTA_COMPLEMENT) != 0 ? "(" + text + y + ")" : text + y;
        };
        auto plain = [&](uint8_t argument)
        {
            const std::string text = TvnD3DTAtoString(argument, int(stage));
            return (argument & D3DTA_COMPLEMENT) != 0 ? "(" + text + ")" : text;
        };
        StageOperation o{TvnD3DTAtoString(result, int(stage)),
                         unit(arg1),
                         unit(arg2),
                         unit(arg0),
                         plain(arg1),
                         plain(arg2),
                         x,
                         color ? ".aaa" : ".a",
                         GetCastForSize(kTvnOperandFloat, color ? 3 : 1),
                         stage};
        const char* R = o.r.c_str();
        const char* A1 = o.a1.c_str();
        const char* A2 = o.a2.c_str();
        const char* A0 = o.a0.c_str();
        const char* P1 = o.raw1.c_str();
        const char* P2 = o.raw2.c_str();
        const char* TY = o.type.c_str();
        std::string line;
        switch (op)
        {
        case D3DTOP_SELECTARG1:
            // Selecting the result register itself would only assign it to itself, so no line is
            // written.
            if (arg1 != result)
                line = stringf("%s%s = %s;", R, x, A1);
            break;
        case D3DTOP_SELECTARG2:
            if (arg2 != result)
                line = stringf("%s%s = %s;", R, x, A2);
            break;
        case D3DTOP_MODULATE: line = stringf("%s%s = %s * %s;", R, x, A1, A2); break;
        // TY is float3 for colour and the scalar type for alpha, so the multiplier matches the
        // result's components.
        case D3DTOP_MODULATE2X: line = stringf("%s%s = (%s * %s) * %s(2.0f);", R, x, A1, A2, TY); break;
        case D3DTOP_MODULATE4X: line = stringf("%s%s = (%s * %s) * %s(4.0f);", R, x, A1, A2, TY); break;
        case D3DTOP_ADD: line = stringf("%s%s = %s + %s;", R, x, A1, A2); break;
        case D3DTOP_ADDSIGNED: line = stringf("%s%s = %s + %s - 0.5f;", R, x, A1, A2); break;
        case D3DTOP_ADDSIGNED2X: line = stringf("%s%s = (%s + %s - 0.5f) * %s(2.0f);", R, x, A1, A2, TY); break;
        case D3DTOP_SUBTRACT: line = stringf("%s%s = %s - %s;", R, x, A1, A2); break;
        case D3DTOP_ADDSMOOTH: line = stringf("%s%s = %s + %s * (1.0f - %s);", R, x, A1, A2, A1); break;
        case D3DTOP_BLENDDIFFUSEALPHA:
            // o.z is .aaa for colour, so the one alpha weight scales all three channels.
            line = stringf("%s%s = %s * diffuse%s + %s * (1.0f - diffuse.a);", R, x, A1, o.z, A2);
            break;
        case D3DTOP_BLENDTEXTUREALPHA:
            line = stringf("%s%s = %s * t%u%s + %s * (1.0f - t%u.a);", R, x, A1, stage, o.z, A2, stage);
            break;
        case D3DTOP_BLENDFACTORALPHA:
            readsFactor = true;
            line = stringf("%s%s = %s * tfactor%s + %s * (1.0f - tfactor.a);", R, x, A1, o.z, A2);
            break;
        case D3DTOP_BLENDTEXTUREALPHAPM:
            line = stringf("%s%s = %s + %s * (1.0f - t%u.a);", R, x, A1, A2, stage);
            break;
        case D3DTOP_BLENDCURRENTALPHA:
            line = stringf("%s%s = %s * current%s + %s * (1.0f - current.a);", R, x, A1, o.z, A2);
            break;
        case D3DTOP_PREMODULATE:
            line = stringf("%s%s = %s; // PREMODULATE. current in next stage multiplied by texture", R, x, A1);
            break;
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            // These four build fixed swizzles on the unsuffixed names, so neither the .rgb/.a
            // suffix nor alpha replicate reaches them.
            line = stringf("%s%s = %s.aaa * %s.rgb + %s.rgb;", R, x, P1, P2, P1);
            break;
        case D3DTOP_MODULATECOLOR_ADDALPHA: line = stringf("%s%s = %s.rgb * %s.rgb + %s.a;", R, x, P1, P2, P1); break;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            line = stringf("%s%s = (1.0f - %s.a) * %s.rgb + %s.rgb;", R, x, P1, P2, P1);
            break;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            line = stringf("%s%s = (1.0f - %s.rgb) * %s.rgb + %s.a;", R, x, P1, P2, P1);
            break;
        case D3DTOP_BUMPENVMAP:
        case D3DTOP_BUMPENVMAPLUMINANCE:
            // Only the colour pass writes anything. It puts bumpCoord into the locals phase,
            // computed from the stage's texture .xy through the matrix in register 4 + 2 * stage,
            // using .x and .z for x and .y and .w for y; stage 1 uses register 6. The alpha pass
            // writes nothing.
            if (color)
            {
                // Luminance is not applied.
                const std::string m = stringf("tvn_ff_constants_ps[%u]", kBumpMatrixRegister + 2 * stage);
                AddLineToPhase(stringf("%s bumpCoord%u;", GetCastForSize(kTvnOperandFloat, 4).c_str(), stage),
                               kPhaseLocals);
                AddLineToPhase(stringf("bumpCoord%u.x = t%u.x * %s.x + t%u.y * %s.z;", stage, stage, m.c_str(), stage,
                                       m.c_str()),
                               kPhaseLocals);
                AddLineToPhase(stringf("bumpCoord%u.y = t%u.x * %s.y + t%u.y * %s.w;", stage, stage, m.c_str(), stage,
                                       m.c_str()),
                               kPhaseLocals);
            }
            break;
        case D3DTOP_DOTPRODUCT3:
            // Writes all four components, not just .rgb: dot(a - 0.5, b - 0.5) * 4, clamped. Two
            // arguments of (1, 0.5, 0.5) give 0.25 * 4 = 1.
            line = stringf("%s = %s(clamp(dot(%s - 0.5f, %s - 0.5f) * 4.f, 0.f, 1.f));", R,
                           GetCastForSize(kTvnOperandFloat, 4).c_str(), A1, A2);
            break;
        case D3DTOP_MULTIPLYADD: line = stringf("%s%s = %s * %s + %s;", R, x, A1, A2, A0); break;
        // arg0 weights the blend: an arg0 of 1 gives arg1 and an arg0 of 0 gives arg2.
        case D3DTOP_LERP: line = stringf("%s%s = %s * %s + (1.0f - %s) * %s;", R, x, A0, A1, A0, A2); break;
        default: break;
        }
        if (!line.empty())
            AddLineToPhase(line, kPhaseBody);
    };

    for (unsigned i = 0; i < TvnFixedFunctionPixelState::kStages; ++i)
    {
        const TvnFixedFunctionPixelState::StageRecord& stage = state->stages[i];
        // Only stages with a texture bound get a read, into the local tN for stage N.
        if (stage.textureType != 0)
        {
            const eShaderTextureType type = SamplerTypeOf(stage.textureType);
            std::string coordinate;
            // Texture coordinate i is bit i + 1 of the mask; stage 3 tests 2 << 3 = 16, which is
            // bit 4. Without that bit the coordinate is a constant 0.
            if ((outputs & (2u << i)) != 0)
                coordinate = AddVaryingUsage(kTvnUsageTexCoord, i, false, false)->mName;
            else
                coordinate = stringf("%s(0.f)", float4.c_str());
            // Stage i - 1's emit ran in the previous iteration and has already written bumpCoord
            // into the locals phase, so this read comes after it.
            if (i > 0 && IsBump(state->stages[i - 1].colorOp))
                coordinate = stringf("%s + bumpCoord%u", coordinate.c_str(), i - 1);
            // The sampler register equals the stage number.
            TvnShaderSampler* sampler = AddSampler(int(i), type);
            const std::string name = sampler != nullptr ? sampler->mName : std::string(kUnknownName);
            const std::string call = GetKey().GetUsesSamplerStateLODBias()
                                         ? GetSampleOperationWithBias(int(type), int(i), coordinate, name)
                                         : GetSampleOperation(int(type), false, int(i), coordinate, name);
            AddLineToPhase(stringf("%s t%u = %s;", float4.c_str(), i, call.c_str()), kPhaseLocals);
            if (stage.yuv != 0)
                GenerateYUVConversion(i);
        }
        emit(i, true, stage.colorOp, stage.colorArg1, stage.colorArg2, stage.colorArg0, stage.resultArg);
        // A disabled colour operation ends the chain: this stage's alpha operation and all later
        // stages are skipped.
        if (stage.colorOp == D3DTOP_DISABLE)
            break;
        emit(i, false, stage.alphaOp, stage.alphaArg1, stage.alphaArg2, stage.alphaArg0, stage.resultArg);
        AddLineToPhase("", kPhaseBody);
    }

    const std::string reference = stringf("%s.x", stringf("tvn_ff_constants_ps[%u]", kAlphaSpecularRegister).c_str());
    // Runs the alpha test on the combined alpha against register 1 .x, before specular and fog are
    // added.
    GenerateAlphaTest(state->global.alphaTestFunction, "current.a", reference.c_str());
    const TvnShaderVarying* output = AddVaryingUsage(kTvnUsageColor, 0, true, false);
    AddLineToPhase(stringf("%s = current + specular * %s.y;",
                           output != nullptr ? output->mName.c_str() : kUnknownName,
                           stringf("tvn_ff_constants_ps[%u]", kAlphaSpecularRegister).c_str()),
                   kPhaseBody);
    // The reflection may be absent; when it is present, render target 0 is marked as written.
    if (Vodir3DShaderReflection* reflection = GetReflection())
        reflection->SetRenderTargetViewUsed(0);
    // Fog comes last in the body, so it blends the colour that already includes specular.
    GenerateFragmentFog(state->global.pixelFogMode);

    // Declarations come after the body because they cover what the body used: constants, varyings
    // and samplers, then the uniform block and the helper functions.
    FinalizeConstantUsage();
    EmitConstantDeclarations();
    FinalizeVaryings();
    EmitSamplerDeclarations();
    EmitTvnUniformDeclaration();
    for (const std::string& function : mFunctions)
        AddLineToPhase(function, kPhaseDefinitions);
    // tfactor is defined only when a stage argument or a factor-alpha blend read it.
    if (readsFactor)
        AddLineToPhase(stringf("#define tfactor %s", stringf("tvn_ff_constants_ps[%u]", kTextureFactorRegister).c_str()),
                       kPhaseDefinitions);
    if (readsTemp)
        AddLineToPhase(stringf("%s temp;", float4.c_str()), kPhaseLocals);
    // Composes the final text once every phase is filled.
    ComposeBody();
}

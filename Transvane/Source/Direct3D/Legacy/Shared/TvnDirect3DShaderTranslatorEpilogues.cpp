// What the Direct3D 9 pipeline applied around a shader: unwritten texture coordinates, clamped vertex colours,
// the implicit colour of pixel shaders 1.x, fixed-function fog and the alpha test.
#include "Direct3D/Legacy/D3D9/TvnD3DDebugNames.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"

void TvnDirect3DShaderTranslator::AddVertexShaderEpilogue()
{
    // Pixel shaders get nothing here; otherwise the output fix-ups come first, then the clip
    // planes, then the position.
    if (mIsPixelShader)
        return;
    FinalizeVertexOutputs();
    EmitVertexShaderClipPlanes();
    EmitVertexShaderPosition();
}

void TvnDirect3DShaderTranslator::FinalizeVertexOutputs()
{
    // Only versions up to 2 get the texture-coordinate defaults and the colour clamps.
    if (mMajorVersion > 2)
        return;
    for (unsigned n = 0; n < 8; ++n)
    {
        const unsigned usage = GetRegisterUsage(TVNXSPR_TEXCRDOUT, n);
        // Registers never written (0) and registers fully written (0xF) are left alone. For
        // example, usage 0x3 gives ~0x3 & 0xF = 0xC, shifted to 0xC0000, which is the write-mask
        // field for the two components not written.
        if (usage != 0 && (usage & 0xF) != 0xF)
            EmitUnwrittenTexcoord(n, (~usage & 0xF) << 16);
    }
    // Colour outputs 0 and 1 are clamped to [0, 1] whenever they were written at all.
    for (int n = 0; n < 2; ++n)
        if (GetRegisterUsage(TVNXSPR_ATTROUT, unsigned(n)) != 0)
        {
            const std::string name = GetRegisterName(TVNXSPR_ATTROUT, n);
            AddLineToPhase(stringf("%s = clamp(%s, 0.0, 1.0);", name.c_str(), name.c_str()), kPhaseBody);
        }
}

void TvnDirect3DShaderTranslator::EmitUnwrittenTexcoord(unsigned n, unsigned maskToken)
{
    const std::string name = GetRegisterName(TVNXSPR_TEXCRDOUT, int(n));
    const std::string mask = TvnDirect3DShaderParser::GetWritemaskString(maskToken);
    // The mask goes on both sides so the component counts match: a two-component mask assigns the
    // matching two components of (0, 0, 0, 1).
    AddLineToPhase(stringf("%s%s = %s(0.f, 0.f, 0.f, 1.f)%s;", name.c_str(), mask.c_str(),
                           GetCastForSize(kTvnOperandFloat, 4).c_str(), mask.c_str()),
                   kPhaseBody);
}

void TvnDirect3DShaderTranslator::AddPixelShaderEpilogue()
{
    if (!mIsPixelShader)
        return;
    if (mMajorVersion < 2)
        EmitPixelShader1xColor();
    // Fog applies only up to version 2 and only for a nonzero fog mode in the key; it reads the
    // pixel constants, which is why the flag is set.
    if (mMajorVersion <= 2 && GetKey().GetFog() != 0)
    {
        mUsesFFConstants = true;
        GenerateFragmentFog(GetKey().GetFog());
    }
    EmitPixelShaderAlphaTest();
}

void TvnDirect3DShaderTranslator::EmitPixelShader1xColor()
{
    AddLineToPhase(stringf("%s = %s;", GetRegisterName(TVNXSPR_COLOROUT, 0).c_str(),
                           GetRegisterName(TVNXSPR_TEMP, 0).c_str()),
                   kPhaseBody);
}

void TvnDirect3DShaderTranslator::EmitPixelShaderAlphaTest()
{
    const TvnCmpFunc comparison = GetKey().GetAlphaTestComparison();
    // Comparison 8 adds no test; GenerateAlphaTest checks the same value, so callers that reach it
    // directly are covered too.
    if (comparison == 8)
        return;
    mUsesFFConstants = true;
    // Registers the colour output if no varying of that usage exists yet, so the test has a name
    // to read.
    if (GetVaryingName(kTvnUsageColor, 0, true) == kUnknownName)
        AddVaryingUsage(kTvnUsageColor, 0, true, false);
    const std::string value = stringf("%s.a", GetVaryingName(kTvnUsageColor, 0, true).c_str());
    const std::string reference = stringf("%s.x", stringf("tvn_ff_constants_ps[%d]", 1).c_str());
    GenerateAlphaTest(comparison, value.c_str(), reference.c_str());
}

void TvnDirect3DShaderTranslator::GenerateAlphaTest(TvnCmpFunc comparison, const char* value, const char* reference)
{
    if (comparison == 8)
        return;
    AddLineToPhase(stringf("%s Alpha test: %s", GetCommentToken().c_str(), TvnD3DCMPFUNCtoString(comparison)),
                   kPhaseBody);
    const std::string kill = GetTranslatedOperation(TVNXSIO_TEXKILL);
    const char* k = kill.c_str();
    const char* format = nullptr;
    switch (comparison)
    {
    // Case 1 kills unconditionally. Each other case kills when the value fails the test; for
    // example, 2 kills on value >= reference, so only values below the reference pass. Values
    // outside 1-8 leave only the comment line.
    case 1: AddLineToPhase(stringf("%s;", k), kPhaseBody); return;
    case 2: format = "if (%s >= %s) %s;"; break;
    case 3: format = "if (%s != %s) %s;"; break;
    case 4: format = "if (%s > %s) %s;"; break;
    case 5: format = "if (%s <= %s) %s;"; break;
    case 6: format = "if (%s == %s) %s;"; break;
    case 7: format = "if (%s < %s) %s;"; break;
    default: return;
    }
    AddLineToPhase(stringf(format, value, reference, k), kPhaseBody);
}

void TvnDirect3DShaderTranslator::GenerateFragmentFog(TvnFogMode mode)
{
    // Only modes 1-3 do anything; any other mode emits nothing and registers no varying.
    if (mode == 0 || mode > 3)
        return;
    const TvnShaderVarying* fog = AddVaryingUsage(kTvnUsageFog, 0, false, false);
    const std::string q = fog != nullptr ? fog->mName : std::string(kUnknownName);
    const std::string p = stringf("tvn_ff_constants_ps[%d]", 2);
    // Mode 1 gives exp(-density*f) and mode 2 gives exp(-(density*f)^2), with density in .z. Mode
    // 3 is linear, (y - f) * x: with y 1.0, x 0.5 and f 0.2, fogResult is 0.4.
    switch (mode)
    {
    case 1: AddLineToPhase(stringf("float fogResult = exp(-(%s.z * %s));", p.c_str(), q.c_str()), kPhaseBody); break;
    case 2:
        AddLineToPhase(stringf("float fogResult = exp(-(%s.z * %s.z * %s * %s));", p.c_str(), p.c_str(), q.c_str(),
                               q.c_str()),
                       kPhaseBody);
        break;
    default:
        AddLineToPhase(stringf("float fogResult = (%s.y - %s) * %s.x;", p.c_str(), q.c_str(), p.c_str()), kPhaseBody);
        break;
    }
    const TvnShaderVarying* color = AddVaryingUsage(kTvnUsageColor, 0, true, false);
    const std::string c = color != nullptr ? color->mName : std::string(kUnknownName);
    const std::string g = stringf("tvn_ff_constants_ps[%d]", 3);
    // A fogResult of 1 keeps the colour and 0 gives the fog colour from register 3; alpha is left
    // unchanged.
    AddLineToPhase(stringf("%s.xyz = mix(%s.xyz, %s.xyz, clamp(fogResult, 0.f, 1.f));", c.c_str(), g.c_str(),
                           c.c_str()),
                   kPhaseBody);
}

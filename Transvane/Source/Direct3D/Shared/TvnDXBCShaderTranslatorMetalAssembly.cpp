// The Metal backend's program assembly: header, structures, uniform block, helpers and entry function.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerDesc.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnD3D1xSamplerStateMapping.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalTypes.h"

#include <strings.h>

namespace
{
// The driver-bug number that AddComparisonSamplers checks before emitting lod_clamp and
// max_anisotropy on its constexpr samplers.
constexpr unsigned kDriverBugNoSamplerLimits = 33;
// The driver-bug number that, together with hint 22, moves the immediate constant buffer from a
// program-scope constant array (AddDeclarations) to a local array (AddLocals). Both places test
// the same pair of conditions, so exactly one of them emits icb.
constexpr unsigned kDriverBugLocalICB = 35;

// Appended to PixelEpilog only when the job reports IsEmulatingAtoC and the output signature has
// SV_TARGET with index 0. It discards any fragment whose alpha is at most 0.5.
const char* const kAtoCEpilog = "\tif (alpha <= 0.5)\n\t\tdiscard_fragment();\n";

// Metal's names of the 3D layer's address modes (0 wrap, 1 clamp, 2 mirror, 3 mirror once, 4 border), as the
// device's sampler states address (a program's constant sampler has no border colour).
const char* AddressName(uint32_t mode)
{
    return CMetalTypes::MSLAddressName(CMetalTypes::MTLSamplerAddressMode(Vodir3D::Address(mode), false));
}

// Metal's names of the 3D layer's compare functions (0 never, 1 less, ... 7 always).
const char* CompareName(uint32_t function)
{
    static const char* const kNames[] = {"never",   "less",      "equal",         "less_equal",
                                         "greater", "not_equal", "greater_equal", "always"};
    // Values outside 0 to 7 fall back to "never". For example, 9 yields "never".
    return function < 8 ? kNames[function] : "never";
}
} // namespace

// The order of the steps matters. Epilog, clip distances and point size must add helpers and stage
// outputs before AddDeclarations prints the structs. AddDeclarations may set mUniformsNeeded,
// which AddTvnUniformsDeclarations reads. The uniform argument must be pushed before
// AddFunctionHeader prints mArguments. Every prolog line must be added before AddLocals emits
// mProlog.
std::string& TvnDXBCShaderTranslatorMetal::BuildTranslation()
{
    std::string& text = mJob.GetText();
    // The job's text is reused, so it is cleared to make each call rebuild the whole program.
    text.clear();
    // A program of declarations only ends its declarations here, as a first instruction would.
    if (mPhase == kPhaseDeclarations)
        SetCurrentPhase(kPhaseMain);
    AssignArgumentLocations();
    // The PixelEpilog helper is generated only when deferred-discard flag 2 is set. Flag 1
    // separately decides whether the helper itself discards.
    if (mDeferredDiscard[2])
        AddPixelEpilog();
    AddClipDistances();
    if (mProgramType == kVertex && mJob.IsPointPrimitiveType() && !mKey->IsVertexCompute())
        mStageOutputs.emplace("pointSize", "float pointSize [[ point_size ]]");
    AddProlog(text);
    text += "#include <metal_stdlib>\n\n";
    text += "using namespace metal;\n";
    GenerateSignatureComment();
    AddDeclarations(text);
    AddTvnUniformsDeclarations(text);
    // The anonymous namespace and the VODIR_FUNC macro are emitted only when some helper exists,
    // because every helper signature is written with VODIR_FUNC.
    if (!mHelpers.empty())
    {
        text += "namespace {\n";
        text += "#define VODIR_FUNC inline __attribute__((__always_inline__)) __attribute__((unused))";
        text += "\n\n";
        text += GetHelperFunctions();
        text += "}\n";
    }
    if (mProgramType == kHull)
    {
        AddHullBody();
        // Code emitted after the hull body refers to vPrim, which this define maps to
        // globalPatchID.
        text += "\n#define vPrim globalPatchID\n\n";
    }
    // The phase is reset before the entry header, so code added from here on belongs to no
    // declaration or main phase.
    SetCurrentPhase(kPhaseNone);
    AddFunctionHeader(text);
    text += "{\n";
    // The layered viewport test is written straight into text, ahead of the locals and body, so
    // out-of-viewport fragments are discarded before any body code runs. It also rewrites mMain
    // before mMain is appended below.
    if (mProgramType == kPixel && mUsesRenderTargetArrayIndex && !HasCap(kCapLayerInFragment))
        AddLayeredViewportTest(text);
    if ((mProgramType == kCompute && HasDriverBug(kDriverBugComputeConstantSamplers)) ||
        !HasMetalFeature(kMetalFeatureCompareSamplerArguments))
        AddComparisonSamplers();
    // Texel-size names use either the reflection identifier or "res" plus the register. For
    // example, register 3 gives res3_texelWidth.
    const bool reflectionNames = (mReflection.GetFlags() & TvnD3DShaderReflection::kFlagUseReflectionIdentifiers) != 0;
    for (const auto& [reg, coordinates] : mTexelSizeRequests)
    {
        const std::string id = reflectionNames ? mReflection.GetOperandIdentifier(7, reg, kTvnMinPrecisionDefault)
                                               : stringf("res%d", int(reg));
        AddPrologLine(stringf("float %s_texelWidth = 1.0f / %s.get_width();", id.c_str(), id.c_str()));
        // The requested coordinate count picks the sizes. With 1 only the width is emitted, 2 adds
        // the height, and 3 also adds the depth.
        if (coordinates > 1)
            AddPrologLine(stringf("float %s_texelHeight = 1.0f / %s.get_height();", id.c_str(), id.c_str()));
        if (coordinates > 2)
            AddPrologLine(stringf("float %s_texelDepth = 1.0f / %s.get_depth();", id.c_str(), id.c_str()));
    }
    AddLocals(text);
    text += mMain;
    text += "}\n";
    if (mProgramType == kGeometry)
    {
        text += "\n";
        AddPostGSFunction(text);
    }
    return text;
}

void TvnDXBCShaderTranslatorMetal::AddProlog(std::string& text)
{
    text += "// " + TvnD3DShaderReflection::GetVersionString(mVersionToken);
    text += "// Checksum: " + mReflection.GetChecksum() + "\n";
    if (!mJob.GetName().empty())
        text += "// Name: " + mJob.GetName() + "\n";
    text += "\n";
}

void TvnDXBCShaderTranslatorMetal::AddPixelEpilog()
{
    // The helper takes the body's discarded flag and the alpha to test. Its body depends on the
    // two conditions below.
    std::string helper = "\n    \nVODIR_FUNC void PixelEpilog(bool discarded, float alpha)\n";
    helper += "{\n";
    if (mDeferredDiscard[1])
        helper += "\tif (discarded)\n\t\tdiscard_fragment();\n";
    if (mJob.IsEmulatingAtoC())
    {
        _TVNXD3D_SIGNATURE_PARAMETER_DESC element = {};
        // Output parameters are scanned until the reflection stops returning S_OK. The semantic
        // name is matched without regard to case, and break keeps the epilog from being appended
        // twice.
        for (uint32_t i = 0; mReflection.GetOutputParameterDesc(i, &element) == S_OK; ++i)
            if (element.SemanticName && strcasecmp(element.SemanticName, "SV_TARGET") == 0 &&
                element.SemanticIndex == 0)
            {
                helper += kAtoCEpilog;
                break;
            }
    }
    helper += "}\n\n";
    InsertHelperFunction(helper);
    // The body sets this local, and the epilog reads it.
    AddPrologLine("bool discarded = false;");
}

void TvnDXBCShaderTranslatorMetal::AddClipDistances()
{
    if (mClipDistances.empty())
        return;
    std::string lines;
    // k numbers the clip distances across all entries, with up to four components per entry. For
    // entries a with count 3 and b with count 2, the lines assign clipDistance[0..2] from a.xyz
    // and [3..4] from b.xy, and the array size is 5.
    size_t k = 0;
    for (const auto& [name, count] : mClipDistances)
        for (unsigned j = 0; j < count && j < 4; ++j)
            lines += stringf("\toutput.clipDistance[%zu] = output.%s.%c;\n", k++, name.c_str(), "xyzw"[j]);
    mStageOutputs.emplace("clipDistance", stringf("float clipDistance [[ clip_distance ]] [%zu]", k));
    // When the vertex program runs as a compute kernel, the output is taken by device reference.
    // Otherwise it is taken by thread reference.
    std::string helper =
        stringf(mProgramType == kVertex && mKey->IsVertexCompute() ? "VODIR_FUNC void SetClipDistance(device %s & output)\n"
                                                                   : "VODIR_FUNC void SetClipDistance(thread %s & output)\n",
                GetStageOutputName());
    helper += "{\n" + lines + "}\n\n";
    InsertHelperFunction(helper);
}

void TvnDXBCShaderTranslatorMetal::AddDeclarations(std::string& text)
{
    text += mDeclarations;
    // Under this condition AddLocals emits icb instead, and this block is skipped.
    const bool localICB = HasHint(22) && HasDriverBug(kDriverBugLocalICB);
    if (mICBData && mICBVectors && !localICB)
    {
        // The component count is at least 1. Source data always has a stride of four words, so
        // component c of vector i is mICBData[i*4+c]. For example, width 2 with 3 vectors gives
        // "constant uint2 icb[3]" with two hex words per entry, which keeps the bit patterns
        // exact.
        const unsigned width = std::max<unsigned>(1, mICBComponents);
        const std::string type = GetCastForSize(kTvnOperandUint, uint8_t(width), kTvnMinPrecisionDefault);
        text += stringf("constant %s icb[%u] =\n", type.c_str(), mICBVectors);
        text += "{\n";
        for (uint32_t i = 0; i < mICBVectors; ++i)
        {
            text += "\t" + type + "(";
            for (unsigned c = 0; c < width; ++c)
                text += (c ? ", " : "") + stringf("0x%08x", mICBData[i * 4 + c]);
            text += "),\n";
        }
        text += "};\n";
    }
    // A hull program without its own control-point phase but with output control points gets an
    // automatic phase.
    if (mProgramType == kHull && !mHasControlPointPhase && mOutputControlPoints != 0)
        AddAutomaticControlPointPhase();
    // Compute programs have no stage or patch structs, so they stop here.
    if (mProgramType == kCompute)
        return;

    if (!mStageInputs.empty())
    {
        text += std::string("\nstruct ") + GetStageInputName() + "\n{\n";
        // These flags are reset and then set by a substring search of each declaration's text.
        // AddLayeredViewportTest reads them to choose between "input.vN" and "vN".
        mPositionInInput = false;
        mArrayIndexInInput = false;
        for (const auto& [key, declaration] : mStageInputs)
        {
            text += "\t" + declaration + ";\n";
            if (declaration.find("position") != std::string::npos)
                mPositionInInput = true;
            if (declaration.find("render_target_array_index") != std::string::npos)
                mArrayIndexInInput = true;
        }
        // When no position register exists, a position member is added that AddLayeredViewportTest
        // reads as input.inputPosition.
        if (mProgramType == kPixel && mUsesRenderTargetArrayIndex && !HasCap(kCapLayerInFragment) &&
            mPositionRegister == kNoRegister)
            text += "\tfloat4 inputPosition [[ position ]];\n";
        text += "};\n\n";
    }
    if (!mPatchInputs.empty())
    {
        text += "\nstruct PatchInput\n{\n";
        for (const auto& [key, declaration] : mPatchInputs)
            text += "\t" + declaration + ";\n";
        text += "};\n\n";
    }
    if (mProgramType == kDomain)
    {
        // DInput bundles the control points and the patch inputs. AddFunctionHeader uses it as the
        // domain program's stage_in type.
        if (!mStageInputs.empty() || !mPatchInputs.empty())
        {
            text += "\nstruct DInput\n{\n";
            if (!mStageInputs.empty())
                text += "\tpatch_control_point<CPInput> cp;\n";
            if (!mPatchInputs.empty())
                text += "\tPatchInput patch;\n";
            text += "};\n\n";
        }
        if (mTessFactorsUsed)
            text += "uint patch_id [[ patch_id ]];\n\n";
    }
    if (!mStageOutputs.empty())
    {
        // For geometry programs, both the struct and each member are aligned to 16 bytes.
        const std::string align = mProgramType == kGeometry ? "alignas(16) " : "";
        text += "\nstruct " + align + GetStageOutputName() + "\n{\n";
        for (const auto& [key, declaration] : mStageOutputs)
            text += "\t" + align + declaration + ";\n";
        // A Metal vertex function's returned struct needs a [[position]] member, so one is added
        // when the program writes no position.
        if (mProgramType == kVertex && !IsComputeLike() && !mWritesPosition)
            text += "\tfloat4 dummy_position [[ position ]];\n";
        text += "};\n\n";
        // Compute-like programs without exact grids need the uniform block, which receives
        // vertexCount and primitiveCount in AddTvnUniformsDeclarations.
        if (IsComputeLike() && !HasMetalFeature(kMetalFeatureExactGrids))
        {
            mUniformsNeeded = true;
            mMetalReflection->requiresTvnUniforms = true;
        }
    }
    if (!mPatchOutputs.empty())
    {
        text += "\nstruct PatchOutput\n{\n";
        // Gaps in register numbering are padded with float4 members so each output sits at its
        // register index. For example, with last -1, a declaration "float4 o5 ..." has its blank
        // at 6 and parses to 5, so o0 to o4 are emitted first.
        long last = -1;
        for (const auto& [key, declaration] : mPatchOutputs)
        {
            // The register number after the letter o that follows the declaration's first blank.
            long reg = last + 1;
            const size_t blank = declaration.find(' ');
            if (blank != std::string::npos && blank + 1 < declaration.size() && declaration[blank + 1] == 'o')
                reg = std::strtol(declaration.c_str() + blank + 2, nullptr, 10);
            // A number that is unreadable or out of range is treated as the next register after
            // the last one.
            if (reg < 0 || reg >= long(kSignatureRegisters))
                reg = last + 1;
            for (long r = last + 1; r < reg; ++r)
                text += stringf("\tfloat4 o%ld;\n", r);
            text += "\t" + declaration + ";\n";
            last = std::max(last, reg);
        }
        // Patch constants use signature registers 0 to 31.
        long highest = long(mReflection.GetHighestPatchRegister());
        // A highest register beyond the limit fails the translation and is clamped, so the padding
        // loop stays bounded.
        if (highest >= long(kSignatureRegisters))
        {
            FailTranslation();
            highest = long(kSignatureRegisters) - 1;
        }
        for (long r = last + 1; r <= highest; ++r)
            text += stringf("\tfloat4 o%ld;\n", r);
        text += "};\n\n";
    }
    AddStageDeclarations(text);
}

void TvnDXBCShaderTranslatorMetal::AddTvnUniformsDeclarations(std::string& text)
{
    CMetalReflection& metal = *mMetalReflection;
    std::string groups[3];
    std::string views, buffers, defines;
    // Each define lets body code use id_size as if it were a local while reading it from
    // tvnUniforms.
    const auto define = [this, &defines](const std::string& id)
    { defines += stringf("#define %s_size tvnUniforms.%s_size\n", id.c_str(), id.c_str()); };
    // mSizeMarks holds the resources first, then the views, then the constant buffers, and the
    // loops below offset into it in that order.
    for (unsigned r = 0; r < kSizeMarkResources; ++r)
    {
        if (!mSizeMarks[r])
            continue;
        const std::string id = mReflection.GetOperandIdentifier(7, r, kTvnMinPrecisionDefault);
        // Dimension codes sort members into ushort3, ushort2 and uint groups. The groups are
        // concatenated in that order whatever the register order. Any other code adds no member
        // and no define.
        switch (mReflection.mResourceRegisters[r].dimension)
        {
        case 5:
            groups[0] += stringf("\tushort3 %s_size;\n", id.c_str());
            metal.AddResourceViewsRequiringBounds(r, 3);
            break;
        case 3: case 4: case 8: case 9:
            groups[1] += stringf("\tushort2 %s_size;\n", id.c_str());
            metal.AddResourceViewsRequiringBounds(r, 2);
            break;
        case 1: case 2: case 7: case 11: case 12:
            groups[2] += stringf("\tuint %s_size;\n", id.c_str());
            metal.AddResourceViewsRequiringBounds(r, 1);
            break;
        default: continue;
        }
        define(id);
    }
    for (unsigned u = 0; u < kSizeMarkViews; ++u)
        if (mSizeMarks[kSizeMarkResources + u])
        {
            const std::string id = mReflection.GetOperandIdentifier(30, u, kTvnMinPrecisionDefault);
            views += stringf("\tuint %s_size;\n", id.c_str());
            metal.AddUnorderedAccessViewsRequiringBounds(u);
            define(id);
        }
    for (unsigned c = 0; c < kSizeMarkConstantBuffers; ++c)
        if (mSizeMarks[kSizeMarkResources + kSizeMarkViews + c])
        {
            const std::string id = mReflection.GetOperandIdentifier(8, c, kTvnMinPrecisionDefault);
            buffers += stringf("\tuint %s_size;\n", id.c_str());
            metal.AddConstantBufferRequiringBounds(c);
            define(id);
        }

    std::string structure = "struct TvnUniforms\n{\n" + groups[0] + groups[1] + groups[2] + views + buffers;
    // Each conditional member also marks the block as needed, so the struct is emitted and the
    // reflection records that it is required.
    const auto conditional = [this, &structure, &metal](const std::string& members)
    {
        structure += members;
        mUniformsNeeded = true;
        metal.requiresTvnUniforms = true;
    };
    if (metal.takesBaseVertexAndInstance && HasDriverBug(kDriverBugBaseFromUniforms))
        conditional("\tuint baseVertexId;\n\tuint baseInstanceId;\n");
    if (IsComputeLike() && !HasMetalFeature(kMetalFeatureExactGrids))
        conditional("\tuint vertexCount;\n\tuint primitiveCount;\n");
    if (mUsesRenderTargetArrayIndex && !HasCap(kCapLayerInFragment))
    {
        if (mProgramType == kGeometry)
            conditional("\tuint textureHeight;\n\tuint textureDepth;\n");
        else if (mProgramType == kPixel)
            conditional("\tuint textureDepth;\n\tuint textureHeight;\n\tuint viewportX;\n\tuint viewportY;\n"
                        "\tuint viewportWidth;\n\tuint viewportHeight;\n");
    }
    // The bias array has one entry per sampler in the reflection.
    if (mProgramType == kPixel && mKey->GetUsesSamplerStateLODBias() && metal.samplerCount != 0)
    {
        conditional(stringf("\tfloat samplerStateLODBias[%u];\n", unsigned(metal.samplerCount)));
        metal.usesSamplerLODBias = true;
    }
    structure += "};\n";

    // If nothing needs the block, the struct and defines are dropped and no argument is added.
    if (!mUniformsNeeded && !metal.requiresTvnUniforms)
        return;
    TryAssignSpecial(&CMetalReflection::TryAssignTvnUniformsLocation, 15);
    text += structure + "\n" + defines + "\n";
    // This argument is pushed before AddFunctionHeader, so it is printed ahead of stage_in and the
    // resource arguments.
    mArguments.push_back(stringf("constant TvnUniforms & tvnUniforms [[ buffer(%u) ]]", metal.tvnUniformsLocation));
}

void TvnDXBCShaderTranslatorMetal::AddFunctionHeader(std::string& text)
{
    CMetalReflection& metal = *mMetalReflection;
    const bool vertexCompute = mProgramType == kVertex && mKey->IsVertexCompute();
    // Only pixel, domain and non-compute vertex programs return the output struct. The others
    // return void.
    const bool returnsOutput = !mStageOutputs.empty() &&
                               (mProgramType == kPixel || mProgramType == kDomain || (mProgramType == kVertex && !vertexCompute));
    const std::string returnType = returnsOutput ? GetStageOutputName() : "void";
    std::string keyword;
    _TVNXD3D_SHADER_DESC desc = {};
    mReflection.GetDesc(&desc);
    switch (mProgramType)
    {
    case kPixel: keyword = "fragment"; break;
    case kVertex:
        keyword = vertexCompute ? "kernel" : "vertex";
        if (vertexCompute)
            metal.runsAsComputeKernel = true;
        break;
    case kGeometry:
        keyword = "kernel";
        metal.runsAsComputeKernel = mKey->IsGeometryCompute();
        break;
    case kHull:
        keyword = "kernel";
        metal.runsAsComputeKernel = true;
        break;
    case kDomain:
    {
        // Domain codes 1, 2 and 3 map to isoline, triangle and quad. For example, code 2 with 3
        // control points gives "[[ patch(triangle, 3) ]]" followed by "vertex".
        const char* domain = desc.TessellatorDomain == 1   ? "isoline"
                             : desc.TessellatorDomain == 2 ? "triangle"
                             : desc.TessellatorDomain == 3 ? "quad"
                             : desc.TessellatorDomain == 0 ? "<<undefined>>"
                                                           : "<<UNKNOWN>>";
        keyword = stringf("[[ patch(%s, %d) ]]\n", domain, int(desc.cControlPoints)) + "vertex";
        break;
    }
    default:
        keyword = "kernel";
        metal.runsAsComputeKernel = true;
        break;
    }
    // Bit 13 of the global flags or hint 7 requests early fragment tests, and the reflection
    // records this as well.
    if (mProgramType == kPixel && ((mGlobalFlags >> 13 & 1) || HasHint(7)))
    {
        text += "[[early_fragment_tests]]";
        metal.earlyFragmentTests = true;
    }
    text += keyword + " " + returnType + " " + metal.GetEntryPoint() + "\n(\n";

    if (((mProgramType == kPixel || mProgramType == kVertex || mProgramType == kHull) && !mStageInputs.empty()) ||
        (mProgramType == kDomain && (!mStageInputs.empty() || !mPatchInputs.empty())))
        mArguments.push_back(stringf("%s input [[ stage_in ]]", mProgramType == kDomain ? "DInput" : GetStageInputName()));
    DeclareResourceArguments();
    // vDomain is float3 for the triangle domain, float2 for the quad domain, and has an empty type
    // otherwise.
    if (mUsesDomainLocation)
        mArguments.push_back(stringf("%s vDomain [[ position_in_patch ]]",
                                     desc.TessellatorDomain == 2   ? "float3"
                                     : desc.TessellatorDomain == 3 ? "float2"
                                                                   : ""));
    AddComputeKernelParts();
    // An empty argument list is printed as void. Otherwise the arguments are joined with commas,
    // one per line.
    if (mArguments.empty())
        text += "\tvoid";
    bool first = true;
    for (const std::string& argument : mArguments)
    {
        if (!first)
            text += ",\n";
        text += "\t" + argument;
        first = false;
    }
    text += "\n)\n";
}

void TvnDXBCShaderTranslatorMetal::AddLayeredViewportTest(std::string& text)
{
    // Position comes from the added inputPosition when there is no register, from the input struct
    // when the register's declaration is there, and from a local vN otherwise. The layer source is
    // chosen the same way.
    const std::string p = mPositionRegister == kNoRegister ? std::string("input.inputPosition")
                          : mPositionInInput              ? stringf("input.v%u", mPositionRegister)
                                                          : stringf("v%u", mPositionRegister);
    const std::string l = mArrayIndexRegister == kNoRegister ? std::string("input.inputLayer")
                          : mArrayIndexInInput              ? stringf("input.v%u", mArrayIndexRegister)
                                                            : stringf("v%u", mArrayIndexRegister);
    text += stringf("\tif( %s.x < tvnUniforms.viewportX || %s.x >= tvnUniforms.viewportX + tvnUniforms.viewportWidth )\n",
                    p.c_str(), p.c_str());
    text += "\t\tdiscard_fragment();\n";
    // Each layer occupies textureHeight/textureDepth rows. With height 1024 and depth 4, the layer
    // height is 256. Layer 2 gets an offset of 512 and keeps y in [viewportY+512,
    // viewportY+viewportHeight+512).
    text += "\tfloat layerHeight = tvnUniforms.textureHeight / float(tvnUniforms.textureDepth);\n";
    text += stringf("\tfloat layerOffset = layerHeight * %s;\n", l.c_str());
    text += stringf("\tif( %s.y < tvnUniforms.viewportY + layerOffset || %s.y >= (tvnUniforms.viewportY + "
                    "tvnUniforms.viewportHeight + layerOffset) )\n",
                    p.c_str(), p.c_str());
    text += "\t\tdiscard_fragment();\n";
    // The body must see y relative to its own layer, so every read of the position member in mMain
    // is redirected to unadjustedPosition.
    if (mPositionInInput && mPositionRegister != kNoRegister)
    {
        text += stringf("\tfloat4 unadjustedPosition = input.v%u;\n", mPositionRegister);
        text += "\tunadjustedPosition.y -= layerOffset;\n";
        const std::string member = stringf("input.v%u", mPositionRegister);
        std::string replaced;
        size_t at = 0;
        for (size_t found; (found = mMain.find(member, at)) != std::string::npos;)
        {
            const size_t end = found + member.size();
            replaced += mMain.substr(at, found - at);
            // A match followed by a digit is a different register and is kept. With register 1,
            // "input.v12" stays as is and "input.v1.x" becomes "unadjustedPosition.x".
            if (end < mMain.size() && mMain[end] >= '0' && mMain[end] <= '9')
                replaced += member;
            else
                replaced += "unadjustedPosition";
            at = end;
        }
        mMain = replaced + mMain.substr(at);
    }
}

void TvnDXBCShaderTranslatorMetal::AddComparisonSamplers()
{
    // Bits 0 to 15 of mComparisonSamplers mark comparison samplers. Each marked sampler becomes a
    // constexpr sampler built from the key's sampler state and added as a prolog line inside the
    // entry function.
    for (unsigned s = 0; s < 16; ++s)
    {
        if (!(mReflection.mComparisonSamplers >> s & 1))
            continue;
        const D3D1x_SAMPLER_DESC d = mKey->GetSamplerState(s);
        std::string limits;
        if (!HasDriverBug(kDriverBugNoSamplerLimits))
            limits = stringf(", lod_clamp(%f, %f)", double(d.MinLOD), double(d.MaxLOD)) +
                     stringf(", max_anisotropy(%u)", d.MaxAnisotropy);
        const std::string line = stringf(
            "constexpr sampler %s(coord::%s, s_address::%s, t_address::%s, r_address::%s, filter::%s, "
            "compare_func::%s%s);\n",
            mReflection.GetOperandIdentifier(6, s, kTvnMinPrecisionDefault).c_str(), "normalized",
            AddressName(TvnD3D1xSamplerStateMapping::GetAddressMode(d.AddressU)),
            AddressName(TvnD3D1xSamplerStateMapping::GetAddressMode(d.AddressV)),
            AddressName(TvnD3D1xSamplerStateMapping::GetAddressMode(d.AddressW)),
            (d.Filter & 0x30) == 0x10 ? "linear" : "nearest",
            CompareName(TvnD3D1xSamplerStateMapping::GetCompareFunc(d.ComparisonFunc)), limits.c_str());
        AddPrologLine(line);
    }
}

void TvnDXBCShaderTranslatorMetal::AddLocals(std::string& text)
{
    // This mirrors the condition in AddDeclarations and uses the same four-word stride per vector,
    // but declares icb as a local array.
    if (HasHint(22) && HasDriverBug(kDriverBugLocalICB) && mICBData && mICBVectors)
    {
        const unsigned width = std::max<unsigned>(1, mICBComponents);
        const std::string type = GetCastForSize(kTvnOperandUint, uint8_t(width), kTvnMinPrecisionDefault);
        text += stringf("\t%s icb[%u] =\n", type.c_str(), mICBVectors);
        text += "\t{\n";
        for (uint32_t i = 0; i < mICBVectors; ++i)
        {
            text += "\t\t" + type + "(";
            for (unsigned c = 0; c < width; ++c)
                text += (c ? ", " : "") + stringf("0x%08x", mICBData[i * 4 + c]);
            text += "),\n";
        }
        text += "\t};\n\n";
    }
    if (mProgramType == kGeometry)
    {
        AddPrologLine("GOutput output;");
        AddGeometryLocals();
    }
    else if (!IsComputeLike() && !mStageOutputs.empty())
        AddPrologLine(stringf("%s output;", GetStageOutputName()));
    for (const auto& [reg, temp] : mIndexables)
    {
        // Components are clamped to the range 2 to 4. For example, with widest 3, register 0,
        // count 8 and a non-uint type, the line is "float3 x0[8];", and widest 1 becomes 2.
        const unsigned c = std::max<unsigned>(2, std::min<unsigned>(4, temp.widest));
        const char* base = GetTypelessRegisterComponentType() == D3D_REGISTER_COMPONENT_UINT32 ? "uint" : "float";
        AddPrologLine(stringf("%s%u x%u[%u];", base, c, reg, temp.count));
    }
    // Every prolog line added so far is emitted here, ahead of the body. A line added after this
    // point would not appear in the program.
    text += mProlog;
}

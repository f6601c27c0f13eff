// The Metal backend's texture opcodes: texel loads with their bounds blocks, sampling and gathers, the
// level-of-detail and size queries, and the multisample queries.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCMetalHelperTexts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include <bit>

namespace
{
namespace H = TvnDXBCMetalHelperTexts;

// Driver-bug ids passed to HasDriverBug. The first chooses round over uint for array slices. The
// second moves sample offsets into texel-size coordinate deltas.
constexpr unsigned kDriverBugRoundSlice = 43;
constexpr unsigned kDriverBugTexelSizeOffsets = 44;

// Return type for which buffer loads take the result type from the buffer format instead.
constexpr uint32_t kReturnMixed = 6;

// UNorm, SNorm and float give float, signed and unsigned ints give int and uint, and anything else
// keeps the register's own type.
TvnOperandType ResultType(uint32_t returnType)
{
    switch (returnType)
    {
    case kReturnUNorm:
    case kReturnSNorm:
    case kReturnFloat: return kTvnOperandFloat;
    case kReturnSInt: return kTvnOperandInt;
    case kReturnUInt: return kTvnOperandUint;
    default: return kTvnOperandAsRegister;
    }
}

// Maps a resource dimension to a Metal gradient type for SAMPLE_D-style sampling. Dimensions 2 and
// 7 yield a placeholder, and the sampling code fails translation for them.
const char* GradientName(uint32_t dimension)
{
    switch (dimension)
    {
    case 2: case 7: return "<< UNSUPPORTED >>";
    case 3: case 4: case 8: case 9: return "gradient2d";
    case 5: return "gradient3d";
    case 6: case 10: return "gradientcube";
    default: return "UNKNOWN";
    }
}

// The swizzle class of a swizzle text; an empty text counts as xyzw.
uint32_t SwizzleClass(const TvnDXBCShaderTranslator& translator, const std::string& text)
{
    return text.empty() ? TvnDXBCShaderTranslator::kSwizzleXYZW : translator.GetOperandSwizzleType(text, 4);
}
} // namespace

// Sets how many coordinate components a dimension uses. Registers outside the resource table get
// the two-component usage with count 0.
void TvnDXBCShaderTranslatorMetal::GetCoordinateUsage(uint32_t reg, uint32_t dimension, TvnOperandUsage& usage,
                                                      unsigned& count)
{
    if (reg >= kSizeMarkResources)
    {
        usage = kUsageFirst2;
        count = 0;
        return;
    }
    switch (dimension)
    {
    case 1: case 2: case 7: case 11: usage = kUsageFirst1; count = 1; break;
    case 3: case 4: case 8: case 9: case 12: usage = kUsageFirst2; count = 2; break;
    case 5: case 6: case 10: usage = kUsageFirst3; count = 3; break;
    default: usage = kUsageFirst2; count = 2; break;
    }
}

std::string TvnDXBCShaderTranslatorMetal::GetResourceIdentifier(uint32_t operandType, uint32_t reg) const
{
    return mReflection.GetOperandIdentifier(operandType, reg, kTvnMinPrecisionDefault);
}

// Views and resources keep separate size marks, and each mark requests the size uniform that
// bounds checks compare against.
void TvnDXBCShaderTranslatorMetal::MarkSizeByKind(uint32_t operandType, uint32_t reg)
{
    if (operandType == kOperandView)
        MarkSizeView(reg);
    else
        MarkSizeResource(reg);
}

// Emits the guarded opcode line, closes the if, opens an else and sets the expression to zeros of
// the destination's width. Example: a three-component destination gets the three-component cast
// applied to (0, 0, 0).
void TvnDXBCShaderTranslatorMetal::CloseBoundsBlockWithZeros(TvnOperandType type)
{
    AddLine(GetOpcodeLine());
    DecreaseIndent();
    AddLine("}");
    AddLine("else");
    AddLine("{");
    IncreaseIndent();
    const unsigned char n = mDestination.GetCount();
    std::string zeros;
    for (unsigned i = 0; i < n; ++i)
        zeros += i ? ", 0" : "0";
    mExpressionText = GetCastForSize(type, n, kTvnMinPrecisionDefault) + "(" + zeros + ")";
}

// ---- Loads ----

void TvnDXBCShaderTranslatorMetal::Opcode_LD_MTL()
{
    // Opcode 46 reads an extra sample-index operand, which is then passed to read and changes the
    // bounds check.
    const uint32_t opcode = GetCurrentOpcode();
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand coord = ReadOperand();
    const InstructionOperand resource = ReadOperand();
    InstructionOperand sampleIndex;
    if (opcode == 46)
        sampleIndex = ReadOperand();
    if (mWalkFailed)
        return;

    const uint32_t t = uint32_t(resource.operand.GetIndexImm32(0));
    // Out-of-range registers fail translation. Dimension 0 and return type 9 stand in so the table
    // is never indexed out of range.
    if (t >= kSizeMarkResources)
        FailTranslation();
    const uint32_t dimension = t < kSizeMarkResources ? mReflection.mResourceRegisters[t].dimension : 0;
    const uint32_t returnType = t < kSizeMarkResources ? mReflection.mResourceRegisters[t].returnType : 9;
    const std::string swizzle = resource.operand.GetString(-1, 0);
    const uint32_t g = SwizzleClass(*this, swizzle);
    const std::string id = GetResourceIdentifier(kOperandResource, t);
    std::string s = Text(resource, kUsageNoSwizzle, kModifiersInFloatNoCast);
    TvnOperandType resultType = ResultType(returnType);

    // Cube arrays without the capability are routed through the TvnCubemap helper.
    if (dimension == 10 && !HasCap(kCapCubeArrays))
    {
        InsertHelperFunction(H::kVectorHelpers);
        InsertHelperFunction(H::kTextureCubemapWorkaround);
        s = "TvnCubemap(" + s + ")";
    }
    bool bounds = false;
    // Marks the size uniform as needed, opens the guarded block and records that the else branch
    // must be emitted at the end.
    const auto openBounds = [this, &bounds, t](const std::string& line)
    {
        MarkSizeResource(t);
        AddLine(line);
        AddLine("{");
        IncreaseIndent();
        bounds = true;
    };
    if (dimension == 1)
    {
        uint32_t format = uint32_t(mKey->GetSRVBufferFormat(t));
        // Without a format in the key, one is picked from the return type.
        if (format == 0)
            format = returnType == kReturnUInt ? 80 : returnType == kReturnSInt ? 81 : 82;
        if (returnType == kReturnMixed)
            resultType = format == 80 ? kTvnOperandUint : format == 81 ? kTvnOperandInt : kTvnOperandFloat;
        std::string address = Text(coord, kUsageFirst1);
        if (HasSampleOffsets())
            address = Text(coord, kUsageFirst1, kModifiersAfterCast, kRelativeIndexOperand) + " + " +
                      GetSampleOffsetString(1, ~0u);
        s += "[" + address + "]";
        // The byte size is divided by the bytes per block, so a 64-byte buffer with 16-byte texels
        // accepts indices below 4. Hint 3 skips the check.
        if (!HasHint(3))
            openBounds(stringf("if ((%s) < %s_size / %uu)", address.c_str(), id.c_str(),
                               Vodir3DPixelFormat::GetBytesPerBlock(Vodir3D::Format(format))));
        const char* unpack = GetUnpackFunctionForBufferTexture(Vodir3D::Format(format));
        if (unpack && *unpack)
            s = stringf("%s(%s)", unpack, s.c_str());
        if (format == 60)
        {
            if (!HasMetalFeature(kMetalFeatureBitFunctions))
                InsertHelperFunction(H::kFunctionExtractBits);
            InsertHelperFunction(H::kFunctionPackingRGB10A2Uint);
        }
    }
    else
    {
        TvnOperandUsage usage;
        unsigned n;
        GetCoordinateUsage(t, dimension, usage, n);
        std::string coordinate = Text(coord, usage);
        if (HasSampleOffsets())
            coordinate = GetCastForSize(kTvnOperandUint, uint8_t(n), kTvnMinPrecisionDefault) + "(" +
                         Text(coord, usage, kModifiersAfterCast, kRelativeIndexOperand) + " + " +
                         GetSampleOffsetString(n, ~0u) + ")";
        std::string slice;
        // Array slices go in a separate read argument taken from the coordinate's matching
        // component.
        if (dimension == 8 || dimension == 9)
            slice = ", " + Text(coord, kUsageComponent2);
        else if (dimension == 10)
            slice = ", " + Text(coord, kUsageComponent3);
        else if (dimension == 7)
            slice = ", " + Text(coord, kUsageComponent1);
        s += ".read(" + coordinate + slice;
        if (opcode == 46)
        {
            s += ", " + Text(sampleIndex, kUsageSource);
            if (!HasHint(5))
                openBounds(stringf("if (all(%s < uint2(%s_size.xy)))", coordinate.c_str(), id.c_str()));
        }
        else if (dimension == 2 || dimension == 7)
        {
            if (!HasHint(5))
                openBounds(stringf("if (all(%s < (%s_size)))", coordinate.c_str(), id.c_str()));
        }
        else
        {
            // For mipmapped textures the mip comes from the fourth component, and the bound is the
            // size shifted by it. Example: width 256 at mip 2 allows x < 64.
            const std::string mip = Text(coord, kUsageComponent3);
            s += ", " + mip;
            if (!HasHint(5))
                openBounds(stringf(dimension == 5 ? "if (all(%s < (uint3(%s_size.xyz) >> %s)))"
                                                  : "if (all(%s < (uint2(%s_size.xy) >> %s)))",
                                   coordinate.c_str(), id.c_str(), mip.c_str()));
        }
        s += ")";
    }

    // BGRx resources force alpha to 1.
    if (mKey->IsBGRxResource(t))
        s = stringf("float4( float3(%s), 1.f)", s.c_str());
    // The sample is widened to four components when the resource or destination swizzle is not
    // xyzw, so the swizzle always has components to select.
    if (g != kSwizzleXYZW || mDestinationSwizzleClass != kSwizzleXYZW)
    {
        InsertHelperFunction(H::kVectorHelpers);
        InsertHelperFunction(H::kFunctionWidenSample);
        s = "TvnWidenSample(" + s + ")";
    }
    // Stencil resources swap the first two components.
    if (mKey->IsStencilResource(t))
        s = "(" + s + ").yxzw";
    if (g != kSwizzleXYZW)
        s = "(" + s + ")" + swizzle;
    const bool whole = mDestination.GetCount() == 4 && mDestinationSwizzleClass == kSwizzleXYZW;
    // The destination mask is skipped when all four components are written, or when the resource
    // swizzle class is X or Other1.
    mExpressionText = whole || g == kSwizzleX || g == kSwizzleOther1 ? s : "(" + s + ")" + mDestination.GetString(-1, 0);
    AddDestinationModifiers(resultType, kTvnMinPrecisionDefault);
    // Both branches are written here, so the destination and expression texts are cleared
    // afterwards.
    if (bounds)
    {
        CloseBoundsBlockWithZeros(ComponentTypeToTvnOperandType(GetOperandComponentType(mDestination)));
        AddLine(GetOpcodeLine());
        DecreaseIndent();
        AddLine("}");
        mDestinationText.clear();
        mExpressionText.clear();
    }
}

// ---- Sampling ----

void TvnDXBCShaderTranslatorMetal::Opcode_SAMPLE_MTL()
{
    const uint32_t opcode = GetCurrentOpcode();
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand coord = ReadOperand();
    InstructionOperand offset;
    if (opcode == 127)
        offset = ReadOperand();
    const InstructionOperand resource = ReadOperand();
    const InstructionOperand sampler = ReadOperand();
    InstructionOperand extra, extra2;
    // 127 reads an offset first. 70, 71, 126, 72 and 74 take one extra operand, and 73 takes two.
    if (opcode == 70 || opcode == 71 || opcode == 126 || opcode == 72 || opcode == 74)
        extra = ReadOperand();
    else if (opcode == 73)
    {
        extra = ReadOperand();
        extra2 = ReadOperand();
    }
    if (mWalkFailed)
        return;

    const uint32_t t = uint32_t(resource.operand.GetIndexImm32(0));
    const bool inTable = t < kSizeMarkResources;
    if (!inTable)
        FailTranslation();
    const uint32_t dimension = inTable ? mReflection.mResourceRegisters[t].dimension : 0;
    const uint32_t returnType = inTable ? mReflection.mResourceRegisters[t].returnType : 9;
    // Flag 2 is set by earlier comparison sampling of the same resource. Depth resources get
    // gathers without a component argument.
    const bool depth = (inTable && (mSamplingFlags[t] & 2)) || mKey->IsDepthResource(t);
    const std::string swizzle = resource.operand.GetString(-1, 0);
    const uint32_t u = SwizzleClass(*this, swizzle);
    const std::string o = Text(resource, kUsageNoSwizzle, kModifiersInFloatNoCast);
    // 108 falls to the default case, which names the texture directly inside vodir_lod, so it
    // needs no member prefix.
    std::string prefix = opcode == 108 ? std::string() : o + ".";
    if (dimension == 10 && !HasCap(kCapCubeArrays))
    {
        InsertHelperFunction(H::kVectorHelpers);
        InsertHelperFunction(H::kTextureCubemapWorkaround);
        prefix = "TvnCubemap(" + o + ").";
    }
    unsigned gather = 0;
    // A single selected sampler component of 1 to 3 picks gather component y, z or w. Anything
    // else stays at x.
    if (sampler.operand.GetCount() == 1)
    {
        const unsigned long selected = sampler.operand.GetComponent(0);
        if (selected >= 1 && selected <= 3)
            gather = unsigned(selected);
    }
    const std::string samplerText = Text(sampler, kUsageNoSwizzle, kModifiersInFloatNoCast) + ", ";

    TvnOperandUsage usage;
    unsigned n;
    GetCoordinateUsage(t, dimension, usage, n);
    std::string coordinate = Text(coord, usage);
    if (opcode == 127)
    {
        const std::string offsetText = Text(offset, kUsageFirst2);
        // Texel offsets are converted to normalized units. Example: (1, -2) on a 256x128 texture
        // adds (1/256, -2/128).
        coordinate += stringf(" + (float2(%s) * float2(1.0 / float(%s.get_width()), 1.0 / float(%s.get_height())))",
                              offsetText.c_str(), o.c_str(), o.c_str());
    }
    bool texelOffsets = false;
    // Offsets become coordinate deltas built from per-resource texel-size uniforms. Each resource
    // is requested once, and the offsets argument is then omitted.
    if (HasDriverBug(kDriverBugTexelSizeOffsets) && opcode >= 69 && opcode <= 74 && mProgramType == kCompute &&
        HasSampleOffsets() && inTable)
    {
        texelOffsets = true;
        bool known = false;
        for (const auto& request : mTexelSizeRequests)
            known = known || request.first == t;
        if (!known)
            mTexelSizeRequests.emplace_back(t, n);
        const std::string id = GetResourceIdentifier(kOperandResource, t);
        coordinate += stringf(" + float%d(", int(n));
        coordinate += stringf("%s_texelWidth * %ff", id.c_str(), double(GetSampleOffset(0)));
        if (n == 2 || n == 3)
            coordinate += stringf(", %s_texelHeight * %ff", id.c_str(), double(GetSampleOffset(1)));
        if (n == 3)
            coordinate += stringf(", %s_texelDepth * %ff", id.c_str(), double(GetSampleOffset(2)));
        coordinate += ")";
    }
    if (dimension >= 7 && dimension <= 10)
    {
        // The slice is taken from the second, third or fourth coordinate component, depending on
        // the dimension.
        const TvnOperandUsage sliceUsage = dimension == 7 ? kUsageComponent1 : dimension == 10 ? kUsageComponent3
                                                                                               : kUsageComponent2;
        coordinate += stringf(", %s(%s)", HasDriverBug(kDriverBugRoundSlice) ? "round" : "uint",
                              Text(coord, sliceUsage).c_str());
    }
    const bool oneDimensional = dimension == 2 || dimension == 7;
    const std::string offsets = HasSampleOffsets() && !texelOffsets ? ", " + GetSampleOffsetString(n, ~0u) : "";

    std::string result;
    switch (opcode)
    {
    case 69: case 72: case 73: case 74:
        result = prefix + "sample(" + samplerText + coordinate;
        if (opcode == 69 && mKey->GetUsesSamplerStateLODBias())
        {
            const uint32_t reg = uint32_t(sampler.operand.GetIndexImm32(0));
            // The bias index counts the declared samplers below this register. Example: mask
            // 0b1011 with register 3 keeps 0b011, so the index is 2. Registers of 32 or more use
            // the whole mask, which avoids an oversized shift.
            const uint32_t below = reg >= 32 ? mReflection.mDeclaredSamplers : (mReflection.mDeclaredSamplers & ((1u << reg) - 1));
            result += stringf(", bias(tvnUniforms.samplerStateLODBias[%d])", std::popcount(below));
        }
        else if (opcode == 72 && !oneDimensional)
            result += ", level(" + Text(extra, kUsageSource) + ")";
        else if (opcode == 73)
        {
            result += std::string(", ") + GradientName(dimension) + "(" + Text(extra, usage) + ", " +
                      Text(extra2, usage) + ")";
            if (oneDimensional)
                FailTranslation();
        }
        else if (opcode == 74)
        {
            result += ", bias(" + Text(extra, kUsageSource) + ")";
            if (oneDimensional)
                FailTranslation();
        }
        result += offsets + ")";
        break;
    case 109: case 127:
        result = prefix + "gather(" + samplerText + coordinate;
        // Gather always passes an offset, int2(0) when there is none.
        result += HasSampleOffsets() ? ", " + GetSampleOffsetString(n, ~0u) : std::string(", int2(0)");
        if (!depth)
        {
            static const char* const kComponents[] = {", component::x", ", component::y", ", component::z",
                                                      ", component::w"};
            result += kComponents[gather];
        }
        result += ")";
        break;
    case 70: case 71: case 126:
        result = prefix + (opcode == 126 ? "gather_compare(" : "sample_compare(") + samplerText + coordinate + ", " +
                 Text(extra, kUsageSource);
        if (opcode == 71)
            result += ", level(0u)";
        result += offsets + ")";
        break;
    default:
        InsertHelperFunction(H::kFuncLod);
        result = stringf("vodir_lod(%s, %s)", coordinate.c_str(), o.c_str());
        break;
    }

    // Opcodes 70 and 71 produce a scalar, so they skip widening, swizzling and the destination
    // mask.
    const bool compare = opcode == 70 || opcode == 71;
    if (mKey->IsBGRxResource(t))
        result = stringf("float4( float3(%s), 1.f)", result.c_str());
    if (!compare && (!swizzle.empty() || mDestinationSwizzleClass != kSwizzleXYZW))
    {
        InsertHelperFunction(H::kVectorHelpers);
        InsertHelperFunction(H::kFunctionWidenSample);
        result = "TvnWidenSample(" + result + ")";
    }
    if (mKey->IsStencilResource(t))
        result = "(" + result + ").yxzw";
    if (!compare && u != kSwizzleXYZW)
        result += swizzle;
    const bool whole = mDestination.GetCount() == 4 && mDestinationSwizzleClass == kSwizzleXYZW;
    mExpressionText = compare || whole || u == kSwizzleX || u == kSwizzleOther1
                          ? result
                          : "(" + result + ")" + mDestination.GetString(-1, 0);
    AddDestinationModifiers(ResultType(returnType), kTvnMinPrecisionDefault);
    if (inTable)
        mSamplingFlags[t] |= opcode == 70 || opcode == 71 || opcode == 126 ? 2 : 1;
}

// ---- Queries ----

void TvnDXBCShaderTranslatorMetal::Opcode_RESINFO_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand mip = ReadOperand();
    const InstructionOperand resource = ReadOperand();
    if (mWalkFailed)
        return;
    // Bits 11-12 of the opcode token select the cast: 0 and 1 give float, 2 gives uint, and 3
    // gives none. Mode 1 also takes reciprocals.
    const uint32_t mode = (GetCurrentOpcodeToken() >> 11) & 3;
    const std::string mipText = Text(mip, kUsageFirst1);
    const uint32_t r = uint32_t(resource.operand.GetIndexImm32(0));
    const std::string resourceText = Text(resource, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const bool view = resource.operand.GetType() == kOperandView;
    uint32_t dimension = 0;
    if (resource.operand.GetType() == kOperandResource || view)
    {
        const auto& map = view ? mViews : mResources;
        const auto it = map.find(r);
        if (it != map.end())
            dimension = it->second.dimension;
    }
    // W width, H height, D depth, A array size, M mip levels, 0 zero.
    const char* row = "000M";
    switch (dimension)
    {
    case 2: row = "W00M"; break;
    case 3: case 4: case 6: case 10: row = "WH0M"; break;
    case 5: row = "WHDM"; break;
    case 7: row = "WA0M"; break;
    case 8: case 9: row = "WHAM"; break;
    default: break;
    }
    const unsigned char n = mDestination.GetCount();
    std::string e;
    if (mode == 0 || mode == 1)
        e = GetCastForSize(kTvnOperandFloat, n, kTvnMinPrecisionDefault);
    else if (mode == 2)
        e = GetCastForSize(kTvnOperandUint, n, kTvnMinPrecisionDefault);
    e += "(";
    const std::string p = mode == 1 ? "1.0f/" : "";
    // Dimensions 4 and 9 are queried without a mip level argument.
    const std::string level = dimension == 4 || dimension == 9 ? std::string() : mipText;
    for (unsigned i = 0; i < n; ++i)
    {
        if (i)
            e += ", ";
        const unsigned long enabled = mDestination.GetComponent(i);
        // Each written destination component picks a resource swizzle component, which indexes
        // row. Example: dimension 5 with .xy written and an xyzw swizzle yields width, then
        // height.
        const unsigned long selected = enabled < 4 ? resource.operand.GetComponent(enabled) : 4;
        const char entry = selected < 4 ? row[selected] : '0';
        switch (entry)
        {
        case 'W': e += p + resourceText + ".get_width(" + level + ")"; break;
        case 'H': e += p + resourceText + ".get_height(" + level + ")"; break;
        case 'D': e += p + resourceText + ".get_depth(" + level + ")"; break;
        case 'A': e += p + resourceText + ".get_array_size()"; break;
        // Views report a mip count of 1.
        case 'M': e += view ? std::string("1") : p + resourceText + ".get_num_mip_levels()"; break;
        default: e += "0"; break;
        }
    }
    mExpressionText = e + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_SAMPLE_POS_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand resource = ReadOperand();
    const InstructionOperand index = ReadOperand();
    if (mWalkFailed)
        return;
    std::string count = "get_num_samples()";
    // The rasterizer uses the bare sample count, and any other operand queries its named resource.
    if (resource.operand.GetType() != kOperandRasterizer)
    {
        std::string name;
        GetOperandName(resource.operand, name, 0);
        count = name + ".get_num_samples()";
    }
    InsertHelperFunction(H::kGetStandardSamplePosition);
    mExpressionText = stringf("GetSamplePosition(%s, %s)", count.c_str(), Text(index, kUsageFirst1).c_str());
    // The resource swizzle is appended only when its class is not xyzw.
    const std::string swizzle = resource.operand.GetString(mDestination.GetCount(), 0);
    if (SwizzleClass(*this, swizzle) != kSwizzleXYZW)
        mExpressionText += swizzle;
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_SAMPLE_INFO_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand resource = ReadOperand();
    if (mWalkFailed)
        return;
    std::string count;
    if (resource.operand.GetType() == kOperandRasterizer)
        count = "get_num_samples()";
    else if (resource.operand.GetType() == kOperandResource)
    {
        std::string name;
        GetOperandName(resource.operand, name, 0);
        count = name + ".get_num_samples()";
    }
    else
    {
        count = "<< UNIMPLEMENTED >>";
        FailTranslation();
    }
    // The sample count goes in x with zeros elsewhere. Bits 11-12 of the opcode token choose uint
    // or float, and the resource swizzle then selects from that vector.
    const TvnOperandType type = ((GetCurrentOpcodeToken() >> 11) & 3) != 0 ? kTvnOperandUint : kTvnOperandFloat;
    mExpressionText = stringf("%s(%s, 0, 0, 0)%s", GetCastForSize(type, 4, kTvnMinPrecisionDefault).c_str(),
                              count.c_str(), resource.operand.GetString(mDestination.GetCount(), 0).c_str());
    AddDestinationModifiers(type, kTvnMinPrecisionDefault);
}

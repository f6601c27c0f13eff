// Texture sampling, loads, gathers and queries of the GLSL backend.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "OpenGL/COpenGLReflection.h"

#include <algorithm>

namespace
{
// Indices passed to HasCap and HasDriverBug further down.
constexpr unsigned kCapLevelQueries = 17;
constexpr unsigned kCapGatherChannel = 34;
constexpr unsigned kCapImageSize = 43;
constexpr unsigned kDriverBugApproximateGather = 8;

// Opcode values compared against GetCurrentOpcode() in Opcode_SAMPLE_GLSL to choose the GLSL call,
// the operand layout and whether a comparison applies.
enum : uint32_t
{
    kLd = 45,
    kLdms = 46,
    kSample = 69,
    kSampleC = 70,
    kSampleCLz = 71,
    kSampleL = 72,
    kSampleD = 73,
    kSampleB = 74,
    kLod = 108,
    kGather4 = 109,
    kGather4C = 126,
    kGather4Po = 127,
};

// Components of a size query by resource dimension 1 to 12.
unsigned SizeComponents(uint32_t dimension)
{
    // Indexed by dimension - 1: dimension 5 reads kSizes[4] = 3, and dimension 12 reads kSizes[11]
    // = 2.
    static const unsigned kSizes[] = {1, 1, 2, 2, 3, 2, 2, 3, 3, 3, 1, 2};
    // Dimension 0, which slots outside the reflected range get, and anything above 12 fall back to
    // 2 components.
    return dimension >= 1 && dimension <= 12 ? kSizes[dimension - 1] : 2;
}
} // namespace

// Turns one load, sample, comparison, lod or gather instruction into a single GLSL expression. The
// destination is parsed first and saved. The resource and sampler operands then fetch the
// dimension, return type and comparison state from mReflection. One of three paths builds the
// call: approximate comparison gathers, native or emulated comparisons, or plain lookups. Stencil,
// resource swizzle, destination mask and integer reinterpretation then wrap the expression, before
// the saved destination and the text go to AddDestinationModifiers.
void TvnDXBCShaderTranslatorGLSL::Opcode_SAMPLE_GLSL()
{
    const uint32_t opcode = GetCurrentOpcode();
    const bool comparison = opcode == kSampleC || opcode == kSampleCLz || opcode == kGather4C;
    const bool load = opcode == kLd || opcode == kLdms;
    const bool gatherOffsetOperand = opcode == kGather4Po;
    // kGather4Po carries its offset operand at position 2, so its resource moves to 3. The sampler
    // always follows the resource, and the reference sits two places after it.
    const unsigned resourceIndex = gatherOffsetOperand ? 3 : 2;
    if (!ParseDestinationAt(0))
        return;
    // Kept in locals and written back just before AddDestinationModifiers, so the expression is
    // stored against this destination whatever the later operand reads leave in these members.
    const TvnDXBCShaderOperand destination = mDestination;
    const std::string destinationText = mDestinationText;

    std::string offsetOperand;
    if (gatherOffsetOperand)
        offsetOperand = OperandText(2, kUsageFirst2);
    const TvnDXBCShaderOperand resource = OperandAt(resourceIndex);
    // OperandAt reports failure through mWalkFailed; returning here leaves no expression behind.
    if (mWalkFailed)
        return;
    const unsigned slot = unsigned(resource.GetIndexImm32(0));
    const unsigned int* resourceTokens = resource.GetTokens();
    // The swizzle from the resource's first token is applied to the result later, unless its class
    // is xyzw.
    const std::string resourceSwizzle = TvnD3DShaderReflection::GetSwizzleString(resourceTokens[0]);
    const uint32_t resourceSwizzleClass = GetOperandSwizzleType(resourceSwizzle, 4);

    int sampler = -1;
    int channel = 0;
    // Loads take no sampler, so sampler stays -1 and channel stays 0, and every sampler-mask test
    // below rejects the index.
    if (!load)
    {
        const TvnDXBCShaderOperand samplerOperand = OperandAt(resourceIndex + 1);
        if (mWalkFailed)
            return;
        sampler = int(samplerOperand.GetIndexImm32(0));
        const uint32_t token = samplerOperand.GetTokens()[0];
        // When bits 2-3 of the sampler token equal 2, bits 4-5 give the gathered channel. A token
        // ending in binary 101000 (0x28) gives mode 2 and channel 2.
        if ((token >> 2 & 3) == 2)
            channel = int(token >> 4 & 3);
    }
    // Records the slot in a 128-bit mask split over two words: slot 70 sets bit 6 of word 1. Slots
    // 128 and up are not recorded.
    if (comparison && slot < 128)
        mReflection.mComparisonSampled[slot / 64] |= uint64_t(1) << (slot % 64);

    // Slots beyond the 128 reflected registers read as dimension 0 and return type 0.
    uint32_t dimension = slot < 128 ? mReflection.mResourceRegisters[slot].dimension : 0;
    const uint32_t returnType = slot < 128 ? mReflection.mResourceRegisters[slot].returnType : 0;
    // Forced non-array slots take the matching single dimension: 7 becomes 2, 8 becomes 3, 9
    // becomes 4 and 10 becomes 6. All later choices then follow the new value.
    if (dimension >= 7 && dimension <= 10 && IsForcedNonArray(slot))
        dimension = dimension == 7 ? 2 : dimension == 8 ? 3 : dimension == 9 ? 4 : 6;
    // True only for samplers 0 to 31 whose bit is set in mComparisonSamplers.
    const bool comparisonSampler =
        sampler >= 0 && sampler < 32 && (mReflection.mComparisonSamplers >> sampler & 1) != 0;

    // GLSL has no explicit level for comparisons on 2D arrays, cubes and cube arrays.
    uint32_t effective = opcode;
    // The switch happens only with a comparison sampler; otherwise the lz form keeps its explicit
    // level of 0.
    if (opcode == kSampleCLz && (dimension == 8 || dimension == 6 || dimension == 10) && comparisonSampler)
        effective = kSampleC;
    // A cube array's comparison takes the reference apart from its four coordinates.
    const bool cubeArrayComparison = comparison && opcode != kGather4C && dimension == 10;
    // The cube-array lookup helpers take no reference, so without native cube arrays this
    // comparison cannot be written.
    if (cubeArrayComparison && !HasCap(kCapCubeArrays))
        FailTranslation("comparison of an emulated cube array");

    const std::string res = GetResourceOperandString(slot, sampler);
    const unsigned n = GetTexCoordSize(slot);
    // The address is read with as many components as the texture coordinate needs, using
    // consecutive usage values: n = 3 gives kUsageFirst1 + 2. A size of 0 or above 4 falls back to
    // two components.
    const TvnOperandUsage addressUsage = n == 0 || n > 4 ? kUsageFirst2 : TvnOperandUsage(kUsageFirst1 + n - 1);
    std::string address = OperandText(1, addressUsage);
    const bool array = dimension == 7 || dimension == 8;
    // For dimensions 7 and 8 the offset has one component fewer than the address: n = 3 gives a
    // two-component offset.
    const unsigned offsetWidth = array ? (n > 0 ? n - 1 : 0) : n;

    std::string e;
    if (comparison)
    {
        // A comparison gather of any channel other than 0 is not translated.
        if (opcode == kGather4C && channel != 0)
            FailTranslation();
        if (opcode == kGather4C && IsGLES() && mGLSLVersion < 310)
            FailTranslation("textureGather");
        const std::string reference = OperandText(resourceIndex + 2, kUsageSource);
        const bool offset = HasSampleOffsets();
        // Taken on devices flagged with the approximate-gather driver bug: four separate lookups
        // at ±h stand in for the gather.
        if (opcode == kGather4C && HasDriverBug(kDriverBugApproximateGather))
        {
            // Marks the sampler in mHalfTexelSamplerMask, so sampler 5 sets 0x20. Samplers outside
            // 0 to 31 are not marked.
            if (sampler >= 0 && sampler < 32)
                mHalfTexelSamplerMask |= 1u << sampler;
            // An empty suffix means the native comparison is used, while a non-empty one names the
            // comparison macro to emulate.
            const std::string S = GetComparisonFunctionEmulationSuffix(offset ? 6 : 7, sampler);
            const std::string D = ResourceDimensionToGLSLTypeSuffix(dimension, mDevice);
            // Gathers take at most a two-component offset, whatever the address width.
            const std::string off = GetSampleOffsetString(std::min(offsetWidth, 2u), 2);
            // Only dimension 3, and dimension 8 with neither offset nor emulation, have a helper;
            // every other case fails translation.
            const bool helped = dimension == 3 || (dimension == 8 && !offset && S.empty());
            if (!helped)
                FailTranslation();
            else if (S.empty())
                InsertHelperFunction(offset           ? TvnDXBCGLSLHelperTexts::kTexGatherOffsetApprox2D
                                     : dimension == 8 ? TvnDXBCGLSLHelperTexts::kTexGatherApprox2DArray
                                                      : TvnDXBCGLSLHelperTexts::kTexGatherApprox2D);
            else
                InsertHelperFunction(offset ? TvnDXBCGLSLHelperTexts::kTexGatherOffsetApprox2DNoComp
                                            : TvnDXBCGLSLHelperTexts::kTexGatherApprox2DNoComp);
            // The macro name is the prefix plus D, so it names the helper inserted just above only
            // when D equals that helper's suffix, as 2D does for texGatherApprox2D.
            if (S.empty())
                e = offset ? stringf("texGatherOffsetApprox%s(%s, %s, %s, %s)", D.c_str(), res.c_str(), address.c_str(),
                                     reference.c_str(), off.c_str())
                           : stringf("texGatherApprox%s(%s, %s, %s)", D.c_str(), res.c_str(), address.c_str(),
                                     reference.c_str());
            else
                e = offset ? stringf("emulateTexGatherOffsetApprox%sComparison%s(%s, %s, %s, %s)", D.c_str(), S.c_str(),
                                     res.c_str(), address.c_str(), reference.c_str(), off.c_str())
                           : stringf("emulateTexGatherApprox%sComparison%s(%s, %s, %s)", D.c_str(), S.c_str(),
                                     res.c_str(), address.c_str(), reference.c_str());
        }
        else
        {
            // function selects the comparison form for GetComparisonFunctionEmulationSuffix: 1
            // plain, 0 offset, 2 and 3 explicit level, 4 and 5 gathers. plain holds the native
            // call format, and emulated holds the macro call format.
            uint32_t function = 0;
            const char* plain = "";
            const char* emulated = "";
            const char* helper = nullptr;
            if (cubeArrayComparison)
            {
                // Cube arrays use the three-argument texture(sampler, coordinate, reference) form,
                // because their coordinate already fills a vec4 and leaves no room for the
                // reference.
                function = 1;
                plain = "texture(%s, %s, %s)";
                emulated = "emulateTextureComparison%s(%s, vec%u(%s, %s))";
                helper = TvnDXBCGLSLHelperTexts::kEmulateTextureComparison;
            }
            else if (effective == kSampleC)
            {
                function = offset ? 0 : 1;
                plain = offset ? "textureOffset(%s, vec%u(%s, %s), %s)" : "texture(%s, vec%u(%s, %s))";
                emulated = offset ? "emulateTextureOffsetComparison%s(%s, vec%u(%s, %s), %s)"
                                  : "emulateTextureComparison%s(%s, vec%u(%s, %s))";
                helper = offset ? TvnDXBCGLSLHelperTexts::kEmulateTextureOffsetComparison
                                : TvnDXBCGLSLHelperTexts::kEmulateTextureComparison;
            }
            else if (effective == kSampleCLz)
            {
                function = offset ? 2 : 3;
                plain = offset ? "textureLodOffset(%s, vec%u(%s, %s), float(0), %s)"
                               : "textureLod(%s, vec%u(%s, %s), float(0))";
                emulated = offset ? "emulateTextureLodOffsetComparison%s(%s, vec%u(%s, %s), float(0), %s)"
                                  : "emulateTextureLodComparison%s(%s, vec%u(%s, %s), float(0))";
                helper = offset ? TvnDXBCGLSLHelperTexts::kEmulateTextureLodOffsetComparison
                                : TvnDXBCGLSLHelperTexts::kEmulateTextureLodComparison;
            }
            else
            {
                // Gathers build their call below, so plain and emulated stay empty here.
                function = offset ? 4 : 5;
                helper = offset ? TvnDXBCGLSLHelperTexts::kEmulateTextureGatherOffsetComparison
                                : TvnDXBCGLSLHelperTexts::kEmulateTextureGatherComparison;
            }
            // With an empty suffix no macro text is inserted, and the native GLSL call is emitted.
            const std::string S = GetComparisonFunctionEmulationSuffix(function, sampler);
            const std::string off = GetSampleOffsetString(opcode == kGather4C ? std::min(offsetWidth, 2u) : offsetWidth,
                                                          opcode == kGather4C ? 2 : 3);
            if (!S.empty())
                InsertHelperFunction(helper);
            // Gathers pass the reference as a separate argument. The other forms pack it as the
            // last coordinate: with n = 2, address a and reference r give vec3(a, r), or
            // emulateTextureComparisonLESS(res, vec3(a, r)) when S is LESS. Formats without an
            // offset slot leave off unused, and the native cube-array format uses neither n nor
            // off.
            if (opcode == kGather4C)
            {
                // The native form is textureGather(s, P, refZ) on a shadow sampler. The emulated
                // form uses the gather macros, which fetch plain values and compare them.
                if (S.empty())
                    e = offset ? stringf("textureGatherOffset(%s, %s, %s, %s)", res.c_str(), address.c_str(),
                                         reference.c_str(), off.c_str())
                               : stringf("textureGather(%s, %s, %s)", res.c_str(), address.c_str(), reference.c_str());
                else
                    e = offset ? stringf("emulateTextureGatherOffsetComparison%s(%s, %s, %s, %s)", S.c_str(), res.c_str(),
                                         address.c_str(), reference.c_str(), off.c_str())
                               : stringf("emulateTextureGatherComparison%s(%s, %s, %s)", S.c_str(), res.c_str(),
                                         address.c_str(), reference.c_str());
            }
            else if (S.empty() && cubeArrayComparison)
                e = stringf(plain, res.c_str(), address.c_str(), reference.c_str());
            else if (S.empty())
                e = stringf(plain, res.c_str(), n + 1, address.c_str(), reference.c_str(), off.c_str());
            else
                e = stringf(emulated, S.c_str(), res.c_str(), n + 1, address.c_str(), reference.c_str(), off.c_str());
        }
    }
    else
    {
        std::string name;
        // The GLSL function for each opcode. kSample and kSampleB both map to texture, with the
        // bias added later as its last argument.
        switch (opcode)
        {
        case kLd:
        case kLdms: name = "texelFetch"; break;
        case kSampleL: name = "textureLod"; break;
        case kSampleD: name = "textureGrad"; break;
        case kLod: name = "textureQueryLod"; break;
        case kGather4:
        case kGather4Po: name = "textureGather"; break;
        default: name = "texture"; break;
        }
        // OpenGL ES has no level-of-detail query, and gathers only from 3.10.
        if (IsGLES() && (opcode == kLod || (mGLSLVersion < 310 && (opcode == kGather4 || opcode == kGather4Po))))
            FailTranslation(name);
        // Without native cube arrays, the cube array is read as a 2D array through helper
        // overloads. Each case inserts CubeCoordsTo2DArrayCoords before the lookup text that calls
        // it. Opcodes not listed, such as kGather4Po, kLd and kLod, fail.
        if (dimension == 10 && !HasCap(kCapCubeArrays))
        {
            switch (opcode)
            {
            case kSample:
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kCubeCoordsTo2DArrayCoords);
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kTextureCubemapLookup);
                break;
            case kSampleB:
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kCubeCoordsTo2DArrayCoords);
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kTextureCubemapLookupBias);
                break;
            case kSampleL:
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kCubeCoordsTo2DArrayCoords);
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kTextureLodCubemapLookup);
                break;
            case kGather4:
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kCubeCoordsTo2DArrayCoords);
                InsertHelperFunction(TvnDXBCGLSLHelperTexts::kTextureGatherCubemapLookup);
                break;
            case kSampleD:
                // No gradient lookup exists for an emulated cube array.
                FailTranslation();
                break;
            default: FailTranslation(); break;
            }
            // The suffix yields exactly the helper names: texture becomes textureCubemapLookup and
            // textureLod becomes textureLodCubemapLookup.
            name += "CubemapLookup";
        }
        // GLSL has no texelFetchOffset for multisample samplers, so kLdms adds the offset to the
        // address. Other opcodes switch to the Offset function and pass the offset as an argument.
        if (opcode == kLdms && HasSampleOffsets())
            address += " + " + GetSampleOffsetString(n, 3);
        else if (HasSampleOffsets() || opcode == kGather4Po)
            name += "Offset";

        // Arguments follow GLSL order: address; then level, sample index or gradients; then
        // offset; then bias or gather component.
        e = name + "(" + res + ", " + address;
        switch (opcode)
        {
        // The level comes from component 3 of the address and is converted to int for texelFetch.
        case kLd:
            // Buffers have no mip levels.
            if (dimension != 1 && dimension != 11 && dimension != 12)
                e += ", int(" + OperandText(1, kUsageComponent3) + ")";
            break;
        case kLdms: e += ", " + OperandText(3, kUsageSource); break;
        case kSampleL: e += ", " + OperandText(4, kUsageSource); break;
        case kSampleD:
        {
            // Gradient width follows the dimension: 3 for 10, 2 for 8, 1 for 7, and the address
            // width otherwise.
            const TvnOperandUsage usage = dimension == 10 ? kUsageFirst3
                                          : dimension == 8 ? kUsageFirst2
                                          : dimension == 7 ? kUsageFirst1
                                                           : addressUsage;
            e += ", " + OperandText(4, usage) + ", " + OperandText(5, usage);
            break;
        }
        default: break;
        }
        if (opcode != kLdms && HasSampleOffsets())
        {
            const bool gather = opcode == kGather4 || opcode == kGather4Po;
            // Gathers cap the offset at two components; other lookups use the full offset width.
            e += ", " + GetSampleOffsetString(gather ? std::min(offsetWidth, 2u) : offsetWidth, gather ? 2 : 3);
        }
        // The programmable offset of kGather4Po fills the offset slot of textureGatherOffset.
        if (opcode == kGather4Po)
            e += ", " + offsetOperand;
        if (opcode == kSampleB)
            e += ", " + OperandText(4, kUsageSource);
        if (opcode == kGather4 || opcode == kGather4Po)
        {
            // The component argument needs the gather-channel capability. Without it, only channel
            // 0 on a non-comparison sampler is accepted, and textureGather then reads x.
            if (HasCap(kCapGatherChannel))
                e += stringf(", %d", channel);
            else if (comparisonSampler || channel != 0)
                FailTranslation();
        }
        e += ")";
    }

    const TvnD3D1xShaderVariantKey* key = GetVariantKey();
    // When bit 8 of the device's shader variant features is set and the variant key marks this
    // slot as stencil, x and y are swapped.
    if ((TvnDeviceFacts::GetShaderVariantFeatures(mDevice) >> 8 & 1) && key && key->IsStencilResource(slot))
        e = "(" + e + ").yxzw";
    // kSampleC and kSampleCLz produce a single float, so no resource swizzle or destination mask
    // is applied to them.
    if (opcode != kSampleC && opcode != kSampleCLz)
    {
        if (resourceSwizzleClass != kSwizzleXYZW)
            e = "(" + e + ")" + resourceSwizzle;
        const bool fullDestination = destination.GetCount() == 4 && GetDestinationSwizzleClass() == kSwizzleXYZW;
        // A full xyzw destination takes the value unchanged. Otherwise the destination's
        // components are selected, unless the resource swizzle class is kSwizzleX or
        // kSwizzleOther1.
        if (!fullDestination && resourceSwizzleClass != kSwizzleX && resourceSwizzleClass != kSwizzleOther1)
            e = "(" + e + ")" + DestinationMaskText(destination);
    }
    // Return type 3 goes through intBitsToFloat and 4 through uintBitsToFloat, so integer texels
    // keep their bits in a float register.
    if (returnType == 3)
        e = "intBitsToFloat(" + e + ")";
    else if (returnType == 4)
        e = "uintBitsToFloat(" + e + ")";
    // Restores the destination saved at the start, before AddDestinationModifiers reads it.
    mDestination = destination;
    mDestinationText = destinationText;
    mExpressionText = e;
    AddDestinationModifiers(kTvnOperandFloat, kTvnMinPrecisionDefault);
}

// Builds the resinfo result, a four-component value of size, zero padding and level count, cast to
// float or uint. Textures use textureSize with the mip operand and, where level queries exist,
// textureQueryLevels. Views use imageSize when that capability is present, and anything else
// yields an all-zero value. For a dimension-3 texture with two size components, the result is
// cast(textureSize(res, int(mip)), 0, levels). The operand swizzle then picks the destination
// components.
void TvnDXBCShaderTranslatorGLSL::Opcode_RESINFO_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    const std::string mip = OperandText(1, kUsageFirst1);
    const TvnDXBCShaderOperand resource = OperandAt(2);
    if (mWalkFailed)
        return;
    const unsigned slot = unsigned(resource.GetIndexImm32(0));
    // Levels stay at 1 whenever no level query is emitted.
    std::string levels = "1";
    std::string size;
    unsigned k = 0;
    if (resource.GetType() == kOperandResource)
    {
        const std::string res = GetResourceOperandString(slot, -1);
        uint32_t dimension = slot < 128 ? mReflection.mResourceRegisters[slot].dimension : 0;
        if (dimension >= 7 && dimension <= 10 && IsForcedNonArray(slot))
            dimension = dimension == 7 ? 2 : dimension == 8 ? 3 : dimension == 9 ? 4 : 6;
        k = SizeComponents(dimension);
        // Dimensions 4 and 9 call textureSize without a level argument and keep levels at 1.
        if (dimension == 4 || dimension == 9)
            size = "textureSize(" + res + ")";
        else
        {
            size = "textureSize(" + res + ", int(" + mip + "))";
            // OpenGL ES has no level count query whatever the device reports.
            if (HasCap(kCapLevelQueries) && !IsGLES())
                levels = "textureQueryLevels(" + res + ")";
        }
    }
    else if (resource.GetType() == kOperandView && HasCap(kCapImageSize))
    {
        size = "imageSize( " + OperandText(2, kUsageNoSwizzle, kModifiersInFloatNoCast) + " )";
        // Views take their component count from mViews rather than mReflection.
        k = SizeComponents(mViews[slot].dimension);
    }
    // The size is a uint vector for resinfo_uint and a float vector otherwise.
    const bool asUint = (GetCurrentOpcodeToken() >> 11 & 3) == 2;
    const std::string cast = GetCastForSize(asUint ? kTvnOperandUint : kTvnOperandFloat, 4, kTvnMinPrecisionDefault);
    std::string e;
    // k picks the padding, so the level count always lands in w: 1 gives (size, 0, 0, levels), 2
    // gives (size, 0, levels) and 3 gives (size, levels). k = 0 returns an all-zero vector.
    if (k == 1)
        e = stringf("%s(%s, 0, 0, %s)", cast.c_str(), size.c_str(), levels.c_str());
    else if (k == 2)
        e = stringf("%s(%s, 0, %s)", cast.c_str(), size.c_str(), levels.c_str());
    else if (k == 3)
        e = stringf("%s(%s, %s)", cast.c_str(), size.c_str(), levels.c_str());
    else
        e = cast + "(0)";
    e += resource.GetStringFromOperandSwizzle(destination);
    mDestination = destination;
    mExpressionText = e;
    AddDestinationModifiers(asUint ? kTvnOperandUint : kTvnOperandFloat, kTvnMinPrecisionDefault);
}

// Emits getSamplePosition(count, index). The count is gl_NumSamples for the rasterizer and
// textureSamples on the resource for Vulkan or NVN; elsewhere translation fails. The helper clamps
// the index to 0 to count - 1 and returns offsets in sixteenths of a pixel: count 4, index 1 gives
// (6, -2) / 16 = (0.375, -0.125, 0, 0). Counts other than 2, 4, 8 and 16 give zero.
void TvnDXBCShaderTranslatorGLSL::Opcode_SAMPLE_POS_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    const std::string index = OperandText(2, kUsageFirst1);
    const TvnDXBCShaderOperand resource = OperandAt(1);
    if (mWalkFailed)
        return;
    std::string count;
    if (resource.GetType() == kOperandRasterizer)
    {
        // The placeholder keeps the expression well formed while FailTranslation records the
        // failure.
        count = HasCap(kCapSampleShading) ? "gl_NumSamples" : "<<Need gl_NumSamples>>";
        if (!HasCap(kCapSampleShading))
            FailTranslation();
    }
    else if (IsVulkanOrNVN())
        count = "textureSamples(" + GetResourceOperandString(unsigned(resource.GetIndexImm32(0)), -1) + ")";
    else
    {
        count = "<<Need textureSamples>>";
        FailTranslation();
    }
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kGetSamplePosition);
    std::string e = "getSamplePosition(" + count + ", int(" + index + "))";
    // The resource operand's swizzle is appended unless it reads xyzw for this destination width.
    const std::string swizzle = resource.GetString(destination.GetCount(), 0);
    if (GetOperandSwizzleType(swizzle, destination.GetCount()) != kSwizzleXYZW)
        e += swizzle;
    mDestination = destination;
    mExpressionText = e;
    AddDestinationModifiers(kTvnOperandFloat, kTvnMinPrecisionDefault);
}

// Emits the sample count for sampleinfo. The rasterizer and Vulkan or NVN cases match
// Opcode_SAMPLE_POS_GLSL. Otherwise the count comes from a uniform named tvn_textureSamples plus
// the register, such as tvn_textureSamples3. That uniform is registered once per slot, so repeated
// instructions on one slot add no duplicates.
void TvnDXBCShaderTranslatorGLSL::Opcode_SAMPLE_INFO_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    const TvnDXBCShaderOperand resource = OperandAt(1);
    if (mWalkFailed)
        return;
    std::string count;
    if (resource.GetType() == kOperandRasterizer)
    {
        count = HasCap(kCapSampleShading) ? "gl_NumSamples" : "<<Need gl_NumSamples>>";
        if (!HasCap(kCapSampleShading))
            FailTranslation();
    }
    else if (IsVulkanOrNVN())
        count = "textureSamples(" + GetResourceOperandString(unsigned(resource.GetIndexImm32(0)), -1) + ")";
    else
    {
        const uint32_t reg = uint32_t(resource.GetIndexImm32(0));
        count = stringf("tvn_textureSamples%u", reg);
        // Without mGLReflection the uniform name is still emitted but not registered.
        if (mGLReflection)
        {
            auto& uniforms = mGLReflection->textureUniforms;
            if (std::none_of(uniforms.begin(), uniforms.end(),
                             [reg](const COGLSLTextureUniformInfo& u) { return u.slot == reg; }))
                uniforms.push_back(COGLSLTextureUniformInfo{count, reg});
        }
    }
    // The count fills x and zeros pad up to the destination width, so three components give
    // vec3(count, 0, 0). Widths outside 2 to 4 give float(count).
    const unsigned c = destination.GetCount();
    std::string e = c == 2 ? "vec2(" + count + ", 0)"
                    : c == 3 ? "vec3(" + count + ", 0, 0)"
                    : c == 4 ? "vec4(" + count + ", 0, 0, 0)"
                             : "float(" + count + ")";
    // sampleinfo_uint gives the count as an integer.
    const bool asUint = (GetCurrentOpcodeToken() >> 11 & 3) == 2;
    // The uint cast wraps the whole padded vector at the destination width.
    if (asUint)
        e = GetCastForSize(kTvnOperandUint, (unsigned char)c, kTvnMinPrecisionDefault) + "(" + e + ")";
    mDestination = destination;
    mExpressionText = e;
    AddDestinationModifiers(asUint ? kTvnOperandUint : kTvnOperandFloat, kTvnMinPrecisionDefault);
}

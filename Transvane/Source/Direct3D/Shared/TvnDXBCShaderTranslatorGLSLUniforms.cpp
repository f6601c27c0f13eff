// Constant-buffer blocks and the translator's own uniforms.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/Shared/TvnD3D1xBufferSwitches.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Direct3D/Shared/TvnNVNReflection.h"
#include "OpenGL/COpenGLReflection.h"
#include "Vulkan/CVulkanReflection.h"

#include <algorithm>

namespace
{
}

// Emits one declaration per recorded dcl_constant_buffer entry, at most once per translation. Each
// entry's operand is rendered by repositioning the instruction cursor at the entry's token, so the
// cursor fields are saved first and restored at the end. The entry list is emptied afterwards.
void TvnDXBCShaderTranslatorGLSL::AddGLSLUniformBuffers()
{
    // The flag is set before any output, so a second call returns without declaring the buffers
    // twice.
    if (mUniformBuffersAdded)
        return;
    mUniformBuffersAdded = true;
    AddLineToPhase("\n// Uniform buffer declarations (dcl_constant_buffer)\n", kPhaseDeclarations, false);
    const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
    // A stable sort keeps the original declaration order among entries that the comparator ranks
    // as equal.
    std::stable_sort(mConstantBufferEntries.begin(), mConstantBufferEntries.end(), UniformBufferDCLEntriesSortID);
    // Each declaration's operand is printed as in its own instruction; the cursor comes back afterwards.
    const uint32_t savedInstruction = mCurrentInstruction;
    const uint32_t savedLength = mCurrentLength;
    const unsigned int* savedOperand = mCurrentOperand;
    const unsigned savedIndex = mOperandIndex;
    const uint32_t savedSwizzleClass = mDestinationSwizzleClass;
    for (const ConstantBufferDCLEntry& entry : mConstantBufferEntries)
    {
        // If the cursor cannot be placed on an entry's token, the remaining entries are dropped.
        // The list is still cleared and the cursor restored below.
        if (!BeginInstruction(entry.tokenIndex))
            break;
        const TvnDXBCShaderOperand operand(mCurrentOperand, GetTokensLeftInInstruction());
        // An entry whose operand does not parse gets no declaration, and the loop moves on to the
        // next entry.
        if (!operand.IsValid())
            continue;
        // This is the operand exactly as instructions print it, so the declared names match the
        // references in the shader body.
        const std::string text =
            GetRegularOperandString(operand, kUsageNoSwizzle, kModifiersInFloatNoCast, kRelativeIndexOperand, 9, nullptr);
        // Vulkan and NVN always get a block. GL gets one only when its reflection marks the
        // register as a UBO. Otherwise the register becomes a plain vec4 uniform named by the
        // whole operand text.
        const bool block = IsVulkanOrNVN() || (mGLReflection && mGLReflection->IsConstantBufferUBO(entry.reg));
        if (!block)
        {
            AddLineToPhase("uniform vec4 " + text + ";\n", kPhaseDeclarations, false);
            continue;
        }
        // The text is split at its first dot: "a.b[4]" gives instance "a" and member "b[4]". Text
        // with no dot is used whole for both names.
        const size_t dot = text.find('.');
        const std::string instance = dot == std::string::npos ? text : text.substr(0, dot);
        const std::string member = dot == std::string::npos ? text : text.substr(dot + 1);
        std::string layout = "std140";
        if (IsVulkan() && mVulkanReflection)
        {
            // The stage's descriptor set is masked to its low 8 bits. The binding is allocated per
            // constant-buffer register, so each register gets its own binding.
            const unsigned set = CVulkanReflection::GetShaderStageDescriptorSet(mDevice, mJob.GetStage()) & 0xFF;
            const unsigned binding = mVulkanReflection->AllocateConstantBufferResourceBinding(entry.reg);
            layout += stringf(", set = %u, binding = %u", set, binding);
        }
        // Under the storage hint the block becomes a restrict readonly buffer, but its layout
        // stays std140 so member offsets are unchanged.
        const char* qualifier = HasHint(kHintConstantBuffersAsStorage) ? "restrict readonly buffer" : "uniform";
        // The block name is the operand type name, then the stage suffix, then the register
        // number. The stage suffix keeps blocks of different stages apart when they are linked
        // together.
        AddLineToPhase(stringf("layout (%s) %s %s%s%u { vec4 %s; } %s;\n", layout.c_str(), qualifier,
                               mReflection.GetOperandTypeName(operand.GetType(), kTvnMinPrecisionDefault), suffix,
                               entry.reg, member.c_str(), instance.c_str()),
                       kPhaseDeclarations, false);
    }
    // Clearing the list together with the flag above means these entries are never declared again.
    // Restoring the cursor lets the caller resume at the instruction it was on.
    mConstantBufferEntries.clear();
    mCurrentInstruction = savedInstruction;
    mCurrentLength = savedLength;
    mCurrentOperand = savedOperand;
    mOperandIndex = savedIndex;
    mDestinationSwizzleClass = savedSwizzleClass;
}

// Declares a translator-owned uniform. NVN gets nothing. Vulkan gets a push-constant member at the
// offset its reflection assigns. Every other API gets a plain uniform. If the Vulkan reflection is
// missing or refuses the push constant, translation fails and nothing is emitted.
void TvnDXBCShaderTranslatorGLSL::AddTvnUniform(const std::string& type, unsigned int size, const std::string& name)
{
    if (IsNVN())
        return;
    if (IsVulkan())
    {
        unsigned offset = 0;
        if (!mVulkanReflection || !mVulkanReflection->AddPushConstant(name, size, offset))
        {
            FailTranslation();
            return;
        }
        // Members are collected in mPushConstantBody rather than emitted, so all of them end up in
        // one push-constant block.
        mPushConstantBody += stringf("\tlayout(offset = %u) %s %s;\n", offset, type.c_str(), name.c_str());
        // The #define lets shader code use the bare name, so the same code compiles whether the
        // value is a uniform or a member of the push-constant instance.
        mPushConstantBody += stringf("\t#define %s tvn.%s\n", name.c_str(), name.c_str());
        return;
    }
    AddLineToPhase(stringf("uniform %s %s;\n", type.c_str(), name.c_str()), kPhaseDeclarations, false);
}

// Maps a resource dimension code to the GLSL type suffix that follows sampler, texture or image.
// Codes 1, 11 and 12 all give "Buffer". Code 5 falls back to "2DArray" when the device reports
// driver bug 112. Code 10 gives "CubeArray" only when capability bit 12 is set. Unknown codes give
// an empty suffix.
std::string ResourceDimensionToGLSLTypeSuffix(uint32_t dimension, const Vodir3DDevice& device)
{
    switch (dimension)
    {
    case 1: return "Buffer";
    case 2: return "1D";
    case 3: return "2D";
    case 4: return "2DMS";
    case 5: return TvnDeviceFacts::HasDriverBug(device, 112) ? "2DArray" : "3D";
    case 6: return "Cube";
    case 7: return "1DArray";
    case 8: return "2DArray";
    case 9: return "2DMSArray";
    case 10: return device.GetCapBits()[12] ? "CubeArray" : "2DArray";
    case 11:
    case 12: return "Buffer";
    default: return "";
    }
}

// Slots at 128 or above have no register entry and read as dimension 0.
uint32_t TvnDXBCShaderTranslatorGLSL::GetDeclaredDimension(unsigned slot) const
{
    // Example: dimension 8 ("2DArray") on a forced non-array slot is returned as 3, which the
    // suffix table turns into "2D". Codes 7, 8, 9 and 10 map to 2, 3, 4 and 6.
    const uint32_t dimension = slot < 128 ? mReflection.mResourceRegisters[slot].dimension : 0;
    // An array texture the variant forces to its non-array form is declared in that form.
    if (dimension >= 7 && dimension <= 10 && IsForcedNonArray(slot))
        return dimension == 7 ? 2 : dimension == 8 ? 3 : dimension == 9 ? 4 : 6;
    return dimension;
}

// Builds a combined-sampler type name. Return types 1, 2, 5 and 6 give "sampler", 3 gives
// "isampler" and 4 gives "usampler", followed by the dimension suffix. "Shadow" is appended only
// for a sampler slot in 0..31 whose comparison bit is set.
std::string TvnDXBCShaderTranslatorGLSL::GetSamplerTypeString(uint32_t dimension, uint32_t returnType,
                                                              int samplerSlot) const
{
    std::string text;
    switch (returnType)
    {
    case 1:
    case 2:
    case 5:
    case 6: text = "sampler"; break;
    case 3: text = "isampler"; break;
    case 4: text = "usampler"; break;
    default: text = "<< UNKNOWN RRT >>"; break;
    }
    text += ResourceDimensionToGLSLTypeSuffix(dimension, mDevice);
    // A samplerSlot of -1 never gets "Shadow". Dimensions 1, 4, 5 and 9 never get it either.
    // Example: dimension 8, slot 2 with bit 2 set gives "sampler2DArrayShadow".
    if (samplerSlot >= 0 && samplerSlot < 32 && dimension <= 10 && (mReflection.mComparisonSamplers >> samplerSlot & 1))
    {
        // A 2D colour texture whose comparison the shader emulates is sampled as a colour texture.
        const bool shadowDimension = dimension == 2 || dimension == 6 || dimension == 7 || dimension == 8 ||
                                     dimension == 10 || (dimension == 3 && !IsColorComparisonEmulated(samplerSlot));
        if (shadowDimension)
            text += "Shadow";
    }
    return text;
}

// Builds a separate texture type name, without a sampler, for the Vulkan resource declarations.
// Return type 6 gives a "sampler" prefix instead of "texture".
std::string TvnDXBCShaderTranslatorGLSL::GetResourceTypeString(uint32_t dimension, uint32_t returnType) const
{
    std::string text;
    switch (returnType)
    {
    case 1:
    case 2:
    case 5: text = "texture"; break;
    case 3: text = "itexture"; break;
    case 4: text = "utexture"; break;
    case 6: text = "sampler"; break;
    default: text = "<< UNKNOWN RRT >>"; break;
    }
    return text + ResourceDimensionToGLSLTypeSuffix(dimension, mDevice);
}

// Declares every combined sampler that the GL reflection lists and whose deviceIndex is -1. For
// samplers in mHalfTexelSamplerMask it also declares a half-texel vector. It then checks the
// per-stage sampler and storage-buffer limits and resets the reflection's samplerPass to 0.
void TvnDXBCShaderTranslatorGLSL::AddGLSamplers()
{
    if (!mGLReflection)
        return;
    bool first = true;
    std::string halfTexels;
    for (const COpenGLSamplerInfo& info : mGLReflection->samplers)
    {
        if (info.deviceIndex != -1)
            continue;
        // A resource slot out of the register range is looked up as slot 0, so the indexing below
        // stays inside the table.
        const uint32_t slot = info.resourceSlot < 128 ? info.resourceSlot : 0;
        const uint32_t dimension = GetDeclaredDimension(slot);
        const uint32_t returnType = mReflection.mResourceRegisters[slot].returnType;
        if (first)
        {
            AddLineToPhase("\n// Sampler/resource pairs\n", kPhaseDeclarations, false);
            first = false;
        }
        const std::string type = GetSamplerTypeString(dimension, returnType, info.samplerSlot);
        // OpenGL ES declares samplers with highp. The trailing comment keeps the D3D resource and
        // sampler slot numbers in the listing.
        const std::string line =
            stringf(IsGLES() ? "uniform highp %s %s; // res%d, s%d\n" : "uniform %s %s; // res%d, s%d\n", type.c_str(),
                    info.name.c_str(), int(info.resourceSlot), int(info.samplerSlot));
        // When the device lacks this sampler dimension, a marker comment is emitted in place of
        // the uniform and translation fails. The loop still goes on through the remaining entries.
        if (HasSamplerDimension(dimension, false))
            AddLineToPhase(line, kPhaseDeclarations, false);
        else
        {
            AddLineToPhase(stringf("/* GL FEATURE UNAVAILABLE: %s */", type.c_str()), kPhaseDeclarations, false);
            FailTranslation();
        }
        if (info.samplerSlot >= 0 && info.samplerSlot < 32 && (mHalfTexelSamplerMask >> info.samplerSlot & 1) &&
            dimension >= 1 && dimension <= 10)
        {
            // Both tables are indexed by dimension - 1 and give the coordinate width and its
            // swizzle. For example, dimension 3 gives vec2 and ".xy", and dimension 5 gives vec3
            // and ".xyz".
            static const int kWidths[] = {1, 1, 2, 2, 3, 2, 1, 2, 2, 2};
            static const char* const kSwizzles[] = {".x", ".x", ".xy", ".xy", ".xyz", ".xy", ".x", ".xy", ".xy", ".xy"};
            const int n = kWidths[dimension - 1];
            const char* s = kSwizzles[dimension - 1];
            const char* name = info.name.c_str();
            // The vectors are gathered and emitted together after the loop. Each one is filled at
            // shader start by the line inserted below.
            halfTexels += stringf("vec%d %s_hTexel;\n", n, name);
            // Below GLSL 400 the size of level 0 is used. Otherwise textureQueryLod picks the
            // level. Example: "t" with dimension 3 at version 330 gives "t_hTexel = vec2(0.5) /
            // textureSize(t, 0).xy;".
            if (mGLSLVersion < 400)
                InsertInitialiseLine(stringf("%s_hTexel = vec%d(0.5) / textureSize(%s, 0)%s;", name, n, name, s));
            else
                InsertInitialiseLine(stringf(
                    "%s_hTexel = vec%d(0.5) / textureSize(%s, int(textureQueryLod(%s, vec%d(0.5)).x))%s;", name, n,
                    name, name, n, s));
        }
    }
    if (!halfTexels.empty())
        AddLineToPhase("\n" + halfTexels, kPhaseDeclarations, false);

    // Per-stage limits: samplers at integer capability 6 + stage, storage buffers at 13 + stage.
    const unsigned stage = unsigned(mJob.GetStage());
    // Views of dimension 11 or 12 count as storage buffers against the stage limit.
    size_t storageBuffers = 0;
    for (const auto& entry : mViews)
        if (entry.second.dimension == 11 || entry.second.dimension == 12)
            ++storageBuffers;
    // A stage outside kStageCount keeps the defaults: 16 samplers and no storage buffers.
    int samplerLimit = 16;
    int storageLimit = 0;
    if (stage < Vodir3D::kStageCount)
    {
        samplerLimit = mDevice.GetCapLimits()[6 + stage];
        storageLimit = mDevice.GetCapLimits()[13 + stage];
    }
    // Negative limits count as 0. The sampler count covers every reflection entry, including those
    // skipped above for their deviceIndex.
    if (mGLReflection->samplers.size() > size_t(std::max(samplerLimit, 0)) ||
        storageBuffers > size_t(std::max(storageLimit, 0)))
        FailTranslation();
    mGLReflection->samplerPass = 0;
}

// Declares the NVN combined samplers and read-only storage buffers. Storage-buffer bindings are
// requested first for every declared slot of dimension 11 or 12. Bindings are then the positions
// in texturePairs and bufferPairs.
void TvnDXBCShaderTranslatorGLSL::AddNVNSamplers()
{
    if (!mNVNReflection)
        return;
    // Raw and structured resources are storage buffers on NVN; they take their buffer bindings here.
    for (unsigned slot = 0; slot < 128; ++slot)
        if ((mReflection.mDeclaredResources[slot / 64] >> (slot % 64) & 1) &&
            (mReflection.mResourceRegisters[slot].dimension == 11 || mReflection.mResourceRegisters[slot].dimension == 12))
            mNVNReflection->GetBufferBinding(TvnNVNReflection::kStorageBuffer, uint8_t(slot));
    const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
    bool first = true;
    // The header is shared by both loops, so it is printed once before the first declaration of
    // either kind.
    const auto header = [&]()
    {
        if (first)
            AddLineToPhase("\n// Sampler/resource pairs\n", kPhaseDeclarations, false);
        first = false;
    };
    for (size_t i = 0; i < mNVNReflection->texturePairs.size(); ++i)
    {
        const auto [resource, sampler] = mNVNReflection->texturePairs[i];
        const uint32_t dimension = GetDeclaredDimension(resource);
        const uint32_t returnType = resource < 128 ? mReflection.mResourceRegisters[resource].returnType : 0;
        // A sampler value of 0xFF means the pair has no sampler. Passing -1 keeps the type from
        // ever getting "Shadow".
        const int samplerSlot = sampler == 0xFF ? -1 : int(sampler);
        header();
        // The binding and the name both use the pair's index, so pair 3 becomes binding 3, named
        // "resourceSamplerPair_3" followed by the stage suffix.
        AddLineToPhase(stringf("layout (binding = %u) uniform %s resourceSamplerPair_%u%s; // res%d, s%d", unsigned(i),
                               GetSamplerTypeString(dimension, returnType, samplerSlot).c_str(), unsigned(i), suffix,
                               int(resource), samplerSlot),
                       kPhaseDeclarations, false);
    }
    for (size_t i = 0; i < mNVNReflection->bufferPairs.size(); ++i)
    {
        // Only storage-buffer entries are declared. Their binding is the position in the whole
        // bufferPairs list, so skipped entries leave gaps in the numbering.
        const auto [kind, resource] = mNVNReflection->bufferPairs[i];
        if (kind != TvnNVNReflection::kStorageBuffer)
            continue;
        header();
        AddLineToPhase(stringf("layout (binding = %u, std430) readonly buffer res%u_block { %s res%u[]; };", unsigned(i),
                               unsigned(resource), TvnD3D1xBufferSwitches::sAlignStructuredBuffers ? "vec4" : "float",
                               unsigned(resource)),
                       kPhaseDeclarations, false);
    }
}

// For Vulkan, emits separate sampler objects first, then the resources of all 128 declared slots.
// Both use the stage's descriptor set and bindings allocated by the Vulkan reflection.
void TvnDXBCShaderTranslatorGLSL::AddVulkanSamplers()
{
    if (!mVulkanReflection)
        return;
    const unsigned set = CVulkanReflection::GetShaderStageDescriptorSet(mDevice, mJob.GetStage()) & 0xFF;
    bool first = true;
    // Only the first 16 sampler slots are checked. Comparison samplers are declared as
    // samplerShadow.
    for (unsigned slot = 0; slot < 16; ++slot)
    {
        if (!(mReflection.mDeclaredSamplers >> slot & 1))
            continue;
        if (first)
        {
            AddLineToPhase("\n// Samplers\n", kPhaseDeclarations, false);
            first = false;
        }
        const unsigned binding = mVulkanReflection->AllocateSamplerResourceBinding(slot);
        AddLineToPhase(stringf("layout (set = %u, binding = %u) uniform sampler%s s%u;", set, binding,
                               (mReflection.mComparisonSamplers >> slot & 1) ? "Shadow" : "", slot),
                       kPhaseDeclarations, false);
    }
    // With both 64-bit halves of the resource mask empty, no header or resource is emitted.
    if (mReflection.mDeclaredResources[0] == 0 && mReflection.mDeclaredResources[1] == 0)
        return;
    AddLineToPhase("\n// Resources\n", kPhaseDeclarations, false);
    for (unsigned slot = 0; slot < 128; ++slot)
    {
        if (!(mReflection.mDeclaredResources[slot / 64] >> (slot % 64) & 1))
            continue;
        const uint32_t dimension = GetDeclaredDimension(slot);
        const uint32_t returnType = mReflection.mResourceRegisters[slot].returnType;
        // A slot whose dimension was forced to non-array stays a sampled image. Dimensions 11 and
        // 12 become storage buffers when mStorageBufferResources is set, and uniform texel buffers
        // otherwise. Dimension 1 becomes a uniform texel buffer. Everything else is a sampled
        // image.
        VulkanShaderResourceType type = kVulkanSampledImage;
        if (dimension != mReflection.mResourceRegisters[slot].dimension)
            type = kVulkanSampledImage;
        else if (dimension == 11 || dimension == 12)
            type = mStorageBufferResources ? kVulkanStorageBuffer : kVulkanUniformTexelBuffer;
        else if (dimension == 1)
            type = kVulkanUniformTexelBuffer;
        const unsigned binding = mVulkanReflection->AllocateSRVResourceBinding(slot, type);
        const std::string layout = stringf("set = %u, binding = %u", set, binding);
        // Storage buffers are std430 arrays of vec4, or of float without structured alignment.
        // Texel buffers use the combined-sampler name with slot -1, for example "samplerBuffer".
        // Sampled images use the separate texture name.
        if (type == kVulkanStorageBuffer)
            AddLineToPhase(stringf("layout (%s, std430) readonly buffer res%u_block { %s res%u[]; };", layout.c_str(),
                                   slot, TvnD3D1xBufferSwitches::sAlignStructuredBuffers ? "vec4" : "float", slot),
                           kPhaseDeclarations, false);
        else
            AddLineToPhase(stringf("layout (%s) uniform %s res%u;", layout.c_str(),
                                   (type == kVulkanUniformTexelBuffer ? GetSamplerTypeString(dimension, returnType, -1)
                                                                      : GetResourceTypeString(dimension, returnType))
                                       .c_str(),
                                   slot),
                           kPhaseDeclarations, false);
    }
}

// Declares each UAV in mViews. Dimensions 1 to 10 become images, 11 and 12 become storage buffers,
// and any other dimension fails translation. Each UAV's buffer-ness is also reported to the GL
// reflection when there is one.
void TvnDXBCShaderTranslatorGLSL::AddUAVDeclarations()
{
    if (mVerboseListing && !mViews.empty())
    {
        AddLineToPhase("", kPhaseDeclarations, false);
        AddLineToPhase("// UAV declarations", kPhaseDeclarations, false);
    }
    const unsigned set = CVulkanReflection::GetShaderStageDescriptorSet(mDevice, mJob.GetStage()) & 0xFF;
    for (const auto& [slot, view] : mViews)
    {
        // Access value 3 gets no qualifier. Values with bit 0 set (1) are readonly, and all others
        // (0 and 2) are writeonly.
        const uint32_t access = view.usage & 3;
        // A UAV is coherent when bit 16 of samplesOrFlags is set, or when the program type is 5
        // and the access value is anything but 2.
        const bool coherent = (view.samplesOrFlags >> 16 & 1) || (access != 2 && mProgramType == 5);
        const char* coherence = coherent ? "coherent " : "";
        const char* qualifier = access == 3 ? "" : (access & 1) ? "readonly " : "writeonly ";
        const uint32_t dimension = view.dimension;
        const uint32_t returnType = view.returnType[0];
        if (mGLReflection)
            mGLReflection->AddUAVInfo(slot, COGLSLUAVInfo{dimension == 11 || dimension == 12});
        if (dimension >= 1 && dimension <= 10 && !HasSamplerDimension(dimension, true))
        {
            AddLineToPhase(stringf("/* GL FEATURE UNAVAILABLE: image%s u%u */",
                                   ResourceDimensionToGLSLTypeSuffix(dimension, mDevice).c_str(), slot),
                           kPhaseDeclarations, false);
            FailTranslation();
        }
        else if (dimension >= 1 && dimension <= 10)
        {
            std::string format;
            // Only readable images get a format: r32f for return types 1, 2 and 5, r32i for 3, and
            // r32ui for 4. Write-only images and unknown return types get none.
            if (access & 1)
                format = returnType == 1 || returnType == 2 || returnType == 5 ? "r32f"
                         : returnType == 3                                   ? "r32i"
                         : returnType == 4                                   ? "r32ui"
                                                                             : "";
            // The comma goes in only when a format was already written. So a write-only Vulkan
            // image gets "layout (set = S, binding = B)".
            if (IsVulkan() && mVulkanReflection)
            {
                const unsigned binding = mVulkanReflection->AllocateUAVResourceBinding(
                    slot, dimension == 1 ? kVulkanStorageTexelBuffer : kVulkanStorageImage);
                format += stringf("%sset = %u, binding = %u", format.empty() ? "" : ", ", set, binding);
            }
            // When there is neither a format nor a Vulkan binding, the layout qualifier is left
            // out entirely.
            const std::string layout = format.empty() ? std::string() : "layout (" + format + ") ";
            // Return type 4 declares uimage and return type 3 declares iimage. All other return
            // types declare a plain image.
            const char* prefix = returnType == 4 ? "u" : returnType == 3 ? "i" : "";
            // OpenGL ES has no default precision for images.
            AddLineToPhaseIfFeatureAvailable(stringf("%s%s%suniform restrict %s%simage%s u%u;", layout.c_str(), coherence,
                                                     qualifier, IsGLES() ? "highp " : "", prefix,
                                                     ResourceDimensionToGLSLTypeSuffix(dimension, mDevice).c_str(), slot),
                                             42, kPhaseDeclarations, false, kSkipNever);
        }
        else if (dimension == 11 || dimension == 12)
        {
            std::string layout = "std430";
            if (IsVulkan() && mVulkanReflection)
                layout += stringf(", set = %u, binding = %u", set,
                                  unsigned(mVulkanReflection->AllocateUAVResourceBinding(slot, kVulkanStorageBuffer)));
            const std::string block = COpenGLSLSSBOName{slot, mJob.GetStage(), 1}.GetName();
            // Elements are uvec4 only for dimension 12, and only when both structured-buffer
            // switches are on. Everything else is addressed as uint.
            const bool wide = dimension == 12 && TvnD3D1xBufferSwitches::sAlignStructuredBuffers &&
                              TvnD3D1xBufferSwitches::sBatchStructuredUAVsAccess;
            AddLineToPhaseIfFeatureAvailable(stringf("layout (%s) restrict %s%sbuffer %s { %s u%u[]; };", layout.c_str(),
                                                     coherence, qualifier, block.c_str(), wide ? "uvec4" : "uint", slot),
                                             41, kPhaseDeclarations, false, kSkipNever);
        }
        else
            FailTranslation();
    }
}

// Declares one counter per entry in mAtomicCounters. The verbose header is written even for NVN,
// which then gets no declarations. Vulkan gets a coherent std430 buffer holding a single uint,
// with binding 0 when there is no Vulkan reflection. Other APIs get an atomic_uint bound at the
// UAV slot number.
void TvnDXBCShaderTranslatorGLSL::AddAtomicCounterDeclarations()
{
    if (mVerboseListing && !mAtomicCounters.empty())
    {
        AddLineToPhase("", kPhaseDeclarations, false);
        AddLineToPhase("// Atomic counter declarations", kPhaseDeclarations, false);
    }
    if (IsNVN())
        return;
    const unsigned set = CVulkanReflection::GetShaderStageDescriptorSet(mDevice, mJob.GetStage()) & 0xFF;
    for (unsigned slot : mAtomicCounters)
    {
        if (IsVulkan())
        {
            const unsigned binding = mVulkanReflection ? mVulkanReflection->AllocateAtomicCounterResourceBinding(slot) : 0;
            AddLineToPhase(stringf("layout (std430, set = %u, binding = %u) restrict coherent buffer atomic_buffer_u%u { "
                                   "uint atomic_counter_u%u; };",
                                   set, binding, slot, slot),
                           kPhaseDeclarations, false);
        }
        else
            AddLineToPhase(stringf("layout (binding = %u) uniform atomic_uint atomic_counter_u%u;", slot, slot),
                           kPhaseDeclarations, false);
    }
}

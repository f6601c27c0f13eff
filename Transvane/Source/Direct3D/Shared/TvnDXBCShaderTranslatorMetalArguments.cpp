// The Metal backend's binding indices and the entry function's resource parameters.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/K3DConfig.h"
#include "Core/Vodir3DFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Metal/CMetalReflection.h"

namespace
{
// Number of Metal buffer argument indices. Register buffers, stage inputs, control points and the
// special buffers below all share this pool. Every special-buffer search wraps modulo this value.
constexpr unsigned kBufferIndices = 31;

// Identifiers handed to HasCap, HasDriverBug and HasMetalFeature to look up device capabilities,
// driver bugs and Metal features.
constexpr unsigned kCapMultisampledArrays = 13;
constexpr unsigned kDriverBugComputeTexturesFromZero = 30;
constexpr unsigned kDriverBugCubeArraysFirst = 39;
constexpr unsigned kDriverBugDomainTexturesLow = 59;
constexpr unsigned kMetalFeatureFragmentBufferWrites = 7;
constexpr unsigned kMetalFeatureTextureWrites = 18;

// Chooses the element type written into a texture declaration's template argument. Return types 1,
// 2 and 5 all become float, and any unlisted value yields the text "UNKNOWN", which is emitted as
// it is.
const char* TextureElementType(uint32_t returnType)
{
    switch (returnType)
    {
    case 1:
    case 2:
    case 5: return "float";
    case 3: return "int";
    case 4: return "uint";
    case 7: return "double";
    default: return "UNKNOWN";
    }
}
} // namespace

// Only vertex, hull and domain stages lose indices. Each input-signature element and each control
// point takes one, so 5 inputs and 3 control points leave 31 - 5 - 3 = 23. The result can be zero
// or negative, and AssignArgumentLocations treats that as failure.
int TvnDXBCShaderTranslatorMetal::GetBufferIndexCount() const
{
    if (mProgramType != kVertex && mProgramType != kHull && mProgramType != kDomain)
        return int(kBufferIndices);
    _TVNXD3D_SHADER_DESC desc = {};
    mReflection.GetDesc(&desc);
    return int(kBufferIndices) - int(mReflection.GetInputSignature().size()) - int(desc.cControlPoints);
}

// Probes first, first + 1, and so on, wrapping at 31. Starting at 16, the order is 16..30 and then
// 0..15, so every index is tried exactly once before translation is failed.
bool TvnDXBCShaderTranslatorMetal::TryAssignSpecial(bool (CMetalReflection::*assign)(unsigned), unsigned first)
{
    for (unsigned i = 0; i < kBufferIndices; ++i)
        if ((mMetalReflection->*assign)((first + i) % kBufferIndices))
            return true;
    FailTranslation();
    return false;
}

// Runs in two passes. Every register first tries one preferred index, and collisions are queued;
// the queued ones then search only after all first choices are placed, so a fallback never takes
// another register's preferred index. The special buffers come last and take whatever indices
// remain.
void TvnDXBCShaderTranslatorMetal::AssignArgumentLocations()
{
    CMetalReflection& metal = *mMetalReflection;
    const int bufferCount = GetBufferIndexCount();
    // The inputs and control points may leave no buffer index for registers at all.
    const bool buffersLeft = bufferCount > 0;
    if (!buffersLeft)
        FailTranslation();
    // Keeps the modulus at 1 or more; when nothing is left, every buffer assignment below is
    // skipped anyway.
    const unsigned n = buffersLeft ? unsigned(bufferCount) : 1;
    // Caps the texture modulus at the reflection's texture index count and keeps it at least 1, so
    // `% t` is always defined.
    const unsigned t = std::max(1u, std::min(mMetalFacts.textureIndexCount, unsigned(CMetalReflection::kTextureIndices)));

    // Records a failed first choice. The retry probes (start + i) % modulo for i from step up to
    // count - 1, so step 1 skips i = 0, the index already tried.
    struct Retry
    {
        unsigned slot;
        bool isBuffer;
        unsigned start;
        unsigned modulo;
        unsigned count;
        unsigned step; // first i tried
    };
    std::vector<Retry> constantRetries, resourceRetries, viewRetries, counterRetries;

    if (buffersLeft)
        for (const auto& [slot, desc] : mConstantBuffers)
        {
            (void)desc;
            // Constant buffer slot s prefers s % n; with n = 23, slot 25 prefers index 2.
            if (!metal.TryAssignConstantBufferLocation(slot, slot % n))
                constantRetries.push_back({slot, true, slot, n, n, 1});
        }

    for (const auto& [reg, info] : mResources)
    {
        if (IsBufferResource(info.dimension))
        {
            if (!buffersLeft)
                continue;
            // Buffer SRVs are offset by 8 into the buffer indices; register 3 with n = 31 prefers
            // 11, and its retry walks 12, 13, ... wrapping at n.
            if (!metal.TryAssignResourceViewLocation(reg, true, (reg + 8) % n))
                resourceRetries.push_back({reg, true, reg + 8, n, n, 1});
            continue;
        }
        unsigned preferred;
        Retry retry{reg, false, reg + 8, t, t, 1};
        // Dimension 10 is declared as a cube array by DeclareTextureResource. Under this bug it
        // prefers texture 0, and its retry walks 1, 2, ... upward. DeclareResourceArguments also
        // declares these first under the same bug.
        if (info.dimension == 10 && HasDriverBug(kDriverBugCubeArraysFirst))
        {
            preferred = 0;
            retry.start = 0;
        }
        else if (mProgramType == kCompute && HasDriverBug(kDriverBugComputeTexturesFromZero))
        {
            preferred = 0;
            retry.start = 1;
        }
        else if (mProgramType == kDomain && HasDriverBug(kDriverBugDomainTexturesLow) && reg + 8 > 31)
        {
            preferred = 0;
            for (unsigned k = 31; k >= 1; --k)
                if (!metal.IsTextureLocationUsed(k))
                {
                    preferred = k;
                    break;
                }
        }
        else
            preferred = (reg + 8) % t; // t120 to t127 would lie past the texture indices
        // A failed texture keeps the retry set up above, by default starting after (reg + 8)
        // modulo t.
        if (!metal.TryAssignResourceViewLocation(reg, false, preferred))
            resourceRetries.push_back(retry);
    }

    for (const auto& [reg, info] : mViews)
    {
        if (IsBufferResource(info.dimension))
        {
            if (!buffersLeft)
                continue;
            // Buffer UAVs are offset by 20, while texture UAVs below use their register modulo t
            // directly.
            if (!metal.TryAssignUnorderedAccessViewLocation(reg, true, (reg + 20) % n))
                viewRetries.push_back({reg, true, reg + 20, n, n, 1});
        }
        else if (!metal.TryAssignUnorderedAccessViewLocation(reg, false, reg % t))
            viewRetries.push_back({reg, false, reg, t, t, 1});
    }

    // Atomic counters prefer (reg + 26) % n, but their retry starts from reg. Counter 2 with n =
    // 31 prefers 28, then tries 3, 4, and so on.
    if (buffersLeft)
        for (unsigned reg : mAtomicCounters)
            if (!metal.TryAssignAtomicCounterLocation(reg, (reg + 26) % n))
                counterRetries.push_back({reg, true, reg, n, n, 1});

    // A register that finds no free index fails translation, but the loop still places the rest.
    // Lists are processed in call order, so constant buffers get first pick of the leftovers, then
    // resources, views and counters.
    const auto retryAll = [this](std::vector<Retry>& list, const auto& assign)
    {
        for (const Retry& retry : list)
        {
            bool done = false;
            // With start = reg, modulo = count = n and step = 1, this probes (reg + 1) % n through
            // (reg + n - 1) % n: every index except reg % n.
            for (unsigned i = retry.step; i < retry.count && !done; ++i)
                done = assign(retry, (retry.start + i) % retry.modulo);
            if (!done)
                FailTranslation();
        }
    };
    retryAll(constantRetries, [&metal](const Retry& r, unsigned index)
             { return metal.TryAssignConstantBufferLocation(r.slot, index); });
    retryAll(resourceRetries, [&metal](const Retry& r, unsigned index)
             { return metal.TryAssignResourceViewLocation(r.slot, r.isBuffer, index); });
    retryAll(viewRetries, [&metal](const Retry& r, unsigned index)
             { return metal.TryAssignUnorderedAccessViewLocation(r.slot, r.isBuffer, index); });
    retryAll(counterRetries, [&metal](const Retry& r, unsigned index)
             { return metal.TryAssignAtomicCounterLocation(r.slot, index); });

    // Special buffers.
    _TVNXD3D_SHADER_DESC desc = {};
    mReflection.GetDesc(&desc);
    // An index buffer is declared only for a vertex or geometry stage running compute-like whose
    // key carries an index format. Format 1 reads ushort, 2 reads uint, and any other value fails
    // translation.
    if ((mProgramType == kVertex || mProgramType == kGeometry) && IsComputeLike() &&
        uint32_t(mKey->GetVertexIndexFormat()) != 0)
    {
        TryAssignSpecial(&CMetalReflection::TryAssignIndexBufferLocation, 16);
        const uint32_t format = uint32_t(mKey->GetVertexIndexFormat());
        const char* type = format == 1 ? "ushort" : format == 2 ? "uint" : "<< UNKNOWN >>";
        if (format != 1 && format != 2)
            FailTranslation();
        mArguments.push_back(stringf("device %s * indexBuffer [[ buffer(%u) ]]", type, metal.indexBufferLocation));
    }
    if (mTessFactorsUsed)
    {
        TryAssignSpecial(&CMetalReflection::TryAssignPatchFactorBufferLocation, 15);
        // Tessellator domain 2 uses triangle factors and 3 uses quad factors; other domains emit
        // placeholder text.
        const char* type = desc.TessellatorDomain == 2   ? "MTLTriangleTessellationFactorsHalf"
                           : desc.TessellatorDomain == 3 ? "MTLQuadTessellationFactorsHalf"
                                                         : "<< UNHANDLED DOMAIN TYPE >>";
        mArguments.push_back(stringf("device %s * patchFactor [[ buffer(%u) ]]", type, metal.patchFactorBufferLocation));
    }
    if (mProgramType == kHull && (mReflection.GetFlags() & TvnD3DShaderReflection::kFlagPatchConstantBuffer))
    {
        TryAssignSpecial(&CMetalReflection::TryAssignPatchConstantBufferLocation, 16);
        mArguments.push_back(
            stringf("device PatchOutput * patchConstant [[ buffer(%u) ]]", metal.patchConstantBufferLocation));
    }
    // Hull stages, and vertex stages run as compute, write their results to a device buffer named
    // output. Geometry uses outputVertices instead.
    if (mProgramType == kHull || (mProgramType == kVertex && mKey->IsVertexCompute()))
    {
        TryAssignSpecial(&CMetalReflection::TryAssignStreamOutBufferLocation, 14);
        mArguments.push_back(
            stringf("device %s * output [[ buffer(%u) ]]", GetStageOutputName(), metal.streamOutBufferLocation));
    }
    if (mProgramType == kGeometry)
    {
        TryAssignSpecial(&CMetalReflection::TryAssignStreamOutBufferLocation, 14);
        mArguments.push_back(
            stringf("device %s * outputVertices [[ buffer(%u) ]]", GetStageOutputName(), metal.streamOutBufferLocation));
        // The vertex counter buffer exists only when primitive order need not be preserved and
        // indirect geometry is available. AddReturnLines emits FixupDegenerates in exactly the
        // opposite case.
        if (!mDevice.GetConfig().Get<K3DConfig::Mtl::GSPreservePrimitiveOrder>() && HasCap(kCapIndirectGeometry))
        {
            TryAssignSpecial(&CMetalReflection::TryAssignStreamOutBufferCounterLocation, 17);
            mArguments.push_back(stringf("device atomic_uint * outputVertexCounter [[ buffer(%u) ]]",
                                         metal.streamOutBufferCounterLocation));
        }
        TryAssignSpecial(&CMetalReflection::TryAssignInputBufferLocation, 18);
        mArguments.push_back(stringf("device const %s * const inputVertices [[ buffer(%u) ]]", GetStageInputName(),
                                     metal.inputBufferLocation));
        if (mKey->UsingIndirectGsAsCompute())
        {
            TryAssignSpecial(&CMetalReflection::TryAssignIndirectGsArgumentBufferLocation, 20);
            mArguments.push_back(stringf("device DrawIndexedInstancedIndirectArgs &drawIndirectArgs [[ buffer(%u) ]]",
                                         metal.indirectGsArgumentBufferLocation));
        }
    }
}

// Builds one texture argument from the dimension and depth flag. Depth variants exist only for
// dimensions 3, 4, 6, 8, 9 and 10, and any other dimension yields "UNKNOWN". A multisampled array
// without the capability fails translation but is still emitted.
void TvnDXBCShaderTranslatorMetal::DeclareTextureResource(unsigned int index, const TvnDXBCResourceInfo& info,
                                                          uint32_t access, bool sampled, bool depth,
                                                          const std::string& elementType,
                                                          const std::string& identifier)
{
    if (info.dimension == 9 && !HasCap(kCapMultisampledArrays))
        FailTranslation();
    const char* type = "UNKNOWN";
    if (depth)
    {
        switch (info.dimension)
        {
        case 3: type = "depth2d"; break;
        case 4: type = "depth2d_ms"; break;
        case 6: type = "depthcube"; break;
        case 8: type = "depth2d_array"; break;
        case 9: type = "depth2d_ms_array"; break;
        case 10: type = "depthcube_array"; break;
        default: break;
        }
    }
    else
    {
        switch (info.dimension)
        {
        case 1: type = "texture_buffer"; break;
        case 2: type = "texture1d"; break;
        case 3: type = "texture2d"; break;
        case 4: type = "texture2d_ms"; break;
        case 5: type = "texture3d"; break;
        case 6: type = "texturecube"; break;
        case 7: type = "texture1d_array"; break;
        case 8: type = "texture2d_array"; break;
        case 9: type = "texture2d_ms_array"; break;
        // Without cube-array support, a cube array is declared as a 2D array.
        case 10: type = HasCap(kCapCubeArrays) ? "texturecube_array" : "texture2d_array"; break;
        default: break;
        }
    }
    // Access 2 maps to write and 3 to read_write. Every other value is sample when sampled and
    // read otherwise; shader resources always pass 1.
    const char* accessText = access == 2   ? "access::write"
                             : access == 3 ? "access::read_write"
                             : sampled     ? "access::sample"
                                           : "access::read";
    mArguments.push_back(stringf("%s<%s, %s> %s [[ texture(%u) ]]", type, elementType.c_str(), accessText,
                                 identifier.c_str(), index));
}

// Access 1 yields a const device pointer, and any other usage value a writable one. The resource
// info is not consulted.
void TvnDXBCShaderTranslatorMetal::DeclareBufferResource(unsigned int index, const TvnDXBCResourceInfo&,
                                                         uint32_t access, const std::string& elementType,
                                                         const std::string& identifier)
{
    mArguments.push_back(stringf("%s %s * const %s [[ buffer(%u) ]]", access == 1 ? "const device" : "device",
                                 elementType.c_str(), identifier.c_str(), index));
}

// Reads back the indices chosen by AssignArgumentLocations, so it must run after it. Emits
// constant buffers, then resources, samplers and views, each atomic counter following its view.
void TvnDXBCShaderTranslatorMetal::DeclareResourceArguments()
{
    const CMetalReflection& metal = *mMetalReflection;
    for (const auto& [slot, desc] : mConstantBuffers)
    {
        const std::string id = mReflection.GetOperandIdentifier(8, slot, kTvnMinPrecisionDefault);
        const unsigned k = metal.GetConstantBufferLocation(slot);
        // Sized buffers bind as a reference to the struct named <id>_t. Unsized ones bind as
        // float4 pointers. Under hint 6, the pointer takes a _buffer suffix and a prolog line
        // wraps it in a bounds-checked object using <id>_size.
        if (!desc.unsized)
            mArguments.push_back(stringf("constant %s_t & %s [[ buffer(%u) ]]", id.c_str(), id.c_str(), k));
        else if (HasHint(6))
        {
            mArguments.push_back(stringf("constant float4 const * %s_buffer [[ buffer(%u) ]]", id.c_str(), k));
            AddPrologLine(stringf("BoundsCheckedConstantBuffer %s(%s_buffer, %s_size);", id.c_str(), id.c_str(),
                                  id.c_str()));
        }
        else
            mArguments.push_back(stringf("constant float4 const * %s [[ buffer(%u) ]]", id.c_str(), k));
    }

    // Read from this translation's own device: devices of one process may differ in their driver bugs.
    const bool cubeArraysFirst = HasDriverBug(kDriverBugCubeArraysFirst);
    const auto declareResource = [this, &metal](unsigned reg, const TvnDXBCResourceInfo& info)
    {
        const std::string id = mReflection.GetOperandIdentifier(7, reg, kTvnMinPrecisionDefault);
        bool isBuffer = false;
        const unsigned k = metal.GetResourceViewLocation(reg, isBuffer);
        if (IsBufferResource(info.dimension))
        {
            std::string type = "float";
            // Only dimension 1 buffers derive a type; other buffer dimensions stay float. A zero
            // key format falls back on the register's return type: 4 gives format 80, 3 gives 81,
            // and anything else gives 82.
            if (info.dimension == 1)
            {
                uint32_t format = uint32_t(mKey->GetSRVBufferFormat(reg));
                if (format == 0)
                {
                    const uint32_t returnType = mReflection.mResourceRegisters[reg].returnType;
                    format = returnType == 4 ? 80 : returnType == 3 ? 81 : 82;
                }
                type = GetElementTypeForBufferTexture(Vodir3D::Format(format));
            }
            DeclareBufferResource(k, info, 1, type, id);
            return;
        }
        // Any nonzero sampling flag declares a sampled texture. Flag bit 2, or a depth resource in
        // the key, selects the depth template.
        const uint8_t flags = GetSamplingFlags(reg);
        DeclareTextureResource(k, info, 1, flags != 0, mKey->IsDepthResource(reg) || (flags & 2) != 0,
                               TextureElementType(info.returnType[0]), id);
    };
    // Under the cube-array bug, cube arrays are declared before every other resource; the second
    // loop skips them, so each resource is declared exactly once.
    if (cubeArraysFirst)
        for (const auto& [reg, info] : mResources)
            if (info.dimension == 10)
                declareResource(reg, info);
    for (const auto& [reg, info] : mResources)
        if (!(cubeArraysFirst && info.dimension == 10))
            declareResource(reg, info);

    // Comparison samplers are left out of the arguments in compute under this bug, or when
    // comparison samplers cannot be arguments at all.
    const bool constantComparisonSamplers =
        (mProgramType == kCompute && HasDriverBug(kDriverBugComputeConstantSamplers)) ||
        !HasMetalFeature(kMetalFeatureCompareSamplerArguments);
    // Walks bits 0..15 of the declared-sampler mask; each sampler binds at its own register
    // number.
    for (unsigned s = 0; s < 16; ++s)
    {
        if (!(mReflection.mDeclaredSamplers >> s & 1))
            continue;
        if ((mReflection.mComparisonSamplers >> s & 1) && constantComparisonSamplers)
            continue;
        mArguments.push_back(stringf("sampler %s [[ sampler(%u) ]]",
                                     mReflection.GetOperandIdentifier(6, s, kTvnMinPrecisionDefault).c_str(), s));
    }

    for (const auto& [reg, info] : mViews)
    {
        const std::string id = mReflection.GetOperandIdentifier(30, reg, kTvnMinPrecisionDefault);
        const bool written = (info.usage & 2) != 0;
        bool isBuffer = false;
        const unsigned k = metal.GetUnorderedAccessViewLocation(reg, isBuffer);
        if (IsBufferResource(info.dimension))
        {
            // A written buffer UAV in a pixel shader fails only when both fragment buffer writes
            // and texture writes are missing.
            if (written && mProgramType == kPixel && !HasMetalFeature(kMetalFeatureFragmentBufferWrites) &&
                !HasMetalFeature(kMetalFeatureTextureWrites))
                FailTranslation();
            std::string type = "uint";
            if (info.dimension == 1)
            {
                // The default format comes from the return type: 4 gives 31, 3 gives 32, and
                // anything else gives 33. A nonzero key format overrides it.
                uint32_t format = info.returnType[0] == 4 ? 31 : info.returnType[0] == 3 ? 32 : 33;
                // The key's formats cover u0 to u63.
                if (reg < 64)
                    if (const uint32_t keyFormat = uint32_t(mKey->GetUAVBufferFormat(reg)))
                        format = keyFormat;
                type = GetElementTypeForBufferTexture(Vodir3D::Format(format));
            }
            DeclareBufferResource(k, info, info.usage, type, id);
        }
        else
        {
            // Outside compute, a written texture UAV needs texture-write support.
            if (written && mProgramType != kCompute && !HasMetalFeature(kMetalFeatureTextureWrites))
                FailTranslation();
            DeclareTextureResource(k, info, info.usage, false, false, TextureElementType(info.returnType[0]), id);
        }
        if (mAtomicCounters.count(reg))
            mArguments.push_back(stringf("device atomic_uint * const atomic_counter_%s [[ buffer(%u) ]]", id.c_str(),
                                         metal.GetAtomicCounterLocation(reg)));
    }
}

/*
 * Declares the render pipeline key: a fixed 104-byte block of shader pointers, formats, sample
 * count, tessellation settings and state hashes that is hashed byte for byte. Next to the block it
 * keeps the vertex array and blend state objects those hashes come from. Setters go through Store,
 * so only a real change clears mHashValid, and CalculateHash refreshes stale object hashes before
 * digesting.
 */
#pragma once

#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DTypes.h"
#include "Metal/CMetalPipelineKeyBase.h"

#include <cstdint>
#include <vector>

class CMetalDevice;
class CMetalShader;
class CMetalVertexArray;
class Vodir3DBlendState;
class Vodir3DShader;
class Vodir3DShaderReflection;

// The state a render pipeline is made from. The hashed block is hashed byte for byte; setters store only on a
// change and then invalidate the cached hash.
class CMetalRenderPipelineKey : public CMetalPipelineKeyBase
{
  public:
    // Shader slots are indexed by the Vodir3D::ShaderType value, so types at or past 5 have no
    // slot.
    static constexpr unsigned kStages = 5;

    struct HashedBlock
    {
        // Shaders are hashed by pointer value, so a different shader object gives a different key.
        CMetalShader* shaders[kStages];
        uint16_t colorFormats[8];
        uint16_t depthStencilFormat;
        // The explicit pad follows the two 16-bit format fields so the 32-bit fields start at byte
        // 60 with no hidden gap.
        uint16_t pad;
        uint32_t sampleCount;
        uint32_t tessellationWinding;
        uint32_t tessellationPartitionMode;
        uint32_t tessellationControlPointIndexType;
        uint32_t tessellationFactorStepFunction;
        uint64_t vertexArrayHash;
        uint64_t blendStateHash;
        uint64_t specConstantsHash;
    };
    // With 8-byte pointers: 5 pointers (40 bytes) + 8 color formats (16) + depth-stencil and pad
    // (4) + five 32-bit fields (20) + three 64-bit hashes (24) = 104, so the struct has no
    // implicit padding that could hold stray bytes.
    static_assert(sizeof(HashedBlock) == 104);

    CMetalRenderPipelineKey() { Clear(); }

    void Clear();
    void SetShader(Vodir3D::ShaderType type, CMetalShader* shader);
    void SetShader(Vodir3D::ShaderType type, Vodir3DShader* shader);
    void SetShaders(CMetalShader* const (&shaders)[kStages]);
    CMetalShader* GetShader(Vodir3D::ShaderType type) const;
    CMetalShader* const* GetShaders() const { return mBlock.shaders; }
    const Vodir3DShaderReflection* GetReflection(Vodir3D::ShaderType type) const;

    void SetVertexArray(CMetalVertexArray* vertexArray);
    CMetalVertexArray* GetVertexArray() const { return mVertexArray; }
    void SetBlendState(Vodir3DBlendState* blendState);
    Vodir3DBlendState* GetBlendState() const { return mBlendState; }
    void SetColorFormat(unsigned index, Vodir3D::Format format);
    Vodir3D::Format GetColorFormat(unsigned index) const
    {
        // Out-of-range indices read as UNKNOWN, and SetColorFormat ignores them.
        return index < 8 ? Vodir3D::Format(mBlock.colorFormats[index]) : Vodir3D::Format::UNKNOWN;
    }
    void SetDepthStencilFormat(Vodir3D::Format format) { Store(mBlock.depthStencilFormat, uint16_t(format)); }
    Vodir3D::Format GetDepthStencilFormat() const { return Vodir3D::Format(mBlock.depthStencilFormat); }
    void SetSampleCount(uint32_t count) { Store(mBlock.sampleCount, count); }
    uint32_t GetSampleCount() const { return mBlock.sampleCount; }
    void SetTessellationPartitionMode(uint32_t mode) { Store(mBlock.tessellationPartitionMode, mode); }
    uint32_t GetTessellationPartitionMode() const { return mBlock.tessellationPartitionMode; }
    void SetTessellationControlPointIndexType(Vodir3D::Index type)
    {
        Store(mBlock.tessellationControlPointIndexType, uint32_t(type));
    }
    Vodir3D::Index GetTessellationControlPointIndexType() const
    {
        return Vodir3D::Index(mBlock.tessellationControlPointIndexType);
    }
    void SetTessellationFactorStepFunction(uint32_t function) { Store(mBlock.tessellationFactorStepFunction, function); }
    uint32_t GetTessellationFactorStepFunction() const { return mBlock.tessellationFactorStepFunction; }
    void SetTessellationWinding(uint32_t winding) { Store(mBlock.tessellationWinding, winding); }
    uint32_t GetTessellationWinding() const { return mBlock.tessellationWinding; }
    // The primitive type is not part of a render pipeline.
    void SetPrimitive(Vodir3D::Primitive) {}

    // Rebuilds the constant data from the device's values when a shader change made it stale.
    void FinalizeSpecConstantState(const CMetalDevice& device);
    uint64_t GetSpecConstantsHash() const { return mBlock.specConstantsHash; }

    uint64_t CalculateHash();

  private:
    // Equal values leave both the field and mHashValid untouched.
    template <typename T> void Store(T& field, T value)
    {
        if (field != value)
        {
            field = value;
            mHashValid = false;
        }
    }

    HashedBlock mBlock;
    // These pointers sit outside the block and are not hashed; only their hashes are.
    CMetalVertexArray* mVertexArray = nullptr;
    Vodir3DBlendState* mBlendState = nullptr;
};

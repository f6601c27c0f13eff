#pragma once

#include "Metal/CMetalPipelineKeyBase.h"

#include <cstdint>
#include <vector>

class CMetalDevice;
class CMetalShader;
class CMetalVertexArray;
class Vodir3DShaderReflection;

// The state a compute pipeline is made from: kernel, stage-input layout and function-constant values.
class CMetalComputePipelineKey : public CMetalPipelineKeyBase
{
  public:
    struct HashedBlock
    {
        CMetalShader* shader;
        uint8_t zero[32];
        uint64_t vertexArrayHash;
        uint64_t specConstantsHash;
    };
    static_assert(sizeof(HashedBlock) == 56);

    CMetalComputePipelineKey();

    void SetShader(CMetalShader* shader);
    CMetalShader* GetShader() const { return mBlock.shader; }
    const Vodir3DShaderReflection* GetReflection() const;
    // Width, height and depth of the reflection's thread group (zeros without a shader).
    void GetThreadGroupSize(unsigned (&size)[3]) const;
    void SetVertexArray(CMetalVertexArray* vertexArray);
    CMetalVertexArray* GetVertexArray() const { return mVertexArray; }
    void FinalizeSpecConstantState(const CMetalDevice& device);
    uint64_t GetSpecConstantsHash() const { return mBlock.specConstantsHash; }

    uint64_t CalculateHash();

  private:
    HashedBlock mBlock;
    CMetalVertexArray* mVertexArray = nullptr;
};

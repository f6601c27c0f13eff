#pragma once

#include <cstdint>
#include <vector>

class CMetalDevice;
class CMetalShader;
class CMetalVertexArray;
class Vodir3DShaderReflection;

// The state a compute pipeline is made from: kernel, stage-input layout and function-constant values.
class CMetalComputePipelineKey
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
    const std::vector<uint8_t>& GetSpecConstantData() const { return mSpecConstantData; }

    uint64_t CalculateHash();
    bool IsHashValid() const { return mHashValid; }
    uint64_t GetCachedHash() const { return mCachedHash; }
    void SetCachedHash(uint64_t hash)
    {
        mCachedHash = hash;
        mHashValid = true;
    }

  private:
    uint64_t mCachedHash = 0;
    bool mHashValid = false;
    HashedBlock mBlock;
    CMetalVertexArray* mVertexArray = nullptr;
    std::vector<uint8_t> mSpecConstantData;
    bool mConstantsStale = false;
};

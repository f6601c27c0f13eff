#pragma once

#include <cstdint>
#include <vector>

class CMetalDevice;
class CMetalShader;
class CMetalVertexArray;

// What the render and compute pipeline keys share: the cached hash, and the function-constant data built from
// the device's values for the key's shaders.
class CMetalPipelineKeyBase
{
  public:
    const std::vector<uint8_t>& GetSpecConstantData() const { return mSpecConstantData; }

    bool IsHashValid() const { return mHashValid; }
    // A specialisation value of the key's shaders changed: rebuild the constant data at the next draw.
    void MarkSpecConstantsChanged()
    {
        mConstantsStale = true;
        mHashValid = false;
    }
    uint64_t GetCachedHash() const { return mCachedHash; }
    void SetCachedHash(uint64_t hash)
    {
        mCachedHash = hash;
        mHashValid = true;
    }

  protected:
    // Invalidates the hash after a shader change; the constant data goes stale when the shader has constants
    // or there was data before.
    void ShaderChanged(const CMetalShader* shader);
    // Rebuilds the constant data of the shaders (nulls skipped) when stale, its hash going to `hash`.
    void RebuildSpecConstants(const CMetalDevice& device, const CMetalShader* const* shaders, unsigned count,
                              uint64_t& hash);
    // The vertex array's hash, calculated first when not cached; 0 without one.
    static uint64_t VertexArrayHash(CMetalVertexArray* vertexArray);

    uint64_t mCachedHash = 0;
    bool mHashValid = false;
    std::vector<uint8_t> mSpecConstantData;
    bool mConstantsStale = false;
};

/*
 * Keeps the fixed-size block a compute pipeline key is hashed from in step with the shader and
 * vertex array set on the key. CalculateHash digests the raw bytes of that block, so every byte of
 * it must be the same for equal keys.
 */
#include "Metal/CMetalComputePipelineKey.h"

#include "Metal/CMetalDevice.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"
#include "NDataDigest.h"

#include <cstring>

CMetalComputePipelineKey::CMetalComputePipelineKey()
{
    // Zeroing the whole block makes padding and the unused area hash identically.
    std::memset(&mBlock, 0, sizeof(mBlock));
}

void CMetalComputePipelineKey::SetShader(CMetalShader* shader)
{
    if (mBlock.shader == shader)
        return;
    mBlock.shader = shader;
    // ShaderChanged runs only when the pointer actually changes.
    ShaderChanged(shader);
}

const Vodir3DShaderReflection* CMetalComputePipelineKey::GetReflection() const
{
    return mBlock.shader != nullptr ? &mBlock.shader->GetReflection() : nullptr;
}

void CMetalComputePipelineKey::GetThreadGroupSize(unsigned (&size)[3]) const
{
    const Vodir3DShaderReflection* reflection = GetReflection();
    size[0] = reflection ? reflection->threadGroupSize.x : 0;
    size[1] = reflection ? reflection->threadGroupSize.y : 0;
    size[2] = reflection ? reflection->threadGroupSize.z : 0;
}

void CMetalComputePipelineKey::SetVertexArray(CMetalVertexArray* vertexArray)
{
    const uint64_t hash = VertexArrayHash(vertexArray);
    // The cached key hash is invalidated only when the pointer or the array's hash differs.
    if (mVertexArray != vertexArray || mBlock.vertexArrayHash != hash)
        mHashValid = false;
    mVertexArray = vertexArray;
    mBlock.vertexArrayHash = hash;
}

void CMetalComputePipelineKey::FinalizeSpecConstantState(const CMetalDevice& device)
{
    const CMetalShader* shaders[1] = {mBlock.shader};
    RebuildSpecConstants(device, shaders, 1, mBlock.specConstantsHash);
}

uint64_t CMetalComputePipelineKey::CalculateHash()
{
    // A vertex array whose own hash is stale is read again first, so its new hash is in the block
    // before digesting.
    if (mVertexArray != nullptr && !mVertexArray->hashValid)
        SetVertexArray(mVertexArray);
    return NDataDigest::GetRuntime64(&mBlock, sizeof(mBlock), 0);
}

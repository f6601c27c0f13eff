/*
 * Keeps the render pipeline key's hashed block in step with the shaders, vertex array, blend state
 * and formats set on it, and digests that block into the key's hash. Setters write through Store
 * or clear mHashValid themselves. The vertex array and blend state enter the block only as 64-bit
 * hashes.
 */
#include "Metal/CMetalRenderPipelineKey.h"

#include "Device/Vodir3DStates.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"
#include "NDataDigest.h"

#include <cstring>

void CMetalRenderPipelineKey::Clear()
{
    // Zeroing the whole block, padding included, gives keys with the same settings the same
    // byte-for-byte hash.
    std::memset(&mBlock, 0, sizeof(mBlock));
    mVertexArray = nullptr;
    mBlendState = nullptr;
    mSpecConstantData.clear();
    mConstantsStale = false;
}

void CMetalRenderPipelineKey::SetShader(Vodir3D::ShaderType type, CMetalShader* shader)
{
    const unsigned stage = unsigned(type);
    // Stages at or past kStages and unchanged shaders are ignored; only a real change goes on to
    // ShaderChanged.
    if (stage >= kStages || mBlock.shaders[stage] == shader)
        return;
    mBlock.shaders[stage] = shader;
    ShaderChanged(shader);
}

void CMetalRenderPipelineKey::SetShader(Vodir3D::ShaderType type, Vodir3DShader* shader)
{
    // The shader is treated as a CMetalShader without any check.
    SetShader(type, static_cast<CMetalShader*>(shader));
}

void CMetalRenderPipelineKey::SetShaders(CMetalShader* const (&shaders)[kStages])
{
    for (unsigned stage = 0; stage < kStages; ++stage)
        SetShader(Vodir3D::ShaderType(stage), shaders[stage]);
}

CMetalShader* CMetalRenderPipelineKey::GetShader(Vodir3D::ShaderType type) const
{
    return unsigned(type) < kStages ? mBlock.shaders[unsigned(type)] : nullptr;
}

const Vodir3DShaderReflection* CMetalRenderPipelineKey::GetReflection(Vodir3D::ShaderType type) const
{
    const CMetalShader* shader = GetShader(type);
    return shader != nullptr ? &shader->GetReflection() : nullptr;
}

void CMetalRenderPipelineKey::SetVertexArray(CMetalVertexArray* vertexArray)
{
    const uint64_t hash = VertexArrayHash(vertexArray);
    // A new pointer invalidates the hash even when its hash value matches the old one.
    if (mVertexArray != vertexArray)
        mHashValid = false;
    mVertexArray = vertexArray;
    Store(mBlock.vertexArrayHash, hash);
}

void CMetalRenderPipelineKey::SetBlendState(Vodir3DBlendState* blendState)
{
    uint64_t hash = 0;
    if (blendState != nullptr)
    {
        // The blend state's own hash is computed once and cached on it; a null blend state hashes
        // as 0.
        if (!blendState->cachedHashValid)
        {
            blendState->cachedHash = blendState->CalculateHash();
            blendState->cachedHashValid = true;
        }
        hash = blendState->cachedHash;
    }
    if (mBlendState != blendState)
        mHashValid = false;
    mBlendState = blendState;
    Store(mBlock.blendStateHash, hash);
}

void CMetalRenderPipelineKey::SetColorFormat(unsigned index, Vodir3D::Format format)
{
    if (index < 8)
        Store(mBlock.colorFormats[index], uint16_t(format));
}

void CMetalRenderPipelineKey::FinalizeSpecConstantState(const CMetalDevice& device)
{
    RebuildSpecConstants(device, mBlock.shaders, kStages, mBlock.specConstantsHash);
}

uint64_t CMetalRenderPipelineKey::CalculateHash()
{
    // Objects whose cached hash went invalid are set again first, so the block holds their current
    // hashes before all 104 bytes are digested with seed 0.
    if (mVertexArray != nullptr && !mVertexArray->hashValid)
        SetVertexArray(mVertexArray);
    if (mBlendState != nullptr && !mBlendState->cachedHashValid)
        SetBlendState(mBlendState);
    return NDataDigest::GetRuntime64(&mBlock, sizeof(mBlock), 0);
}

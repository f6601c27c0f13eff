#include "Metal/CMetalRenderPipelineKey.h"

#include "Device/Vodir3DStates.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"
#include "NDataDigest.h"

#include <cstring>

void CMetalRenderPipelineKey::Clear()
{
    std::memset(&mBlock, 0, sizeof(mBlock));
    mVertexArray = nullptr;
    mBlendState = nullptr;
    mSpecConstantData.clear();
    mConstantsStale = false;
}

void CMetalRenderPipelineKey::SetShader(Vodir3D::ShaderType type, CMetalShader* shader)
{
    const unsigned stage = unsigned(type);
    if (stage >= kStages || mBlock.shaders[stage] == shader)
        return;
    mBlock.shaders[stage] = shader;
    mHashValid = false;
    if (shader != nullptr && (!shader->GetReflection().specConstants.empty() || !mSpecConstantData.empty()))
        mConstantsStale = true;
}

void CMetalRenderPipelineKey::SetShader(Vodir3D::ShaderType type, Vodir3DShader* shader)
{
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
    uint64_t hash = 0;
    if (vertexArray != nullptr)
    {
        if (!vertexArray->hashValid)
        {
            vertexArray->cachedHash = vertexArray->CalculateHash();
            vertexArray->hashValid = true;
        }
        hash = vertexArray->cachedHash;
    }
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
    if (!mConstantsStale)
        return;
    uint64_t size = 0;
    for (const CMetalShader* shader : mBlock.shaders)
        if (shader != nullptr)
            size += shader->GetSpecConstantDataSize();
    mSpecConstantData.assign(size, 0);
    size_t offset = 0;
    for (const CMetalShader* shader : mBlock.shaders)
    {
        if (shader == nullptr || shader->GetSpecConstantDataSize() == 0)
            continue;
        for (const auto& constant : shader->GetReflection().specConstants)
        {
            const size_t bytes = constant.type == Vodir3D::SpecConstantType::Bool ? 1
                                 : (constant.type == Vodir3D::SpecConstantType::Float ||
                                    constant.type == Vodir3D::SpecConstantType::Int)
                                     ? 4
                                     : 0;
            if (bytes == 0 || offset + bytes > mSpecConstantData.size())
                continue;
            if (const auto* value = device.GetSpecConstant(constant.name, constant.type))
                std::memcpy(mSpecConstantData.data() + offset, &value->value, bytes);
            offset += bytes;
        }
    }
    mBlock.specConstantsHash = NDataDigest::GetRuntime64(mSpecConstantData.data(), mSpecConstantData.size(), 0);
    mHashValid = false;
    mConstantsStale = false;
}

uint64_t CMetalRenderPipelineKey::CalculateHash()
{
    if (mVertexArray != nullptr && !mVertexArray->hashValid)
        SetVertexArray(mVertexArray);
    if (mBlendState != nullptr && !mBlendState->cachedHashValid)
        SetBlendState(mBlendState);
    return NDataDigest::GetRuntime64(&mBlock, sizeof(mBlock), 0);
}

#include "Metal/CMetalComputePipelineKey.h"

#include "Metal/CMetalDevice.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"
#include "NDataDigest.h"

#include <cstring>

CMetalComputePipelineKey::CMetalComputePipelineKey()
{
    std::memset(&mBlock, 0, sizeof(mBlock));
}

void CMetalComputePipelineKey::SetShader(CMetalShader* shader)
{
    if (mBlock.shader == shader)
        return;
    mBlock.shader = shader;
    mHashValid = false;
    if (shader != nullptr && (!shader->GetReflection().specConstants.empty() || !mSpecConstantData.empty()))
        mConstantsStale = true;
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
    if (mVertexArray != vertexArray || mBlock.vertexArrayHash != hash)
        mHashValid = false;
    mVertexArray = vertexArray;
    mBlock.vertexArrayHash = hash;
}

void CMetalComputePipelineKey::FinalizeSpecConstantState(const CMetalDevice& device)
{
    if (!mConstantsStale)
        return;
    const CMetalShader* shader = mBlock.shader;
    mSpecConstantData.assign(shader ? shader->GetSpecConstantDataSize() : 0, 0);
    size_t offset = 0;
    if (shader != nullptr && shader->GetSpecConstantDataSize() != 0)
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
    mBlock.specConstantsHash = NDataDigest::GetRuntime64(mSpecConstantData.data(), mSpecConstantData.size(), 0);
    mHashValid = false;
    mConstantsStale = false;
}

uint64_t CMetalComputePipelineKey::CalculateHash()
{
    if (mVertexArray != nullptr && !mVertexArray->hashValid)
        SetVertexArray(mVertexArray);
    return NDataDigest::GetRuntime64(&mBlock, sizeof(mBlock), 0);
}

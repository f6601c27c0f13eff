/*
 * Keeps two pieces of a pipeline key's lazy state in step: a hash-valid flag that every shader or
 * constant change clears, and a packed buffer of specialisation constant values that is rebuilt
 * only while marked stale. ShaderChanged and MarkSpecConstantsChanged set the flags.
 * RebuildSpecConstants clears the stale flag and hands back the hash of the new data, from which
 * the caller computes a fresh key hash. VertexArrayHash caches each vertex array's hash on the
 * array itself.
 */
#include "Metal/CMetalPipelineKeyBase.h"

#include "Metal/CMetalDevice.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"
#include "NDataDigest.h"

#include <cstring>

void CMetalPipelineKeyBase::ShaderChanged(const CMetalShader* shader)
{
    // The hash is cleared on every change. The constant data goes stale only when the new shader
    // declares constants or old data must be dropped, so a key whose shaders never use constants
    // skips the rebuild.
    mHashValid = false;
    if (shader != nullptr && (!shader->GetReflection().specConstants.empty() || !mSpecConstantData.empty()))
        mConstantsStale = true;
}

void CMetalPipelineKeyBase::RebuildSpecConstants(const CMetalDevice& device,
                                                 const CMetalShader* const* shaders, unsigned count,
                                                 uint64_t& hash)
{
    if (!mConstantsStale)
        return;
    // The sizes are summed first so the buffer is zero-filled once; the values are then packed in
    // shader order. A constant the device has no value for keeps its zero bytes but still takes
    // its slot.
    uint64_t size = 0;
    for (unsigned i = 0; i < count; ++i)
        if (shaders[i] != nullptr)
            size += shaders[i]->GetSpecConstantDataSize();
    mSpecConstantData.assign(size, 0);
    size_t offset = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const CMetalShader* shader = shaders[i];
        if (shader == nullptr || shader->GetSpecConstantDataSize() == 0)
            continue;
        for (const auto& constant : shader->GetReflection().specConstants)
        {
            // A Bool packs into 1 byte and a Float or Int into 4; other types take no space. For
            // example, Bool, Float, Int fill offsets 0, 1 and 5, 9 bytes in all.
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
    // Only the constant hash is produced here, and `hash` is untouched when nothing was stale. The
    // key hash stays invalid so the caller folds this value into a fresh one.
    hash = NDataDigest::GetRuntime64(mSpecConstantData.data(), mSpecConstantData.size(), 0);
    mHashValid = false;
    mConstantsStale = false;
}

uint64_t CMetalPipelineKeyBase::VertexArrayHash(CMetalVertexArray* vertexArray)
{
    if (vertexArray == nullptr)
        return 0;
    if (!vertexArray->hashValid)
    {
        vertexArray->cachedHash = vertexArray->CalculateHash();
        vertexArray->hashValid = true;
    }
    return vertexArray->cachedHash;
}

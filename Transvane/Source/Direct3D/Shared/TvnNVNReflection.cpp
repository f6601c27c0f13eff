// The stand-in record of the NVN device layer's shader reflection.
#include "Direct3D/Shared/TvnNVNReflection.h"

unsigned TvnNVNReflection::GetTextureBinding(uint8_t resource, int sampler)
{
    // A negative sampler matches the resource's first entry whatever its sampler.
    for (size_t i = 0; i < texturePairs.size(); ++i)
        if (texturePairs[i].first == resource && (sampler < 0 || texturePairs[i].second == uint8_t(sampler)))
            return unsigned(i);
    // On a miss, the pair is appended with 0xFF in place of a negative sampler, and its new
    // position becomes the binding.
    texturePairs.emplace_back(resource, uint8_t(sampler < 0 ? 0xFF : sampler));
    return unsigned(texturePairs.size() - 1);
}

unsigned TvnNVNReflection::GetBufferBinding(uint8_t kind, uint8_t resource)
{
    // A linear search returns the position of an existing (kind, resource) pair, so repeated
    // requests share one binding.
    for (size_t i = 0; i < bufferPairs.size(); ++i)
        if (bufferPairs[i] == std::make_pair(kind, resource))
            return unsigned(i);
    bufferPairs.emplace_back(kind, resource);
    return unsigned(bufferPairs.size() - 1);
}

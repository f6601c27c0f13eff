/*
 * Stateless helpers that turn Direct3D 9 draw bindings into draw arguments: the byte offset of the
 * first index, per-draw instancing, the vertex count of a primitive run, and SetStreamSourceFreq
 * validation.
 */
#include "Direct3D/Legacy/Core/TvnDrawArguments.h"

#include <d3d9.h>

namespace TvnDrawArguments
{
uint64_t IndexByteOffset(uint64_t bufferBase, uint32_t startIndex, uint32_t indexType)
{
    // Type 2 gives 4-byte indices and any other value gives 2-byte ones. For example, base 64,
    // start 10 and type 1 give 64 + 20 = 84. The product is formed in 64 bits.
    return bufferBase + uint64_t(startIndex) * (indexType == 2 ? 4u : 2u);
}

Instancing ResolveInstancing(const uint32_t (&frequencies)[16], const bool (&used)[16], const uint32_t (&strides)[16])
{
    Instancing result;
    bool countFromStream0 = false;
    // A stream-0 count, taken from the word's low bits, takes precedence over the fallback of one
    // instance below.
    if (used[0] && (frequencies[0] & kIndexedData) != 0)
    {
        result.instanceCount = frequencies[0] & ~kIndexedData;
        countFromStream0 = true;
    }
    for (unsigned stream = 1; stream < 16; ++stream)
    {
        if (!used[stream] || (frequencies[stream] & kInstanceData) == 0)
            continue;
        result.divisors[stream] = frequencies[stream] & ~kInstanceData;
        // An instance stream with a nonzero stride makes the draw instanced with one instance,
        // unless stream 0 already set the count.
        if (strides[stream] != 0 && !countFromStream0)
            result.instanceCount = 1;
    }
    return result;
}

uint32_t PrimitiveVertexCount(uint32_t type, uint32_t primitives)
{
    switch (type)
    {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    // Each primitive after the first adds one vertex, so 4 strip triangles need 6.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

int32_t ValidateStreamFrequency(uint32_t stream, uint32_t setting, bool instancingSupported)
{
    if (stream > 15)
        return D3DERR_INVALIDCALL;
    const bool indexed = (setting & kIndexedData) != 0;
    const bool instance = (setting & kInstanceData) != 0;
    // A word with neither flag is valid only as the plain divisor 1.
    if (!indexed && !instance)
        return setting == 1 ? D3D_OK : D3DERR_INVALIDCALL;
    if (indexed && instance)
        return D3DERR_INVALIDCALL;
    // Stream 0 may carry only the indexed-data flag.
    if (!instancingSupported || (stream == 0 && instance))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}
} // namespace TvnDrawArguments

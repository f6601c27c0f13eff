#pragma once

#include <cstdint>

// Arguments of the 3D device's draw calls worked out from the Direct3D bindings.
namespace TvnDrawArguments
{
inline constexpr uint32_t kIndexedData = 0x40000000;  // D3DSTREAMSOURCE_INDEXEDDATA
inline constexpr uint32_t kInstanceData = 0x80000000; // D3DSTREAMSOURCE_INSTANCEDATA

// Byte offset of the first index: the buffer's base plus `startIndex` indices of the type (1 16-bit, 2 32-bit).
uint64_t IndexByteOffset(uint64_t bufferBase, uint32_t startIndex, uint32_t indexType);

// Instance count and per-stream step divisors of a draw from the stream frequency words.
struct Instancing
{
    uint32_t instanceCount = 0; // 0: not an instanced draw
    uint32_t divisors[16] = {};
};
// `used` marks the streams the vertex array reads; `strides` their strides.
Instancing ResolveInstancing(const uint32_t (&frequencies)[16], const bool (&used)[16], const uint32_t (&strides)[16]);

// Vertex count of `primitives` primitives of a D3DPRIMITIVETYPE; 0 for an unknown type.
uint32_t PrimitiveVertexCount(uint32_t primitiveType, uint32_t primitives);

// Checks a SetStreamSourceFreq setting: D3D_OK or D3DERR_INVALIDCALL.
int32_t ValidateStreamFrequency(uint32_t stream, uint32_t setting, bool instancingSupported);
} // namespace TvnDrawArguments

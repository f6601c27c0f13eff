#pragma once

#include "Device/Vodir3DBuffer.h"

#include <cstdint>
#include <memory>

class TvnDirect3DDevice;

// The steps vertex and index buffers share: creation (zero-filled unless engine hint 8 asks otherwise),
// mapping with a range check, unmapping and destruction, each inside the 3D device's context lock.
namespace TvnDirect3DBufferCommon
{
std::unique_ptr<Vodir3DBuffer> Create(TvnDirect3DDevice& device, bool indexBuffer, uint32_t length, uint32_t usage,
                                      uint32_t objectUsage);
void* Map(TvnDirect3DDevice& device, Vodir3DBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags,
          uint32_t objectUsage);
bool Unmap(TvnDirect3DDevice& device, Vodir3DBuffer* buffer);
void Destroy(TvnDirect3DDevice& device, std::unique_ptr<Vodir3DBuffer>& buffer);
} // namespace TvnDirect3DBufferCommon

#pragma once

#include "MTLTypes.h"

#include <atomic>
#include <cstdint>

// Bytes and counts of Metal resources by storage mode (0 shared, 1 managed, 2 private); memoryless resources
// are not counted. Changed from any thread with single atomic updates, never under a lock.
struct MetalMemoryTally
{
    std::atomic<int64_t> bytes[3] = {};
    std::atomic<int32_t> counts[3] = {};

    static bool Counted(MTLStorageMode mode) { return unsigned(mode) <= 2; }
    void Add(MTLStorageMode mode, int64_t size)
    {
        bytes[mode].fetch_add(size);
        counts[mode].fetch_add(1);
    }
    void Remove(MTLStorageMode mode, int64_t size)
    {
        bytes[mode].fetch_sub(size);
        counts[mode].fetch_sub(1);
    }
};

// The device's eight tallies, in this order.
struct MetalMemoryTallies
{
    MetalMemoryTally pooledBufferMemory;
    MetalMemoryTally bufferMemory;
    MetalMemoryTally textureMemory;
    MetalMemoryTally renderTargetMemory;
    MetalMemoryTally volatilePooledBufferMemory;
    MetalMemoryTally volatileBufferMemory;
    MetalMemoryTally volatileTextureMemory;
    MetalMemoryTally volatileRenderTargetMemory;
};

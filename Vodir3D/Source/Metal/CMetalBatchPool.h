#pragma once

#include "Metal/CMetalPassKeys.h"

#include <atomic>
#include <cstdint>

class CMetalCommandBatch;

// One block of command storage: 1 << exponent bytes, exponents 10 to 28.
struct CMetalBatchStorageBlock
{
    int32_t exponent = 10;
    uint8_t* data = nullptr;
    CMetalBatchStorageBlock* nextFree = nullptr;
    bool inUse = false;
    int32_t bytesUsed = 0;

    uint32_t GetCapacity() const { return 1u << exponent; }
};

// Owns every batch and storage block and recycles both through lock-free stacks: pops come from the recording
// thread, pushes from any replaying thread.
class CMetalBatchPool
{
  public:
    static constexpr int32_t kSmallestExponent = 10;
    static constexpr int32_t kLargestExponent = 28;

    CMetalBatchPool() = default;
    ~CMetalBatchPool();
    CMetalBatchPool(const CMetalBatchPool&) = delete;
    CMetalBatchPool& operator=(const CMetalBatchPool&) = delete;

    CMetalCommandBatch* AllocateBatch();
    void DiscardBatch(CMetalCommandBatch* batch);
    // An empty block of at least `bytes` (up to the largest class), in use.
    CMetalBatchStorageBlock* AllocateStorageBlock(unsigned long bytes);
    void DiscardStorageBlock(CMetalBatchStorageBlock* block);

  private:
    std::atomic<CMetalCommandBatch*> mFreeBatches{nullptr};
    std::atomic<CMetalBatchStorageBlock*> mFreeBlocks[kLargestExponent - kSmallestExponent + 1] = {};
};

/*
 * Command batches and power-of-two storage blocks are recycled through intrusive free stacks that
 * link through each object's own next-free field. Allocation pops a free object or makes a new
 * one. Discarding resets the object and pushes it back. The destructor frees whatever is still on
 * the stacks. Storage blocks sit in one stack per size class, indexed by exponent minus
 * kSmallestExponent.
 */
#include "Metal/CMetalBatchPool.h"

#include "Metal/CMetalCommandBatch.h"

#include <bit>
#include <cstdlib>
#include <new>

namespace
{
// Pops come from one thread at a time, so a node cannot leave the stack between the load and the exchange.
template <class Node> Node* PopFree(std::atomic<Node*>& head)
{
    Node* node = head.load(std::memory_order_acquire);
    // A failed exchange reloads the current head into `node`, so each retry works on the new top;
    // an empty stack returns null.
    while (node != nullptr && !head.compare_exchange_weak(node, node->nextFree, std::memory_order_acq_rel,
                                                          std::memory_order_acquire))
    {
    }
    return node;
}

template <class Node> void PushFree(std::atomic<Node*>& head, Node* node)
{
    Node* top = head.load(std::memory_order_relaxed);
    // A failed exchange refreshes `top`, so the node is relinked to the new head before the next
    // try.
    do
        node->nextFree = top;
    while (!head.compare_exchange_weak(top, node, std::memory_order_release, std::memory_order_relaxed));
}
} // namespace

CMetalBatchPool::~CMetalBatchPool()
{
    // Only batches on the free stack are deleted here; batches still handed out are not reached by
    // this loop.
    CMetalCommandBatch* batch = mFreeBatches.exchange(nullptr);
    while (batch != nullptr)
    {
        CMetalCommandBatch* next = batch->mNextFree;
        delete batch;
        batch = next;
    }
    for (std::atomic<CMetalBatchStorageBlock*>& list : mFreeBlocks)
    {
        CMetalBatchStorageBlock* block = list.exchange(nullptr);
        while (block != nullptr)
        {
            CMetalBatchStorageBlock* next = block->nextFree;
            // Block data comes from malloc and the block itself from new, so each is released its
            // own way.
            std::free(block->data);
            delete block;
            block = next;
        }
    }
}

CMetalCommandBatch* CMetalBatchPool::AllocateBatch()
{
    CMetalCommandBatch* batch = mFreeBatches.load(std::memory_order_acquire);
    while (batch != nullptr &&
           !mFreeBatches.compare_exchange_weak(batch, batch->mNextFree, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
    {
    }
    if (batch == nullptr)
        batch = new CMetalCommandBatch(*this, Vodir3D::OnlyCalledBy<CMetalBatchPool>());
    // Both reused and newly made batches go through Allocated before they are returned.
    batch->Allocated(Vodir3D::OnlyCalledBy<CMetalBatchPool>());
    return batch;
}

void CMetalBatchPool::DiscardBatch(CMetalCommandBatch* batch)
{
    // The batch is reset before the push, because another thread can pop it as soon as the
    // exchange succeeds.
    batch->Freed(Vodir3D::OnlyCalledBy<CMetalBatchPool>());
    CMetalCommandBatch* top = mFreeBatches.load(std::memory_order_relaxed);
    do
        batch->mNextFree = top;
    while (!mFreeBatches.compare_exchange_weak(top, batch, std::memory_order_release,
                                               std::memory_order_relaxed));
}

CMetalBatchStorageBlock* CMetalBatchPool::AllocateStorageBlock(unsigned long bytes)
{
    // Requests are clamped before the narrowing cast, so a request above 1 << 28 becomes exactly 1
    // << 28.
    const uint32_t request = bytes > (1ul << kLargestExponent) ? (1u << kLargestExponent) : uint32_t(bytes);
    // This is the exponent of the next power of two. For a request of 1500, 1499 has 21 leading
    // zeros, giving exponent 11 (2048 bytes). For 1024 it gives 10. Requests of 0 or 1 give 0,
    // which is then raised to 10.
    int32_t exponent = request <= 1 ? 0 : 32 - std::countl_zero(request - 1);
    if (exponent < kSmallestExponent)
        exponent = kSmallestExponent;
    if (exponent > kLargestExponent)
        exponent = kLargestExponent;
    CMetalBatchStorageBlock* block = PopFree(mFreeBlocks[exponent - kSmallestExponent]);
    if (block == nullptr)
    {
        block = new CMetalBatchStorageBlock;
        block->exponent = exponent;
        block->data = static_cast<uint8_t*>(std::malloc(size_t(1) << exponent));
        if (block->data == nullptr)
        {
            delete block;
            throw std::bad_alloc();
        }
    }
    // A reused block keeps its old bytes; only the use flag and the fill count are reset.
    block->inUse = true;
    block->bytesUsed = 0;
    return block;
}

void CMetalBatchPool::DiscardStorageBlock(CMetalBatchStorageBlock* block)
{
    block->inUse = false;
    block->bytesUsed = 0;
    PushFree(mFreeBlocks[block->exponent - kSmallestExponent], block);
}

/*
 * Implements the Metal storage bookkeeping. It chooses resource options for a new texture or
 * buffer, records GPU writes with command-buffer ids, waits on the queue before a CPU map, and
 * places asynchronous read-backs on the queue's per-frame lists. Command-buffer ids from lastRead,
 * lastWrite and the queue's completed id are compared throughout to decide whether GPU work has
 * finished.
 */
#include "Metal/CMetalResourceStorage.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalAsyncReadList.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"

#include <algorithm>

CMetalResourceStorage::CMetalResourceStorage(CMetalDevice& owner)
    : device(&owner), explicitlyTracked(Vodir3DHints::GetAndResetExplicitlyTrackedResourceHint())
{
    // The link records its owner, so entries on the queue's frame lists lead back to this storage.
    asyncLink.owner = this;
}

MTLResourceOptions CMetalResourceStorage::ComputeMTLResourceOptions(
    const CMetalDevice& device, Vodir3D::ResourceType type, uint32_t binding, uint32_t, uint32_t storageFlags,
    bool untracked, bool isDepthStencil, Vodir3DHints::MetalStorageModeHint hint, Vodir3D::Format format)
{
    const bool cpuAccess = (storageFlags & (Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite)) != 0;
    // Write-only means CPU write without CPU read; only then may the CPU cache mode be
    // write-combined, unless the config forces the default mode.
    const bool writeOnly = (storageFlags & (Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite)) ==
                           Vodir3D::kStorageCPUWrite;
    NSUInteger cache = MTLResourceCPUCacheModeDefaultCache;
    if (writeOnly && !device.GetConfig().Get<K3DConfig::Mtl::ForceDefaultCPUCacheModeForBuffers>())
        cache = MTLResourceCPUCacheModeWriteCombined;

    // The first matching branch wins: explicit hints come first, then depth-stencil and
    // multisampled textures, then CPU access or staging, which give shared storage. For example, a
    // buffer with only kStorageCPUWrite and no hint becomes shared and write-combined.
    NSUInteger storage = MTLResourceStorageModePrivate;
    if (hint == kStorageHintPrivate && !cpuAccess)
        storage = MTLResourceStorageModePrivate;
    else if (hint == kStorageHintShared)
        storage = MTLResourceStorageModeShared;
    else if (hint == kStorageHintMemoryless)
        storage = MTLResourceStorageModeMemoryless;
    else if (isDepthStencil)
        storage = MTLResourceStorageModePrivate;
    else if (type == Vodir3D::ResourceType::Texture2DMS || type == Vodir3D::ResourceType::Texture2DMSArray)
        storage = MTLResourceStorageModePrivate;
    else if ((binding & Vodir3D::kBindDepthStencil) != 0)
        storage = MTLResourceStorageModePrivate;
    else if (cpuAccess || (storageFlags & Vodir3D::kStorageStaging) != 0)
        storage = MTLResourceStorageModeShared;
    else if (type == Vodir3D::ResourceType::Buffer && (storageFlags & 0x1) != 0)
    {
        if ((binding & Vodir3D::kBindRenderTarget) != 0)
        {
            // Render-target buffers are private, except with driver bug 38, no unordered-access
            // binding and a typeless format, which get shared storage.
            const bool bug38 = device.HasDriverBug(38);
            storage = bug38 && (binding & Vodir3D::kBindUnorderedAccess) == 0 &&
                              Vodir3DPixelFormat::IsTypelessFormat(format)
                          ? MTLResourceStorageModeShared
                          : MTLResourceStorageModePrivate;
        }
        else
        {
            storage = Vodir3DHints::GetMetalStorageModeForUnmappableBuffers() == kStorageHintShared
                          ? MTLResourceStorageModeShared
                          : MTLResourceStorageModePrivate;
        }
    }
    NSUInteger options = cache | storage;
    if (untracked)
        options |= MTLResourceHazardTrackingModeUntracked;
    return MTLResourceOptions(options);
}

bool CMetalResourceStorage::PrepareForMap(CMetalCommandQueue& queue, uint32_t flags, uint64_t stagedWriteId)
{
    // A map always waits for the last write or the staged write, and without kNoOverwrite or kRead
    // it also waits for the last read. With lastWrite 10, stagedWriteId 12 and lastRead 15, flags
    // 0 wait for 15 while kRead waits for 12.
    uint64_t id = std::max(lastWrite.commandBufferId, stagedWriteId);
    if ((flags & (MetalMap::kNoOverwrite | MetalMap::kRead)) == 0)
        id = std::max(id, lastRead.commandBufferId);
    if (queue.GetCompletedCommandBufferId() < id)
    {
        if ((flags & MetalMap::kDoNotWait) != 0)
            return false;
        if (!queue.WaitForCmdIDCompletionInternal(id))
            return false;
    }
    // Even after the wait, private and memoryless storage cannot be mapped.
    const MTLStorageMode mode = GetStorageMode();
    return mode != MTLStorageModePrivate && mode != MTLStorageModeMemoryless;
}

void CMetalResourceStorage::MarkWrite(CMetalCommandQueue& queue)
{
    const MetalTimePoint now{queue.GetCurrentCommandBufferId(), queue.GetAccessPosition(0)};
    // Explicitly tracked storage only moves lastWrite forward in access position; other storage
    // takes every write.
    if (!explicitlyTracked || now.accessPosition >= lastWrite.accessPosition)
        lastWrite = now;
    lastAccessTime = queue.GetOpenTime();
    OnDeviceAccessChanged(Vodir3D::kAccessWrite, now);
}

void CMetalResourceStorage::BeginAsyncRead(const std::shared_ptr<Vodir3DAsyncReadData>& data)
{
    EndAsyncRead();
    CMetalCommandQueue* queue = device->GetCommandQueue();
    if (data == nullptr || queue == nullptr)
        return;
    asyncRead = data;
    const unsigned current = queue->GetFrameIndex();
    unsigned slot = current;
    // Searches the slots after the current frame index, wrapping around, for the first whose frame
    // id is at least the last write's command buffer. With 3 slots and current 1 the order is 2,
    // 0, 1, and if none qualifies the current slot is used.
    for (unsigned step = 1; step <= CMetalAsyncReadList::kSlotCount; ++step)
    {
        const unsigned candidate = (current + step) % CMetalAsyncReadList::kSlotCount;
        if (queue->GetFrameId(candidate) >= lastWrite.commandBufferId)
        {
            slot = candidate;
            break;
        }
    }
    queue->GetAsyncReadList().Link(*this, slot);
    // A write that has already completed lets the read finish at once.
    if (queue->GetCompletedCommandBufferId() >= lastWrite.commandBufferId)
        CompleteAsyncRead();
}

void CMetalResourceStorage::EndAsyncRead()
{
    asyncLink.Unlink();
    asyncRead.reset();
}

std::shared_ptr<Vodir3DAsyncReadData> CMetalResourceStorage::TakeAsyncRead()
{
    // Unlinking first keeps the frame list from holding a storage whose read has been handed off.
    asyncLink.Unlink();
    return std::move(asyncRead);
}

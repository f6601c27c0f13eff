#pragma once

#include "Core/Vodir3DHints.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Device/Vodir3DStateDesc.h"
#include "Metal/MetalTimePoint.h"
#include "MTLTypes.h"

#include <cstdint>
#include <memory>

class CMetalCommandQueue;
class CMetalDevice;
class CMetalResourceStorage;
class Vodir3DAsyncReadData;

// Node of one frame list of the queue's asynchronous reads; an unlinked node points at itself.
struct CMetalAsyncLink
{
    CMetalAsyncLink* prev = this;
    CMetalAsyncLink* next = this;
    CMetalResourceStorage* owner = nullptr;

    bool IsLinked() const { return next != this; }
    void Unlink()
    {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    void InsertBefore(CMetalAsyncLink& head)
    {
        Unlink();
        prev = head.prev;
        next = &head;
        head.prev->next = this;
        head.prev = this;
    }
};

// The Metal half of a texture's or buffer's storage: the resource options it was made with, the last GPU read
// and write as the command queue recorded them, the CPU's wait before a map and the asynchronous read-back.
class CMetalResourceStorage
{
  public:
    // Values of the storage-mode hint this class reads; the others let it choose.
    static constexpr uint32_t kStorageHintShared = 1;
    static constexpr uint32_t kStorageHintPrivate = 3;
    static constexpr uint32_t kStorageHintMemoryless = 4;

    explicit CMetalResourceStorage(CMetalDevice& device);
    CMetalResourceStorage(const CMetalResourceStorage&) = delete;
    CMetalResourceStorage& operator=(const CMetalResourceStorage&) = delete;

    static MTLResourceOptions ComputeMTLResourceOptions(const CMetalDevice& device, Vodir3D::ResourceType type,
                                                        uint32_t binding, uint32_t usage, uint32_t storageFlags,
                                                        bool untracked, bool isDepthStencil,
                                                        Vodir3DHints::MetalStorageModeHint hint,
                                                        Vodir3D::Format format);

    virtual void OnDeviceAccessChanged(Vodir3D::ShaderResourceAccess, MetalTimePoint) {}
    // Ends a pending read, keeps this one on the frame list that holds the last write, and completes it at
    // once when that write has already completed.
    virtual void BeginAsyncRead(const std::shared_ptr<Vodir3DAsyncReadData>& data);
    // Drops a pending read without completing it.
    virtual void EndAsyncRead();
    virtual void CompleteAsyncRead() {}

    // Waits for the GPU work a CPU map with `flags` conflicts with; false when the map must fail (do-not-wait
    // and busy, a timed-out wait, or private storage).
    bool PrepareForMap(CMetalCommandQueue& queue, uint32_t flags, uint64_t stagedWriteId);
    // Records a GPU write issued now in the queue's open command buffer.
    void MarkWrite(CMetalCommandQueue& queue);

    MTLStorageMode GetStorageMode() const
    {
        return MTLStorageMode((resourceOptions & MTLResourceStorageModeMask) >> MTLResourceStorageModeShift);
    }
    CMetalDevice& GetMetalDevice() const { return *device; }
    bool HasPendingAsyncRead() const { return asyncRead != nullptr; }

    CMetalDevice* device;
    MetalTimePoint lastRead;
    MetalTimePoint lastWrite;
    double lastAccessTime = 0.0;
    NSUInteger resourceOptions = 0;
    bool explicitlyTracked = false;
    std::shared_ptr<Vodir3DAsyncReadData> asyncRead;
    CMetalAsyncLink asyncLink;

  protected:
    ~CMetalResourceStorage() { asyncLink.Unlink(); }
    // Unlinks the storage and hands back the pending read (null when none).
    std::shared_ptr<Vodir3DAsyncReadData> TakeAsyncRead();
};

// Map flags of the layer (Vodir3D::BufferMap bits).
namespace MetalMap
{
constexpr uint32_t kDiscard = 0x1;
constexpr uint32_t kNoOverwrite = 0x2;
constexpr uint32_t kWrite = 0x4;
constexpr uint32_t kRead = 0x8;
constexpr uint32_t kDoNotWait = 0x10;
constexpr uint32_t kFuture = 0x80;
} // namespace MetalMap

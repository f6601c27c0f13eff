#pragma once

#include "Device/Vodir3DBuffer.h"
#include "Metal/CMetalDeviceBufferBacking.h"
#include "Metal/CMetalResourceStorage.h"
#include "MTLBuffer.h"
#include "NMutex.h"

#include <memory>

class CMetalDevice;

// A buffer of the Metal backend: either in process memory (host buffer) or in Metal buffers (device buffer).
class CMetalBuffer : public Vodir3DBuffer, public CMetalResourceStorage
{
  public:
    // A device or a host buffer holding `data` (zeros without); null for a size of 0 or when the memory
    // cannot be had. `forceDevice`: the command queue's own buffers.
    static std::unique_ptr<CMetalBuffer> Create(CMetalDevice& device, const Vodir3DBufferDesc& desc,
                                                const void* data, bool forceDevice, const NString& name);

    bool IsDeviceBuffer() const { return mIsDeviceBuffer; }
    std::unique_ptr<Vodir3DResourceView> CreateResourceView(const Vodir3DResourceViewDesc& desc) override;
    void BeginAsyncRead(const std::shared_ptr<Vodir3DAsyncReadData>& data) override
    {
        CMetalResourceStorage::BeginAsyncRead(data);
    }
    void EndAsyncRead() override { CMetalResourceStorage::EndAsyncRead(); }
    void CompleteAsyncRead() override;

  protected:
    CMetalBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, bool isDeviceBuffer);

  private:
    bool mIsDeviceBuffer;
};

// Contents in process memory; the draw paths hand them to the GPU as inline bytes.
class CMetalHostBuffer final : public CMetalBuffer
{
  public:
    CMetalHostBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, const void* data);
    ~CMetalHostBuffer() override;

    bool SupportsFutureMapping() const override { return false; }
    void ClearBufferData(Vodir3D::Format format, unsigned long first, unsigned long count, unsigned long elementSize,
                         const void* value) override;
    void* Map(uint32_t flags, unsigned long offset, unsigned long length) override;
    void Unmap() override {}
    void BufferSubData(unsigned long offset, unsigned long length, const void* data) override;
    void CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset, unsigned long destinationOffset,
                     unsigned long length) override;
    void CopyResource(Vodir3DBuffer& source) override;
    const void* GetBasePointer() const override { return mBytes.get(); }
    void* GetMutableBasePointer() override
    {
        mChangeCount++;
        return mBytes.get();
    }
    uint64_t GetChangeCount() const { return mChangeCount; }

  private:
    std::unique_ptr<uint8_t[]> mBytes;
    uint64_t mChangeCount = 0;
};

// Contents in Metal buffers, as a ring of instances so that a discarding write never waits for the GPU.
class CMetalDeviceBuffer final : public CMetalBuffer
{
  public:
    CMetalDeviceBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, const void* data, const NString& name);
    ~CMetalDeviceBuffer() override;

    // Whether construction got its memory.
    bool IsValid() const { return mBacking != nullptr; }

    void UpdateName() override;
    void ClearBufferData(Vodir3D::Format format, unsigned long first, unsigned long count, unsigned long elementSize,
                         const void* value) override;
    void* Map(uint32_t flags, unsigned long offset, unsigned long length) override;
    void Unmap() override { mMapFlags = 0; }
    void BufferSubData(unsigned long offset, unsigned long length, const void* data) override;
    void CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset, unsigned long destinationOffset,
                     unsigned long length) override;
    void CopyResource(Vodir3DBuffer& source) override;
    void AdvanceToFutureInstance() override;
    unsigned GetInstanceCount() const override { return mBacking ? mBacking->GetInstanceCount() : 0; }

    // Picks the instance a map recorded now will use when replayed; false when there is none idle.
    bool FutureMap(uint32_t flags, uint32_t& index);
    void AllocateAndAdvanceToNextInstance();
    void AllocateMoreInstances(bool inPlace);

    MTLBuffer GetCurrentMTLBuffer() const { return mBacking->GetBuffer(mCurrentInstance); }
    uint64_t GetInstanceOffset() const { return mInstanceOffset; }
    uint32_t GetCurrentInstance() const { return mCurrentInstance; }
    uint64_t GetAllocatedSize() const { return mAllocatedSize; }
    uint64_t GetMappedOffset() const { return mMappedOffset; }
    uint64_t GetMappedLength() const { return mMappedLength; }
    const CMetalDeviceBufferBacking& GetBacking() const { return *mBacking; }
    void SetLastStagedUpload(uint64_t id) { mLastStagedUpload = id; }
    uint64_t GetLastStagedUpload() const { return mLastStagedUpload; }

  private:
    void StoreCurrentTimes();
    void LoadCurrent();
    // Blit-encoder copy (or fill) with the accesses recorded.
    void BlitCopy(CMetalDeviceBuffer* source, uint64_t sourceOffset, uint64_t destinationOffset, uint64_t length,
                  uint8_t fill);
    bool IsBusy(uint64_t done) const
    {
        return lastRead.commandBufferId > done || lastWrite.commandBufferId > done;
    }

    std::unique_ptr<CMetalDeviceBufferBacking> mBacking;
    uint64_t mLastStagedUpload = 0;
    uint64_t mMappedLength = 0;
    uint64_t mMappedOffset = 0;
    uint64_t mAllocatedSize = 0;
    bool mNeedsMoreInstances = false;
    uint32_t mMapFlags = 0;
    uint32_t mFutureInstance = 0;
    NMutex mMutex{3000};
};

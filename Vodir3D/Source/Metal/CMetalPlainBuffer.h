#pragma once

#include "Device/Vodir3DBuffer.h"
#include "MTLBuffer.h"

class CMetalDevice;

// A device buffer in shared memory with one instance: what the command queue's staging ring and visibility
// results live in. Copies into it go through the queue's blit pass.
class CMetalPlainBuffer final : public Vodir3DBuffer
{
  public:
    CMetalPlainBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc, const void* initialData,
                      const NString& name);
    ~CMetalPlainBuffer() override;

    void ClearBufferData(Vodir3D::Format, unsigned long, unsigned long, unsigned long, const void*) override
    {
    }
    void* Map(uint32_t map, unsigned long offset, unsigned long size) override;
    void Unmap() override {}
    void BufferSubData(unsigned long offset, unsigned long size, const void* data) override;
    void CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset, unsigned long destinationOffset,
                     unsigned long size) override;
    void CopyResource(Vodir3DBuffer& source) override;
    const void* GetBasePointer() const override { return mBuffer->contents(); }
    void* GetMutableBasePointer() override { return mBuffer->contents(); }

    MTLBuffer GetCurrentMTLBuffer() const { return mBuffer; }
    uint64_t GetMappedOffset() const { return mMappedOffset; }

  private:
    CMetalDevice& mMetalDevice;
    MTLStrong<MTLBuffer> mBuffer;
    uint64_t mMappedOffset = 0;
};

/*
 * Wraps one shared-storage Metal buffer: CPU writes go straight to its contents, while
 * buffer-to-buffer copies are queued on the device command queue's blit encoder instead of
 * happening at once.
 */
#include "Metal/CMetalPlainBuffer.h"

#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"

#include <cstring>

CMetalPlainBuffer::CMetalPlainBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc,
                                     const void* initialData, const NString& name)
    : Vodir3DBuffer(device, desc), mMetalDevice(device)
{
    // A zero size still requests one byte so the buffer object exists; the initial copy uses
    // desc.size, so in that case nothing is copied.
    const NSUInteger length = desc.size != 0 ? desc.size : 1;
    mBuffer = MTLStrong<MTLBuffer>::Adopt(
        device.GetMTLDevice().newBufferWithLength(length, MTLResourceStorageModeShared));
    if (mBuffer && initialData != nullptr)
        std::memcpy(mBuffer->contents(), initialData, size_t(desc.size));
    SetName(name);
}

CMetalPlainBuffer::~CMetalPlainBuffer() = default;

void* CMetalPlainBuffer::Map(uint32_t, unsigned long offset, unsigned long)
{
    // The map flags and size are not used. An offset equal to the size is accepted and yields the
    // end pointer.
    if (!mBuffer || offset > GetSize())
        return nullptr;
    mMappedOffset = offset;
    return static_cast<uint8_t*>(mBuffer->contents()) + offset;
}

void CMetalPlainBuffer::BufferSubData(unsigned long offset, unsigned long size, const void* data)
{
    // The check is written as offset <= size, then size <= GetSize() - offset, so a large offset
    // plus size cannot wrap around and pass.
    if (mBuffer && offset <= GetSize() && size <= GetSize() - offset)
        std::memcpy(static_cast<uint8_t*>(mBuffer->contents()) + offset, data, size);
}

void CMetalPlainBuffer::CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset,
                                    unsigned long destinationOffset, unsigned long size)
{
    auto* plain = dynamic_cast<CMetalPlainBuffer*>(&source);
    CMetalCommandQueue* queue = mMetalDevice.GetCommandQueue();
    if (plain == nullptr || queue == nullptr || size == 0)
        return;
    queue->GetBlitEncoder()->CopyFromBufferToBuffer(plain->GetCurrentMTLBuffer(), sourceOffset, mBuffer,
                                                    destinationOffset, size);
}

void CMetalPlainBuffer::CopyResource(Vodir3DBuffer& source)
{
    // Copies as many bytes as both buffers hold; for example, sizes 256 and 100 give a 100-byte
    // copy.
    CopySubData(source, 0, 0, std::min(GetSize(), source.GetSize()));
}

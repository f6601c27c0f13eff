/*
 * An index buffer object over one 3D-device buffer made and mapped through the shared buffer
 * steps. Buffers with a nonzero object usage hold a device reference for their lifetime.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferCommon.h"

TvnDirect3DIndexBuffer::TvnDirect3DIndexBuffer(TvnDirect3DDevice& device, uint32_t length, uint32_t usage,
                                               Vodir3D::Index indexFormat, uint32_t objectUsage)
    : mDevice(device), mObjectUsage(objectUsage), mIndexFormat(indexFormat)
{
    // The destructor releases under the same test, so the count stays balanced as long as
    // mObjectUsage is not changed after construction.
    if (mObjectUsage != 0)
        mDevice.AddRef();
    mBuffer = TvnDirect3DBufferCommon::Create(mDevice, true, length, usage, objectUsage);
}

TvnDirect3DIndexBuffer::~TvnDirect3DIndexBuffer()
{
    // The device is told before the buffer is released, while this object is still whole.
    mDevice.IndexBufferIsBeingDestroyed(this);
    TvnDirect3DBufferCommon::Destroy(mDevice, mBuffer);
    if (mObjectUsage != 0)
        mDevice.Release();
}

unsigned long TvnDirect3DIndexBuffer::GetSize() const
{
    // A failed creation leaves mBuffer null: the size then reads 0, and locking and unlocking
    // return null and false through the shared checks.
    return mBuffer ? (unsigned long)mBuffer->GetSize() : 0;
}

void* TvnDirect3DIndexBuffer::LockBuffer(uint32_t offset, uint32_t size, uint32_t flags)
{
    return TvnDirect3DBufferCommon::Map(mDevice, mBuffer.get(), offset, size, flags, mObjectUsage);
}

bool TvnDirect3DIndexBuffer::UnlockBuffer()
{
    return TvnDirect3DBufferCommon::Unmap(mDevice, mBuffer.get());
}

/*
 * Wraps one 3D-device buffer as a Direct3D vertex buffer. Creation, mapping, unmapping and
 * destruction all go through TvnDirect3DBufferCommon.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferCommon.h"

TvnDirect3DVertexBuffer::TvnDirect3DVertexBuffer(TvnDirect3DDevice& device, uint32_t length, uint32_t usage,
                                                 uint32_t objectUsage)
    : mDevice(device), mObjectUsage(objectUsage)
{
    if (mObjectUsage != 0)
        mDevice.AddRef();
    mBuffer = TvnDirect3DBufferCommon::Create(mDevice, false, length, usage, objectUsage);
    // Engine hint 2, if it is on, is switched off whenever a vertex buffer is created.
    if (TvnSystem::IsEngineHintOn(2))
        TvnSystem::SetEngineHints(2, false);
}

// The order matters. The foreign cores and the owning device drop the buffer first, then the
// 3D-device buffer is destroyed, and the device reference goes last, so the device is still alive
// during Destroy.
TvnDirect3DVertexBuffer::~TvnDirect3DVertexBuffer()
{
    // As a texture does: the other cores that draw from the buffer first, each under its slot lock.
    mForeignBindings.ObjectEnds([this](TvnDirect3DDevice& core)
                                { core.ForeignVertexBufferIsBeingDestroyed(this); });
    mDevice.VertexBufferIsBeingDestroyed(this);
    TvnDirect3DBufferCommon::Destroy(mDevice, mBuffer);
    if (mObjectUsage != 0)
        mDevice.Release();
}

unsigned long TvnDirect3DVertexBuffer::GetSize() const
{
    // A buffer whose creation gave nothing reports size 0.
    return mBuffer ? (unsigned long)mBuffer->GetSize() : 0;
}

void* TvnDirect3DVertexBuffer::LockBuffer(uint32_t offset, uint32_t size, uint32_t flags)
{
    return TvnDirect3DBufferCommon::Map(mDevice, mBuffer.get(), offset, size, flags, mObjectUsage);
}

bool TvnDirect3DVertexBuffer::UnlockBuffer()
{
    return TvnDirect3DBufferCommon::Unmap(mDevice, mBuffer.get());
}

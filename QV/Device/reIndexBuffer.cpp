/*
 * Wraps a range of a 16-bit Direct3D index buffer. Every wrapper holds its own reference, taken in
 * Set and dropped in Free or the destructor. A managing list is told through DestroyIb when the
 * range is freed. Activation goes through one device shared by all wrappers, set by SetDevice.
 */
#include "reIndexBuffer.h"

#include "reDX9Error.h"
#include "reVertexBuffer.h"

namespace QV
{
namespace
{
IDirect3DDevice9* s_pIBActivationDevice = nullptr;
}

void IndexBuffer::SetDevice(IDirect3DDevice9* device)
{
    s_pIBActivationDevice = device;
}

// The manager is not copied, so a copy never calls back into the original's list.
IndexBuffer::IndexBuffer(const IndexBuffer& other)
{
    Set(other.m_pBuffer, other.m_uOffset, other.m_uCount);
}

IndexBuffer& IndexBuffer::operator=(const IndexBuffer& other)
{
    if (this != &other)
        Set(other.m_pBuffer, other.m_uOffset, other.m_uCount);
    return *this;
}

IndexBuffer::~IndexBuffer()
{
    Free();
}

void IndexBuffer::Set(IDirect3DIndexBuffer9* buffer, unsigned offset, unsigned count)
{
    // The new buffer is referenced before the old one is released, so setting the same buffer
    // again never drops its count to zero.
    if (buffer != nullptr)
        buffer->AddRef();
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    m_pBuffer = buffer;
    m_uOffset = offset;
    m_uCount = count;
    m_bDynamic = false;
    if (buffer == nullptr)
    {
        // An offset of all ones with a count of 0 marks an empty range.
        m_uOffset = 0xFFFFFFFFu;
        m_uCount = 0;
        return;
    }
    D3DINDEXBUFFER_DESC desc{};
    // If the description cannot be read, the range counts as not dynamic.
    if (buffer->GetDesc(&desc) >= 0)
        m_bDynamic = (desc.Usage & D3DUSAGE_DYNAMIC) != 0;
}

void IndexBuffer::Free()
{
    if (IIBManager* manager = m_pManager)
    {
        // The manager is cleared before the callback, so a manager that calls Free on this range
        // does not call DestroyIb again.
        m_pManager = nullptr;
        manager->DestroyIb(*this);
    }
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    m_uOffset = 0xFFFFFFFFu;
    m_uCount = 0;
    m_bDynamic = false;
}

void IndexBuffer::Activate() const
{
    // Without a device set, nothing is bound.
    if (s_pIBActivationDevice == nullptr)
        return;
    const HRESULT result = s_pIBActivationDevice->SetIndices(m_pBuffer);
    if (result < 0)
        DX9Error(result, "IndexBuffer activation failed");
}

void* IndexBuffer::Lock(unsigned first, unsigned count, LockFlags flags)
{
    if (m_pBuffer == nullptr)
        return nullptr;
    void* data = nullptr;
    // The offset is in bytes and each index takes 2. At offset 64, first 10 and count 6, the lock
    // covers 12 bytes starting at byte 84. The lock flags also depend on whether the buffer is
    // dynamic.
    const HRESULT result = m_pBuffer->Lock(m_uOffset + first * 2, count * 2, &data, BufferLockFlags(flags, m_bDynamic));
    if (result < 0 || data == nullptr)
    {
        // A lock that succeeds but returns no data is reported with its result too.
        DX9Error(result, "IndexBuffer lock failed");
        return nullptr;
    }
    return data;
}

void IndexBuffer::Unlock()
{
    if (m_pBuffer == nullptr)
        return;
    const HRESULT result = m_pBuffer->Unlock();
    if (result < 0)
        DX9Error(result, "IndexBuffer unlock failed");
}

} // namespace QV

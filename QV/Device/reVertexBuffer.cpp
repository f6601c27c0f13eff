/*
 * Wraps a reference-counted range of a Direct3D 9 vertex buffer. Set and Free manage that
 * reference and reset the range fields, and copies share the buffer by taking their own reference.
 * Activate binds the range to a stream through the device stored by the static SetDevice. Lock
 * maps the whole buffer with flags from BufferLockFlags and returns a pointer moved forward to the
 * requested vertex; each successful Lock needs a matching Unlock.
 */
#include "reVertexBuffer.h"

#include "reDX9Error.h"

namespace QV
{
namespace
{
// Shared by every wrapper; while it is null, Activate returns without binding anything.
IDirect3DDevice9* s_pVBActivationDevice = nullptr;
}

// Static buffers always get no flags, since Direct3D 9 accepts discard and no-overwrite only on
// dynamic buffers.
DWORD BufferLockFlags(LockFlags flags, bool dynamic)
{
    if (!dynamic)
        return 0;
    if (flags == LockNoOverwrite)
        return D3DLOCK_NOOVERWRITE;
    if (flags == LockDiscard)
        return D3DLOCK_DISCARD;
    return 0;
}

void VertexBuffer::SetDevice(IDirect3DDevice9* device)
{
    s_pVBActivationDevice = device;
}

// The copy takes its own reference to the same buffer and keeps the debug name, but starts with no
// manager, so destroying the copy never calls DestroyVb.
VertexBuffer::VertexBuffer(const VertexBuffer& other) : m_pDebugName(other.m_pDebugName)
{
    Set(other.m_pBuffer, other.m_uOffset, other.m_uCount, other.m_uStride);
}

VertexBuffer& VertexBuffer::operator=(const VertexBuffer& other)
{
    // The target keeps its own debug name and manager; only the buffer reference and range are
    // replaced.
    if (this != &other)
        Set(other.m_pBuffer, other.m_uOffset, other.m_uCount, other.m_uStride);
    return *this;
}

VertexBuffer::~VertexBuffer()
{
    Free();
}

void VertexBuffer::Set(IDirect3DVertexBuffer9* buffer, unsigned offset, unsigned count, unsigned stride)
{
    if (buffer != nullptr)
        buffer->AddRef(); // before dropping ours: the two may be the same buffer
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    // The empty state uses the same offset value as a newly built wrapper.
    m_uOffset = 0xFFFFFFFFu;
    m_uCount = 0;
    m_uStride = 0;
    m_bDynamic = false;
    if (buffer == nullptr)
        return;
    m_pBuffer = buffer;
    m_uOffset = offset;
    m_uCount = count;
    m_uStride = stride;
    D3DVERTEXBUFFER_DESC desc{};
    // Whether the buffer is dynamic comes from its usage; if GetDesc fails the range counts as
    // static and Lock passes no flags.
    if (buffer->GetDesc(&desc) >= 0)
        m_bDynamic = (desc.Usage & D3DUSAGE_DYNAMIC) != 0;
}

void VertexBuffer::Free()
{
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    m_uOffset = 0xFFFFFFFFu;
    m_uCount = 0;
    m_uStride = 0;
    m_bDynamic = false;
    // The manager is cleared before DestroyVb, so a Free reached again from inside the manager
    // does not notify it a second time.
    if (IVBManager* manager = m_pManager)
    {
        m_pManager = nullptr;
        manager->DestroyVb(*this);
    }
}

void VertexBuffer::Activate(unsigned stream, unsigned firstVertex, bool useOffset, unsigned strideOverride) const
{
    if (s_pVBActivationDevice == nullptr)
        return;
    // With useOffset the byte offset is the range offset plus stride times firstVertex: offset
    // 256, stride 32, firstVertex 4 gives 384. Without it the stream starts at byte 0 of the
    // buffer. A nonzero strideOverride replaces the stored stride.
    const HRESULT result = s_pVBActivationDevice->SetStreamSource(
        stream, m_pBuffer, useOffset ? m_uOffset + m_uStride * firstVertex : 0,
        strideOverride != 0 ? strideOverride : m_uStride);
    if (result < 0)
        DX9Error(result, "VertexBuffer activation failed");
}

void* VertexBuffer::Lock(unsigned first, unsigned, LockFlags flags)
{
    if (m_pBuffer == nullptr)
        return nullptr;
    void* data = nullptr;
    // Offset and size 0 lock the whole buffer, so the count argument is unused and the vertex
    // address is computed below.
    const HRESULT result = m_pBuffer->Lock(0, 0, &data, BufferLockFlags(flags, m_bDynamic));
    if (result < 0 || data == nullptr)
    {
        DX9Error(result, "VertexBuffer lock failed");
        return nullptr;
    }
    return static_cast<uint8_t*>(data) + m_uOffset + size_t(first) * m_uStride;
}

void VertexBuffer::Unlock()
{
    if (m_pBuffer == nullptr)
        return;
    const HRESULT result = m_pBuffer->Unlock();
    if (result < 0)
        DX9Error(result, "VertexBuffer unlock failed");
}

} // namespace QV

#pragma once

// A range of a shared Direct3D vertex buffer: the buffer (one reference per wrapper), a byte offset and a
// vertex count and stride.

#include <d3d9.h>

#include "qvForward.h"
#include "reLockFlags.h"

#include <cstdint>

namespace QV
{

class IVBManager
{
  public:
    virtual void DestroyVb(const VertexBuffer& buffer) = 0;
    virtual ~IVBManager() = default;
};

class VertexBuffer
{
  public:
    explicit VertexBuffer(const char* debugName = nullptr) : m_pDebugName(debugName) {}
    VertexBuffer(const VertexBuffer& other);
    VertexBuffer& operator=(const VertexBuffer& other);
    virtual ~VertexBuffer();

    void Set(IDirect3DVertexBuffer9* buffer, unsigned offset, unsigned count, unsigned stride);
    void Free();
    void SetManager(IVBManager* manager) { m_pManager = manager; }
    void SetDebugName(const char* name) { m_pDebugName = name; }

    void Activate(unsigned stream, unsigned firstVertex, bool useOffset, unsigned strideOverride) const;
    void Deactivate(unsigned) const {}
    // The address of vertex `first` of the range; null on failure.
    void* Lock(unsigned first, unsigned count, LockFlags flags);
    void Unlock();
    bool IsBusy() const { return false; }

    static void SetDevice(IDirect3DDevice9* device);

    IDirect3DVertexBuffer9* GetBuffer() const { return m_pBuffer; }
    IVBManager* GetManager() const { return m_pManager; }
    uint32_t GetOffset() const { return m_uOffset; }
    uint32_t GetCount() const { return m_uCount; }
    uint32_t GetStride() const { return m_uStride; }
    bool IsDynamic() const { return m_bDynamic; }
    const char* GetDebugName() const { return m_pDebugName; }

  private:
    IVBManager* m_pManager = nullptr;
    IDirect3DVertexBuffer9* m_pBuffer = nullptr;
    uint32_t m_uOffset = 0xFFFFFFFFu;
    uint32_t m_uCount = 0;
    uint32_t m_uStride = 0;
    bool m_bDynamic = false;
    const char* m_pDebugName = nullptr;
};

// Lock flags of a buffer: the mode's flags on a dynamic buffer, none otherwise.
DWORD BufferLockFlags(LockFlags flags, bool dynamic);

} // namespace QV

#pragma once

// A range of a shared 16-bit Direct3D index buffer: the buffer (one reference per wrapper), a byte offset and an
// index count.

#include <d3d9.h>

#include "qvForward.h"
#include "reLockFlags.h"

#include <cstdint>

namespace QV
{

class IIBManager
{
  public:
    virtual void DestroyIb(const IndexBuffer& buffer) = 0;
    virtual ~IIBManager() = default;
};

class IndexBuffer
{
  public:
    IndexBuffer() = default;
    IndexBuffer(const IndexBuffer& other);
    IndexBuffer& operator=(const IndexBuffer& other);
    virtual ~IndexBuffer();

    void Set(IDirect3DIndexBuffer9* buffer, unsigned offset, unsigned count);
    void Free();
    void SetManager(IIBManager* manager) { m_pManager = manager; }

    void Activate() const;
    void Deactivate() const {}
    // The address of index `first` of the range; null on failure.
    void* Lock(unsigned first, unsigned count, LockFlags flags);
    void Unlock();
    bool IsBusy() const { return false; }

    static void SetDevice(IDirect3DDevice9* device);

    IDirect3DIndexBuffer9* GetBuffer() const { return m_pBuffer; }
    IIBManager* GetManager() const { return m_pManager; }
    uint32_t GetOffset() const { return m_uOffset; }
    uint32_t GetCount() const { return m_uCount; }
    bool IsDynamic() const { return m_bDynamic; }

  private:
    IIBManager* m_pManager = nullptr;
    IDirect3DIndexBuffer9* m_pBuffer = nullptr;
    uint32_t m_uOffset = 0xFFFFFFFFu;
    uint32_t m_uCount = 0;
    bool m_bDynamic = false;
};

} // namespace QV

#pragma once

// Per-frame vertex ranges bumped off one buffer; the stack empties only when its last range is destroyed and is
// recreated in the second pass of a device reset.

#include "reDeviceLostRestorer.h"
#include "reVertexBuffer.h"

#include <vector>

namespace QV
{

class IDynVbStack : public IVBManager
{
  public:
    virtual bool CreateVb(VertexBuffer& range, unsigned count, unsigned stride) = 0;
    virtual VertexBuffer* GetVertexBuffer() = 0;
    virtual unsigned GetNumBuffers() = 0;
    virtual unsigned GetTotalBytes() = 0;
    virtual unsigned GetFreeBytes() = 0;
};

class DynVBStack final : public DeviceLostRestorer, public IDynVbStack
{
  public:
    DynVBStack();
    ~DynVBStack() override;

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;
    bool CreateVb(VertexBuffer& range, unsigned count, unsigned stride) override;
    VertexBuffer* GetVertexBuffer() override { return &m_buffer; }
    void DestroyVb(const VertexBuffer& range) override;
    unsigned GetTotalBytes() override;
    unsigned GetFreeBytes() override;
    unsigned GetNumBuffers() override { return m_uRanges; }

  private:
    VertexBuffer m_buffer{"DynVBStack"};
    uint32_t m_uRanges = 0;
    uint32_t m_uUsed = 0;
    uint32_t m_uSavedCount = 0;
    uint32_t m_uSavedStride = 0;
    std::vector<VertexBuffer*> m_handedOut;
};

// The stack with its buffer of count vertices of stride bytes; null when the buffer cannot be made.
IDynVbStack* CreateDynVBStack(unsigned count, unsigned stride);

} // namespace QV

/*
 * A bump allocator over one vertex buffer. CreateVb hands out consecutive byte ranges and records
 * every handed-out range with this stack as its manager. The offset goes back to 0 only when the
 * last range is destroyed or when the device resources are cleared. A device reset frees every
 * range and the buffer, then rebuilds the buffer in the second pass from the saved count and
 * stride.
 */
#include "reDynVBStack.h"

#include "reEngineLink.h"

#include <algorithm>

namespace QV
{

DynVBStack::DynVBStack() : DeviceLostRestorer(RestorePass2)
{
    // Space for 1024 ranges is reserved up front.
    m_handedOut.reserve(1024);
}

DynVBStack::~DynVBStack()
{
    // The handed-out ranges must not call back into a dead stack.
    const std::vector<VertexBuffer*> ranges = m_handedOut;
    for (VertexBuffer* range : ranges)
        range->SetManager(nullptr);
    m_handedOut.clear();
}

unsigned DynVBStack::GetTotalBytes()
{
    return m_buffer.GetCount() * m_buffer.GetStride();
}

unsigned DynVBStack::GetFreeBytes()
{
    return GetTotalBytes() - m_uUsed;
}

bool DynVBStack::CreateVb(VertexBuffer& range, unsigned count, unsigned stride)
{
    // Freeing first returns a range this stack already manages, through DestroyVb, before it is
    // reused.
    range.Free();
    const uint64_t bytes = uint64_t(count) * stride;
    if (m_buffer.GetBuffer() == nullptr || bytes > GetFreeBytes())
        return false;
    // The offset is in bytes: the stack's fill level before this request.
    range.Set(m_buffer.GetBuffer(), m_uUsed, count, stride);
    range.SetManager(this);
    m_handedOut.push_back(&range);
    ++m_uRanges;
    m_uUsed += uint32_t(bytes);
    return true;
}

// Ranges that are not in the list are ignored. Removal swaps in the last entry, so the list's
// order is not kept.
void DynVBStack::DestroyVb(const VertexBuffer& range)
{
    auto it = std::find(m_handedOut.begin(), m_handedOut.end(), &range);
    if (it == m_handedOut.end())
        return;
    *it = m_handedOut.back();
    m_handedOut.pop_back();
    --m_uRanges;
    // Space is reclaimed only when no range is left; destroying anything short of the last range
    // frees no bytes.
    if (m_handedOut.empty())
        m_uUsed = 0;
}

void DynVBStack::ClearDevResources()
{
    if (m_buffer.GetBuffer() == nullptr)
        return;
    // The shape is saved for RestoreDevResources. With no buffer the method returns early and the
    // previous shape stays.
    m_uSavedCount = m_buffer.GetCount();
    m_uSavedStride = m_buffer.GetStride();
    const std::vector<VertexBuffer*> ranges = m_handedOut;
    m_handedOut.clear();
    for (VertexBuffer* range : ranges)
    {
        // The manager is cleared before Free so that Free does not call DestroyVb while the list
        // is being emptied.
        range->SetManager(nullptr);
        range->Free();
    }
    m_uRanges = 0;
    m_uUsed = 0;
    m_buffer.Free();
}

// The pass argument is ignored, since the stack registers for pass 2 only.
bool DynVBStack::RestoreDevResources(unsigned)
{
    m_uRanges = 0;
    m_uUsed = 0;
    return GetEngineLink().CreateVertexBuffer(m_buffer, int(m_uSavedCount), int(m_uSavedStride), D3DUSAGE_WRITEONLY,
                                              D3DPOOL_MANAGED, __FILE__, __LINE__);
}

IDynVbStack* CreateDynVBStack(unsigned count, unsigned stride)
{
    auto* stack = new DynVBStack();
    if (!GetEngineLink().CreateVertexBuffer(*stack->GetVertexBuffer(), int(count), int(stride),
                                            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__,
                                            __LINE__))
    {
        // Deleting also unregisters the stack from the device through the base destructor.
        delete stack;
        return nullptr;
    }
    return stack;
}

} // namespace QV

/*
 * Drives an occlusion query through the device's command queue. Begin registers the query as
 * active and End deactivates it; the queue later sums the query's visibility slots into total and
 * calls SetDataReady. Every step first checks LiveQueue, so with no live device or Metal queue the
 * query does no queue work and GetData returns 0. Non-occlusion types skip all queue work.
 */
#include "Metal/CMetalCountingQuery.h"

#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"

#include <cstring>

CMetalCountingQuery::CMetalCountingQuery(CMetalDevice& device, Vodir3D::QueryType type)
    : Vodir3DQuery(device, type), mDevice(&device)
{
}

namespace
{
// A device without a Metal queue (capabilities only) or that is gone counts nothing.
CMetalCommandQueue* LiveQueue(const Vodir3DResource& query, CMetalDevice& device)
{
    if (!query.IsDeviceAlive())
        return nullptr;
    CMetalCommandQueue* queue = device.GetCommandQueue();
    return queue != nullptr && queue->GetMTLCommandQueue() ? queue : nullptr;
}
} // namespace

CMetalCountingQuery::~CMetalCountingQuery()
{
    // A live occlusion query is removed from the queue when destroyed.
    if (CMetalCommandQueue* queue = LiveQueue(*this, *mDevice); queue != nullptr && IsOcclusion())
    {
        mDevice->SetDirtyState(0x20);
        queue->RemoveOcclusionQuery(*this);
    }
}

void CMetalCountingQuery::Begin()
{
    // Read before the slots are reset below, because the active test needs their old values.
    CMetalCommandQueue* live = LiveQueue(*this, *mDevice);
    // Begun again while active: it leaves the active count before it joins again.
    if (live != nullptr && IsOcclusion() && firstSlot != ~uint64_t(0) && endSlot == ~uint64_t(0))
        live->DeactivateOcclusionQuery(*this);
    firstSlot = ~uint64_t(0);
    endSlot = ~uint64_t(0);
    total = 0;
    ready = false;
    mAsyncTarget.reset();
    CMetalCommandQueue* queue = LiveQueue(*this, *mDevice);
    if (!IsOcclusion() || queue == nullptr)
        return;
    mDevice->SetDirtyState(0x20);
    queue->ActivateOcclusionQuery(*this);
}

void CMetalCountingQuery::End(const std::shared_ptr<Vodir3DAsyncQueryData>&)
{
    CMetalCommandQueue* queue = LiveQueue(*this, *mDevice);
    // Only an active query ends: a second End must not lower the queue's active count again.
    if (!IsOcclusion() || queue == nullptr || firstSlot == ~uint64_t(0) || endSlot != ~uint64_t(0))
        return;
    mDevice->SetDirtyState(0x20);
    queue->DeactivateOcclusionQuery(*this);
}

uint32_t CMetalCountingQuery::GetData(void* out, unsigned long size, uint32_t flags)
{
    if (!IsOcclusion())
        return 0;
    if (!ready)
    {
        CMetalCommandQueue* queue = LiveQueue(*this, *mDevice);
        // When the result is not yet ready, the queue is asked to gather it using the caller's
        // flags; failure returns 0 bytes.
        if (queue == nullptr || !queue->GetDataForOcclusionQuery(*this, flags))
            return 0;
    }
    if (out != nullptr && size >= 8)
        std::memcpy(out, &total, 8);
    // 8 is returned even when nothing is copied because out is null or smaller than 8 bytes.
    return 8;
}

void CMetalCountingQuery::BeginGetDataAsync(const std::shared_ptr<Vodir3DAsyncQueryData>& target)
{
    mAsyncTarget = target;
}

void CMetalCountingQuery::SetDataReady()
{
    ready = true;
    // An async target set by BeginGetDataAsync receives the 8-byte total; Begin clears that
    // target.
    if (mAsyncTarget)
        mAsyncTarget->SetData(&total, 8);
}

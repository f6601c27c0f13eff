#include "Metal/CMetalCountingQuery.h"

#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"

#include <cstring>

CMetalCountingQuery::CMetalCountingQuery(CMetalDevice& device, Vodir3D::QueryType type)
    : Vodir3DQuery(device, type), mDevice(&device)
{
}

CMetalCountingQuery::~CMetalCountingQuery()
{
    if (IsOcclusion() && IsDeviceAlive() && mDevice->GetCommandQueue() != nullptr)
    {
        mDevice->SetDirtyState(0x20);
        mDevice->GetCommandQueue()->RemoveOcclusionQuery(*this);
    }
}

void CMetalCountingQuery::Begin()
{
    firstSlot = ~uint64_t(0);
    endSlot = ~uint64_t(0);
    total = 0;
    ready = false;
    mAsyncTarget.reset();
    if (!IsOcclusion() || mDevice->GetCommandQueue() == nullptr)
        return;
    mDevice->SetDirtyState(0x20);
    mDevice->GetCommandQueue()->ActivateOcclusionQuery(*this);
}

void CMetalCountingQuery::End(const std::shared_ptr<Vodir3DAsyncQueryData>&)
{
    if (!IsOcclusion() || mDevice->GetCommandQueue() == nullptr)
        return;
    mDevice->SetDirtyState(0x20);
    mDevice->GetCommandQueue()->DeactivateOcclusionQuery(*this);
}

uint32_t CMetalCountingQuery::GetData(void* out, unsigned long size, uint32_t flags)
{
    if (!IsOcclusion())
        return 0;
    if (!ready && (mDevice->GetCommandQueue() == nullptr ||
                   !mDevice->GetCommandQueue()->GetDataForOcclusionQuery(*this, flags)))
        return 0;
    if (out != nullptr && size >= 8)
        std::memcpy(out, &total, 8);
    return 8;
}

void CMetalCountingQuery::BeginGetDataAsync(const std::shared_ptr<Vodir3DAsyncQueryData>& target)
{
    mAsyncTarget = target;
}

void CMetalCountingQuery::SetDataReady()
{
    ready = true;
    if (mAsyncTarget)
        mAsyncTarget->SetData(&total, 8);
}

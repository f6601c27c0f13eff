/*
 * Implements event and timestamp queries on a Metal command queue by tying each query to the id of
 * the command buffer current when it ends. Event queries compare that id with the queue's
 * completed id. Timestamp queries join a shared, mutex-guarded registry keyed by queue and buffer
 * id. A completion callback for that buffer stamps every query in the list at once and pushes the
 * value to any async target. GetData can flush or wait on the buffer before answering.
 */
#include "Metal/CMetalTimeQuery.h"

#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "NTimeUtilities.h"

#include <algorithm>
#include <cstring>

// Each key maps to the queries still waiting for that command buffer to complete. An entry is
// removed only when its buffer is stamped.
std::unordered_map<CMetalTimeQuery::RegistryKey, std::vector<CMetalTimeQuery::TimestampQueryCallbackData>,
                   CMetalTimeQuery::RegistryKeyHash>
    CMetalTimeQuery::sActiveTimestampQueries;
NMutex CMetalTimeQuery::sActiveTimestampQueriesMutex(3000);

namespace
{
constexpr uint32_t kEvent = 1;
constexpr uint32_t kTimestamp = 4;
constexpr uint32_t kTimestampFrequency = 5;
} // namespace

CMetalTimeQuery::CMetalTimeQuery(CMetalDevice& device, Vodir3D::QueryType type)
    : Vodir3DQuery(device, type), mDevice(&device)
{
}

CMetalTimeQuery::~CMetalTimeQuery()
{
    // A pending stamp must not reach a query that is gone.
    Unregister();
}

CMetalCommandQueue* CMetalTimeQuery::GetQueue() const
{
    // A device without a Metal queue (capabilities only) or that is gone answers nothing.
    if (!IsDeviceAlive())
        return nullptr;
    CMetalCommandQueue* queue = mDevice->GetCommandQueue();
    return queue != nullptr && queue->GetMTLCommandQueue() ? queue : nullptr;
}

// The lookup uses the queue stored at registration, not the current one. After a stamp clears
// mRegisteredQueue, the key no longer matches and nothing is removed.
void CMetalTimeQuery::Unregister()
{
    StNMutex lock(sActiveTimestampQueriesMutex);
    auto it = sActiveTimestampQueries.find(RegistryKey{mRegisteredQueue, mCommandBufferId});
    if (it == sActiveTimestampQueries.end())
        return;
    // Only this query's entries are dropped; other queries on the same buffer keep their place.
    std::erase_if(it->second, [this](const TimestampQueryCallbackData& data) { return data.query == this; });
    mRegisteredQueue = nullptr;
}

// Byte count that GetData writes for each type; other types report zero.
uint32_t CMetalTimeQuery::GetDataSize()
{
    switch (uint32_t(GetType()))
    {
    case kEvent: return 1;
    case kTimestamp: return 8;
    case kTimestampFrequency: return 1;
    default: return 0;
    }
}

double CMetalTimeQuery::GetTimestamp() const
{
    StNMutex lock(sActiveTimestampQueriesMutex);
    return mTimestamp;
}

// The target is kept for every type so BeginGetDataAsync can use it later.
void CMetalTimeQuery::End(const std::shared_ptr<Vodir3DAsyncQueryData>& target)
{
    mAsyncTarget = target;
    CMetalCommandQueue* queue = GetQueue();
    if (queue == nullptr)
        return;
    const uint32_t type = uint32_t(GetType());
    if (type == kEvent)
    {
        mCommandBufferId = queue->GetCurrentCommandBufferId();
        return;
    }
    if (type != kTimestamp)
        return;
    StNMutex lock(sActiveTimestampQueriesMutex);
    // Ended again before its stamp: the old registration goes.
    Unregister();
    mCommandBufferId = queue->GetCurrentCommandBufferId();
    mTimestamp = 0.0;
    const RegistryKey key{queue, mCommandBufferId};
    mRegisteredQueue = queue;
    std::vector<TimestampQueryCallbackData>& list = sActiveTimestampQueries[key];
    list.push_back({this, target});
    // Only the first query on a key adds a completion callback; later ones on the same buffer ride
    // that single callback.
    if (list.size() == 1)
        queue->GetCompletedCallbacks().AddCallback(key.id, [key] { StampTimestamps(key); });
}

void CMetalTimeQuery::StampTimestamps(RegistryKey key)
{
    StNMutex lock(sActiveTimestampQueriesMutex);
    auto it = sActiveTimestampQueries.find(key);
    if (it == sActiveTimestampQueries.end())
        return;
    // Scales the time by 1e9 into whole units; for example, 1.5 becomes 1500000000.
    const uint64_t t = uint64_t(NTimeUtilities::GetTime() / 1e-9);
    for (TimestampQueryCallbackData& data : it->second)
    {
        data.query->mTimestamp = double(t);
        // Clearing the queue marks the query as no longer registered, so a later Unregister finds
        // no key.
        data.query->mRegisteredQueue = nullptr;
        if (data.target)
            data.target->SetData(&t, 8);
    }
    // Erasing the entry makes any further call for this key return early.
    sActiveTimestampQueries.erase(it);
}

uint32_t CMetalTimeQuery::GetData(void* out, unsigned long size, uint32_t flags)
{
    const uint32_t type = uint32_t(GetType());
    auto* bytes = static_cast<uint8_t*>(out);
    if (type == kTimestampFrequency)
    {
        if (bytes != nullptr && size >= 1)
            bytes[0] = 0;
        return 1;
    }
    if (type != kEvent && type != kTimestamp)
        return 0;
    CMetalCommandQueue* queue = GetQueue();
    if (queue == nullptr)
        return 0;
    const uint64_t n = mCommandBufferId;
    // Example: the query holds id 7 and the queue has completed 6. If 7 is still the current
    // buffer, it is flushed so it can complete at all.
    if (queue->GetCompletedCommandBufferId() < n)
    {
        if ((flags & Vodir3D::kQueryDoNotFlush) == 0 && n == queue->GetCurrentCommandBufferId())
            queue->Flush(false, false, false);
        // A wait that times out leaves the answer "not ready".
        if ((flags & Vodir3D::kQueryWait) != 0)
            queue->WaitForCmdIDCompletionInternal(n);
    }
    const bool done = queue->GetCompletedCommandBufferId() >= n;
    if (type == kEvent)
    {
        if (bytes != nullptr && size >= 1)
            bytes[0] = done ? 1 : 0;
        return 1;
    }
    const double timestamp = GetTimestamp();
    // A completed buffer whose callback has not yet stamped still leaves zero, which reads as not
    // ready.
    if (!done || timestamp == 0.0)
        return 0;
    const uint64_t value = uint64_t(timestamp);
    if (bytes != nullptr && size >= 8)
        std::memcpy(bytes, &value, 8);
    return 8;
}

// The parameter is unused; the target stored by End is used instead. Timestamps reach their target
// through StampTimestamps, so they need nothing here.
void CMetalTimeQuery::BeginGetDataAsync(const std::shared_ptr<Vodir3DAsyncQueryData>&)
{
    const uint32_t type = uint32_t(GetType());
    if (type == kTimestampFrequency)
    {
        if (mAsyncTarget)
        {
            const uint8_t zero = 0;
            mAsyncTarget->SetData(&zero, 1);
        }
        return;
    }
    CMetalCommandQueue* queue = GetQueue();
    if (type != kEvent || !mAsyncTarget || queue == nullptr)
        return;
    // The callback holds the target, not the query, so the query may go first.
    std::shared_ptr<Vodir3DAsyncQueryData> target = mAsyncTarget;
    queue->GetCompletedCallbacks().AddCallback(mCommandBufferId,
                                               [target]
                                               {
                                                   const uint8_t one = 1;
                                                   target->SetData(&one, 1);
                                               });
}

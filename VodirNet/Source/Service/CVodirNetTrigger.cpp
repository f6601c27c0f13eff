/*
 * Copy and move handle counted references to a shared trigger Info, and Info::Trigger stores its
 * first result only.
 */
#include "Service/CVodirNetTrigger.h"

#include <utility>

bool CVodirNetTrigger::Info::Trigger(std::unique_ptr<ResultData> result, const NDictionary& request)
{
    if (mResult || mTriggered.load(std::memory_order_acquire))
        return false;
    mRequest = request;
    mResult = std::move(result);
    // The release store comes after the result and request are written, so a reader that sees
    // IsTriggered true also sees them.
    mTriggered.store(true, std::memory_order_release);
    return true;
}

CVodirNetTrigger::CVodirNetTrigger(const CVodirNetTrigger& other)
    : mRequest(other.mRequest), mInfo(other.mInfo), mServiceIndex(other.mServiceIndex)
{
    if (mInfo != nullptr)
        mInfo->Retain();
}

CVodirNetTrigger::CVodirNetTrigger(CVodirNetTrigger&& other) noexcept
    : mRequest(std::move(other.mRequest)), mInfo(std::exchange(other.mInfo, nullptr)),
      mServiceIndex(std::exchange(other.mServiceIndex, kNoService))
{
    // The moved-from handle is left with an empty request as well as no Info.
    other.mRequest = NDictionary();
}

CVodirNetTrigger& CVodirNetTrigger::operator=(const CVodirNetTrigger& other)
{
    if (this != &other)
    {
        // Copying first takes a new reference, so it is held before the move releases this
        // handle's old one.
        CVodirNetTrigger copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CVodirNetTrigger& CVodirNetTrigger::operator=(CVodirNetTrigger&& other) noexcept
{
    if (this != &other)
    {
        // The old reference is dropped before this handle takes over the other's Info.
        if (mInfo != nullptr)
            mInfo->Release();
        mRequest = std::move(other.mRequest);
        other.mRequest = NDictionary();
        mInfo = std::exchange(other.mInfo, nullptr);
        mServiceIndex = std::exchange(other.mServiceIndex, kNoService);
    }
    return *this;
}

CVodirNetTrigger::~CVodirNetTrigger()
{
    if (mInfo != nullptr)
        mInfo->Release();
}

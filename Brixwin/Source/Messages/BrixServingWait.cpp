/*
 * Decides which threads serve sends while they block, and paces the slices of such a wait.
 * QueueServedWhileWaiting leaves out the main run loop's thread. ServingWaitClock fixes its
 * deadline at construction, hands out slices that grow, and cuts the last slice at the deadline.
 */
#include "Messages/BrixServingWait.h"

#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"

#include <NRunLoop.h>
#include <NTimeUtilities.h>

#include <algorithm>

namespace Brixwin
{
CMessageQueue* QueueServedWhileWaiting()
{
    NRunLoop* main = NRunLoop::GetMain();
    if (main != nullptr && main->IsCurrent())
        return nullptr;
    return CEventManager::GetCurrentThreadQueue();
}

size_t ServeSends(CMessageQueue* queue)
{
    return queue->ProcessSends();
}

ServingWaitClock::ServingWaitClock(double seconds) : mLimited(seconds >= 0.0)
{
    if (mLimited)
        mDeadline = NTimeUtilities::GetTime() + seconds;
}

double ServingWaitClock::NextSlice(bool served)
{
    // mSlice starts at half of kFirstSlice, so unserved rounds give 0.001, 0.002, 0.004, then
    // 0.008 from then on; a served message resets the slice to 0.001.
    mSlice = served ? kFirstSlice : std::min(mSlice * 2.0, kLastSlice);
    if (!mLimited)
        return mSlice;
    // The last slice ends at the deadline; one that has passed still gets a last single try.
    const double remaining = mDeadline - NTimeUtilities::GetTime();
    return remaining > 0.0 ? std::min(mSlice, remaining) : 0.0;
}

bool ServingWaitClock::Expired() const
{
    return mLimited && NTimeUtilities::GetTime() >= mDeadline;
}
} // namespace Brixwin

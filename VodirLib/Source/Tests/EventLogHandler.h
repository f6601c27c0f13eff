#pragma once

// A handler that keeps a copy of every event it is offered, for tests of what a source dispatches.

#include "Events/CVodirEvent.h"
#include "Events/CVodirEventHandler.h"

#include <functional>
#include <mutex>
#include <vector>

class EventLogHandler : public CVodirEventHandler
{
  public:
    NStatus DoEvent(CVodirEvent& event) override
    {
        if (mOnEvent)
            mOnEvent(event);
        std::lock_guard guard(mLock);
        mEvents.push_back(event);
        return kNoErr;
    }

    std::vector<CVodirEvent> Take()
    {
        std::lock_guard guard(mLock);
        std::vector<CVodirEvent> taken;
        taken.swap(mEvents);
        return taken;
    }

    std::vector<KEventKind> TakeKinds()
    {
        std::vector<KEventKind> kinds;
        for (const CVodirEvent& event : Take())
            kinds.push_back(event.GetKind());
        return kinds;
    }

    // Called on each event before it is kept, on the dispatching thread.
    void SetOnEvent(const std::function<void(CVodirEvent&)>& onEvent) { mOnEvent = onEvent; }

  private:
    std::mutex mLock;
    std::vector<CVodirEvent> mEvents;
    std::function<void(CVodirEvent&)> mOnEvent;
};

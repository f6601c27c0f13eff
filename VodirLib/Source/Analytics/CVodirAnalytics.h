#pragma once

#include "Analytics/CVodirAnalyticsEvent.h"

#include <mutex>
#include <vector>

// The process-wide analytics store: submitted events wait here in order for the upload. Any thread.
class CVodirAnalytics
{
  public:
    static CVodirAnalytics* Get();

    void Queue(const CVodirAnalyticsEvent& event);
    std::vector<CVodirAnalyticsEvent> GetQueued() const;
    // Takes every queued event out, oldest first.
    std::vector<CVodirAnalyticsEvent> TakeQueued();

  private:
    mutable std::mutex mLock;
    std::vector<CVodirAnalyticsEvent> mQueue;
};

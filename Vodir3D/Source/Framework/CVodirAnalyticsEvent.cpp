/*
 * Guards one process-wide analytics sink with a mutex. An event records its name and creation time
 * and hands them, with its values, to that sink on Submit.
 */
#include "Framework/CVodirAnalyticsEvent.h"

#include "NMutex.h"
#include "NTimeUtilities.h"

namespace
{
NMutex& SinkLock()
{
    static NMutex sLock(3000);
    return sLock;
}

CVodirAnalyticsEvent::Sink& TheSink()
{
    static CVodirAnalyticsEvent::Sink sSink;
    return sSink;
}
} // namespace

CVodirAnalyticsEvent::CVodirAnalyticsEvent(const NString& name) : mName(name), mTime(NTimeUtilities::GetTime()) {}

void CVodirAnalyticsEvent::Submit()
{
    {
        // The sink runs under the lock, so SetSink cannot replace it mid-call. The event is
        // cleared afterwards whether or not a sink was set.
        StNMutex lock(SinkLock());
        if (TheSink())
            TheSink()(mName, mTime, mValues);
    }
    mName = NString();
    mTime = 0.0;
    mValues.clear();
}

void CVodirAnalyticsEvent::SetSink(Sink sink)
{
    StNMutex lock(SinkLock());
    TheSink() = std::move(sink);
}

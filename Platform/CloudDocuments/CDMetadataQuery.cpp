/*
 * Runs file-name searches over the container's documents. Start registers the query in a
 * process-wide set, gathers the matching paths and posts a notification to the query's own
 * dispatch queue. There the observer is called outside the query's mutex. PostUpdateToAll walks
 * that set to re-gather and post updates, which are dropped while DisableUpdates calls are
 * outstanding or once the query has stopped.
 */
#include "CDMetadataQuery.h"

#include "CDFileManager.h"
#include "NFile.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace
{
std::mutex gQueriesGuard;
std::set<CDMetadataQuery*> gQueries;

bool WildcardMatch(const char* pattern, const char* text)
{
    if (*pattern == '\0')
        return *text == '\0';
    // '*' either matches nothing or consumes one character and tries again; "*.sav" matches
    // "slot1.SAV" because letters compare without regard to case.
    if (*pattern == '*')
        return WildcardMatch(pattern + 1, text) || (*text != '\0' && WildcardMatch(pattern, text + 1));
    if (*text == '\0')
        return false;
    if (*pattern != '?' && std::tolower(uint8_t(*pattern)) != std::tolower(uint8_t(*text)))
        return false;
    return WildcardMatch(pattern + 1, text + 1);
}
} // namespace

CDMetadataQuery::CDMetadataQuery(const NString& namePattern)
    : mPattern(namePattern), mQueue(std::make_unique<NDispatchQueue>("cd.metadataquery"))
{
}

CDMetadataQuery::~CDMetadataQuery()
{
    // Stopping first makes pending jobs return without calling the observer; draining the queue
    // before the members are destroyed keeps the captured this valid while those jobs run.
    Stop();
    mQueue.reset(); // runs what was posted
}

void CDMetadataQuery::SetObserver(const Observer& observer)
{
    std::lock_guard hold(mGuard);
    mObserver = observer;
}

void CDMetadataQuery::Gather()
{
    std::vector<NString> results;
    for (const NString& path : CDFileManager::GetAllDocuments())
        if (WildcardMatch(mPattern.GetUTF8(), NFile(path).GetName().GetUTF8()))
            results.push_back(path);
    std::lock_guard hold(mGuard);
    mResults = results;
}

void CDMetadataQuery::Post(Notification notification)
{
    mQueue->DispatchAsync(
        [this, notification]
        {
            Observer observer;
            {
                std::lock_guard hold(mGuard);
                // Checked when the job runs, not when it is posted, so a Stop or DisableUpdates in
                // between suppresses it.
                if (!mStarted || (notification == Notification::Updated && mUpdatesDisabled > 0))
                    return;
                observer = mObserver;
            }
            // Called unlocked, so the observer can call GetResults or SetObserver without
            // deadlocking on mGuard.
            if (observer)
                observer(*this, notification);
        });
}

void CDMetadataQuery::Start()
{
    {
        std::lock_guard hold(mGuard);
        if (mStarted)
            return;
        mStarted = true;
    }
    {
        std::lock_guard hold(gQueriesGuard);
        gQueries.insert(this);
    }
    Gather();
    Post(Notification::FinishedGathering);
}

void CDMetadataQuery::Stop()
{
    {
        std::lock_guard hold(gQueriesGuard);
        gQueries.erase(this);
    }
    std::lock_guard hold(mGuard);
    mStarted = false;
}

bool CDMetadataQuery::IsStarted() const
{
    std::lock_guard hold(mGuard);
    return mStarted;
}

void CDMetadataQuery::DisableUpdates()
{
    std::lock_guard hold(mGuard);
    ++mUpdatesDisabled;
}

void CDMetadataQuery::EnableUpdates()
{
    std::lock_guard hold(mGuard);
    if (mUpdatesDisabled > 0)
        --mUpdatesDisabled;
}

std::vector<NString> CDMetadataQuery::GetResults() const
{
    std::lock_guard hold(mGuard);
    return mResults;
}

void CDMetadataQuery::PostUpdateToAll()
{
    std::lock_guard hold(gQueriesGuard);
    for (CDMetadataQuery* query : gQueries)
    {
        query->Gather();
        query->Post(Notification::Updated);
    }
}

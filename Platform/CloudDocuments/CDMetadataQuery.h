#pragma once

#include "NDispatchQueue.h"
#include "NString.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A live search over the documents of the cloud container. Once started it gathers the documents whose
// file name matches the pattern ('*' and '?' wildcards, any case) and posts "finished gathering" to its
// observer on a private queue; tests post "updated" with PostUpdate after changing downloading statuses.
class CDMetadataQuery
{
  public:
    enum class Notification
    {
        FinishedGathering,
        Updated,
    };
    using Observer = std::function<void(CDMetadataQuery& query, Notification notification)>;

    explicit CDMetadataQuery(const NString& namePattern);
    ~CDMetadataQuery();
    CDMetadataQuery(const CDMetadataQuery&) = delete;
    CDMetadataQuery& operator=(const CDMetadataQuery&) = delete;

    void SetObserver(const Observer& observer);
    void Start();
    void Stop();
    bool IsStarted() const;

    void DisableUpdates();
    void EnableUpdates();
    // The matching documents' paths, as of the last gathering or update.
    std::vector<NString> GetResults() const;

    // Test surface: every started query re-gathers and posts "updated".
    static void PostUpdateToAll();

  private:
    void Post(Notification notification);
    void Gather();

    NString mPattern;
    mutable std::mutex mGuard;
    Observer mObserver;
    std::vector<NString> mResults;
    bool mStarted = false;
    int mUpdatesDisabled = 0;
    std::unique_ptr<NDispatchQueue> mQueue;
};

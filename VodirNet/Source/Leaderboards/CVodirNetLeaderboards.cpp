/*
 * Keeps the game's leaderboard table and runs the leaderboard requests: one list download, plus
 * separate responder lists for board creation, entry downloads and score submits. Each start
 * pushes a new responder, starts it, and removes it again if it gave no callback.
 * DoAuthenticatedMessage routes finished results by message code to handlers. The handlers copy
 * the result into mBoards or mEntriesResults, then remove the responder. mLock guards mBoards and
 * mEntriesResults. The responder lists are used without it. Until PostInit creates mList, and
 * after PreShutdown resets it, list downloads cannot start and their results are ignored.
 */
#include "Leaderboards/CVodirNetLeaderboards.h"

#include <algorithm>

CVodirNetLeaderboards::CVodirNetLeaderboards() = default;

CVodirNetLeaderboards::~CVodirNetLeaderboards() = default;

void CVodirNetLeaderboards::PostInit()
{
    mList = std::make_unique<CLeaderboardsResponder>();
    mList->Init("leaderboards/download.txt");
    mEntryDownloads.SetName("leaderboards/downloadentries");
    mCreates.SetName("leaderboards/create");
    mSubmits.SetName("leaderboards/submit");
}

void CVodirNetLeaderboards::PreShutdown()
{
    // The table is cleared first, then the list responder is destroyed and the request lists are
    // emptied.
    ClearTable();
    mList.reset();
    mCreates.DeleteAll();
    mEntryDownloads.DeleteAll();
    mSubmits.DeleteAll();
}

void CVodirNetLeaderboards::DoAuthenticatedMessage(unsigned int code, const NVariant& payload,
                                                   const NDictionary& request)
{
    // A payload that does not hold the expected result struct is ignored.
    if (code == kVodirNetMsgLeaderboardsDownloaded)
    {
        if (const auto* result = payload.GetValue<VodirNetLeaderboardsDownloaded_t>())
            OnDownload(*result);
    }
    else if (code == kVodirNetMsgLeaderboardCreated)
        OnCreate(request);
    else if (code == kVodirNetMsgLeaderboardEntriesDownloaded)
    {
        if (const auto* result = payload.GetValue<VodirNetLeaderboardsDownloadedEntries_t>())
            OnDownloadEntries(*result, request);
    }
    else if (code == kVodirNetMsgLeaderboardScoreSubmitted)
        mSubmits.Remove(request);
}

CVodirNetCallback<VodirNetLeaderboardsDownloaded_t>* CVodirNetLeaderboards::DownloadLeaderboards()
{
    return mList != nullptr ? mList->Download(this) : nullptr;
}

CVodirNetCallback<VodirNetLeaderboardCreated_t>* CVodirNetLeaderboards::CreateLeaderboard(const NString& name,
                                                                                         VodirNetSortMethod sort)
{
    if (!VodirNetIsUsableLeaderboardName(name))
        return nullptr;
    // The new responder is pushed under an empty key and then started.
    CCreateLeaderboardResponder* request = *mCreates.PushBack(NString());
    CVodirNetCallback<VodirNetLeaderboardCreated_t>* callback = request->Create(this, name, sort);
    if (callback == nullptr)
        mCreates.Remove(NDictionary(request->GetRequest()));
    return callback;
}

CVodirNetCallback<VodirNetLeaderboardsDownloadedEntries_t>* CVodirNetLeaderboards::DownloadEntries(
    const NString& name, uint32_t firstRank, uint32_t count)
{
    // Ranks count from 1, so `firstRank` 0 is refused, as is a zero `count`.
    if (!VodirNetIsUsableLeaderboardName(name) || firstRank == 0 || count == 0)
        return nullptr;
    CDownloadEntriesResponder* request = *mEntryDownloads.PushBack(NString());
    CVodirNetCallback<VodirNetLeaderboardsDownloadedEntries_t>* callback =
        request->Download(this, name, mNextHandle.fetch_add(1), firstRank, count);
    if (callback == nullptr)
        mEntryDownloads.Remove(NDictionary(request->GetRequest()));
    return callback;
}

CVodirNetCallback<VodirNetLeaderboardScoreSubmitted_t>* CVodirNetLeaderboards::SubmitScore(
    const NString& name, int32_t score, VodirNetLeaderboardUploadMethod method)
{
    if (!VodirNetIsUsableLeaderboardName(name))
        return nullptr;
    CSubmitScoreResponder* request = *mSubmits.PushBack(NString());
    CVodirNetCallback<VodirNetLeaderboardScoreSubmitted_t>* callback = request->Submit(this, name, score, method);
    if (callback == nullptr)
        mSubmits.Remove(NDictionary(request->GetRequest()));
    return callback;
}

std::map<NString, CVodirNetLeaderboard> CVodirNetLeaderboards::GetLeaderboards() const
{
    StNMutex hold(mLock);
    return mBoards;
}

VodirNetLeaderboardEntries CVodirNetLeaderboards::GetDownloadedEntries(uint64_t handle) const
{
    StNMutex hold(mLock);
    // The search is linear and returns the first match, or null when no result carries `handle`.
    for (const EntriesRequest& result : mEntriesResults)
        if (result.mHandle == handle)
            return result.mEntries;
    return nullptr;
}

void CVodirNetLeaderboards::ReleaseDownloadedEntries(uint64_t handle)
{
    StNMutex hold(mLock);
    // Every result with this handle is dropped.
    mEntriesResults.remove_if([handle](const EntriesRequest& result) { return result.mHandle == handle; });
}

size_t CVodirNetLeaderboards::GetDownloadedEntriesCount() const
{
    StNMutex hold(mLock);
    return mEntriesResults.size();
}

size_t CVodirNetLeaderboards::GetRunningRequestCount() const
{
    // The sum is read without mLock. For example, two running creates and one running submit give
    // 3.
    return mCreates.GetSize() + mEntryDownloads.GetSize() + mSubmits.GetSize();
}

void CVodirNetLeaderboards::OnDownload(const VodirNetLeaderboardsDownloaded_t& result)
{
    // A failed download leaves the table as it was; a successful one replaces it completely.
    if (result.mError != kKNetErr_None || mList == nullptr)
        return;
    // The parsed boards are taken before mLock is held, so the responder's lock and the table lock
    // are never held together here.
    const std::vector<CVodirNetLeaderboard> boards = mList->TakeParsed();
    StNMutex hold(mLock);
    mBoards.clear();
    // Boards with empty names are skipped. If two boards share a name, the later one in reply
    // order wins.
    for (const CVodirNetLeaderboard& board : boards)
        if (board.mName.IsNotEmpty())
            mBoards[board.mName] = board;
}

void CVodirNetLeaderboards::OnCreate(const NDictionary& request)
{
    CVodirNetLeaderboard created;
    // Visit returning false means the responder is no longer listed, and the message is ignored.
    if (!mCreates.Visit(request, [&](CCreateLeaderboardResponder& done) { created = done.GetCreated(); }))
        return;
    // A create that yielded no named board still retires its responder below.
    if (created.mName.IsNotEmpty())
    {
        StNMutex hold(mLock);
        mBoards[created.mName] = created;
    }
    mCreates.Remove(request);
}

void CVodirNetLeaderboards::OnDownloadEntries(const VodirNetLeaderboardsDownloadedEntries_t& result,
                                              const NDictionary& request)
{
    VodirNetLeaderboardEntries entries;
    if (!mEntryDownloads.Visit(request, [&](CDownloadEntriesResponder& done) { entries = done.GetEntries(); }))
        return;
    {
        StNMutex hold(mLock);
        // The result's mEntries fills mHandle and the responder's entries fill mEntries, following
        // the struct's field order.
        mEntriesResults.push_back(EntriesRequest{result.mEntries, entries});
    }
    // The responder is removed only after its entries are stored.
    mEntryDownloads.Remove(request);
}

void CVodirNetLeaderboards::ClearTable()
{
    StNMutex hold(mLock);
    mBoards.clear();
}

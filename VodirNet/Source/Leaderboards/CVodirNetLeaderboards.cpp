#include "Leaderboards/CVodirNetLeaderboards.h"

CVodirNetLeaderboards::CVodirNetLeaderboards() = default;

CVodirNetLeaderboards::~CVodirNetLeaderboards() = default;

void CVodirNetLeaderboards::PostInit()
{
    mList = std::make_unique<CLeaderboardsResponder>();
    mList->Init("leaderboards/download.txt");
}

void CVodirNetLeaderboards::PreShutdown()
{
    ClearTable();
    mList.reset();
}

void CVodirNetLeaderboards::DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary&)
{
    if (code == kVodirNetMsgLeaderboardsDownloaded)
        if (const auto* result = payload.GetValue<VodirNetLeaderboardsDownloaded_t>())
            OnDownload(*result);
}

CVodirNetCallback<VodirNetLeaderboardsDownloaded_t>* CVodirNetLeaderboards::DownloadLeaderboards()
{
    return mList != nullptr ? mList->Download(this) : nullptr;
}

std::map<NString, CVodirNetLeaderboard> CVodirNetLeaderboards::GetLeaderboards() const
{
    StNMutex hold(mLock);
    return mBoards;
}

void CVodirNetLeaderboards::OnDownload(const VodirNetLeaderboardsDownloaded_t& result)
{
    if (result.mError != kKNetErr_None || mList == nullptr)
        return;
    const std::vector<CVodirNetLeaderboard> boards = mList->TakeParsed();
    StNMutex hold(mLock);
    mBoards.clear();
    for (const CVodirNetLeaderboard& board : boards)
        if (board.mName.IsNotEmpty())
            mBoards[board.mName] = board;
}

void CVodirNetLeaderboards::ClearTable()
{
    StNMutex hold(mLock);
    mBoards.clear();
}

#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Leaderboards/CVodirNetLeaderboard.h"

#include "NDictionary.h"

#include <vector>

inline constexpr uint32_t kVodirNetMsgLeaderboardsDownloaded = 0x4B4E0020;

struct VodirNetLeaderboardsDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLeaderboardsDownloaded;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mValue = 0;
};

// The list of the game's leaderboards.
class CLeaderboardsResponder : public CVodirNetHttpResponder<VodirNetLeaderboardsDownloaded_t>
{
  public:
    CLeaderboardsResponder();
    ~CLeaderboardsResponder() override;

    // Null while busy.
    CVodirNetCallback<VodirNetLeaderboardsDownloaded_t>* Download(CVodirNetService* service);
    // The boards of the last reply, handed over once.
    std::vector<CVodirNetLeaderboard> TakeParsed();

    // kKNetErr_HTTPInvalidResponse unless the body holds "list" / "leaderboard-summary" as an array or one
    // object; usable boards are appended in reply order.
    static VodirNetErr parseLeaderboardArrays(const NData& body, std::vector<CVodirNetLeaderboard>& boards);
    // An empty name unless "id", "order" and "entries" are all usable.
    static CVodirNetLeaderboard parseLeaderboard(const NDictionary& object);
    static bool parseSortMethod(const NString& text, VodirNetSortMethod& method);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardsDownloaded_t& result) override;

  private:
    std::vector<CVodirNetLeaderboard> mParsed;
};

#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Leaderboards/CVodirNetLeaderboard.h"
#include "Types/CVodirNetIDBase.h"

#include "NData.h"
#include "NDictionary.h"
#include "NString.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr uint32_t kVodirNetMsgLeaderboardCreated = 0x4B4E0021;
inline constexpr uint32_t kVodirNetMsgLeaderboardEntriesDownloaded = 0x4B4E0022;
inline constexpr uint32_t kVodirNetMsgLeaderboardScoreSubmitted = 0x4B4E0023;

// One row of a leaderboard.
struct VodirNetLeaderboardEntry_t
{
    CVodirNetUserID mUserID;
    NString mNickname;
    int32_t mGlobalRank = 0;
    int32_t mScore = 0;

    bool operator==(const VodirNetLeaderboardEntry_t&) const = default;
};
using VodirNetLeaderboardEntries = std::shared_ptr<const std::vector<VodirNetLeaderboardEntry_t>>;

// How a submitted score treats the player's earlier one.
enum VodirNetLeaderboardUploadMethod : int32_t
{
    kVodirNetLeaderboardKeepBest = 0,    // kept when it is better than the new one
    kVodirNetLeaderboardForceUpdate = 1, // always replaced
};

struct VodirNetLeaderboardCreated_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLeaderboardCreated;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetLeaderboard mLeaderboard; // as the service holds it now
};

struct VodirNetLeaderboardsDownloadedEntries_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLeaderboardEntriesDownloaded;
    VodirNetErr mError = kKNetErr_None;
    // The download's handle: its entries are read from the leaderboard service with it.
    uint64_t mEntries = 0;
    NString mLeaderboard;
    uint32_t mEntryCount = 0;   // entries in this download
    uint64_t mTotalEntries = 0; // entries the board holds
};

struct VodirNetLeaderboardScoreSubmitted_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgLeaderboardScoreSubmitted;
    VodirNetErr mError = kKNetErr_None;
    NString mLeaderboard;
    int32_t mScore = 0;              // the player's score on the board now
    bool mScoreChanged = false;      // the submitted score replaced the earlier one
    int32_t mGlobalRankNew = 0;
    int32_t mGlobalRankPrevious = 0; // 0: none before
};

// A leaderboard name that can stand in a request path: not empty and not a dot segment.
bool VodirNetIsUsableLeaderboardName(const NString& name);

// Creates a leaderboard: POST "/games/{game}/leaderboards.json" with the form fields "id" and "order"; the answer
// names the board as {"leaderboard-summary": {"id", "order", "entries"}}.
class CCreateLeaderboardResponder : public CVodirNetHttpResponder<VodirNetLeaderboardCreated_t>
{
  public:
    CCreateLeaderboardResponder();
    ~CCreateLeaderboardResponder() override;

    // Null while busy or for an unusable name.
    CVodirNetCallback<VodirNetLeaderboardCreated_t>* Create(CVodirNetService* service, const NString& name,
                                                           VodirNetSortMethod sort);
    // The board the last answer described (empty name when none).
    CVodirNetLeaderboard GetCreated() const;

    static VodirNetErr ReadReply(const NData& body, CVodirNetLeaderboard& board);

  protected:
    void OnStart(CVodirNetService* service) override;
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardCreated_t& result) override;

  private:
    NString mName; // guarded by the state lock
    CVodirNetLeaderboard mCreated;
};

// Downloads a range of a leaderboard's entries by rank: GET "/games/{game}/leaderboards/{leaderboard}/entries.json"
// with "start" (first rank, from 1) and "count"; the answer is {"leaderboard-entries": {"total", "entry"}} where
// "entry" is an array of {"user-id", "nickname", "rank", "score"} or one such object.
class CDownloadEntriesResponder : public CVodirNetHttpResponder<VodirNetLeaderboardsDownloadedEntries_t>
{
  public:
    CDownloadEntriesResponder();
    ~CDownloadEntriesResponder() override;

    // Null while busy, for an unusable name, a first rank of 0 or a count of 0.
    CVodirNetCallback<VodirNetLeaderboardsDownloadedEntries_t>* Download(CVodirNetService* service,
                                                                        const NString& name, uint64_t handle,
                                                                        uint32_t firstRank, uint32_t count);
    // The entries of the last answer (empty before one).
    VodirNetLeaderboardEntries GetEntries() const;

    // kKNetErr_HTTPInvalidResponse without "leaderboard-entries" / "entry" in those shapes; unusable entries
    // (no user id, a rank below 1, a score or rank outside 32 bits) are skipped.
    static VodirNetErr ReadReply(const NData& body, std::vector<VodirNetLeaderboardEntry_t>& entries,
                                 uint64_t& total);

  protected:
    void OnStart(CVodirNetService* service) override;
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardsDownloadedEntries_t& result) override;

  private:
    // Guarded by the state lock.
    NString mName;
    uint64_t mHandle = 0;
    VodirNetLeaderboardEntries mEntries;
};

// Submits the player's score: POST "/games/{game}/leaderboards/{leaderboard}/entries.json" with the form fields
// "score" and "method" ("KEEP_BEST" or "FORCE_UPDATE"); the answer is {"leaderboard-entry": {"score", "rank",
// "previous-rank" (optional), "changed" (optional, false when absent)}}.
class CSubmitScoreResponder : public CVodirNetHttpResponder<VodirNetLeaderboardScoreSubmitted_t>
{
  public:
    CSubmitScoreResponder();
    ~CSubmitScoreResponder() override;

    // Null while busy or for an unusable name.
    CVodirNetCallback<VodirNetLeaderboardScoreSubmitted_t>* Submit(CVodirNetService* service, const NString& name,
                                                                  int32_t score, VodirNetLeaderboardUploadMethod method);

    static VodirNetErr ReadReply(const NData& body, VodirNetLeaderboardScoreSubmitted_t& result);

  protected:
    void OnStart(CVodirNetService* service) override;
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardScoreSubmitted_t& result) override;

  private:
    NString mName; // guarded by the state lock
};

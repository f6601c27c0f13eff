// Answers to leaderboard creation, entry downloads and score submissions from outside: any bytes must give a
// result, and what is read must be usable.
#include "Leaderboards/CLeaderboardRequests.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData body(size, data);

    CVodirNetLeaderboard board;
    if (CCreateLeaderboardResponder::ReadReply(body, board) == kKNetErr_None && board.mName.IsEmpty())
        __builtin_trap();

    std::vector<VodirNetLeaderboardEntry_t> entries;
    uint64_t total = 0;
    const VodirNetErr read = CDownloadEntriesResponder::ReadReply(body, entries, total);
    if (read != kKNetErr_None && !entries.empty())
        __builtin_trap();
    if (total < entries.size())
        __builtin_trap();
    for (const VodirNetLeaderboardEntry_t& entry : entries)
        if (entry.mUserID.GetID() == 0 || entry.mGlobalRank < 1)
            __builtin_trap();

    VodirNetLeaderboardScoreSubmitted_t submitted;
    if (CSubmitScoreResponder::ReadReply(body, submitted) == kKNetErr_None &&
        (submitted.mGlobalRankNew < 1 || submitted.mGlobalRankPrevious < 0))
        __builtin_trap();
    return 0;
}

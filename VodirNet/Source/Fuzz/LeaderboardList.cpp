// Leaderboard lists from outside: any bytes must give a result and only named boards.
#include "Leaderboards/CLeaderboardsResponder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<CVodirNetLeaderboard> boards;
    const VodirNetErr result = CLeaderboardsResponder::parseLeaderboardArrays(NData(size, data), boards);
    if (result != kKNetErr_None && !boards.empty())
        __builtin_trap();
    for (const CVodirNetLeaderboard& board : boards)
        if (board.mName.IsEmpty() || (board.mSortMethod != kVodirNetSortHighest && board.mSortMethod != kVodirNetSortLowest))
            __builtin_trap();
    return 0;
}

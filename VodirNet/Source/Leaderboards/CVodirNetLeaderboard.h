#pragma once

#include "NString.h"

#include <cstdint>

enum VodirNetSortMethod : int32_t
{
    kVodirNetSortHighest = 0,
    kVodirNetSortLowest = 1,
};

// One leaderboard of the game: its name, how many entries it holds and how it is sorted.
struct CVodirNetLeaderboard
{
    NString mName;
    uint64_t mEntryCount = 0;
    VodirNetSortMethod mSortMethod = kVodirNetSortHighest;

    bool operator==(const CVodirNetLeaderboard&) const = default;
};

namespace CVodirNetFactory
{
inline CVodirNetLeaderboard MakeLeaderboard(const NString& name, uint64_t entries, VodirNetSortMethod sort)
{
    return CVodirNetLeaderboard{name, entries, sort};
}
} // namespace CVodirNetFactory

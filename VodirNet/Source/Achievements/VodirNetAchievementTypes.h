/*
 * Names the dictionary types for unlocks and for definitions, and declares the result messages of
 * the achievements service. Each result struct carries its message code as kMessageCode, so the
 * struct type alone names the message it stands for, and an error field that defaults to
 * kKNetErr_None. Codes are spaced apart, so the set is not contiguous.
 */
#pragma once

#include "Achievements/CVodirNetXMLAchievement.h"
#include "Achievements/CVodirNetXMLAchievementDetails.h"
#include "Achievements/CVodirNetXMLNodeDict.h"
#include "Types/VodirNetErr.h"

#include "NString.h"

#include <cstdint>

using CVodirNetAchievementDict = CVodirNetXMLNodeDict<CVodirNetXMLAchievement, kVodirNetAchievementsRoot>;
using CVodirNetAchievementDetailsDict =
    CVodirNetXMLNodeDict<CVodirNetXMLAchievementDetails, kVodirNetAchievementDetailsRoot>;

// Each code must stay distinct from the others, since a message is told apart by its code.
inline constexpr uint32_t kVodirNetMsgAchievementsDownloaded = 0x4B4E0018;
inline constexpr uint32_t kVodirNetMsgAchievementsUploaded = 0x4B4E0019;
inline constexpr uint32_t kVodirNetMsgAchievementDetailsDownloaded = 0x4B4E001A;
inline constexpr uint32_t kVodirNetMsgAchievementReset = 0x4B4E001D;
inline constexpr uint32_t kVodirNetMsgAchievementsResetAll = 0x4B4E001E;
inline constexpr uint32_t kVodirNetMsgAchievementUnlocked = 0x4B4E001F;

struct VodirNetAchievementsDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAchievementsDownloaded;
    VodirNetErr mError = kKNetErr_None;
};

struct VodirNetAchievementsUploaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAchievementsUploaded;
    VodirNetErr mError = kKNetErr_None;
};

// An unlock was recorded; the listeners' message, with the achievement's key.
struct VodirNetAchievementUnlocked_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAchievementUnlocked;
    VodirNetErr mError = kKNetErr_None;
    NString mID;
};

struct VodirNetAchievementDetailsDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAchievementDetailsDownloaded;
    VodirNetErr mError = kKNetErr_None;
    // A count carried with the definitions result; it starts at 0 until a result sets it.
    uint64_t mCount = 0;
};

struct VodirNetAchievementReset_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAchievementReset;
    // Unlike the other results, this one names the single achievement the reset was for.
    NString mID;
    VodirNetErr mError = kKNetErr_None;
};

struct VodirNetAchievementsResetAll_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgAchievementsResetAll;
    VodirNetErr mError = kKNetErr_None;
};

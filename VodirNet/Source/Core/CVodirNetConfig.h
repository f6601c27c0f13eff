#pragma once

#include "NFile.h"
#include "NString.h"

#include <cstdint>

// Which configured cache folder a file goes in.
enum VodirNetCache : int32_t
{
    kVodirNetCacheDefault = 0, // cached replies, cloud-save cache files, offline achievements
    kVodirNetCacheSaves = 1,   // local files of cloud saves
    kVodirNetCacheAvatars = 2, // avatar images
    kVodirNetCacheCount = 3,
};

// The service module a request goes to.
enum ModuleURL_t : int32_t
{
    kModuleURLNone = -1,   // the path is the whole URL
    kModuleURLServer = -2, // the account service's base URL
    kModuleURLAchievements = 0,
    kModuleURLChat = 1,
    kModuleURLFriendship = 2,
    kModuleURLGroups = 3,
    kModuleURLLeaderboards = 4,
    kModuleURLMatchmaking = 5,
    kModuleURLStorage = 6,
    kModuleURLStats = 7,
    kModuleURLStun = 8,
    kModuleURLTurn = 9,
    kModuleURLUserAccounts = 10,
    kModuleURLCount = 11,
};

// What the game hands the online client when it starts it.
struct CVodirNetConfig
{
    int32_t mEnvironment = 0; // 0 production, 1 test, 2 custom
    NString mCustomURL;       // the account service for environment 2; empty otherwise
    NFile mLogFolder;
    NString mGameCode;
    NString mLoginCode;
    NString mDeliveryMethod;
    NString mGameVersion;
    bool mAllowP2P = false;
    NFile mCacheFolders[kVodirNetCacheCount];
    bool mCloudSaves = false;
    bool mUseGNS = false;
};

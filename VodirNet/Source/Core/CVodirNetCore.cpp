/*
 * Holds the client's configuration and the base URL of each service module. The constructor copies
 * the configuration and names every module slot from a fixed table in index order. ValidateConfig
 * is static, so a configuration can be refused before any core object exists. SetURL and GetURL
 * guard the stored URLs with mURLLock. The server URL is never stored: GetURL derives it from the
 * configured environment on each call.
 */
#include "Core/CVodirNetCore.h"

const char* const CVodirNetCore::kProductionServerURL = "https://accounts.vodir-online.net/service";
const char* const CVodirNetCore::kTestServerURL = "https://accounts-test.vodir-online.net/service";

CVodirNetCore::CVodirNetCore(const CVodirNetConfig& config) : mConfig(config)
{
    // Entry i names module index i, so this order must match the ModuleURL_t numbering.
    static const char* const kNames[kModuleURLCount] = {
        "achievements", "chat", "friendship", "groups", "leaderboards", "matchmaking",
        "storage",      "stats", "stun",      "turn",   "user-accounts",
    };
    for (int i = 0; i < kModuleURLCount; ++i)
        mModules[i].mName = kNames[i];
}

bool CVodirNetCore::ValidateConfig(const CVodirNetConfig& config)
{
    // Environment 2 must carry a custom URL and every other environment must not, so
    // GetServerURL's case 2 never returns an empty URL for a validated configuration.
    if (config.mEnvironment == 2 && config.mCustomURL.IsEmpty())
        return false;
    if (config.mEnvironment != 2 && config.mCustomURL.IsNotEmpty())
        return false;
    if (config.mGameCode.IsEmpty() || config.mLoginCode.IsEmpty() || config.mDeliveryMethod.IsEmpty() ||
        config.mGameVersion.IsEmpty())
        return false;
    // Only the default and saves cache folders are required.
    return config.mCacheFolders[kVodirNetCacheDefault].IsValid() && config.mCacheFolders[kVodirNetCacheSaves].IsValid();
}

const NFile& CVodirNetCore::GetCacheFolder(VodirNetCache kind) const
{
    static const NFile kNone;
    // An out-of-range kind returns a function-static empty file, so the returned reference stays
    // valid.
    if (kind < 0 || kind >= kVodirNetCacheCount)
        return kNone;
    return mConfig.mCacheFolders[kind];
}

const NString& CVodirNetCore::GetModuleName(ModuleURL_t module) const
{
    static const NString kNone;
    if (module < 0 || module >= kModuleURLCount)
        return kNone;
    return mModules[module].mName;
}

void CVodirNetCore::SetURL(ModuleURL_t module, const NString& url)
{
    if (module < 0 || module >= kModuleURLCount)
        return;
    StNMutex hold(mURLLock);
    mModules[module].mURL = url;
}

NString CVodirNetCore::GetURL(ModuleURL_t module) const
{
    // The server module lies outside the table's range, so it is handled before the range check
    // would reject it.
    if (module == kModuleURLServer)
        return GetServerURL();
    if (module < 0 || module >= kModuleURLCount)
        return NString();
    StNMutex hold(mURLLock);
    // Returns a copy taken under the lock, so later SetURL calls do not change it.
    return mModules[module].mURL;
}

NString CVodirNetCore::GetServerURL() const
{
    // Environment 1 gives the test URL and 2 the custom URL; 0 and every other value fall back to
    // production.
    switch (mConfig.mEnvironment)
    {
        case 1:
            return kTestServerURL;
        case 2:
            return mConfig.mCustomURL;
        default:
            return kProductionServerURL;
    }
}

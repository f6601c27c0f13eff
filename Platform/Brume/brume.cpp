#include "brume.h"

extern "C"
{

    void brume_init() {}

    BrumeLinkage_t brume_set_linkage(BrumeLinkage_t)
    {
        return 0;
    }

    BrumeLinkage_t brume_get_linkage()
    {
        return 0;
    }

    int brume_dlopen()
    {
        return 0;
    }

    int brume_SteamAPI_Init()
    {
        return 0;
    }

    int brume_SteamAPI_IsSteamRunning()
    {
        return 0;
    }

    int brume_SteamUtils_IsSteamInBigPictureMode(bool*)
    {
        return 0;
    }

    void brume_gamesettings_init(BrumeGameSettings_t* record)
    {
        if (record == nullptr)
            return;
        *record = BrumeGameSettings_t{};
        record->language = "english";
        record->supportedLanguages[0] = "english";
    }

    int brume_set_gamesettings(const BrumeGameSettings_t*)
    {
        return 0;
    }

    void brume_notify_overlay(int) {}

    int brume_SteamUser_GetSteamID(uint64_t*)
    {
        return 0;
    }

    int brume_SteamUser_GetUserDataFolder(char*, size_t)
    {
        return 0;
    }

    const char* brume_SteamUtils_GetIPCountry()
    {
        return nullptr;
    }

    void brume_SteamFriends_ActivateGameOverlay(const char*) {}

    void brume_SteamAPI_RegisterCallback_GameOverlayActivated(BrumeGameOverlayActivatedCallback) {}

    void brume_SteamScreenshots_HookScreenshots(bool) {}

    void brume_SteamAPI_RegisterCallback_ScreenshotRequested(BrumeScreenshotRequestedCallback) {}

    void brume_SteamScreenshots_WriteScreenshot(const void*, size_t, int, int) {}

    void brume_shutdown() {}
}

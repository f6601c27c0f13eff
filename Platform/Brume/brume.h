#pragma once

// The storefront linkage library. This platform has no storefront: the stub answers 0, false or nothing.

#include <cstddef>
#include <cstdint>

extern "C"
{

    typedef int32_t BrumeLinkage_t;

    // The game-settings record handed to brume_set_gamesettings.
    struct BrumeGameSettings_t
    {
        uint64_t appId;
        const char* language;
        const char* supportedLanguages[25];
        const void* data1;
        const void* data2;
        void* overlayHandler;
        uint32_t flag;
    };
    static_assert(sizeof(BrumeGameSettings_t) == 248);

    struct BrumeGameOverlayActivated_t
    {
        uint8_t active;
    };

    typedef void (*BrumeGameOverlayActivatedCallback)(BrumeGameOverlayActivated_t* event);
    typedef void (*BrumeScreenshotRequestedCallback)();

    void brume_init();
    BrumeLinkage_t brume_set_linkage(BrumeLinkage_t kind);
    BrumeLinkage_t brume_get_linkage();
    int brume_dlopen();
    int brume_SteamAPI_Init();
    int brume_SteamAPI_IsSteamRunning();
    int brume_SteamUtils_IsSteamInBigPictureMode(bool* mode);
    // Every field 0, except the language and the supported languages, which point at "english".
    void brume_gamesettings_init(BrumeGameSettings_t* record);
    int brume_set_gamesettings(const BrumeGameSettings_t* record);
    void brume_notify_overlay(int hidden);
    int brume_SteamUser_GetSteamID(uint64_t* id);
    int brume_SteamUser_GetUserDataFolder(char* buffer, size_t size);
    const char* brume_SteamUtils_GetIPCountry();
    void brume_SteamFriends_ActivateGameOverlay(const char* page);
    void brume_SteamAPI_RegisterCallback_GameOverlayActivated(BrumeGameOverlayActivatedCallback callback);
    void brume_SteamScreenshots_HookScreenshots(bool hook);
    void brume_SteamAPI_RegisterCallback_ScreenshotRequested(BrumeScreenshotRequestedCallback callback);
    void brume_SteamScreenshots_WriteScreenshot(const void* pixels, size_t size, int width, int height);
    void brume_shutdown();

    // Test surface: the stub answers `kind` as its linkage (0 at start), keeps the last game-settings record
    // and screenshot, and asks for a screenshot as a storefront would (through the registered callback,
    // when screenshots are hooked; 0 when nothing is registered).
    void brume_test_set_linkage(BrumeLinkage_t kind);
    int brume_test_get_gamesettings(BrumeGameSettings_t* record);
    int brume_test_request_screenshot();
    // The last screenshot's size in bytes; copies at most `capacity` of them.
    size_t brume_test_get_screenshot(void* pixels, size_t capacity, int* width, int* height);
    size_t brume_test_get_screenshot_count();
    void brume_test_reset();
}

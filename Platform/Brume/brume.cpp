/*
 * Implements the brume C interface with no client behind it. Initialization, user and platform
 * queries return 0 or null, and the overlay calls do nothing. One process-wide state record behind
 * a single mutex keeps what the game hands in: the linkage, the last game settings, the screenshot
 * hook flag and callback, and the last written screenshot. The brume_test_* functions read,
 * trigger or reset that record. A screenshot request reaches the registered callback only while
 * hooking is on.
 */
#include "brume.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// What the stub remembers for its test surface.
struct StubState
{
    std::mutex lock;
    BrumeLinkage_t linkage = 0;
    bool haveSettings = false;
    BrumeGameSettings_t settings{};
    BrumeScreenshotRequestedCallback screenshotRequested = nullptr;
    bool screenshotsHooked = false;
    size_t screenshotCount = 0;
    std::vector<uint8_t> screenshot;
    int screenshotWidth = 0;
    int screenshotHeight = 0;
};

StubState& State()
{
    // A function-local static is built on first use, whichever function runs first.
    static StubState sState;
    return sState;
}
} // namespace

extern "C"
{

    void brume_init() {}

    // The requested linkage is ignored. The call reports the current value, which only
    // brume_test_set_linkage changes.
    BrumeLinkage_t brume_set_linkage(BrumeLinkage_t)
    {
        return brume_get_linkage();
    }

    BrumeLinkage_t brume_get_linkage()
    {
        std::lock_guard hold(State().lock);
        return State().linkage;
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
        // The record is zeroed first, so language and the first supported language are the only
        // fields that end up set.
        if (record == nullptr)
            return;
        *record = BrumeGameSettings_t{};
        record->language = "english";
        record->supportedLanguages[0] = "english";
    }

    int brume_set_gamesettings(const BrumeGameSettings_t* record)
    {
        // A null record leaves earlier settings untouched and still returns 0.
        if (record != nullptr)
        {
            std::lock_guard hold(State().lock);
            State().settings = *record;
            State().haveSettings = true;
        }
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

    void brume_SteamScreenshots_HookScreenshots(bool hook)
    {
        std::lock_guard hold(State().lock);
        State().screenshotsHooked = hook;
    }

    void brume_SteamAPI_RegisterCallback_ScreenshotRequested(BrumeScreenshotRequestedCallback callback)
    {
        std::lock_guard hold(State().lock);
        State().screenshotRequested = callback;
    }

    void brume_SteamScreenshots_WriteScreenshot(const void* pixels, size_t size, int width, int height)
    {
        StubState& state = State();
        std::lock_guard hold(state.lock);
        // Every write is counted, even one with null pixels. A null write clears the stored bytes
        // but still records its width and height.
        ++state.screenshotCount;
        state.screenshotWidth = width;
        state.screenshotHeight = height;
        if (pixels != nullptr)
            state.screenshot.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + size);
        else
            state.screenshot.clear();
    }

    void brume_shutdown() {}

    void brume_test_set_linkage(BrumeLinkage_t kind)
    {
        std::lock_guard hold(State().lock);
        State().linkage = kind;
    }

    int brume_test_get_gamesettings(BrumeGameSettings_t* record)
    {
        std::lock_guard hold(State().lock);
        if (!State().haveSettings || record == nullptr)
            return 0;
        *record = State().settings;
        return 1;
    }

    int brume_test_request_screenshot()
    {
        // The callback is copied under the lock and called after the lock is released, so it can
        // call back into these functions, such as brume_SteamScreenshots_WriteScreenshot, without
        // deadlocking on the non-recursive mutex.
        BrumeScreenshotRequestedCallback callback = nullptr;
        {
            std::lock_guard hold(State().lock);
            // With hooking off there is no call and the result is 0, even if a callback is
            // registered.
            if (State().screenshotsHooked)
                callback = State().screenshotRequested;
        }
        if (callback == nullptr)
            return 0;
        callback();
        return 1;
    }

    size_t brume_test_get_screenshot(void* pixels, size_t capacity, int* width, int* height)
    {
        StubState& state = State();
        std::lock_guard hold(state.lock);
        if (width != nullptr)
            *width = state.screenshotWidth;
        if (height != nullptr)
            *height = state.screenshotHeight;
        if (pixels != nullptr)
            std::memcpy(pixels, state.screenshot.data(), std::min(capacity, state.screenshot.size()));
        return state.screenshot.size();
    }

    size_t brume_test_get_screenshot_count()
    {
        std::lock_guard hold(State().lock);
        return State().screenshotCount;
    }

    void brume_test_reset()
    {
        StubState& state = State();
        std::lock_guard hold(state.lock);
        // Restores every field to its starting value so that one test does not affect the next.
        state.linkage = 0;
        state.haveSettings = false;
        state.settings = BrumeGameSettings_t{};
        state.screenshotRequested = nullptr;
        state.screenshotsHooked = false;
        state.screenshotCount = 0;
        state.screenshot.clear();
        state.screenshotWidth = state.screenshotHeight = 0;
    }
}

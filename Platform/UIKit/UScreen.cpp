/*
 * Keeps the process's screen list behind one mutex. Screens are built from point bounds and a
 * scale. Every screen is owned by a store that is never freed, so addresses handed out stay valid
 * while the public list is replaced or reset. The list starts with a default 1024 x 768 screen at
 * scale 2, and its front is the main screen.
 */
#include "UScreen.h"

#include <algorithm>
#include <mutex>

namespace
{
std::mutex gScreenLock;

// Every screen ever made, for the process: display ids stay valid after a test resets the list.
std::vector<std::unique_ptr<UScreen>>& AllScreens()
{
    // Allocated with new and never deleted, so the screens outlive static destruction at exit.
    static auto* sAll = new std::vector<std::unique_ptr<UScreen>>();
    return *sAll;
}

UScreen* MakeScreen(const NRectangleT<float>& bounds, float scale)
{
    auto* screen = AllScreens().emplace_back(std::make_unique<UScreen>()).get();
    screen->bounds = bounds;
    screen->nativeScale = scale;
    const float w = bounds.size.width * scale;
    const float h = bounds.size.height * scale;
    // Native bounds are in pixels with the shorter side as the width: 1024 x 768 at scale 2 gives
    // 1536 x 2048.
    screen->nativeBounds = NRectangleT<float>(0.0f, 0.0f, std::min(w, h), std::max(w, h));
    return screen;
}

UScreen* DefaultScreen()
{
    static UScreen* sDefault = MakeScreen(NRectangleT<float>(0.0f, 0.0f, 1024.0f, 768.0f), 2.0f);
    return sDefault;
}

std::vector<UScreen*>& Screens()
{
    static auto* sList = new std::vector<UScreen*>{DefaultScreen()};
    return *sList;
}
} // namespace

std::vector<UScreen*> UScreen::GetScreens()
{
    std::lock_guard guard(gScreenLock);
    return Screens();
}

UScreen* UScreen::GetMain()
{
    std::lock_guard guard(gScreenLock);
    return Screens().empty() ? nullptr : Screens().front();
}

UScreen* UScreen::Add(const NRectangleT<float>& bounds, float scale)
{
    std::lock_guard guard(gScreenLock);
    UScreen* screen = MakeScreen(bounds, scale);
    Screens().push_back(screen);
    return screen;
}

void UScreen::SetScreens(const std::vector<UScreen*>& screens)
{
    std::lock_guard guard(gScreenLock);
    Screens() = screens;
}

void UScreen::ResetForTesting()
{
    std::lock_guard guard(gScreenLock);
    // Restores the list, then overwrites the default screen's fields in place, so its address
    // stays the same while a test's changes to it are undone.
    Screens() = {DefaultScreen()};
    UScreen fresh;
    fresh.bounds = NRectangleT<float>(0.0f, 0.0f, 1024.0f, 768.0f);
    fresh.nativeScale = 2.0f;
    fresh.nativeBounds = NRectangleT<float>(0.0f, 0.0f, 1536.0f, 2048.0f);
    *DefaultScreen() = fresh;
}

#pragma once

#include "NGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

// A screen. The list holds one 1024 x 768-point screen at scale 2 until a test replaces it; the first
// screen is the main one. Screen objects live for the process (their addresses are display ids).
class UScreen
{
  public:
    NRectangleT<float> bounds;       // points
    NRectangleT<float> nativeBounds; // pixels, portrait-up
    float nativeScale = 1.0f;
    int32_t maximumFramesPerSecond = 60;
    bool captured = false;

    static std::vector<UScreen*> GetScreens();
    static UScreen* GetMain();
    // Adds a screen to the list (kept for the process) and returns it.
    static UScreen* Add(const NRectangleT<float>& bounds, float scale);
    // Makes the list exactly `screens`, first one main.
    static void SetScreens(const std::vector<UScreen*>& screens);
    static void ResetForTesting();
};

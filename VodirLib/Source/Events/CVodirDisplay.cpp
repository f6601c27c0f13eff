#include "Events/CVodirDisplay.h"

#include "UScreen.h"

// On this platform a display id is the address of its screen object.

unsigned long CVodirDisplay::GetMainDisplayID()
{
    return reinterpret_cast<unsigned long>(UScreen::GetMain());
}

float CVodirDisplay::GetPhysicalScale() const
{
    const auto* screen = reinterpret_cast<const UScreen*>(mDisplayID);
    return screen != nullptr ? screen->nativeScale : 1.0f;
}

NRectangleT<float> CVodirDisplay::GetFrame() const
{
    const auto* screen = reinterpret_cast<const UScreen*>(mDisplayID);
    return screen != nullptr ? screen->bounds : NRectangleT<float>();
}

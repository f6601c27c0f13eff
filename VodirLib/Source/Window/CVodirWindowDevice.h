#pragma once

#include <functional>

class CVodirWindow;

// What the framework needs of a window's 3D device: putting native views into its 3D view and taking them
// out. The 3D layer registers the lookup at start; the framework never links to it.
class IVodirWindowDevice
{
  public:
    virtual ~IVodirWindowDevice() = default;
    virtual void AttachVodirNetOverlay(void* nativeView) = 0;
    virtual void DetachVodirNetOverlay() = 0;
    virtual void AttachView(void* nativeView) = 0;
    virtual void DetachView(void* nativeView) = 0;
};

class CVodirWindowDevice
{
  public:
    using Lookup = std::function<IVodirWindowDevice*(const CVodirWindow* window)>;

    // Replaces the lookup; an empty one means no window has a device.
    static void SetLookup(Lookup lookup);
    // The device of the window, or null (always null for no window).
    static IVodirWindowDevice* GetDeviceForWindow(const CVodirWindow* window);
};

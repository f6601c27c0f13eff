#pragma once

#include "Window/CVodirWindowDevice.h"

#include <string>
#include <vector>

// A 3D device that records the views put into and taken out of it, registered for one stand-in window.
namespace OverlayTestSupport
{
struct FakeDevice : IVodirWindowDevice
{
    void AttachVodirNetOverlay(void* view) override { calls.push_back(view != nullptr ? "overlay+" : "overlay+null"); }
    void DetachVodirNetOverlay() override { calls.push_back("overlay-"); }
    void AttachView(void* view) override
    {
        calls.push_back("view+");
        views.push_back(view);
    }
    void DetachView(void* view) override
    {
        calls.push_back("view-");
        std::erase(views, view);
    }
    std::vector<std::string> calls;
    std::vector<void*> views;
};

// Registers the device for a window pointer that is never dereferenced.
struct DeviceScope
{
    DeviceScope()
    {
        CVodirWindowDevice::SetLookup([this](const CVodirWindow* w) -> IVodirWindowDevice*
                                      { return w == window ? &device : nullptr; });
    }
    ~DeviceScope() { CVodirWindowDevice::SetLookup(nullptr); }
    FakeDevice device;
    int windowStorage = 0;
    CVodirWindow* window = reinterpret_cast<CVodirWindow*>(&windowStorage);
};
} // namespace OverlayTestSupport

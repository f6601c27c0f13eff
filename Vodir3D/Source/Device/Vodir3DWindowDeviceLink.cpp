/*
 * Installs, once per process, a lookup the window layer uses to turn a window into an
 * IVodirWindowDevice. The lookup returns null unless the window currently has a 3D device.
 * Otherwise it hands out one WindowDeviceLink per window, created on first request and kept in a
 * static map for the rest of the process. Each link forwards overlay and view attach and detach
 * calls to whatever device the window has at call time, and drops the call when there is none.
 */
#include "Device/Vodir3DWindowDeviceLink.h"

#include "Device/Vodir3DDevice.h"

#include "Window/CVodirWindowDevice.h"

#include <map>
#include <memory>
#include <mutex>

namespace
{
// Stands for one window; finds the window's device on every call, so it never outlives a device.
class WindowDeviceLink : public IVodirWindowDevice
{
  public:
    // Only the window pointer is stored, so each call reaches the device the window has at that
    // moment.
    explicit WindowDeviceLink(const CVodirWindow* window) : mWindow(window) {}
    void AttachVodirNetOverlay(void* view) override
    {
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(mWindow))
            device->AttachVodirNetOverlay(view);
    }
    void DetachVodirNetOverlay() override
    {
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(mWindow))
            device->DetachVodirNetOverlay();
    }
    void AttachView(void* view) override
    {
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(mWindow))
            device->AttachView(view);
    }
    void DetachView(void* view) override
    {
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(mWindow))
            device->DetachView(view);
    }

  private:
    const CVodirWindow* mWindow;
};
} // namespace

void Vodir3DRegisterWindowDeviceLookup()
{
    static std::once_flag once;
    // call_once makes repeated registration calls harmless, including concurrent ones.
    std::call_once(once,
                   []
                   {
                       CVodirWindowDevice::SetLookup(
                           [](const CVodirWindow* window) -> IVodirWindowDevice*
                           {
                               static std::mutex lock;
                               static std::map<const CVodirWindow*, std::unique_ptr<WindowDeviceLink>> links;
                               // The device check runs before locking and inserting, so a window
                               // without a device never gets a map entry.
                               if (window == nullptr || Vodir3DDevice::GetDeviceForWindow(window) == nullptr)
                                   return nullptr;
                               std::lock_guard<std::mutex> hold(lock);
                               // operator[] inserts an empty entry for a new window, which is
                               // filled just below. Entries are never erased, so the returned
                               // pointer stays valid.
                               std::unique_ptr<WindowDeviceLink>& link = links[window];
                               if (link == nullptr)
                                   link = std::make_unique<WindowDeviceLink>(window);
                               return link.get();
                           });
                   });
}

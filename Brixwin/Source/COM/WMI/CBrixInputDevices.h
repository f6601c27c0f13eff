#pragma once

#include <NMutex.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A game controller as the emulation sees it: the platform's device description, when there is one.
struct BrixControllerDescription
{
    uint64_t vendorID = 0;
    uint64_t productID = 0;
    bool listed = false; // the description's listing flag: the device may be enumerated
};

class CBrixController
{
  public:
    explicit CBrixController(std::optional<BrixControllerDescription> description = std::nullopt)
        : mDescription(description)
    {
    }

    const BrixControllerDescription* GetDeviceDescription() const
    {
        return mDescription ? &*mDescription : nullptr;
    }

  private:
    std::optional<BrixControllerDescription> mDescription;
};

// Told when a controller appears or goes.
class IBrixDeviceListener
{
  public:
    virtual ~IBrixDeviceListener() = default;
    virtual void OnDeviceConnected(const std::shared_ptr<CBrixController>& controller) = 0;
    virtual void OnDeviceLost(const std::shared_ptr<CBrixController>& controller) = 0;
};

// The controllers known to the process and the listeners told about them. Follows the framework's
// input-device manager from first use (each framework controller becomes one CBrixController); tests may
// also feed it through Connect and Lose.
class CBrixInputDevices
{
  public:
    static CBrixInputDevices& Get();

    // Appends the listener, then tells it of every controller already connected, before returning.
    void AddDeviceListener(IBrixDeviceListener* listener);
    // Removes every occurrence; a listener not in the list is ignored.
    void RemoveDeviceListener(IBrixDeviceListener* listener);

    void Connect(const std::shared_ptr<CBrixController>& controller);
    void Lose(const std::shared_ptr<CBrixController>& controller);

  private:
    CBrixInputDevices() = default;

    // Listener lock first, then the controller lock, as the manager takes them.
    NMutex mListenerLock{3000};
    NMutex mControllerLock{3000};
    std::vector<IBrixDeviceListener*> mListeners;
    std::vector<std::shared_ptr<CBrixController>> mControllers;
};

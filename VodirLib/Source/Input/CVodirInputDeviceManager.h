#pragma once

#include "Input/CVodirController.h"

#include "NString.h"

#include <memory>
#include <mutex>
#include <vector>

// Told of game controllers as they connect and go.
class IDeviceListener
{
  public:
    virtual ~IDeviceListener() = default;
    virtual void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller) = 0;
    virtual void OnDeviceLost(const std::shared_ptr<CVodirController>& controller) = 0;
};

// The list of game controllers and the listeners told about them. A least form: controllers enter through
// AddController and RemoveController, which the platform side (or a test) calls.
class CVodirInputDeviceManager
{
  public:
    static CVodirInputDeviceManager* Get();
    virtual ~CVodirInputDeviceManager() = default;

    // Adds the listener and at once reports every controller in the list to it.
    void AddDeviceListener(IDeviceListener* listener);
    void RemoveDeviceListener(IDeviceListener* listener);

    // Appends a controller (its slot is its position) and reports it to every listener.
    void AddController(const std::shared_ptr<CVodirController>& controller);
    // Marks the controller disconnected and reports the loss; it keeps its slot.
    void RemoveController(const std::shared_ptr<CVodirController>& controller);
    std::shared_ptr<CVodirController> GetControllerAt(size_t index) const;

    static NString ConvertDeviceCategoryToString(CVodirControllerCategory category);
    static NString ConvertDeviceTypeToString(CVodirControllerDeviceType type);

  private:
    std::vector<IDeviceListener*> GetListeners() const;

    mutable std::recursive_mutex mListenerLock;
    std::vector<IDeviceListener*> mListeners;
    mutable std::recursive_mutex mControllerLock;
    std::vector<std::shared_ptr<CVodirController>> mControllers;
};

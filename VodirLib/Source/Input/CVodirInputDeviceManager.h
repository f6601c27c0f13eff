#pragma once

#include "Input/CVodirController.h"

#include "NString.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Told of game controllers as they connect and go.
class CUpdatingFile;
class CVodirEvent;
class CVodirURL;
class CVodirWindow;
class GController;

class IDeviceListener
{
  public:
    virtual ~IDeviceListener() = default;
    virtual void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller) = 0;
    virtual void OnDeviceLost(const std::shared_ptr<CVodirController>& controller) = 0;
};

// The list of game controllers and the listeners told about them. Pads enter from the platform's list at
// Init and from its connect notifications (reusing the lowest disconnected slot); their input goes to the
// game window as Controller events.
class CVodirInputDeviceManager
{
  public:
    static CVodirInputDeviceManager* Get();
    virtual ~CVodirInputDeviceManager();

    // Keeps "inputdevices.json" current from the update server at `base`, then Init and Begin.
    void Initialise(const CVodirURL& base, bool updatesAllowed);
    // Wraps every pad in the platform's list, then makes the notification observer.
    void Init();
    // Registers for the platform's connect and disconnect notifications.
    void Begin();
    void InitGamepadSupport() {}
    void OnPlatformDeviceDiscovered(GController* controller);
    void OnPlatformDeviceLost(GController* controller);

    void SetGameWindow(CVodirWindow* window);
    // Dispatches a copy through the game window's event source; nothing without a window.
    void DispatchEventToWindow(const CVodirEvent& event);
    size_t GetControllerCount() const;
    // Unregisters and drops every controller (for tests).
    void Reset();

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
    std::unique_ptr<CUpdatingFile> mDeviceFile;
    int mObserver = 0;
    bool mObserverMade = false;
    std::atomic<CVodirWindow*> mGameWindow{nullptr};
};

/*
 * Keeps the emulation's list of controllers in step with the framework's input device manager. The
 * first Get creates the list and registers a bridge listener. The bridge gives each framework
 * controller one CBrixController mirror, keyed by its pointer, and passes connects and losses on
 * to Connect and Lose. Those update the list and tell the emulation's own listeners, which also
 * learn on registration of every controller already present.
 */
#include "COM/WMI/CBrixInputDevices.h"

#include "Input/CVodirInputDeviceManager.h"

#include <algorithm>
#include <map>

namespace
{
CBrixInputDevices* sDevices = nullptr; // set before the bridge is registered

// Mirrors the framework manager's connects and losses into the emulation's list.
class CBrixInputDeviceBridge : public IDeviceListener
{
  public:
    ~CBrixInputDeviceBridge() override { CVodirInputDeviceManager::Get()->RemoveDeviceListener(this); }

    void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller) override
    {
        if (!controller)
            return;
        std::shared_ptr<CBrixController> mirror;
        {
            std::lock_guard hold(mLock);
            // operator[] inserts an empty slot for a new controller; a slot that is already filled
            // means a repeated connect, which is dropped.
            auto& slot = mMirrors[controller.get()];
            if (slot)
                return;
            BrixControllerDescription description;
            description.listed = !controller->IsUsingCustomDriver();
            slot = std::make_shared<CBrixController>(description);
            mirror = slot;
        }
        // The list is told outside the bridge's lock, so the list's own locks are never taken
        // while mLock is held.
        sDevices->Connect(mirror);
    }
    void OnDeviceLost(const std::shared_ptr<CVodirController>& controller) override
    {
        std::shared_ptr<CBrixController> mirror;
        {
            std::lock_guard hold(mLock);
            auto found = mMirrors.find(controller.get());
            if (found == mMirrors.end())
                return;
            mirror = found->second;
            mMirrors.erase(found);
        }
        sDevices->Lose(mirror);
    }

  private:
    std::mutex mLock;
    std::map<const CVodirController*, std::shared_ptr<CBrixController>> mMirrors;
};
} // namespace

CBrixInputDevices& CBrixInputDevices::Get()
{
    // A function-local static runs its initialiser once, even when several threads call Get at the
    // same time.
    static bool sFollowing = []
    {
        sDevices = new CBrixInputDevices; // lives to process exit
        // The manager first, so that it outlives the bridge; it reports the controllers it has at once.
        CVodirInputDeviceManager* manager = CVodirInputDeviceManager::Get();
        static CBrixInputDeviceBridge sBridge;
        manager->AddDeviceListener(&sBridge);
        return true;
    }();
    (void)sFollowing;
    return *sDevices;
}

void CBrixInputDevices::AddDeviceListener(IBrixDeviceListener* listener)
{
    StNMutex holdListeners(mListenerLock);
    mListeners.push_back(listener);
    // The listener lock is still held, and Connect and Lose take it first too, so no controller
    // can arrive or go between the append and the replay; each is reported exactly once.
    StNMutex holdControllers(mControllerLock);
    for (const auto& controller : mControllers)
        listener->OnDeviceConnected(controller);
}

void CBrixInputDevices::RemoveDeviceListener(IBrixDeviceListener* listener)
{
    StNMutex hold(mListenerLock);
    std::erase(mListeners, listener);
}

void CBrixInputDevices::Connect(const std::shared_ptr<CBrixController>& controller)
{
    StNMutex holdListeners(mListenerLock);
    {
        StNMutex holdControllers(mControllerLock);
        mControllers.push_back(controller);
    }
    const auto listeners = mListeners; // a listener may remove itself while told
    for (IBrixDeviceListener* listener : listeners)
        listener->OnDeviceConnected(controller);
}

void CBrixInputDevices::Lose(const std::shared_ptr<CBrixController>& controller)
{
    StNMutex holdListeners(mListenerLock);
    {
        StNMutex holdControllers(mControllerLock);
        std::erase(mControllers, controller);
    }
    const auto listeners = mListeners;
    for (IBrixDeviceListener* listener : listeners)
        listener->OnDeviceLost(controller);
}

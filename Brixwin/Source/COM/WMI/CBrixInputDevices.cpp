#include "COM/WMI/CBrixInputDevices.h"

#include <algorithm>

CBrixInputDevices& CBrixInputDevices::Get()
{
    static CBrixInputDevices* sDevices = new CBrixInputDevices; // lives to process exit
    return *sDevices;
}

void CBrixInputDevices::AddDeviceListener(IBrixDeviceListener* listener)
{
    StNMutex holdListeners(mListenerLock);
    mListeners.push_back(listener);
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

#include "Input/CVodirInputDeviceManager.h"

#include <algorithm>

CVodirInputDeviceManager* CVodirInputDeviceManager::Get()
{
    static CVodirInputDeviceManager sManager;
    return &sManager;
}

void CVodirInputDeviceManager::AddDeviceListener(IDeviceListener* listener)
{
    {
        std::lock_guard hold(mListenerLock);
        mListeners.push_back(listener);
    }
    std::lock_guard hold(mControllerLock);
    for (const auto& controller : mControllers)
        listener->OnDeviceConnected(controller);
}

void CVodirInputDeviceManager::RemoveDeviceListener(IDeviceListener* listener)
{
    std::lock_guard hold(mListenerLock);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

std::vector<IDeviceListener*> CVodirInputDeviceManager::GetListeners() const
{
    std::lock_guard hold(mListenerLock);
    return mListeners;
}

void CVodirInputDeviceManager::AddController(const std::shared_ptr<CVodirController>& controller)
{
    if (!controller)
        return;
    {
        std::lock_guard hold(mControllerLock);
        controller->SetIndex(uint32_t(mControllers.size()));
        mControllers.push_back(controller);
    }
    for (IDeviceListener* listener : GetListeners())
        listener->OnDeviceConnected(controller);
}

void CVodirInputDeviceManager::RemoveController(const std::shared_ptr<CVodirController>& controller)
{
    if (!controller)
        return;
    controller->SetIsConnected(false);
    for (IDeviceListener* listener : GetListeners())
        listener->OnDeviceLost(controller);
}

std::shared_ptr<CVodirController> CVodirInputDeviceManager::GetControllerAt(size_t index) const
{
    std::lock_guard hold(mControllerLock);
    return index < mControllers.size() ? mControllers[index] : nullptr;
}

NString CVodirInputDeviceManager::ConvertDeviceCategoryToString(CVodirControllerCategory category)
{
    static const char* const kNames[] = {"Unknown",     "Gamepad",  "Wheel", "Pedals",   "Joystick", "FlightStick",
                                         "DancePad",    "Guitar",   "Drums", "Keyboard", "Mouse"};
    return category < std::size(kNames) ? NString(kNames[category]) : NString();
}

NString CVodirInputDeviceManager::ConvertDeviceTypeToString(CVodirControllerDeviceType type)
{
    switch (uint32_t(type))
    {
        case 1:
        case 2:
        case 3:
        case 4:
            return "Unknown";
        case 5:
            return "XboxOriginalGamepad";
        case 6:
            return "Xbox360Gamepad";
        case 7:
            return "XboxOneGamepad";
        case 8:
            return "PS2Gamepad";
        case 9:
            return "PS3Gamepad";
        case 10:
            return "PS4Gamepad";
        case 11:
            return "SteamGamepad";
        case 12:
            return "MFIGamepad";
        case 13:
            return "MFIAttachedGamepad";
        case 14:
            return "AppleTVRemote";
        case 21:
            return "LogitechWheel";
        case 22:
            return "FanatecWheel";
        case 23:
            return "ThrustmasterWheel";
        case 24:
            return "FanatecPedals";
        default:
            return NString();
    }
}

/*
 * Feeds a WMI enumeration of plug-and-play entities from the input-device list. Create registers
 * the enumerator as a listener, so connected controllers are queued under the enumerator's lock
 * and lost ones are dropped from the queue. GetNext pops queued controllers one at a time into new
 * entity objects. The destructor unregisters, so the list stops calling this listener once it is
 * gone.
 */
#include "COM/WMI/CBrixWin32_PnPEntityEnum.h"

#include "COM/WMI/CBrixWin32_PnPEntityObject.h"

#include <algorithm>
#include <cstdio>

CBrixWin32_PnPEntityEnum* CBrixWin32_PnPEntityEnum::Create()
{
    auto* enumerator = new CBrixWin32_PnPEntityEnum;
    enumerator->ExternalAddRef();
    // Registering after taking the first reference lets the immediate replay of already-connected
    // controllers fill the queue before the enumerator is returned.
    CBrixInputDevices::Get().AddDeviceListener(enumerator);
    return enumerator;
}

CBrixWin32_PnPEntityEnum::~CBrixWin32_PnPEntityEnum()
{
    CBrixInputDevices::Get().RemoveDeviceListener(this);
}

void CBrixWin32_PnPEntityEnum::OnDeviceConnected(const std::shared_ptr<CBrixController>& controller)
{
    StNMutex hold(mLock);
    mQueue.push_back(controller);
}

void CBrixWin32_PnPEntityEnum::OnDeviceLost(const std::shared_ptr<CBrixController>& controller)
{
    StNMutex hold(mLock);
    std::erase(mQueue, controller);
}

IWbemClassObject* CBrixWin32_PnPEntityEnum::GetNext()
{
    StNMutex hold(mLock);
    while (!mQueue.empty())
    {
        const std::shared_ptr<CBrixController> controller = mQueue.front();
        mQueue.pop_front();
        const BrixControllerDescription* description =
            controller ? controller->GetDeviceDescription() : nullptr;
        // Controllers with no description, or an unlisted one, are consumed and skipped rather
        // than ending the call.
        if (description == nullptr || !description->listed)
            continue;
        char deviceID[64];
        // Vendor and product print as at least four lowercase hex digits: vendor 0x45E and product
        // 0x2FF give "VID_045e&PID_02ff&IG_00".
        std::snprintf(deviceID, sizeof(deviceID), "VID_%04lx&PID_%04lx&IG_00",
                      static_cast<unsigned long>(description->vendorID),
                      static_cast<unsigned long>(description->productID));
        return CBrixWin32_PnPEntityObject::Create(deviceID);
    }
    // An empty queue returns null; controllers connected afterwards come from later calls.
    return nullptr;
}

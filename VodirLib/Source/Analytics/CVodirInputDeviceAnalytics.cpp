/*
 * Turns controller connections reported by the input device manager into analytics events, one per
 * controller name per run. Init creates and registers a single static listener once.
 * OnDeviceConnected submits the event and records the name, and OnDeviceLost does nothing.
 */
#include "Analytics/CVodirInputDeviceAnalytics.h"

#include "Analytics/CVodirAnalyticsEvent.h"

#include <mutex>

void CVodirInputDeviceAnalytics::Init()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        // The manager first, so it outlives the listener, whose destructor leaves it at process exit.
        CVodirInputDeviceManager* manager = CVodirInputDeviceManager::Get();
        static CVodirInputDeviceAnalytics sListener;
        manager->AddDeviceListener(&sListener);
    });
}

CVodirInputDeviceAnalytics::~CVodirInputDeviceAnalytics()
{
    CVodirInputDeviceManager::Get()->RemoveDeviceListener(this);
}

void CVodirInputDeviceAnalytics::OnDeviceConnected(const std::shared_ptr<CVodirController>& controller)
{
    if (!controller)
        return;
    const NString name = controller->GetName();
    // Keyed by name: a second controller with a name already seen is not reported again, even if
    // it differs in category or type.
    if (mReported.count(name) != 0)
        return;
    CVodirAnalyticsEvent event("Vodir.VodirLib.InputDeviceConnected");
    event.SetValue("device_name", name);
    event.SetValue("device_category",
                   CVodirInputDeviceManager::ConvertDeviceCategoryToString(controller->GetCategory()));
    event.SetValue("device_type", CVodirInputDeviceManager::ConvertDeviceTypeToString(controller->GetDeviceType()));
    // The custom driver flag is sent as the integer 1 or 0.
    event.SetValue("custom_driver", controller->IsUsingCustomDriver() ? 1 : 0);
    event.Submit();
    mReported.insert(name);
}

void CVodirInputDeviceAnalytics::OnDeviceLost(const std::shared_ptr<CVodirController>&) {}

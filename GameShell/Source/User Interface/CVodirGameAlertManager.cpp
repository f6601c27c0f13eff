/*
 * Routes alerts either to the framework's modal fallback, straight to the overlay's dialog
 * handler, or into a pending queue. The choice depends on the native-only flag, the
 * UseVodirUIAlerts rule, overlay readiness and a set handler. IsCurrentlyAsync and Quit read the
 * same two switches. VodirAlertToAlertDialogInfo builds what the handler receives.
 */
#include "User Interface/CVodirGameAlertManager.h"

#include "Rules/CAlert.h"

CVodirGameAlertManager* CVodirGameAlertManager::Get()
{
    static CVodirGameAlertManager manager;
    return &manager;
}

void CVodirGameAlertManager::Push(CVodirAlert& alert)
{
    if (mNativeAlertsOnly || !Rules::CAlert::ShouldUseVodirUIAlerts())
    {
        DoFallbackAlert(alert);
        return;
    }
    // An alert whose UUID is already queued is dropped. Only pending alerts are compared, and
    // alerts without a UUID are never deduplicated.
    if (!alert.GetUUID().IsEmpty())
        for (const CVodirAlert& pending : mPendingAlerts)
            if (pending.GetUUID() == alert.GetUUID())
                return;
    if (mOverlayReady && mDialogHandler != nullptr)
    {
        mDialogHandler->ShowAlertDialog(VodirAlertToAlertDialogInfo(alert));
        return;
    }
    mPendingAlerts.push_back(alert);
}

void CVodirGameAlertManager::Quit()
{
    // The quit target is called only in async mode, so with native alerts it is never reached.
    if (IsCurrentlyAsync() && mQuitTarget)
        mQuitTarget(true);
}

bool CVodirGameAlertManager::IsCurrentlyAsync()
{
    return Rules::CAlert::ShouldUseVodirUIAlerts() && !mNativeAlertsOnly;
}

int CVodirGameAlertManager::DoFallbackAlert(CVodirAlert& alert)
{
    return CVodirAlertManager::DoFallbackAlert(alert);
}

AlertDialogInfo CVodirGameAlertManager::VodirAlertToAlertDialogInfo(const CVodirAlert& alert)
{
    AlertDialogInfo info;
    info.alert = std::make_unique<CVodirAlert>(alert);
    if (alert.GetCustomID().IsEmpty())
    {
        // Labels are read only for alerts without a custom ID; a later button with the same value
        // overwrites an earlier label.
        for (const KAlertButton& button : alert.GetButtons())
        {
            if (button.value == 5)
                info.defaultLabel = button.title;
            else if (button.value == 6)
                info.cancelLabel = button.title;
            else if (button.value == 7)
                info.customLabel = button.title;
        }
    }
    // Any callback keeps all three buttons from closing the dialog by themselves.
    const bool callback = alert.GetCallBack() != nullptr;
    info.preventCloseDefault = callback;
    info.preventCloseCancel = callback;
    info.preventCloseCustom = callback;
    return info;
}

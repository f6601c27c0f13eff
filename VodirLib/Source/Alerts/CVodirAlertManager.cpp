/*
 * Base manager: each pushed alert runs modally with its own time-out.
 */
#include "Alerts/CVodirAlertManager.h"

#include "Alerts/CVodirAlert.h"

void CVodirAlertManager::Push(CVodirAlert& alert)
{
    DoFallbackAlert(alert);
}

int CVodirAlertManager::DoFallbackAlert(CVodirAlert& alert)
{
    return alert.DoDialog(-1);
}

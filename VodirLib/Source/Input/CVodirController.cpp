/*
 * Builds a controller from its name, device type and category, and stamps the clock time of its
 * latest input.
 */
#include "Input/CVodirController.h"

#include "NTimeUtilities.h"

CVodirController::CVodirController(const NString& name, CVodirControllerDeviceType type,
                                   CVodirControllerCategory category)
    : mName(name), mDeviceType(type), mCategory(category)
{
}

void CVodirController::UpdateLastInputTime()
{
    mLastInputTime = NTimeUtilities::GetClockTime();
}

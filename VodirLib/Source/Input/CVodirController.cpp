#include "Input/CVodirController.h"

CVodirController::CVodirController(const NString& name, CVodirControllerDeviceType type,
                                   CVodirControllerCategory category)
    : mName(name), mDeviceType(type), mCategory(category)
{
}

/*
 * Builds an entity whose only property is the DeviceID string; the caller receives its single
 * reference.
 */
#include "COM/WMI/CBrixWin32_PnPEntityObject.h"

IWbemClassObject* CBrixWin32_PnPEntityObject::Create(const NString& deviceID)
{
    auto* object = new CBrixWin32_PnPEntityObject;
    object->mProperties["DeviceID"] = Property{NVariant(deviceID), CIM_STRING};
    object->ExternalAddRef();
    return object;
}

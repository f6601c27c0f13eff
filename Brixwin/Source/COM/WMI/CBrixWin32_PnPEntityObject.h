#pragma once

#include "COM/WMI/CBrixWbemClassObject.h"

// A plug-and-play device: one text property, DeviceID.
class CBrixWin32_PnPEntityObject : public CBrixWbemClassObject
{
  public:
    // A new device object with one reference.
    static IWbemClassObject* Create(const NString& deviceID);
};

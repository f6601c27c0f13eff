#pragma once

#include "COM/WMI/CBrixWbemObject.h"

// An object enumerator over one operation, GetNext. It never waits and cannot be reset, cloned or skipped.
class CBrixEnumWbemClassObject : public CBrixWbemObject<IEnumWbemClassObject>
{
  public:
    // Fills up to uCount slots; a slot after the last object gets null. WBEM_S_NO_ERROR when all were
    // filled, WBEM_S_FALSE otherwise (always for a count of 0). The timeout is not used.
    HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) override;

    HRESULT Reset() override;
    HRESULT NextAsync(ULONG, IWbemObjectSink*) override;
    HRESULT Clone(IEnumWbemClassObject**) override;
    HRESULT Skip(LONG, ULONG) override;

  protected:
    // The next object with one reference for the caller, or null.
    virtual IWbemClassObject* GetNext() = 0;
};

#pragma once

#include "COM/WMI/CBrixWbemObject.h"

#include <NString.h>
#include <NVariant.h>

#include <map>

// A class object over a property map (names compared exactly). Only Get is available; every other
// operation fails with WBEM_E_FAILED.
class CBrixWbemClassObject : public CBrixWbemObject<IWbemClassObject>
{
  public:
    struct Property
    {
        NVariant value;
        int64_t type = 0; // CIM type
    };

    // A text property (CIM_STRING) comes back as a VT_BSTR copy the caller frees; other values fail.
    // The flags are not used and the flavour is never written.
    HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) override;

    HRESULT GetQualifierSet(IWbemQualifierSet**) override;
    HRESULT Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override;
    HRESULT Delete(LPCWSTR) override;
    HRESULT GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override;
    HRESULT BeginEnumeration(LONG) override;
    HRESULT Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override;
    HRESULT EndEnumeration() override;
    HRESULT GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override;
    HRESULT Clone(IWbemClassObject**) override;
    HRESULT GetObjectText(LONG, BSTR*) override;
    HRESULT SpawnDerivedClass(LONG, IWbemClassObject**) override;
    HRESULT SpawnInstance(LONG, IWbemClassObject**) override;
    HRESULT CompareTo(LONG, IWbemClassObject*) override;
    HRESULT GetPropertyOrigin(LPCWSTR, BSTR*) override;
    HRESULT InheritsFrom(LPCWSTR) override;
    HRESULT GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override;
    HRESULT PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override;
    HRESULT DeleteMethod(LPCWSTR) override;
    HRESULT BeginMethodEnumeration(LONG) override;
    HRESULT NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override;
    HRESULT EndMethodEnumeration() override;
    HRESULT GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override;
    HRESULT GetMethodOrigin(LPCWSTR, BSTR*) override;

  protected:
    std::map<NString, Property> mProperties;
};

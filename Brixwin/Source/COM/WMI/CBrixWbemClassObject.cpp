/*
 * Answers WMI property reads from the protected property map that subclasses fill. Get is the only
 * working operation; every other IWbemClassObject method returns WBEM_E_FAILED and leaves its
 * arguments untouched. Get looks the name up exactly and reports the stored CIM type even when the
 * read then fails. It copies a text value out as a new BSTR.
 */
#include "COM/WMI/CBrixWbemClassObject.h"

HRESULT CBrixWbemClassObject::Get(LPCWSTR wszName, LONG, VARIANT* pVal, CIMTYPE* pType, LONG*)
{
    // A null name is looked up as an empty name rather than being read through.
    const auto found = mProperties.find(NString(wszName != nullptr ? wszName : u""));
    if (found == mProperties.end())
        return WBEM_E_NOT_FOUND;
    const Property& property = found->second;
    // The type is written before the value checks, so a caller asking for a non-text property
    // still learns its CIM type, even though the call returns WBEM_E_FAILED.
    if (pType != nullptr)
        *pType = CIMTYPE(property.type);
    // GetValue yields null when the variant does not hold an NString. That case fails, as do a
    // type other than CIM_STRING and a missing output VARIANT.
    const NString* text = property.value.GetValue<NString>();
    if (property.type != CIM_STRING || text == nullptr || pVal == nullptr)
        return WBEM_E_FAILED;
    pVal->vt = VT_BSTR;
    // The BSTR is a new allocation owned by the caller, who frees it, for example through
    // VariantClear.
    pVal->bstrVal = SysAllocString(text->GetUTF16().c_str());
    return WBEM_S_NO_ERROR;
}

HRESULT CBrixWbemClassObject::GetQualifierSet(IWbemQualifierSet**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::Put(LPCWSTR, LONG, VARIANT*, CIMTYPE)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::Delete(LPCWSTR)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::BeginEnumeration(LONG)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::EndEnumeration()
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::Clone(IWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetObjectText(LONG, BSTR*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::SpawnDerivedClass(LONG, IWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::SpawnInstance(LONG, IWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::CompareTo(LONG, IWbemClassObject*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetPropertyOrigin(LPCWSTR, BSTR*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::InheritsFrom(LPCWSTR)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::DeleteMethod(LPCWSTR)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::BeginMethodEnumeration(LONG)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::EndMethodEnumeration()
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixWbemClassObject::GetMethodOrigin(LPCWSTR, BSTR*)
{
    return WBEM_E_FAILED;
}

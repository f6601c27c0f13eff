/*
 * Implements the root\\cimv2 services object. Only CreateInstanceEnum does any work: after
 * checking its out pointer and its filter, it hands back a new Win32_PNPEntity enumerator. Every
 * other IWbemServices method returns WBEM_E_FAILED without reading its arguments or writing any
 * out pointer, so callers must not rely on those being cleared.
 */
#include "COM/WMI/CBrixCIMv2WbemServices.h"

#include "COM/WMI/CBrixWin32_PnPEntityEnum.h"

#include <string_view>

HRESULT CBrixCIMv2WbemServices::CreateInstanceEnum(const BSTR strFilter, LONG, IWbemContext*,
                                                   IEnumWbemClassObject** ppEnum)
{
    // A null out pointer is the only case reported as an invalid parameter; from here on *ppEnum
    // stays null unless an enumerator is handed out.
    if (ppEnum == nullptr)
        return WBEM_E_INVALID_PARAMETER;
    *ppEnum = nullptr;
    // The filter is read up to its terminator and compared exactly, so a null filter, a different
    // case such as win32_pnpentity, or extra spaces all give WBEM_E_FAILED.
    if (strFilter == nullptr || std::u16string_view(strFilter) != u"Win32_PNPEntity")
        return WBEM_E_FAILED;
    *ppEnum = CBrixWin32_PnPEntityEnum::Create();
    return WBEM_S_NO_ERROR;
}

// Opening a child namespace is not supported, so root\\cimv2 is the only namespace this object can
// serve.
HRESULT CBrixCIMv2WbemServices::OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::CancelAsyncCall(IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::QueryObjectSink(LONG, IWbemObjectSink**)
{
    return WBEM_E_FAILED;
}
// Single objects and classes cannot be fetched; Win32_PNPEntity instances can only be reached
// through the enumeration path.
HRESULT CBrixCIMv2WbemServices::GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
// The asynchronous form fails even for Win32_PNPEntity; only the synchronous CreateInstanceEnum
// succeeds.
HRESULT CBrixCIMv2WbemServices::CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
// A query fails whatever it names, so a WQL select on Win32_PNPEntity must be replaced by
// CreateInstanceEnum with that class name.
HRESULT CBrixCIMv2WbemServices::ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                      IEnumWbemClassObject**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                           IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                           IWbemClassObject**, IWbemCallResult**)
{
    return WBEM_E_FAILED;
}
HRESULT CBrixCIMv2WbemServices::ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                                IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}

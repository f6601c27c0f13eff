/*
 * Declares the root\\cimv2 services object on the shared CBrixWbemObject base for IWbemServices,
 * overriding the interface's methods listed below so that each has an answer. CreateInstanceEnum
 * is the one that names its parameters, because it is the only one that reads them.
 */
#pragma once

#include "COM/WMI/CBrixWbemObject.h"

// The services of root\cimv2: only the instances of Win32_PNPEntity can be enumerated; every other
// operation fails with WBEM_E_FAILED.
class CBrixCIMv2WbemServices : public CBrixWbemObject<IWbemServices>
{
  public:
    // Needs a non-null ppEnum, else it returns WBEM_E_INVALID_PARAMETER. strFilter must equal the
    // class name exactly, and ppEnum is set to null before the filter is checked, so a rejected
    // filter leaves it null.
    HRESULT CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                               IEnumWbemClassObject** ppEnum) override;

    // Unnamed parameters are never read; each of these calls fails at once and leaves out pointers
    // as they were.
    HRESULT OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**) override;
    HRESULT CancelAsyncCall(IWbemObjectSink*) override;
    HRESULT QueryObjectSink(LONG, IWbemObjectSink**) override;
    HRESULT GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**) override;
    HRESULT GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override;
    HRESULT PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override;
    HRESULT DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override;
    HRESULT CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override;
    HRESULT PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override;
    HRESULT DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    // This asynchronous form fails even when Win32_PNPEntity is the class.
    HRESULT CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override;
    HRESULT ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override;
    HRESULT ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
    HRESULT ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemClassObject**,
                       IWbemCallResult**) override;
    HRESULT ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                            IWbemObjectSink*) override;
};

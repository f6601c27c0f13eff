/*
 * Declares the WMI interfaces as C++ abstract classes deriving from IUnknown, together with their
 * CLSID, IIDs and status codes. Data and control flow through them in order: a locator created
 * from CLSID_WbemLocator with IID_IWbemLocator yields an IWbemServices through ConnectServer;
 * ExecQuery or CreateInstanceEnum on that gives an IEnumWbemClassObject; its Next hands out
 * IWbemClassObject instances, whose Get reads one property into a VARIANT along with its CIMTYPE.
 * Callers reach each method through the object's vtable, so the order of the pure virtual
 * declarations is the binary contract and must not change.
 */
#pragma once

// WMI: the locator, the services of a namespace, object enumerators and class objects.

#include "objbase.h"

// WBEM_S_FALSE is 1, not negative, so it passes an HRESULT success test; tell it apart from
// WBEM_S_NO_ERROR by comparing the value.
#define WBEM_S_NO_ERROR ((HRESULT)0)
#define WBEM_S_FALSE ((HRESULT)1)
// These error codes have the top bit set, so as signed HRESULTs they are negative.
#define WBEM_E_FAILED ((HRESULT)0x80041001)
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100E)
#define WBEM_E_TRANSPORT_FAILURE ((HRESULT)0x80041015)

// ORed together they give 0x30, a value for the lFlags of ExecQuery or CreateInstanceEnum.
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
// Negative, to fit the LONG lTimeout of IEnumWbemClassObject::Next and Skip.
#define WBEM_INFINITE (-1)

// A CIMTYPE value, of the kind written through Get's pType.
#define CIM_STRING 8

namespace Brixwin
{
// These GUIDs are defined inside Brixwin, unlike the power GUIDs of sysinfoapi.h; the
// using-directive below lets callers name them unqualified.
DEFINE_GUID(CLSID_WbemLocator, 0x4590F811, 0x1D3A, 0x11D0, 0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
DEFINE_GUID(IID_IWbemLocator, 0xDC12A687, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
DEFINE_GUID(IID_IWbemServices, 0x9556DC99, 0x828C, 0x11CF, 0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7);
DEFINE_GUID(IID_IEnumWbemClassObject, 0x027947E1, 0xD731, 0x11CE, 0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x01);
DEFINE_GUID(IID_IWbemClassObject, 0xDC12A681, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);

using CIMTYPE = LONG;

// Incomplete, because the methods below take these only by pointer.
struct IWbemContext;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemQualifierSet;
struct SAFEARRAY;

// Properties are read, written or removed by name through Get, Put and Delete, or walked with
// BeginEnumeration, repeated Next calls, then EndEnumeration; methods follow the same Begin, Next,
// End pattern. These slots come after IUnknown's three, in the order declared.
struct IWbemClassObject : IUnknown
{
    virtual HRESULT GetQualifierSet(IWbemQualifierSet** ppQualSet) = 0;
    virtual HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;
    virtual HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
    virtual HRESULT Delete(LPCWSTR wszName) = 0;
    virtual HRESULT GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT* pQualifierVal,
                             SAFEARRAY** pNames) = 0;
    virtual HRESULT BeginEnumeration(LONG lEnumFlags) = 0;
    // Each call yields one property's name as a BSTR, along with its value, type and flavor.
    virtual HRESULT Next(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;
    virtual HRESULT EndEnumeration() = 0;
    virtual HRESULT GetPropertyQualifierSet(LPCWSTR wszProperty, IWbemQualifierSet** ppQualSet) = 0;
    virtual HRESULT Clone(IWbemClassObject** ppCopy) = 0;
    virtual HRESULT GetObjectText(LONG lFlags, BSTR* pstrObjectText) = 0;
    virtual HRESULT SpawnDerivedClass(LONG lFlags, IWbemClassObject** ppNewClass) = 0;
    virtual HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) = 0;
    virtual HRESULT CompareTo(LONG lFlags, IWbemClassObject* pCompareTo) = 0;
    virtual HRESULT GetPropertyOrigin(LPCWSTR wszName, BSTR* pstrClassName) = 0;
    virtual HRESULT InheritsFrom(LPCWSTR strAncestor) = 0;
    virtual HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                              IWbemClassObject** ppOutSignature) = 0;
    virtual HRESULT PutMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject* pInSignature,
                              IWbemClassObject* pOutSignature) = 0;
    virtual HRESULT DeleteMethod(LPCWSTR wszName) = 0;
    virtual HRESULT BeginMethodEnumeration(LONG lEnumFlags) = 0;
    virtual HRESULT NextMethod(LONG lFlags, BSTR* pstrName, IWbemClassObject** ppInSignature,
                               IWbemClassObject** ppOutSignature) = 0;
    virtual HRESULT EndMethodEnumeration() = 0;
    virtual HRESULT GetMethodQualifierSet(LPCWSTR wszMethod, IWbemQualifierSet** ppQualSet) = 0;
    virtual HRESULT GetMethodOrigin(LPCWSTR wszMethodName, BSTR* pstrClassName) = 0;
};

// Next fills up to uCount pointers in apObjects and reports how many it filled through puReturned;
// lTimeout may be WBEM_INFINITE.
struct IEnumWbemClassObject : IUnknown
{
    virtual HRESULT Reset() = 0;
    virtual HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) = 0;
    virtual HRESULT NextAsync(ULONG uCount, IWbemObjectSink* pSink) = 0;
    virtual HRESULT Clone(IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT Skip(LONG lTimeout, ULONG nCount) = 0;
};

// Parameters declared const BSTR make the pointer itself const, not the characters it points at.
struct IWbemServices : IUnknown
{
    // Most calls come in two forms: a synchronous one that returns objects or enumerators through
    // out pointers, and an Async one that hands results to an IWbemObjectSink instead.
    virtual HRESULT OpenNamespace(const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx,
                                  IWbemServices** ppWorkingNamespace, IWbemCallResult** ppResult) = 0;
    virtual HRESULT CancelAsyncCall(IWbemObjectSink* pSink) = 0;
    virtual HRESULT QueryObjectSink(LONG lFlags, IWbemObjectSink** ppResponseHandler) = 0;
    virtual HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                              IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT GetObjectAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                   IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT PutClass(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                             IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT PutClassAsync(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                  IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT DeleteClass(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT DeleteClassAsync(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                     IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT CreateClassEnum(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                    IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT CreateClassEnumAsync(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                         IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT PutInstance(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT PutInstanceAsync(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                     IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT DeleteInstance(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                   IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT DeleteInstanceAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                        IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                       IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                            IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
                              IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT ExecQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                   IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT ExecNotificationQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                          IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
    virtual HRESULT ExecNotificationQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                               IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
    virtual HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                               IWbemContext* pCtx, IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                               IWbemCallResult** ppCallResult) = 0;
    virtual HRESULT ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                                    IWbemContext* pCtx, IWbemClassObject* pInParams,
                                    IWbemObjectSink* pResponseHandler) = 0;
};

// ConnectServer takes the namespace path in strNetworkResource and writes the connected
// IWbemServices to ppNamespace; the credential, locale and authority BSTRs and pCtx are further
// inputs.
struct IWbemLocator : IUnknown
{
    virtual HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                                  const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority,
                                  IWbemContext* pCtx, IWbemServices** ppNamespace) = 0;
};
} // namespace Brixwin

using namespace Brixwin;

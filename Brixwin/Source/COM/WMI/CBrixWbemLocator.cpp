/*
 * Creates the WMI locator COM class and opens its one namespace. A connection succeeds only for
 * root\cimv2, compared without case, written either bare or after the local prefix \\.\, and it
 * yields a new services object holding one reference for the caller.
 */
#include "COM/WMI/CBrixWbemLocator.h"

#include "COM/WMI/CBrixCIMv2WbemServices.h"

#include <NString.h>

IUnknown* CBrixWbemLocator::Create(const GUID&)
{
    auto* locator = new CBrixWbemLocator;
    locator->ExternalAddRef();
    return static_cast<IWbemLocator*>(locator);
}

void CBrixWbemLocator::Register()
{
    Brixwin::BrixwinCoRegisterClass(&CBrixWbemLocator::Create, CLSID_WbemLocator);
}

HRESULT CBrixWbemLocator::ConnectServer(const BSTR strNetworkResource, const BSTR, const BSTR, const BSTR, LONG,
                                        const BSTR, IWbemContext* pCtx, IWbemServices** ppNamespace)
{
    if (ppNamespace == nullptr)
        return WBEM_E_INVALID_PARAMETER;
    *ppNamespace = nullptr;
    // Any context the caller supplies is refused.
    if (pCtx != nullptr)
        return WBEM_E_FAILED;

    std::u16string_view resource = strNetworkResource != nullptr ? strNetworkResource : u"";
    // A server part must be "." exactly: "\\.\root\cimv2" is trimmed to "root\cimv2",
    // "\\host\root\cimv2" gives WBEM_E_TRANSPORT_FAILURE, and "\\." with no backslash after it
    // gives WBEM_E_INVALID_PARAMETER.
    if (resource.starts_with(u"\\\\"))
    {
        resource.remove_prefix(2);
        const size_t slash = resource.find(u'\\');
        if (slash == std::u16string_view::npos)
            return WBEM_E_INVALID_PARAMETER;
        if (resource.substr(0, slash) != u".")
            return WBEM_E_TRANSPORT_FAILURE;
        resource.remove_prefix(slash + 1);
    }
    if (!NString(resource).EqualTo("root\\cimv2", kNStringNoCase))
        return WBEM_E_INVALID_NAMESPACE;

    auto* services = new CBrixCIMv2WbemServices;
    services->ExternalAddRef();
    *ppNamespace = services;
    return WBEM_S_NO_ERROR;
}

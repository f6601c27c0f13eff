#pragma once

#include "COM/WMI/CBrixWbemObject.h"

// Connects to root\cimv2 on the local machine and nowhere else.
class CBrixWbemLocator : public CBrixWbemObject<IWbemLocator>
{
  public:
    // A new locator with one reference, whatever the interface id asked for.
    static IUnknown* Create(const GUID& iid);
    // Registers Create for CLSID_WbemLocator; CoInitialize calls it.
    static void Register();

    // User, password, locale, flags and authority are ignored.
    HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                          const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority, IWbemContext* pCtx,
                          IWbemServices** ppNamespace) override;
};

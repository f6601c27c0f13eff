#pragma once

#include "NData.h"
#include "NString.h"

// One password per service and account, kept in the system keychain in the application's shared access
// group. The default keychain remembers the last item it saved or loaded, so repeated loads of one service
// do not query the system. No lock: one caller at a time.
class CVodirKeychain
{
  public:
    static CVodirKeychain* GetDefaultKeychain();

    virtual ~CVodirKeychain() = default;

    virtual void Save(const NString& service, const NString& account, const NString& password) = 0;
    // `account` may name the wanted account or be empty (any account of the service); on success both
    // out-parameters are filled, on failure neither changes.
    virtual bool Load(const NString& service, NString& account, NString& password) = 0;
    // An empty account removes every item of the service. False when nothing was removed.
    virtual bool Remove(const NString& service, const NString& account) = 0;
    virtual bool AddCertificate(const NData& certificate) = 0;
};

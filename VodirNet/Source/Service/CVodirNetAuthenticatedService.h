#pragma once

#include "Service/CVodirNetService.h"
#include "Types/VodirNetMessages.h"

// The base of the modules that only work while a user is logged in: login and logout always arrive, other
// messages only while the user is not offline.
class CVodirNetAuthenticatedService : public CVodirNetService
{
  public:
    void DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;

    virtual void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) = 0;
    virtual void OnLogin(const VodirNetLogin_t& login) = 0;
    virtual void OnLogout(const VodirNetLogout_t& logout) = 0;
};

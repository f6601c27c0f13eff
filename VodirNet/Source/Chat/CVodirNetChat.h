#pragma once

#include "Service/CVodirNetAuthenticatedService.h"

// The chat module. Its requests and events come later; until then it only takes part in the cycle.
class CVodirNetChat : public CVodirNetAuthenticatedService
{
  public:
    void Init() override {}
    void PostInit() override {}
    void PreShutdown() override {}
    void Shutdown() override {}
    void DoAuthenticatedMessage(unsigned int, const NVariant&, const NDictionary&) override {}
    void OnLogin(const VodirNetLogin_t&) override {}
    void OnLogout(const VodirNetLogout_t&) override {}
    // The user asked to log out; the session ends when the revocation's result arrives.
    void OnLogoutStarted() {}
};

#pragma once

#include "Service/CVodirNetAuthenticatedService.h"

// The statistics module. Its requests and events come later; until then it only takes part in the cycle.
class CVodirNetStats : public CVodirNetAuthenticatedService
{
  public:
    void Init() override {}
    void PostInit() override {}
    void PreShutdown() override {}
    void Shutdown() override {}
    void DoAuthenticatedMessage(unsigned int, const NVariant&, const NDictionary&) override {}
    void OnLogin(const VodirNetLogin_t&) override {}
    void OnLogout(const VodirNetLogout_t&) override {}
};

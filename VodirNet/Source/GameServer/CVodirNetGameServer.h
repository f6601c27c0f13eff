#pragma once

#include "Service/CVodirNetService.h"

// The game-server module. Its requests come later; until then it only takes part in the cycle.
class CVodirNetGameServer : public CVodirNetService
{
  public:
    void Init() override {}
    void PostInit() override {}
    void PreShutdown() override {}
    void Shutdown() override {}
    void DoMessage(unsigned int, const NVariant&, const NDictionary&) override {}
};

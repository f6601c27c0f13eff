#pragma once

#include "Rules/CGameRulesLoader.h"

// The game's host of the device rules: one object for the process. Least form until the
// rules engine is connected.
class CVodirGameRulesHost : public Rules::CGameRulesHost
{
  public:
    static CVodirGameRulesHost* Get()
    {
        static CVodirGameRulesHost sInstance;
        return &sInstance;
    }
};

#pragma once

#include "Specification/CGameSpecificationLoader.h"

// The game's host of the device-specification rules: one object for the process. Least form until the
// rules engine is connected.
class CVodirGameSpecificationHost : public Specification::CGameSpecificationHost
{
  public:
    static CVodirGameSpecificationHost* Get()
    {
        static CVodirGameSpecificationHost sInstance;
        return &sInstance;
    }
};

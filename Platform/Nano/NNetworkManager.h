#pragma once

#include "NString.h"

// Process-wide network facts.
class NNetworkManager
{
  public:
    // The user agent of requests whose sender names none: "<program>/1.0 (Linux)".
    static NString GetDefaultUserAgent();
};

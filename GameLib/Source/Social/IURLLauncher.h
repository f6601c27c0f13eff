#pragma once

#include "NString.h"

// Something that opens URLs.
class IURLLauncher
{
  public:
    virtual ~IURLLauncher() = default;
    virtual int LaunchURL(const NString& url) = 0;
};

#pragma once

#include "NString.h"

// What opening a URL means on this machine: xdg-open when it is installed, otherwise a line in the log.
class CSystemURLOpener
{
  public:
    // Makes Open the workspace's URL handler; called once at start-up.
    static void Install();
    static void Open(const NString& url);
};

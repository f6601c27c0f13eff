#pragma once

#include "NString.h"

// Decides where a web view may go: 0 allow, 1 open outside the application and cancel, else cancel.
class IVodirWebViewNavigationPolicy
{
  public:
    virtual ~IVodirWebViewNavigationPolicy() = default;
    virtual int DecidePolicyForNavigation(const NString& url, bool notMainFrame, bool flag, const NString& reason) = 0;
};

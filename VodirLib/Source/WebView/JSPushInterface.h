#pragma once

#include "NString.h"

namespace JSInterface
{
// Carries native property changes to the page.
class JSPushInterface
{
  public:
    virtual ~JSPushInterface() = default;
    virtual void PushPropertyToJS(NString name) = 0;
    virtual void ShutdownPushInterface() = 0;
};
} // namespace JSInterface

#pragma once

// The game-controller interface holder. Nothing in the base library fills it; an empty holder means there is
// no controller support.

#include "crRefCounted.h"
#include "crSync.h"

namespace YOK
{

class IXInput : public virtual IRefCounted
{
  public:
    ~IXInput() override = default;
};

extern RCPtr<IXInput> g_pXInput;
extern CCriticalSection s_XInputCS;
// The values of the engine variables "config.XInput" and "config.Vibration" (both default true); the script
// host binds the variables to them.
extern bool g_bXInput;
extern bool g_bXInputVibration;

} // namespace YOK

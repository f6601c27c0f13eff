#pragma once

// The game-controller interface holder. Nothing in the base library fills it; an empty holder means there is
// no controller support.

#include "crRefCounted.h"
#include "crSync.h"

#include <cstdint>

struct XINPUT_STATE;

namespace YOK
{

class IXInput : public virtual IRefCounted
{
  public:
    ~IXInput() override = default;

    // Controllers are numbered from 0. A service that lacks an operation answers as if no controller existed.
    virtual unsigned GetMaxControllers() { return 0; }
    virtual bool IsControllerConnected(unsigned /*controller*/) { return false; }
    virtual void SetRumble(unsigned /*controller*/, uint16_t /*left*/, uint16_t /*right*/) {}
    virtual void Refresh(unsigned /*controller*/) {}
    // Null when there is no state.
    virtual const XINPUT_STATE* GetState(unsigned /*controller*/) { return nullptr; }
    virtual const XINPUT_STATE* GetPrevState(unsigned /*controller*/) { return nullptr; }
};

extern RCPtr<IXInput> g_pXInput;
extern CCriticalSection s_XInputCS;
// The values of the engine variables "config.XInput" and "config.Vibration" (both default true); the script
// host binds the variables to them.
extern bool g_bXInput;
extern bool g_bXInputVibration;

} // namespace YOK

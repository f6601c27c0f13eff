/*
 * Defines the controller interface holder, its lock and the two configuration flags.
 */
#include "crXInput.h"

namespace YOK
{

RCPtr<IXInput> g_pXInput;
CCriticalSection s_XInputCS("XInput");
bool g_bXInput = true;
bool g_bXInputVibration = true;

} // namespace YOK

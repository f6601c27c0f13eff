/*
 * Declares the multimedia timer pair: timeSetEvent starts a timer and returns its id, and
 * timeKillEvent stops it by that id.
 */
#pragma once

// Multimedia timers.

#include "windef.h"

#define TIMERR_NOERROR 0
#define MMSYSERR_INVALPARAM 11

// TIME_ONESHOT and TIME_CALLBACK_FUNCTION are zero, so an fuEvent with no bits set asks for a
// one-shot function callback.
#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020
#define TIME_KILL_SYNCHRONOUS 0x0100

namespace Brixwin
{
using MMRESULT = UINT;
using LPTIMECALLBACK = void(CALLBACK*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                       DWORD_PTR dw2);
} // namespace Brixwin

using namespace Brixwin;

extern "C"
{
    MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc, DWORD_PTR dwUser,
                                 UINT fuEvent);
    MMRESULT WINAPI timeKillEvent(UINT uTimerID);
}

/*
 * Tunes the gesture recogniser from the engine variables, the shell and the owning camera's
 * sensitivities. RtsCam::Gesture feeds each event to the recogniser under the camera lock and
 * keeps m_gestureHeld true while a gesture is ongoing. A three-finger swipe opens the in-game main
 * menu through Lua.
 */
#include "qvRtsCam.h"

#include "Events/CVodirEvent.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "qvCameraVars.h"
#include "reShellLink.h"
#include "zekGameSession.h"

extern "C"
{
#include "lauxlib.h"
}

#include <algorithm>

namespace QV
{

RtsCam& RtsCam::Marendo3GestureController::Owner() const
{
    // The camera interface is always the owning RTS camera's adapter.
    return static_cast<Marendo3GameCamera*>(GetCameraInterface())->GetOwner();
}

bool RtsCam::Marendo3GestureController::Simple()
{
    return bool(CameraVars::SimpleGesture);
}

bool RtsCam::Marendo3GestureController::SimpleTilt()
{
    return !bool(CameraVars::TiltSweep);
}

float RtsCam::Marendo3GestureController::MaxSpeed()
{
    return GetShellLink().GetMaxPanSpeed();
}

float RtsCam::Marendo3GestureController::PinchSensitivity()
{
    const RtsCam& cam = Owner();
    const float k = GetShellLink().GetUsePhoneUI() ? 4.0f : 2.0f;
    // Zoom below 1 counts as 1. For example, on the phone UI with zoom 1.5 and sensitivity 0.5,
    // the result is 4 × 1.5 × 0.05 × 0.5 = 0.15.
    return k * std::max(cam.m_zoom, 1.0f) * 0.05f * cam.m_zoomSensitivity;
}

float RtsCam::Marendo3GestureController::RotateSensitivity()
{
    return Owner().m_rotateSensitivity * -3.0f;
}

float RtsCam::Marendo3GestureController::TiltSensitivity()
{
    // The sign and size come from the integer InvertMouseWheel: 1 with sensitivity 0.5 gives 0.05,
    // and 0 disables tilting.
    return float(double(int(CameraVars::InvertMouseWheel)) * 0.1 * double(Owner().m_tiltSensitivity));
}

float RtsCam::Marendo3GestureController::PanRotateSensitivity()
{
    // For example, InvertPanRotate 1 with sensitivity 0.5 gives −0.025.
    return float(-int(CameraVars::InvertPanRotate)) * 0.05f * Owner().m_rotateSensitivity;
}

bool RtsCam::Gesture(const CVodirEvent& event)
{
    std::lock_guard lock(m_cameraLock);
    const bool realm = ZEK::g_pGameSession != nullptr && ZEK::g_pGameSession->GetRealm() != nullptr;
    // When the camera is locked or there is no realm, the momentum is stopped, the hold is dropped
    // and the event is reported as not taken.
    if (m_bCameraLocked || !realm)
    {
        m_gestures.Stop();
        m_gestureHeld = false;
        return true;
    }
    const KGestureStatus status = event.GetGestureStatus();
    const KEventKind kind = event.GetKind();
    const bool ending = status == kKGestureFinished || status == kKGestureCancelled;
    // The end of a press or pan releases the edge-scroll limit set while dragging.
    if (ending && (kind == kKEventGesturePress || kind == kKEventGesturePan))
        m_edgeLimit = false;
    // A cancel, or any finish except a swipe, still reaches the recogniser so it can wind down. A
    // finished swipe falls through so the three-finger check below can see it.
    if (status == kKGestureCancelled || (status == kKGestureFinished && kind != kKEventGestureSwipe))
    {
        m_gestures.Update(event);
        m_gestureHeld = false;
        return false;
    }
    m_gestures.Update(event);
    if (m_gestures.IsOngoing())
    {
        m_gestureHeld = true;
        return false;
    }
    if (event.GetGestureTouches() == 3 && kind == kKEventGestureSwipe)
    {
        // The Lua stack is reset to its old top whether or not the call fails, and a failure's
        // message goes to the console.
        if (lua_State* L = ZEK::g_pLua)
        {
            const int top = lua_gettop(L);
            lua_getglobal(L, "BackgroundOpenInGameMainMenu");
            if (lua_pcall(L, 0, 0, 0) != 0)
            {
                const char* message = lua_tostring(L, -1);
                ::ConsoleError(message != nullptr ? message : "BackgroundOpenInGameMainMenu failed");
            }
            lua_settop(L, top);
        }
        m_gestures.Stop();
    }
    m_gestureHeld = m_gestures.IsOngoing();
    // Returns true only when no gesture is still running.
    return !m_gestureHeld;
}

} // namespace QV

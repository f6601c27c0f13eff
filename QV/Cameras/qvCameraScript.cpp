/*
 * Exposes the game's cameras to Lua as five function tables: "camera" works on whichever
 * controller is current, and "cameraRTS", "cameraFly", "cameraMax" and "camera3p" work on specific
 * camera types. The host supplies callbacks through SetCameraScriptLinks to return the current
 * controller, install a new controller, and return the game camera. The bindings reach cameras
 * only through these callbacks. Type-specific functions find the current controller by dynamic
 * cast, and when another type is active they do nothing or push a default. Angles cross to Lua as
 * integer degrees, durations as milliseconds, and zoom in thousandths.
 */
#include "qvCameraScript.h"

#include "LuaCTypes.h"
#include "luaQVArgs.h"
#include "luaBase.h"
#include "luaError.h"
#include "qvCameraVars.h"
#include "qvFlyingCam.h"
#include "qvMaxCam.h"
#include "qvRtsCam.h"
#include "qvThirdPersonCam.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reFrame.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

extern "C"
{
#include "lauxlib.h"
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

namespace QV
{

namespace
{
// The host's callbacks, null until SetCameraScriptLinks; each lookup below checks its callback for
// null first.
CameraScriptLinks s_links;
constexpr double kDegToRad = 0.017453292519943278;
// The point getters push this when no suitable camera or frame exists.
const YOK::Point kNoPoint(0, 0, INT_MAX);

// Lua-visible tunables, looked up by name and read when a fly or max camera is activated.
ZEK::LuaFloat s_flySpeed("qv.FlyCameraSpeed", 100.0f);
ZEK::LuaFloat s_flyScrollSpeed("qv.FlyCameraScrollSpeed", 8.0f);
ZEK::LuaFloat s_maxSpeed("qv.MaxCameraSpeed", 100.0f);
ZEK::LuaFloat s_maxScrollSpeed("qv.MaxCameraScrollSpeed", 8.0f);

// Gives null when there is no current controller or it is of another type, which turns each
// type-specific binding into a no-op.
template <class T> T* CurrentAs()
{
    return dynamic_cast<T*>(CurrentCameraController());
}
// Hands the controller to the host's install callback; without a callback, the controller is
// deleted here.
void Install(FrameController* controller)
{
    if (s_links.install != nullptr)
        s_links.install(controller);
    else
        delete controller;
}
YOK::Point ToGame(const D3DXVECTOR3& v)
{
    return YOK::Point(CameraToGame(v.x), CameraToGame(v.y), CameraToGame(v.z));
}
// Truncates toward zero, saturating: a saved camera may hold any float.
int ToInt(double d)
{
    // For example, 3e9 gives INT_MAX, -2.7 gives -2, and NaN gives 0.
    if (std::isnan(d))
        return 0;
    return d >= 2147483647.0 ? INT_MAX : d <= -2147483648.0 ? INT_MIN : int(d);
}
int Push(lua_State* L, const YOK::Point& p)
{
    ZEK::LuaPushPoint(L, p);
    return 1;
}
int PushInt(lua_State* L, int v)
{
    lua_pushnumber(L, v);
    return 1;
}
int PushBool(lua_State* L, bool v)
{
    lua_pushboolean(L, v ? 1 : 0);
    return 1;
}
// Two points and an optional duration in ms.
bool PointsArgs(lua_State* L, YOK::Point*& eye, YOK::Point*& lookAt, int& ms)
{
    ms = 0;
    // With exactly three arguments the third is the duration; any other count reads only the two
    // points, and ms stays 0.
    if (lua_gettop(L) == 3)
        return LuaArgs(L, eye, lookAt, ms);
    return LuaArgs(L, eye, lookAt);
}
int WrapDegrees(double radians)
{
    // Converts radians to degrees in the range 0..359: -π/2 gives -90, % keeps -90, and adding 360
    // gives 270.
    int d = ToInt(radians / kDegToRad);
    d %= 360;
    return d < 0 ? d + 360 : d;
}

// "camera"
int Camera_GetPos(lua_State* L)
{
    Frame* f = CurrentCameraFrame();
    // A frame that is not yet inited reports kNoPoint, the same as a missing frame.
    return Push(L, f != nullptr && f->IsInited() ? ToGame(f->GetPos()) : kNoPoint);
}
int Camera_Lock(lua_State*)
{
    if (FrameController* c = CurrentCameraController())
        c->LockCamera();
    return 0;
}
int Camera_Unlock(lua_State*)
{
    if (FrameController* c = CurrentCameraController())
        c->UnlockCamera();
    return 0;
}
int Camera_IsLocked(lua_State* L)
{
    FrameController* c = CurrentCameraController();
    return PushBool(L, c != nullptr && c->IsCameraLocked());
}
int Camera_GetYaw(lua_State* L)
{
    Frame* f = CurrentCameraFrame();
    // Yaw is the heading of the frame's z axis in the x-y plane, measured from +x: the axis
    // (0,1,z) gives 90.
    return PushInt(L, f != nullptr ? WrapDegrees(std::atan2(f->GetAxisZ().y, f->GetAxisZ().x)) : 0);
}
int Camera_GetPitch(lua_State* L)
{
    Frame* f = CurrentCameraFrame();
    if (f == nullptr)
        return PushInt(L, 0);
    const D3DXVECTOR3& v = f->GetAxisZ();
    // A downward axis gives a positive angle: (1,0,-1) gives 45, while (1,0,1) gives -45, which
    // wraps to 315.
    return PushInt(L, WrapDegrees(std::atan2(-v.z, std::sqrt(v.x * v.x + v.y * v.y))));
}
int Camera_GetDirection(lua_State* L)
{
    Frame* f = CurrentCameraFrame();
    if (f == nullptr)
        return Push(L, kNoPoint);
    D3DXVECTOR3 v = f->GetAxisZ();
    // The vector is normalized and then scaled by 1024, so a direction comes out as integers
    // within -1024..1024; a zero axis stays zero.
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0.0f)
        v /= len;
    return Push(L, YOK::Point(ToInt(v.x * 1024.0), ToInt(v.y * 1024.0), ToInt(v.z * 1024.0)));
}
int Camera_GetFovX(lua_State* L)
{
    Camera* c = CurrentGameCamera();
    // The field of view is stored in radians and returned as truncated degrees; with no game
    // camera the result is 0.
    return PushInt(L, c != nullptr ? ToInt(c->m_fHorizontalFOV / kDegToRad) : 0);
}
int Camera_GetFovY(lua_State* L)
{
    Camera* c = CurrentGameCamera();
    return PushInt(L, c != nullptr ? ToInt(c->m_fVerticalFOV / kDegToRad) : 0);
}

// "cameraRTS"
void ApplyProperties(lua_State* L, int table)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    if (cam == nullptr)
        return;
    // Pushes the field and reads it only if lua_isnumber accepts it, which includes numeric
    // strings. It then pops the field, so the stack is unchanged after each lookup.
    auto number = [&](const char* field, float& out) {
        lua_getfield(L, table, field);
        const bool ok = lua_isnumber(L, -1) != 0;
        if (ok)
            out = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return ok;
    };
    float a = 0, b = 0;
    // `a` and `b` are reused for every pair; the && short-circuits, so the second field is read
    // only when the first is present.
    if (number("MinHeight", a) && number("MaxHeight", b))
        cam->SetHeightInterval(a, b);
    if (number("InvertX", a) && number("InvertY", b))
        cam->SetMouseInvert(a != 0, b != 0);
    if (number("HeightInertia", a))
        cam->SetHeightInertia(a);
    if (number("MoveSpeedNormal", a) && number("MoveSpeedFast", b))
        cam->SetMoveSpeed(a, b);
    if (number("RotateSpeed", a))
        cam->SetRotateSpeed(a);
    if (number("LookatDist", a))
        cam->SetLookatDist(a);
    if (number("LowRotationRadius", a) && number("HighRotationRadius", b))
        cam->SetRotationRadius(a, b);
    if (number("CameraYawRestore", a))
        cam->SetRestoreYaw(a != 0);
    if (number("UpDownSpeed", a))
        cam->SetUpDownSpeed(ToInt(a));
    // Zoom is given in thousandths: a MinZoom of 500 becomes 0.5.
    if (number("MinZoom", a) && number("MaxZoom", b))
        cam->SetZoomLimits(a * 0.001f, b * 0.001f);
    // Detach and attach again; the lock state is kept.
    if (s_links.install != nullptr)
        s_links.install(cam);
}
int RTS_SetProperties(lua_State* L)
{
    if (lua_gettop(L) != 1)
    {
        ::LuaError(L, "Invalid number of arguments for function 'CameraRTS.SetProperties'", 1);
        return 0;
    }
    // Both error cases return no values after reporting the error.
    if (!lua_istable(L, 1))
    {
        ::LuaError(L, "'CameraRTS.SetProperties' - table expected as parameter", 1);
        return 0;
    }
    ApplyProperties(L, 1);
    return 0;
}
// Does nothing when an RTS camera, identified by its persist ID, is already current, so a second
// call keeps its state. Otherwise it installs a fresh camera and applies qv.RTSCamera if that
// table exists.
int RTS_Activate(lua_State* L)
{
    FrameController* c = CurrentCameraController();
    if (c != nullptr && c->GetPersistID() == RtsCam::PersistID)
        return 0;
    Install(new RtsCam);
    lua_getglobal(L, "qv");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "RTSCamera");
        // The index is made absolute with lua_gettop, so the pushes inside ApplyProperties do not
        // shift it.
        if (lua_istable(L, -1))
            ApplyProperties(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    // Together with the pop above, this removes the field and "qv" and leaves the stack as it was
    // on entry.
    lua_pop(L, 1);
    return 0;
}
int RTS_IsActive(lua_State* L)
{
    return PushBool(L, CurrentAs<RtsCam>() != nullptr);
}
int RTS_PrepareUnlocking(lua_State* L)
{
    int ms = 0;
    if (LuaArgs(L, ms))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->PrepareUnlocking(float(ms * 0.001));
    return 0;
}
int RTS_SetYawRestore(lua_State* L)
{
    bool on = false;
    if (LuaArgs(L, on))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->SetRestoreYaw(on);
    return 0;
}
int RTS_IsMoving(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    return PushBool(L, cam != nullptr && cam->IsMoving());
}
int SetCameraPoints(lua_State* L, bool precise)
{
    YOK::Point *eye = nullptr, *lookAt = nullptr;
    int ms = 0;
    if (!PointsArgs(L, eye, lookAt, ms))
        return 0;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->SetPositionAndLookat(*eye, *lookAt, float(ms * 0.001), precise);
    return 0;
}
int RTS_SetCamera(lua_State* L)
{
    return SetCameraPoints(L, false);
}
int RTS_SetCameraPrecise(lua_State* L)
{
    return SetCameraPoints(L, true);
}
int RTS_GetPosLookAt(lua_State* L)
{
    YOK::Point eye = kNoPoint, lookAt = kNoPoint;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->GetPositionAndLookat(&eye, &lookAt);
    Push(L, eye);
    // Push returns 1 and the +1 counts the first push, so Lua receives two results; without an RTS
    // camera both results are kNoPoint.
    return Push(L, lookAt) + 1;
}
int RTS_GetLookAt(lua_State* L)
{
    YOK::Point lookAt = kNoPoint;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->GetPositionAndLookat(nullptr, &lookAt);
    return Push(L, lookAt);
}
int RTS_SetYaw(lua_State* L)
{
    int degrees = 0;
    if (LuaArgs(L, degrees))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->SetYaw(float(degrees * kDegToRad), true, false);
    return 0;
}
int RTS_SetPitch(lua_State* L)
{
    int degrees = 0;
    if (LuaArgs(L, degrees))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->SetPitch(float(degrees * kDegToRad), true, false);
    return 0;
}
int RTS_GetYawVodir(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    // Rounds to the nearest whole degree, whereas Camera_GetYaw truncates and wraps.
    return PushInt(L, cam != nullptr ? ToInt(std::round(cam->GetYaw() / kDegToRad)) : 0);
}
int RTS_GetPitchVodir(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    return PushInt(L, cam != nullptr ? ToInt(std::round(cam->GetPitch() / kDegToRad)) : 0);
}
int RTS_Rotate(lua_State* L)
{
    int degrees = 0, ms = 0;
    if (LuaArgs(L, degrees, ms))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->RotateCamera(float(degrees * kDegToRad), float(ms * 0.001));
    return 0;
}
int RTS_ReloadKeys(lua_State*)
{
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->ReloadKeys();
    return 0;
}
int RTS_SetZoomLimits(lua_State* L)
{
    int mn = 0, mx = 0;
    if (LuaArgs(L, mn, mx))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->SetZoomLimits(float(mn * 0.001), float(mx * 0.001));
    return 0;
}
int RTS_GetZoomLimits(lua_State* L)
{
    float mn = 1.0f, mx = 1.0f;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->GetZoomLimits(&mn, &mx);
    // The limits come back in thousandths; with no RTS camera the defaults give 1000 each.
    PushInt(L, ToInt(mn * 1000.0f));
    return PushInt(L, ToInt(mx * 1000.0f)) + 1;
}
int RTS_GetZoom(lua_State* L)
{
    float zoom = 1.0f;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->GetZoom(&zoom);
    return PushInt(L, ToInt(zoom * 1000.0f));
}
int RTS_SetZoom(lua_State* L)
{
    int zoom = 0, ms = 0;
    // With two arguments the second is a duration in milliseconds; otherwise only the zoom is
    // read, and ms stays 0.
    if (!(lua_gettop(L) == 2 ? LuaArgs(L, zoom, ms) : LuaArgs(L, zoom)))
        return 0;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->SetZoom(float(zoom * 0.001), float(ms * 0.001));
    return 0;
}
int RTS_GetZoomProportion(lua_State* L)
{
    bool architect = false;
    int scale = 0;
    if (!LuaArgs(L, architect, scale))
        return 0;
    double p = 100.0;
    if (RtsCam* cam = CurrentAs<RtsCam>())
    {
        float zoom = 0, lo = 0, hi = 0;
        cam->GetZoom(&zoom);
        if (architect)
            cam->GetArchitectZoomLimits(&lo, &hi);
        else
            cam->GetZoomLimits(&lo, &hi);
        // This is the percentage of the way from the low limit to the high limit: zoom 0.75
        // between 0.5 and 1.0 gives 50, and equal limits give 100 instead of dividing by zero. The
        // result is then scaled by `scale` and rounded, so a scale of 10 gives 500.
        p = hi != lo ? (double(zoom) - lo) * 100.0 / (double(hi) - lo) : 100.0;
    }
    return PushInt(L, ToInt(std::round(p * scale)));
}
int RTS_GetBorder(lua_State* L)
{
    // The border is returned in hundredths; with no RTS camera the result is 1.
    return PushInt(L, CurrentAs<RtsCam>() != nullptr ? ToInt(RtsCam::GetCameraBorder() * 100.0) : 1);
}
int RTS_LimitEdgeScroll(lua_State*)
{
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->LimitEdgeScroll();
    return 0;
}
int RTS_SetScrollEdgeInset(lua_State* L)
{
    int pixels = 0, side = 0;
    if (!LuaArgs(L, pixels, side))
        return 0;
    RtsCam* cam = CurrentAs<RtsCam>();
    if (cam == nullptr)
        return 0;
    float nx = 0, ny = 0;
    // The same pixel count is normalized on both axes. Sides 1 to 4 pick min x, max x, min y or
    // max y, stored in thousandths; any other side leaves the border unchanged but still writes it
    // back.
    YOK::Terminal::NormalizeWindowPoint(pixels, pixels, nx, ny);
    YOK::Box border = cam->GetEdgeScrollBorder();
    switch (side)
    {
    case 1: border.min.x = ToInt(nx * 1000.0); break;
    case 2: border.max.x = ToInt(nx * 1000.0); break;
    case 3: border.min.y = ToInt(ny * 1000.0); break;
    case 4: border.max.y = ToInt(ny * 1000.0); break;
    default: break;
    }
    cam->SetEdgeScrollBorder(border);
    return 0;
}

int RTS_GetYawRestore(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    return PushBool(L, cam != nullptr && cam->GetRestoreYaw());
}
int RTS_GetFramePosLookAt(lua_State* L)
{
    YOK::Point eye = kNoPoint, lookAt = kNoPoint;
    RtsCam* cam = CurrentAs<RtsCam>();
    if (cam != nullptr)
        cam->GetPositionAndLookat(&eye, &lookAt);
    Frame* f = CurrentCameraFrame();
    if (f != nullptr && f->IsInited())
        eye = ToGame(f->GetPos());
    Push(L, eye);
    return Push(L, lookAt) + 1;
}
int RTS_GetRotationRadius(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    // Unlike most getters, this one returns no values when no RTS camera is current.
    if (cam == nullptr)
        return 0;
    float low = 0, high = 0;
    cam->GetRotationRadius(low, high);
    PushInt(L, ToInt(low));
    return PushInt(L, ToInt(high)) + 1;
}
int RTS_InvertMouse(lua_State* L)
{
    bool x = false, y = false;
    if (LuaArgs(L, x, y))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            cam->SetMouseInvert(x, y);
    return 0;
}
int RTS_GetHeightInterval(lua_State* L)
{
    // The defaults scale to -1 each when no RTS camera is current.
    float mn = -0.01f, mx = -0.01f;
    if (RtsCam* cam = CurrentAs<RtsCam>())
        cam->GetHeightInterval(&mn, &mx);
    PushInt(L, ToInt(mn * 100.0f));
    return PushInt(L, ToInt(mx * 100.0f)) + 1;
}
int RTS_GetHeight(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    if (cam == nullptr)
        return PushInt(L, 0);
    YOK::Point eye, lookAt;
    cam->GetPositionAndLookat(&eye, &lookAt);
    // The height difference is taken in 64 bits and then clamped, so z values far apart cannot
    // overflow int.
    return PushInt(L, int(std::clamp<int64_t>(int64_t(eye.z) - lookAt.z, INT_MIN, INT_MAX)));
}
int RTS_GetLookatDist(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    return PushInt(L, cam != nullptr ? ToInt(cam->GetLookatDist()) : 0);
}
int RTS_GetYaw(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    if (cam == nullptr)
        return PushInt(L, 0);
    YOK::Point eye, lookAt;
    cam->GetPositionAndLookat(&eye, &lookAt);
    // atan2 of the x difference over the y difference measures the angle from +y toward +x, unlike
    // Camera_GetYaw, which measures from +x.
    return PushInt(L, ToInt(std::atan2(double(lookAt.x) - eye.x, double(lookAt.y) - eye.y) * 57.295826));
}
int RTS_GetCameraRotation(lua_State* L)
{
    int degrees = 0;
    if (!LuaArgs(L, degrees))
        return 0;
    RtsCam* cam = CurrentAs<RtsCam>();
    if (cam == nullptr)
        return 0;
    YOK::Point eye, lookAt;
    // The degree argument is converted to radians; nothing is returned without an argument or an
    // RTS camera.
    cam->GetCameraRotation(float(degrees * kDegToRad), eye, lookAt);
    Push(L, eye);
    return Push(L, lookAt) + 1;
}
// Sensitivities cross to Lua as percentages: 50 becomes 0.5, and the matching getter multiplies by
// 100 and truncates.
template <void (RtsCam::*Set)(float)> int RTS_SetSensitivity(lua_State* L)
{
    int percent = 0;
    if (LuaArgs(L, percent))
        if (RtsCam* cam = CurrentAs<RtsCam>())
            (cam->*Set)(float(percent) / 100.0f);
    return 0;
}
template <float (RtsCam::*Get)() const> int RTS_GetSensitivity(lua_State* L)
{
    RtsCam* cam = CurrentAs<RtsCam>();
    return PushInt(L, cam != nullptr ? ToInt((cam->*Get)() * 100.0f) : 0);
}
int RTS_InitEnabledSensitivity(lua_State*)
{
    if (RtsCam* cam = CurrentAs<RtsCam>())
    {
        // These are reported as 50 by the sensitivity getters.
        cam->SetTiltSensitivity(0.5f);
        cam->SetRotateSensitivity(0.5f);
        cam->SetZoomSensitivity(0.5f);
    }
    return 0;
}

// "cameraFly"
int Fly_Activate(lua_State*)
{
    // Unlike RTS_Activate, this installs a new camera even when a flying camera is already
    // current; the speeds are read from the tunables at this point.
    auto* cam = new FlyingCam;
    Install(cam);
    cam->SetAccelSpeed(float(s_flySpeed));
    cam->SetSpeed(float(s_flyScrollSpeed));
    return 0;
}
int Fly_IsActive(lua_State* L)
{
    return PushBool(L, CurrentAs<FlyingCam>() != nullptr);
}
int Fly_SetCamera(lua_State* L)
{
    YOK::Point *eye = nullptr, *lookAt = nullptr;
    int ms = 0;
    if (PointsArgs(L, eye, lookAt, ms))
        if (FlyingCam* cam = CurrentAs<FlyingCam>())
            cam->SetPositionAndLookat(*eye, *lookAt, float(ms * 0.001), false);
    return 0;
}

// "cameraMax"
int Max_Activate(lua_State*)
{
    // This always installs a new camera, with speeds read from the max-camera tunables at this
    // point.
    auto* cam = new MaxCam;
    Install(cam);
    cam->SetAccelSpeed(float(s_maxSpeed));
    cam->SetSpeed(float(s_maxScrollSpeed));
    return 0;
}
int Max_IsActive(lua_State* L)
{
    return PushBool(L, CurrentAs<MaxCam>() != nullptr);
}
int MaxSetCamera(lua_State* L, bool precise)
{
    YOK::Point *eye = nullptr, *lookAt = nullptr;
    int ms = 0;
    if (PointsArgs(L, eye, lookAt, ms))
        if (MaxCam* cam = CurrentAs<MaxCam>())
            cam->SetPositionAndLookat(*eye, *lookAt, float(ms * 0.001), precise);
    return 0;
}
int Max_SetCamera(lua_State* L)
{
    return MaxSetCamera(L, false);
}
int Max_SetCameraPrecise(lua_State* L)
{
    return MaxSetCamera(L, true);
}
int Max_GetPosLookAt(lua_State* L)
{
    YOK::Point eye = kNoPoint, lookAt = kNoPoint;
    if (MaxCam* cam = CurrentAs<MaxCam>())
        cam->GetPositionAndLookat(&eye, &lookAt);
    Push(L, eye);
    return Push(L, lookAt) + 1;
}

// "camera3p"
int Third_Activate(lua_State*)
{
    YOK::Point eye, lookAt;
    Frame* f = CurrentCameraFrame();
    if (f != nullptr && f->IsInited())
    {
        eye = ToGame(f->GetPos());
        const YOK::Point at = ToGame(f->GetPos() + f->GetAxisZ());
        // The look-at is the point one axis length ahead of the frame, but its z is kept at
        // INT_MAX when the eye's converted z is INT_MAX.
        lookAt = YOK::Point(at.x, at.y, eye.z == INT_MAX ? INT_MAX : at.z);
    }
    else
    {
        // With no inited frame, the camera is placed over the terrain's centre: the eye is 2000
        // units in -x at ground height, and the look-at is 2000 above the ground at the centre.
        // For a 4000×6000 terrain with ground height 100, the eye is (0,3000,100) and the look-at
        // is (2000,3000,2100); without a session, realm or terrain, every value starts from 0.
        ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
        ZEK::Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
        const int cx = terrain != nullptr ? terrain->GetSizeX() / 2 : 0;
        const int cy = terrain != nullptr ? terrain->GetSizeY() / 2 : 0;
        const int h = terrain != nullptr ? terrain->GetGroundHeight(YOK::Point(cx, cy, INT_MAX)) : 0;
        eye = YOK::Point(cx - 2000, cy, h);
        lookAt = YOK::Point(cx, cy, h + 2000);
    }
    auto* cam = new ThirdPersonCam;
    Install(cam);
    // The positions are set after Install, on the camera that has just been handed over.
    cam->SetEyePos(eye, 0);
    cam->SetLookAt(lookAt, 0);
    return 0;
}
int Third_IsActive(lua_State* L)
{
    return PushBool(L, CurrentAs<ThirdPersonCam>() != nullptr);
}
template <void (ThirdPersonCam::*Set)(const YOK::Point&, int)> int ThirdSetPoint(lua_State* L)
{
    YOK::Point* p = nullptr;
    int duration = 0;
    if (LuaArgs(L, p, duration))
        if (ThirdPersonCam* cam = CurrentAs<ThirdPersonCam>())
            (cam->*Set)(*p, duration);
    return 0;
}
template <YOK::Point (ThirdPersonCam::*Get)() const> int ThirdGetPoint(lua_State* L)
{
    ThirdPersonCam* cam = CurrentAs<ThirdPersonCam>();
    // Returns no values when another camera type is current.
    return cam != nullptr ? Push(L, (cam->*Get)()) : 0;
}
template <void (ThirdPersonCam::*Set)(float, int)> int ThirdSetRoll(lua_State* L)
{
    int degrees = 0, duration = 0;
    if (LuaArgs(L, degrees, duration))
        if (ThirdPersonCam* cam = CurrentAs<ThirdPersonCam>())
            (cam->*Set)(float(degrees), duration);
    return 0;
}
template <float (ThirdPersonCam::*Get)() const, bool Round> int ThirdGetAngle(lua_State* L)
{
    ThirdPersonCam* cam = CurrentAs<ThirdPersonCam>();
    if (cam == nullptr)
        return 0;
    const float v = (cam->*Get)();
    // Round uses floor(v+0.5), so 12.5 gives 13; without Round the value is truncated, so 12.9
    // gives 12.
    return PushInt(L, Round ? ToInt(std::floor(v + 0.5)) : ToInt(v));
}

// Each table ends with the null pair that luaL_openlib stops at; GetPos and GetEye name the same
// function.
const luaL_Reg kCamera[] = {
    {"GetPos", Camera_GetPos},         {"GetEye", Camera_GetPos},         {"Lock", Camera_Lock},
    {"Unlock", Camera_Unlock},         {"IsLocked", Camera_IsLocked},     {"GetYaw", Camera_GetYaw},
    {"GetPitch", Camera_GetPitch},     {"GetDirection", Camera_GetDirection}, {"GetFovX", Camera_GetFovX},
    {"GetFovY", Camera_GetFovY},       {nullptr, nullptr}};
// GetPos reuses the generic camera getter, and GetRotateCenter is another name for GetLookAt.
const luaL_Reg kCameraRTS[] = {
    {"Activate", RTS_Activate},
    {"IsActive", RTS_IsActive},
    {"SetProperties", RTS_SetProperties},
    {"PrepareUnlocking", RTS_PrepareUnlocking},
    {"SetYawRestore", RTS_SetYawRestore},
    {"IsMoving", RTS_IsMoving},
    {"SetCamera", RTS_SetCamera},
    {"SetCameraPrecise", RTS_SetCameraPrecise},
    {"GetPosLookAt", RTS_GetPosLookAt},
    {"GetPos", Camera_GetPos},
    {"GetLookAt", RTS_GetLookAt},
    {"GetRotateCenter", RTS_GetLookAt},
    {"SetYaw", RTS_SetYaw},
    {"SetPitch", RTS_SetPitch},
    {"GetYawVodir", RTS_GetYawVodir},
    {"GetPitchVodir", RTS_GetPitchVodir},
    {"Rotate", RTS_Rotate},
    {"ReloadKeys", RTS_ReloadKeys},
    {"SetZoomLimits", RTS_SetZoomLimits},
    {"GetZoomLimits", RTS_GetZoomLimits},
    {"GetZoom", RTS_GetZoom},
    {"SetZoom", RTS_SetZoom},
    {"GetZoomProportion", RTS_GetZoomProportion},
    {"GetBorder", RTS_GetBorder},
    {"SetScrollEdgeInset", RTS_SetScrollEdgeInset},
    {"LimitEdgeScroll", RTS_LimitEdgeScroll},
    {"GetYawRestore", RTS_GetYawRestore},
    {"GetFramePosLookAt", RTS_GetFramePosLookAt},
    {"GetRotationRadius", RTS_GetRotationRadius},
    {"InvertMouse", RTS_InvertMouse},
    {"GetHeightInterval", RTS_GetHeightInterval},
    {"GetHeight", RTS_GetHeight},
    {"GetLookatDist", RTS_GetLookatDist},
    {"GetYaw", RTS_GetYaw},
    {"GetCameraRotation", RTS_GetCameraRotation},
    {"SetTiltSensitivity", RTS_SetSensitivity<&RtsCam::SetTiltSensitivity>},
    {"SetRotateSensitivity", RTS_SetSensitivity<&RtsCam::SetRotateSensitivity>},
    {"SetZoomSensitivity", RTS_SetSensitivity<&RtsCam::SetZoomSensitivity>},
    {"GetTiltSensitivity", RTS_GetSensitivity<&RtsCam::GetTiltSensitivity>},
    {"GetRotateSensitivity", RTS_GetSensitivity<&RtsCam::GetRotateSensitivity>},
    {"GetZoomSensitivity", RTS_GetSensitivity<&RtsCam::GetZoomSensitivity>},
    {"InitEnabledSensitivity", RTS_InitEnabledSensitivity},
    {nullptr, nullptr}};
const luaL_Reg kCameraFly[] = {
    {"Activate", Fly_Activate}, {"IsActive", Fly_IsActive}, {"SetCamera", Fly_SetCamera}, {nullptr, nullptr}};
const luaL_Reg kCameraMax[] = {{"Activate", Max_Activate},
                               {"IsActive", Max_IsActive},
                               {"SetCamera", Max_SetCamera},
                               {"SetCameraPrecise", Max_SetCameraPrecise},
                               {"GetPosLookAt", Max_GetPosLookAt},
                               {nullptr, nullptr}};
const luaL_Reg kCamera3p[] = {
    {"Activate", Third_Activate},
    {"IsActive", Third_IsActive},
    {"SetLookAt", ThirdSetPoint<&ThirdPersonCam::SetLookAt>},
    {"SetLookAtPrecise", ThirdSetPoint<&ThirdPersonCam::SetLookAtPrecise>},
    {"GetLookAt", ThirdGetPoint<&ThirdPersonCam::GetLookAt>},
    {"SetEye", ThirdSetPoint<&ThirdPersonCam::SetEyePos>},
    {"SetEyePrecise", ThirdSetPoint<&ThirdPersonCam::SetEyePosPrecise>},
    {"GetEye", ThirdGetPoint<&ThirdPersonCam::GetEyePos>},
    {"SetLookAtOffset", ThirdSetPoint<&ThirdPersonCam::SetLookAtOffset>},
    {"SetEyeOffset", ThirdSetPoint<&ThirdPersonCam::SetEyePosOffset>},
    {"GetLookAtOffset", ThirdGetPoint<&ThirdPersonCam::GetLookAtOffset>},
    {"GetEyeOffset", ThirdGetPoint<&ThirdPersonCam::GetEyePosOffset>},
    {"SetRoll", ThirdSetRoll<&ThirdPersonCam::SetRoll>},
    {"SetRollOffset", ThirdSetRoll<&ThirdPersonCam::SetRollOffset>},
    {"GetRoll", ThirdGetAngle<&ThirdPersonCam::GetRoll, false>},
    {"GetRollOffset", ThirdGetAngle<&ThirdPersonCam::GetRollOffset, false>},
    {"GetYaw", ThirdGetAngle<&ThirdPersonCam::GetYaw, true>},
    {"GetPitch", ThirdGetAngle<&ThirdPersonCam::GetPitch, true>},
    {nullptr, nullptr}};
} // namespace

void SetCameraScriptLinks(const CameraScriptLinks& links)
{
    // Replaces all the callbacks at once by copying the whole struct.
    s_links = links;
}

const CameraScriptLinks& GetCameraScriptLinks()
{
    return s_links;
}

FrameController* CurrentCameraController()
{
    return s_links.current != nullptr ? s_links.current() : nullptr;
}

Frame* CurrentCameraFrame()
{
    FrameController* c = CurrentCameraController();
    return c != nullptr ? c->GetFrame() : nullptr;
}

Camera* CurrentGameCamera()
{
    return s_links.gameCamera != nullptr ? s_links.gameCamera() : nullptr;
}

bool LastFrameCamera(Camera& out)
{
    // Prefers the render engine's copy of the last frame's camera, falls back to the current game
    // camera, and returns false when neither is available.
    if (g_pRenderEngine != nullptr && g_pRenderEngine->CopyLastFrameCamera(out))
        return true;
    const Camera* camera = CurrentGameCamera();
    if (camera == nullptr)
        return false;
    out = *camera;
    return true;
}

void LuaRegisterCamera(lua_State* L)
{
    // luaL_openlib leaves the library table on the stack, so each registration is followed by a
    // pop to keep the stack balanced.
    luaL_openlib(L, "camera", kCamera, 0);
    lua_pop(L, 1);
    luaL_openlib(L, "cameraRTS", kCameraRTS, 0);
    lua_pop(L, 1);
    luaL_openlib(L, "cameraFly", kCameraFly, 0);
    lua_pop(L, 1);
    luaL_openlib(L, "cameraMax", kCameraMax, 0);
    lua_pop(L, 1);
    luaL_openlib(L, "camera3p", kCamera3p, 0);
    lua_pop(L, 1);
}

} // namespace QV

/*
 * Defines the camera engine variables, each constructed with its engine name and default value.
 * The ones outside the anonymous namespace are the objects the header declares for the camera
 * controllers to read. The anonymous-namespace block gives the rest internal linkage, so no other
 * file can name them.
 */
#include "qvCameraVars.h"

namespace QV::CameraVars
{
ZEK::LuaBool LuaKeyboardFocus("ui.LuaKeyboardFocus", false);
ZEK::LuaBool ConstructionPlaced("ConstructionPlaced", true);
ZEK::LuaBool EdgeScrolling("EdgeScrolling", false);
ZEK::LuaBool RoadLimitReached("RoadLimitReached", false);
// The default of 1 leaves the sign of wheel input unchanged, because the controllers multiply the
// wheel value by this factor.
ZEK::LuaInt InvertMouseWheel("qv.InvertMouseWheel", 1);
ZEK::LuaInt InvertPanRotate("qv.InvertPanRotate", 1);
ZEK::LuaBool ZoomEnabled("qv.VodirCameraZoomEnabled", true);
ZEK::LuaFloat MinPinch("qv.VodirCameraMinPinch", 0.0f);
ZEK::LuaInt MinPitchAngle("qv.VodirCameraMinPitchAngle", 35);
ZEK::LuaFloat MinHeight("qv.VodirCameraMinHeight", 2.5f);
ZEK::LuaBool TiltSweep("qv.VodirCameraTiltSweep", true);
// In the header's units, the default of 65 means 6.5 camera units per second.
ZEK::LuaInt ScrollSpeed("qv.VodirCameraScrollSpeed", 65);
ZEK::LuaBool SimpleGesture("qv.VodirCameraSimpleGesture", false);
ZEK::LuaInt GameCameraBorder("const.GameCameraBorder", 150);

namespace
{
// Held for scripts and settings; no camera reads them.
ZEK::LuaInt s_viewController("XInput.ViewController", 1);
// Every object in this block is reachable only by its engine name, not from C++ in other files.
ZEK::LuaFloat s_precisionMove("qv.CameraRTSPrecisionMove", 100.0f);
ZEK::LuaFloat s_precisionRotate("qv.CameraRTSPrecisionRotate", 100.0f);
ZEK::LuaFloat s_precisionHeight("qv.CameraRTSPrecisionHeight", 100.0f);
ZEK::LuaInt s_zoomingMode("qv.CameraRTSZoomingMode", 0);
ZEK::LuaInt s_relativeZoomingMode("qv.CameraRTSRelativeZoomingMode", 0);
ZEK::LuaInt s_zoomClip("qv.CameraRTSZoomClip", 0);
ZEK::LuaInt s_leftThumbLocked("qv.XBoxLeftThumbLocked", 0);
ZEK::LuaInt s_rightThumbLocked("qv.XBoxRightThumbLocked", 0);
ZEK::LuaInt s_classicView("qv.ClassicViewCamera", 0);
ZEK::LuaBool s_tiltEnabled("qv.VodirCameraTiltEnabled", true);
ZEK::LuaFloat s_panRotFactor("qv.VodirCameraPanRotFactor", 0.002f);
ZEK::LuaFloat s_minTilt("qv.VodirCameraMinTilt", 3.0f);
ZEK::LuaFloat s_minPanRot("qv.VodirCameraMinPanRot", 1.0f);
ZEK::LuaFloat s_minTouchDrift("qv.VodirCameraMinTouchDrift", 4.0f);
ZEK::LuaFloat s_stateUpdateTime("const.CameraControllerStateUpdateTime", 500.0f);
ZEK::LuaInt s_editorBorder("const.EditorCameraBorder", 10);
} // namespace
} // namespace QV::CameraVars

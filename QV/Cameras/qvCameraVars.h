#pragma once

// The engine variables of the camera controllers (some only held for scripts and settings).

#include "luaVars.h"

namespace QV::CameraVars
{
extern ZEK::LuaBool LuaKeyboardFocus;    // "ui.LuaKeyboardFocus": keyboard events go to the scripts
extern ZEK::LuaBool ConstructionPlaced;  // edge pan runs only while false
extern ZEK::LuaBool EdgeScrolling;       // true while the edge pan moves the camera
extern ZEK::LuaBool RoadLimitReached;    // edge pan runs only while false
extern ZEK::LuaInt InvertMouseWheel;     // factor on wheel input and the touch tilt
extern ZEK::LuaInt InvertPanRotate;      // sign of the two-finger pan-rotate
extern ZEK::LuaBool ZoomEnabled;         // "qv.VodirCameraZoomEnabled"
extern ZEK::LuaFloat MinPinch;           // "qv.VodirCameraMinPinch"
extern ZEK::LuaInt MinPitchAngle;        // "qv.VodirCameraMinPitchAngle", degrees
extern ZEK::LuaFloat MinHeight;          // "qv.VodirCameraMinHeight", camera units
extern ZEK::LuaBool TiltSweep;           // "qv.VodirCameraTiltSweep"
extern ZEK::LuaInt ScrollSpeed;          // "qv.VodirCameraScrollSpeed", tenths of a camera unit per second
extern ZEK::LuaBool SimpleGesture;       // "qv.VodirCameraSimpleGesture"
extern ZEK::LuaInt GameCameraBorder;     // "const.GameCameraBorder", camera units
} // namespace QV::CameraVars

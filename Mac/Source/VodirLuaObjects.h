#pragma once

// The port's script objects: touch gestures, analytics events and off-screen help-overlay renderers, each a
// userdata of one owned pointer with its own metatable.

extern "C"
{
#include "lua.h"
}

namespace VodirMR3Lua
{

// Each leaves its metatable on the stack and returns 1.
int RegisterGestureUserdata(lua_State* L);
int RegisterAnalyticsEventUserdata(lua_State* L);
int RegisterOverlayRendererUserdata(lua_State* L);

// Vodir.NewAnalyticsEvent(name) and Vodir.NewOverlayRenderer().
int l_NewAnalyticsEvent(lua_State* L);
int l_NewOverlayRenderer(lua_State* L);

// Whole degrees of a rotation in radians; small turns read as 1 or -1, never 0.
int GestureRotationDegrees(double radians);
// The word for a gesture direction: "none", "up", "down", "left", "right" or "ERROR".
const char* GestureDirectionWord(int direction);

} // namespace VodirMR3Lua

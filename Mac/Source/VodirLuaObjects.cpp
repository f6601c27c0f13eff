/*
 * Gives Lua three native object kinds as userdata, each holding one owned pointer: gestures,
 * analytics events and help-overlay renderers. Each kind has a named metatable that serves as its
 * own __index, so methods receive the object as argument 1. Each metatable's __gc deletes the
 * pointer and nulls the slot. Constructors create the userdata with a null slot, attach the
 * metatable and only then allocate. Event and renderer methods reject a nulled slot with an
 * argument error.
 */
#include "VodirLuaObjects.h"

#include "Marendo3Hacks.h"

#include "luaError.h"
#include "luaPoint.h"

#include <Analytics/CVodirAnalyticsEvent.h>
#include <Events/CVodirEvent.h>
#include <Images/CImage.h>
#include <NDictionary.h>
#include <NString.h>
#include <User Interface/HelpOverlayUI/CVodirHelpOverlayRenderer.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace VodirMR3Lua
{

namespace
{

constexpr const char* kGestureMeta = "Vodir.gesture";
constexpr const char* kEventMeta = "Vodir.AnalyticsEventMeta";
constexpr const char* kRendererMeta = "Vodir.OverlayRendererMeta";

// Raises a Lua error unless argument 1 is a userdata with the given metatable; otherwise returns
// its pointer slot.
template <class T> T** CheckSlot(lua_State* L, const char* meta)
{
    return static_cast<T**>(luaL_checkudata(L, 1, meta));
}

int Truncated(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value < -2147483648.0f)
        return INT_MIN;
    return int(value);
}

void PushGroundPoint(lua_State* L, float x, float y)
{
    *ZEK::lua_CreatePoint(L) = YOK::Point(Truncated(x), Truncated(y), YOK::kUnsetZ);
}

// Gestures.

CVodirEvent& Gesture(lua_State* L)
{
    return **CheckSlot<CVodirEvent>(L, kGestureMeta);
}

int g_direction(lua_State* L)
{
    // Direction values outside 0 to 4 come back as "ERROR".
    lua_pushstring(L, GestureDirectionWord(int(Gesture(L).GetGestureDirection())));
    return 1;
}

int g_location(lua_State* L)
{
    const NPointT<float> p = Gesture(L).GetGestureLocation();
    PushGroundPoint(L, p.x, p.y);
    return 1;
}

int g_touches(lua_State* L)
{
    lua_pushnumber(L, lua_Number(Gesture(L).GetGestureTouches()));
    return 1;
}

int g_delta(lua_State* L)
{
    const NVectorT<float> d = Gesture(L).GetGestureDelta();
    PushGroundPoint(L, d.x, d.y);
    return 1;
}

int g_rotation(lua_State* L)
{
    lua_pushnumber(L, GestureRotationDegrees(Gesture(L).GetGestureRotation()));
    return 1;
}

int g_tostring(lua_State* L)
{
    const CVodirEvent& e = Gesture(L);
    const NPointT<float> p = e.GetGestureLocation();
    const NVectorT<float> d = e.GetGestureDelta();
    // snprintf cuts the text off at 256 bytes rather than writing past the buffer.
    char text[256];
    std::snprintf(text, sizeof(text), "Direction: %s\nLocation: (%d, %d)\nTouches: %d\nDelta: (%d, %d)\n",
                  GestureDirectionWord(int(e.GetGestureDirection())), Truncated(p.x), Truncated(p.y),
                  int(e.GetGestureTouches()), Truncated(d.x), Truncated(d.y));
    lua_pushstring(L, text);
    return 1;
}

int g_gc(lua_State* L)
{
    CVodirEvent** slot = CheckSlot<CVodirEvent>(L, kGestureMeta);
    // Deleting null does nothing, so collecting an already cleared slot is harmless.
    delete *slot;
    *slot = nullptr;
    return 0;
}

// The metatable doubles as the method table, so these names serve both as methods and as
// metamethods.
const luaL_Reg gesture_m[] = {
    {"direction", g_direction}, {"location", g_location}, {"touches", g_touches}, {"delta", g_delta},
    {"rotation", g_rotation},   {"__tostring", g_tostring}, {"__gc", g_gc},     {nullptr, nullptr},
};

// Analytics events.

CVodirAnalyticsEvent*& LiveEvent(lua_State* L)
{
    // Returns a reference to the slot so SubmitEvent can clear it. luaL_argerror does not return,
    // so a null pointer never reaches the caller.
    CVodirAnalyticsEvent** slot = CheckSlot<CVodirAnalyticsEvent>(L, kEventMeta);
    if (*slot == nullptr)
        luaL_argerror(L, 1, "Invalid state");
    return *slot;
}

int e_gc(lua_State* L)
{
    CVodirAnalyticsEvent** slot = CheckSlot<CVodirAnalyticsEvent>(L, kEventMeta);
    delete *slot; // unsent events are dropped
    *slot = nullptr;
    return 0;
}

int e_HasKey(lua_State* L)
{
    CVodirAnalyticsEvent* event = LiveEvent(L);
    lua_pushboolean(L, event->HasKey(NString(luaL_checkstring(L, 2))));
    return 1;
}

int e_SetValue(lua_State* L)
{
    CVodirAnalyticsEvent* event = LiveEvent(L);
    const NString key(luaL_checkstring(L, 2));
    const int type = lua_type(L, 3);
    if (type == LUA_TNUMBER)
    {
        // Numbers are stored as 64-bit integers, with the fraction truncated: 2.9 becomes 2.
        event->SetValue(key, int64_t(lua_tonumber(L, 3)));
        return 0;
    }
    if (type == LUA_TSTRING)
    {
        const char* text = lua_tostring(L, 3);
        char* end = nullptr;
        const long long number = std::strtoll(text, &end, 10);
        // A string counts as an integer only if it is non-empty and strtoll consumed every
        // character. So "42" is stored as 42, while "42a" and "" stay strings.
        if (*text != '\0' && end != nullptr && *end == '\0')
            event->SetValue(key, int64_t(number));
        else
            event->SetValue(key, NString(text));
        return 0;
    }
    if (type == LUA_TBOOLEAN)
    {
        event->SetValue(key, NString(lua_toboolean(L, 3) ? "true" : "false"));
        return 0;
    }
    LuaError(L, "3rd argument invalid - integer/string/boolean expected", 1);
    return 0;
}

int e_SubmitEvent(lua_State* L)
{
    // After submission the event is freed and its slot cleared, so later calls on the same object
    // fail with "Invalid state" and __gc has nothing left to free.
    CVodirAnalyticsEvent*& event = LiveEvent(L);
    event->Submit();
    delete event;
    event = nullptr;
    return 0;
}

const luaL_Reg VodirAnalyticsEventLuaLib[] = {
    {"__gc", e_gc}, {"HasKey", e_HasKey}, {"SetValue", e_SetValue}, {"SubmitEvent", e_SubmitEvent}, {nullptr, nullptr},
};

// Overlay renderers.

CVodirHelpOverlayRenderer& Renderer(lua_State* L)
{
    CVodirHelpOverlayRenderer** slot = CheckSlot<CVodirHelpOverlayRenderer>(L, kRendererMeta);
    if (*slot == nullptr)
        luaL_argerror(L, 1, "Invalid state");
    return **slot;
}

int r_gc(lua_State* L)
{
    CVodirHelpOverlayRenderer** slot = CheckSlot<CVodirHelpOverlayRenderer>(L, kRendererMeta);
    delete *slot;
    *slot = nullptr;
    return 0;
}

int r_IsOverlayLoading(lua_State* L)
{
    lua_pushboolean(L, Renderer(L).IsOverlayLoading());
    return 1;
}

int r_CancelRenderOverlay(lua_State* L)
{
    Renderer(L).CancelRenderOverlay();
    return 0;
}

int r_BeginPrewarmWebView(lua_State* L)
{
    Renderer(L).BeginPrewarmWebView();
    return 0;
}

int r_EndPrewarmWebView(lua_State* L)
{
    Renderer(L).EndPrewarmWebView();
    return 0;
}

int r_RenderOverlay(lua_State* L)
{
    // Renders off-screen at one eighth of the screen resolution: 1920x1080 gives 240x135. This is
    // passed both as the size and as strings such as "240.000000" in the page data, and the
    // completion handler does nothing with its result.
    CVodirHelpOverlayRenderer& renderer = Renderer(L);
    const char* page = luaL_checkstring(L, 2);
    const char* highlight = luaL_checkstring(L, 3);
    int w = 0, h = 0;
    Marendo3Hacks::GetResolution(w, h);
    const float sw = float(w) * 0.125f, sh = float(h) * 0.125f;
    NDictionary data;
    data.SetValue("screen_width", NString(std::to_string(sw).c_str()));
    data.SetValue("screen_height", NString(std::to_string(sh).c_str()));
    data.SetValue("highlight_svg", NString(highlight));
    renderer.SetOverlayData(NSizeT<float>(sw, sh), data);
    renderer.SetHelpOverlay(NString(page), NString("annotations/overview"));
    renderer.RenderOverlay([](bool, std::unique_ptr<CImage>) {});
    return 0;
}

const luaL_Reg VodirOverlayRendererLuaLib[] = {
    {"__gc", r_gc},
    {"IsOverlayLoading", r_IsOverlayLoading},
    {"CancelRenderOverlay", r_CancelRenderOverlay},
    {"BeginPrewarmWebView", r_BeginPrewarmWebView},
    {"EndPrewarmWebView", r_EndPrewarmWebView},
    {"RenderOverlay", r_RenderOverlay},
    {nullptr, nullptr},
};

// Creates the named metatable or fetches it if it exists, makes it its own __index, registers the
// methods into it and leaves it on the stack.
int RegisterMeta(lua_State* L, const char* name, const luaL_Reg* methods)
{
    luaL_newmetatable(L, name);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, methods);
    return 1;
}

} // namespace

// Multiplies by 180/pi. Nonzero turns of less than one degree become 1 or -1, and larger ones
// truncate toward zero: 1.5 radians is about 85.9 degrees and gives 85. NaN gives 0, and
// out-of-range values clamp.
int GestureRotationDegrees(double radians)
{
    const double degrees = radians * 57.29577951308232;
    if (degrees > -1 && degrees < 0)
        return -1;
    if (degrees > 0 && degrees < 1)
        return 1;
    if (std::isnan(degrees))
        return 0;
    if (degrees >= 2147483647.0)
        return INT_MAX;
    if (degrees <= -2147483648.0)
        return INT_MIN;
    return int(degrees);
}

const char* GestureDirectionWord(int direction)
{
    switch (direction)
    {
    case 0: return "none";
    case 1: return "up";
    case 2: return "down";
    case 3: return "left";
    case 4: return "right";
    default: return "ERROR";
    }
}

int RegisterGestureUserdata(lua_State* L)
{
    return RegisterMeta(L, kGestureMeta, gesture_m);
}

int RegisterAnalyticsEventUserdata(lua_State* L)
{
    return RegisterMeta(L, kEventMeta, VodirAnalyticsEventLuaLib);
}

int RegisterOverlayRendererUserdata(lua_State* L)
{
    return RegisterMeta(L, kRendererMeta, VodirOverlayRendererLuaLib);
}

int l_NewAnalyticsEvent(lua_State* L)
{
    // Script names get a prefix, so "Foo" becomes "Vodir.Marendo3.Foo".
    const std::string name = std::string("Vodir.Marendo3.") + luaL_checkstring(L, 1);
    // The slot is nulled before the metatable is attached, so a collection at any point deletes
    // null rather than an uninitialised value.
    auto** slot = static_cast<CVodirAnalyticsEvent**>(lua_newuserdata(L, sizeof(CVodirAnalyticsEvent*)));
    *slot = nullptr;
    luaL_getmetatable(L, kEventMeta);
    lua_setmetatable(L, -2);
    *slot = new CVodirAnalyticsEvent(NString(name.c_str()));
    return 1;
}

int l_NewOverlayRenderer(lua_State* L)
{
    auto** slot = static_cast<CVodirHelpOverlayRenderer**>(lua_newuserdata(L, sizeof(CVodirHelpOverlayRenderer*)));
    *slot = nullptr;
    luaL_getmetatable(L, kRendererMeta);
    lua_setmetatable(L, -2);
    *slot = new CVodirHelpOverlayRenderer();
    return 1;
}

} // namespace VodirMR3Lua

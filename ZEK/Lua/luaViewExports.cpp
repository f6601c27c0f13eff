/*
 * Script functions for the view. Each one reads its arguments with TLuaParams, raises any
 * parameter error through Fail, calls one link from the shared LuaViewLinks table and pushes the
 * answer. The table is a single static object in GetLuaViewLinks that the renderer fills in. An
 * unset or failing link turns a query into nil, false or an empty object, and turns a request into
 * a no-op. The two luaL_Reg tables at the end publish the functions, split between the global and
 * the game export tables.
 */
#include "luaViewExports.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crRotation.h"
#include "crTerminal.h"
#include "luaError.h"
#include "luaHelpers.h"

#include <string>

namespace ZEK
{

namespace
{

// Screen results carry no height of their own.
YOK::Point OnScreen(const YOK::Point& p)
{
    return YOK::Point(p.x, p.y, YOK::kUnsetZ);
}

// Metres to game units as the cameras hand them out: int(m x 100 + 0.1), truncated toward zero.
int32_t ToGameUnits(float metres)
{
    // Rounding is asymmetric around zero: 1.5 m gives int(150.1) = 150, while -1.5 m gives
    // int(-149.9) = -149.
    return int32_t(metres * 100.0f + 0.1f);
}

// Pushes the stored terrain point, or nil when no link is installed or the link reports no point;
// the mouse and game-pad variants both use it.
int PushCursorPoint(lua_State* L, bool gamePad)
{
    YOK::Point p;
    const auto link = GetLuaViewLinks().cursorPos;
    if (link == nullptr || !link(gamePad, p))
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, p);
}

int l_GetTerrainCursor(lua_State* L)
{
    return PushCursorPoint(L, false);
}

int l_GetTerrainXInputCursor(lua_State* L)
{
    return PushCursorPoint(L, true);
}

// Takes one point argument and passes only its x and y to the link.
int l_GetTerrainCursorXY(lua_State* L)
{
    YOK::Point screen;
    TLuaParams<YOK::Point> params(L, screen);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    YOK::Point p;
    const auto link = GetLuaViewLinks().cursorScreenToGame;
    if (link == nullptr || !link(screen.x, screen.y, p))
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, p);
}

// Nil when no link is installed or the ray hits nothing; walkable limits the hit to walkable
// surfaces.
int PushSurfHit(lua_State* L, bool walkable)
{
    YOK::Point p;
    const auto link = GetLuaViewLinks().surfHitPoint;
    if (link == nullptr || !link(walkable, p))
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, p);
}

int l_GetClosestSurfHitPoint(lua_State* L)
{
    return PushSurfHit(L, false);
}

int l_GetClosestWalkSurfHitPoint(lua_State* L)
{
    return PushSurfHit(L, true);
}

// Returns three values in this order: the object under the mouse, the nearest editor-selectable
// hit, and whether the ray test ran. Both objects start null, so an unset link still yields three
// results.
int l_GetTerrainCursorObj(lua_State* L)
{
    GameObject* editor = nullptr;
    bool rayTested = false;
    GameObject* object = nullptr;
    if (const auto link = GetLuaViewLinks().cursorObj)
        object = link(nullptr, false, &editor, &rayTested);
    LuaPushGameObject(L, object);
    LuaPushGameObject(L, editor);
    lua_pushboolean(L, rayTested);
    return 3;
}

// Selection-mode variant: it skips the editor hit and returns two values, the object and the
// ray-test flag.
int l_GetTerrainCursorObjSel(lua_State* L)
{
    bool rayTested = false;
    GameObject* object = nullptr;
    if (const auto link = GetLuaViewLinks().cursorObj)
        object = link(nullptr, true, nullptr, &rayTested);
    LuaPushGameObject(L, object);
    lua_pushboolean(L, rayTested);
    return 2;
}

// Screen-point variants return only the object; the editor and ray-test outputs are passed as
// null.
int CursorObjAt(lua_State* L, bool selection)
{
    YOK::Point screen;
    TLuaParams<YOK::Point> params(L, screen);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    GameObject* object = nullptr;
    if (const auto link = GetLuaViewLinks().cursorObj)
        object = link(&screen, selection, nullptr, nullptr);
    LuaPushGameObject(L, object);
    return 1;
}

int l_GetTerrainCursorObjXY(lua_State* L)
{
    return CursorObjAt(L, false);
}

int l_GetTerrainCursorObjSelXY(lua_State* L)
{
    return CursorObjAt(L, true);
}

// A nil object answers false without calling the link, and so does an unset link.
int l_IsObjectSelected(lua_State* L)
{
    GameObject* object = nullptr;
    YOK::Point screen;
    TLuaParams<GameObject*, YOK::Point> params(L, object, screen);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    const auto link = GetLuaViewLinks().isPointingOnObject;
    return LuaPushValue(L, object != nullptr && link != nullptr && link(object, screen.x, screen.y));
}

int l_SetPreciseCursorFilter(lua_State* L)
{
    int filter = 0;
    TLuaParams<int> params(L, filter);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (const auto link = GetLuaViewLinks().setPreciseFilter)
        link(filter);
    return 0;
}

// Reports 0 when no link is installed.
int l_GetPreciseSelectionFilter(lua_State* L)
{
    const auto link = GetLuaViewLinks().getPreciseFilter;
    return LuaPushValue(L, link != nullptr ? link() : 0);
}

int l_GetPreciseCursorObj(lua_State* L)
{
    const auto link = GetLuaViewLinks().preciseObj;
    LuaPushGameObject(L, link != nullptr ? link() : nullptr);
    return 1;
}

// Pushes false rather than nil on failure; on success OnScreen sets the screen point's z to
// kUnsetZ. Passes false, so the current camera is used, not the rendering one.
int l_GameToScreen(lua_State* L)
{
    YOK::Point point;
    TLuaParams<YOK::Point> params(L, point);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    YOK::Point out;
    if (!GameToScreen(point, out, false))
        return LuaPushValue(L, false);
    return LuaPushValue(L, OnScreen(out));
}

// Unlike GameToScreen, the result keeps the z that the link computed.
int l_ScreenToGame(lua_State* L)
{
    YOK::Point screen;
    TLuaParams<YOK::Point> params(L, screen);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    YOK::Point out;
    const auto link = GetLuaViewLinks().screenToGame;
    if (link == nullptr || !link(screen.x, screen.y, out))
        return LuaPushValue(L, false);
    return LuaPushValue(L, out);
}

int l_GameToCamera(lua_State* L)
{
    YOK::Point point, eye, unused;
    TLuaParams<YOK::Point, YOK::Point, YOK::Point> params(L, point, eye, unused);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    YOK::Point out;
    const auto link = GetLuaViewLinks().gameToCamera;
    if (link == nullptr || !link(point, eye, out))
        return LuaPushValue(L, false);
    return LuaPushValue(L, OnScreen(out));
}

// The link reports metres and each axis goes through ToGameUnits, so an eye at (2, -0.5, 10) m
// becomes (200, -49, 1000).
int l_CameraPosLastRenderedFrame(lua_State* L)
{
    float eye[3] = {0, 0, 0};
    const auto link = GetLuaViewLinks().lastFrameEye;
    if (link == nullptr || !link(eye))
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, YOK::Point(ToGameUnits(eye[0]), ToGameUnits(eye[1]), ToGameUnits(eye[2])));
}

// A camera distance split at a pitch angle into the horizontal length and the height.
int l_GetCameraLH(lua_State* L)
{
    int angle = 0, distance = 0;
    TLuaParams<int, int> params(L, angle, distance);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // Angle 0 skips the multiplication, so the full distance comes back exactly with a height of
    // 0.
    if (angle == 0)
    {
        lua_pushinteger(L, distance);
        lua_pushinteger(L, 0);
        return 2;
    }
    // The products are divided by 4096, the scale YOK::Cos and YOK::Sin return values in here.
    // int64_t keeps distance times that scale from overflowing int, and the integer division
    // truncates toward zero.
    lua_pushinteger(L, lua_Integer(int64_t(distance) * YOK::Cos(angle) / 4096));
    lua_pushinteger(L, lua_Integer(int64_t(distance) * YOK::Sin(angle) / 4096));
    return 2;
}

int l_ComposeRotation(lua_State* L)
{
    YOK::Point axis1, axis2;
    int angle1 = 0, angle2 = 0;
    TLuaParams<YOK::Point, int, YOK::Point, int> params(L, axis1, angle1, axis2, angle2);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    int angle = 0;
    YOK::Point axis;
    // Script angles are multiplied by 60 on the way in and the result is divided by 60 on the way
    // out, truncating: 90 goes in as 5400, and a composed 5430 comes back as 90.
    YOK::ComposeRotationPrecise(&angle, &axis, int(int64_t(angle1) * 60), axis1, int(int64_t(angle2) * 60), axis2);
    LuaPushValue(L, axis);
    lua_pushinteger(L, lua_Integer(int(float(angle) / 60.0f)));
    return 2;
}

int l_WriteScreenshot(lua_State* L)
{
    std::string file;
    int width = 0, height = 0;
    // With one argument the screenshot uses the engine's own size, because width and height stay
    // 0; any other count requires file, width and height.
    const char* error = lua_gettop(L) == 1
                            ? TLuaParams<std::string>(L, file).GetError()
                            : TLuaParams<std::string, int, int>(L, file, width, height).GetError();
    if (error != nullptr)
        return Fail(L, error);
    if (const auto link = GetLuaViewLinks().writeScreenshot)
        link(file.c_str(), width, height);
    return 0;
}

int l_ScreenshotWritten(lua_State* L)
{
    const auto link = GetLuaViewLinks().screenshotWritten;
    return LuaPushValue(L, link != nullptr && link());
}

int l_RequestPixel(lua_State* L)
{
    int x = 0, y = 0;
    TLuaParams<int, int> params(L, x, y);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (const auto link = GetLuaViewLinks().requestPixel)
        link(x, y);
    return 0;
}

// Nil while the read-back is pending or no link exists; otherwise the colour converted to int.
int l_ReturnPixel(lua_State* L)
{
    uint32_t colour = 0;
    const auto link = GetLuaViewLinks().returnPixel;
    if (link == nullptr || !link(colour))
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, int(colour));
}

int l_GetNotchSize(lua_State* L)
{
    return LuaPushValue(L, YOK::Terminal::GetNotchSize());
}

int l_IsGildmoorEnabled(lua_State* L)
{
    const auto link = GetLuaViewLinks().isGildmoorEnabled;
    return LuaPushValue(L, link != nullptr && link());
}

} // namespace

// Function-local static: it is built on the first call with every link null and stays the same
// object for the whole run, so installers and callers share it whatever the start-up order.
LuaViewLinks& GetLuaViewLinks()
{
    static LuaViewLinks links;
    return links;
}

// Also used by other engine code; false when no link is installed.
bool GameToScreen(const YOK::Point& point, YOK::Point& out, bool rendering)
{
    const auto link = GetLuaViewLinks().gameToScreen;
    return link != nullptr && link(point, out, rendering);
}

// Each table ends with a null entry, which tells the registration loop where to stop.
const luaL_Reg ViewGlobalExportFunc[] = {
    {"GameToScreen", l_GameToScreen},
    {"ScreenToGame", l_ScreenToGame},
    {"GameToCamera", l_GameToCamera},
    {"CameraPosLastRenderedFrame", l_CameraPosLastRenderedFrame},
    {"ComposeRotation", l_ComposeRotation},
    {"GetCameraLH", l_GetCameraLH},
    {"WriteScreenshot", l_WriteScreenshot},
    {"ScreenshotWritten", l_ScreenshotWritten},
    {"RequestPixel", l_RequestPixel},
    {"ReturnPixel", l_ReturnPixel},
    {"IsGildmoorEnabled", l_IsGildmoorEnabled},
    {"GetNotchSize", l_GetNotchSize},
    {nullptr, nullptr},
};

const luaL_Reg ViewGameExportFunc[] = {
    {"GetTerrainXInputCursor", l_GetTerrainXInputCursor},
    {"GetTerrainCursor", l_GetTerrainCursor},
    {"GetTerrainCursorXY", l_GetTerrainCursorXY},
    {"GetClosestSurfHitPoint", l_GetClosestSurfHitPoint},
    {"GetClosestWalkSurfHitPoint", l_GetClosestWalkSurfHitPoint},
    {"GetTerrainCursorObj", l_GetTerrainCursorObj},
    {"GetTerrainCursorObjXY", l_GetTerrainCursorObjXY},
    {"GetTerrainCursorObjSel", l_GetTerrainCursorObjSel},
    {"GetTerrainCursorObjSelXY", l_GetTerrainCursorObjSelXY},
    {"IsObjectSelected", l_IsObjectSelected},
    {"SetPreciseCursorFilter", l_SetPreciseCursorFilter},
    {"GetPreciseSelectionFilter", l_GetPreciseSelectionFilter},
    {"GetPreciseCursorObj", l_GetPreciseCursorObj},
    {nullptr, nullptr},
};

} // namespace ZEK

// The "UIL" table: registration, the layers that call script functions, the drawing state, images and shapes.

#include "luaUIL.h"

#include "luaUILArgs.h"

#include "luaBase.h"
#include "luaConsole.h"
#include "luaPoint.h"
#include "qvBinkWrapper.h"
#include "qvUILLink.h"
#include "zekGameObject.h"

#include <strings.h>

#include <memory>

// lauxlib is a C header, so it is included with C linkage for luaL_register, luaL_error and the
// luaL_check helpers.
extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Maps each script-side name to its handler, and luaL_register stops at the null pair. Most names
// drop the l_uil prefix, but the debug entries keep their C names and "VodirParseText" maps to
// l_uilParseText. UilLibName reports names in this order.
const luaL_Reg uil_m[] = {
    {"l_dbgDraw", l_dbgDraw},
    {"l_dbgLoad", l_dbgLoad},
    {"l_dbgSlotDesc", l_dbgSlotDesc},
    {"l_dbgSlotCount", l_dbgSlotCount},
    {"l_dbgListUsedSlots", l_dbgListUsedSlots},
    {"l_dbgSetDebugTextures", l_dbgSetDebugTextures},
    {"l_dbgDrawSlots", l_dbgDrawSlots},
    {"CreateTransition", l_uilCreateTransition},
    {"SetTransition", l_uilSetTransition},
    {"GetTransitionRect", l_uilGetTransitionRect},
    {"CancelTransition", l_uilCancelTransition},
    {"PauseTransition", l_uilPauseTransition},
    {"ResumeTransition", l_uilResumeTransition},
    {"ChangeTransition", l_uilChangeTransition},
    {"IsTransitionFinished", l_uilIsTransitionFinished},
    {"CountFreeTransitions", l_uilCountFreeTransitions},
    {"SetSecondTexture", l_uilSetSecondTexture},
    {"DrawImage", l_uilDrawImage},
    {"DrawFrame", l_uilDrawFrame},
    {"DrawSolidRect", l_uilDrawSolidRect},
    {"DrawSolidTriangle", l_uilDrawSolidTriangle},
    {"DrawLine", l_uilDrawLine},
    {"Invalidate", l_uilInvalidate},
    {"EnableInvalidate", l_uilEnableInvalidate},
    {"Register", l_uilRegister},
    {"MeasureImage", l_uilMeasureImage},
    {"RefetchImage", l_uilRefetchImage},
    {"GetCenterRectangle", l_uilGetCenterRectangle},
    {"SetColor", l_uilSetColor},
    {"GetColor", l_uilGetColor},
    {"SetDesaturation", l_uilSetDesaturation},
    {"GetDesaturation", l_uilGetDesaturation},
    {"GetScreenSize", l_uilGetScreenSize},
    {"GetSafeArea", l_uilGetSafeArea},
    {"SetClipRect", l_uilSetClipRect},
    {"GetClipRect", l_uilGetClipRect},
    {"MeasureText", l_uilMeasureText},
    {"DrawText", l_uilDrawText},
    {"StretchText", l_uilStretchText},
    {"StretchTextOutline", l_uilStretchTextOutline},
    {"StretchTextShadow", l_uilStretchTextShadow},
    {"GetFontID", l_uilGetFontID},
    {"GetFontDescription", l_uilGetFontDescription},
    {"SetFont", l_uilSetFont},
    {"GetFont", l_uilGetFont},
    {"DrawHRect", l_uilDrawHRect},
    {"DrawSVRect", l_uilDrawSVRect},
    {"DrawMinimap", l_uilDrawMinimap},
    {"SetMinimapMask", l_uilSetMinimapMask},
    {"RGBtoHSV", l_uilRGBtoHSV},
    {"HSVtoRGB", l_uilHSVtoRGB},
    {"OpenBink", l_uilOpenBink},
    {"PlayBink", l_uilPlayBink},
    {"StopBink", l_uilStopBink},
    {"SetBinkDesaturaion", l_uilSetBinkDesaturaion},
    {"IsBinkPlaying", l_uilIsBinkPlaying},
    {"SetBinkVolume", l_uilSetBinkVolume},
    {"DrawTexture", l_uilDrawTexture},
    {"GetImageCacheUsage", l_uilGetImageCacheUsage},
    {"GetTextCacheUsage", l_uilGetTextCacheUsage},
    {"DrawFrameTS", l_uilDrawFrameTS},
    {"DrawLineRect", l_uilDrawLineRect},
    {"DrawDottedLine", l_uilDrawDottedLine},
    {"VodirParseText", l_uilParseText},
    {"ImageExists", l_uilImageExists},
    {nullptr, nullptr},
};

// The terminator is not counted. The static_assert pins the count, so adding or removing an entry
// fails to compile until the 65 here and in the header are updated.
constexpr int kUilLibSize = int(sizeof(uil_m) / sizeof(uil_m[0])) - 1;
static_assert(kUilLibSize == 65);

// All-zero box with unset z, passed where no source rectangle is given. MeasureImage also treats
// it as degenerate.
const YOK::Box kEmptyBox = UilBox(0, 0, 0, 0);

int PushColor(lua_State* L, uint32_t colour)
{
    // The colour goes through int32_t, so a colour with the top bit set comes back negative. For
    // example, 0xFF000000 becomes -16777216, and SetColor's int read turns that back into the same
    // 32 bits.
    lua_pushinteger(L, lua_Integer(int32_t(colour)));
    return 1;
}

} // namespace

int UilLibSize()
{
    return kUilLibSize;
}

const char* UilLibName(int index)
{
    // Negative indices and indices from 65 up return null.
    return index >= 0 && index < kUilLibSize ? uil_m[index].name : nullptr;
}

void CUilLuaRenderer::Render()
{
    // Holds the script and game state lock for the whole call, because the drawing layer calls
    // this when it rebuilds its items.
    YOK::CCriticalSectionGuard guard(s_LuaAndGameStateCS);
    lua_getglobal(m_L, m_function.c_str());
    // The named global is called with no arguments and no results. If it is missing or not
    // callable, the failure is reported to the console instead of being raised, and the error
    // value is popped so the stack stays balanced.
    if (lua_pcall(m_L, 0, 0, 0) != 0)
    {
        const char* message = lua_tostring(m_L, -1);
        ConsoleError(message != nullptr ? message : "(error object is not a string)");
        lua_pop(m_L, 1);
    }
}

void LuaInitUIL(lua_State* L)
{
    // luaL_register leaves the "UIL" table on the stack, and it is popped here.
    luaL_register(L, "UIL", uil_m);
    lua_pop(L, 1);
    // Adds the default layer, which calls the script global "RenderUIL" at priority -1, the same
    // floor that l_uilRegister clamps to.
    QV::UIL::RegisterRenderer(new CUilLuaRenderer(L, "RenderUIL"), -1);
    QV::BinkWrapper::lua_RegisterBink(L);
}

QV::UIL::AnimateParams* lua_readAnimation(lua_State* L, int index)
{
    if (!lua_istable(L, index))
    {
        // luaL_error does not return; the nullptr return is only reached in the compiler's view.
        luaL_error(L, "%s", FormatTypeError(L, index, "table"));
        return nullptr;
    }
    // The tick is read once, so every default and reset start time below uses the same value.
    const uint32_t now = QV::GetUILLink().GetTickCount();
    // The record stays in a unique_ptr until release at the end hands it to the caller.
    auto params = std::make_unique<QV::UIL::AnimateParams>();
    // Accepts only values of Lua number type, so numeric strings are ignored. The value is
    // truncated through int64_t and then cast to the field's own type. The return value tells the
    // caller whether to apply a default.
    auto number = [&](const char* key, auto& field)
    {
        lua_getfield(L, index, key);
        const bool present = lua_type(L, -1) == LUA_TNUMBER;
        if (present)
            field = static_cast<std::remove_reference_t<decltype(field)>>(int64_t(lua_tonumber(L, -1)));
        lua_pop(L, 1);
        return present;
    };
    // Only boolean true counts; 1 or "yes" leaves the flag clear.
    auto flag = [&](const char* key)
    {
        lua_getfield(L, index, key);
        const bool set = lua_isboolean(L, -1) && lua_toboolean(L, -1);
        lua_pop(L, 1);
        return set;
    };
    if (!number("startTime", params->startTime))
        params->startTime = now;
    // framesPerSecond is stored as frames per 1000 ms. An explicit intervalFrames, read next,
    // replaces it. For example, {framesPerSecond = 12} gives 12 frames per 1000 ms, while
    // {framesPerSecond = 12, intervalFrames = 6} gives 6.
    if (number("framesPerSecond", params->intervalFrames))
        params->intervalDuration = 1000;
    number("intervalFrames", params->intervalFrames);
    if (!number("intervalDuration", params->intervalDuration))
        params->intervalDuration = 1000;
    if (!number("startFrame", params->startFrame))
        params->startFrame = 1;
    if (!number("loops", params->loops))
        params->loops = 0;
    if (!number("columns", params->columns))
        params->columns = 1;
    if (!number("rows", params->rows))
        params->rows = 1;
    if (!number("active_frame", params->activeFrame))
        params->activeFrame = -1;
    if (flag("revert"))
        params->flags |= QV::UIL::AnimateParams::FlagRevert;
    // realtime and sequential both replace any startTime the script gave with the current tick.
    if (flag("realtime"))
    {
        params->flags |= QV::UIL::AnimateParams::FlagRealtime;
        params->startTime = now;
    }
    if (flag("sequential"))
    {
        params->flags |= QV::UIL::AnimateParams::FlagSequential;
        params->startTime = now;
    }
    if (flag("reverse"))
        params->flags |= QV::UIL::AnimateParams::FlagReverse;
    return params.release();
}

void LoadRenderSyncData(lua_State* L, RenderSyncData& sync)
{
    // Fixed at 8, the position of the sync table among DrawImage's arguments. The function does
    // not take the index from its caller.
    constexpr int index = 8;
    // A value that is no table leaves the defaults.
    if (!lua_istable(L, index))
        return;
    // Any table, even an empty one, marks the data valid.
    sync.valid = true;
    lua_getfield(L, index, "cobj");
    // Script data may come from a save: only a live game object is named.
    if (lua_islightuserdata(L, -1) && ZEK::IsLiveGameObject(lua_touserdata(L, -1)))
    {
        sync.hasCobj = true;
        // The pointer is stored as an integer.
        sync.cobj = uint64_t(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)));
    }
    lua_pop(L, 1);
    // A key that does not hold a point leaves out unchanged and returns false.
    auto point = [&](const char* key, YOK::Point& out)
    {
        lua_getfield(L, index, key);
        const YOK::Point* p = lua_CheckPoint(L, -1, false);
        if (p != nullptr)
            out = *p;
        lua_pop(L, 1);
        return p != nullptr;
    };
    point("posGameSpace", sync.posGameSpace);
    if (point("sizeScreenSpace", sync.sizeScreenSpace))
        sync.sizeScreenSpace.z = 0;
    // The point read sits on the left of ||, so the offset is read even when hasOffset was already
    // set, and a flag that was already set stays set.
    sync.hasOffset = point("offsetScreenSpace", sync.offsetScreenSpace) || sync.hasOffset;
    auto number = [&](const char* key, int& out)
    {
        lua_getfield(L, index, key);
        const bool present = lua_type(L, -1) == LUA_TNUMBER;
        if (present)
            out = int(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return present;
    };
    // Unlike the animation reader, numbers are truncated straight to int.
    if (number("maxGameSpace", sync.maxGameSpace))
        sync.hasMax = true;
    if (number("radiusGameSpace", sync.radiusGameSpace))
        sync.hasRadius = true;
    // A missing angle resets to 0 rather than keeping sync's earlier value.
    if (!number("angle", sync.angle))
        sync.angle = 0;
    lua_getfield(L, index, "zoom");
    // Any truthy value counts here, numbers and strings included; only a missing key, nil or false
    // give false.
    sync.zoom = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
}

int l_uilInvalidate(lua_State*)
{
    QV::UIL::Invalidate();
    return 0;
}

int l_uilEnableInvalidate(lua_State* L)
{
    // A missing argument reads as nil, which is false.
    QV::UIL::EnableInvalidate(lua_toboolean(L, 1) != 0);
    return 0;
}

int l_uilRegister(lua_State* L)
{
    // A non-string first argument is ignored without an error; numbers do not count as strings
    // here.
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    int priority = -1;
    if (lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TNUMBER)
        priority = int(lua_tonumber(L, 2));
    // The layer's lists start at -1.
    if (priority < -1)
        priority = -1;
    // The function name is copied into the layer's std::string, so the Lua string need not outlive
    // this call.
    QV::UIL::RegisterRenderer(new CUilLuaRenderer(L, lua_tostring(L, 1)), priority);
    return 0;
}

int l_uilSetColor(lua_State* L)
{
    int colour = 0;
    // Count and type errors are reported, not raised, and the call then returns nothing.
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, colour))
        return 0;
    // The drawing layer's lock is held while its colour changes.
    YOK::CCriticalSectionGuard guard(QV::UIL::s_csUil);
    QV::UIL::SetColor(uint32_t(colour));
    return 0;
}

int l_uilGetColor(lua_State* L)
{
    return PushColor(L, QV::UIL::GetColor());
}

int l_uilSetDesaturation(lua_State* L)
{
    int desat = 0;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, desat))
        return 0;
    YOK::CCriticalSectionGuard guard(QV::UIL::s_csUil);
    // The value is truncated to 8 bits, so 300 becomes 44.
    QV::UIL::SetDesaturation(uint8_t(desat));
    return 0;
}

int l_uilGetDesaturation(lua_State* L)
{
    lua_pushinteger(L, QV::UIL::GetDesaturation());
    return 1;
}

int l_uilGetScreenSize(lua_State* L)
{
    LuaPushBox(L, QV::UIL::GetScreenSize());
    return 1;
}

int l_uilGetSafeArea(lua_State* L)
{
    LuaPushBox(L, QV::UIL::GetSafeArea());
    return 1;
}

int l_uilSetClipRect(lua_State* L)
{
    YOK::Box* box = nullptr;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, box))
        return 0;
    // UilRead succeeded, so box points at the argument's box.
    QV::UIL::SetClipRect(*box);
    return 0;
}

int l_uilGetClipRect(lua_State* L)
{
    LuaPushBox(L, QV::UIL::GetClipRect());
    return 1;
}

int l_uilDrawImage(lua_State* L)
{
    // The argument count decides how many values are read. Fewer than two falls into the default
    // branch, which reads all six.
    const int n = lua_gettop(L);
    const char* name = nullptr;
    YOK::Box* box = nullptr;
    YOK::Box* src = nullptr;
    // Colour -1 is 0xFFFFFFFF once cast; desat starts at the layer's current value.
    int colour = -1;
    int desat = QV::UIL::GetDesaturation();
    int angle = 0;
    bool ok = false;
    switch (n)
    {
        case 2:
            ok = UilRead(L, name, box);
            break;
        case 3:
            ok = UilRead(L, name, box, src);
            break;
        case 4:
            ok = UilRead(L, name, box, src, colour);
            break;
        case 5:
            ok = UilRead(L, name, box, src, colour, desat);
            break;
        default:
            ok = UilRead(L, name, box, src, colour, desat, angle);
            break;
    }
    if (!ok)
        return 0;
    std::unique_ptr<QV::UIL::AnimateParams> anim;
    // The animation (argument 7) and the sync table (argument 8) are optional, and nil or a
    // boolean there means absent. The unique_ptr frees the animation after the draw.
    if (n >= 7 && !IsNilOrBool(L, 7))
        anim.reset(lua_readAnimation(L, 7));
    RenderSyncData sync;
    if (n >= 8 && !IsNilOrBool(L, 8))
        LoadRenderSyncData(L, sync);
    // An empty name draws nothing, but only after every argument was checked, so bad arguments are
    // still reported.
    if (*name == 0)
        return 0;
    // A script can pass -1 to ask for the current desaturation.
    if (desat == -1)
        desat = QV::UIL::GetDesaturation();
    // A missing source rectangle is passed as kEmptyBox.
    QV::UIL::DrawImage(name, *box, src != nullptr ? *src : kEmptyBox, uint32_t(colour), uint8_t(desat),
                       UilAngle(angle), anim.get(), sync);
    return 0;
}

int l_uilDrawTexture(lua_State* L)
{
    int id = 0;
    YOK::Box* box = nullptr;
    int colour = -1;
    if (!UilCount(L, 2, 3, 3))
        return 0;
    // Two arguments keep colour -1; three read it from the script.
    if (!(lua_gettop(L) == 2 ? UilRead(L, id, box) : UilRead(L, id, box, colour)))
        return 0;
    QV::UIL::DrawTexture(unsigned(id), *box, uint32_t(colour), 0, 0.0f, nullptr);
    return 0;
}

int l_uilDrawFrame(lua_State* L)
{
    const char* name = nullptr;
    YOK::Box* box = nullptr;
    YOK::Box* inner = nullptr;
    bool stretch = false, hollow = false;
    // All five arguments are required, with no defaults.
    if (!UilCount(L, 5, 5, 5) || !UilRead(L, name, box, inner, stretch, hollow))
        return 0;
    if (*name != 0)
        QV::UIL::DrawFrame(name, *box, *inner, stretch, hollow);
    return 0;
}

int l_uilDrawFrameTS(lua_State* L)
{
    const char* name = nullptr;
    YOK::Box* box = nullptr;
    YOK::Box* inner = nullptr;
    int tilesX = 0, tilesY = 0;
    if (!UilCount(L, 5, 5, 5) || !UilRead(L, name, box, inner, tilesX, tilesY))
        return 0;
    if (*name != 0)
        QV::UIL::DrawFrameTS(name, *box, *inner, unsigned(tilesY), unsigned(tilesX));
    return 0;
}

int l_uilDrawSolidRect(lua_State* L)
{
    YOK::Box* box = nullptr;
    // Colour and desat default to the layer's current values when the script leaves them out.
    int colour = int(QV::UIL::GetColor());
    int desat = QV::UIL::GetDesaturation();
    if (!UilCount(L, 1, 3, 3))
        return 0;
    const int n = lua_gettop(L);
    if (!(n == 1 ? UilRead(L, box) : n == 2 ? UilRead(L, box, colour) : UilRead(L, box, colour, desat)))
        return 0;
    QV::UIL::DrawSolidRect(*box, uint32_t(colour), uint8_t(desat));
    return 0;
}

int l_uilDrawLineRect(lua_State* L)
{
    YOK::Box* box = nullptr;
    // A missing width draws with width 1.
    int width = 1;
    int colour = int(QV::UIL::GetColor());
    int desat = QV::UIL::GetDesaturation();
    if (!UilCount(L, 1, 4, 4))
        return 0;
    bool ok = false;
    switch (lua_gettop(L))
    {
        case 1:
            ok = UilRead(L, box);
            break;
        case 2:
            ok = UilRead(L, box, width);
            break;
        case 3:
            ok = UilRead(L, box, width, colour);
            break;
        default:
            ok = UilRead(L, box, width, colour, desat);
            break;
    }
    if (ok)
        QV::UIL::DrawLineRect(*box, width, uint32_t(colour), uint8_t(desat));
    return 0;
}

int l_uilDrawLine(lua_State* L)
{
    YOK::Point from, to;
    int colour = int(QV::UIL::GetColor());
    int desat = QV::UIL::GetDesaturation();
    if (!UilCount(L, 2, 4, 4))
        return 0;
    const int n = lua_gettop(L);
    if (!(n == 2   ? UilRead(L, from, to)
          : n == 3 ? UilRead(L, from, to, colour)
                   : UilRead(L, from, to, colour, desat)))
        return 0;
    // The final false selects a solid line; l_uilDrawDottedLine passes true, with desat fixed at
    // 0.
    QV::UIL::DrawLine(from, to, uint32_t(colour), uint8_t(desat), false);
    return 0;
}

int l_uilDrawDottedLine(lua_State* L)
{
    YOK::Point from, to;
    int colour = int(QV::UIL::GetColor());
    if (!UilCount(L, 2, 3, 3))
        return 0;
    if (!(lua_gettop(L) == 2 ? UilRead(L, from, to) : UilRead(L, from, to, colour)))
        return 0;
    QV::UIL::DrawLine(from, to, uint32_t(colour), 0, true);
    return 0;
}

int l_uilDrawSolidTriangle(lua_State* L)
{
    YOK::Point a, b, c;
    int colour = int(QV::UIL::GetColor());
    int desat = QV::UIL::GetDesaturation();
    if (!UilCount(L, 3, 5, 5))
        return 0;
    const int n = lua_gettop(L);
    if (!(n == 3   ? UilRead(L, a, b, c)
          : n == 4 ? UilRead(L, a, b, c, colour)
                   : UilRead(L, a, b, c, colour, desat)))
        return 0;
    QV::UIL::DrawSolidTriangle(a, b, c, uint32_t(colour), uint8_t(desat));
    return 0;
}

int l_uilDrawHRect(lua_State* L)
{
    YOK::Box* box = nullptr;
    const char* orientation = nullptr;
    if (!UilCount(L, 2, 2, 2) || !UilRead(L, box, orientation))
        return 0;
    // The match ignores case, so "VERTICAL" is accepted. Any other word prints a message through
    // the script's print and still draws with vertical false.
    const bool vertical = strcasecmp(orientation, "vertical") == 0;
    if (!vertical && strcasecmp(orientation, "horizontal") != 0)
        LuaDoString(L,
                    "print('bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"')",
                    nullptr, true);
    QV::UIL::DrawHRect(*box, vertical);
    return 0;
}

int l_uilDrawSVRect(lua_State* L)
{
    YOK::Box* box = nullptr;
    int value = 0, percent = 100;
    if (!UilCount(L, 2, 3, 3))
        return 0;
    if (!(lua_gettop(L) == 2 ? UilRead(L, box, value) : UilRead(L, box, value, percent)))
        return 0;
    // The percentage is scaled to a fraction: the default 100 gives 1.0, and 50 gives 0.5.
    QV::UIL::DrawSVRect(*box, value, float(percent) / 100.0f);
    return 0;
}

int l_uilDrawMinimap(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n == 0)
        return UilCount(L, 1, 2, 1), 0;
    if (!UilCount(L, 1, 2, 2))
        return 0;
    YOK::Box* box = nullptr;
    int angle = 0;
    if (!(n == 1 ? UilRead(L, box) : UilRead(L, box, angle)))
        return 0;
    QV::UIL::DrawMinimap(*box, UilAngle(angle));
    return 0;
}

int l_uilSetMinimapMask(lua_State* L)
{
    const char* image = nullptr;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, image))
        return 0;
    QV::UIL::SetMinimapMask(image);
    return 0;
}

int l_uilSetSecondTexture(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n == 0)
    {
        QV::UIL::SetSecondTexture(nullptr, kEmptyBox, true, true, 0.0f, nullptr);
        return 0;
    }
    // Unlike the other entries, this one raises through luaL_check* instead of reporting.
    const char* image = luaL_checkstring(L, 1);
    YOK::Box src = kEmptyBox;
    if (n >= 2)
        src = *lua_CheckBox(L, 2, true);
    // Stretch and clamp default to true when left out.
    const bool stretch = n >= 3 ? lua_toboolean(L, 3) != 0 : true;
    const bool clamp = n >= 4 ? lua_toboolean(L, 4) != 0 : true;
    const int angle = n >= 5 ? int(luaL_checkinteger(L, 5)) : 0;
    std::unique_ptr<QV::UIL::AnimateParams> anim;
    if (n >= 6)
    {
        // A sixth argument must be an animation table; nil or a boolean raises.
        if (IsNilOrBool(L, 6))
            return luaL_error(L, "table with animation parameters expected.");
        anim.reset(lua_readAnimation(L, 6));
    }
    QV::UIL::SetSecondTexture(image, src, stretch, clamp, UilAngle(angle), anim.get());
    return 0;
}

int l_uilImageExists(lua_State* L)
{
    const char* image = nullptr;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, image))
        return 0;
    // An empty name gives false without asking the layer.
    lua_pushboolean(L, *image != 0 && QV::UIL::ImageExists(image));
    return 1;
}

int l_uilMeasureImage(lua_State* L)
{
    const char* image = nullptr;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, image))
        return 0;
    YOK::Box box = *image != 0 ? QV::UIL::MeasureImage(image) : kEmptyBox;
    const bool invalid = box.max.x < box.min.x || box.max.y < box.min.y;
    // An inverted box, or one whose corners coincide, becomes (0,0)-(1,1). For example, an empty
    // name yields kEmptyBox, whose min and max are equal, so the script receives a 1x1 box.
    if (invalid || (box.min.x == box.max.x && box.min.y == box.max.y && box.min.z == box.max.z))
        box = UilBox(0, 0, 1, 1);
    LuaPushBox(L, box);
    return 1;
}

int l_uilRefetchImage(lua_State* L)
{
    const char* image = nullptr;
    const char* file = nullptr;
    if (!UilCount(L, 2, 2, 2) || !UilRead(L, image, file))
        return 0;
    lua_pushboolean(L, QV::UIL::RefetchImage(image, file));
    return 1;
}

int l_uilGetCenterRectangle(lua_State* L)
{
    const char* image = nullptr;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, image))
        return 0;
    // Unlike MeasureImage, the name is passed on even when it is empty.
    LuaPushBox(L, QV::UIL::GetCenterRectangle(image));
    return 1;
}

} // namespace ZEK

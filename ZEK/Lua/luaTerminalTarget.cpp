/*
 * Turns the terminal's input records into calls of functions in the scripts' global 'terminal'
 * table, and registers that table's query functions. Each handler names the record, copies its
 * fields and hands them to PassOn, which takes the script lock and calls terminal.<function>. The
 * handler's result tells the terminal whether the record goes on to other targets. A two-finger
 * press in the top corners never reaches the scripts; it shows the on-screen keyboard through the
 * links the platform layer installs. LoadLuaTerminalFuncs also gives gesture userdata their
 * finaliser and defines one key constant per terminal key name.
 */
#include "luaTerminalTarget.h"

#include "LuaCTypes.h"
#include "dtUTF8.h"
#include "luaBase.h"
#include "luaCall.h"
#include "luaPoint.h"
#include "luaVars.h"

#include <Events/CVodirEvent.h>

#include <cctype>
#include <cstring>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// A script-set switch; while it is zero, mouse-move records are dropped before any script call.
extern LuaInt s_lvReceiveMouseMove;

namespace
{
// Indexed directly by the mouse event number, so the order follows the terminal's event values;
// Mouse rejects numbers past the twelfth entry.
const char* const kMouseNames[] = {"MouseMove",          "MousePos",         "MouseWheel",
                                   "LButtonDown",        "LButtonUp",        "LButtonDoubleClick",
                                   "RButtonDown",        "RButtonUp",        "RButtonDoubleClick",
                                   "MButtonDown",        "MButtonUp",        "MButtonDoubleClick"};
const char* const kSystemNames[] = {"SystemSize", "SystemActivate", "SystemInactivate"};
const char* const kGestureKinds[] = {"Tap", "Swipe", "Pan", "Pinch", "Rotate", "Press"};
const char* const kGestureStatuses[] = {"Began", "Updated", "Finished", "Cancelled"};
// Gesture kinds 44 to 49 map in order onto kGestureKinds, so 49, the last, is Press.
constexpr int kFirstGestureKind = 44;
constexpr int kPressKind = 49;

// The script's answer consumes the record when it is the string "break".
template <class... A> bool PassOn(const char* function, A&... args)
{
    // The lock is held for the whole script call; without a state, or when the call fails, the
    // record passes on.
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    lua_State* L = g_pLua;
    if (!L)
        return true;
    const char* answer = nullptr;
    if (!LuaCallFunction(L, answer, "terminal", function, args...))
        return true;
    // True lets the record continue; only a 'break' answer returns false.
    return !(answer && std::strcmp(answer, "break") == 0);
}

// A two-finger press in both top corners of the screen.
bool IsKeyboardPress(const CVodirEvent& event)
{
    // Only the start of a press (status 0, 'Began') with exactly two touches counts.
    if (int(event.GetKind()) != kPressKind || event.GetGestureTouches() != 2 || int(event.GetGestureStatus()) != 0)
        return false;
    int w = 0, h = 0;
    const auto screen = GetLuaTerminalLinks().screenSize;
    if (!screen || !screen(w, h))
        return false;
    const auto a = event.GetTouchLocation(0), b = event.GetTouchLocation(1);
    // Integer division: on a 1024x768 screen both touches need y below 192, with one x below 256
    // and the other above 768.
    if (!(a.y < float(h / 4) && b.y < float(h / 4)))
        return false;
    const auto left = [w](float x) { return x < float(w / 4); };
    const auto right = [w](float x) { return x > float(3 * w / 4); };
    return (left(a.x) && right(b.x)) || (left(b.x) && right(a.x));
}

int Bool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// One instance per terminal key query; the script passes a key code and gets a boolean.
template <bool (*Query)(int)> int l_KeyQuery(lua_State* L)
{
    int code = 0;
    TLuaParams<int> params(L, code);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return Bool(L, false);
    }
    return Bool(L, Query(code));
}

int l_IsLRMMouseButtonPressed(lua_State* L)
{
    lua_pushboolean(L, YOK::Terminal::IsLButtonPressed());
    lua_pushboolean(L, YOK::Terminal::IsRButtonPressed());
    lua_pushboolean(L, YOK::Terminal::IsMButtonPressed());
    return 3;
}

int l_GetMousePos(lua_State* L)
{
    LuaPushPoint(L, YOK::Terminal::GetMousePos());
    return 1;
}

int l_SetMousePos(lua_State* L)
{
    YOK::Point p;
    TLuaParams<YOK::Point> params(L, p);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        lua_pushnil(L);
        return 1;
    }
    // The window cursor and the terminal's recorded position are set together; nothing is returned
    // on success.
    YOK::Terminal::SetCursorInWindow(p.x, p.y);
    YOK::Terminal::SetMousePos(p.x, p.y);
    return 0;
}

int l_GetGesturePos(lua_State* L)
{
    LuaPushPoint(L, YOK::Terminal::GetGesturePos());
    return 1;
}

// Gesture records handed to the scripts are copies; their userdata frees the copy.
int l_GestureGC(lua_State* L)
{
    // luaL_checkudata raises an error for any other userdata; the slot is nulled so a second
    // finaliser run deletes nothing.
    if (auto** slot = static_cast<CVodirEvent**>(luaL_checkudata(L, 1, "Vodir.gesture")))
    {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// Registered as terminal.<name>; the null pair ends the list for luaL_openlib.
const luaL_Reg TerminalFunc[] = {
    {"IsKeyPressed", l_KeyQuery<YOK::Terminal::IsKeyPressed>},
    {"IsKeyToggled", l_KeyQuery<YOK::Terminal::IsKeyToggled>},
    {"IsLRMMouseButtonPressed", l_IsLRMMouseButtonPressed},
    {"GetMousePos", l_GetMousePos},
    {"SetMousePos", l_SetMousePos},
    {"GetGesturePos", l_GetGesturePos},
    {nullptr, nullptr},
};
} // namespace

LuaTerminalLinks& GetLuaTerminalLinks()
{
    // A single set of links for the process; unset members mean there is no keyboard or screen.
    static LuaTerminalLinks links;
    return links;
}

bool CLuaTerminalTarget::Keyboard(const YOK::Terminal::KeyboardEvent& event)
{
    const char* name = nullptr;
    switch (event.event)
    {
    case YOK::Terminal::KbdKeyDown: {
        const LuaTerminalLinks& links = GetLuaTerminalLinks();
        // Key code 13 also hides a visible on-screen keyboard; the key still goes to the scripts.
        if (event.vkey == 13 && links.keyboardVisible && links.keyboardVisible() && links.hideKeyboard)
            links.hideKeyboard();
        name = "KbdKeyDown";
        break;
    }
    case YOK::Terminal::KbdKeyUp:
        name = "KbdKeyUp";
        break;
    case YOK::Terminal::KbdChar:
        name = "KbdChar";
        break;
    default:
        return true;
    }
    // The UTF-16 unit becomes UTF-8 text; the zero-filled buffer stays terminated.
    const char16_t wide[2] = {event.ch, 0};
    char utf8[8] = {};
    YOK::UTF8::FromWchar(wide, utf8, utf8 + sizeof(utf8), nullptr);
    const char* character = utf8;
    // Copied into locals because PassOn takes its arguments by non-const reference.
    int vkey = event.vkey;
    bool repeat = event.repeat;
    return PassOn("KbEvent", name, character, vkey, repeat);
}

bool CLuaTerminalTarget::Mouse(const YOK::Terminal::MouseEvent& event)
{
    if (event.event == YOK::Terminal::MouseMove && s_lvReceiveMouseMove == 0)
        return true;
    // Numbers past the twelve names cannot be named and pass on untouched.
    if (unsigned(event.event) > 11u)
        return true;
    const char* name = kMouseNames[event.event];
    // A wheel step below 1 reads as back, 1 or more as forward.
    if (event.event == YOK::Terminal::MouseWheel)
        name = event.wheel < 1 ? "MouseWheelBack" : "MouseWheelForward";
    YOK::Point at(event.x, event.y, YOK::kUnsetZ);
    return PassOn("MouseEvent", name, at);
}

bool CLuaTerminalTarget::System(YOK::Terminal::ESystemEvent event)
{
    // Only the three named system events reach the scripts.
    if (unsigned(event) > 2u)
        return true;
    const char* name = kSystemNames[event];
    return PassOn("SysEvent", name);
}

bool CLuaTerminalTarget::Gesture(const CVodirEvent& event)
{
    if (IsKeyboardPress(event))
    {
        const LuaTerminalLinks& links = GetLuaTerminalLinks();
        if (!(links.keyboardVisible && links.keyboardVisible()) && links.showKeyboard)
            links.showKeyboard();
        // The keyboard press is always consumed, even when the keyboard is already up or cannot be
        // shown.
        return false;
    }
    const int kind = int(event.GetKind()) - kFirstGestureKind;
    const unsigned status = unsigned(event.GetGestureStatus());
    // An unknown kind or status leaves its part of the name empty; kind 45 with status 2 gives
    // 'SwipeFinished'.
    std::string text = kind >= 0 && kind < 6 ? kGestureKinds[kind] : "";
    if (status < 4)
        text += kGestureStatuses[status];
    const char* name = text.c_str();
    return PassOn("GestureEvent", name, event);
}

// 'PageUp' gives 'vkPageup' and 'F1' gives 'vkF1'; 'Num Lock' gives nothing because of the space.
std::string VKConstName(const std::string& keyName)
{
    if (keyName.empty())
        return std::string();
    std::string out = "vk";
    for (size_t i = 0; i < keyName.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(keyName[i]);
        if (c > 0x7F || !std::isalnum(c))
            return std::string();
        out += char(i == 0 ? c : std::tolower(c));
    }
    return out;
}

int LoadLuaTerminalFuncs(lua_State* L)
{
    // luaL_openlib leaves the table on the stack; it is popped so the loader returns the stack
    // unchanged.
    luaL_openlib(L, "terminal", TerminalFunc, 0);
    lua_pop(L, 1);
    // The gesture functions may have made the metatable already; otherwise the records need their finaliser.
    if (luaL_newmetatable(L, "Vodir.gesture"))
    {
        lua_pushcfunction(L, l_GestureGC);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
    // Key names that yield no constant are skipped without notice.
    for (const auto& [name, code] : YOK::Terminal::GetKeyNameMap())
    {
        const std::string constant = VKConstName(name);
        if (!constant.empty())
            LuaRegConst(L, constant.c_str(), code);
    }
    return 0;
}

} // namespace ZEK

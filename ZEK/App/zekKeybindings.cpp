/*
 * Turns terminal key records into binding names and calls the function stored under each name in
 * the script global "keybindings". Keyboard builds a prefix ("-" for a release, "Lwin-", modifier
 * words), RunBindings tries each of the key's names and then its character, and RunBinding looks
 * the name up and calls it through a protected call. Mouse sends wheel turns down the same path as
 * key-down records with pseudo key codes. The script functions read and switch the single instance
 * made by Keybindings::Init.
 */
#include "zekKeybindings.h"

#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaError.h"

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
// Windows virtual-key codes of Shift, Ctrl, Alt, Print Screen and the left Windows key.
constexpr int kShift = 16;
constexpr int kCtrl = 17;
constexpr int kAlt = 18;
constexpr int kPrintScreen = 44;
constexpr int kLeftWin = 91;

CKeybindings* s_pKeybindings = nullptr;

int l_AreKeybindingsActive(lua_State* L)
{
    lua_pushboolean(L, s_pKeybindings != nullptr && s_pKeybindings->IsActive());
    return 1;
}

int l_KeybindingsActivate(lua_State* L)
{
    // Exactly one boolean argument is required; any other count raises a script error.
    if (lua_gettop(L) != 1)
        return luaL_error(L, "%s", FormatArgsNumberError(L, 1));
    luaL_checktype(L, 1, LUA_TBOOLEAN);
    // Without an instance the call does nothing.
    if (s_pKeybindings != nullptr)
        s_pKeybindings->SetActive(lua_toboolean(L, 1) != 0);
    return 0;
}

const luaL_Reg kKeybindingFunctions[] = {
    {"AreKeybindingsActive", l_AreKeybindingsActive},
    {"KeybindingsActivate", l_KeybindingsActivate},
    {nullptr, nullptr},
};
} // namespace

bool CKeybindings::Keyboard(const YOK::Terminal::KeyboardEvent& event)
{
    // Bindings run script code, so the shared script and game-state critical section is held for
    // the whole dispatch.
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    // Inactive bindings and non-key records pass through unconsumed (true).
    if (!m_bActive || (event.event != YOK::Terminal::KbdKeyDown && event.event != YOK::Terminal::KbdKeyUp))
        return true;
    // The key itself never counts as a held modifier, so pressing Ctrl alone gives names without a
    // "ctrl-" prefix.
    auto held = [&](int code) { return event.vkey != code && m_held(code); };
    const bool ctrl = held(kCtrl), shift = held(kShift), alt = held(kAlt);
    std::string prefix;
    // Print Screen releases get no "-", so they run the same bindings as a press.
    if (event.event == YOK::Terminal::KbdKeyUp && event.vkey != kPrintScreen)
        prefix = "-";
    if (held(kLeftWin))
        prefix += "Lwin-";

    bool ran = false;
    auto pair = [&](const char* a, const char* b) {
        ran = RunBindings(prefix + a, event) || ran;
        ran = RunBindings(prefix + b, event) || ran; // both, even when the first ran
    };
    // Example: Ctrl+Shift+A down tries "ctrl-shift-A" and "shift-ctrl-A"; with all three modifiers
    // held this branch is taken and Alt is ignored.
    if (ctrl && shift)
        pair("ctrl-shift-", "shift-ctrl-");
    else if (ctrl && alt)
        pair("ctrl-alt-", "alt-ctrl-");
    else if (shift && alt)
        pair("alt-shift-", "shift-alt-");
    else if (!ctrl && !shift && !alt)
        ran = RunBindings(prefix, event);
    else
        ran = RunBindings(prefix + (ctrl ? "ctrl-" : shift ? "shift-" : "alt-"), event);
    // A record is consumed (false) when any binding ran.
    return !ran;
}

bool CKeybindings::Mouse(const YOK::Terminal::MouseEvent& event)
{
    if (event.event != YOK::Terminal::MouseWheel)
        return true;
    YOK::Terminal::KeyboardEvent key{};
    key.event = YOK::Terminal::KbdKeyDown;
    // A positive wheel value maps to the up code; zero or negative maps to down.
    key.vkey = event.wheel > 0 ? Keybindings::kMouseWheelUp : Keybindings::kMouseWheelDown;
    // With no character, only the names are tried.
    key.ch = 0;
    return Keyboard(key);
}

bool CKeybindings::RunBindings(const std::string& prefix, const YOK::Terminal::KeyboardEvent& event)
{
    std::string names;
    // The wheel pseudo codes get fixed names; other keys take the terminal's comma-separated name
    // list.
    if (event.vkey == Keybindings::kMouseWheelUp)
        names = "MouseWheelUp";
    else if (event.vkey == Keybindings::kMouseWheelDown)
        names = "MouseWheelDown";
    else
        names = YOK::Terminal::GetVKeyNames(event.vkey);
    size_t start = 0;
    // Names are tried in list order until one runs; empty segments are skipped, so with prefix
    // "ctrl-" the list "X,,Y" tries "ctrl-X" then "ctrl-Y".
    while (!names.empty() && start <= names.size())
    {
        const size_t comma = names.find(',', start);
        const std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty() && RunBinding(prefix + name))
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The character, its low byte, is tried only when no name ran.
    if (event.ch != 0)
        return RunBinding(prefix + char(event.ch & 0xFF));
    return false;
}

bool CKeybindings::RunBinding(const std::string& name)
{
    lua_State* L = g_pLua;
    if (L == nullptr)
        return false;
    const int top = lua_gettop(L);
    lua_pushstring(L, "keybindings");
    // A raw lookup in the globals, bypassing any metatable.
    lua_rawget(L, LUA_GLOBALSINDEX);
    bool ran = false;
    if (lua_istable(L, -1))
    {
        // The handler sits between the table and the function, so the error-function index -2 in
        // the call below points at it.
        lua_pushcfunction(L, luaZK_pcall_errorhandler);
        lua_pushstring(L, name.c_str());
        // With table, handler and name on the stack, -3 is the "keybindings" table.
        lua_gettable(L, -3);
        if (lua_isfunction(L, -1))
        {
            lua_pcall(L, 0, 0, -2); // an error is the handler's to report; the record still counts as taken
            ran = true;
        }
    }
    // Restores the stack whatever was pushed, whether the table or function existed or not.
    lua_settop(L, top);
    return ran;
}

namespace Keybindings
{
void Init()
{
    // Calling Init again keeps the existing instance.
    if (s_pKeybindings == nullptr)
        s_pKeybindings = new CKeybindings();
}

CKeybindings* Get()
{
    return s_pKeybindings;
}

void Done()
{
    delete s_pKeybindings; // the target leaves the terminal's list
    s_pKeybindings = nullptr;
}

void LuaKeybindingFunction(lua_State* L)
{
    // Each entry becomes a script global under its own name.
    for (const luaL_Reg* f = kKeybindingFunctions; f->name != nullptr; ++f)
        lua_register(L, f->name, f->func);
}
} // namespace Keybindings

} // namespace ZEK

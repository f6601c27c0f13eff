#pragma once

// The input target that hands the terminal's keyboard, mouse, system and gesture records to the scripts'
// "terminal" table ("break" consumes a record), and the table's query functions with the "vk" key constants.

#include "crTerminal.h"

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// The on-screen keyboard and the screen, installed by the platform layer; unset: no keyboard, no screen.
struct LuaTerminalLinks
{
    bool (*keyboardVisible)() = nullptr;
    void (*hideKeyboard)() = nullptr;
    // Focus area (0, 0, 32, 128), then shown with type 1, empty text, no length limit.
    void (*showKeyboard)() = nullptr;
    // The screen's current resolution in logical coordinates; false when unknown.
    bool (*screenSize)(int& width, int& height) = nullptr;
};

LuaTerminalLinks& GetLuaTerminalLinks();

class CLuaTerminalTarget : public YOK::Terminal::Target
{
  public:
    bool Keyboard(const YOK::Terminal::KeyboardEvent& event) override;
    bool Mouse(const YOK::Terminal::MouseEvent& event) override;
    bool System(YOK::Terminal::ESystemEvent event) override;
    bool Gesture(const CVodirEvent& event) override;
};

// The "terminal" table and one const.vk<Name> per key name of the terminal.
int LoadLuaTerminalFuncs(lua_State* L);

// "vk" and the key name with every character after the first in lower case; empty for a name holding anything
// but ASCII letters and digits.
std::string VKConstName(const std::string& keyName);

} // namespace ZEK

#pragma once

// Key bindings: an input target that turns key and mouse-wheel records into binding names ("ctrl-A",
// "-shift-F1", "MouseWheelUp", ...) and calls the function stored under such a name in the script table
// "keybindings".

#include "crTerminal.h"

#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class CKeybindings : public YOK::Terminal::Target
{
  public:
    using KeyHeld = bool (*)(int code);
    explicit CKeybindings(KeyHeld held = YOK::Terminal::IsKeyPressed) : m_held(held) {}

    // False (consumed) when a binding ran.
    bool Keyboard(const YOK::Terminal::KeyboardEvent& event) override;
    bool Mouse(const YOK::Terminal::MouseEvent& event) override;

    bool RunBindings(const std::string& prefix, const YOK::Terminal::KeyboardEvent& event);
    bool RunBinding(const std::string& name);

    bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }

  private:
    KeyHeld m_held;
    bool m_bActive = true;
};

namespace Keybindings
{
inline constexpr int kMouseWheelUp = 268296449;
inline constexpr int kMouseWheelDown = 268296450;

void Init();
CKeybindings* Get();
void Done();
// Registers AreKeybindingsActive and KeybindingsActivate.
void LuaKeybindingFunction(lua_State* L);
} // namespace Keybindings

} // namespace ZEK

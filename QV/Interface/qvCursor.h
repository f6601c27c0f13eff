#pragma once

// The engine's mouse cursor: a window-system cursor made from the game's cursor image, or one the engine draws
// itself ("config.UseDXCursor"). On this platform both only remember the name they are given. The game-state
// thread (wait cursor) and the render thread (each frame's cursor) both set it, so the name is locked.

#include "crStrID.h"
#include "luaVars.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace QV
{

extern ZEK::LuaInt g_nUseDXCursor; // config.UseDXCursor
inline constexpr const char* kCursorImage = "Common/ui/cursor.tga";

class Cursor
{
  public:
    virtual void Render() = 0;
    virtual void Set(const char* name) = 0;
    virtual ~Cursor() = default;
};

class DXCursor : public Cursor
{
  public:
    void Render() override {}
    void Set(const char* name) override
    {
        std::lock_guard lock(m_lock);
        m_name = name != nullptr ? name : "";
    }
    std::string GetName() const
    {
        std::lock_guard lock(m_lock);
        return m_name;
    }

  private:
    int m_textureId = -1;
    mutable std::mutex m_lock;
    std::string m_name;
};

class WINCursor : public Cursor
{
  public:
    void Render() override {}
    void Set(const char* name) override
    {
        const YOK::StrID id(name != nullptr ? name : "");
        std::lock_guard lock(m_lock);
        m_name = id;
    }
    YOK::StrID GetName() const
    {
        std::lock_guard lock(m_lock);
        return m_name;
    }

  private:
    std::unordered_map<YOK::StrID, HCURSOR> m_cursors{193};
    mutable std::mutex m_lock;
    YOK::StrID m_name;
};

Cursor* GetProperCursor();
DXCursor& GetDXCursor();
WINCursor& GetWINCursor();
HCURSOR CreateCursorFromFileXP(const char* path);
HCURSOR CreateCursorFromFile98(const char* path);
// The name of the hot-spot image of a cursor image: ".hotspot" before a final ".tga" or ".dds".
std::string HotSpotImageName(const std::string& name);
void SetCursorHotSpot(const std::string& name, unsigned& x, unsigned& y);

} // namespace QV

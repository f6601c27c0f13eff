#pragma once

// The engine's mouse cursor: a window-system cursor made from the game's cursor image, or one the engine draws
// itself ("config.UseDXCursor"). On this platform both only remember the name they are given.

#include "crStrID.h"
#include "luaVars.h"

#include <windows.h>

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
    void Set(const char* name) override { m_name = name != nullptr ? name : ""; }
    const std::string& GetName() const { return m_name; }

  private:
    int m_textureId = -1;
    std::string m_name;
};

class WINCursor : public Cursor
{
  public:
    void Render() override {}
    void Set(const char* name) override { m_name = YOK::StrID(name != nullptr ? name : ""); }
    YOK::StrID GetName() const { return m_name; }

  private:
    std::unordered_map<YOK::StrID, HCURSOR> m_cursors{193};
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

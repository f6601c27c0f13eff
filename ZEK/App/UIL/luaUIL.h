#pragma once

// The script table "UIL": the interface drawing layer's operations for the scripts, and the layers through
// which the drawing layer calls script functions when it rebuilds its items.

#include "qvUIL.h"

#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// A layer that runs one global script function on the state it was created on.
class CUilLuaRenderer : public QV::IUILRenderer
{
  public:
    CUilLuaRenderer(lua_State* L, const char* function) : m_L(L), m_function(function) {}
    void Render() override;
    const std::string& GetFunction() const { return m_function; }

  private:
    lua_State* m_L;
    std::string m_function;
};

// Registers "UIL", the default layer "RenderUIL" at priority -1 and the movie type.
void LuaInitUIL(lua_State* L);

// The table's names in registration order (65 entries); null past the end.
int UilLibSize();
const char* UilLibName(int index);

// Reads the animation table at index (raises for a non-table); the caller owns the record.
QV::UIL::AnimateParams* lua_readAnimation(lua_State* L, int index);
// Fills sync from the table at stack index 8.
void LoadRenderSyncData(lua_State* L, RenderSyncData& sync);
// Reads the transition table at index (raises on the errors of strict mode); the caller owns the record.
QV::UIL::TransitionParams* lua_readTransition(lua_State* L, int index, bool strict);

// The layer's font description as the scripts see it: the game's two font names become "am_type1" (the
// second one two points smaller) and the language marks go.
std::string RewriteFontDescription(std::string description);
// Colour conversions over 0-255 components.
void RGBtoHSV(int r, int g, int b, int& h, int& s, int& v);
void HSVtoRGB(int h, int s, int v, int& r, int& g, int& b);

// Angles reduce by the truncating remainder, keeping their sign.
inline float UilAngle(int degrees)
{
    return float(degrees % 360);
}

int l_uilInvalidate(lua_State* L);
int l_uilEnableInvalidate(lua_State* L);
int l_uilRegister(lua_State* L);
int l_uilSetColor(lua_State* L);
int l_uilGetColor(lua_State* L);
int l_uilSetDesaturation(lua_State* L);
int l_uilGetDesaturation(lua_State* L);
int l_uilGetScreenSize(lua_State* L);
int l_uilGetSafeArea(lua_State* L);
int l_uilSetClipRect(lua_State* L);
int l_uilGetClipRect(lua_State* L);
int l_uilDrawImage(lua_State* L);
int l_uilDrawTexture(lua_State* L);
int l_uilDrawFrame(lua_State* L);
int l_uilDrawFrameTS(lua_State* L);
int l_uilDrawSolidRect(lua_State* L);
int l_uilDrawLineRect(lua_State* L);
int l_uilDrawLine(lua_State* L);
int l_uilDrawDottedLine(lua_State* L);
int l_uilDrawSolidTriangle(lua_State* L);
int l_uilDrawHRect(lua_State* L);
int l_uilDrawSVRect(lua_State* L);
int l_uilDrawMinimap(lua_State* L);
int l_uilSetMinimapMask(lua_State* L);
int l_uilSetSecondTexture(lua_State* L);
int l_uilImageExists(lua_State* L);
int l_uilMeasureImage(lua_State* L);
int l_uilRefetchImage(lua_State* L);
int l_uilGetCenterRectangle(lua_State* L);

int l_uilParseText(lua_State* L);

int l_uilCreateTransition(lua_State* L);
int l_uilSetTransition(lua_State* L);
int l_uilGetTransitionRect(lua_State* L);
int l_uilCancelTransition(lua_State* L);
int l_uilPauseTransition(lua_State* L);
int l_uilResumeTransition(lua_State* L);
int l_uilChangeTransition(lua_State* L);
int l_uilIsTransitionFinished(lua_State* L);
int l_uilCountFreeTransitions(lua_State* L);

int l_uilMeasureText(lua_State* L);
int l_uilDrawText(lua_State* L);
int l_uilStretchText(lua_State* L);
int l_uilStretchTextOutline(lua_State* L);
int l_uilStretchTextShadow(lua_State* L);
int l_uilSetFont(lua_State* L);
int l_uilGetFont(lua_State* L);
int l_uilGetFontID(lua_State* L);
int l_uilGetFontDescription(lua_State* L);
int l_uilRGBtoHSV(lua_State* L);
int l_uilHSVtoRGB(lua_State* L);

int l_uilOpenBink(lua_State* L);
int l_uilPlayBink(lua_State* L);
int l_uilStopBink(lua_State* L);
int l_uilSetBinkDesaturaion(lua_State* L);
int l_uilIsBinkPlaying(lua_State* L);
int l_uilSetBinkVolume(lua_State* L);
int l_uilGetImageCacheUsage(lua_State* L);
int l_uilGetTextCacheUsage(lua_State* L);
int l_dbgSetDebugTextures(lua_State* L);
int l_dbgDrawSlots(lua_State* L);
int l_dbgSlotDesc(lua_State* L);
int l_dbgLoad(lua_State* L);
int l_dbgDraw(lua_State* L);
int l_dbgSlotCount(lua_State* L);
int l_dbgListUsedSlots(lua_State* L);

} // namespace ZEK

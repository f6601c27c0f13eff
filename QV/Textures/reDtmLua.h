#pragma once

// The script table "DTM": the texture streamer's controls and its memory lending requests.

struct lua_State;

namespace QV
{

void LuaRegisterDtm(lua_State* L);
void DtmAsMemoryManager();

} // namespace QV

namespace YOK
{
// Works pending lending requests; the render loop calls it while it draws the loading scene.
void DtmAsMemoryManager();
} // namespace YOK

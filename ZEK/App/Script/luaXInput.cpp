/*
 * Binds the script table "XInput" to the controller service held in YOK::g_pXInput, fetching it
 * through Service() on every call rather than caching it. When the service is null, MaxControllers
 * answers 0, IsControllerConnected false, SetRumble does nothing and __GetState returns no values.
 * __GetState refreshes the controller, then returns its current and previous states as tables
 * built by LuaPushXInputState. That function turns each set button bit into a true field, using
 * the kButtons mask-to-name pairs.
 */
#include "luaXInput.h"

#include "LuaCTypes.h"
#include "crXInput.h"
#include "luaCheckParams.h"

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Pairs one bit of Gamepad.wButtons with the field name set to true in the state table.
struct Button
{
    WORD mask;
    const char* name;
};

const Button kButtons[] = {
    {0x0001, "Up"},
    {0x0002, "Down"},
    {0x0004, "Left"},
    {0x0008, "Right"},
    {0x0010, "Start"},
    {0x0020, "Back"},
    {0x0040, "LeftThumbClick"},
    {0x0080, "RightThumbClick"},
    {0x0100, "LeftShoulder"},
    {0x0200, "RightShoulder"},
    {0x1000, "A"},
    {0x2000, "B"},
    {0x4000, "X"},
    {0x8000, "Y"},
};

YOK::IXInput* Service()
{
    return YOK::g_pXInput.Get();
}

int l_MaxControllers(lua_State* L)
{
    YOK::IXInput* service = Service();
    return LuaPushValue(L, int(service != nullptr ? service->GetMaxControllers() : 0));
}

int l_IsControllerConnected(lua_State* L)
{
    int controller = 0;
    LuaCheckParams(L, controller);
    YOK::IXInput* service = Service();
    // The && short-circuits, so a null service answers false without a call.
    return LuaPushValue(L, service != nullptr && service->IsControllerConnected(unsigned(controller)));
}

int l_SetRumble(lua_State* L)
{
    int controller = 0, left = 0, right = 0;
    // The casts to uint16_t wrap out-of-range script values: 65536 becomes 0 and -1 becomes 65535.
    LuaCheckParams(L, controller, left, right);
    if (YOK::IXInput* service = Service())
        service->SetRumble(unsigned(controller), uint16_t(left), uint16_t(right));
    return 0;
}

int l_GetState(lua_State* L)
{
    int controller = 0;
    LuaCheckParams(L, controller);
    YOK::IXInput* service = Service();
    // Returning no values lets the script read both states as nil.
    if (service == nullptr)
        return 0;
    // Refresh runs before the two reads, so both states are fetched after this call's refresh.
    service->Refresh(unsigned(controller));
    LuaPushXInputState(L, service->GetState(unsigned(controller)));
    // Either state may come back null from the service; LuaPushXInputState then pushes nil in its
    // place.
    LuaPushXInputState(L, service->GetPrevState(unsigned(controller)));
    return 2;
}

int l_IsEnabled(lua_State* L)
{
    return LuaPushValue(L, Service() != nullptr);
}

const luaL_Reg s_XInput[] = {
    {"MaxControllers", l_MaxControllers}, {"IsControllerConnected", l_IsControllerConnected},
    {"SetRumble", l_SetRumble},           {"__GetState", l_GetState},
    {"IsEnabled", l_IsEnabled},           {nullptr, nullptr},
};

} // namespace

void LuaPushXInputState(lua_State* L, const XINPUT_STATE* state)
{
    if (state == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    // The 8 is only a size hint, for packetId, two triggers, two thumbs and a few buttons; the
    // table grows if more buttons are set.
    lua_createtable(L, 0, 8);
    // The cast through int32_t makes packet numbers above 2147483647 negative, e.g. 0xFFFFFFFF
    // becomes -1.
    lua_pushinteger(L, lua_Integer(int32_t(state->dwPacketNumber)));
    lua_setfield(L, -2, "packetId");
    // Only pressed buttons get a field, so released buttons read as nil, not false.
    for (const Button& button : kButtons)
        if (state->Gamepad.wButtons & button.mask)
        {
            lua_pushboolean(L, true);
            lua_setfield(L, -2, button.name);
        }
    lua_pushinteger(L, state->Gamepad.bLeftTrigger);
    lua_setfield(L, -2, "LeftTrigger");
    lua_pushinteger(L, state->Gamepad.bRightTrigger);
    lua_setfield(L, -2, "RightTrigger");
    // Each stick's axes become the x and y of a point whose z is left unset.
    LuaPushPoint(L, YOK::Point{state->Gamepad.sThumbLX, state->Gamepad.sThumbLY, YOK::kUnsetZ});
    lua_setfield(L, -2, "LeftThumb");
    LuaPushPoint(L, YOK::Point{state->Gamepad.sThumbRX, state->Gamepad.sThumbRY, YOK::kUnsetZ});
    lua_setfield(L, -2, "RightThumb");
}

void LoadLuaXInputFuncs(lua_State* L)
{
    // luaL_register leaves the table on the stack, so it is popped to keep the stack balanced.
    luaL_register(L, "XInput", s_XInput);
    lua_pop(L, 1);
}

} // namespace ZEK

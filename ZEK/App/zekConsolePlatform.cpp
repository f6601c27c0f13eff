/*
 * Provides script functions for console-platform services that are absent here. Each C++ Xbox360*
 * function answers as if sign-in, storage and achievements succeed with nothing to report, and the
 * l_* wrappers carry those answers onto the Lua stack. The remaining entries of
 * s_Xbox360LuaFunctions map straight to shared answers: PushTrue, PushFalse, Nothing (no results,
 * so the caller sees nil) and Progress. Xbox360LuaFunctions installs every entry as a global. The
 * srp table is built from similar answers that read their arguments but keep no state.
 */
#include "zekConsolePlatform.h"

#include "LuaCTypes.h"
#include "luaCheckParams.h"
#include "zekAppInternal.h"

#include <cstring>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

void Xbox360ShowSignInUI() {}
bool Xbox360GetSignInStatus()
{
    return true;
}
bool Xbox360IsUIOpen()
{
    return false;
}
void Xbox360ShowSaveDeviceUI() {}
// Leaves names empty and returns no error text, so scripts get an empty table.
const char* Xbox360GetSaveGameFiles(std::vector<std::string>& names)
{
    names.clear();
    return nullptr;
}
// A null error text means success.
const char* Xbox360SaveGameInit(const char*, bool)
{
    return nullptr;
}
bool Xbox360SaveGameDone()
{
    return true;
}
bool Xbox360SaveGameDelete(const char*)
{
    return true;
}
bool Xbox360UnlockAchievement(int)
{
    return true;
}
// Finished and succeeded are both true at once, so a script polling for the unlock stops after one
// call.
bool Xbox360IsAchievementUnlockFinished(int, bool& succeeded)
{
    succeeded = true;
    return true;
}
void Xbox360QueryAchievements() {}
bool Xbox360GetAchievements(std::vector<int>& ids)
{
    ids.clear();
    return true;
}

namespace
{
constexpr const char* kStorageDisconnected = "Storage disconnected";

int PushTrue(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

int Nothing(lua_State*)
{
    return 0;
}
// Two numbers, 100 then 0, serve both the upload and download progress queries.
int Progress(lua_State* L)
{
    lua_pushnumber(L, 100);
    lua_pushnumber(L, 0);
    return 2;
}

int l_ShowSignInUI(lua_State*)
{
    Xbox360ShowSignInUI();
    return 0;
}
int l_GetSignInStatus(lua_State* L)
{
    lua_pushboolean(L, Xbox360GetSignInStatus());
    return 1;
}
int l_IsUIOpen(lua_State* L)
{
    lua_pushboolean(L, Xbox360IsUIOpen());
    return 1;
}
int l_ShowSaveDeviceUI(lua_State*)
{
    Xbox360ShowSaveDeviceUI();
    return 0;
}
// The first result is always a 1-based table of names. A second result, "disconnected", appears
// only when the error text equals kStorageDisconnected; any other error text is dropped.
int l_GetSaveGameFiles(lua_State* L)
{
    std::vector<std::string> names;
    const char* err = Xbox360GetSaveGameFiles(names);
    lua_newtable(L);
    for (size_t i = 0; i < names.size(); ++i)
    {
        lua_pushstring(L, names[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    if (err != nullptr && std::strcmp(err, kStorageDisconnected) == 0)
    {
        lua_pushstring(L, "disconnected");
        return 2;
    }
    return 1;
}
int l_UnlockAchievement(lua_State* L)
{
    int id = 0;
    LuaCheckParams(L, id);
    lua_pushboolean(L, Xbox360UnlockAchievement(id));
    return 1;
}
// Two booleans: whether the unlock has finished, then whether it succeeded.
int l_IsAchievementUnlockFinished(lua_State* L)
{
    int id = 0;
    LuaCheckParams(L, id);
    bool succeeded = false;
    const bool finished = Xbox360IsAchievementUnlockFinished(id, succeeded);
    lua_pushboolean(L, finished);
    lua_pushboolean(L, succeeded);
    return 2;
}
int l_QueryAchievements(lua_State*)
{
    Xbox360QueryAchievements();
    return 0;
}
// On failure the only result is false; otherwise the results are true and a 1-based table of the
// ids.
int l_GetAchievements(lua_State* L)
{
    std::vector<int> ids;
    if (!Xbox360GetAchievements(ids))
        return PushFalse(L);
    lua_pushboolean(L, 1);
    lua_newtable(L);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        lua_pushnumber(L, ids[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 2;
}
int l_MountContent(lua_State* L)
{
    const char* name = nullptr;
    bool flag = false;
    LuaCheckParams(L, name, flag);
    // The script error code of a null error text.
    lua_pushnumber(L, Xbox360SaveGameInit(name, flag) == nullptr ? 0 : -1);
    return 1;
}
int l_UnmountContent(lua_State* L)
{
    lua_pushboolean(L, Xbox360SaveGameDone());
    return 1;
}
int l_DeleteContent(lua_State* L)
{
    const char* name = nullptr;
    LuaCheckParams(L, name);
    lua_pushboolean(L, Xbox360SaveGameDelete(name));
    return 1;
}

// The closing null pair is how luaL_openlib finds the end of the list.
const luaL_Reg s_Xbox360LuaFunctions[] = {
    {"Xbox360ShowSignInUI", l_ShowSignInUI},
    {"Xbox360GetSignInStatus", l_GetSignInStatus},
    {"Xbox360IsUIOpen", l_IsUIOpen},
    {"Xbox360ShowSaveDeviceUI", l_ShowSaveDeviceUI},
    {"Xbox360GetSaveGameFiles", l_GetSaveGameFiles},
    {"Xbox360UnlockAchievement", l_UnlockAchievement},
    {"Xbox360IsAchievementUnlockFinished", l_IsAchievementUnlockFinished},
    {"Xbox360QueryAchievements", l_QueryAchievements},
    {"Xbox360GetAchievements", l_GetAchievements},
    {"Xbox360MountContent", l_MountContent},
    {"Xbox360UnmountContent", l_UnmountContent},
    {"Xbox360DeleteContent", l_DeleteContent},
    {"Xbox360IsOwnContent", PushTrue},
    {"Xbox360RequestTextInput", Nothing},
    {"Xbox360IsTextInputComplete", Nothing},
    {"Xbox360GameStart", Nothing},
    {"Xbox360GameEnd", Nothing},
    {"Xbox360SubmitScore", Nothing},
    {"Xbox360IsGameStarted", Nothing},
    {"Xbox360IsGameEnded", Nothing},
    {"Xbox360IsScoreSubmitted", Nothing},
    {"Xbox360CancelGame", Nothing},
    {"Xbox360StartGettingLeaderboardPage", Nothing},
    {"Xbox360GetLeaderboardPage", Nothing},
    {"Xbox360HasLive", PushTrue},
    {"Xbox360HasStorage", PushTrue},
    {"Xbox360AllowUserContent", PushTrue},
    {"Xbox360PresenceSetMap", Nothing},
    {"Xbox360PresenceSetInfo", Nothing},
    {"Xbox360SetActiveController", Nothing},
    {"Xbox360ClearLiveError", Nothing},
    {"Xbox360LastLiveError", Nothing},
    {"Xbox360StartGameClipUpload", Nothing},
    {"Xbox360GetGameClipUploadProgress", Progress},
    {"Xbox360IsGameClipUploaded", PushFalse},
    {"Xbox360StartGameClipDownload", Nothing},
    {"Xbox360GetGameClipDownloadProgress", Progress},
    {"Xbox360IsGameClipDownloaded", PushFalse},
    {"Xbox360CancelDownload", Nothing},
    {"Xbox360PlayerCard", Nothing},
    {"Xbox360StartTitleStorageDownload", Nothing},
    {"Xbox360CancelTitleStorageDownload", Nothing},
    {"Xbox360IsTitleStorageDownloaded", Nothing},
    {"Xbox360IsTitleStorageError", Nothing},
    {"Xbox360TestMountTMS", Nothing},
    {"Xbox360TestUnmountTMS", Nothing},
    {nullptr, nullptr},
};

// The account functions answer with their last arguments; places beyond the arguments given are nil.
template <int N> int SrpEcho(lua_State* L)
{
    // For N = 2 and one argument a, one nil is pushed and the call returns a, nil; with three
    // arguments a, b, c it returns b, c.
    for (int have = lua_gettop(L); have < N; ++have)
        lua_pushnil(L);
    return N;
}
// Reads the userdata and three strings, discards them and answers false.
int SrpSetAccountData(lua_State* L)
{
    (void)lua_touserdata(L, 1);
    for (int i = 2; i <= 4; ++i)
        (void)lua_tostring(L, i);
    return PushFalse(L);
}
// Reads the password string only when the first argument is userdata; it returns no results.
int SrpSetPassword(lua_State* L)
{
    if (lua_isuserdata(L, 1))
        (void)lua_tostring(L, 2);
    return 0;
}

// Also null-terminated for luaL_openlib.
const luaL_Reg srplib[] = {
    {"init_client", SrpEcho<1>},
    {"init_server", SrpEcho<1>},
    {"done_client", SrpEcho<0>},
    {"done_server", SrpEcho<0>},
    {"generate_account_data", SrpEcho<2>},
    {"set_account_data", SrpSetAccountData},
    {"set_username", SrpEcho<0>},
    {"set_password", SrpSetPassword},
    {"set_params", SrpEcho<0>},
    {"get_params", SrpEcho<2>},
    {"generate_keys", SrpEcho<1>},
    {"get_session_key", SrpEcho<1>},
    {"get_key_verifier", SrpEcho<1>},
    {"verify_key", PushFalse}, // nothing is verified here
    {"random_key", SrpEcho<1>},
    {"hash", SrpEcho<1>},
    {"hash_bin", SrpEcho<1>},
    {nullptr, nullptr},
};
} // namespace

// The globals table is pushed so luaL_openlib, given no library name, registers into it; the pop
// restores the stack.
void Xbox360LuaFunctions(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, s_Xbox360LuaFunctions, 0);
    lua_pop(L, 1);
}

} // namespace ZEK

// Given a name, luaL_openlib creates or reuses the global "srp" table and leaves it on the stack;
// that table is the one result.
extern "C" int luaopen_srp(lua_State* L)
{
    luaL_openlib(L, "srp", ZEK::srplib, 0);
    return 1;
}

/*
 * Reads the sound configuration out of a Lua script into a TSoundConfig. It runs the script on the
 * shared g_pLua while holding s_LuaAndGameStateCS, then reads the global "sound" table: its
 * "config" subtable into the top-level fields and its "types" array into config.types. The three
 * helpers each read one field of the table on top of the stack and pop it again, so the table
 * stays at -1 across many reads. Every exit restores the stack to the height it had on entry.
 */
#include "zekSoundConfig.h"

#include "luaBase.h"

namespace ZEK
{

namespace
{
// The field of the table on top, as a number; the default when it is no number (a boolean counts 1 or 0).
double Number(lua_State* L, const char* key, double fallback)
{
    lua_getfield(L, -1, key);
    double value = fallback;
    // lua_isnumber is also true for a string that converts to a number, so "12" reads as 12.
    if (lua_isnumber(L, -1))
        value = lua_tonumber(L, -1);
    else if (lua_isboolean(L, -1))
        value = lua_toboolean(L, -1) ? 1.0 : 0.0;
    lua_pop(L, 1);
    return value;
}

bool Flag(lua_State* L, const char* key, bool fallback)
{
    // Any nonzero number counts as true, so 0.5 gives true; a missing key gives the fallback as 1
    // or 0.
    return Number(L, key, fallback ? 1.0 : 0.0) != 0.0;
}

std::string Text(lua_State* L, const char* key)
{
    lua_getfield(L, -1, key);
    // lua_isstring is also true for numbers, so a field holding 5 reads as "5"; any other type
    // reads as "".
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return value;
}
} // namespace

void LuaSoundConfigReader::Read(const char* configPath, YOK::TSoundConfig& config)
{
    lua_State* L = g_pLua;
    // With no script state or no path, config is left exactly as the caller passed it.
    if (L == nullptr || configPath == nullptr)
        return;
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    const int top = lua_gettop(L);
    // The result is not checked, so the reads below see whatever global "sound" holds after the
    // run.
    LuaDoFile(L, configPath, nullptr, true);
    // Drops any values the script run left on the stack.
    lua_settop(L, top);
    lua_getglobal(L, "sound");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "config");
    if (lua_istable(L, -1))
    {
        // Only runs when "config" is a table; each missing key gives zero, false or an empty path.
        config.enable = Flag(L, "enable", false);
        config.maxChannels = int(Number(L, "max_channels", 0));
        config.rolloffFactor = float(Number(L, "rolloff_factor", 0));
        config.compressor.threshold = float(Number(L, "threshold", 0));
        config.compressor.attack = float(Number(L, "attack", 0));
        config.compressor.release = float(Number(L, "release", 0));
        config.compressor.gainMakeup = float(Number(L, "gainMakeup", 0));
        config.path = Text(L, "path");
    }
    // Pops "config", table or not, so that "sound" is back at -1 for the "types" lookup.
    lua_pop(L, 1);
    lua_getfield(L, -1, "types");
    if (lua_istable(L, -1))
    {
        // lua_objlen gives the array length, so entries are read at indices 1 to n in order.
        const int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i)
        {
            lua_rawgeti(L, -1, i);
            // A non-table entry ends the list; the types read before it are kept.
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                break;
            }
            YOK::TSoundTypeConfig type;
            type.id = Text(L, "id");
            if (type.id.empty())
            {
                lua_pop(L, 1);
                break; // an empty id ends the list
            }
            type.channels = int(Number(L, "channels", 0));
            // volume defaults to 100, and stereo and pausable default to true; every other switch
            // defaults to false.
            type.volume = int(Number(L, "volume", 100));
            type.enable = Flag(L, "enable", false);
            type.replace = Flag(L, "replace", false);
            type.positional = Flag(L, "positional", false);
            type.stereo = Flag(L, "stereo", true);
            type.reverb = Flag(L, "reverb", false);
            type.compressor = Flag(L, "compressor", false);
            type.pausable = Flag(L, "pausable", true);
            // Appends to config.types, so any entries the caller already had stay ahead of these.
            config.types.push_back(type);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

} // namespace ZEK

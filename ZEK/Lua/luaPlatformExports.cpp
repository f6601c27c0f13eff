/*
 * Scripts reach engine services through these functions: UTF-8 byte-offset helpers, renderer
 * start-up, file dialogs, clipboard, log file, registry settings, a protected call, a seeded
 * random step, exclusive or and path splitting. The renderer start and the dialogs call function
 * pointers in the single LuaPlatformLinks returned by GetLuaPlatformLinks; while those pointers
 * are unset, the calls answer false or cancelled. Bad arguments are reported through LuaError,
 * Report or Fail, and a fallback value is still returned.
 */
#include "luaPlatformExports.h"

#include "FileSystems/fsWinPath.h"
#include "LuaCTypes.h"
#include "crDebug.h"
#include "crRegKey.h"
#include "dtClipboard.h"
#include "crSystem.h"
#include "dtUTF8.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaVars.h"

#include <cstring>
#include <cwctype>
#include <string>

namespace ZEK
{

// It starts at 1, so registry writes go through until the setting is changed to 0.
LuaInt g_nWriteToRegistry("config.WriteToRegistry", 1);

namespace
{
int FailZero(lua_State* L, const char* error)
{
    // Reports the error and still leaves one 0 on the stack, returning LuaPushValue's count.
    LuaError(L, error, 1);
    return LuaPushValue(L, 0);
}

bool IsContinuation(unsigned char c)
{
    // Matches bytes of the form 10xxxxxx, which continue a multi-byte UTF-8 character and never
    // start one.
    return c >= 0x80 && c <= 0xBF;
}

// The offset count characters away from offset within [0, length]; -1 when the move leaves the text.
int MoveChars(const std::string& text, int offset, int count)
{
    const int length = int(text.size());
    int p = offset;
    // Moving forward passes a lead byte and then its continuation bytes. For "aé" (61 C3 A9),
    // offset 0 with count 2 gives 1 and then 3, which equals the length and is allowed; count 3
    // gives -1.
    for (; count > 0; --count)
    {
        if (p >= length)
            return -1;
        ++p;
        while (p < length && IsContinuation(static_cast<unsigned char>(text[size_t(p)])))
            ++p;
    }
    for (; count < 0; ++count)
    {
        if (p <= 0)
            return -1;
        --p;
        // Moving back steps one byte and then backs over continuation bytes until it reaches the
        // lead byte.
        while (p > 0 && IsContinuation(static_cast<unsigned char>(text[size_t(p)])))
            --p;
    }
    return p;
}

} // namespace

int l_Utf8len(lua_State* L)
{
    const char* text = nullptr;
    TLuaParams<const char*> params(L, text);
    if (!params.IsOK())
        return FailZero(L, params.GetError());
    // The result is the number of characters, not bytes.
    return LuaPushValue(L, int(YOK::UTF8::GetCharsCount(text)));
}

int l_Utf8Advance(lua_State* L)
{
    const char* raw = nullptr;
    int offset = 0, count = 0;
    TLuaParams<const char*, int, int> params(L, raw, offset, count);
    if (!params.IsOK())
        return FailZero(L, params.GetError());
    const std::string text = raw;
    // The start offset must lie inside the text. A start offset at the end, or a move that leaves
    // the text, both answer 0, the same value as a move back to the start.
    if (offset < 0 || offset >= int(text.size()))
        return LuaPushValue(L, 0);
    const int moved = MoveChars(text, offset, count);
    return LuaPushValue(L, moved < 0 ? 0 : moved);
}

int l_Utf8GetCharPos(lua_State* L)
{
    const char* raw = nullptr;
    int index = 0;
    TLuaParams<const char*, int> params(L, raw, index);
    if (!params.IsOK())
        return FailZero(L, params.GetError());
    const std::string text = raw;
    // index is a 0-based character index, and the result is that character's byte range [start,
    // end). For "aé", index 1 gives 1 and 3, while index 2 starts at the end, so end is -1 and the
    // answer is 0.
    const int start = index < 0 ? -1 : MoveChars(text, 0, index);
    const int end = start < 0 ? -1 : MoveChars(text, start, 1);
    if (end < 0)
        return LuaPushValue(L, 0);
    lua_pushinteger(L, start);
    lua_pushinteger(L, end);
    return 2;
}

int l_Utf8IsAlpha(lua_State* L)
{
    const char* raw = nullptr;
    int index = 0;
    TLuaParams<const char*, int> params(L, raw, index);
    if (!params.IsOK())
        return FailZero(L, params.GetError());
    const std::string text = raw;
    // Unlike GetCharPos, the index here counts from 1.
    if (index < 1 || index > int(YOK::UTF8::GetCharsCount(raw)))
        return LuaPushValue(L, false);
    const int start = MoveChars(text, 0, index - 1);
    const int end = MoveChars(text, start, 1);
    const std::string one = text.substr(size_t(start), size_t(end - start));
    char16_t wide[15] = {};
    // A nonzero answer from ToWchar is taken as a failed conversion and gives false.
    if (YOK::UTF8::ToWchar(one.c_str(), wide, wide + 15, YOK::UTF8::AllChars))
        return LuaPushValue(L, false);
    const char16_t c = wide[0];
    // ASCII characters count only as letters a–z and A–Z. Other characters go to std::iswalpha,
    // whose answer depends on the current C locale.
    const bool alpha = c <= 0x7F ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) : std::iswalpha(wint_t(c)) != 0;
    return LuaPushValue(L, alpha);
}

LuaPlatformLinks& GetLuaPlatformLinks()
{
    static LuaPlatformLinks links;
    return links;
}

// The start-up script stops when the engine did not start.
int l_InitRenderEngine(lua_State* L)
{
    // Only another argument count falls back to the defaults; four arguments of a wrong type are an error.
    int minW = 1, minH = 1, w = 1024, h = 768;
    if (lua_gettop(L) == 4)
    {
        TLuaParams<int, int, int, int> params(L, minW, minH, w, h);
        if (!params.IsOK())
            return Report(L, params.GetError());
    }
    // With no installed link, the result is false, the same as a failed start.
    const auto init = GetLuaPlatformLinks().initRenderEngine;
    return LuaPushValue(L, init != nullptr && init(minW, minH, w, h));
}

namespace
{
// Both file dialogs: folder and filter, then the open dialog's must-exist switch or the save dialog's file name.
// Any other argument count shows the dialog with empty texts.
int BrowseDialog(lua_State* L, bool save)
{
    std::string folder, filter, fileName;
    bool mustExist = true;
    const int count = lua_gettop(L);
    if (count == 2 || count == 3)
    {
        // Three arguments mean a file name for the save dialog and the must-exist switch for the
        // open dialog.
        const char* error =
            count == 2 ? TLuaParams<std::string, std::string>(L, folder, filter).GetError()
            : save     ? TLuaParams<std::string, std::string, std::string>(L, folder, filter, fileName).GetError()
                       : TLuaParams<std::string, std::string, bool>(L, folder, filter, mustExist).GetError();
        if (error != nullptr)
            return Fail(L, error);
    }
    const char* error = nullptr;
    const std::string winFolder = YOK::PathYOKToWin(folder.c_str(), error);
    if (error != nullptr)
    {
        lua_pushnil(L);
        lua_pushstring(L, error);
        return 2;
    }
    // OFN_NOCHANGEDIR, with OFN_PATHMUSTEXIST and (open) OFN_FILEMUSTEXIST.
    const unsigned flags = 0x8u | (save ? 0x800u : (mustExist ? 0x1800u : 0u));
    // Limits the first text to the 2047 bytes the dialog link accepts.
    if (fileName.size() > 2047)
        fileName.resize(2047);
    std::string chosen;
    const auto dialog = GetLuaPlatformLinks().fileDialog;
    // Cancelling, or having no dialog link, returns no values. Otherwise the chosen path is
    // converted back to the engine's path form.
    if (dialog == nullptr || !dialog(save, winFolder.c_str(), filter.c_str(), flags, fileName.c_str(), chosen))
        return 0;
    return LuaPushValue(L, YOK::PathWinToYOK(chosen.c_str()));
}
} // namespace

int l_OpenBrowseDialog(lua_State* L)
{
    return BrowseDialog(L, false);
}

int l_SaveBrowseDialog(lua_State* L)
{
    return BrowseDialog(L, true);
}

int l_CopyToClipboard(lua_State* L)
{
    std::string text;
    TLuaParams<std::string> params(L, text);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // Hands the text to YOK::Clipboard::Paste and returns no values.
    YOK::Clipboard::Paste(text.c_str());
    return 0;
}

int l_GetFromClipboard(lua_State* L)
{
    const char* text = YOK::Clipboard::Get();
    // An empty clipboard answer returns no values rather than nil.
    if (!text)
        return 0;
    return LuaPushValue(L, text);
}

int l_GetLogFile(lua_State* L)
{
    const char* name = YOK::Debug::GetLogfile();
    // With no log file name, the answer is an empty string.
    return LuaPushValue(L, name ? name : "");
}

int l_FlushLogFile(lua_State*)
{
    YOK::Debug::FlushLogfile();
    return 0;
}

int l_IsErrorRaised(lua_State* L)
{
    return LuaPushValue(L, YOK::Debug::IsErrorRaised());
}

const char* RegistryKeyName()
{
    // The string is rebuilt on every call, so the returned pointer holds only until the next call.
    static std::string name;
    name = "Software\\Brenhold Games\\" + YOK::GetAppId();
    return name.c_str();
}

int l_RegistryRead(lua_State* L)
{
    std::string name;
    TLuaParams<std::string> params(L, name);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    YOK::RegKey root;
    root.OpenKey(HKEY_LOCAL_MACHINE);
    YOK::RegKey key;
    // OpenKey returning non-null means it failed, and a key that cannot be opened reads as an
    // empty string.
    if (key.OpenKey(root, RegistryKeyName(), YOK::RegKey::rkRead))
        return LuaPushValue(L, "");
    return LuaPushValue(L, key.GetValue(name));
}

int l_RegistryWrite(lua_State* L)
{
    if (g_nWriteToRegistry == 0)
        return 0;
    std::string name, value;
    TLuaParams<std::string, std::string> params(L, name, value);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    YOK::RegKey root;
    root.OpenKey(HKEY_LOCAL_MACHINE);
    YOK::RegKey key;
    // The key is opened for reading and writing; if it cannot be opened, the write is silently
    // dropped and nothing is returned.
    if (key.OpenKey(root, RegistryKeyName(), YOK::RegKey::rkRead | YOK::RegKey::rkWrite) == nullptr)
        key.SetValue(name, value);
    return 0;
}

int l_procall(lua_State* L)
{
    // Raises a Lua error when no function argument is given. Everything after the function is
    // passed on as its arguments.
    luaL_checkany(L, 1);
    const int args = lua_gettop(L) - 1;
    lua_pushcfunction(L, luaZK_pcall_errorhandler);
    // The stack goes from [f, args...] to [handler, f, args...], so the handler at index 1 sees
    // any error before the stack unwinds.
    lua_insert(L, 1);
    if (lua_pcall(L, args, LUA_MULTRET, 1) != 0)
    {
        lua_pushboolean(L, 0);
        // On error the stack is [handler, message]. Pushing false and moving it below the message
        // returns false, message.
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // On success, true replaces the handler at index 1, so every result of f follows true.
    lua_replace(L, 1);
    return lua_gettop(L);
}

int l_BraidRandom(lua_State* L)
{
    int seed = 0;
    const bool ranged = lua_gettop(L) >= 2;
    char* error = LuaReadValue(L, 1, seed);
    if (error)
        return FailZero(L, error);
    // One linear congruential step of the seed. Swapping its 16-bit halves and applying the
    // exclusive or gives s.
    const uint32_t t = uint32_t(seed) * 2147001325u + 715136305u;
    const uint32_t s = ((t >> 16) | (t << 16)) ^ 0x31415926u;
    // The returned value keeps the low 31 bits, so it is never negative. A nonzero second argument
    // reduces it modulo that range; a zero or non-numeric one leaves it as is.
    int64_t value = int64_t(s & 0x7FFFFFFFu);
    if (ranged)
    {
        const int64_t range = int64_t(lua_tonumber(L, 2));
        if (range != 0)
            value %= range;
    }
    // s is returned first, as a signed 32-bit number, and the bounded value second.
    lua_pushinteger(L, int32_t(s));
    lua_pushinteger(L, lua_Integer(value));
    return 2;
}

int l_xor(lua_State* L)
{
    int a = 0, b = 0;
    TLuaParams<int, int> params(L, a, b);
    if (!params.IsOK())
        return FailZero(L, params.GetError());
    return LuaPushValue(L, a ^ b);
}

int l_SplitPath(lua_State* L)
{
    std::string path;
    TLuaParams<std::string> params(L, path);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // Only '/' separates folders. For example, "data/maps/a.b.lua" gives "data/maps", "a.b" and
    // "lua".
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is searched in the name part only, so a path without a slash has an empty folder,
    // and "dir.x/file" has an empty extension.
    const size_t dot = rest.rfind('.');
    lua_pushstring(L, folder.c_str());
    lua_pushstring(L, (dot == std::string::npos ? rest : rest.substr(0, dot)).c_str());
    lua_pushstring(L, dot == std::string::npos ? "" : rest.substr(dot + 1).c_str());
    return 3;
}

} // namespace ZEK

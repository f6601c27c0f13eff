/*
 * Lua calls for services that reach outside the game: bug reports, one background download, file
 * sizes, table size estimates, opening addresses, the version record and sky sprite and render
 * requests passed to the render links. The running bug report lives in g_pReq from a Begin call
 * until l_ReportBugEnd or StopWebExports resets it. g_bDownloading and g_pDownloader are set
 * together by l_DownloadBegin and cleared together by EndDownload, which l_DownloadEnd and
 * StopWebExports call. The application installs the version sources and may replace the address
 * opener; when a source or render link is unset, the matching call does nothing or returns an
 * empty value.
 */
#include "luaServiceExports.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "LuaCTypes.h"
#include "crSystem.h"
#include "dtUTF8.h"
#include "lobject.h"
#include "Formats/ioVersion.h"
#include "luaConsole.h"
#include "luaEngineExports.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "webDownloader.h"
#include "webHttpRequest.h"

#include <shellapi.h>

#include <memory>
#include <string>

namespace ZEK
{

namespace
{
// The one bug report in flight; while non-null, every Begin call is refused with a console error.
std::unique_ptr<YOK::HttpRequest> g_pReq;
YOK::RCPtr<YOK::IDownloader> g_pDownloader;
// The download calls test this flag, not g_pDownloader, before touching the downloader.
bool g_bDownloading = false;
const char* (*s_versionName)() = nullptr;
YOK::IVersion* (*s_version)() = nullptr;

// The default opener hands the UTF-16 address to the Windows shell's "open" verb.
void ShellOpen(const char16_t* address)
{
    ShellExecuteW(nullptr, u"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}
AddressOpener s_opener = ShellOpen;

const char* const kOneBug =
    "Only one bug can be reported at the same time! Close the reporting of the previous bug.";

// The two-value failure result (nil, message) for stream and file errors.
int NilAndError(lua_State* L, const char* error)
{
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

// Stops the download before dropping its reference, then deletes the temporary file; any copy out
// of it has to happen before this.
void EndDownload()
{
    if (g_pDownloader)
        g_pDownloader->Stop();
    g_bDownloading = false;
    g_pDownloader = nullptr;
    YOK::FS::Delete(s_pchDownloadFile);
}
} // namespace

// Two call shapes. Exactly seven arguments go through typed parsing, and bad types raise an error.
// Any other count reads plain strings: fewer than seven leading strings returns nothing and starts
// no report, and an eighth string is passed on as well. For example, six strings and a number stop
// at i = 6 with no values returned.
int l_ReportBugBegin(lua_State* L)
{
    if (g_pReq)
    {
        ConsoleError(kOneBug);
        return 0;
    }
    std::string s[8];
    if (lua_gettop(L) == 7)
    {
        TLuaParams<std::string, std::string, std::string, std::string, std::string, std::string, std::string> params(
            L, s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
        if (!params.IsOK())
            return Fail(L, params.GetError());
        g_pReq.reset(YOK::MantisPostBug(s[0], s[1], s[2], s[3], s[4], s[5], s[6]));
    }
    else
    {
        for (int i = 0; i < 8; ++i)
        {
            if (lua_type(L, i + 1) != LUA_TSTRING)
            {
                // A non-string in slots 1 to 7 aborts; only a missing eighth falls through to the
                // seven-string call.
                if (i < 7)
                    return 0;
                break;
            }
            s[i] = lua_tostring(L, i + 1);
        }
        if (lua_type(L, 8) == LUA_TSTRING)
            g_pReq.reset(YOK::MantisPostBug(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]));
        else
            g_pReq.reset(YOK::MantisPostBug(s[0], s[1], s[2], s[3], s[4], s[5], s[6]));
    }
    // True means a report was started; poll it with l_ReportBugStatus.
    lua_pushboolean(L, 1);
    return 1;
}

// All four arguments must be strings; otherwise nothing is returned and no report starts.
int l_ReportBetaBugBegin(lua_State* L)
{
    if (g_pReq)
    {
        ConsoleError(kOneBug);
        return 0;
    }
    for (int i = 1; i <= 4; ++i)
        if (lua_type(L, i) != LUA_TSTRING)
            return 0;
    g_pReq.reset(YOK::MantisPostBugBeta(lua_tostring(L, 1), lua_tostring(L, 2), lua_tostring(L, 3),
                                        lua_tostring(L, 4)));
    lua_pushboolean(L, 1);
    return 1;
}

// Returns (running, failed); with no report both are false.
int l_ReportBugStatus(lua_State* L)
{
    lua_pushboolean(L, g_pReq && g_pReq->IsThreadRunning());
    lua_pushboolean(L, g_pReq && g_pReq->IsError());
    return 2;
}

// Drops the report whether or not it has finished, which lets the next Begin call through.
int l_ReportBugEnd(lua_State*)
{
    g_pReq.reset();
    return 0;
}

int l_DownloadBegin(lua_State* L)
{
    if (g_bDownloading)
        return Fail(L, "Only one download can be executed at the same time! Stop or wait for the finish previous one.");
    std::string url;
    int size = 0;
    TLuaParams<std::string, int> params(L, url, size);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // An empty URL or a size of 0 or less returns nothing and opens no file.
    if (url.empty() || size <= 0)
        return 0;
    // Without a version name source the agent text is the app name followed by a space.
    const std::string agent = YOK::GetAppName(true) + " " + (s_versionName ? s_versionName() : "");
    YOK::RCPtr<YOK::IBlock> file;
    const unsigned flags = YOK::FS::OpenWrite | YOK::FS::OpenCreate | YOK::FS::OpenTruncate |
                           YOK::FS::OpenShareRead | YOK::FS::OpenShareWrite;
    // The temporary file is opened truncated and also sized to 0, so no bytes from an earlier
    // download remain.
    if (const char* error = YOK::FS::Open(file, s_pchDownloadFile, flags))
        return NilAndError(L, error);
    file->SetSize(0);
    g_pDownloader = YOK::CreateDownloader(url.c_str(), unsigned(size), agent.c_str(), file, 65536);
    g_pDownloader->Restart();
    // The flag is set only after the downloader exists and has been restarted.
    g_bDownloading = true;
    lua_pushboolean(L, 1);
    return 1;
}

// Returns nothing while no download runs; otherwise (running, failed).
int l_DownloadStatus(lua_State* L)
{
    if (!g_bDownloading)
        return 0;
    lua_pushboolean(L, g_pDownloader->IsThreadRunning());
    lua_pushboolean(L, g_pDownloader->IsError());
    return 2;
}

int l_DownloadSize(lua_State* L)
{
    if (!g_bDownloading)
        return 0;
    // The read count is cut to int before it is pushed.
    return LuaPushValue(L, int(g_pDownloader->GetRead()));
}

// The file is copied as it came: whatever loads it checks it.
int l_DownloadEnd(lua_State* L)
{
    // With a destination, the file is flushed and copied only when the thread has stopped without
    // error. A copy error returns nil and the message and leaves the download in place. With no
    // argument, or an unfinished or failed download, the download is ended and false is returned.
    if (!g_bDownloading)
        return 0;
    bool copied = false;
    if (lua_gettop(L) >= 1)
    {
        std::string destination;
        TLuaParams<std::string> params(L, destination);
        if (!params.IsOK())
            return Fail(L, params.GetError());
        if (!g_pDownloader->IsThreadRunning() && !g_pDownloader->IsError())
        {
            g_pDownloader->GetBlock()->Flush();
            if (const char* error = YOK::CopyFile(s_pchDownloadFile, destination.c_str(), false))
                return NilAndError(L, error);
            copied = true;
        }
    }
    EndDownload();
    lua_pushboolean(L, copied);
    return 1;
}

int l_FileSize(lua_State* L)
{
    // Bad arguments give 0 rather than an error.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        return LuaPushValue(L, 0);
    std::string path = lua_tostring(L, 1);
    if (YOK::FS::Exists(path.c_str()))
        return LuaPushValue(L, int(YOK::FS::GetSize(path.c_str())));
    // A texture may be present in its compressed form only; a name without an extension has none to swap.
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // The dot must follow the last slash, so "tex/a.png" becomes "tex/a.dds", while "a.b/c" has no
    // extension and gives 0. The result, dot + 4 characters long, is also refused above 1023.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 4 > 1023)
        return LuaPushValue(L, 0);
    path.replace(dot, std::string::npos, ".dds");
    return LuaPushValue(L, int(YOK::FS::GetSize(path.c_str())));
}

// Works on the value at the top of the stack, not on argument 1. It returns an estimate, the array
// part size and the hash node count. For example, sizearray 4 and 8 nodes give 40 * 8 + 16 * 4 =
// 384. A missing or non-table value gives three zeros.
int l_gettablesizes(lua_State* L)
{
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TTABLE)
    {
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        return 3;
    }
    const Table* t = static_cast<const Table*>(lua_topointer(L, -1));
    const int hash = sizenode(t);
    lua_pushinteger(L, 40 * hash + 16 * t->sizearray);
    lua_pushinteger(L, t->sizearray);
    lua_pushinteger(L, hash);
    return 3;
}

int l_OpenAddress(lua_State* L)
{
    std::string address;
    TLuaParams<std::string> params(L, address);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    char16_t wide[4096];
    // The opener runs only when the conversion into the 4096-character buffer reports no error;
    // otherwise the address is dropped without a message.
    if (YOK::UTF8::ToWchar(address.c_str(), wide, wide + 4096, YOK::UTF8::AllChars) == nullptr)
        s_opener(wide);
    return 0;
}

void SetAddressOpener(AddressOpener opener)
{
    // Passing null restores the shell opener.
    s_opener = opener ? opener : ShellOpen;
}

int l_MemCheckpoint(lua_State*)
{
    return 0;
}

// Returns (full name, network version); an unset source or a null record gives "" and 0.
int l_Version(lua_State* L)
{
    YOK::IVersion* version = GetVersionRecord();
    LuaPushValue(L, version != nullptr ? version->GetFullVersionName() : "");
    LuaPushValue(L, version != nullptr ? int(version->GetNetworkVersion()) : 0);
    return 2;
}

// Takes a texture, two boxes, four integers and a blend mode. It returns the sprite id, or nil
// when the link is unset or returns a negative id.
int l_AddSkySprite(lua_State* L)
{
    std::string texture;
    YOK::Box* a = nullptr;
    YOK::Box* b = nullptr;
    int values[4] = {0, 0, 0, 0};
    int blend = 0;
    TLuaParams<std::string, YOK::Box*, YOK::Box*, int, int, int, int, int> params(
        L, texture, a, b, values[0], values[1], values[2], values[3], blend);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // sibmMul, sibmAdd, sibmPremul.
    if (blend < 0 || blend > 2)
        return Fail(L, "bad blend mode");
    const auto add = GetLuaRenderLinks().addSkySprite;
    const int id = add != nullptr ? add(texture.c_str(), *a, *b, values, blend) : -1;
    return id >= 0 ? LuaPushValue(L, id) : LuaPushValue(L, LuaNil());
}

int l_RemoveSkySprite(lua_State* L)
{
    int id = 0;
    TLuaParams<int> params(L, id);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (const auto remove = GetLuaRenderLinks().removeSkySprite)
        remove(id);
    return 0;
}

int l_ClearSkySprites(lua_State*)
{
    if (const auto clear = GetLuaRenderLinks().clearSkySprites)
        clear();
    return 0;
}

int l_ReloadShadowBias(lua_State*)
{
    if (const auto reload = GetLuaRenderLinks().reloadShadowBias)
        reload();
    return 0;
}

int l_PrecompileShaders(lua_State*)
{
    if (const auto request = GetLuaRenderLinks().requestShaders)
        request();
    return 0;
}

void SetVersionSource(YOK::IVersion* (*source)())
{
    s_version = source;
}

YOK::IVersion* GetVersionRecord()
{
    return s_version != nullptr ? s_version() : nullptr;
}

void SetVersionNameSource(const char* (*source)())
{
    s_versionName = source;
}

// Does nothing for whichever of the download and the report is not running.
void StopWebExports()
{
    if (g_bDownloading)
        EndDownload();
    g_pReq.reset();
}

} // namespace ZEK

// The shared library's textures, text, profile, file and system functions.

#include "LuaSharedLib.h"
#include "LuaSharedLibArgs.h"
#include "LuaSharedLibHooks.h"

#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"
#include "luaWorldExports.h"
#include "zekAppBoot.h"
#include "zekRandom.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "Formats/ioVersion.h"
#include "blkBlock.h"
#include "blkPageCompress.h"
#include "crDateTime.h"
#include "crError.h"
#include "crProcessorInfo.h"
#include "crSystem.h"
#include "dtMD5.h"
#include "dtUTF8.h"
#include "locLoc.h"
#include "memAllocator.h"
#include "reTextureManager.h"
#include "txBlendImage.h"
#include <d3dx9tex.h>

#include <NLog.h>

#include <Registry/CBrixRegistryAccessors.h>
#include <Registry/CVodirBrixRegistry.h>
#include <windows.h>
#include <wininet.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Read by StartInSafeMode and cleared by ClearSafeModeFlag; no function in this library ever sets
// it to true.
bool g_bStartInSafeMode = false;
// Changed only by UpdateShowQuitDialog, and only when that call gets exactly one boolean argument.
bool g_bQuitDialogUp = false;

namespace
{

// Open flags of the engine's file systems.
constexpr unsigned kOpenRead = 17;
// Each of these four modes has a single user: kOpenCreateRW the temporary profile, kOpenExistingRW
// the profile read, kOpenCreateWrite the load-order file and kOpenCreateShared the compressed
// copy's target.
constexpr unsigned kOpenCreateRW = 15;
constexpr unsigned kOpenExistingRW = 3;
constexpr unsigned kOpenCreateWrite = 46;
constexpr unsigned kOpenCreateShared = 63;

constexpr uint32_t kPageSize = 32768;
constexpr unsigned char kLZSSParam = 0xC4;

// The text fed before a file's bytes by AuthenticateFile. The result is a checksum that tells files apart; it is
// no proof of origin, since anyone can compute it.
constexpr char kAuthPrefix[] = "5f3c9a1e7b2d4c6e8f0a1b3c5d7e9f2a4b6c8d0e1f3a5b7c9d2e4f6a8b0c1d3e5f7a9b2c4d6e8f0a";
// AuthenticateFile passes the literal 80 to md5->Update. This check keeps that count equal to the
// string's length without its terminator.
static_assert(sizeof(kAuthPrefix) - 1 == 80);

// Uses lua_pushlstring with an explicit length, so zero bytes inside the text reach the script
// intact. Unpacked file data can contain such bytes.
int PushText(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Pushes the usual Lua failure pair of nil and a message, and returns a count of 2.
int PushNilAndError(lua_State* L, const char* error)
{
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// Largest unpacked profile or compressed copy read back; a packed header may claim up to 4 GiB.
constexpr uint32_t kMaxUnpackedSize = 64u << 20;

// Reads the whole block; null or the first error.
const char* ReadAll(YOK::RCPtr<YOK::IBlock> block, std::string& out)
{
    // Sizes the string to the whole block and reads it in one call. An empty block returns null
    // without calling Read, which leaves the text empty.
    out.resize(block->GetSize());
    return out.empty() ? nullptr : block->Read(0, out.data(), uint32_t(out.size()));
}

// The first file system along the parent chain that offers statistics.
YOK::IStatFS* FindStatFS()
{
    // Starts at the current file system and climbs GetParentFS until a layer implements IStatFS.
    // Returns null once the chain runs out.
    for (YOK::RCPtr<YOK::IFileSystem> fs = YOK::FS::GetFileSystem(); fs; fs = fs->GetParentFS())
        if (auto* stat = dynamic_cast<YOK::IStatFS*>(fs.Get()))
            return stat;
    return nullptr;
}

int64_t FileTimeOf(const SYSTEMTIME& st)
{
    // FILETIME is zero-initialised, so a failed conversion yields 0. The two halves combine into
    // 100-nanosecond ticks since 1601.
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

SharedLibHooks& Hooks()
{
    // A function-local static, created on first use. All four hooks stay null until
    // SetSharedLibHooks runs.
    static SharedLibHooks hooks;
    return hooks;
}

} // namespace

void SetSharedLibHooks(const SharedLibHooks& hooks)
{
    // Copies the whole struct. A hook left unset in the new value therefore clears one installed
    // earlier.
    Hooks() = hooks;
}

const SharedLibHooks& GetSharedLibHooks()
{
    return Hooks();
}

int l_WcharToUtf8(lua_State* L)
{
    int code = 0;
    if (!SharedArgs(L, code))
        return PushText(L, "");
    // Only the low 16 bits are kept, so 0x1F600 becomes 0xF600. The result is converted as one
    // zero-terminated UTF-16 unit, and any conversion error is ignored.
    const char16_t text[2] = {char16_t(code & 0xFFFF), 0};
    const char* error = nullptr;
    return PushText(L, YOK::UTF8::FromWchar(text, &error));
}

int l_ConsolePrint(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    // With editable data the text goes to the log with a "[Lua] " prefix; otherwise it is shown
    // through ConsoleError. Nothing is returned to the script.
    if (LuaUseEditableData())
        NLog::Write(NString((std::string("[Lua] ") + text).c_str()));
    else
        ConsoleError(text);
    return 0;
}

int l_OutputDebugString(lua_State* L)
{
    // When debug prints are off, the argument is not even checked, so a non-string argument passes
    // silently.
    if (g_bDebugPrintsEnabled)
        OutputDebugStringA(luaL_checkstring(L, 1));
    return 0;
}

int l_IsDeveloper(lua_State* L)
{
    return PushBool(L, g_bDeveloper);
}

int l_StartInSafeMode(lua_State* L)
{
    return PushBool(L, g_bStartInSafeMode);
}

int l_ClearSafeModeFlag(lua_State*)
{
    g_bStartInSafeMode = false;
    return 0;
}

int l_GetCpuDesc(lua_State* L)
{
    // Created on the first call and kept for the rest of the process, so later calls skip the
    // processor query.
    static YOK::CProcessorInfo* info = new YOK::CProcessorInfo();
    PushText(L, info->GetProcessorDescription());
    // The second value is the number of set bits in the process affinity mask. For example, mask
    // 0b1011 gives 3. It is 1 if the query fails.
    DWORD_PTR processMask = 0, systemMask = 0;
    const int count = GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)
                          ? std::popcount(uint64_t(processMask))
                          : 1;
    return 1 + PushInt(L, count);
}

int l_GetBuildType(lua_State* L)
{
    // Always the same two strings, whatever the arguments.
    lua_pushstring(L, "goldmaster");
    lua_pushstring(L, "retail");
    return 2;
}

int l_GetUserUpdateString(lua_State* L)
{
    // The optional first argument, truncated to an int, fills the first eight hex digits. A
    // missing or non-number argument gives 0.
    const int n = lua_type(L, 1) == LUA_TNUMBER ? int(lua_tonumber(L, 1)) : 0;
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, YOK::GetExecFilename(), kOpenRead))
        return PushNilAndError(L, error);
    std::string bytes;
    // The whole executable is read into memory before it is hashed.
    if (const char* error = ReadAll(file, bytes))
        return PushNilAndError(L, error);
    std::unique_ptr<YOK::IHash> md5(YOK::CreateMD5Hash(false));
    md5->Init();
    md5->Update(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
    md5->Finalize();
    const unsigned char* d = md5->GetBinaryHash();
    // Folds the 16 MD5 bytes into four little-endian 32-bit words and XORs them together. The byte
    // swap then reverses the folded word.
    uint32_t x = 0;
    for (int w = 0; w < 4; ++w)
        x ^= uint32_t(d[w * 4]) | uint32_t(d[w * 4 + 1]) << 8 | uint32_t(d[w * 4 + 2]) << 16 |
             uint32_t(d[w * 4 + 3]) << 24;
    x = __builtin_bswap32(x);
    const uint32_t major = g_pVersion ? g_pVersion->GetMajor() : 0;
    const uint32_t minor = g_pVersion ? g_pVersion->GetMinor() : 0;
    char text[40];
    // Example: n = 5, version 1.2 and x = 0xdeadbeef give "0000000500010002deadbeef". Even 8-digit
    // version parts fit in the 40-byte buffer.
    std::snprintf(text, sizeof(text), "%08x%04x%04x%08x", unsigned(n), major, minor, x);
    return PushText(L, text);
}

int l_ExtractVideoModeEx(lua_State* L)
{
    // Bits 0–2 and 29–31 come from the random value. Month mod 4 fills bits 3–4, day bits 8–12,
    // hour bits 15–19 and minute bits 23–28; the bits between stay zero.
    const uint32_t v = uint32_t(AsyncRandom());
    const YOK::DateTime now(YOK::DateTime::Now);
    const uint32_t code = (v & 0xE0000007u) | (uint32_t(now.month % 4) << 3) | (uint32_t(now.day % 32) << 8) |
                          (uint32_t(now.hour % 32) << 15) | (uint32_t(now.minute % 64) << 23);
    PushInt(L, code);
    const uint32_t major = g_pVersion ? g_pVersion->GetMajor() : 0;
    const uint32_t minor = g_pVersion ? g_pVersion->GetMinor() : 0;
    // The second value is major * 65536 + minor, so version 2.3 gives 131075.
    return 1 + PushInt(L, int64_t(major) * 65536 + minor);
}

int l_AuthenticateFile(lua_State* L)
{
    const char* path = nullptr;
    if (!SharedArgs(L, path))
        return PushText(L, "");
    YOK::RCPtr<YOK::IBlock> file;
    if (YOK::FS::Open(file, path, kOpenRead))
        return PushText(L, "");
    std::unique_ptr<YOK::IHash> md5(YOK::CreateMD5Hash(false));
    md5->Init();
    // The fixed 80-byte prefix is hashed before the file. The result therefore differs from the
    // file's plain MD5.
    md5->Update(reinterpret_cast<const unsigned char*>(kAuthPrefix), 80);
    // Reading in 256 KiB chunks keeps memory use fixed whatever the file size. Any open or read
    // failure returns an empty string instead of a hash.
    std::vector<unsigned char> chunk(262144);
    const uint32_t size = file->GetSize();
    for (uint32_t at = 0; at < size;)
    {
        const uint32_t n = std::min<uint32_t>(uint32_t(chunk.size()), size - at);
        if (file->Read(at, chunk.data(), n))
            return PushText(L, "");
        md5->Update(chunk.data(), n);
        at += n;
    }
    md5->Finalize();
    std::string hex;
    const unsigned char* d = md5->GetBinaryHash();
    // Two lowercase hex digits per hash byte, so a 16-byte MD5 gives 32 characters.
    for (uint32_t i = 0; i < md5->GetBinaryHashLength(); ++i)
    {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", d[i]);
        hex += two;
    }
    return PushText(L, hex);
}

int l_GetLanguage(lua_State* L)
{
    return PushText(L, YOK::GetLanguage());
}

int l_GetLocale(lua_State*)
{
    // Returns no values, so the script receives nil.
    return 0;
}

int l_IsEntangled(lua_State* L)
{
    std::string text;
    if (!SharedArgs(L, text))
        return PushBool(L, false);
    return PushBool(L, YOK::Loc::IsEntangled(text));
}

int l_Entangle(lua_State* L)
{
    std::string text;
    if (!SharedArgs(L, text))
        return PushText(L, "");
    return PushText(L, YOK::Loc::Entangle(text));
}

int l_Disentangle(lua_State* L)
{
    std::string text;
    if (!SharedArgs(L, text))
        return PushText(L, "");
    return PushText(L, YOK::Loc::Disentangle(text));
}

int l_Translate(lua_State* L)
{
    const char* text = nullptr;
    if (!SharedArgs(L, text))
        return PushText(L, "");
    return PushText(L, YOK::Loc::Translate(text));
}

int l_TranslateTuple(lua_State* L)
{
    std::string text;
    if (!SharedArgs(L, text))
        return PushText(L, "");
    return PushText(L, YOK::Loc::TranslateTuple(text));
}

int l_Translatef(lua_State* L)
{
    // Argument 1 is the format string, and every later argument must be a string or a number.
    // Numbers are truncated to int before becoming text, so 3.7 becomes "3".
    const int n = lua_gettop(L);
    if (n <= 0)
    {
        LuaError(L, "iArgs > 0", 1);
        return PushText(L, "");
    }
    if (lua_type(L, 1) != LUA_TSTRING)
    {
        LuaError(L, "lua_type(L, 1) == LUA_TSTRING", 1);
        return PushText(L, "");
    }
    std::vector<std::string> params;
    for (int i = 2; i <= n; ++i)
    {
        const int type = lua_type(L, i);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
        {
            LuaError(L, "lua_isstring(L, i) || lua_isnumber(L, i)", 1);
            return PushText(L, "");
        }
        params.push_back(type == LUA_TNUMBER ? std::to_string(int(lua_tonumber(L, i))) : lua_tostring(L, i));
    }
    return PushText(L, YOK::Loc::Translatef_IntsAsStrings(lua_tostring(L, 1), params));
}

int l_UseAltLanguage(lua_State* L)
{
    bool flag = false;
    // A bad argument pushes false; a successful call pushes nothing.
    if (!SharedArgs(L, flag))
        return PushBool(L, false);
    YOK::Loc::UseAltLanguage(flag);
    return 0;
}

int l_IsAltLanguage(lua_State* L)
{
    return PushBool(L, YOK::Loc::IsAltLanguage());
}

int lua_GetFsStats(lua_State* L)
{
    if (!FindStatFS())
        return PushText(L, "can't find StatsFS!");
    // The result is non-empty only when no layer offers statistics.
    return PushText(L, ""); // the interface carries no statistics of its own
}

int lua_DumpFsLog(lua_State* L)
{
    const char* path = nullptr;
    if (!SharedArgs(L, path))
        return 0;
    if (!FindStatFS())
        LuaDoString(L, "print(\"can't find StatsFS!\");", nullptr, true);
    return 0;
}

int lua_SaveLoadOrder(lua_State* L)
{
    const char* path = nullptr;
    if (!SharedArgs(L, path))
        return 0;
    if (!FindStatFS())
    {
        LuaDoString(L, "print(\"can't find StatsFS!\");", nullptr, true);
        return 0;
    }
    YOK::RCPtr<YOK::IBlock> file;
    // Creates or opens the path, truncates it to zero and flushes it, leaving an empty file. A
    // failure at any step returns nil and the message; success returns nothing.
    const char* error = YOK::FS::Open(file, path, kOpenCreateWrite);
    if (!error)
        error = file->SetSize(0);
    if (!error)
        error = file->Flush();
    return error ? PushNilAndError(L, error) : 0;
}

int lua_SaveMemAllocStats(lua_State* L)
{
    const char* path = nullptr;
    if (!SharedArgs(L, path))
        return 0;
    YOK::AllocStats::SaveToFile(path);
    return 0;
}

int lua_ResetMemAllocStats(lua_State*)
{
    YOK::AllocStats::Reset();
    return 0;
}

int l_GetClock(lua_State* L)
{
    // Milliseconds since system start. GetTickCount wraps about every 49.7 days.
    return PushInt(L, GetTickCount());
}

int l_IsThereInternetConnection(lua_State* L)
{
    DWORD flags = 0;
    return PushBool(L, InternetGetConnectedState(&flags, 0) != FALSE);
}

int l_FileAgeOlderThanDays(lua_State* L)
{
    const char* path = nullptr;
    int days = 0;
    if (!SharedArgs(L, path, days))
        return 0;
    SYSTEMTIME nowSt{};
    GetSystemTime(&nowSt);
    YOK::DateTime created;
    // A non-null result means the creation time could not be read. The file then counts as old and
    // true is returned.
    if (YOK::GetFileCreationTime(path, created))
        return PushBool(L, true);
    SYSTEMTIME createdSt{};
    created.ToSystemTime(createdSt);
    const int64_t now = FileTimeOf(nowSt), then = FileTimeOf(createdSt);
    // 864000000000 is the number of 100-nanosecond ticks in a day, so 2 days means
    // 1,728,000,000,000 ticks. A creation time later than now gives false.
    return PushBool(L, now >= then && now - then >= int64_t(days) * 864000000000LL);
}

int l_ObfuscateData(lua_State* L)
{
    const char *from = nullptr, *to = nullptr;
    if (!SharedArgs(L, from, to))
        return 0;
    YOK::RCPtr<YOK::IBlock> source, target, packed;
    if (const char* error = YOK::FS::Open(source, from, kOpenRead))
        return PushNilAndError(L, error);
    if (const char* error = YOK::FS::Open(target, to, kOpenCreateShared))
        return PushNilAndError(L, error);
    // The LZSS layer sits over the target, and the source is copied through it 1 MiB at a time.
    // Any failing step returns nil and its message; full success returns nothing.
    if (const char* error = YOK::CreateLZSSBlock(packed, target, kPageSize, kLZSSParam))
        return PushNilAndError(L, error);
    if (const char* error = YOK::CopyBlock(source, packed, 1048576))
        return PushNilAndError(L, error);
    if (const char* error = packed->Flush())
        return PushNilAndError(L, error);
    return 0;
}

int l_UnobfuscateData(lua_State* L)
{
    const char* path = nullptr;
    if (!SharedArgs(L, path))
        return 0;
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, path, kOpenRead))
        return PushNilAndError(L, error);
    // Unpacked here when no decompressing layer stands over the file system.
    YOK::RCPtr<YOK::IBlock> packed;
    // Switches to the unpacked view only when LoadLZSSBlock reports no error and hands back a
    // block. Otherwise the file's raw bytes are returned.
    if (!YOK::LoadLZSSBlock(packed, file) && packed)
    {
        // The claimed unpacked size is checked against the 64 MiB cap before ReadAll allocates
        // that much.
        if (packed->GetSize() > kMaxUnpackedSize)
            return PushNilAndError(L, YOK::ErrFS);
        file = packed;
    }
    std::string bytes;
    if (const char* error = ReadAll(file, bytes))
        return PushNilAndError(L, error);
    return PushText(L, bytes);
}

int l_WritePlayerProfile(lua_State* L)
{
    // The argument is checked before the file is touched, and the profile is replaced only once the new one is
    // complete: a failed write keeps the old profile.
    std::string text;
    // A bad argument returns the ErrFS code before any file is created.
    if (!SharedArgs(L, text))
        return PushInt(L, ErrorCodeToLuaErrorCode(YOK::ErrFS));
    const std::string temp = kPlayerProfileTempPath;
    const char* error = nullptr;
    {
        // These references live only in this inner scope, so both are released before the
        // temporary file is renamed or deleted.
        YOK::RCPtr<YOK::IBlock> file, packed;
        error = YOK::FS::Open(file, temp.c_str(), kOpenCreateRW);
        if (!error)
            error = YOK::CreateLZSSBlock(packed, file, kPageSize, kLZSSParam);
        if (!error)
            error = packed->SetSize(uint32_t(text.size()));
        // For empty text the size is set to 0 and Write is skipped.
        if (!error && !text.empty())
            error = packed->Write(0, text.data(), uint32_t(text.size()));
        if (!error)
            error = packed->Flush();
    }
    if (!error)
    {
        // The old profile is deleted first, and Rename then moves the finished temporary file into
        // its place.
        if (YOK::FS::Exists(kPlayerProfilePath))
            YOK::FS::Delete(kPlayerProfilePath);
        error = YOK::FS::Rename(temp.c_str(), kPlayerProfilePath);
    }
    // Any failure, including a failed rename, removes the temporary file.
    if (error)
        YOK::FS::Delete(temp.c_str());
    // Success pushes the code that ErrorCodeToLuaErrorCode gives for null.
    return PushInt(L, ErrorCodeToLuaErrorCode(error));
}

int l_ReadPlayerProfile(lua_State* L)
{
    YOK::RCPtr<YOK::IBlock> file, packed;
    // Existing-file mode, so a missing profile fails at the open.
    const char* error = YOK::FS::Open(file, kPlayerProfilePath, kOpenExistingRW);
    if (!error)
        error = YOK::LoadLZSSBlock(packed, file);
    std::string text;
    // The size is checked against kMaxUnpackedSize before any bytes are read.
    if (!error && packed->GetSize() > kMaxUnpackedSize)
        error = YOK::ErrFS;
    if (!error && packed->GetSize() > 0)
        error = ReadAll(packed, text);
    // A failure or an empty profile returns the code alone. Success returns 0 followed by the
    // profile text.
    if (error || text.empty())
        return PushInt(L, ErrorCodeToLuaErrorCode(error));
    PushInt(L, 0);
    return 1 + PushText(L, text);
}

int l_XenonAchievementUnlock(lua_State*)
{
    return 0;
}

int l_GetTextureId(lua_State* L)
{
    const char* name = nullptr;
    if (!SharedArgs(L, name) || !QV::g_pTextureManager)
        return 0;
    return PushInt(L, QV::g_pTextureManager->GetTextureID(name, QV::TextureManager::ModeLoad));
}

int l_CreateSynthTex(lua_State* L)
{
    int width = 0, height = 0;
    const char* format = nullptr;
    bool renderTarget = false;
    if (!SharedArgs(L, width, height, format, renderTarget))
        return PushInt(L, -1);
    // An unknown format is reported as a script error. Every failure, including a zero or negative
    // size, returns -1.
    if (QV::D3DFormatFromStr(format) == D3DFMT_UNKNOWN)
    {
        LuaError(L, "Unknown format specified", 1);
        return PushInt(L, -1);
    }
    if (!QV::g_pTextureManager || width <= 0 || height <= 0)
        return PushInt(L, -1);
    return PushInt(L, int(QV::g_pTextureManager->CreateSynthTexture(unsigned(width), unsigned(height),
                                                                     QV::D3DFormatFromStr(format), renderTarget)));
}

int l_DestroySynthTex(lua_State* L)
{
    int id = 0;
    // Bad arguments or a missing texture manager are ignored silently.
    if (SharedArgs(L, id) && QV::g_pTextureManager)
        QV::g_pTextureManager->DestroySynthTexture(uint32_t(id));
    return 0;
}

int l_GetTextureSize(lua_State* L)
{
    int id = 0;
    if (!SharedArgs(L, id) || !QV::g_pTextureManager)
        return 0;
    // Returns width, then height.
    const YOK::Point size = QV::g_pTextureManager->GetTextureSize(uint32_t(id));
    PushInt(L, size.x);
    return 1 + PushInt(L, size.y);
}

int l_GetTextureFormat(lua_State* L)
{
    int id = 0;
    if (!SharedArgs(L, id) || !QV::g_pTextureManager)
        return 0;
    // Returns an empty string when the format has no name.
    const char* name = QV::StrFromD3DFormat(QV::g_pTextureManager->GetTextureFormat(uint32_t(id)));
    return PushText(L, name ? name : "");
}

int l_SaveTextureToFile(lua_State* L)
{
    int id = 0;
    const char* path = nullptr;
    if (!SharedArgs(L, id, path) || !QV::g_pTextureManager)
        return 0;
    // Saves in DDS format; the save result is ignored and nothing is returned.
    if (IDirect3DBaseTexture9* texture = QV::g_pTextureManager->GetTexturePtr(uint32_t(id)))
        Transvane_D3DXSaveTextureToFileA_9(path, D3DXIFF_DDS, texture, nullptr);
    return 0;
}

int l_LoadBlendImage(lua_State* L)
{
    const char* path = nullptr;
    if (!SharedArgs(L, path))
        return 0;
    return PushInt(L, QV::LoadBlendImage(path));
}

int l_FreeBlendImage(lua_State* L)
{
    int handle = 0;
    if (SharedArgs(L, handle))
        QV::FreeBlendImage(handle);
    return 0;
}

// Bad calls are ignored without a report.
int l_BlendImages(lua_State* L)
{
    // Argument 1 is the synthetic texture id, argument 2 a table of image numbers, and argument 3
    // an optional mode that defaults to 0.
    if (lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TTABLE || !QV::g_pTextureManager)
        return 0;
    std::vector<int> images;
    if (!lua_CheckVectorNumbers(L, 2, images))
        return 0;
    const int mode = lua_type(L, 3) == LUA_TNUMBER ? int(lua_tonumber(L, 3)) : 0;
    QV::g_pTextureManager->BlendSynthTexture(uint32_t(lua_tonumber(L, 1)), images, mode);
    return 0;
}

int l_MeasureBlendImage(lua_State* L)
{
    int handle = 0;
    if (!SharedArgs(L, handle))
        return 0;
    LuaPushPoint(L, QV::MeasureBlendImage(handle));
    return 1;
}

int l_CreateCustomTexture(lua_State* L)
{
    if (!QV::g_pTextureManager)
        return PushInt(L, 0);
    return PushInt(L, QV::g_pTextureManager->CreateCustomTexture());
}

int l_LoadCustomTexture(lua_State* L)
{
    int id = 0;
    const char* path = nullptr;
    bool async = false;
    const int n = lua_gettop(L);
    // Accepts two or three arguments. The third is judged only by truthiness, so any value other
    // than nil or false selects the asynchronous load.
    char* error = n == 2 || n == 3 ? nullptr : FormatArgsNumberError(L, 3);
    if (!error)
        error = LuaReadValue(L, 1, id);
    if (!error)
        error = LuaReadValue(L, 2, path);
    if (error)
    {
        LuaError(L, error, 1);
        return 0;
    }
    async = n == 3 && lua_toboolean(L, 3);
    if (!QV::g_pTextureManager)
        return 0;
    // The result text is pushed only when the loader returns a non-null string.
    const char* result = async ? QV::g_pTextureManager->LoadCustomTextureAsync(uint32_t(id), path, true)
                               : QV::g_pTextureManager->LoadCustomTexture(uint32_t(id), path);
    if (!result)
        return 0;
    return PushText(L, result);
}

int l_GetCustomTextureStatus(lua_State* L)
{
    int id = 0;
    if (!SharedArgs(L, id) || !QV::g_pTextureManager)
        return 0;
    // Returns whether the texture has loaded, then its real name, or an empty string when it has
    // none.
    PushBool(L, QV::g_pTextureManager->IsCustomTextureLoaded(uint32_t(id)));
    const char* name = QV::g_pTextureManager->GetTextureRealName(uint32_t(id));
    return 1 + PushText(L, name ? name : "");
}

int l_ApplyMacSettings(lua_State* L)
{
    DisplaySettings settings;
    // Without a loadDisplay hook the settings stay zero. The third value is always 0.
    if (Hooks().loadDisplay)
        Hooks().loadDisplay(settings);
    PushInt(L, settings.width);
    PushInt(L, settings.height);
    PushInt(L, 0);
    return 3 + PushText(L, Hooks().aaToText ? Hooks().aaToText(settings.antialiasing) : "");
}

int l_UpdateMacSettings(lua_State* L)
{
    // Needs exactly five arguments of these types; any other call does nothing.
    if (lua_gettop(L) != 5 || lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER ||
        lua_type(L, 3) != LUA_TNUMBER || lua_type(L, 4) != LUA_TNUMBER || lua_type(L, 5) != LUA_TSTRING)
        return 0;
    DisplaySettings settings;
    // The saved settings are loaded first, so fields not set here keep their stored values when
    // saveDisplay writes them back.
    if (Hooks().loadDisplay)
        Hooks().loadDisplay(settings);
    settings.width = int(lua_tonumber(L, 1));
    settings.height = int(lua_tonumber(L, 2));
    // Without a textToAA hook, antialiasing is saved as 0.
    settings.antialiasing = Hooks().textToAA ? Hooks().textToAA(lua_tostring(L, 5)) : 0;
    if (Hooks().saveDisplay)
        Hooks().saveDisplay(settings);
    return 0;
}

int l_AllowUltraTex(lua_State* L)
{
    // Reads a boolean under the current user's registry hive.
    return PushBool(L, GetBrixRegistryBoolean(GetBrixAppRegistryKey(), NString("EnableUltraTex"), HKEY_CURRENT_USER));
}

int l_HasVodirSocial(lua_State* L)
{
    return PushBool(L,
                    GetBrixRegistryBoolean(GetBrixAppRegistryKey(), NString("EnablOnlinePortal"), HKEY_CURRENT_USER));
}

int l_UpdateShowQuitDialog(lua_State* L)
{
    // Any call other than a single boolean leaves the flag unchanged.
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TBOOLEAN)
        g_bQuitDialogUp = lua_toboolean(L, 1) != 0;
    return 0;
}

} // namespace ZEK

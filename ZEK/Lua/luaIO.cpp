/*
 * Rebuilds the Lua io library, plus an os table, on top of the engine's file system instead of C
 * stdio. Each handle is a userdata built by placement new that holds a block and a 32-bit
 * position, and every read and write works on that position directly. A handle with a null block
 * counts as closed. io functions carry the handle metatable as upvalue 1, and the default input
 * and output handles live in its _input and _output fields. Reads are assembled in a luaL_Buffer
 * piece by piece, and writes grow the block before writing past its end.
 */
#include "luaIO.h"

#include "LuaCTypes.h"
#include "luaError.h"
#include "luaLib.h"
#include "luaOS.h"

#include "FileSystems/fsFacade.h"
#include "crDateTime.h"
#include "crDebug.h"

#include <brixwin_stdio.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
constexpr const char* kHandleName = "TFileHandle";
// Line and character reads pull at most these many bytes per pass through the buffer loop.
constexpr uint32_t kLinePiece = 32767;
constexpr uint32_t kCharsPiece = 32768;
// A "*n" read looks only this far ahead, so a number longer than 128 bytes, white space and sign
// included, is cut short.
constexpr uint32_t kNumberWindow = 128;

// Follows the io convention of nil plus a message; a null error becomes "unknown error".
int PushError(lua_State* L, const char* error)
{
    lua_pushnil(L);
    lua_pushstring(L, error != nullptr ? error : "unknown error");
    return 2;
}

// Argument errors are reported, not raised, and give no results.
int ReportArgs(lua_State* L, const char* error)
{
    LuaError(L, error, 1);
    return 0;
}

// Success gives a single true; failure gives the nil-plus-message pair.
int PushResult(lua_State* L, const char* error)
{
    if (error != nullptr)
        return PushError(L, error);
    lua_pushboolean(L, 1);
    return 1;
}

TFileHandle* NewHandle(lua_State* L)
{
    // The handle is built in place in the userdata, so f_gc has to call its destructor by hand.
    auto* h = new (lua_newuserdata(L, sizeof(TFileHandle))) TFileHandle();
    luaL_getmetatable(L, kHandleName);
    lua_setmetatable(L, -2);
    return h;
}

// Dropping the block is what marks the handle closed for ToHandle, io_type and f_tostring.
void CloseFileHandle(TFileHandle* h)
{
    h->block.Reset();
    h->position = 0;
}

TFileHandle* ToHandle(lua_State* L, int index)
{
    auto* h = static_cast<TFileHandle*>(LuaCheckUserdata(L, index, kHandleName));
    if (h == nullptr)
        luaL_argerror(L, index, "bad file");
    // This also rejects handles closed by close or by an exhausted lines iterator.
    if (!h->block)
        luaL_argerror(L, index, "attempt to use a closed file");
    return h;
}

// The default handle in field of the metatable (upvalue 1).
TFileHandle* DefaultHandle(lua_State* L, const char* field)
{
    lua_getfield(L, lua_upvalueindex(1), field);
    auto* h = static_cast<TFileHandle*>(LuaCheckUserdata(L, -1, kHandleName));
    if (h == nullptr)
        luaL_error(L, "bad file");
    if (!h->block)
        luaL_error(L, "attempt to use a closed file");
    // The pop happens only after both checks, since the errors do not return.
    lua_pop(L, 1);
    return h;
}

// Opens path into h: null on success, else the file system's error.
const char* OpenInto(TFileHandle* h, const char* path, const char* mode)
{
    YOK::RCPtr<YOK::IBlock> block;
    const char* error = YOK::FS::Open(block, path, TransateOpenMode(mode));
    if (error != nullptr)
        return error;
    // A success with no block is still treated as a failure, with ErrFS.
    if (!block)
        return YOK::ErrFS;
    // 'a' starts the position at the current end. 't' makes ReadLine accept CR LF as a terminator.
    h->position = std::strchr(mode, 'a') != nullptr ? block->GetSize() : 0;
    h->text = std::strchr(mode, 't') != nullptr;
    h->block = block;
    return nullptr;
}

bool ReadLine(lua_State* L, TFileHandle* h)
{
    uint32_t size = h->block->GetSize();
    if (h->position >= size)
        return false;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    bool any = false;
    // Each pass reads up to kLinePiece bytes at the position into the buffer and cuts them at the
    // first terminator. It stops on a terminator, or when a short piece shows the end of the
    // block.
    for (;;)
    {
        size = h->block->GetSize();
        const uint32_t want = h->position < size ? std::min(kLinePiece, size - h->position) : 0;
        char* piece = luaL_prepbuffer(&b);
        if (want == 0 || h->block->Read(h->position, piece, want) != nullptr)
            break;
        uint32_t line = want, skip = 0;
        const char* end = nullptr;
        if (h->text)
        {
            // In text mode, CR LF is searched first so both bytes are skipped. After that, a lone
            // LF and then a lone CR end the line. For example, "ab\r\ncd" yields "ab" and moves
            // the position by 4.
            for (uint32_t i = 0; i + 1 < want && end == nullptr; ++i)
                if (piece[i] == '\r' && piece[i + 1] == '\n')
                    end = piece + i, skip = 2;
        }
        if (end == nullptr && (end = static_cast<const char*>(std::memchr(piece, '\n', want))) != nullptr)
            skip = 1;
        if (end == nullptr && (end = static_cast<const char*>(std::memchr(piece, '\r', want))) != nullptr)
            skip = 1;
        if (end != nullptr)
            line = uint32_t(end - piece);
        luaL_addsize(&b, line);
        any = true;
        // The terminator is consumed but not returned.
        h->position += line + skip;
        if (end != nullptr || want < kLinePiece)
            break;
    }
    luaL_pushresult(&b);
    // any is set by every piece that was read, so an empty line ("\n") still returns "" and true.
    if (!any && lua_objlen(L, -1) == 0)
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool ReadChars(lua_State* L, TFileHandle* h, uint32_t n)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    uint32_t done = 0;
    while (done < n)
    {
        const uint32_t size = h->block->GetSize();
        if (h->position >= size)
            break;
        const uint32_t want = std::min({kCharsPiece, n - done, size - h->position});
        char* piece = luaL_prepbuffer(&b);
        if (h->block->Read(h->position, piece, want) != nullptr)
            break;
        luaL_addsize(&b, want);
        h->position += want;
        done += want;
    }
    luaL_pushresult(&b);
    // The buffer string is pushed even when empty; the caller decides whether to pop it.
    return done > 0;
}

// "*n": white space, a sign and decimal digits; the position moves past all of them. False without a digit.
bool ReadNumber(lua_State* L, TFileHandle* h, const char*& error)
{
    const uint32_t size = h->block->GetSize();
    if (h->position >= size)
        return false;
    char text[kNumberWindow];
    const uint32_t want = std::min(kNumberWindow, size - h->position);
    error = h->block->Read(h->position, text, want);
    if (error != nullptr)
        return false;
    uint32_t i = 0;
    // Only the copied window is parsed. On failure the position stays where it was.
    while (i < want && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < want && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const uint32_t digits = i;
    int64_t value = 0;
    for (; i < want && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT_MAX) + 1);
    // digits marks the index after the sign, so equality means that no digit followed.
    if (i == digits)
        return false;
    if (negative)
        value = -value;
    h->position += i;
    lua_pushnumber(L, lua_Number(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, value))));
    return true;
}

int g_read(lua_State* L, TFileHandle* h, int first)
{
    // The count assumes one slot before the formats: the handle for methods, or the nil that
    // io_read inserts.
    int nargs = lua_gettop(L) - 1;
    if (nargs == 0)
        return ReadLine(L, h) ? 1 : (lua_pushnil(L), 1);
    luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
    bool ok = true;
    int n = first;
    // The loop stops after the first failed format. Its nil is pushed below and counted by n -
    // first, so later formats give no values.
    for (; nargs-- && ok; ++n)
    {
        if (lua_type(L, n) == LUA_TNUMBER)
        {
            const lua_Number count = lua_tonumber(L, n);
            if (count > 0)
            {
                ok = ReadChars(L, h, uint32_t(count));
                if (!ok)
                    lua_pop(L, 1);
            }
            else
            {
                // A zero or negative count gives "" unless the position is already at the end,
                // where it fails like Lua's read(0).
                ok = h->position < h->block->GetSize();
                if (ok)
                    lua_pushliteral(L, "");
            }
            continue;
        }
        const char* format = lua_tostring(L, n);
        if (format == nullptr || format[0] != '*')
            return luaL_argerror(L, n, "invalid option");
        switch (format[1])
        {
        case 'n': {
            const char* error = nullptr;
            ok = ReadNumber(L, h, error);
            if (error != nullptr)
                return PushError(L, error);
            break;
        }
        case 'l':
            ok = ReadLine(L, h);
            break;
        case 'a':
            // "*a" always succeeds, giving "" at end of file.
            ReadChars(L, h, UINT32_MAX);
            ok = true;
            break;
        case 'w':
            return luaL_error(L, "obsolete option `*w' to `read'");
        default:
            return luaL_argerror(L, n, "invalid format");
        }
    }
    if (!ok)
        lua_pushnil(L);
    return n - first;
}

int g_write(lua_State* L, TFileHandle* h, int arg)
{
    const int nargs = lua_gettop(L) - arg + 1;
    for (int i = 0; i < nargs; ++i, ++arg)
    {
        char number[16];
        size_t length = 0;
        const char* bytes = nullptr;
        if (lua_type(L, arg) == LUA_TNUMBER)
        {
            // Numbers are written as truncated decimal integers, so 2.7 is written as "2".
            brixwin_snprintf(number, sizeof(number), "%d", int(lua_tonumber(L, arg)));
            bytes = number;
            length = std::strlen(number);
        }
        else
            bytes = luaL_checklstring(L, arg, &length);
        // The position is 32-bit, so a write ending beyond UINT32_MAX is refused before anything
        // changes.
        if (uint64_t(h->position) + length > UINT32_MAX)
            return PushError(L, YOK::ErrDiskFull);
        const uint32_t end = h->position + uint32_t(length);
        // The block is grown only when the write ends past its current size.
        const char* error = end > h->block->GetSize() ? h->block->SetSize(end) : nullptr;
        if (error == nullptr && length > 0)
            error = h->block->Write(h->position, bytes, uint32_t(length));
        if (error != nullptr)
            return PushError(L, error);
        // Each argument is written in order. An error returns at once, leaving earlier arguments
        // written.
        h->position = end;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int g_iofile(lua_State* L, const char* field, const char* mode)
{
    if (!lua_isnoneornil(L, 1))
    {
        // A string opens a new handle in the given mode, and the error is raised through
        // luaL_argerror. Any other non-nil value must be an open handle and is stored as it is.
        if (const char* name = lua_tostring(L, 1))
        {
            TFileHandle* h = NewHandle(L);
            if (const char* error = OpenInto(h, name, mode))
            {
                DbgCat_Debug.Print("oops");
                luaL_argerror(L, 1, lua_pushfstring(L, "%s: %s", name, error));
            }
        }
        else
        {
            ToHandle(L, 1);
            lua_pushvalue(L, 1);
        }
        // Either the new handle or the copied argument is on top here and becomes the default.
        lua_setfield(L, lua_upvalueindex(1), field);
    }
    lua_getfield(L, lua_upvalueindex(1), field);
    return 1;
}

int io_readline(lua_State* L)
{
    // Upvalue 2 is the handle, and upvalue 3 says whether to close it once the lines run out.
    auto* h = static_cast<TFileHandle*>(LuaCheckUserdata(L, lua_upvalueindex(2), kHandleName));
    if (h == nullptr || !h->block)
        return luaL_error(L, "file is already closed");
    if (ReadLine(L, h))
        return 1;
    if (lua_toboolean(L, lua_upvalueindex(3)))
        CloseFileHandle(h);
    return 0;
}

void PushLines(lua_State* L, int handle, bool close)
{
    // Upvalue 1 of the caller (the handle metatable) is passed on so the closure keeps the same
    // layout.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, handle);
    lua_pushboolean(L, close ? 1 : 0);
    lua_pushcclosure(L, io_readline, 3);
}

// Case-blind '*' and '?' match of a file name.
bool MaskMatches(const char* mask, const char* name)
{
    // '*' first tries matching nothing, then swallows one more name character. '?' matches any
    // single character, and all other characters are compared case-blind. For example, "*.lua"
    // matches "MAIN.LUA".
    if (*mask == 0)
        return *name == 0;
    if (*mask == '*')
        return MaskMatches(mask + 1, name) || (*name != 0 && MaskMatches(mask, name + 1));
    if (*name == 0)
        return false;
    if (*mask != '?' && std::tolower(static_cast<unsigned char>(*mask)) != std::tolower(static_cast<unsigned char>(*name)))
        return false;
    return MaskMatches(mask + 1, name + 1);
}

// Appends the entries of folder to the table on top; folders are entered when recursive.
const char* ListFolder(lua_State* L, const char* folder, const char* mask, bool recursive, bool foldersOnly, int& count)
{
    YOK::RCPtr<YOK::FS::IEnum> e;
    if (const char* error = YOK::FS::FindFirst(e, folder))
        return error == YOK::ErrNoMoreFiles ? nullptr : error;
    for (; e && e->IsValid(); e->Next())
    {
        const bool isFolder = (e->GetAttributes() & YOK::FS::AttrFolder) != 0;
        const std::string path = e->GetFilepath();
        const bool matches = MaskMatches(mask, e->GetFilename());
        // In recursive mode, folders are descended into but never listed, whatever the mask. Files
        // are listed only when their name matches.
        if (recursive)
        {
            if (isFolder)
            {
                // count is shared by reference, so nested results keep numbering the same table
                // from where the outer level stopped.
                if (const char* error = ListFolder(L, path.c_str(), mask, true, false, count))
                    return error;
            }
            else if (matches)
            {
                lua_pushlstring(L, path.data(), path.size());
                lua_rawseti(L, -2, ++count);
            }
        }
        else if (matches && (isFolder || !foldersOnly))
        {
            lua_pushlstring(L, path.data(), path.size());
            lua_rawseti(L, -2, ++count);
        }
    }
    return nullptr;
}

int io_open(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    // The handle is pushed before opening, so on failure the nil and message pair is returned
    // above it.
    TFileHandle* h = NewHandle(L);
    if (const char* error = OpenInto(h, name, mode))
        return PushError(L, error);
    return 1;
}

int io_input(lua_State* L)
{
    return g_iofile(L, "_input", "r");
}

int io_output(lua_State* L)
{
    return g_iofile(L, "_output", "w");
}

int io_lines(lua_State* L)
{
    if (lua_isnoneornil(L, 1))
    {
        lua_getfield(L, lua_upvalueindex(1), "_input");
        ToHandle(L, -1);
        // The default input handle is shared, so its iterator does not close it at end of file.
        PushLines(L, lua_gettop(L), false);
        return 1;
    }
    const char* name = luaL_checkstring(L, 1);
    TFileHandle* h = NewHandle(L);
    {
        YOK::RCPtr<YOK::IBlock> block;
        const char* error = YOK::FS::Open(block, name, YOK::FS::OpenRead | YOK::FS::OpenShareRead);
        if (error == nullptr && block)
            h->block = block;
        else
            lua_pushfstring(L, "%s: %s", name, error != nullptr ? error : YOK::ErrFS);
    }
    if (!h->block)
        return luaL_argerror(L, 1, lua_tostring(L, -1));
    PushLines(L, lua_gettop(L), true);
    return 1;
}

int io_close(lua_State* L)
{
    // With no argument, the default output is pushed into slot 1, which ToHandle then checks.
    if (lua_isnone(L, 1))
        lua_getfield(L, lua_upvalueindex(1), "_output");
    CloseFileHandle(ToHandle(L, 1));
    lua_pushboolean(L, 1);
    return 1;
}

int io_flush(lua_State* L)
{
    // This only checks that the default output is open; the flush itself goes to the whole file
    // system.
    DefaultHandle(L, "_output");
    return PushResult(L, YOK::FS::Flush());
}

int io_popen(lua_State* L)
{
    return luaL_error(L, "`popen' not supported");
}

int io_tmpfile(lua_State* L)
{
    return luaL_error(L, "`tmpfile' not supported");
}

int io_read(lua_State* L)
{
    TFileHandle* h = DefaultHandle(L, "_input");
    // The nil shifts the formats to start at index 2, matching the method form f_read.
    lua_pushnil(L); // stands where a method has its handle
    lua_insert(L, 1);
    return g_read(L, h, 2);
}

int io_write(lua_State* L)
{
    return g_write(L, DefaultHandle(L, "_output"), 1);
}

int io_type(lua_State* L)
{
    luaL_checkany(L, 1);
    auto* h = static_cast<TFileHandle*>(LuaCheckUserdata(L, 1, kHandleName));
    if (h == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, h->block ? "file" : "closed file");
    return 1;
}

int io_listfiles(lua_State* L)
{
    const char* path = nullptr;
    const char* mask = "*";
    const char* mode = "recursive";
    const int n = lua_gettop(L);
    // The number of arguments picks how many strings are parsed. mask defaults to "*" and mode
    // defaults to "recursive".
    char* error = n == 1   ? TLuaParams<const char*>(L, path).GetError()
                  : n == 2 ? TLuaParams<const char*, const char*>(L, path, mask).GetError()
                           : TLuaParams<const char*, const char*, const char*>(L, path, mask, mode).GetError();
    if (error != nullptr)
        return ReportArgs(L, error);
    lua_newtable(L);
    int count = 0;
    const bool recursive = std::strcmp(mode, "recursive") == 0;
    // "recursive" descends into folders. "folders" lists only matching folders of the top folder,
    // and any other mode lists all matching entries there.
    if (const char* failure = ListFolder(L, path, mask, recursive, std::strcmp(mode, "folders") == 0, count))
        return PushError(L, failure);
    return 1;
}

int io_exists(lua_State* L)
{
    lua_pushboolean(L, YOK::FS::Exists(luaL_checkstring(L, 1)) ? 1 : 0);
    return 1;
}

int io_createpath(lua_State* L)
{
    return PushResult(L, YOK::FS::CreatePath(luaL_checkstring(L, 1)));
}

int io_getmetadata(lua_State* L)
{
    const char* path = nullptr;
    const char* kind = nullptr;
    bool translated = false;
    char* error = lua_gettop(L) == 2 ? TLuaParams<const char*, const char*>(L, path, kind).GetError()
                                     : TLuaParams<const char*, const char*, bool>(L, path, kind, translated).GetError();
    if (error != nullptr)
        return ReportArgs(L, error);
    const bool isPath = std::strcmp(kind, "os_path") == 0;
    // An unknown kind passes an empty StrID, and the result is left to GetMetadata.
    const YOK::StrID id = isPath                                     ? YOK::FS::idOSPath
                          : std::strcmp(kind, "creation_time") == 0     ? YOK::FS::idCreationTime
                          : std::strcmp(kind, "modification_time") == 0 ? YOK::FS::idModificationTime
                                                                        : YOK::StrID();
    YOK::RCPtr<YOK::IBlock> block;
    const char* failure = YOK::FS::GetMetadata(path, id, block);
    if (failure == nullptr && !block)
        failure = YOK::ErrFS;
    if (failure != nullptr)
        return PushError(L, failure);
    const uint32_t size = block->GetSize();
    if (isPath)
    {
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        // The "os_path" data is copied out as a string in LUAL_BUFFERSIZE pieces.
        for (uint32_t at = 0; at < size;)
        {
            const uint32_t want = std::min<uint32_t>(LUAL_BUFFERSIZE, size - at);
            if ((failure = block->Read(at, luaL_prepbuffer(&b), want)) != nullptr)
                break;
            luaL_addsize(&b, want);
            at += want;
        }
        luaL_pushresult(&b);
        if (failure != nullptr)
            return PushError(L, failure);
        return 1;
    }
    YOK::DateTime time;
    // Time data shorter than a DateTime is reported as ErrFS.
    if (size < sizeof(time) || (failure = block->Read(0, &time, sizeof(time))) != nullptr)
        return PushError(L, failure != nullptr ? failure : YOK::ErrFS);
    block.Reset();
    if (translated)
    {
        const std::string text = time.GetDateTimeTranslated();
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    char text[64];
    // Produces year, month, day, hour, minute and second with zero padding, then four milliseconds
    // digits, all joined by dashes.
    brixwin_snprintf(text, sizeof(text), "%04d-%02d-%02d-%02d-%02d-%02d-%04d", int(time.year), int(time.month), int(time.day),
                    int(time.hour), int(time.minute), int(time.second), int(time.millisecond));
    lua_pushstring(L, text);
    return 1;
}

int f_flush(lua_State* L)
{
    ToHandle(L, 1);
    return PushResult(L, YOK::FS::Flush());
}

int f_read(lua_State* L)
{
    return g_read(L, ToHandle(L, 1), 2);
}

int f_lines(lua_State* L)
{
    ToHandle(L, 1);
    PushLines(L, 1, false);
    return 1;
}

int f_seek(lua_State* L)
{
    static const char* const modes[] = {"set", "cur", "end", nullptr};
    TFileHandle* h = ToHandle(L, 1);
    // whence defaults to "cur" and offset to 0. For example, in a 100-byte block, seek("end", -10)
    // moves the position to 90.
    const int whence = luaL_checkoption(L, 2, "cur", modes);
    const int64_t offset = luaL_optinteger(L, 3, 0);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(h->position) : int64_t(h->block->GetSize());
    const int64_t position = base + offset;
    // The position is an unsigned 32-bit offset: a seek before the start or past its range is refused.
    if (position < 0 || position > int64_t(UINT32_MAX))
        return PushError(L, "Invalid seek position");
    h->position = uint32_t(position);
    lua_pushnumber(L, lua_Number(int32_t(h->position)));
    return 1;
}

int f_write(lua_State* L)
{
    return g_write(L, ToHandle(L, 1), 2);
}

int f_gc(lua_State* L)
{
    if (auto* h = static_cast<TFileHandle*>(LuaCheckUserdata(L, 1, kHandleName)))
        h->~TFileHandle();
    return 0;
}

int f_tostring(lua_State* L)
{
    auto* h = static_cast<TFileHandle*>(LuaCheckUserdata(L, 1, kHandleName));
    if (h == nullptr)
        lua_pushliteral(L, "file (invalid handle)");
    else if (!h->block)
        lua_pushliteral(L, "file (closed file)");
    else
        lua_pushfstring(L, "file (%p)", static_cast<void*>(h));
    return 1;
}

int f_close(lua_State* L)
{
    // The handle is already in slot 1, so io_close closes it rather than the default output.
    return io_close(L);
}

const luaL_Reg syslib[] = {
    {"clock", io_clock},      {"date", io_date},     {"difftime", io_difftime}, {"execute", io_execute},
    {"sleep", lua_sleep},     {"exec", lua_io_exec}, {"exit", io_exit},         {"getenv", io_getenv},
    {"remove", io_remove},    {"rename", io_rename}, {"setlocale", io_setloc},  {"time", io_time},
    {"tmpname", io_tmpname},  {nullptr, nullptr},
};

const luaL_Reg flib[] = {
    {"flush", f_flush}, {"read", f_read},   {"lines", f_lines},       {"seek", f_seek},
    {"write", f_write}, {"close", f_close}, {"__gc", f_gc},           {"__tostring", f_tostring},
    {nullptr, nullptr},
};

const luaL_Reg iolib[] = {
    {"input", io_input},       {"output", io_output},         {"lines", io_lines},   {"close", io_close},
    {"flush", io_flush},       {"open", io_open},             {"popen", io_popen},   {"read", io_read},
    {"tmpfile", io_tmpfile},   {"type", io_type},             {"write", io_write},   {"listfiles", io_listfiles},
    {"exists", io_exists},     {"createpath", io_createpath}, {"getmetadata", io_getmetadata},
    {nullptr, nullptr},
};
} // namespace

unsigned TransateOpenMode(std::string mode)
{
    unsigned flags = 0;
    // "r+" takes precedence over a plain 'r', and "w+" over 'w'. The write flags are OR-ed onto
    // the read flags, and the append flags are returned combined with both.
    if (mode.find("r+") != std::string::npos)
        flags = 0x03;
    else if (mode.find('r') != std::string::npos)
        flags = 0x31;
    if (mode.find("w+") != std::string::npos)
        flags |= 0x0F;
    else if (mode.find('w') != std::string::npos)
        flags |= 0x0E;
    if (mode.find("a+") != std::string::npos)
        return flags | 0x07;
    if (mode.find('a') != std::string::npos)
        return flags | 0x06;
    return flags;
}

int luaopen_io(lua_State* L)
{
    // Leaves the os table, the handle metatable and the io table on the stack.
    luaL_openlib(L, "os", syslib, 0);
    luaL_newmetatable(L, kHandleName);
    // Methods are looked up in the metatable itself, since __index points back at it.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_openlib(L, nullptr, flib, 0);
    // This copy becomes upvalue 1 of every io function.
    lua_pushvalue(L, -1);
    luaL_openlib(L, "io", iolib, 1);
    return 0;
}

} // namespace ZEK

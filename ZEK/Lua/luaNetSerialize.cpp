/*
 * Encodes script values into a compact tagged byte string and decodes them back. It also gives
 * scripts two hashes and zlib compression with a fixed header. Each value starts with one tag
 * byte: 1 is nil, 2 is zero, 3–6 are numbers from 1 to 4 bytes wide, 7–10 are strings, 11 and 12
 * open and close a table of key/value pairs, 13–16 are points, 17 and 18 are booleans, 19–23 are
 * object handles, and 100–106 stand for the words of kWords. Helper_WriteValue and WriteObject
 * produce the bytes, and ReadValue consumes them, resolving handles through the global Network
 * table. Numbers are truncated to 32-bit integers, and multi-byte fields are little-endian and
 * biased by half their range.
 */
#include "luaNetSerialize.h"

#include "luaPoint.h"

#include <zlib.h>

#include <cstring>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

constexpr char kHeader[8] = {'T', 'S', 'C', 'L', 'G', 'L', '-', 'J'};
// The 8 header bytes followed by the 4-byte little-endian length of the uncompressed data.
constexpr size_t kHeaderSize = 12;

constexpr const char* kWords[7] = {"Tick", "KeepAlive", "SetCommand", "Spawn", "Damage", "NetHandleFree",
                                   "CheckHash"};
// kWords[i] is written as the single byte 100 + i.
constexpr int kFirstWordTag = 100;

// Two little-endian bytes of v + 32768, so -32768..32767 map to 0..65535; e.g. -1 becomes 0x7FFF,
// written FF 7F.
void Put16(std::vector<unsigned char>& out, int32_t v)
{
    const uint32_t b = (uint32_t(v) + 0x8000u) & 0xFFFFu;
    out.push_back(uint8_t(b));
    out.push_back(uint8_t(b >> 8));
}

void Put24(std::vector<unsigned char>& out, int32_t v)
{
    const uint32_t b = (uint32_t(v) + 0x800000u) & 0xFFFFFFu;
    out.push_back(uint8_t(b));
    out.push_back(uint8_t(b >> 8));
    out.push_back(uint8_t(b >> 16));
}

void Put32Raw(std::vector<unsigned char>& out, uint32_t b)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(b >> (8 * i)));
}

// Flipping the top bit equals adding 2^31 modulo 2^32; e.g. 0 is written 00 00 00 80.
void Put32(std::vector<unsigned char>& out, int32_t v)
{
    Put32Raw(out, uint32_t(v) ^ 0x80000000u);
}

bool Small(int32_t v)
{
    return v >= -32768 && v <= 32767;
}

// Picks the shortest form: tag 2 alone for 0, tag 3 with v+128 for -128..127, then the 16-, 24-
// and 32-bit biased forms. Example: 200 is tag 4 and then Put16 gives 0x80C8, written 04 C8 80.
void WriteNumber(std::vector<unsigned char>& out, int32_t v)
{
    if (v == 0)
        out.push_back(2);
    else if (v >= -128 && v <= 127)
    {
        out.push_back(3);
        out.push_back(uint8_t(v + 128));
    }
    else if (Small(v))
    {
        out.push_back(4);
        Put16(out, v);
    }
    else if (v >= -8388608 && v <= 8388607)
    {
        out.push_back(5);
        Put24(out, v);
    }
    else
    {
        out.push_back(6);
        Put32(out, v);
    }
}

// The empty string is tag 10 alone, and a word of kWords is its one tag byte. Any other string is
// tag 7, 8 or 9, followed by a 1-, 2- or 4-byte length and the raw bytes. Example: "abc" is 07 03
// 61 62 63.
void WriteString(std::vector<unsigned char>& out, const char* s, size_t len)
{
    if (len == 0)
    {
        out.push_back(10);
        return;
    }
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(s, kWords[i]) == 0) // the text up to the first NUL byte
        {
            out.push_back(uint8_t(kFirstWordTag + i));
            return;
        }
    if (len <= 255)
    {
        out.push_back(7);
        out.push_back(uint8_t(len));
    }
    else if (len <= 65535)
    {
        out.push_back(8);
        out.push_back(uint8_t(len));
        out.push_back(uint8_t(len >> 8));
    }
    else
    {
        out.push_back(9);
        Put32Raw(out, uint32_t(len));
    }
    out.insert(out.end(), s, s + len);
}

// Writes an object table as its handle tag; false for a plain table.
bool WriteObject(std::vector<unsigned char>& out, lua_State* L, int index)
{
    // A table is an object only when its "class" field is truthy and is a key of g_Classes;
    // anything else is written as a plain table.
    lua_getfield(L, index, "class");
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_getglobal(L, "g_Classes");
    bool isObject = false;
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, -2);
        lua_gettable(L, -2);
        isObject = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    if (!isObject)
        return false;

    // SyncHandle is tried before NetHandle, and both are read raw. A boolean handle writes tag 1,
    // so it decodes as nil.
    lua_pushstring(L, "SyncHandle");
    lua_rawget(L, index);
    if (!lua_isnil(L, -1))
    {
        if (lua_isboolean(L, -1))
            out.push_back(1);
        else
        {
            const int32_t h = int32_t(lua_tointeger(L, -1));
            out.push_back(Small(h) ? 19 : 20);
            Small(h) ? Put16(out, h) : Put32(out, h);
        }
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 1);
    lua_pushstring(L, "NetHandle");
    lua_rawget(L, index);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    if (lua_isboolean(L, -1))
    {
        out.push_back(1);
        lua_pop(L, 1);
        return true;
    }
    const int32_t h = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
    lua_pushstring(L, "Authority");
    lua_rawget(L, index);
    const int32_t authority = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // A NetHandle object writes its authority in 32 bits and then the handle: tag 21 for a 16-bit
    // handle, 22 for a 32-bit one, and 23 for handle 0, which has no handle bytes.
    out.push_back(h == 0 ? 23 : (Small(h) ? 21 : 22));
    Put32(out, authority);
    if (h != 0)
        Small(h) ? Put16(out, h) : Put32(out, h);
    return true;
}

// Reads at a position it shares by reference with the caller, so ReadValue's direct uses of pos
// and the nested calls all see one offset. Byte and Raw do no bounds checks; Has must be asked
// first.
class Reader
{
  public:
    Reader(const std::vector<unsigned char>& in, size_t& pos) : m_in(in), m_pos(pos) {}

    // Ordered so that m_in.size() - m_pos cannot wrap around.
    bool Has(size_t n) const { return m_pos <= m_in.size() && m_in.size() - m_pos >= n; }
    uint8_t Byte() { return m_in[m_pos++]; }
    uint32_t Raw(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(m_in[m_pos++]) << (8 * i);
        return v;
    }
    int32_t Biased16() { return int32_t(Raw(2)) - 0x8000; }
    int32_t Biased24() { return int32_t(Raw(3)) - 0x800000; }
    int32_t Biased32() { return int32_t(Raw(4) ^ 0x80000000u); }
    const char* Here() const { return reinterpret_cast<const char*>(m_in.data() + m_pos); }
    void Skip(size_t n) { m_pos += n; }

  private:
    const std::vector<unsigned char>& m_in;
    size_t& m_pos;
};

void PushXYZ(lua_State* L, int32_t x, int32_t y, int32_t z)
{
    YOK::Point* p = lua_CreatePoint(L);
    *p = YOK::Point(x, y, z);
}

// Decodes the value at pos, pushes it and returns true, or returns false on a missing byte or an
// unknown tag; depth counts table nesting.
bool ReadValue(lua_State* L, const std::vector<unsigned char>& in, size_t& pos, int depth)
{
    Reader r(in, pos);
    if (!r.Has(1))
        return false;
    const uint8_t tag = r.Byte();
    // Room for the value, a table, its key and value, and the resolvers' calls.
    if (!lua_checkstack(L, 8))
        return false;
    switch (tag)
    {
    case 1:
        lua_pushnil(L);
        return true;
    case 2:
        lua_pushnumber(L, 0);
        return true;
    case 3:
        if (!r.Has(1))
            return false;
        lua_pushnumber(L, int32_t(r.Byte()) - 128);
        return true;
    case 4:
        if (!r.Has(2))
            return false;
        lua_pushnumber(L, r.Biased16());
        return true;
    case 5:
        if (!r.Has(3))
            return false;
        lua_pushnumber(L, r.Biased24());
        return true;
    case 6:
        if (!r.Has(4))
            return false;
        lua_pushnumber(L, r.Biased32());
        return true;
    case 7:
    case 8:
    case 9:
    {
        const int lenBytes = tag == 7 ? 1 : (tag == 8 ? 2 : 4);
        if (!r.Has(size_t(lenBytes)))
            return false;
        const size_t len = r.Raw(lenBytes);
        if (!r.Has(len))
            return false;
        lua_pushlstring(L, r.Here(), len);
        r.Skip(len);
        return true;
    }
    case 10:
        lua_pushlstring(L, "", 0);
        return true;
    // Reads key/value pairs until a close byte (12) stands where a key would start. A nil key or a
    // failed read fails the whole table: it is popped and false returned, with pos already moved
    // past the bytes read.
    case 11:
    {
        if (depth > kUnserializeMaxDepth || !r.Has(1))
            return false;
        lua_newtable(L);
        // Safe to peek because Has(1) was checked; an immediate 12 is the empty table.
        if (in[pos] == 12)
        {
            ++pos;
            return true;
        }
        for (;;)
        {
            if (!ReadValue(L, in, pos, depth + 1))
                break;
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                break;
            }
            if (!ReadValue(L, in, pos, depth + 1))
            {
                lua_pop(L, 1);
                break;
            }
            lua_rawset(L, -3); // a nil value stores nothing
            if (!r.Has(1))
                break;
            if (in[pos] == 12)
            {
                ++pos;
                return true;
            }
        }
        lua_pop(L, 1);
        return false;
    }
    case 13:
    case 14:
    case 15:
    case 16:
    {
        // Tags 13 and 15 carry no z, which is read as kUnsetZ, and 15 and 16 use 32-bit fields;
        // e.g. tag 14 needs 3 × 2 = 6 bytes.
        const bool wide = tag >= 15;
        const bool ground = tag == 13 || tag == 15;
        const size_t need = (ground ? 2 : 3) * (wide ? 4 : 2);
        if (!r.Has(need))
            return false;
        const int32_t x = wide ? r.Biased32() : r.Biased16();
        const int32_t y = wide ? r.Biased32() : r.Biased16();
        const int32_t z = ground ? YOK::kUnsetZ : (wide ? r.Biased32() : r.Biased16());
        PushXYZ(L, x, y, z);
        return true;
    }
    case 17:
    case 18:
        lua_pushboolean(L, tag == 17);
        return true;
    case 19:
    case 20:
    {
        if (!r.Has(tag == 19 ? 2 : 4))
            return false;
        const int32_t handle = tag == 19 ? r.Biased16() : r.Biased32();
        lua_getglobal(L, "Network");
        lua_getfield(L, -1, "SyncHandles");
        lua_pushnumber(L, handle);
        lua_gettable(L, -2);
        // The stack holds Network, SyncHandles and the looked-up value; the value replaces Network
        // and SyncHandles is popped, leaving one value.
        lua_replace(L, -3);
        lua_pop(L, 1);
        return true;
    }
    case 21:
    case 22:
    case 23:
    {
        // The authority always takes 4 bytes; tag 23 has no handle bytes and resolves handle 0.
        const size_t need = 4 + (tag == 21 ? 2 : (tag == 22 ? 4 : 0));
        if (!r.Has(need))
            return false;
        const int32_t authority = r.Biased32();
        const int32_t handle = tag == 21 ? r.Biased16() : (tag == 22 ? r.Biased32() : 0);
        Helper_GetByAuthorityAndHandle(L, authority, handle);
        return true;
    }
    default:
        if (tag >= kFirstWordTag && tag < kFirstWordTag + 7)
        {
            lua_pushstring(L, kWords[tag - kFirstWordTag]);
            return true;
        }
        return false;
    }
}

uint32_t Rotl(uint32_t h)
{
    return (h << 1) | (h >> 31);
}

// Walks from the last character to the first, XORing each char sign-extended, so a byte of 0x80 or
// more sets all upper bits. Example from 0 with rotation: "ab" gives 0x62, then rotl gives 0xC4,
// and XOR 0x61 gives 0xA5.
uint32_t HashChars(uint32_t h, const char* s, size_t len, bool rotateFirst)
{
    for (size_t i = len; i-- > 0;)
    {
        if (rotateFirst)
            h = Rotl(h);
        h ^= uint32_t(int32_t(static_cast<signed char>(s[i])));
    }
    return h;
}

// Every argument is encoded in order into one string; types with no encoding still add a tag, as
// Helper_WriteValue shows.
int Serialize(lua_State* L)
{
    std::vector<unsigned char> out;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
        Helper_WriteValue(out, L, i, 0);
    lua_pushlstring(L, reinterpret_cast<const char*>(out.data()), out.size());
    return 1;
}

// Decodes values until the input ends or one fails, and returns as many values as were decoded. A
// number argument is decoded from its string form; any other type returns nothing.
int Unserialize(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    const std::vector<unsigned char> in(s, s + len);
    const int top = lua_gettop(L);
    size_t pos = 0;
    while (pos < in.size() && Helper_ReadAndPushValue(L, in, pos))
    {
    }
    return lua_gettop(L) - top;
}

// Calls Network.HandleResolve with two fixed numbers and returns its single result followed by a
// fixed string.
int SerTest(lua_State* L)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "HandleResolve");
    lua_pushnumber(L, 678);
    lua_pushnumber(L, 9);
    lua_call(L, 2, 1);
    lua_remove(L, -2);
    lua_pushstring(L, "s1234");
    return 2;
}

int HashString(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
    {
        lua_pushnumber(L, 0);
        return 1;
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    // h = rotl(h) XOR c from the last character; the first rotation of 0 is 0.
    lua_pushnumber(L, lua_Number(int32_t(HashChars(0, s, len, true))));
    return 1;
}

// The hash is rotated left once per argument before that argument's part is XORed in. Numbers give
// their truncated value, tables only a raw SyncHandle, and points x XOR y. Other types add only
// the rotation, and strings rotate once more per character.
int CalculateHash(lua_State* L)
{
    uint32_t h = 0;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
    {
        h = Rotl(h);
        switch (lua_type(L, i))
        {
        case LUA_TNIL:
            h ^= 0x65;
            break;
        case LUA_TBOOLEAN:
            h ^= lua_toboolean(L, i) ? 10u : 1u;
            break;
        case LUA_TNUMBER:
            h ^= uint32_t(lua_tonumber(L, i));
            break;
        case LUA_TSTRING:
        {
            size_t len = 0;
            const char* s = lua_tolstring(L, i, &len);
            h = HashChars(h, s, len, true);
            break;
        }
        case LUA_TTABLE:
            lua_pushstring(L, "SyncHandle");
            lua_rawget(L, i);
            if (!lua_isnil(L, -1))
                h ^= uint32_t(lua_tonumber(L, -1));
            lua_pop(L, 1);
            break;
        case LUA_TUSERDATA:
            if (const YOK::Point* p = lua_CheckPoint(L, i, false))
                h ^= uint32_t(p->x) ^ uint32_t(p->y);
            break;
        default:
            break;
        }
    }
    lua_pushnumber(L, lua_Number(int32_t(h)));
    return 1;
}

int Compress(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    std::vector<unsigned char> out;
    if (!CompressString(reinterpret_cast<const unsigned char*>(s), len, out))
        return 0;
    lua_pushlstring(L, reinterpret_cast<const char*>(out.data()), out.size());
    return 1;
}

int Decompress(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    std::vector<unsigned char> out;
    if (!DecompressString(reinterpret_cast<const unsigned char*>(s), len, out))
        return 0;
    lua_pushlstring(L, reinterpret_cast<const char*>(out.data()), out.size());
    return 1;
}

// Checks only the 8 header bytes, not whether the rest inflates; returns true or nothing.
int IsCompressed(lua_State* L)
{
    size_t len = 0;
    const char* s = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : nullptr;
    if (!s || len < sizeof(kHeader) || std::memcmp(s, kHeader, sizeof(kHeader)) != 0)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// Serialize2 and Unserialize2 are the same functions under a second name.
const luaL_Reg s_NetworkFuncs[] = {
    {"Serialize", Serialize},   {"Unserialize", Unserialize}, {"Unserialize2", Unserialize},
    {"Serialize2", Serialize},  {"SerTest", SerTest},         {nullptr, nullptr},
};

} // namespace

// Appends the encoding of the value at index. Past kSerializeMaxDepth nothing is written, so a
// table at the deepest level comes out as 11 12 with no entries.
void Helper_WriteValue(std::vector<unsigned char>& out, lua_State* L, int index, int depth)
{
    if (depth > kSerializeMaxDepth)
        return;
    // Relative indices are made absolute because lua_next pushes keys and values that would shift
    // them; pseudo-indices are left alone.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    switch (lua_type(L, index))
    {
    case LUA_TNONE:
        return;
    case LUA_TNIL:
        out.push_back(1);
        return;
    case LUA_TBOOLEAN:
        out.push_back(lua_toboolean(L, index) ? 17 : 18);
        return;
    case LUA_TNUMBER:
        WriteNumber(out, int32_t(lua_tonumber(L, index)));
        return;
    case LUA_TSTRING:
    {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        WriteString(out, s, len);
        return;
    }
    case LUA_TTABLE:
        // When the stack cannot grow, nothing at all is written for the table.
        if (!lua_checkstack(L, 4) || WriteObject(out, L, index))
            return;
        out.push_back(11);
        lua_pushnil(L);
        // lua_next leaves the key at top-1 and the value at top; only the value is popped, so the
        // key remains for the next step.
        while (lua_next(L, index) != 0)
        {
            const int top = lua_gettop(L);
            Helper_WriteValue(out, L, top - 1, depth + 1);
            Helper_WriteValue(out, L, top, depth + 1);
            lua_pop(L, 1);
        }
        out.push_back(12);
        return;
    case LUA_TUSERDATA:
        if (const YOK::Point* p = lua_CheckPoint(L, index, false))
        {
            const bool ground = p->z == YOK::kUnsetZ;
            const bool small = Small(p->x) && Small(p->y) && (ground || Small(p->z));
            // The small form needs x, y and any z all in 16 bits; one large field makes every
            // field 32-bit.
            out.push_back(ground ? (small ? 13 : 15) : (small ? 14 : 16));
            small ? Put16(out, p->x) : Put32(out, p->x);
            small ? Put16(out, p->y) : Put32(out, p->y);
            if (!ground)
                small ? Put16(out, p->z) : Put32(out, p->z);
            return;
        }
        out.push_back(1);
        return;
    // Functions, threads and other types write tag 0, which ReadValue rejects, ending Unserialize
    // there.
    default:
        out.push_back(0);
        return;
    }
}

bool Helper_ReadAndPushValue(lua_State* L, const std::vector<unsigned char>& in, size_t& pos)
{
    return ReadValue(L, in, pos, 0);
}

// Calls Network.PlayerResolve(authority) and leaves exactly one value: that result's
// Handles[handle] when the result is truthy, else nil.
void Helper_GetByAuthorityAndHandle(lua_State* L, int authority, int handle)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "PlayerResolve");
    lua_pushnumber(L, authority);
    lua_call(L, 1, 1);
    if (lua_toboolean(L, -1))
    {
        lua_getfield(L, -1, "Handles");
        lua_pushnumber(L, handle);
        lua_gettable(L, -2);
        // The stack holds Network, the player, Handles and the value; the value replaces Network,
        // then the player and Handles are popped.
        lua_replace(L, -4);
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 2);
    lua_pushnil(L);
}

void UpdateHash(const char*, const char*, ...)
{
}

// Writes the header, the 4-byte input length and a default-level zlib stream. The buffer is sized
// to compressBound, then cut to the stream's real length. Inputs longer than the 32-bit length
// field are refused.
bool CompressString(const unsigned char* data, size_t size, std::vector<unsigned char>& out)
{
    if (size > 0xFFFFFFFFu)
        return false;
    uLongf bound = compressBound(uLong(size));
    out.assign(kHeaderSize + bound, 0);
    std::memcpy(out.data(), kHeader, sizeof(kHeader));
    for (int i = 0; i < 4; ++i)
        out[8 + i] = uint8_t(uint32_t(size) >> (8 * i));
    if (compress2(out.data() + kHeaderSize, &bound, data, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    out.resize(kHeaderSize + bound);
    return true;
}

bool DecompressString(const unsigned char* data, size_t size, std::vector<unsigned char>& out)
{
    if (size < kHeaderSize || std::memcmp(data, kHeader, sizeof(kHeader)) != 0)
        return false;
    // The little-endian length in bytes 8..11, as CompressString wrote it.
    const size_t stored = size_t(data[8]) | size_t(data[9]) << 8 | size_t(data[10]) << 16 | size_t(data[11]) << 24;
    // The stored length is the peer's word: bound it before allocating.
    if (stored > kMaxDecompressedSize || stored > kMaxInflateRatio * size)
        return false;
    out.assign(stored, 0);
    uLongf got = uLongf(stored);
    // A zero-length buffer needs a valid pointer for zlib.
    unsigned char spare = 0;
    // uncompress returns an error when the stream is incomplete or would not fit in the stored
    // length.
    if (uncompress(stored ? out.data() : &spare, &got, data + kHeaderSize, uLong(size - kHeaderSize)) != Z_OK)
        return false;
    // A header that claims more than the stream holds still gives what the stream inflates to.
    out.resize(got);
    return true;
}

// Fills the global table Network with the serialiser functions and the two hashes, then pops it;
// the compression functions become globals.
void LoadLuaNetSerializeFuncs(lua_State* L)
{
    luaL_register(L, "Network", s_NetworkFuncs);
    lua_pushcfunction(L, HashString);
    lua_setfield(L, -2, "HashString");
    lua_pushcfunction(L, CalculateHash);
    lua_setfield(L, -2, "CalculateHash");
    lua_pop(L, 1);
    lua_register(L, "Compress", Compress);
    lua_register(L, "Decompress", Decompress);
    lua_register(L, "IsCompressed", IsCompressed);
}

} // namespace ZEK

/*
 * Implements helpers shared by all value types: the compact byte coding of sizes, raw equality,
 * number parsing and printing, a formatted-message builder and chunk names for error text. Numbers
 * are read and printed as 32-bit integers, and decimal input out of range is clamped.
 * luaO_pushvfstring builds its result on the Lua stack: each piece is interned and pushed, then
 * joinstrings concatenates them through the global scratch buffer into one string left at the top.
 */
#include "lobject.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ldebug.h"
#include "ldo.h"
#include "lstate.h"
#include "lstring.h"

const TValue luaO_nilobject_ = {{NULL}, LUA_TNIL};

// Encodes x as a byte eeeeexxx meaning x when e is 0, else (8+xxx)*2^(e-1), rounding up so the
// decoded value is never smaller. For 100, halving with round-up gives 50, 25, 13 with e=3, and 13
// ≥ 8 yields (4<<3)|5 = 37, which decodes to 104.
int luaO_int2fb(unsigned int x)
{
    int e = 0;
    while (x >= 16)
    {
        x = (x + 1) >> 1;
        e++;
    }
    if (x < 8)
        return cast_int(x);
    return ((e + 1) << 3) | (cast_int(x) - 8);
}

// Inverse of luaO_int2fb: codes below 8 are themselves, otherwise the low three bits plus an
// implicit 8 are shifted left by e-1.
int luaO_fb2int(int x)
{
    int e = (x >> 3) & 31;
    if (e == 0)
        return x;
    // Codes from 0xF0 up would overflow an int; clamp them instead.
    int64_t v = cast(int64_t, (x & 7) + 8) << (e - 1);
    return v > MAX_INT ? MAX_INT : cast_int(v);
}

// Floor of the base-2 logarithm by counting shifts: 8 and 9 both give 3, and 0 gives -1.
int luaO_log2(unsigned int x)
{
    int l = -1;
    while (x)
    {
        x >>= 1;
        l++;
    }
    return l;
}

// Values of different tags are never equal. Numbers, booleans and light userdata compare their
// payloads; every collectable type, strings included, compares by object pointer.
int luaO_rawequalObj(const TValue* t1, const TValue* t2)
{
    if (ttype(t1) != ttype(t2))
        return 0;
    switch (ttype(t1))
    {
        case LUA_TNIL:
            return 1;
        case LUA_TNUMBER:
            return nvalue(t1) == nvalue(t2);
        case LUA_TBOOLEAN:
            return bvalue(t1) == bvalue(t2);
        case LUA_TLIGHTUSERDATA:
            return pvalue(t1) == pvalue(t2);
        default:
            return gcvalue(t1) == gcvalue(t2);
    }
}

static int isspacechar(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns -1 for any non-hex character, which ends the digit loop in hex_prefix.
static int hexdigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Magnitudes are tracked in 64 bits and stop growing past this, so they never overflow.
static const uint64_t kMagnitudeCap = 0x100000000ull;

// Decimal conversion clamped to the 32-bit range; *end is s when no digit was read.
static int32_t decimal_prefix(const char* s, const char** end)
{
    const char* p = s;
    while (isspacechar(cast(unsigned char, *p)))
        p++;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = (*p++ == '-');
    const char* digits = p;
    uint64_t mag = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Below the cap, mag is under 2^32, so one more step stays under 2^36 and cannot wrap;
        // digits after that are consumed but ignored.
        if (mag < kMagnitudeCap)
            mag = mag * 10 + cast(uint64_t, *p - '0');
        p++;
    }
    if (p == digits)
    {
        *end = s;
        return 0;
    }
    *end = p;
    // Clamps to the int32 range: "-2147483648" and "-2147483649" both give INT32_MIN, and
    // "3000000000" gives INT32_MAX.
    if (neg)
        return mag >= 0x80000000ull ? INT32_MIN : -cast(int32_t, mag);
    return mag > 0x7FFFFFFFull ? INT32_MAX : cast(int32_t, mag);
}

// Base-16 conversion with an optional 0x prefix, giving 32 bits; out-of-range values become all ones.
static uint32_t hex_prefix(const char* s, const char** end)
{
    const char* p = s;
    while (isspacechar(cast(unsigned char, *p)))
        p++;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = (*p++ == '-');
    // A prefix counts only when a digit follows; "0x" alone reads as the digit 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexdigit(cast(unsigned char, p[2])) >= 0)
        p += 2;
    const char* digits = p;
    uint64_t mag = 0;
    int d;
    while ((d = hexdigit(cast(unsigned char, *p))) >= 0)
    {
        if (mag < kMagnitudeCap)
            mag = mag * 16 + cast(uint64_t, d);
        p++;
    }
    if (p == digits)
    {
        *end = s;
        return 0;
    }
    *end = p;
    // The range check runs before the sign is applied, so "-0x100000000" also yields 0xFFFFFFFF.
    // Otherwise a minus sign negates modulo 2^32, so "-0x1" gives 0xFFFFFFFF.
    if (mag > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return neg ? cast(uint32_t, 0u - cast(uint32_t, mag)) : cast(uint32_t, mag);
}

// Reads decimal first. A following x or X means the text is a hex literal such as "0x1F", whose
// decimal parse stopped at "0", so the whole string is reparsed from the start as hex, giving 31.
// Only whitespace may follow the digits; otherwise 0 is returned and *result is left untouched.
int luaO_str2d(const char* s, lua_Number* result)
{
    const char* endptr;
    lua_Number value = decimal_prefix(s, &endptr);
    if (endptr == s)
        return 0;
    if (*endptr == 'x' || *endptr == 'X')
    {
        value = cast(lua_Number, hex_prefix(s, &endptr));
        if (endptr == s)
            return 0;
    }
    while (isspacechar(cast(unsigned char, *endptr)))
        endptr++;
    if (*endptr != '\0')
        return 0;
    *result = value;
    return 1;
}

size_t luaO_num2dec(char* buff, lua_Number n)
{
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    // Written backwards from the end of a scratch buffer, then copied to the front.
    char text[LUAI_MAXNUMBER2STR];
    char* end = text + sizeof(text);
    char* p = end;
    // Negating in unsigned arithmetic gives the magnitude even for INT32_MIN, whose positive value
    // does not fit in an int32.
    uint32_t u = n < 0 ? 0u - cast(uint32_t, n) : cast(uint32_t, n);
    // Emits two digits per division from the pairs table, low pair first. For 1234 the loop writes
    // "34" and leaves u at 12, then the branch below writes "12".
    while (u >= 100)
    {
        const char* d = pairs + 2 * (u % 100);
        u /= 100;
        *--p = d[1];
        *--p = d[0];
    }
    if (u >= 10)
    {
        *--p = pairs[2 * u + 1];
        *--p = pairs[2 * u];
    }
    else
        *--p = cast(char, '0' + u);
    if (n < 0)
        *--p = '-';
    // The result is at most 11 characters ("-2147483648"), so buff needs LUAI_MAXNUMBER2DEC bytes;
    // no terminator is written here.
    const size_t len = cast(size_t, end - p);
    memcpy(buff, p, len);
    return len;
}

// buff must hold the digits plus the terminator.
void luaO_num2str(char* buff, lua_Number n)
{
    buff[luaO_num2dec(buff, n)] = '\0';
}

static void pushstr(lua_State* L, const char* str, size_t len)
{
    setsvalue2s(L, L->top, luaS_newlstr(L, str, len));
    incr_top(L);
}

// Joins the top n strings into one, through the shared scratch buffer.
static void joinstrings(lua_State* L, int n)
{
    size_t total = 0;
    for (int i = n; i > 0; i--)
    {
        size_t l = tsvalue(L->top - i)->len;
        // Compares against the remaining headroom instead of adding first, so the running total
        // cannot wrap.
        if (l >= MAX_SIZET - total)
            luaG_runerror(L, "string length overflow");
        total += l;
    }
    // An empty result needs no buffer, which may not exist yet.
    char* buffer = total == 0 ? NULL : luaZ_openspace(L, &G(L)->buff, total);
    size_t pos = 0;
    // Copies from the deepest slot upward, so the earliest-pushed string comes first in the
    // result.
    for (int i = n; i > 0 && buffer != NULL; i--)
    {
        size_t l = tsvalue(L->top - i)->len;
        memcpy(buffer + pos, svalue(L->top - i), l);
        pos += l;
    }
    TString* ts = luaS_newlstr(L, buffer == NULL ? "" : buffer, total);
    // The pieces stay on the stack until the joined string has been made; then the n slots
    // collapse into one slot holding it.
    L->top -= n;
    setsvalue2s(L, L->top, ts);
    L->top++;
}

// Pushes an empty string, then for each directive the literal text before it and the converted
// argument, counting every push in n; the tail after the last directive goes last and all n pieces
// are joined. For "x=%d!" with 5, the pushes are "", "x=", "5" and "!", n is 4, and the result
// "x=5!" stays on the stack top, where the returned pointer points.
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp)
{
    int n = 1;
    pushstr(L, "", 0);
    for (;;)
    {
        const char* e = strchr(fmt, '%');
        if (e == NULL)
            break;
        pushstr(L, fmt, cast(size_t, e - fmt));
        if (*(e + 1) == '\0')
        {
            // A lone percent sign at the end stays as it is.
            pushstr(L, "%", 1);
            n += 2;
            fmt = e + 1;
            break;
        }
        char buff[LUAI_MAXNUMBER2STR + 16];
        switch (*(e + 1))
        {
            case 's':
            {
                const char* s = va_arg(argp, char*);
                if (s == NULL)
                    s = "(null)";
                pushstr(L, s, strlen(s));
                break;
            }
            case 'c':
                buff[0] = cast(char, va_arg(argp, int));
                pushstr(L, buff, 1);
                break;
            case 'd':
                luaO_num2str(buff, cast_num(va_arg(argp, int)));
                pushstr(L, buff, strlen(buff));
                break;
            case 'f':
            {
                double d = va_arg(argp, double);
                lua_Number v;
                // NaN is the only value unequal to itself and maps to 0; doubles beyond the int32
                // limits clamp to those limits.
                if (d != d)
                    v = 0;
                else if (d >= 2147483647.0)
                    v = INT32_MAX;
                else if (d <= -2147483648.0)
                    v = INT32_MIN;
                else
                    v = cast_num(d);
                luaO_num2str(buff, v);
                pushstr(L, buff, strlen(buff));
                break;
            }
            case 'p':
                snprintf(buff, sizeof(buff), "%p", va_arg(argp, void*));
                pushstr(L, buff, strlen(buff));
                break;
            case '%':
                pushstr(L, "%", 1);
                break;
            // Unknown directives are kept verbatim with their percent sign and consume no
            // argument.
            default:
                buff[0] = '%';
                buff[1] = *(e + 1);
                pushstr(L, buff, 2);
                break;
        }
        n += 2;
        // Skips the percent sign and its directive letter.
        fmt = e + 2;
    }
    pushstr(L, fmt, strlen(fmt));
    n++;
    joinstrings(L, n);
    return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    const char* msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

// Builds the chunk name in out, which has bufflen bytes. A leading '=' copies the rest, truncated;
// '@' marks a file name whose tail is kept behind "..." when too long; any other source is shown
// as [string "first line..."].
void luaO_chunkid(char* out, const char* source, size_t bufflen)
{
    if (*source == '=')
    {
        strncpy(out, source + 1, bufflen);
        out[bufflen - 1] = '\0';
        return;
    }
    if (*source == '@')
    {
        source++;
        // With 60 bytes the limit is 52, so a longer name prints as "..." plus its last 52
        // characters and the terminator, 56 bytes in all.
        size_t limit = bufflen - 8; // room for "..." and the terminator
        size_t l = strlen(source);
        if (l > limit)
        {
            memcpy(out, "...", 3);
            memcpy(out + 3, source + l - limit, limit + 1);
        }
        else
            memcpy(out, source, l + 1);
        return;
    }
    // 9 bytes of prefix, 3 of ellipsis, 2 closing and 1 terminator; with 60 bytes, up to 43 source
    // characters are kept.
    size_t limit = bufflen - 17; // room for [string "..."] and the terminator
    size_t len = strcspn(source, "\n\r");
    if (len > limit)
        len = limit;
    size_t pos = 0;
    memcpy(out, "[string \"", 9);
    pos = 9;
    memcpy(out + pos, source, len);
    pos += len;
    // The ellipsis appears whenever the shown text stops short of the source's end, whether cut at
    // a newline or at the limit.
    if (source[len] != '\0')
    {
        memcpy(out + pos, "...", 3);
        pos += 3;
    }
    // Copies the closing quote, the bracket and the terminator together.
    memcpy(out + pos, "\"]", 3);
}

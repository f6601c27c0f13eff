// String library: the string table, its pattern matching and the shared string metatable.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "lauxlib.h"
#include "lframe.h"
#include "lua.h"
#include "lualib.h"

// Longest string rep may build; anything longer is refused before any work is done.
static const unsigned long long kMaxRepLength = 0x7FFFFFFFull;

// The ctype functions expect unsigned char values, so bytes above 127 are cast before use.
#define uchar(c) ((unsigned char)(c))

// Position p of a string of length len: negative counts from the end; below zero becomes 0.
static ptrdiff_t posrelat(ptrdiff_t pos, size_t len)
{
    // Example: with length 5, pos -1 gives 5 and pos -7 gives -1, which becomes 0.
    if (pos < 0)
        pos += (ptrdiff_t)len + 1;
    return pos >= 0 ? pos : 0;
}

static int str_len(lua_State* L)
{
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, (lua_Integer)l);
    return 1;
}

static int str_sub(lua_State* L)
{
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    ptrdiff_t start = posrelat(luaL_checkint(L, 2), l);
    ptrdiff_t end = posrelat(luaL_optint(L, 3, -1), l);
    // Example: "hello", 2, -2 gives start 2, end 4 and "ell"; a start past the end gives "".
    if (start < 1)
        start = 1;
    if (end > (ptrdiff_t)l)
        end = (ptrdiff_t)l;
    if (start <= end)
        lua_pushlstring(L, s + start - 1, (size_t)(end - start + 1));
    else
        lua_pushliteral(L, "");
    return 1;
}

static int str_reverse(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_buffinit(L, &b);
    // Walks from the last byte to the first.
    while (l--)
        luaL_addchar(&b, s[l]);
    luaL_pushresult(&b);
    return 1;
}

static int str_lower(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_buffinit(L, &b);
    // tolower and toupper follow the current C locale.
    for (size_t i = 0; i < l; i++)
        luaL_addchar(&b, (char)tolower(uchar(s[i])));
    luaL_pushresult(&b);
    return 1;
}

static int str_upper(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < l; i++)
        luaL_addchar(&b, (char)toupper(uchar(s[i])));
    luaL_pushresult(&b);
    return 1;
}

static int str_rep(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    int n = luaL_checkint(L, 2);
    // Length times count is checked in 64 bits before any byte is copied; a count of zero or less
    // gives an empty string.
    if (n > 0 && (unsigned long long)l * (unsigned long long)n > kMaxRepLength)
        return luaL_error(L, "resulting string too large");
    if (l == 0)
        n = 0; // nothing to repeat: a huge count must not spin
    luaL_buffinit(L, &b);
    while (n-- > 0)
        luaL_addlstring(&b, s, l);
    luaL_pushresult(&b);
    return 1;
}

static int str_byte(lua_State* L)
{
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    ptrdiff_t posi = posrelat(luaL_optint(L, 2, 1), l);
    // The end defaults to the start, so s:byte(2) returns one value.
    ptrdiff_t pose = posrelat(luaL_optint(L, 3, (int)posi), l);
    if (posi <= 0)
        posi = 1;
    if ((size_t)pose > l)
        pose = (ptrdiff_t)l;
    if (posi > pose)
        return 0;
    long long n = (long long)(pose - posi) + 1;
    // Each value takes a stack slot, so the count is capped by the frame limit minus slots in use
    // and LUA_MINSTACK; a longer slice reports "string slice too long".
    if (n > kMaxFrameValues - lua_gettop(L) - LUA_MINSTACK)
        return luaL_error(L, "string slice too long");
    luaL_checkstack(L, (int)n, "string slice too long");
    for (long long i = 0; i < n; i++)
        lua_pushinteger(L, uchar(s[posi + i - 1]));
    return (int)n;
}

static int str_char(lua_State* L)
{
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++)
    {
        int c = luaL_checkint(L, i);
        // Accepts only 0 to 255: 256 fails because uchar(256) is 0, and -1 fails because uchar(-1)
        // is 255.
        luaL_argcheck(L, uchar(c) == c, i, "invalid value");
        luaL_addchar(&b, (char)uchar(c));
    }
    luaL_pushresult(&b);
    return 1;
}

// lua_dump hands the chunk to this writer in pieces; returning 0 tells it to go on.
static int writer(lua_State* L, const void* p, size_t size, void* ud)
{
    (void)L;
    luaL_addlstring((luaL_Buffer*)ud, (const char*)p, size);
    return 0;
}

static int str_dump(lua_State* L)
{
    luaL_Buffer b;
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // lua_dump dumps the function on top, so extra arguments are dropped first.
    lua_settop(L, 1);
    luaL_buffinit(L, &b);
    if (lua_dump(L, writer, &b) != 0)
        luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// Pattern matching.

#define LUA_MAXCAPTURES 32
// Nested matcher calls allowed per match; each costs a native frame, so deep patterns fail cleanly.
#define MAXMATCHDEPTH 200

// Negative length markers: a capture still open, and a position capture "()" that records an index
// instead of text.
#define CAP_UNFINISHED (-1)
#define CAP_POSITION (-2)

#define L_ESC '%'
#define PATTERN_MAGIC "^$*+?.([%-"

// State of one match attempt, passed through every recursive step.
typedef struct MatchState
{
    const char* src_init; // subject
    const char* src_end;
    const char* p_end; // end of the pattern (patterns may hold zero bytes)
    lua_State* L;
    int level; // captures in use
    int depth; // matcher calls still allowed
    struct
    {
        const char* init;
        // Byte length, or one of the negative markers.
        ptrdiff_t len;
    } capture[LUA_MAXCAPTURES];
} MatchState;

static const char* match(MatchState* ms, const char* s, const char* p);

static int check_capture(MatchState* ms, int l)
{
    // l is the character after '%': '1' becomes index 0. Absent or still-open captures are errors.
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// Innermost capture that is still open, the one a ')' closes.
static int capture_to_close(MatchState* ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == CAP_UNFINISHED)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// End of the single-character class starting at p.
static const char* class_end(MatchState* ms, const char* p)
{
    // Examples: "%a" ends after two bytes; "[^a-z]x" ends at the "x".
    switch (*p++)
    {
        case L_ESC:
            if (p >= ms->p_end)
                luaL_error(ms->L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (p < ms->p_end && *p == '^')
                p++;
            do
            {
                // The first character of a set is taken literally, even a closing bracket.
                if (p >= ms->p_end)
                    luaL_error(ms->L, "malformed pattern (missing ']')");
                char c = *p++;
                // Inside a set, '%' skips the next byte, so "[%]]" ends at its second ']'.
                if (c == L_ESC && p < ms->p_end)
                    p++;
            } while (p >= ms->p_end || *p != ']');
            return p + 1;
        default:
            return p;
    }
}

static int match_class(int c, int cl)
{
    int res;
    // An upper-case letter negates the class: "%D" matches any byte that is not a digit.
    switch (tolower(cl))
    {
        case 'a':
            res = isalpha(c);
            break;
        case 'c':
            res = iscntrl(c);
            break;
        case 'd':
            res = isdigit(c);
            break;
        case 'l':
            res = islower(c);
            break;
        case 'p':
            res = ispunct(c);
            break;
        case 's':
            res = isspace(c);
            break;
        case 'u':
            res = isupper(c);
            break;
        case 'w':
            res = isalnum(c);
            break;
        case 'x':
            res = isxdigit(c);
            break;
        case 'z':
            res = (c == 0);
            break;
        default:
            // Any other character after '%' is literal: "%." matches only '.'.
            return cl == c;
    }
    if (isupper(cl))
        res = !res;
    return res != 0;
}

// p points at '[' and ec at the closing ']'.
static int matchbracketclass(int c, const char* p, const char* ec)
{
    int sig = 1;
    if (*(p + 1) == '^')
    {
        sig = 0;
        p++;
    }
    // A '-' makes a range only when the range's end is inside the set, so in "[a-]" it is literal.
    while (++p < ec)
    {
        if (*p == L_ESC)
        {
            p++;
            if (match_class(c, uchar(*p)))
                return sig;
        }
        else if (*(p + 1) == '-' && p + 2 < ec)
        {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p))
                return sig;
        }
        else if (uchar(*p) == c)
            return sig;
    }
    return !sig;
}

static int single_match(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // Past the end of the subject nothing matches, not even '.'.
    if (s >= ms->src_end)
        return 0;
    int c = uchar(*s);
    switch (*p)
    {
        case '.':
            return 1;
        case L_ESC:
            return match_class(c, uchar(*(p + 1)));
        case '[':
            return matchbracketclass(c, p, ep - 1);
        default:
            return uchar(*p) == c;
    }
}

static const char* matchbalance(MatchState* ms, const char* s, const char* p)
{
    // %b needs two delimiter characters after it.
    if (p + 1 >= ms->p_end)
        luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->src_end || *s != *p)
        return NULL;
    char b = *p;
    char e = *(p + 1);
    // Counts nesting: "%b()" on "(a(b))c" ends just after the second ')'.
    int cont = 1;
    while (++s < ms->src_end)
    {
        if (*s == e)
        {
            if (--cont == 0)
                return s + 1;
        }
        else if (*s == b)
            cont++;
    }
    return NULL;
}

static const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0;
    while (single_match(ms, s + i, p, ep))
        i++;
    // Longest run first, then back off one byte at a time.
    while (i >= 0)
    {
        // Each try matches the rest of the pattern after the quantifier.
        const char* res = match(ms, s + i, ep + 1);
        if (res)
            return res;
        i--;
    }
    return NULL;
}

static const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // Lazy: tries the rest of the pattern first and takes one more byte only when that fails.
    for (;;)
    {
        const char* res = match(ms, s, ep + 1);
        if (res != NULL)
            return res;
        if (single_match(ms, s, p, ep))
            s++;
        else
            return NULL;
    }
}

static const char* start_capture(MatchState* ms, const char* s, const char* p, int what)
{
    int level = ms->level;
    // If the rest fails, the capture is forgotten so backtracking sees the old count.
    if (level >= LUA_MAXCAPTURES)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    if (res == NULL)
        ms->level--;
    return res;
}

static const char* end_capture(MatchState* ms, const char* s, const char* p)
{
    int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    // Reopened on failure so another path can close it at a different place.
    if (res == NULL)
        ms->capture[l].len = CAP_UNFINISHED;
    return res;
}

static const char* match_capture(MatchState* ms, const char* s, int l)
{
    l = check_capture(ms, l);
    size_t len = (size_t)ms->capture[l].len;
    // Back-reference "%1": the subject must repeat the captured bytes at this point.
    if ((size_t)(ms->src_end - s) >= len && memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return NULL;
}

static const char* do_match(MatchState* ms, const char* s, const char* p)
{
    // Items in sequence loop here; captures and quantifiers recurse through match, so each of
    // those costs depth.
    for (;;)
    {
        if (p == ms->p_end)
            return s;
        switch (*p)
        {
            case '(':
                if (p + 1 < ms->p_end && *(p + 1) == ')')
                    return start_capture(ms, s, p + 2, CAP_POSITION);
                return start_capture(ms, s, p + 1, CAP_UNFINISHED);
            case ')':
                return end_capture(ms, s, p + 1);
            case '$':
                if (p + 1 == ms->p_end)
                    return (s == ms->src_end) ? s : NULL;
                break; // an ordinary character elsewhere
            case L_ESC:
                if (p + 1 >= ms->p_end)
                    break; // class_end reports it
                if (*(p + 1) == 'b')
                {
                    s = matchbalance(ms, s, p + 2);
                    if (s == NULL)
                        return NULL;
                    // Skips "%b" and its two delimiters.
                    p += 4;
                    continue;
                }
                if (*(p + 1) == 'f')
                {
                    p += 2;
                    if (p >= ms->p_end || *p != '[')
                        luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                    const char* ep = class_end(ms, p);
                    // Frontier "%f[set]": matches where the previous byte is outside the set and
                    // the current one inside; both ends of the subject count as byte 0.
                    int prev = (s == ms->src_init) ? 0 : uchar(*(s - 1));
                    int cur = (s < ms->src_end) ? uchar(*s) : 0;
                    if (matchbracketclass(prev, p, ep - 1) || !matchbracketclass(cur, p, ep - 1))
                        return NULL;
                    p = ep;
                    continue;
                }
                if (isdigit(uchar(*(p + 1))))
                {
                    s = match_capture(ms, s, uchar(*(p + 1)));
                    if (s == NULL)
                        return NULL;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
        }
        // A single-character class with an optional quantifier.
        const char* ep = class_end(ms, p);
        int m = single_match(ms, s, p, ep);
        if (ep < ms->p_end)
        {
            switch (*ep)
            {
                // Tries the item once, then without it.
                case '?':
                {
                    if (m)
                    {
                        const char* res = match(ms, s + 1, ep + 1);
                        if (res != NULL)
                            return res;
                    }
                    p = ep + 1;
                    continue;
                }
                case '*':
                    return max_expand(ms, s, p, ep);
                case '+':
                    // '+' is one required match followed by the greedy '*' path.
                    return m ? max_expand(ms, s + 1, p, ep) : NULL;
                case '-':
                    return min_expand(ms, s, p, ep);
                default:
                    break;
            }
        }
        if (!m)
            return NULL;
        s++;
        p = ep;
    }
}

static const char* match(MatchState* ms, const char* s, const char* p)
{
    // Counts nested calls; a raised error leaves depth lowered, so reprepstate resets it before
    // each try.
    if (ms->depth-- == 0)
        luaL_error(ms->L, "pattern too complex");
    const char* res = do_match(ms, s, p);
    ms->depth++;
    return res;
}

// Captures point into s, so they are valid only while s lives.
static void prepstate(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp)
{
    ms->L = L;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->level = 0;
    ms->depth = MAXMATCHDEPTH;
}

static void reprepstate(MatchState* ms)
{
    ms->level = 0;
    ms->depth = MAXMATCHDEPTH;
}

static const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2)
{
    // An empty needle is found at the start.
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return NULL;
    const char* last = s1 + (l1 - l2);
    for (const char* p = s1; p <= last; p++)
    {
        // memchr finds the next candidate first byte; memcmp checks the rest.
        p = (const char*)memchr(p, *s2, (size_t)(last - p) + 1);
        if (p == NULL)
            return NULL;
        if (memcmp(p + 1, s2 + 1, l2 - 1) == 0)
            return p;
    }
    return NULL;
}

static void push_onecapture(MatchState* ms, int i, const char* s, const char* e)
{
    // Index 0 with no captures yields the whole match; higher indices must exist.
    if (i >= ms->level)
    {
        if (i == 0) // no captures: the whole match
            lua_pushlstring(ms->L, s, (size_t)(e - s));
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == CAP_UNFINISHED)
        luaL_error(ms->L, "unfinished capture");
    // Position captures are 1-based: "()" at the start of the subject gives 1.
    if (l == CAP_POSITION)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->src_init + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, (size_t)l);
}

static int push_captures(MatchState* ms, const char* s, const char* e)
{
    // With no captures, match returns the whole match, while find passes s null and adds nothing
    // after its two positions.
    int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++)
        push_onecapture(ms, i, s, e);
    return nlevels;
}

static int plainpattern(const char* p, size_t l)
{
    // strchr finds the terminator when searching for a zero byte, so zero bytes are excluded
    // explicitly.
    for (size_t i = 0; i < l; i++)
        if (strchr(PATTERN_MAGIC, p[i]) != NULL && p[i] != '\0')
            return 0;
    return 1;
}

// find = 1 returns start and end positions followed by captures; find = 0 returns only the
// captures.
static int str_find_aux(lua_State* L, int find)
{
    size_t l1, l2;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    // A 0-based offset clamped to the subject.
    ptrdiff_t init = posrelat(luaL_optint(L, 3, 1), l1) - 1;
    if (init < 0)
        init = 0;
    else if ((size_t)init > l1)
        init = (ptrdiff_t)l1;
    // Plain search when argument 4 is true or the pattern has no special characters.
    if (find && (lua_toboolean(L, 4) || plainpattern(p, l2)))
    {
        const char* s2 = lmemfind(s + init, l1 - (size_t)init, p, l2);
        if (s2)
        {
            // Example: find("hello", "l") gives 3 and 3.
            lua_pushinteger(L, s2 - s + 1);
            lua_pushinteger(L, (lua_Integer)(s2 - s + l2));
            return 2;
        }
    }
    else
    {
        MatchState ms;
        // A leading '^' limits the search to the first start and is removed from the pattern.
        int anchor = (l2 > 0 && *p == '^');
        if (anchor)
        {
            p++;
            l2--;
        }
        const char* s1 = s + init;
        prepstate(&ms, L, s, l1, p, l2);
        // Tries every start up to and including the end, where an empty pattern can still match;
        // an anchored search tries once.
        do
        {
            reprepstate(&ms);
            const char* e = match(&ms, s1, p);
            if (e != NULL)
            {
                if (find)
                {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, e - s);
                    return push_captures(&ms, NULL, 0) + 2;
                }
                return push_captures(&ms, s1, e);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

static int str_find(lua_State* L)
{
    return str_find_aux(L, 1);
}

static int str_match(lua_State* L)
{
    return str_find_aux(L, 0);
}

// Each call rebuilds the match state from its upvalues and resumes where the previous call ended;
// a leading '^' is not stripped, so it matches as an ordinary character.
static int gmatch_aux(lua_State* L)
{
    MatchState ms;
    size_t ls, lp;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    prepstate(&ms, L, s, ls, p, lp);
    // The third upvalue is the offset of the next try.
    for (const char* src = s + lua_tointeger(L, lua_upvalueindex(3)); src <= ms.src_end; src++)
    {
        reprepstate(&ms);
        const char* e = match(&ms, src, p);
        if (e != NULL)
        {
            lua_Integer newstart = e - s;
            // Each empty match moves the offset one byte on, so "%a*" on "ab,c" yields "ab", "",
            // "c", "" and then the loop ends.
            if (e == src)
                newstart++; // empty match: move on by one byte
            lua_pushinteger(L, newstart);
            lua_replace(L, lua_upvalueindex(3));
            return push_captures(&ms, src, e);
        }
    }
    return 0;
}

static int gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    // Initial offset 0, the third upvalue of the iterator.
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatch_aux, 3);
    return 1;
}

static int gfind_nodef(lua_State* L)
{
    return luaL_error(L, "'string.gfind' was renamed to 'string.gmatch'");
}

static void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    size_t l;
    // The replacement template is argument 3, converted if it is a number.
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++)
    {
        if (news[i] != L_ESC)
        {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;
        // "%0" inserts the whole match and "%1" to "%9" the captures; any other escaped byte is
        // itself, so "%%" gives '%'.
        if (i == l)
            luaL_addchar(b, L_ESC); // a trailing percent sign stands for itself
        else if (!isdigit(uchar(news[i])))
            luaL_addchar(b, news[i]);
        else if (news[i] == '0')
            luaL_addlstring(b, s, (size_t)(e - s));
        else
        {
            push_onecapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

// Strings and numbers are expanded as templates; a function's result or a table's value is the
// replacement.
static void add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* L = ms->L;
    switch (lua_type(L, 3))
    {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            add_s(ms, b, s, e);
            return;
        case LUA_TFUNCTION:
        {
            lua_pushvalue(L, 3);
            int n = push_captures(ms, s, e);
            // The function receives every capture, or the whole match when there are none.
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            // A table is indexed by the first capture, or by the whole match when there are none.
            push_onecapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            luaL_argerror(L, 3, "string/function/table expected");
            return;
    }
    // A false or nil result keeps the original match text.
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        lua_pushlstring(L, s, (size_t)(e - s)); // keep the original text
    }
    else if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
}

static int str_gsub(lua_State* L)
{
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    // By default enough for a match at every position, the end included.
    int max_s = luaL_optint(L, 4, (int)(srcl + 1));
    int anchor = (lp > 0 && *p == '^');
    if (anchor)
    {
        p++;
        lp--;
    }
    int n = 0;
    MatchState ms;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    prepstate(&ms, L, src, srcl, p, lp);
    while (n < max_s)
    {
        reprepstate(&ms);
        const char* e = match(&ms, src, p);
        if (e)
        {
            n++;
            add_value(&ms, &b, src, e);
        }
        // A non-empty match skips its text; otherwise one byte is copied so the search always
        // advances. Example: gsub("abc", "", "-") gives "-a-b-c-" and 4.
        if (e && e > src)
            src = e;
        else if (src < ms.src_end)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor)
            break;
    }
    // Copies the text after the last match or try.
    luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// string.format.

#define FMT_FLAGS "-+ #0"
// Room for '%', five flags, two width digits, '.', two precision digits, a two-letter length
// modifier, the conversion and the terminator: 15 bytes at most.
#define MAX_FORMAT 20
// Output room per item; snprintf cuts anything longer.
#define MAX_ITEM 512

// %q escapes quotes, backslashes and newlines with a backslash, writes '\r' as "\r" and zero bytes
// as "\000".
static void addquoted(lua_State* L, luaL_Buffer* b, int arg)
{
    size_t l;
    const char* s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    while (l--)
    {
        switch (*s)
        {
            case '"':
            case '\\':
            case '\n':
                luaL_addchar(b, '\\');
                luaL_addchar(b, *s);
                break;
            case '\r':
                luaL_addlstring(b, "\\r", 2);
                break;
            case '\0':
                luaL_addlstring(b, "\\000", 4);
                break;
            default:
                luaL_addchar(b, *s);
                break;
        }
        s++;
    }
    luaL_addchar(b, '"');
}

// Copies one conversion's flags, width and precision into form (after its '%'); returns the conversion.
static const char* scanformat(lua_State* L, const char* strfrmt, char* form)
{
    const char* p = strfrmt;
    while (*p != '\0' && strchr(FMT_FLAGS, *p) != NULL)
        p++;
    // sizeof(FMT_FLAGS) is 6, five flags and the terminator, so six or more flag characters are
    // refused.
    if ((size_t)(p - strfrmt) >= sizeof(FMT_FLAGS))
        luaL_error(L, "invalid format (repeated flags)");
    if (isdigit(uchar(*p)))
        p++;
    if (isdigit(uchar(*p)))
        p++;
    if (*p == '.')
    {
        p++;
        if (isdigit(uchar(*p)))
            p++;
        if (isdigit(uchar(*p)))
            p++;
    }
    // Width and precision take at most two digits each, so "%100d" fails here.
    if (isdigit(uchar(*p)))
        luaL_error(L, "invalid format (width or precision too long)");
    *(form++) = '%';
    memcpy(form, strfrmt, (size_t)(p - strfrmt));
    form += p - strfrmt;
    *form = '\0';
    return p;
}

// Inserts a length modifier before the conversion character at the end of form.
static void addlenmod(char* form, const char* lenmod, char conv)
{
    // Example: form "%5" with "ll" and 'd' becomes "%5lld".
    size_t l = strlen(form);
    size_t lm = strlen(lenmod);
    memcpy(form + l, lenmod, lm);
    form[l + lm] = conv;
    form[l + lm + 1] = '\0';
}

static int str_format(lua_State* L)
{
    int arg = 1;
    size_t sfl;
    const char* strfrmt = luaL_checklstring(L, arg, &sfl);
    const char* strfrmt_end = strfrmt + sfl;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmt_end)
    {
        if (*strfrmt != '%')
        {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        // "%%" gives one '%' and uses no argument.
        if (*++strfrmt == '%')
        {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        char form[MAX_FORMAT];
        char buff[MAX_ITEM];
        // Each conversion takes the next argument; argument 1 is the format itself.
        arg++;
        strfrmt = scanformat(L, strfrmt, form);
        char conv = *strfrmt++;
        if (conv == '\0')
            return luaL_error(L, "invalid option '%%' to 'format'"); // the string ended inside a conversion
        buff[0] = '\0';
        switch (conv)
        {
            case 'c':
            {
                addlenmod(form, "", conv);
                snprintf(buff, sizeof(buff), form, (int)luaL_checknumber(L, arg));
                break;
            }
            case 'd':
            case 'i':
            {
                // The number is truncated toward zero to a long long before printing.
                addlenmod(form, "ll", conv);
                snprintf(buff, sizeof(buff), form, (long long)luaL_checknumber(L, arg));
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            {
                // Widened with its sign, then printed as an unsigned 64-bit value.
                addlenmod(form, "ll", conv);
                // Negative values keep their 64-bit pattern: -1 with "%x" prints ffffffffffffffff.
                long long v = (long long)luaL_checknumber(L, arg);
                snprintf(buff, sizeof(buff), form, (unsigned long long)v);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
            {
                addlenmod(form, "", conv);
                snprintf(buff, sizeof(buff), form, (double)luaL_checknumber(L, arg));
                break;
            }
            case 'q':
                addquoted(L, &b, arg);
                continue;
            case 's':
            {
                size_t l;
                const char* s = luaL_checklstring(L, arg, &l);
                // A string of 100 or more bytes without a precision is added whole, with flags and
                // width ignored.
                if (strchr(form, '.') == NULL && l >= 100)
                {
                    // Too long to format and no precision to cut it: keep the whole string.
                    lua_pushvalue(L, arg);
                    luaL_addvalue(&b);
                    continue;
                }
                addlenmod(form, "", conv);
                snprintf(buff, sizeof(buff), form, s);
                break;
            }
            default:
                return luaL_error(L, "invalid option '%%%c' to 'format'", conv);
        }
        luaL_addlstring(&b, buff, strlen(buff));
    }
    luaL_pushresult(&b);
    return 1;
}

static const luaL_Reg strlib[] = {
    {"byte", str_byte},       {"char", str_char},     {"dump", str_dump},   {"find", str_find},
    {"format", str_format},   {"gfind", gfind_nodef}, {"gmatch", gmatch},   {"gsub", str_gsub},
    {"len", str_len},         {"lower", str_lower},   {"match", str_match}, {"rep", str_rep},
    {"reverse", str_reverse}, {"sub", str_sub},       {"upper", str_upper}, {NULL, NULL}};

// One metatable for all strings, indexing the string table, so that s:len() works.
static void createmetatable(lua_State* L)
{
    lua_createtable(L, 0, 1);
    // With the string table at -2, the new metatable is given to "", and so to every string, then
    // receives __index = string table before it is popped.
    lua_pushliteral(L, "");
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

// Leaves the string table as the result; the shared string metatable refers to it.
int luaopen_string(lua_State* L)
{
    luaL_register(L, LUA_STRLIBNAME, strlib);
    createmetatable(L);
    return 1;
}

#undef uchar
#undef LUA_MAXCAPTURES
#undef MAXMATCHDEPTH
#undef CAP_UNFINISHED
#undef CAP_POSITION
#undef L_ESC
#undef PATTERN_MAGIC
#undef FMT_FLAGS
#undef MAX_FORMAT
#undef MAX_ITEM

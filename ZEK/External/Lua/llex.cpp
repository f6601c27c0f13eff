/*
 * Turns a character stream into tokens for the parser. luaX_setinput binds a ZIO and reads the
 * first character into ls->current. Each luaX_next then fills ls->t, either by taking the token
 * stored by luaX_lookahead or by running llex. llex dispatches on that one character of lookahead
 * and collects the text of names, numbers and strings in ls->buff through save. Reserved words are
 * found only after luaX_init has marked their interned strings with a 1-based index, and
 * luaX_newstring anchors strings in ls->fs, so ls->fs must be set before a name or string is
 * lexed.
 */
#include "llex.h"

#include <ctype.h>
#include <string.h>

#include "ldo.h"
#include "lparser.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"

#define next(ls) (ls->current = zgetc(ls->z))
#define currIsNewline(ls) (ls->current == '\n' || ls->current == '\r')

// Display texts, in token order from FIRST_RESERVED.
static const char* const luaX_tokens[] = {
    "and",   "break", "do",  "else", "elseif", "end",      "false",  "for",      "function", "if",    "in",
    "local", "nil",   "not", "or",   "repeat", "return",   "then",   "true",     "until",    "while", "..",
    "...",   "==",    ">=",  "<=",   "~=",     "<number>", "<name>", "<string>", "<eof>",    NULL};

// When the buffer is full its size doubles, e.g. 32 to 64; if doubling would pass MAX_SIZET the
// token is reported as too long.
static void save(LexState* ls, int c)
{
    Mbuffer* b = ls->buff;
    if (b->n + 1 > b->buffsize)
    {
        if (b->buffsize >= MAX_SIZET / 2)
            luaX_lexerror(ls, "lexical element too long", 0);
        size_t newsize = b->buffsize * 2;
        luaZ_resizebuffer(ls->L, b, newsize);
    }
    b->buffer[b->n++] = cast(char, c);
}

#define save_and_next(ls) (save(ls, ls->current), next(ls))

// luaS_fix keeps the reserved-word strings from being collected, so the marks stay valid for the
// life of the state.
void luaX_init(lua_State* L)
{
    for (int i = 0; i < NUM_RESERVED; i++)
    {
        TString* ts = luaS_new(L, luaX_tokens[i]);
        luaS_fix(ts);
        ts->tsv.reserved = cast_byte(i + 1); // reserved-word index, 1-based
    }
}

const char* luaX_token2str(LexState* ls, int token)
{
    // Single-character tokens print as themselves, control characters as their code; token 10
    // gives "char(10)". The text is pushed on the Lua stack.
    if (token < FIRST_RESERVED)
    {
        lua_assert(token == cast(unsigned char, token));
        return iscntrl(token) ? luaO_pushfstring(ls->L, "char(%d)", token)
                              : luaO_pushfstring(ls->L, "%c", token);
    }
    return luaX_tokens[token - FIRST_RESERVED];
}

// Names, strings and numbers show their actual text: the buffer is NUL-terminated and returned.
static const char* txtToken(LexState* ls, int token)
{
    switch (token)
    {
        case TK_NAME:
        case TK_STRING:
        case TK_NUMBER:
            save(ls, '\0');
            return luaZ_buffer(ls->buff);
        default:
            return luaX_token2str(ls, token);
    }
}

// Builds "chunk:line: msg", adds " near 'token'" when a token is given, then throws; it never
// returns.
void luaX_lexerror(LexState* ls, const char* msg, int token)
{
    char buff[LEX_IDSIZE];
    luaO_chunkid(buff, getstr(ls->source), LEX_IDSIZE);
    msg = luaO_pushfstring(ls->L, "%s:%d: %s", buff, ls->linenumber, msg);
    if (token)
        luaO_pushfstring(ls->L, "%s near '%s'", msg, txtToken(ls, token));
    luaD_throw(ls->L, LUA_ERRSYNTAX);
}

void luaX_syntaxerror(LexState* ls, const char* msg)
{
    luaX_lexerror(ls, msg, ls->t.token);
}

TString* luaX_newstring(LexState* ls, const char* str, size_t l)
{
    lua_State* L = ls->L;
    TString* ts = luaS_newlstr(L, str, l);
    TValue* o = luaH_setstr(L, ls->fs->h, ts); // anchors the string while the function compiles
    // A nil slot means the string is new, so true is stored to keep the key; existing entries are
    // left as they are.
    if (ttisnil(o))
        setbvalue(o, 1);
    return ts;
}

static void inclinenumber(LexState* ls)
{
    int old = ls->current;
    lua_assert(currIsNewline(ls));
    next(ls);
    if (currIsNewline(ls) && ls->current != old)
        next(ls); // "\r\n" and "\n\r" are one line break
    if (++ls->linenumber >= MAX_INT)
        luaX_syntaxerror(ls, "chunk has too many lines");
}

// A lookahead token of TK_EOS means none is stored.
void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source)
{
    ls->L = L;
    ls->lookahead.token = TK_EOS;
    ls->z = z;
    ls->fs = NULL;
    ls->linenumber = 1;
    ls->lastline = 1;
    ls->source = source;
    luaZ_resizebuffer(ls->L, ls->buff, LUA_MINBUFFER);
    next(ls);
}

static int check_next(LexState* ls, const char* set)
{
    // The '\0' test is needed because strchr would match the set's terminator.
    if (ls->current == '\0' || ls->current == EOZ || !strchr(set, ls->current))
        return 0;
    save_and_next(ls);
    return 1;
}

// Collects digits and dots, an optional exponent with sign, then any letters, digits or
// underscores, so the whole word reaches luaO_str2d, which rejects it if it does not convert.
static void read_numeral(LexState* ls, SemInfo* seminfo)
{
    lua_assert(isdigit(ls->current));
    do
    {
        save_and_next(ls);
    } while (isdigit(ls->current) || ls->current == '.');
    if (check_next(ls, "Ee"))
        check_next(ls, "+-");
    while (isalnum(ls->current) || ls->current == '_')
        save_and_next(ls);
    save(ls, '\0');
    if (!luaO_str2d(luaZ_buffer(ls->buff), &seminfo->r))
        luaX_lexerror(ls, "malformed number", TK_NUMBER);
}

// Level of a long bracket, or -(count + 1) when the bracket character does not repeat.
static int skip_sep(LexState* ls)
{
    int count = 0;
    int s = ls->current;
    lua_assert(s == '[' || s == ']');
    save_and_next(ls);
    while (ls->current == '=')
    {
        save_and_next(ls);
        count++;
    }
    // "[==[" gives 2 and "[" followed by any other character gives -1; "[=x" gives -2.
    return (ls->current == s) ? count : (-count) - 1;
}

static void read_long_string(LexState* ls, SemInfo* seminfo, int sep)
{
    save_and_next(ls); // second bracket
    if (currIsNewline(ls))
        inclinenumber(ls); // a line break right after the opening is not part of the text
    for (;;)
    {
        switch (ls->current)
        {
            case EOZ:
                // No break is needed because luaX_lexerror throws.
                luaX_lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
            case '[':
                if (skip_sep(ls) == sep)
                {
                    save_and_next(ls);
                    // At level 0 a nested "[[" is an error; at higher levels an opening bracket of
                    // the same level is kept as text.
                    if (sep == 0)
                        luaX_lexerror(ls, "nesting of [[...]] is deprecated", '[');
                }
                break;
            case ']':
                if (skip_sep(ls) == sep)
                {
                    save_and_next(ls);
                    goto endloop;
                }
                break;
            case '\n':
            case '\r':
                // Any line break is stored as '\n', and inclinenumber counts "\r\n" once.
                save(ls, '\n');
                inclinenumber(ls);
                if (!seminfo)
                    luaZ_resetbuffer(ls->buff); // comments need no memory
                break;
            default:
                if (seminfo)
                    save_and_next(ls);
                else
                    next(ls);
        }
    }
endloop:
    if (seminfo)
    {
        // The brackets are in the buffer, so 2+sep characters are cut from each end; "[==[hi]==]"
        // has sep 2, skip 4, and gives "hi".
        size_t skip = cast(size_t, 2 + sep);
        seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + skip, luaZ_bufflen(ls->buff) - 2 * skip);
    }
}

// Reads up to the matching quote, turning escapes into their characters; a raw line break or end
// of input is an error.
static void read_string(LexState* ls, int del, SemInfo* seminfo)
{
    save_and_next(ls); // keep the opening quote for error messages
    while (ls->current != del)
    {
        switch (ls->current)
        {
            case EOZ:
                luaX_lexerror(ls, "unfinished string", TK_EOS);
            case '\n':
            case '\r':
                luaX_lexerror(ls, "unfinished string", TK_STRING);
            case '\\':
            {
                int c;
                next(ls); // the backslash is not stored
                switch (ls->current)
                {
                    case 'a':
                        c = '\a';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'v':
                        c = '\v';
                        break;
                    case '\n':
                    case '\r':
                        // A backslash before a line break stores one newline and counts the line.
                        save(ls, '\n');
                        inclinenumber(ls);
                        continue;
                    case EOZ:
                        continue; // reported as an unfinished string on the next round
                    default:
                        if (!isdigit(ls->current))
                            save_and_next(ls); // any other character stands for itself
                        else
                        {
                            // A decimal escape takes up to three digits, so "\1234" reads 123 and
                            // leaves '4' as a plain character.
                            int i = 0;
                            c = 0;
                            do
                            {
                                c = 10 * c + (ls->current - '0');
                                next(ls);
                            } while (++i < 3 && isdigit(ls->current));
                            // For example "\999" exceeds UCHAR_MAX and is rejected.
                            if (c > UCHAR_MAX)
                                luaX_lexerror(ls, "escape sequence too large", TK_STRING);
                            save(ls, c);
                        }
                        continue;
                }
                save(ls, c);
                next(ls);
                continue;
            }
            default:
                save_and_next(ls);
        }
    }
    save_and_next(ls); // closing quote
    // One quote is cut from each end of the buffered text.
    seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + 1, luaZ_bufflen(ls->buff) - 2);
}

// Returns the next token code, skipping whitespace and comments; names, strings and numbers also
// fill seminfo. The buffer is reset so each token starts empty.
static int llex(LexState* ls, SemInfo* seminfo)
{
    luaZ_resetbuffer(ls->buff);
    for (;;)
    {
        switch (ls->current)
        {
            case '\n':
            case '\r':
                inclinenumber(ls);
                continue;
            case '-':
            {
                next(ls);
                if (ls->current != '-')
                    return '-';
                // After "--", a valid long bracket opens a long comment; anything else is a
                // comment to the end of the line.
                next(ls);
                if (ls->current == '[')
                {
                    int sep = skip_sep(ls);
                    // skip_sep saved the bracket characters, which a comment must not keep.
                    luaZ_resetbuffer(ls->buff);
                    if (sep >= 0)
                    {
                        read_long_string(ls, NULL, sep);
                        luaZ_resetbuffer(ls->buff);
                        continue;
                    }
                }
                while (!currIsNewline(ls) && ls->current != EOZ)
                    next(ls);
                continue;
            }
            case '[':
            {
                int sep = skip_sep(ls);
                if (sep >= 0)
                {
                    read_long_string(ls, seminfo, sep);
                    return TK_STRING;
                }
                // -1 is a lone '['; a bracket with '=' signs but no second '[' is an error.
                if (sep == -1)
                    return '[';
                luaX_lexerror(ls, "invalid long string delimiter", TK_STRING);
            }
            case '=':
                next(ls);
                if (ls->current != '=')
                    return '=';
                next(ls);
                return TK_EQ;
            case '<':
                next(ls);
                if (ls->current != '=')
                    return '<';
                next(ls);
                return TK_LE;
            case '>':
                next(ls);
                if (ls->current != '=')
                    return '>';
                next(ls);
                return TK_GE;
            case '~':
                next(ls);
                if (ls->current != '=')
                    return '~';
                next(ls);
                return TK_NE;
            case '"':
            case '\'':
                read_string(ls, ls->current, seminfo);
                return TK_STRING;
            case '.':
                // The dot is saved because it may start a number such as ".5".
                save_and_next(ls);
                if (check_next(ls, "."))
                {
                    if (check_next(ls, "."))
                        return TK_DOTS;
                    return TK_CONCAT;
                }
                if (!isdigit(ls->current))
                    return '.';
                read_numeral(ls, seminfo);
                return TK_NUMBER;
            case EOZ:
                return TK_EOS;
            default:
                if (isspace(ls->current))
                {
                    lua_assert(!currIsNewline(ls));
                    next(ls);
                    continue;
                }
                if (isdigit(ls->current))
                {
                    read_numeral(ls, seminfo);
                    return TK_NUMBER;
                }
                if (isalpha(ls->current) || ls->current == '_')
                {
                    do
                    {
                        save_and_next(ls);
                    } while (isalnum(ls->current) || ls->current == '_');
                    TString* ts = luaX_newstring(ls, luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff));
                    // The 1-based mark from luaX_init turns back into the token code.
                    if (ts->tsv.reserved > 0)
                        return ts->tsv.reserved - 1 + FIRST_RESERVED;
                    seminfo->ts = ts;
                    return TK_NAME;
                }
                {
                    int c = ls->current; // a single-character token
                    next(ls);
                    return c;
                }
        }
    }
}

void luaX_next(LexState* ls)
{
    // lastline keeps the line where the previous token ended, before the next token is read.
    ls->lastline = ls->linenumber;
    if (ls->lookahead.token != TK_EOS)
    {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    }
    else
        ls->t.token = llex(ls, &ls->t.seminfo);
}

void luaX_lookahead(LexState* ls)
{
    // Only one token of lookahead is held, so the slot must be empty.
    lua_assert(ls->lookahead.token == TK_EOS);
    ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
}

#undef next
#undef currIsNewline
#undef save_and_next

// Lexer: turns the characters of a chunk into tokens.
#pragma once

#include "lobject.h"
#include "lzio.h"

#define FIRST_RESERVED 257

// Token codes from 257 up; single characters are their own codes.
enum RESERVED
{
    TK_AND = FIRST_RESERVED,
    TK_BREAK,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FALSE,
    TK_FOR,
    TK_FUNCTION,
    TK_IF,
    TK_IN,
    TK_LOCAL,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_TRUE,
    TK_UNTIL,
    TK_WHILE,
    TK_CONCAT,
    TK_DOTS,
    TK_EQ,
    TK_GE,
    TK_LE,
    TK_NE,
    TK_NUMBER,
    TK_NAME,
    TK_STRING,
    TK_EOS
};

#define NUM_RESERVED (cast(int, TK_WHILE - FIRST_RESERVED + 1))

// Buffer size for chunk identifiers in syntax errors.
#define LEX_IDSIZE 80

union SemInfo
{
    lua_Number r;
    TString* ts;
};

struct Token
{
    int token;
    SemInfo seminfo;
};

struct FuncState;

struct LexState
{
    int current;     // character not yet consumed, or EOZ
    int linenumber;  // lines read so far
    int lastline;    // line of the last token consumed
    Token t;         // current token
    Token lookahead; // TK_EOS when none is held
    FuncState* fs;
    lua_State* L;
    ZIO* z;
    Mbuffer* buff; // characters of the token being read
    TString* source;
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source);
TString* luaX_newstring(LexState* ls, const char* str, size_t l);
void luaX_next(LexState* ls);
void luaX_lookahead(LexState* ls);
[[noreturn]] void luaX_lexerror(LexState* ls, const char* msg, int token);
[[noreturn]] void luaX_syntaxerror(LexState* ls, const char* s);
const char* luaX_token2str(LexState* ls, int token);

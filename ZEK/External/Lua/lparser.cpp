/*
 * Recursive-descent parser that reads tokens from the lexer and emits bytecode through the luaK_
 * calls while it parses, building one Proto per function. Each function being compiled has a
 * FuncState, chained through prev to the enclosing one, and ls->fs points at the innermost;
 * open_func and close_func must pair. A stack of BlockCnt records, headed by fs->bl, tracks active
 * locals, pending break jumps and captured locals, so that leaveblock can close upvalues and patch
 * breaks. Expressions are parsed into expdesc descriptors that stay unplaced until a caller needs
 * a register or constant. Names resolve to a local, then to an upvalue through the enclosing
 * functions, or else to a global.
 */
#include "lparser.h"

#include <string.h>

#include "lcode.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "llex.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lvm.h"

// Calls and "..." are the only expression kinds whose result count is open, so callers can still
// widen or narrow them.
#define hasmultret(k) ((k) == VCALL || (k) == VVARARG)
// actvar maps the i-th active local, which is also its register, to its debug record in
// f->locvars; that array also keeps records of locals whose scope has ended.
#define getlocvar(fs, i) ((fs)->f->locvars[(fs)->actvar[i]])

// Items of one table constructor's list part.
#define MAXLISTITEMS MAXARG_Bx

// Expands to a bare if statement, so it has to be written as a complete statement of its own.
#define luaY_checklimit(fs, v, l, m)                                                                         \
    if ((v) > (l))                                                                                           \
    errorlimit(fs, l, m)

// One per open block.
struct BlockCnt
{
    // Enclosing block of the same function, or NULL for the outermost one.
    BlockCnt* previous;
    // Pending jump list; leaveblock patches it to the instruction after the block.
    int breaklist;       // jumps out of the block
    lu_byte nactvar;     // active locals at the block's start
    // Set by markupval; leaveblock then emits OP_CLOSE from nactvar up.
    lu_byte upval;       // a local of the block is captured
    lu_byte isbreakable; // the block is a loop
};

static void chunk(LexState* ls);
static void expr(LexState* ls, expdesc* v);

// Names and strings are the only tokens that carry a TString. Re-interning the string through
// luaX_newstring ties it to whatever function is now current.
static void anchor_token(LexState* ls)
{
    if (ls->t.token == TK_NAME || ls->t.token == TK_STRING)
    {
        TString* ts = ls->t.seminfo.ts;
        luaX_newstring(ls, getstr(ts), ts->tsv.len);
    }
}

// Never returns, because the syntax error is raised.
[[noreturn]] static void error_expected(LexState* ls, int token)
{
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "'%s' expected", luaX_token2str(ls, token)));
}

// A linedefined of 0 marks the main chunk, since body is the only place that sets it.
[[noreturn]] static void errorlimit(FuncState* fs, int limit, const char* what)
{
    const char* msg = (fs->f->linedefined == 0)
                          ? luaO_pushfstring(fs->L, "main function has more than %d %s", limit, what)
                          : luaO_pushfstring(fs->L, "function at line %d has more than %d %s",
                                             fs->f->linedefined, limit, what);
    luaX_lexerror(fs->ls, msg, 0);
}

// Consumes the token only when it matches, and reports 1 or 0.
static int testnext(LexState* ls, int c)
{
    if (ls->t.token == c)
    {
        luaX_next(ls);
        return 1;
    }
    return 0;
}

// Checks the token without consuming it.
static void check(LexState* ls, int c)
{
    if (ls->t.token != c)
        error_expected(ls, c);
}

static void checknext(LexState* ls, int c)
{
    check(ls, c);
    luaX_next(ls);
}

#define check_condition(ls, c, msg)                                                                          \
    {                                                                                                        \
        if (!(c))                                                                                            \
            luaX_syntaxerror(ls, msg);                                                                       \
    }

static void check_match(LexState* ls, int what, int who, int where)
{
    if (!testnext(ls, what))
    {
        if (where == ls->linenumber)
            error_expected(ls, what);
        luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "'%s' expected (to close '%s' at line %d)",
                                              luaX_token2str(ls, what), luaX_token2str(ls, who), where));
    }
}

// Returns the name's string and advances past it.
static TString* str_checkname(LexState* ls)
{
    check(ls, TK_NAME);
    TString* ts = ls->t.seminfo.ts;
    luaX_next(ls);
    return ts;
}

// f and t are the true and false jump lists, empty as NO_JUMP; what info holds depends on k
// (register, constant index or instruction pc).
static void init_exp(expdesc* e, expkind k, int i)
{
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->info = i;
    e->aux = 0;
    e->nval = 0;
}

// Adds s to the constant table; the expression becomes VK with that constant's index.
static void codestring(LexState* ls, expdesc* e, TString* s)
{
    init_exp(e, VK, luaK_stringK(ls->fs, s));
}

static void checkname(LexState* ls, expdesc* e)
{
    codestring(ls, e, str_checkname(ls));
}

// Appends a debug record for one local and returns its index. Newly grown slots are set to NULL so
// that every slot up to sizelocvars holds either a name or NULL. startpc and endpc are filled in
// later by adjustlocalvars and removevars. The barrier is needed because the proto may already
// have been marked by the collector.
static int registerlocalvar(LexState* ls, TString* varname)
{
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int oldsize = f->sizelocvars;
    luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, LocVar, SHRT_MAX,
                    "too many local variables");
    while (oldsize < f->sizelocvars)
        f->locvars[oldsize++].varname = NULL;
    f->locvars[fs->nlocvars].varname = varname;
    f->locvars[fs->nlocvars].startpc = 0;
    f->locvars[fs->nlocvars].endpc = 0;
    luaC_objbarrier(ls->L, f, varname);
    return fs->nlocvars++;
}

// Declares a local without bringing it into scope. n is its offset above nactvar, so several names
// of one statement can be declared before any of them is visible; adjustlocalvars activates them.
static void new_localvar(LexState* ls, TString* name, int n)
{
    FuncState* fs = ls->fs;
    luaY_checklimit(fs, fs->nactvar + n + 1, LUAI_MAXVARS, "local variables");
    fs->actvar[fs->nactvar + n] = cast(unsigned short, registerlocalvar(ls, name));
}

// Pasting "" onto v accepts only a string literal; sizeof minus 1 drops the terminator, so "self"
// gives length 4.
#define new_localvarliteral(ls, v, n)                                                                        \
    new_localvar(ls, luaX_newstring(ls, "" v, (sizeof(v) / sizeof(char)) - 1), n)

// Stamps the newly active locals with the current pc, so their debug scope starts after the code
// that set them.
static void adjustlocalvars(LexState* ls, int nvars)
{
    FuncState* fs = ls->fs;
    fs->nactvar = cast_byte(fs->nactvar + nvars);
    for (; nvars; nvars--)
        getlocvar(fs, fs->nactvar - nvars).startpc = fs->pc;
}

// Pops active locals down to tolevel and records where each one's scope ends.
static void removevars(LexState* ls, int tolevel)
{
    FuncState* fs = ls->fs;
    while (fs->nactvar > tolevel)
        getlocvar(fs, --fs->nactvar).endpc = fs->pc;
}

// An upvalue is reused when it has the same kind and index: VLOCAL with a register, or VUPVAL with
// an index, both relative to the enclosing function. Otherwise a new one is appended. fs->upvalues
// keeps that pair so that pushclosure can emit the matching MOVE or GETUPVAL. The pair is stored
// in bytes, which register and upvalue indexes fit.
static int indexupvalue(FuncState* fs, TString* name, expdesc* v)
{
    Proto* f = fs->f;
    for (int i = 0; i < f->nups; i++)
    {
        if (fs->upvalues[i].k == v->k && fs->upvalues[i].info == v->info)
        {
            lua_assert(f->upvalues[i] == name);
            return i;
        }
    }
    luaY_checklimit(fs, f->nups + 1, LUAI_MAXUPVALUES, "upvalues");
    int oldsize = f->sizeupvalues;
    luaM_growvector(fs->L, f->upvalues, f->nups, f->sizeupvalues, TString*, MAX_INT, "");
    while (oldsize < f->sizeupvalues)
        f->upvalues[oldsize++] = NULL;
    f->upvalues[f->nups] = name;
    luaC_objbarrier(fs->L, f, name);
    lua_assert(v->k == VLOCAL || v->k == VUPVAL);
    fs->upvalues[f->nups].k = cast_byte(v->k);
    fs->upvalues[f->nups].info = cast_byte(v->info);
    return f->nups++;
}

// Scans from the innermost active local outward, so a shadowing local wins. Comparing pointers is
// enough because equal names are interned as one string.
static int searchvar(FuncState* fs, TString* n)
{
    for (int i = fs->nactvar - 1; i >= 0; i--)
    {
        if (n == getlocvar(fs, i).varname)
            return i;
    }
    return -1;
}

// Flags the block that declared the local at this level, so that it closes its upvalues.
static void markupval(FuncState* fs, int level)
{
    // Walks outward to the first block that started at or below this level, which is the block
    // that declared the local. If no block qualifies, the local lives at function level and no
    // block is flagged.
    BlockCnt* bl = fs->bl;
    while (bl && bl->nactvar > level)
        bl = bl->previous;
    if (bl)
        bl->upval = 1;
}

// base is 1 in the function where the name is used and 0 in the enclosing ones, so a local found
// further out is marked as captured. Reaching a NULL fs means that no function declares the name,
// so it is a global. Otherwise var describes the name relative to fs->prev, and indexupvalue turns
// it into an upvalue of fs. For example, a local of f used inside g, which sits inside h inside f,
// becomes an upvalue of h and then an upvalue of g.
static expkind singlevaraux(FuncState* fs, TString* n, expdesc* var, int base)
{
    if (fs == NULL)
    {
        init_exp(var, VGLOBAL, NO_REG);
        return VGLOBAL;
    }
    int v = searchvar(fs, n);
    if (v >= 0)
    {
        init_exp(var, VLOCAL, v);
        if (!base)
            markupval(fs, v); // captured by an inner function
        return VLOCAL;
    }
    if (singlevaraux(fs->prev, n, var, 0) == VGLOBAL)
        return VGLOBAL;
    var->info = indexupvalue(fs, n, var);
    var->k = VUPVAL;
    return VUPVAL;
}

// For a global, info is replaced by the constant index of its name.
static void singlevar(LexState* ls, expdesc* var)
{
    TString* varname = str_checkname(ls);
    FuncState* fs = ls->fs;
    if (singlevaraux(fs, varname, var, 1) == VGLOBAL)
        var->info = luaK_stringK(fs, varname);
}

// Balances nvars targets against nexps values. For "local a,b,c = f()", extra is 3-1+1 = 3, so the
// call returns 3 values and 2 more registers are reserved beyond its own. For "local a,b,c = 1",
// the 1 goes to the next register and two registers get nil. For "local a = 1, f()", extra is
// 1-2+1 = 0, so the call returns nothing. Surplus plain values are left in place for the caller to
// drop.
static void adjust_assign(LexState* ls, int nvars, int nexps, expdesc* e)
{
    FuncState* fs = ls->fs;
    int extra = nvars - nexps;
    if (hasmultret(e->k))
    {
        extra++; // the call itself counts
        if (extra < 0)
            extra = 0;
        luaK_setreturns(fs, e, extra);
        if (extra > 1)
            luaK_reserveregs(fs, extra - 1);
    }
    else
    {
        if (e->k != VVOID)
            luaK_exp2nextreg(fs, e);
        if (extra > 0)
        {
            int reg = fs->freereg;
            luaK_reserveregs(fs, extra);
            luaK_nil(fs, reg, extra);
        }
    }
}

// Nesting shares the nCcalls counter, which limits how deeply the parser recurses; each call must
// be matched by leavelevel.
static void enterlevel(LexState* ls)
{
    if (++ls->L->nCcalls > LUAI_MAXCCALLS)
        luaX_lexerror(ls, "chunk has too many syntax levels", 0);
}

#define leavelevel(ls) ((ls)->L->nCcalls--)

// isbreakable marks loop blocks, which are the ones break looks for; a block opens with no
// temporaries in use.
static void enterblock(FuncState* fs, BlockCnt* bl, lu_byte isbreakable)
{
    bl->breaklist = NO_JUMP;
    bl->isbreakable = isbreakable;
    bl->nactvar = fs->nactvar;
    bl->upval = 0;
    bl->previous = fs->bl;
    fs->bl = bl;
    lua_assert(fs->freereg == fs->nactvar);
}

// Variables are removed first so that their endpc is recorded, and CLOSE is emitted before the
// breaks are patched, so break jumps land after it. breakstat emits its own CLOSE when one is
// needed.
static void leaveblock(FuncState* fs)
{
    BlockCnt* bl = fs->bl;
    fs->bl = bl->previous;
    removevars(fs->ls, bl->nactvar);
    if (bl->upval)
        luaK_codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    lua_assert(!bl->isbreakable || !bl->upval); // loops keep their captured locals in an inner block
    lua_assert(bl->nactvar == fs->nactvar);
    fs->freereg = fs->nactvar;
    luaK_patchtohere(fs, bl->breaklist);
}

// Appends the finished proto to f->p and emits CLOSURE with Bx set to its index. It then emits one
// instruction per upvalue that tells the closure where to take it from: MOVE with B as an
// enclosing register, or GETUPVAL with B as an enclosing upvalue index. A is left 0 because the
// result is VRELOCABLE and gets its register later.
static void pushclosure(LexState* ls, FuncState* func, expdesc* v)
{
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int oldsize = f->sizep;
    luaM_growvector(ls->L, f->p, fs->np, f->sizep, Proto*, MAXARG_Bx, "constant table overflow");
    while (oldsize < f->sizep)
        f->p[oldsize++] = NULL;
    f->p[fs->np++] = func->f;
    luaC_objbarrier(ls->L, f, func->f);
    init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, cast(unsigned int, fs->np - 1)));
    for (int i = 0; i < func->f->nups; i++)
    {
        OpCode o = (func->upvalues[i].k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
        luaK_codeABC(fs, o, 0, func->upvalues[i].info, 0);
    }
}

// Links the new FuncState in as ls->fs, and starts maxstacksize at 2 registers. fs->h is the table
// that luaK uses to find constants already added. The table and the proto are pushed in that
// order, and close_func pops both.
static void open_func(LexState* ls, FuncState* fs)
{
    lua_State* L = ls->L;
    Proto* f = luaF_newproto(L);
    fs->f = f;
    fs->prev = ls->fs;
    fs->ls = ls;
    fs->L = L;
    ls->fs = fs;
    fs->pc = 0;
    fs->lasttarget = -1;
    fs->jpc = NO_JUMP;
    fs->freereg = 0;
    fs->nk = 0;
    fs->np = 0;
    fs->nlocvars = 0;
    fs->nactvar = 0;
    fs->bl = NULL;
    f->source = ls->source;
    f->maxstacksize = 2;
    fs->h = luaH_new(L, 0, 0);
    // Both stay on the stack while the function compiles, out of the collector's reach.
    sethvalue2s(L, L->top, fs->h);
    incr_top(L);
    setptvalue2s(L, L->top, f);
    incr_top(L);
}

// Emits the final return, then trims every array to the size actually used. luaV_specialise runs
// only after the code is complete and sized. Restoring ls->fs before anchor_token moves the
// current token's string to the enclosing function. Popping 2 undoes the pushes made by open_func;
// a nested proto stays reachable through the parent's f->p.
static void close_func(LexState* ls)
{
    lua_State* L = ls->L;
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    removevars(ls, 0);
    luaK_ret(fs, 0, 0); // final return
    luaM_reallocvector(L, f->code, f->sizecode, fs->pc, Instruction);
    f->sizecode = fs->pc;
    luaM_reallocvector(L, f->lineinfo, f->sizelineinfo, fs->pc, int);
    f->sizelineinfo = fs->pc;
    luaM_reallocvector(L, f->k, f->sizek, fs->nk, TValue);
    f->sizek = fs->nk;
    luaM_reallocvector(L, f->p, f->sizep, fs->np, Proto*);
    f->sizep = fs->np;
    luaM_reallocvector(L, f->locvars, f->sizelocvars, fs->nlocvars, LocVar);
    f->sizelocvars = fs->nlocvars;
    luaM_reallocvector(L, f->upvalues, f->sizeupvalues, f->nups, TString*);
    f->sizeupvalues = f->nups;
    luaV_specialise(f);
    lua_assert(fs->bl == NULL);
    ls->fs = fs->prev;
    if (fs->prev)
        anchor_token(ls); // the current token's string now belongs to the enclosing function
    L->top -= 2;
}

// Sets up the lexer, opens the main function, parses the whole chunk and requires end of input,
// then closes the function and returns its proto.
Proto* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, const char* name)
{
    LexState lexstate;
    FuncState funcstate;
    lexstate.buff = buff;
    luaX_setinput(L, &lexstate, z, luaS_new(L, name));
    open_func(&lexstate, &funcstate);
    funcstate.f->is_vararg = VARARG_ISVARARG; // the main function is always vararg
    luaX_next(&lexstate);
    chunk(&lexstate);
    check(&lexstate, TK_EOS);
    close_func(&lexstate);
    lua_assert(funcstate.prev == NULL);
    lua_assert(funcstate.f->nups == 0);
    lua_assert(lexstate.fs == NULL);
    return funcstate.f;
}

// ---- Expressions ----

static void field(LexState* ls, expdesc* v)
{
    // ['.' | ':'] NAME
    FuncState* fs = ls->fs;
    expdesc key;
    // The table has to be in a register before luaK_indexed can pair it with the key, which is a
    // string constant.
    luaK_exp2anyreg(fs, v);
    luaX_next(ls);
    checkname(ls, &key);
    luaK_indexed(fs, v, &key);
}

static void yindex(LexState* ls, expdesc* v)
{
    // '[' expr ']'
    luaX_next(ls);
    expr(ls, v);
    // luaK_exp2val leaves the key as a value, so a constant key can still become an RK operand.
    luaK_exp2val(ls->fs, v);
    checknext(ls, ']');
}

struct ConsControl
{
    expdesc v;   // last list item not yet placed in a register
    expdesc* t;  // the table
    int nh;      // keyed items
    int na;      // list items
    int tostore; // list items waiting to be stored
};

// Emits one SETTABLE for a keyed entry. Restoring freereg to reg afterwards frees the temporaries
// used by the key and the value. Only the NAME branch checks the nh limit. The key is made RK
// before the value is parsed, so any register it needs is taken first.
static void recfield(LexState* ls, ConsControl* cc)
{
    // (NAME | '[' exp ']') '=' exp
    FuncState* fs = ls->fs;
    int reg = ls->fs->freereg;
    expdesc key, val;
    if (ls->t.token == TK_NAME)
    {
        luaY_checklimit(fs, cc->nh, MAX_INT, "items in a constructor");
        checkname(ls, &key);
    }
    else
        yindex(ls, &key);
    cc->nh++;
    checknext(ls, '=');
    int rkkey = luaK_exp2RK(fs, &key);
    expr(ls, &val);
    luaK_codeABC(fs, OP_SETTABLE, cc->t->info, rkkey, luaK_exp2RK(fs, &val));
    fs->freereg = reg;
}

// The previous list item is kept pending in cc->v, so that the final item can stay open for
// multiple results; it is placed in a register only once another item follows. Every
// LFIELDS_PER_FLUSH (50) items, a SETLIST stores them with the running total na, and tostore
// starts again from 0.
static void closelistfield(FuncState* fs, ConsControl* cc)
{
    if (cc->v.k == VVOID)
        return;
    luaK_exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    if (cc->tostore == LFIELDS_PER_FLUSH)
    {
        luaK_setlist(fs, cc->t->info, cc->na, cc->tostore);
        cc->tostore = 0;
    }
}

// An open call or "..." at the end stores all of its values with LUA_MULTRET. That item was
// counted in na, but it may yield any number of values, so it is removed from the size hint.
static void lastlistfield(FuncState* fs, ConsControl* cc)
{
    if (cc->tostore == 0)
        return;
    if (hasmultret(cc->v.k))
    {
        luaK_setmultret(fs, &cc->v);
        luaK_setlist(fs, cc->t->info, cc->na, LUA_MULTRET);
        cc->na--; // the open item is not counted in the initial size
    }
    else
    {
        if (cc->v.k != VVOID)
            luaK_exp2nextreg(fs, &cc->v);
        luaK_setlist(fs, cc->t->info, cc->na, cc->tostore);
    }
}

// The limit is checked before the count grows, so at most MAXLISTITEMS list items are accepted.
static void listfield(LexState* ls, ConsControl* cc)
{
    expr(ls, &cc->v);
    luaY_checklimit(ls->fs, cc->na, MAXLISTITEMS, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

// NEWTABLE is emitted first with B and C set to 0, and they are patched at the end with the counts
// encoded by luaO_int2fb; "{1, 2, x = 3}" gives na 2 and nh 1. The table is fixed to a register at
// once, because SETTABLE and SETLIST name it by register.
static void constructor(LexState* ls, expdesc* t)
{
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    init_exp(t, VRELOCABLE, pc);
    init_exp(&cc.v, VVOID, 0);
    luaK_exp2nextreg(ls->fs, t); // fix the table's register
    checknext(ls, '{');
    do
    {
        lua_assert(cc.v.k == VVOID || cc.tostore > 0);
        if (ls->t.token == '}')
            break;
        closelistfield(fs, &cc);
        switch (ls->t.token)
        {
            case TK_NAME:
                // A NAME alone cannot tell "x = 1" apart from an expression that starts with x, so
                // the token after it decides.
                luaX_lookahead(ls);
                if (ls->lookahead.token != '=')
                    listfield(ls, &cc);
                else
                    recfield(ls, &cc);
                break;
            case '[':
                recfield(ls, &cc);
                break;
            default:
                listfield(ls, &cc);
                break;
        }
    } while (testnext(ls, ',') || testnext(ls, ';'));
    check_match(ls, '}', '{', line);
    lastlistfield(fs, &cc);
    SETARG_B(fs->f->code[pc], luaO_int2fb(cast(unsigned int, cc.na)));
    SETARG_C(fs->f->code[pc], luaO_int2fb(cast(unsigned int, cc.nh)));
}

// Declares the parameters as locals of the new function. The loop stops after "...", because
// nothing may follow it. numparams counts every active local, so it includes "self" when body
// declared it, and each parameter gets a register.
static void parlist(LexState* ls)
{
    // [ param { ',' param } ]
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int nparams = 0;
    f->is_vararg = 0;
    if (ls->t.token != ')')
    {
        do
        {
            switch (ls->t.token)
            {
                case TK_NAME:
                    new_localvar(ls, str_checkname(ls), nparams++);
                    break;
                case TK_DOTS:
                    // Extra arguments are reached through "..." only: no implicit local table.
                    luaX_next(ls);
                    f->is_vararg = VARARG_ISVARARG;
                    break;
                default:
                    luaX_syntaxerror(ls, "<name> or '...' expected");
            }
        } while (!f->is_vararg && testnext(ls, ','));
    }
    adjustlocalvars(ls, nparams);
    f->numparams = fs->nactvar;
    luaK_reserveregs(fs, fs->nactvar);
}

// The new function is opened before the parameters, so they become its locals; "self" is activated
// first, as local 0, so parlist numbers the other parameters above it. lastlinedefined is read
// before check_match consumes "end". pushclosure runs after close_func, so the CLOSURE goes into
// the enclosing function.
static void body(LexState* ls, expdesc* e, int needself, int line)
{
    // '(' parlist ')' chunk END
    FuncState new_fs;
    open_func(ls, &new_fs);
    new_fs.f->linedefined = line;
    checknext(ls, '(');
    if (needself)
    {
        new_localvarliteral(ls, "self", 0);
        adjustlocalvars(ls, 1);
    }
    parlist(ls);
    checknext(ls, ')');
    chunk(ls);
    new_fs.f->lastlinedefined = ls->linenumber;
    check_match(ls, TK_END, TK_FUNCTION, line);
    close_func(ls);
    pushclosure(ls, &new_fs, e);
}

// Every expression except the last is moved to the next register, and the last one stays open so
// that the caller can adjust its results. Returns the count of expressions.
static int explist1(LexState* ls, expdesc* v)
{
    // expr { ',' expr }
    int n = 1;
    expr(ls, v);
    while (testnext(ls, ','))
    {
        luaK_exp2nextreg(ls->fs, v);
        expr(ls, v);
        n++;
    }
    return n;
}

// The called value sits in register base, and the arguments follow from base+1. B is the argument
// count plus 1, so LUA_MULTRET (-1) gives 0; for f(a,b) with base 5, freereg is 8 and B is 3. C of
// 2 asks for one result. A "(" on a later line than the previous token is rejected, because it
// could start a new statement.
static void funcargs(LexState* ls, expdesc* f)
{
    FuncState* fs = ls->fs;
    expdesc args;
    int line = ls->linenumber;
    switch (ls->t.token)
    {
        case '(':
            if (line != ls->lastline)
                luaX_syntaxerror(ls, "ambiguous syntax (function call x new statement)");
            luaX_next(ls);
            if (ls->t.token == ')')
                args.k = VVOID;
            else
            {
                explist1(ls, &args);
                luaK_setmultret(fs, &args);
            }
            check_match(ls, ')', '(', line);
            break;
        case '{':
            constructor(ls, &args);
            break;
        case TK_STRING:
            codestring(ls, &args, ls->t.seminfo.ts);
            luaX_next(ls);
            break;
        default:
            luaX_syntaxerror(ls, "function arguments expected");
    }
    lua_assert(f->k == VNONRELOC);
    int base = f->info;
    int nparams;
    if (hasmultret(args.k))
        nparams = LUA_MULTRET;
    else
    {
        if (args.k != VVOID)
            luaK_exp2nextreg(fs, &args);
        nparams = fs->freereg - (base + 1);
    }
    init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    luaK_fixline(fs, line);
    fs->freereg = base + 1; // the call leaves one result unless told otherwise
}

// luaK_dischargevars makes a parenthesised call or "..." give exactly one value. The result is no
// longer an assignable variable.
static void prefixexp(LexState* ls, expdesc* v)
{
    // NAME | '(' expr ')'
    switch (ls->t.token)
    {
        case '(':
        {
            int line = ls->linenumber;
            luaX_next(ls);
            expr(ls, v);
            check_match(ls, ')', '(', line);
            luaK_dischargevars(ls->fs, v);
            return;
        }
        case TK_NAME:
            singlevar(ls, v);
            return;
        default:
            luaX_syntaxerror(ls, "unexpected symbol");
    }
}

static void primaryexp(LexState* ls, expdesc* v)
{
    // prefixexp { '.' NAME | '[' exp ']' | ':' NAME funcargs | funcargs }
    FuncState* fs = ls->fs;
    prefixexp(ls, v);
    for (;;)
    {
        switch (ls->t.token)
        {
            case '.':
                field(ls, v);
                break;
            case '[':
            {
                expdesc key;
                luaK_exp2anyreg(fs, v);
                yindex(ls, &key);
                luaK_indexed(fs, v, &key);
                break;
            }
            case ':':
            {
                expdesc key;
                luaX_next(ls);
                checkname(ls, &key);
                // luaK_self places the object and the method in consecutive registers before the
                // arguments are parsed.
                luaK_self(fs, v, &key);
                funcargs(ls, v);
                break;
            }
            case '(':
            case TK_STRING:
            case '{':
                luaK_exp2nextreg(fs, v);
                funcargs(ls, v);
                break;
            default:
                return;
        }
    }
}

static void simpleexp(LexState* ls, expdesc* v)
{
    switch (ls->t.token)
    {
        // A number stays VKNUM instead of becoming a constant, which leaves luaK free to fold it.
        case TK_NUMBER:
            init_exp(v, VKNUM, 0);
            v->nval = ls->t.seminfo.r;
            break;
        case TK_STRING:
            codestring(ls, v, ls->t.seminfo.ts);
            break;
        case TK_NIL:
            init_exp(v, VNIL, 0);
            break;
        case TK_TRUE:
            init_exp(v, VTRUE, 0);
            break;
        case TK_FALSE:
            init_exp(v, VFALSE, 0);
            break;
        case TK_DOTS:
        {
            FuncState* fs = ls->fs;
            check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
            // VARARG asks for one value by default, and callers widen it through luaK_setreturns
            // or luaK_setmultret.
            init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
            break;
        }
        // These cases return at once because they have already advanced past their tokens; the
        // others fall through to luaX_next.
        case '{':
            constructor(ls, v);
            return;
        case TK_FUNCTION:
            luaX_next(ls);
            body(ls, v, 0, ls->linenumber);
            return;
        default:
            primaryexp(ls, v);
            return;
    }
    luaX_next(ls);
}

static UnOpr getunopr(int op)
{
    switch (op)
    {
        case TK_NOT:
            return OPR_NOT;
        case '-':
            return OPR_MINUS;
        case '#':
            return OPR_LEN;
        default:
            return OPR_NOUNOPR;
    }
}

static BinOpr getbinopr(int op)
{
    switch (op)
    {
        case '+':
            return OPR_ADD;
        case '-':
            return OPR_SUB;
        case '*':
            return OPR_MUL;
        case '/':
            return OPR_DIV;
        case '%':
            return OPR_MOD;
        case '^':
            return OPR_POW;
        case TK_CONCAT:
            return OPR_CONCAT;
        case TK_NE:
            return OPR_NE;
        case TK_EQ:
            return OPR_EQ;
        case '<':
            return OPR_LT;
        case TK_LE:
            return OPR_LE;
        case '>':
            return OPR_GT;
        case TK_GE:
            return OPR_GE;
        case TK_AND:
            return OPR_AND;
        case TK_OR:
            return OPR_OR;
        default:
            return OPR_NOBINOPR;
    }
}

// Left and right priorities of each binary operator, in BinOpr order.
static const struct
{
    // When a left priority is higher than its right one, the operator is right associative. In
    // a^b^c, the right operand is parsed with limit 9, which still accepts the next ^ (10 > 9).
    lu_byte left;
    lu_byte right;
} priority[] = {
    {6, 6},  {6, 6}, {7, 7}, {7, 7}, {7, 7}, // + - * / %
    {10, 9},                                 // ^ (right associative)
    {5, 4},                                  // .. (right associative)
    {3, 3},  {3, 3},                         // ~= ==
    {3, 3},  {3, 3}, {3, 3}, {3, 3},         // < <= > >=
    {2, 2},  {1, 1}                          // and or
};

// Binds looser than ^ but tighter than *, so -x^2 parses as -(x^2).
#define UNARY_PRIORITY 8

// subexpr -> (simpleexp | unop subexpr) { binop subexpr }, taking operators that bind tighter than limit.
static BinOpr subexpr(LexState* ls, expdesc* v, unsigned int limit)
{
    // Returns the first operator it did not consume, so that the caller's loop can carry on with
    // it. For a+b+c, the operand b is parsed with limit 6 and stops at the second + (6 is not
    // above 6), which makes + left associative. For a+b*c, the * (7 > 6) is taken inside.
    // luaK_infix runs before the right operand is parsed, so that the left one is ready for it,
    // for example the jumps of "and" and "or".
    enterlevel(ls);
    UnOpr uop = getunopr(ls->t.token);
    if (uop != OPR_NOUNOPR)
    {
        luaX_next(ls);
        subexpr(ls, v, UNARY_PRIORITY);
        luaK_prefix(ls->fs, uop, v);
    }
    else
        simpleexp(ls, v);
    BinOpr op = getbinopr(ls->t.token);
    while (op != OPR_NOBINOPR && priority[op].left > limit)
    {
        expdesc v2;
        luaX_next(ls);
        luaK_infix(ls->fs, op, v);
        BinOpr nextop = subexpr(ls, &v2, priority[op].right);
        luaK_posfix(ls->fs, op, v, &v2);
        op = nextop;
    }
    leavelevel(ls);
    return op;
}

static void expr(LexState* ls, expdesc* v)
{
    subexpr(ls, v, 0);
}

// ---- Statements ----

static int block_follow(int token)
{
    // Tokens that can end a block; chunk stops at any of them.
    switch (token)
    {
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_UNTIL:
        case TK_EOS:
            return 1;
        default:
            return 0;
    }
}

// Opens a block that is not a loop, so no break can be attached to it.
static void block(LexState* ls)
{
    FuncState* fs = ls->fs;
    BlockCnt bl;
    enterblock(fs, &bl, 0);
    chunk(ls);
    lua_assert(bl.breaklist == NO_JUMP);
    leaveblock(fs);
}

// One target of a multiple assignment, chained to the previous one.
struct LHS_assign
{
    // Earlier target in source order; the chain runs through the stack frames of recursive
    // assignment calls.
    LHS_assign* prev;
    expdesc v;
};

// An earlier indexed target that uses the local about to be assigned gets a copy of it instead.
static void check_conflict(LexState* ls, LHS_assign* lh, expdesc* v)
{
    // The stores happen from the last target back to the first, so a local assigned later in the
    // list is written before an earlier indexed target is stored. In "a[i], i = 1, 2", i gets 2
    // before a[i] is stored. The old value is therefore copied to a free register, and the table
    // register (info) or key (aux) that referred to it is redirected to the copy.
    FuncState* fs = ls->fs;
    int extra = fs->freereg;
    int conflict = 0;
    for (; lh; lh = lh->prev)
    {
        if (lh->v.k == VINDEXED)
        {
            if (lh->v.info == v->info)
            {
                conflict = 1;
                lh->v.info = extra;
            }
            if (lh->v.aux == v->info)
            {
                conflict = 1;
                lh->v.aux = extra;
            }
        }
    }
    if (conflict)
    {
        luaK_codeABC(fs, OP_MOVE, fs->freereg, v->info, 0);
        luaK_reserveregs(fs, 1);
    }
}

// Collects all the targets by recursing once per comma, parses the values at the deepest level,
// and then stores them as the calls unwind, last target first, each from freereg-1. For "a, b = 1,
// 2", b takes 2 directly and a then takes 1 from the top register. Surplus values are dropped by
// lowering freereg. The kind check rejects anything that is not a variable or indexed expression.
static void assignment(LexState* ls, LHS_assign* lh, int nvars)
{
    expdesc e;
    check_condition(ls, VLOCAL <= lh->v.k && lh->v.k <= VINDEXED, "syntax error");
    if (testnext(ls, ','))
    {
        LHS_assign nv;
        nv.prev = lh;
        primaryexp(ls, &nv.v);
        if (nv.v.k == VLOCAL)
            check_conflict(ls, lh, &nv.v);
        // Each further target recurses once: count it as a syntax level so that long lists stop cleanly.
        enterlevel(ls);
        assignment(ls, &nv, nvars + 1);
        leavelevel(ls);
    }
    else
    {
        checknext(ls, '=');
        int nexps = explist1(ls, &e);
        if (nexps != nvars)
        {
            adjust_assign(ls, nvars, nexps, &e);
            if (nexps > nvars)
                ls->fs->freereg -= nexps - nvars; // drop the extra values
        }
        else
        {
            luaK_setoneret(ls->fs, &e);
            luaK_storevar(ls->fs, &lh->v, &e);
            return;
        }
    }
    init_exp(&e, VNONRELOC, ls->fs->freereg - 1); // default assignment
    luaK_storevar(ls->fs, &lh->v, &e);
}

// Code falls through when the condition holds; the returned list holds the jumps taken when it is
// false.
static int cond(LexState* ls)
{
    expdesc v;
    expr(ls, &v);
    luaK_goiftrue(ls->fs, &v);
    return v.f;
}

// Walks out to the innermost loop and collects the upval flags of every block it crosses,
// including the loop's own. A single CLOSE from the loop's nactvar covers them all. The jump joins
// the loop's breaklist, which leaveblock patches.
static void breakstat(LexState* ls)
{
    FuncState* fs = ls->fs;
    BlockCnt* bl = fs->bl;
    int upval = 0;
    while (bl && !bl->isbreakable)
    {
        upval |= bl->upval;
        bl = bl->previous;
    }
    if (!bl)
        luaX_syntaxerror(ls, "no loop to break");
    upval |= bl->upval;
    if (upval)
        luaK_codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    luaK_concat(fs, &bl->breaklist, luaK_jump(fs));
}

static void whilestat(LexState* ls, int line)
{
    // WHILE cond DO block END
    FuncState* fs = ls->fs;
    BlockCnt bl;
    luaX_next(ls);
    // The loop jumps back to this label, at the start of the condition.
    int whileinit = luaK_getlabel(fs);
    int condexit = cond(ls);
    enterblock(fs, &bl, 1);
    checknext(ls, TK_DO);
    block(ls);
    luaK_patchlist(fs, luaK_jump(fs), whileinit);
    check_match(ls, TK_END, TK_WHILE, line);
    leaveblock(fs);
    // Patched after leaveblock, so false conditions land at the same place as breaks.
    luaK_patchtohere(fs, condexit); // false conditions leave the loop
}

static void repeatstat(LexState* ls, int line)
{
    // REPEAT block UNTIL cond
    FuncState* fs = ls->fs;
    int repeat_init = luaK_getlabel(fs);
    BlockCnt bl1, bl2;
    enterblock(fs, &bl1, 1); // loop block
    enterblock(fs, &bl2, 0); // scope block, which the condition still sees
    luaX_next(ls);
    chunk(ls);
    check_match(ls, TK_UNTIL, TK_REPEAT, line);
    // The condition is parsed while bl2 is still open, so it can use the body's locals.
    int condexit = cond(ls);
    if (!bl2.upval)
    {
        leaveblock(fs);
        luaK_patchlist(ls->fs, condexit, repeat_init);
    }
    else
    {
        // Captured locals must be closed on every way out: a true condition breaks, a false one loops.
        breakstat(ls);
        luaK_patchtohere(ls->fs, condexit);
        leaveblock(fs);
        luaK_patchlist(ls->fs, luaK_jump(fs), repeat_init);
    }
    leaveblock(fs);
}

static int exp1(LexState* ls)
{
    expdesc e;
    expr(ls, &e);
    // The kind is taken before the expression is moved to the next register.
    int k = e.k;
    luaK_exp2nextreg(ls->fs, &e);
    return k;
}

// Activates the three hidden control locals, then emits the loop entry: FORPREP for a numeric
// loop, or a plain jump for a generic one, and either one goes forward to the loop test. The
// declared variables get their own inner block. After the body, the entry is patched to the test.
// FORLOOP jumps back to prep+1, the body's start; TFORLOOP, with C as the variable count, is
// followed by a jump back there.
static void forbody(LexState* ls, int base, int line, int nvars, int isnum)
{
    // DO block
    BlockCnt bl;
    FuncState* fs = ls->fs;
    adjustlocalvars(ls, 3); // control variables
    checknext(ls, TK_DO);
    int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
    enterblock(fs, &bl, 0); // scope of the declared variables
    adjustlocalvars(ls, nvars);
    luaK_reserveregs(fs, nvars);
    block(ls);
    leaveblock(fs);
    luaK_patchtohere(fs, prep);
    int endfor =
        isnum ? luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP) : luaK_codeABC(fs, OP_TFORLOOP, base, 0, nvars);
    luaK_fixline(fs, line);
    luaK_patchlist(fs, (isnum ? endfor : luaK_jump(fs)), prep + 1);
}

static void fornum(LexState* ls, TString* varname, int line)
{
    // fornum -> NAME = exp1, exp1 [, exp1] forbody
    FuncState* fs = ls->fs;
    // base is where the four locals land: index, limit, step and the declared variable.
    int base = fs->freereg;
    new_localvarliteral(ls, "(for index)", 0);
    new_localvarliteral(ls, "(for limit)", 1);
    new_localvarliteral(ls, "(for step)", 2);
    new_localvar(ls, varname, 3);
    checknext(ls, '=');
    exp1(ls); // initial value
    checknext(ls, ',');
    exp1(ls); // limit
    if (testnext(ls, ','))
        exp1(ls); // step
    else
    {
        // With no step given, the constant 1 is loaded into the step register.
        luaK_codeABx(fs, OP_LOADK, fs->freereg, cast(unsigned int, luaK_numberK(fs, 1)));
        luaK_reserveregs(fs, 1);
    }
    forbody(ls, base, line, 1, 1);
}

static void forlist(LexState* ls, TString* indexname)
{
    // forlist -> NAME {, NAME} IN explist1 forbody
    FuncState* fs = ls->fs;
    expdesc e;
    int nvars = 0;
    int base = fs->freereg;
    new_localvarliteral(ls, "(for generator)", nvars++);
    new_localvarliteral(ls, "(for state)", nvars++);
    new_localvarliteral(ls, "(for control)", nvars++);
    new_localvar(ls, indexname, nvars++);
    while (testnext(ls, ','))
        new_localvar(ls, str_checkname(ls), nvars++);
    checknext(ls, TK_IN);
    int line = ls->linenumber;
    // The expression list is forced to exactly three values: generator, state and control.
    adjust_assign(ls, 3, explist1(ls, &e), &e);
    luaK_checkstack(fs, 3); // room for the call of the generator
    forbody(ls, base, line, nvars - 3, 0);
}

static void forstat(LexState* ls, int line)
{
    // FOR (fornum | forlist) END
    FuncState* fs = ls->fs;
    BlockCnt bl;
    // This loop block encloses the control variables, so a break lands after "end".
    enterblock(fs, &bl, 1); // scope of the loop and its control variables
    luaX_next(ls);
    TString* varname = str_checkname(ls);
    switch (ls->t.token)
    {
        case '=':
            fornum(ls, varname, line);
            break;
        case ',':
        case TK_IN:
            forlist(ls, varname);
            break;
        default:
            luaX_syntaxerror(ls, "'=' or 'in' expected");
    }
    check_match(ls, TK_END, TK_FOR, line);
    leaveblock(fs);
}

// Returns the false-exit list of the condition.
static int test_then_block(LexState* ls)
{
    // [IF | ELSEIF] cond THEN block
    luaX_next(ls);
    int condexit = cond(ls);
    checknext(ls, TK_THEN);
    block(ls);
    return condexit;
}

static void ifstat(LexState* ls, int line)
{
    // IF cond THEN block {ELSEIF cond THEN block} [ELSE block] END
    FuncState* fs = ls->fs;
    // Collects the jumps from the end of each branch to the end of the whole statement.
    int escapelist = NO_JUMP;
    int flist = test_then_block(ls);
    while (ls->t.token == TK_ELSEIF)
    {
        // The previous branch jumps to the end, and its false exits go to the next test. In "if a
        // then X elseif b then Y end", X jumps past Y, and a false a goes to the test of b.
        luaK_concat(fs, &escapelist, luaK_jump(fs));
        luaK_patchtohere(fs, flist);
        flist = test_then_block(ls);
    }
    if (ls->t.token == TK_ELSE)
    {
        luaK_concat(fs, &escapelist, luaK_jump(fs));
        luaK_patchtohere(fs, flist);
        luaX_next(ls);
        block(ls);
    }
    else
        luaK_concat(fs, &escapelist, flist);
    luaK_patchtohere(fs, escapelist);
    check_match(ls, TK_END, TK_IF, line);
}

// The local is active before the body is parsed, so the body resolves the name to it (as an
// upvalue) and not to a global.
static void localfunc(LexState* ls)
{
    expdesc v, b;
    FuncState* fs = ls->fs;
    new_localvar(ls, str_checkname(ls), 0);
    init_exp(&v, VLOCAL, fs->freereg);
    luaK_reserveregs(fs, 1);
    adjustlocalvars(ls, 1); // in scope before the body, so the function can call itself
    body(ls, &b, 0, ls->linenumber);
    luaK_storevar(fs, &v, &b);
    // The variable holds its value only after the store.
    getlocvar(fs, fs->nactvar - 1).startpc = fs->pc;
}

// Every name is declared before the values are parsed, but none is active until afterwards, so
// "local x = x" reads the outer x.
static void localstat(LexState* ls)
{
    // LOCAL NAME {',' NAME} ['=' explist1]
    int nvars = 0;
    int nexps;
    expdesc e;
    do
    {
        new_localvar(ls, str_checkname(ls), nvars++);
    } while (testnext(ls, ','));
    if (testnext(ls, '='))
        nexps = explist1(ls, &e);
    else
    {
        init_exp(&e, VVOID, 0);
        nexps = 0;
    }
    adjust_assign(ls, nvars, nexps, &e);
    adjustlocalvars(ls, nvars);
}

// Reports 1 for "a.b:c" so that body adds "self"; the method name is indexed the same way as the
// fields.
static int funcname(LexState* ls, expdesc* v)
{
    // NAME {field} [':' NAME]
    int needself = 0;
    singlevar(ls, v);
    while (ls->t.token == '.')
        field(ls, v);
    if (ls->t.token == ':')
    {
        needself = 1;
        field(ls, v);
    }
    return needself;
}

static void funcstat(LexState* ls, int line)
{
    // FUNCTION funcname body
    expdesc v, b;
    luaX_next(ls);
    int needself = funcname(ls, &v);
    body(ls, &b, needself, line);
    luaK_storevar(ls->fs, &v, &b);
    luaK_fixline(ls->fs, line); // the store belongs to the line of "function"
}

// A call used as a statement gets C = 1, which keeps no results; anything else must begin an
// assignment.
static void exprstat(LexState* ls)
{
    // func | assignment
    FuncState* fs = ls->fs;
    LHS_assign v;
    primaryexp(ls, &v.v);
    if (v.v.k == VCALL)
        SETARG_C(getcode(fs, &v.v), 1); // a call statement keeps no results
    else
    {
        v.prev = NULL;
        assignment(ls, &v, 1);
    }
}

// A single call is turned into a tail call. Open results are returned from nactvar on with
// LUA_MULTRET. A single value can be returned from any register, while several values have to sit
// in consecutive registers from nactvar on.
static void retstat(LexState* ls)
{
    // RETURN [explist]
    FuncState* fs = ls->fs;
    expdesc e;
    int first, nret;
    luaX_next(ls);
    if (block_follow(ls->t.token) || ls->t.token == ';')
        first = nret = 0;
    else
    {
        nret = explist1(ls, &e);
        if (hasmultret(e.k))
        {
            luaK_setmultret(fs, &e);
            if (e.k == VCALL && nret == 1)
            {
                SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
                lua_assert(GETARG_A(getcode(fs, &e)) == fs->nactvar);
            }
            first = fs->nactvar;
            nret = LUA_MULTRET;
        }
        else if (nret == 1)
            first = luaK_exp2anyreg(fs, &e);
        else
        {
            luaK_exp2nextreg(fs, &e); // values must be in consecutive registers
            first = fs->nactvar;
            lua_assert(nret == fs->freereg - first);
        }
    }
    luaK_ret(fs, first, nret);
}

// Returns 1 when the statement must be the last of its block.
static int statement(LexState* ls)
{
    int line = ls->linenumber;
    switch (ls->t.token)
    {
        case TK_IF:
            ifstat(ls, line);
            return 0;
        case TK_WHILE:
            whilestat(ls, line);
            return 0;
        case TK_DO:
            luaX_next(ls);
            block(ls);
            check_match(ls, TK_END, TK_DO, line);
            return 0;
        case TK_FOR:
            forstat(ls, line);
            return 0;
        case TK_REPEAT:
            repeatstat(ls, line);
            return 0;
        case TK_FUNCTION:
            funcstat(ls, line);
            return 0;
        case TK_LOCAL:
            luaX_next(ls);
            if (testnext(ls, TK_FUNCTION))
                localfunc(ls);
            else
                localstat(ls);
            return 0;
        case TK_RETURN:
            retstat(ls);
            return 1;
        case TK_BREAK:
            luaX_next(ls);
            breakstat(ls);
            return 1;
        default:
            exprstat(ls);
            return 0;
    }
}

// Parses statements until a block-closing token or a statement that must come last. After each
// statement, freereg drops back to nactvar, so temporaries never outlive the statement that made
// them.
static void chunk(LexState* ls)
{
    // { stat [';'] }
    int islast = 0;
    enterlevel(ls);
    while (!islast && !block_follow(ls->t.token))
    {
        islast = statement(ls);
        testnext(ls, ';');
        lua_assert(ls->fs->f->maxstacksize >= ls->fs->freereg && ls->fs->freereg >= ls->fs->nactvar);
        ls->fs->freereg = ls->fs->nactvar; // free registers
    }
    leavelevel(ls);
}

#undef hasmultret
#undef getlocvar
#undef MAXLISTITEMS
#undef luaY_checklimit
#undef check_condition
#undef new_localvarliteral
#undef leavelevel
#undef UNARY_PRIORITY

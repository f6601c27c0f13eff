/*
 * Implements the debug side of a thread: hook settings, locating stack levels, reading and writing
 * locals, filling `lua_Debug` records, and raising run-time errors whose messages name the
 * offending value. Frames are addressed by their index in the thread's CallInfo array
 * (`ar->i_ci`); index 0 stands for a call lost to tail calls. To name a value, `getobjname` asks
 * `findsetreg` which earlier instruction last wrote the register. `luaG_runerror` formats a
 * message, `addinfo` prefixes the chunk and line, and `luaG_errormsg` runs the handler before
 * `luaD_throw` unwinds. `luaG_checkcode` verifies a loaded prototype; its `check` macro returns 0
 * at the first broken rule.
 */
#include "ldebug.h"

#include <stdarg.h>
#include <string.h>

#include "lapi.h"
#include "ldo.h"
#include "lfunc.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lvm.h"

// Largest register window a verified prototype may ask for.
#define MAXSTACK 250

// Index of the instruction the frame is executing, or -1 for a host frame. `savedpc` points past
// the instruction already fetched, so `pcRel` subtracts one: `savedpc == code + 3` gives pc 2.
static int currentpc(lua_State* L, CallInfo* ci)
{
    if (!isLua(ci))
        return -1;
    // Only the running frame keeps its pc in `L->savedpc`; outer frames stored theirs in
    // `ci->savedpc` when they called out, so the live value is copied in first.
    if (ci == L->ci)
        ci->savedpc = L->savedpc;
    return pcRel(ci->savedpc, ci_func(ci)->l.p);
}

static int currentline(lua_State* L, CallInfo* ci)
{
    int pc = currentpc(L, ci);
    if (pc < 0)
        return -1; // a host function, or nothing executed yet
    // `getfuncline` gives 0 when the prototype carries no line info.
    return getfuncline(ci_func(ci)->l.p, pc);
}

// A null hook or an empty mask switches hooks off completely, so `hook` and `hookmask` never
// disagree. The count reloads the live counter, and the VM dispatch is updated from the new mask.
int lua_sethook(lua_State* L, lua_Hook func, int mask, int count)
{
    if (func == NULL || mask == 0)
    {
        mask = 0;
        func = NULL;
    }
    L->hook = func;
    L->basehookcount = count;
    resethookcount(L);
    L->hookmask = cast_byte(mask);
    luaV_updatedispatch(L);
    return 1;
}

lua_Hook lua_gethook(lua_State* L)
{
    return L->hook;
}

int lua_gethookmask(lua_State* L)
{
    return L->hookmask;
}

int lua_gethookcount(lua_State* L)
{
    return L->basehookcount;
}

// Level 0 is the running function and level 1 its caller. Each Lua frame also uses up its
// `tailcalls` count, so a level that falls among lost tail calls leaves a negative remainder and
// yields `i_ci` 0. Example: the current frame has 2 tail calls and level is 2; the first step
// gives 2-1-2 = -1, and the call reports a lost tail call. The base frame is never reported, so
// too deep a level returns 0.
int lua_getstack(lua_State* L, int level, lua_Debug* ar)
{
    if (level < 0)
        return 0; // below, a negative level stands for a lost tail call
    CallInfo* ci;
    for (ci = L->ci; level > 0 && ci > L->base_ci; ci--)
    {
        level--;
        if (f_isLua(ci))
            level -= ci->tailcalls; // the lost tail calls count as levels too
    }
    if (level == 0 && ci > L->base_ci)
    {
        ar->i_ci = cast_int(ci - L->base_ci);
        return 1;
    }
    if (level < 0)
    {
        ar->i_ci = 0; // a lost tail call
        return 1;
    }
    return 0;
}

static Proto* getluaproto(CallInfo* ci)
{
    return isLua(ci) ? ci_func(ci)->l.p : NULL;
}

// First looks for the name of the n-th (1-based) local active at the frame's pc. Failing that, any
// slot between `base` and the frame's end counts as a temporary. The end is `L->top` for the
// running frame, and otherwise the next frame's function slot. With 3 slots, n=3 gives
// "(*temporary)" and n=4 gives NULL.
static const char* findlocal(lua_State* L, CallInfo* ci, int n)
{
    Proto* fp = getluaproto(ci);
    const char* name;
    if (fp && (name = luaF_getlocalname(fp, n, currentpc(L, ci))) != NULL)
        return name;
    StkId limit = (ci == L->ci) ? L->top : (ci + 1)->func;
    if (n > 0 && limit - ci->base >= n)
        return "(*temporary)";
    return NULL;
}

// Pushes a copy of the slot; `n - 1` because locals are numbered from 1.
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n)
{
    CallInfo* ci = L->base_ci + ar->i_ci;
    const char* name = findlocal(L, ci, n);
    if (name)
        luaA_pushobject(L, ci->base + (n - 1));
    return name;
}

// The value on the stack top is popped in every case, even when n names no slot, so the caller's
// push is always consumed.
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n)
{
    CallInfo* ci = L->base_ci + ar->i_ci;
    const char* name = findlocal(L, ci, n);
    L->top--;
    if (name)
        setobjs2s(L, ci->base + (n - 1), L->top);
    return name;
}

static void funcinfo(lua_Debug* ar, Closure* cl)
{
    if (cl->c.isC)
    {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    }
    else
    {
        ar->source = getstr(cl->l.p->source);
        ar->linedefined = cl->l.p->linedefined;
        ar->lastlinedefined = cl->l.p->lastlinedefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

// A frame lost to a tail call has no function, so every field gets a placeholder.
static void info_tailcall(lua_Debug* ar)
{
    ar->name = ar->namewhat = "";
    ar->what = "tail";
    ar->lastlinedefined = ar->linedefined = ar->currentline = -1;
    ar->source = "=(tail call)";
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
    ar->nups = 0;
}

// Pushes exactly one value, which `lua_getinfo` relies on: nil for a host function or no function,
// otherwise a table whose keys are the lines that carry code, each mapped to true. A line with
// several instructions just sets the same key again.
static void collectvalidlines(lua_State* L, Closure* f)
{
    if (f == NULL || f->c.isC)
    {
        setnilvalue(L->top);
    }
    else
    {
        Table* t = luaH_new(L, 0, 0);
        int* lineinfo = f->l.p->lineinfo;
        for (int i = 0; i < f->l.p->sizelineinfo; i++)
            setbvalue(luaH_setnum(L, t, lineinfo[i]), 1);
        sethvalue(L, L->top, t);
    }
    incr_top(L);
}

static const char* getfuncname(lua_State* L, CallInfo* ci, const char** name);

// Each option letter fills its fields; an unknown letter makes the result 0, but the remaining
// letters are still processed. `ci` is NULL when the function came from the stack, so 'l' and 'n'
// then have no frame to look at.
static int auxgetinfo(lua_State* L, const char* what, lua_Debug* ar, Closure* f, CallInfo* ci)
{
    int status = 1;
    if (f == NULL)
    {
        info_tailcall(ar);
        for (; *what; what++)
        {
            if (strchr("SlunfL", *what) == NULL)
                status = 0; // an unknown option is reported here as well
        }
        return status;
    }
    for (; *what; what++)
    {
        switch (*what)
        {
            case 'S':
                funcinfo(ar, f);
                break;
            case 'l':
                ar->currentline = (ci) ? currentline(L, ci) : -1;
                break;
            case 'u':
                ar->nups = f->c.nupvalues;
                break;
            case 'n':
                ar->namewhat = (ci) ? getfuncname(L, ci, &ar->name) : NULL;
                if (ar->namewhat == NULL)
                {
                    ar->namewhat = "";
                    ar->name = NULL;
                }
                break;
            case 'L':
            case 'f':
                break; // pushed by lua_getinfo
            default:
                status = 0;
        }
    }
    return status;
}

// The function comes either from the stack top (a leading '>') or from the frame `ar->i_ci`; index
// 0 means a lost tail call and leaves `f` NULL. 'f' and 'L' push their values after the fields are
// filled, 'f' first, so with "fL" the line table sits above the function.
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar)
{
    Closure* f = NULL;
    CallInfo* ci = NULL;
    if (*what == '>')
    {
        StkId func = L->top - 1;
        api_check(L, ttisfunction(func));
        what++;
        f = clvalue(func);
        // The function is popped before anything is pushed, so 'f' puts it back in the same slot.
        L->top--;
    }
    else if (ar->i_ci != 0)
    {
        ci = L->base_ci + ar->i_ci;
        lua_assert(ttisfunction(ci->func));
        f = clvalue(ci->func);
    }
    int status = auxgetinfo(L, what, ar, f, ci);
    if (strchr(what, 'f'))
    {
        if (f == NULL)
            setnilvalue(L->top);
        else
            setclvalue(L, L->top, f);
        incr_top(L);
    }
    if (strchr(what, 'L'))
        collectvalidlines(L, f);
    return status;
}

// The last instruction before lastpc that set register reg, following forward jumps; -1 when none.
static int findsetreg(const Proto* p, int lastpc, int reg)
{
    // The scan runs forward, so each later write replaces an earlier one and the last write before
    // `lastpc` wins.
    int setpc = -1;
    for (int pc = 0; pc < lastpc; pc++)
    {
        Instruction i = p->code[pc];
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i);
        switch (op)
        {
            case OP_LOADNIL:
                // `LOADNIL` clears registers A through B inclusive.
                if (a <= reg && reg <= GETARG_B(i))
                    setpc = pc;
                break;
            // The generic for writes its loop variables from A+2 upward, so every register from
            // there on counts as written.
            case OP_TFORLOOP:
                if (reg >= a + 2)
                    setpc = pc;
                break;
            // Call results land from A upward, so any register at or above A may have been
            // written.
            case OP_CALL:
            case OP_TAILCALL:
                if (reg >= a)
                    setpc = pc;
                break;
            case OP_SELF:
                // `SELF` writes the method to A and the object to A+1.
                if (reg == a || reg == a + 1)
                    setpc = pc;
                break;
            case OP_TEST:
                break; // reads A only
            case OP_JMP:
            {
                // Example: a JMP at pc 4 with sBx 3 targets 8; if 8 <= `lastpc`, the scan resumes
                // at 8 and skips the instructions that path never runs. Backward jumps and jumps
                // past `lastpc` are not followed.
                int dest = pc + 1 + GETARG_sBx(i);
                if (pc < dest && dest <= lastpc)
                    pc = dest - 1; // take the forward jump
                break;
            }
            case OP_CLOSURE:
                if (reg == a)
                    setpc = pc;
                // The `nups` words after a `CLOSURE` describe upvalues; the child index is read
                // only when it lies below `sizep`.
                if (GETARG_Bx(i) < p->sizep)
                    pc += p->p[GETARG_Bx(i)]->nups; // the upvalue words are not instructions
                break;
            case OP_SETLIST:
                if (GETARG_C(i) == 0)
                    pc++; // the count word
                break;
            default:
                // Any other opcode whose mode says it writes A counts as a write.
                if (testAMode(op) && reg == a)
                    setpc = pc;
                break;
        }
    }
    return setpc;
}

// Gives the constant's text when `c` encodes a string constant; a register operand or a non-string
// constant gives "?".
static const char* kname(const Proto* p, int c)
{
    if (ISK(c) && ttisstring(&p->k[INDEXK(c)]))
        return svalue(&p->k[INDEXK(c)]);
    return "?";
}

// Describes register `stackpos` of frame `ci` for an error message, setting `*name` and returning
// its kind, or NULL when nothing can be said. A local active at the pc wins (`stackpos + 1`
// because locals are 1-based). Otherwise the instruction that last wrote the register decides.
static const char* getobjname(lua_State* L, CallInfo* ci, int stackpos, const char** name)
{
    if (!isLua(ci))
        return NULL;
    Proto* p = ci_func(ci)->l.p;
    int pc = currentpc(L, ci);
    *name = luaF_getlocalname(p, stackpos + 1, pc);
    if (*name)
        return "local";
    int setpc = findsetreg(p, pc, stackpos);
    if (setpc < 0)
        return NULL;
    Instruction i = p->code[setpc];
    switch (GET_OPCODE(i))
    {
        case OP_GETGLOBAL:
        {
            int g = GETARG_Bx(i);
            // The constant index and its type are checked before the constant is read as a string.
            if (g >= p->sizek || !ttisstring(&p->k[g]))
                return NULL;
            *name = svalue(&p->k[g]);
            return "global";
        }
        case OP_MOVE:
        {
            int a = GETARG_A(i);
            int b = GETARG_B(i);
            // Only a move from a lower register is followed, so each recursive step names a
            // smaller register and the chain ends.
            if (b < a)
                return getobjname(L, ci, b, name); // the value came from register b
            break;
        }
        // The field name is the key constant when it is a string, "?" otherwise.
        case OP_GETTABLE:
            *name = kname(p, GETARG_C(i));
            return "field";
        case OP_GETUPVAL:
        {
            int u = GETARG_B(i);
            *name = (p->upvalues && u < p->sizeupvalues) ? getstr(p->upvalues[u]) : "?";
            return "upvalue";
        }
        case OP_SELF:
            *name = kname(p, GETARG_C(i));
            return "method";
        default:
            break;
    }
    return NULL;
}

// Names the function of frame `ci` from its caller's call instruction, which keeps the callee in
// register A. This gives up when `ci` ran through a tail call, since the frame below is then not
// its caller, or when the caller is a host function.
static const char* getfuncname(lua_State* L, CallInfo* ci, const char** name)
{
    if ((isLua(ci) && ci->tailcalls > 0) || !isLua(ci - 1))
        return NULL;
    ci--; // the caller
    // The caller's saved pc points past its call, so `currentpc` lands on the call instruction
    // itself.
    Instruction i = ci_func(ci)->l.p->code[currentpc(L, ci)];
    OpCode op = GET_OPCODE(i);
    if (op == OP_CALL || op == OP_TAILCALL || op == OP_TFORLOOP)
        return getobjname(L, ci, GETARG_A(i), name);
    return NULL;
}

// True when o is one of the registers of the frame ci.
static int isinstack(CallInfo* ci, const TValue* o)
{
    return ci->base <= o && o < ci->top;
}

// When the bad value lies in a register of the running frame, the message names it: op "call",
// kind "global", name "f", type "nil" gives "attempt to call global 'f' (a nil value)".
void luaG_typeerror(lua_State* L, const TValue* o, const char* op)
{
    const char* name = NULL;
    const char* t = luaT_typenames[ttype(o)];
    const char* kind = isinstack(L->ci, o) ? getobjname(L, L->ci, cast_int(o - L->base), &name) : NULL;
    if (kind)
        luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
    // Reached only when no name was found, because `luaG_runerror` does not return.
    luaG_runerror(L, "attempt to %s a %s value", op, t);
}

// The first operand is blamed unless it is a string or number, in which case the second is blamed.
void luaG_concaterror(lua_State* L, StkId p1, StkId p2)
{
    if (ttisstring(p1) || ttisnumber(p1))
        p1 = p2;
    luaG_typeerror(L, p1, "concatenate");
}

// `temp` is only scratch for the conversion test; if the first operand converts to a number, the
// second is blamed.
void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2)
{
    TValue temp;
    if (luaV_tonumber(p1, &temp) == NULL)
        p2 = p1; // the first operand is the one to blame
    luaG_typeerror(L, p2, "perform arithmetic on");
}

// Equal type names give "attempt to compare two table values"; different ones give, for example,
// "attempt to compare number with nil".
void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2)
{
    const char* t1 = luaT_typenames[ttype(p1)];
    const char* t2 = luaT_typenames[ttype(p2)];
    if (strcmp(t1, t2) == 0)
        luaG_runerror(L, "attempt to compare two %s values", t1);
    luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

static void addinfo(lua_State* L, const char* msg)
{
    CallInfo* ci = L->ci;
    if (isLua(ci))
    {
        char buff[LUA_IDSIZE];
        int line = currentline(L, ci);
        if (line < 0)
            line = 0;
        luaO_chunkid(buff, getstr(ci_func(ci)->l.p->source), LUA_IDSIZE);
        luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
    }
}

// `errfunc` is a stack offset, where 0 means no handler. The handler gets the error object as its
// only argument, and its single result takes the object's place on the stack top. A handler slot
// that holds no function turns the error into `LUA_ERRERR`.
void luaG_errormsg(lua_State* L)
{
    if (L->errfunc != 0)
    {
        StkId errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc))
            luaD_throw(L, LUA_ERRERR);
        setobjs2s(L, L->top, L->top - 1);  // the error object moves up,
        setobjs2s(L, L->top - 1, errfunc); // the handler goes below it
        incr_top(L);
        // The results land where the handler was, so the handler's one result ends on the stack
        // top.
        luaD_call(L, L->top - 2, 1);
    }
    luaD_throw(L, LUA_ERRRUN);
}

// The error object is whatever ends on the stack top: the positioned message for a Lua frame, or
// the bare formatted text otherwise.
void luaG_runerror(lua_State* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    addinfo(L, luaO_pushvfstring(L, fmt, argp));
    va_end(argp);
    luaG_errormsg(L);
}

// Verification of loaded code.

#define check(x)                                                                                             \
    if (!(x))                                                                                                \
        return 0;

// A register must lie in `0 .. maxstacksize-1`.
static int checkreg(const Proto* pt, int r)
{
    return r >= 0 && r < pt->maxstacksize;
}

// An unused operand must be 0, and a free one is not checked. A register operand must be a
// register, and an RK operand must be either a constant index below `sizek` or a register.
static int checkArgMode(const Proto* pt, int r, OpArgMask mode)
{
    switch (mode)
    {
        case OpArgN:
            check(r == 0);
            break;
        case OpArgU:
            break;
        case OpArgR:
            check(checkreg(pt, r));
            break;
        case OpArgK:
            check(ISK(r) ? INDEXK(r) < pt->sizek : checkreg(pt, r));
            break;
    }
    return 1;
}

// True for instructions that take an open count (B 0, meaning "up to the stack top"). A call or
// `VARARG` that leaves an open result must be followed by one of these.
int luaG_checkopenop(Instruction i)
{
    switch (GET_OPCODE(i))
    {
        case OP_CALL:
        case OP_TAILCALL:
        case OP_RETURN:
        case OP_SETLIST:
            return GETARG_B(i) == 0;
        default:
            return 0;
    }
}

// Checks the header limits, then each instruction in order, and returns 0 at the first broken
// rule.
int luaG_checkcode(const Proto* pt)
{
    check(pt->maxstacksize <= MAXSTACK);
    check(pt->numparams <= pt->maxstacksize);
    check(pt->sizeupvalues <= pt->nups);
    // Line info is either absent or one entry per instruction, so `getfuncline` can index any pc.
    check(pt->sizelineinfo == pt->sizecode || pt->sizelineinfo == 0);
    // A final `RETURN` keeps execution from running past the end of the code.
    check(pt->sizecode > 0 && GET_OPCODE(pt->code[pt->sizecode - 1]) == OP_RETURN);
    for (int pc = 0; pc < pt->sizecode; pc++)
    {
        Instruction i = pt->code[pc];
        int op = GET_VMOPCODE(i); // a chunk naming a VM form is refused with the unknown ones
        check(op < NUM_OPCODES);
        int a = GETARG_A(i);
        int b = 0;
        int c = 0;
        // A is checked as a register for every opcode.
        check(checkreg(pt, a));
        switch (getOpMode(op))
        {
            case iABC:
                b = GETARG_B(i);
                c = GETARG_C(i);
                check(checkArgMode(pt, b, getBMode(op)));
                check(checkArgMode(pt, c, getCMode(op)));
                break;
            case iABx:
                b = GETARG_Bx(i);
                // A Bx operand is checked as a constant index only when its mode says constant;
                // the `CLOSURE` index is checked below.
                if (getBMode(op) == OpArgK)
                    check(b < pt->sizek);
                break;
            case iAsBx:
            {
                b = GETARG_sBx(i);
                int dest = pc + 1 + b;
                // Example: a jump at pc 5 with sBx -6 targets 0 and passes; sBx -7 targets -1 and
                // fails.
                check(0 <= dest && dest < pt->sizecode);
                if (dest > 0)
                {
                    // The target must not be the count word of a SETLIST.
                    Instruction prev = pt->code[dest - 1];
                    check(!(GET_OPCODE(prev) == OP_SETLIST && GETARG_C(prev) == 0));
                }
                break;
            }
        }
        switch (op)
        {
            case OP_EQ:
            case OP_LT:
            case OP_LE:
            case OP_TEST:
            case OP_TESTSET:
            case OP_TFORLOOP:
                // These instructions may skip the JMP that follows them, so both that JMP and the
                // instruction after it must exist.
                check(pc + 2 < pt->sizecode);
                check(GET_OPCODE(pt->code[pc + 1]) == OP_JMP);
                break;
            default:
                break;
        }
        switch (op)
        {
            case OP_LOADBOOL:
                // A nonzero C skips the next instruction, so pc+2 must exist.
                if (c != 0)
                {
                    check(pc + 2 < pt->sizecode);
                    // The skip must not land on the count word of a SETLIST, which is never verified.
                    Instruction next = pt->code[pc + 1];
                    check(!(GET_OPCODE(next) == OP_SETLIST && GETARG_C(next) == 0));
                }
                break;
            case OP_GETUPVAL:
            case OP_SETUPVAL:
                // The upvalue index must lie within the function's upvalue count.
                check(b < pt->nups);
                break;
            case OP_GETGLOBAL:
            case OP_SETGLOBAL:
                // Global names must be string constants.
                check(ttisstring(&pt->k[b]));
                break;
            case OP_SELF:
                // `SELF` also writes A+1.
                check(checkreg(pt, a + 1));
                break;
            case OP_CONCAT:
                // `CONCAT` joins registers B through C, so at least two operands are needed.
                check(b < c);
                break;
            case OP_TFORLOOP:
                check(c >= 1);
                // The C loop variables occupy A+3 up to A+2+C.
                check(checkreg(pt, a + 2 + c));
                break;
            case OP_FORLOOP:
            case OP_FORPREP:
                // The numeric for uses registers A through A+3.
                check(checkreg(pt, a + 3));
                break;
            case OP_CALL:
            case OP_TAILCALL:
                // B-1 arguments sit at A+1..A+B-1, and C-1 results land at A..A+C-2. C 0 leaves an
                // open result count that the next instruction must take.
                if (b != 0)
                    check(checkreg(pt, a + b - 1));
                if (c >= 2)
                    check(checkreg(pt, a + c - 2));
                if (c == 0)
                    check(pc + 1 < pt->sizecode && luaG_checkopenop(pt->code[pc + 1]));
                break;
            case OP_RETURN:
                // B-1 returned values sit at A..A+B-2.
                if (b >= 2)
                    check(checkreg(pt, a + b - 2));
                break;
            case OP_SETLIST:
                // The list values sit at A+1..A+B. A C of 0 means the next word is data, so it is
                // skipped rather than decoded.
                if (b > 0)
                    check(checkreg(pt, a + b));
                if (c == 0)
                {
                    check(pc + 1 < pt->sizecode);
                    pc++; // the count word is data
                }
                break;
            case OP_CLOSURE:
            {
                // The child must exist, and the `nups` words after it must be `GETUPVAL` or
                // `MOVE`; the loop still verifies those words later as ordinary instructions.
                check(b < pt->sizep);
                int nup = pt->p[b]->nups;
                check(pc + nup < pt->sizecode);
                for (int j = 1; j <= nup; j++)
                {
                    OpCode op1 = GET_OPCODE(pt->code[pc + j]);
                    check(op1 == OP_GETUPVAL || op1 == OP_MOVE);
                }
                break;
            }
            case OP_VARARG:
                // `VARARG` is allowed only in a vararg function that does not use the old
                // argument-table form.
                check((pt->is_vararg & VARARG_ISVARARG) && !(pt->is_vararg & VARARG_NEEDSARG));
                if (b == 0)
                {
                    check(pc + 1 < pt->sizecode && luaG_checkopenop(pt->code[pc + 1]));
                }
                else
                {
                    check(a + b - 2 < pt->maxstacksize); // the last register it writes (none when B is 1)
                }
                break;
            default:
                break;
        }
    }
    return 1;
}

#undef MAXSTACK
#undef check

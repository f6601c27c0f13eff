/*
 * Generates VM instructions for the parser from expression descriptors. It moves each expdesc
 * through states: a variable, then a relocatable instruction whose target register is set later,
 * then a value in a fixed register. Registers are allocated as a stack through fs->freereg, so
 * temporaries must be freed in reverse order. Conditional code is kept as jump lists linked
 * through the sBx fields of the jump instructions themselves, and jumps aimed at the next
 * instruction wait in fs->jpc until luaK_code emits it. For binary operators the parser calls
 * luaK_infix on the first operand before parsing the second and luaK_posfix afterwards. Numeric
 * constants are folded with 32-bit wrapping arithmetic.
 */
#include "lcode.h"

#include <math.h>
#include <stdlib.h>

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lmem.h"
#include "lstate.h"
#include "ltable.h"

// Registers of one function; a need of this many fails.
#define MAXSTACK 250

// The two lists differ only when at least one of them is not empty.
#define hasjumps(e) ((e)->t != (e)->f)

// Only a numeric constant with no pending jumps may be folded or left unemitted.
static int isnumeral(const expdesc* e)
{
    return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP;
}

// Both shortcuts apply only when no jump targets pc, since a jump could arrive without the
// previous instruction having run. Example of a merge: the previous LOADNIL covers 2..4, and from
// 5 with n 2 is adjacent, so B is raised to 6 and no new instruction is emitted.
void luaK_nil(FuncState* fs, int from, int n)
{
    if (fs->pc > fs->lasttarget) // no jump lands here
    {
        if (fs->pc == 0)
        {
            // Registers above the parameters are already nil when the function starts.
            if (from >= fs->nactvar)
                return;
        }
        else
        {
            Instruction* previous = &fs->f->code[fs->pc - 1];
            if (GET_OPCODE(*previous) == OP_LOADNIL)
            {
                int pfrom = GETARG_A(*previous);
                int pto = GETARG_B(*previous);
                if (pfrom <= from && from <= pto + 1)
                {
                    if (from + n - 1 > pto)
                        SETARG_B(*previous, from + n - 1);
                    return;
                }
            }
        }
    }
    luaK_codeABC(fs, OP_LOADNIL, from, from + n - 1, 0);
}

int luaK_jump(FuncState* fs)
{
    int jpc = fs->jpc; // pending jumps follow this one to its target
    fs->jpc = NO_JUMP;
    // The offset NO_JUMP marks the end of a list until the jump is patched.
    int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    luaK_concat(fs, &j, jpc);
    return j;
}

void luaK_ret(FuncState* fs, int first, int nret)
{
    // B is nret+1 so that LUA_MULTRET (-1) is coded as 0.
    luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0);
}

// Emits a test or comparison and the jump it controls, and returns that jump as a one-element
// list.
static int condjump(FuncState* fs, OpCode op, int A, int B, int C)
{
    luaK_codeABC(fs, op, A, B, C);
    return luaK_jump(fs);
}

static void fixjump(FuncState* fs, int pc, int dest)
{
    Instruction* jmp = &fs->f->code[pc];
    // Offsets count from the instruction after the jump. Example: a jump at 10 to 15 stores 4.
    int offset = dest - (pc + 1);
    lua_assert(dest != NO_JUMP);
    if (abs(offset) > MAXARG_sBx)
        luaX_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(*jmp, offset);
}

int luaK_getlabel(FuncState* fs)
{
    // Recording the target stops luaK_nil from merging a LOADNIL across this point.
    fs->lasttarget = fs->pc;
    return fs->pc;
}

static int getjump(FuncState* fs, int pc)
{
    int offset = GETARG_sBx(fs->f->code[pc]);
    if (offset == NO_JUMP) // a jump to itself ends the list
        return NO_JUMP;
    return (pc + 1) + offset;
}

// A jump preceded by a test-mode instruction is controlled by it, and that instruction is
// returned. Otherwise the jump is its own control.
static Instruction* getjumpcontrol(FuncState* fs, int pc)
{
    Instruction* pi = &fs->f->code[pc];
    if (pc >= 1 && testTMode(GET_OPCODE(*(pi - 1))))
        return pi - 1;
    return pi;
}

// True when some jump of the list does not carry a value (its control is not a TESTSET).
static int need_value(FuncState* fs, int list)
{
    for (; list != NO_JUMP; list = getjump(fs, list))
    {
        if (GET_OPCODE(*getjumpcontrol(fs, list)) != OP_TESTSET)
            return 1;
    }
    return 0;
}

// Returns 0 when the control is not a TESTSET. Otherwise it aims the TESTSET at reg and returns 1.
static int patchtestreg(FuncState* fs, int node, int reg)
{
    Instruction* i = getjumpcontrol(fs, node);
    if (GET_OPCODE(*i) != OP_TESTSET)
        return 0;
    if (reg != NO_REG && reg != GETARG_B(*i))
        SETARG_A(*i, reg);
    else // no register wanted, or already there: a plain test will do
        *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i));
    return 1;
}

static void removevalues(FuncState* fs, int list)
{
    for (; list != NO_JUMP; list = getjump(fs, list))
        patchtestreg(fs, list, NO_REG);
}

// Jumps whose TESTSET could be given reg already leave their value there, so they go to vtarget.
// The others still need a value loaded and go to dtarget.
static void patchlistaux(FuncState* fs, int list, int vtarget, int reg, int dtarget)
{
    while (list != NO_JUMP)
    {
        int next = getjump(fs, list);
        if (patchtestreg(fs, list, reg))
            fixjump(fs, list, vtarget);
        else
            fixjump(fs, list, dtarget);
        list = next;
    }
}

static void dischargejpc(FuncState* fs)
{
    // The pending jumps land on the instruction about to be emitted and carry no value.
    patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

void luaK_patchlist(FuncState* fs, int list, int target)
{
    // A target at pc cannot be fixed yet, so the list joins jpc and is resolved when the next
    // instruction is emitted.
    if (target == fs->pc)
        luaK_patchtohere(fs, list);
    else
    {
        lua_assert(target < fs->pc);
        patchlistaux(fs, list, target, NO_REG, target);
    }
}

void luaK_patchtohere(FuncState* fs, int list)
{
    luaK_getlabel(fs);
    luaK_concat(fs, &fs->jpc, list);
}

// Appends l2 by walking l1 to its last jump and pointing that jump at l2's head, so the cost grows
// with the length of l1.
void luaK_concat(FuncState* fs, int* l1, int l2)
{
    if (l2 == NO_JUMP)
        return;
    if (*l1 == NO_JUMP)
    {
        *l1 = l2;
        return;
    }
    int list = *l1;
    int next;
    while ((next = getjump(fs, list)) != NO_JUMP)
        list = next;
    fixjump(fs, list, l2);
}

void luaK_checkstack(FuncState* fs, int n)
{
    int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize)
    {
        // maxstacksize only grows, and staying under MAXSTACK keeps the value within cast_byte's
        // range.
        if (newstack >= MAXSTACK)
            luaX_syntaxerror(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = cast_byte(newstack);
    }
}

void luaK_reserveregs(FuncState* fs, int n)
{
    luaK_checkstack(fs, n);
    fs->freereg += n;
}

static void freereg(FuncState* fs, int reg)
{
    // Constants and local variables own no temporary register. A temporary must be the topmost
    // one, as the assertion checks.
    if (!ISK(reg) && reg >= fs->nactvar)
    {
        fs->freereg--;
        lua_assert(reg == fs->freereg);
    }
}

static void freeexp(FuncState* fs, expdesc* e)
{
    if (e->k == VNONRELOC)
        freereg(fs, e->info);
}

static int addk(FuncState* fs, TValue* k, TValue* v)
{
    lua_State* L = fs->L;
    // fs->h maps each constant to its index in f->k, and a number in the slot means the constant
    // is already present.
    TValue* idx = luaH_set(L, fs->h, k);
    Proto* f = fs->f;
    if (ttisnumber(idx))
    {
        lua_assert(luaO_rawequalObj(&fs->f->k[nvalue(idx)], v));
        return nvalue(idx);
    }
    // Absent, or the anchor value true that the lexer left for a string.
    int oldsize = f->sizek;
    setnvalue(idx, cast_num(fs->nk));
    // The vector may grow by more than one slot, so the new slots are set to nil and none holds
    // garbage.
    luaM_growvector(L, f->k, fs->nk, f->sizek, TValue, MAXARG_Bx, "constant table overflow");
    while (oldsize < f->sizek)
        setnilvalue(&f->k[oldsize++]);
    setobj(L, &f->k[fs->nk], v);
    // The barrier keeps the collector aware of the new reference from f to the stored value.
    luaC_barrier(L, f, v);
    return fs->nk++;
}

int luaK_stringK(FuncState* fs, TString* s)
{
    TValue o;
    setsvalue(fs->L, &o, s);
    return addk(fs, &o, &o);
}

int luaK_numberK(FuncState* fs, lua_Number r)
{
    TValue o;
    setnvalue(&o, r);
    return addk(fs, &o, &o);
}

static int boolK(FuncState* fs, int b)
{
    TValue o;
    setbvalue(&o, b);
    return addk(fs, &o, &o);
}

static int nilK(FuncState* fs)
{
    TValue k, v;
    setnilvalue(&v);
    sethvalue(fs->L, &k, fs->h); // nil cannot be a key: the lookup table stands for it
    return addk(fs, &k, &v);
}

void luaK_setreturns(FuncState* fs, expdesc* e, int nresults)
{
    // For a call, C is nresults+1, where 0 means all results. A vararg expression also gets its
    // target register here, and that register is reserved.
    if (e->k == VCALL)
        SETARG_C(getcode(fs, e), nresults + 1);
    else if (e->k == VVARARG)
    {
        SETARG_B(getcode(fs, e), nresults + 1);
        SETARG_A(getcode(fs, e), fs->freereg);
        luaK_reserveregs(fs, 1);
    }
}

void luaK_setoneret(FuncState* fs, expdesc* e)
{
    // A call's single result lands in its base register A. A vararg with B 2 yields one value, and
    // its target register is set later.
    if (e->k == VCALL)
    {
        e->k = VNONRELOC;
        e->info = GETARG_A(getcode(fs, e));
    }
    else if (e->k == VVARARG)
    {
        SETARG_B(getcode(fs, e), 2);
        e->k = VRELOCABLE;
    }
}

// Variables become values. A local is already in its register. The others emit a get instruction
// whose destination is filled in later.
void luaK_dischargevars(FuncState* fs, expdesc* e)
{
    switch (e->k)
    {
        case VLOCAL:
            e->k = VNONRELOC;
            break;
        case VUPVAL:
            e->info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->info, 0);
            e->k = VRELOCABLE;
            break;
        case VGLOBAL:
            e->info = luaK_codeABx(fs, OP_GETGLOBAL, 0, e->info);
            e->k = VRELOCABLE;
            break;
        case VINDEXED:
            // The key register was allocated after the table register, so it is freed first.
            freereg(fs, e->aux);
            freereg(fs, e->info);
            e->info = luaK_codeABC(fs, OP_GETTABLE, 0, e->info, e->aux);
            e->k = VRELOCABLE;
            break;
        case VVARARG:
        case VCALL:
            luaK_setoneret(fs, e);
            break;
        default:
            break;
    }
}

// The label lets jumps land on this LOADBOOL and keeps luaK_nil from merging across it.
static int code_label(FuncState* fs, int A, int b, int jump)
{
    luaK_getlabel(fs);
    return luaK_codeABC(fs, OP_LOADBOOL, A, b, jump);
}

// Places the value in reg and makes e VNONRELOC. VVOID and VJMP are left untouched, because they
// have no value to place yet.
static void discharge2reg(FuncState* fs, expdesc* e, int reg)
{
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
        case VNIL:
            luaK_nil(fs, reg, 1);
            break;
        case VFALSE:
        case VTRUE:
            luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0);
            break;
        case VK:
            luaK_codeABx(fs, OP_LOADK, reg, cast(unsigned int, e->info));
            break;
        case VKNUM:
            luaK_codeABx(fs, OP_LOADK, reg, cast(unsigned int, luaK_numberK(fs, e->nval)));
            break;
        case VRELOCABLE:
        {
            Instruction* pc = &getcode(fs, e);
            SETARG_A(*pc, reg);
            break;
        }
        case VNONRELOC:
            if (reg != e->info)
                luaK_codeABC(fs, OP_MOVE, reg, e->info, 0);
            break;
        default:
            lua_assert(e->k == VVOID || e->k == VJMP);
            return;
    }
    e->info = reg;
    e->k = VNONRELOC;
}

static void discharge2anyreg(FuncState* fs, expdesc* e)
{
    // A VNONRELOC expression already has a register and is left as is.
    if (e->k != VNONRELOC)
    {
        luaK_reserveregs(fs, 1);
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

// Stores e in reg, including the value of any pending true/false jumps, and clears both lists.
static void exp2reg(FuncState* fs, expdesc* e, int reg)
{
    discharge2reg(fs, e, reg);
    if (e->k == VJMP)
        luaK_concat(fs, &e->t, e->info);
    if (hasjumps(e))
    {
        int p_f = NO_JUMP; // LOADBOOL false
        int p_t = NO_JUMP; // LOADBOOL true
        // Jumps that are not TESTSETs, such as comparisons, carry no value, so LOADBOOL false/true
        // targets are emitted for them.
        if (need_value(fs, e->t) || need_value(fs, e->f))
        {
            // A non-jump expression has just stored its own value, so fj skips the two LOADBOOLs.
            // A VJMP has no such value.
            int fj = (e->k == VJMP) ? NO_JUMP : luaK_jump(fs);
            // C 1 makes the false LOADBOOL skip the next instruction, so the false path does not
            // run into the true one.
            p_f = code_label(fs, reg, 0, 1);
            p_t = code_label(fs, reg, 1, 0);
            luaK_patchtohere(fs, fj);
        }
        int final = luaK_getlabel(fs);
        patchlistaux(fs, e->f, final, reg, p_f);
        patchlistaux(fs, e->t, final, reg, p_t);
    }
    e->f = e->t = NO_JUMP;
    e->info = reg;
    e->k = VNONRELOC;
}

void luaK_exp2nextreg(FuncState* fs, expdesc* e)
{
    luaK_dischargevars(fs, e);
    freeexp(fs, e);
    luaK_reserveregs(fs, 1);
    exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState* fs, expdesc* e)
{
    // Returns the register holding e. A value that is already there is reused, including a
    // temporary one that still has jumps to resolve.
    luaK_dischargevars(fs, e);
    if (e->k == VNONRELOC)
    {
        if (!hasjumps(e))
            return e->info;
        if (e->info >= fs->nactvar) // not a local: the value may go into the same register
        {
            exp2reg(fs, e, e->info);
            return e->info;
        }
    }
    luaK_exp2nextreg(fs, e);
    return e->info;
}

void luaK_exp2val(FuncState* fs, expdesc* e)
{
    // Expressions with jumps need a register to merge their values. The others only have their
    // variables discharged.
    if (hasjumps(e))
        luaK_exp2anyreg(fs, e);
    else
        luaK_dischargevars(fs, e);
}

// Returns an RK operand: a constant index marked by RKASK when it fits, else a register.
int luaK_exp2RK(FuncState* fs, expdesc* e)
{
    luaK_exp2val(fs, e);
    switch (e->k)
    {
        case VKNUM:
        case VTRUE:
        case VFALSE:
        case VNIL:
            // The new constant would get index nk, so the fit is checked before adding it.
            if (fs->nk <= MAXINDEXRK)
            {
                e->info = (e->k == VNIL)    ? nilK(fs)
                          : (e->k == VKNUM) ? luaK_numberK(fs, e->nval)
                                            : boolK(fs, (e->k == VTRUE));
                e->k = VK;
                return RKASK(e->info);
            }
            break;
        case VK:
            if (e->info <= MAXINDEXRK)
                return RKASK(e->info);
            break;
        default:
            break;
    }
    return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(FuncState* fs, expdesc* var, expdesc* ex)
{
    switch (var->k)
    {
        case VLOCAL:
            // The value is computed straight into the local's register, after any temporary it
            // used has been freed.
            freeexp(fs, ex);
            exp2reg(fs, ex, var->info);
            return;
        case VUPVAL:
        {
            int e = luaK_exp2anyreg(fs, ex);
            luaK_codeABC(fs, OP_SETUPVAL, e, var->info, 0);
            break;
        }
        case VGLOBAL:
        {
            int e = luaK_exp2anyreg(fs, ex);
            luaK_codeABx(fs, OP_SETGLOBAL, e, cast(unsigned int, var->info));
            break;
        }
        case VINDEXED:
        {
            int e = luaK_exp2RK(fs, ex);
            luaK_codeABC(fs, OP_SETTABLE, var->info, var->aux, e);
            break;
        }
        default:
            lua_assert(0);
            break;
    }
    freeexp(fs, ex);
}

// Sets up a method call: func gets the method and func+1 the object. Freeing e first lets func
// reuse e's temporary register. Example: e in temporary 5 with freereg 6 gives SELF 5 5 key,
// leaving method in 5 and object in 6.
void luaK_self(FuncState* fs, expdesc* e, expdesc* key)
{
    luaK_exp2anyreg(fs, e);
    freeexp(fs, e);
    int func = fs->freereg;
    luaK_reserveregs(fs, 2);
    luaK_codeABC(fs, OP_SELF, func, e->info, luaK_exp2RK(fs, key));
    freeexp(fs, key);
    e->info = func;
    e->k = VNONRELOC;
}

static void invertjump(FuncState* fs, expdesc* e)
{
    Instruction* pc = getjumpcontrol(fs, e->info);
    lua_assert(testTMode(GET_OPCODE(*pc)) && GET_OPCODE(*pc) != OP_TESTSET && GET_OPCODE(*pc) != OP_TEST);
    // A comparison's A is the outcome it jumps on, so negating it flips the condition.
    SETARG_A(*pc, !(GETARG_A(*pc)));
}

// Returns a jump taken when e's truth equals cond. The TESTSET has no target register yet, and
// patchtestreg decides it later.
static int jumponcond(FuncState* fs, expdesc* e, int cond)
{
    if (e->k == VRELOCABLE)
    {
        Instruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT)
        {
            fs->pc--; // drop the NOT and test its operand the other way round
            return condjump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
        }
    }
    discharge2anyreg(fs, e);
    freeexp(fs, e);
    return condjump(fs, OP_TESTSET, NO_REG, e->info, cond);
}

void luaK_goiftrue(FuncState* fs, expdesc* e)
{
    // True falls through, and the jump for false joins e->f. The true list is patched to here.
    int pc; // jump taken when e is false
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
        case VK:
        case VKNUM:
        case VTRUE:
            pc = NO_JUMP; // always true
            break;
        case VNIL:
        case VFALSE:
            pc = luaK_jump(fs); // always false
            break;
        case VJMP:
            // A comparison jumps when true, so it is inverted to jump when false.
            invertjump(fs, e);
            pc = e->info;
            break;
        default:
            pc = jumponcond(fs, e, 0);
            break;
    }
    luaK_concat(fs, &e->f, pc);
    luaK_patchtohere(fs, e->t);
    e->t = NO_JUMP;
}

static void luaK_goiffalse(FuncState* fs, expdesc* e)
{
    int pc; // jump taken when e is true
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
        case VNIL:
        case VFALSE:
            pc = NO_JUMP; // always false
            break;
        case VK:
        case VKNUM:
        case VTRUE:
            pc = luaK_jump(fs); // always true
            break;
        case VJMP:
            pc = e->info;
            break;
        default:
            pc = jumponcond(fs, e, 1);
            break;
    }
    luaK_concat(fs, &e->t, pc);
    luaK_patchtohere(fs, e->f);
    e->f = NO_JUMP;
}

// Folds "not" on constants, inverts a comparison, and otherwise emits a NOT.
static void codenot(FuncState* fs, expdesc* e)
{
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
        case VNIL:
        case VFALSE:
            e->k = VTRUE;
            break;
        case VK:
        case VKNUM:
        case VTRUE:
            e->k = VFALSE;
            break;
        case VJMP:
            invertjump(fs, e);
            break;
        case VRELOCABLE:
        case VNONRELOC:
            discharge2anyreg(fs, e);
            freeexp(fs, e);
            e->info = luaK_codeABC(fs, OP_NOT, 0, e->info, 0);
            e->k = VRELOCABLE;
            break;
        default:
            lua_assert(0);
            break;
    }
    // Truth is reversed, so the lists swap. Their TESTSETs become plain TESTs, because the result
    // of "not" is a boolean, not the operand.
    int temp = e->f;
    e->f = e->t;
    e->t = temp;
    removevalues(fs, e->f);
    removevalues(fs, e->t);
}

void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k)
{
    // t->info must already be the table's register, and the key becomes an RK operand in aux.
    t->aux = luaK_exp2RK(fs, k);
    t->k = VINDEXED;
}

// 32-bit two's-complement helpers: wrap instead of overflowing.
static lua_Number wrap_add(lua_Number a, lua_Number b)
{
    // The % in constfolding means lua_Number is an integer type here. Casting to uint32_t reduces
    // modulo 2^32, so sums, differences, products and negations wrap instead of overflowing.
    return cast_num(cast(uint32_t, a) + cast(uint32_t, b));
}

static lua_Number wrap_sub(lua_Number a, lua_Number b)
{
    return cast_num(cast(uint32_t, a) - cast(uint32_t, b));
}

static lua_Number wrap_mul(lua_Number a, lua_Number b)
{
    return cast_num(cast(uint32_t, a) * cast(uint32_t, b));
}

static lua_Number wrap_neg(lua_Number a)
{
    return cast_num(0u - cast(uint32_t, a));
}

static lua_Number int_pow(lua_Number a, lua_Number b)
{
    double d = pow(cast(double, a), cast(double, b));
    // A NaN result gives 0 and results beyond 32 bits saturate. Examples: 2^40 gives INT32_MAX,
    // (-2)^31 gives INT32_MIN, and 2^-1 (0.5) truncates to 0.
    if (d != d)
        return 0;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return cast_num(d); // truncates toward zero
}

static int constfolding(OpCode op, expdesc* e1, expdesc* e2)
{
    // Folds only when both operands are numerals. The result replaces e1->nval, so e1 stays a
    // numeral.
    if (!isnumeral(e1) || !isnumeral(e2))
        return 0;
    lua_Number v1 = e1->nval;
    lua_Number v2 = e2->nval;
    lua_Number r;
    switch (op)
    {
        case OP_ADD:
            r = wrap_add(v1, v2);
            break;
        case OP_SUB:
            r = wrap_sub(v1, v2);
            break;
        case OP_MUL:
            r = wrap_mul(v1, v2);
            break;
        case OP_DIV:
            if (v2 == 0)
                return 0; // left to fail at run time
            // Division by -1 is done as a wrapping negation, because plain division of the most
            // negative value by -1 overflows.
            r = (v2 == -1) ? wrap_neg(v1) : v1 / v2;
            break;
        case OP_MOD:
            if (v2 == 0)
                return 0;
            // Any value modulo -1 is 0, which also avoids the same overflow.
            r = (v2 == -1) ? 0 : v1 % v2;
            break;
        case OP_POW:
            r = int_pow(v1, v2);
            break;
        case OP_UNM:
            r = wrap_neg(v1);
            break;
        default:
            return 0;
    }
    e1->nval = r;
    return 1;
}

static void codearith(FuncState* fs, OpCode op, expdesc* e1, expdesc* e2)
{
    if (constfolding(op, e1, e2))
        return;
    int o1 = luaK_exp2RK(fs, e1);
    // Unary operators ignore e2 and take 0 as their second operand.
    int o2 = (op != OP_UNM && op != OP_LEN) ? luaK_exp2RK(fs, e2) : 0;
    // Free the higher register first, as registers form a stack.
    if (o1 > o2)
    {
        freeexp(fs, e1);
        freeexp(fs, e2);
    }
    else
    {
        freeexp(fs, e2);
        freeexp(fs, e1);
    }
    // The result register is left open (VRELOCABLE) for the caller to choose.
    e1->info = luaK_codeABC(fs, op, 0, o1, o2);
    e1->k = VRELOCABLE;
}

static void codecomp(FuncState* fs, OpCode op, int cond, expdesc* e1, expdesc* e2)
{
    int o1 = luaK_exp2RK(fs, e1);
    int o2 = luaK_exp2RK(fs, e2);
    freeexp(fs, e2);
    freeexp(fs, e1);
    if (cond == 0 && op != OP_EQ)
    {
        // a > b is b < a, and a >= b is b <= a.
        int temp = o1;
        o1 = o2;
        o2 = temp;
        // OP_EQ keeps cond 0 to mean "not equal", so only LT and LE are swapped.
        cond = 1;
    }
    // The expression becomes the comparison's jump list, taken when the condition holds.
    e1->info = condjump(fs, op, cond, o1, o2);
    e1->k = VJMP;
}

void luaK_prefix(FuncState* fs, UnOpr op, expdesc* e)
{
    // A zero numeral stands in as the second operand, so constfolding sees two numerals for UNM.
    expdesc e2;
    e2.t = e2.f = NO_JUMP;
    e2.k = VKNUM;
    e2.info = 0;
    e2.aux = 0;
    e2.nval = 0;
    switch (op)
    {
        case OPR_MINUS:
            if (!isnumeral(e))
                luaK_exp2anyreg(fs, e); // UNM reads a register
            codearith(fs, OP_UNM, e, &e2);
            break;
        case OPR_NOT:
            codenot(fs, e);
            break;
        case OPR_LEN:
            luaK_exp2anyreg(fs, e);
            codearith(fs, OP_LEN, e, &e2);
            break;
        default:
            lua_assert(0);
    }
}

// Prepares the left operand before the right one is parsed. For and/or it starts the short-circuit
// jumps.
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v)
{
    switch (op)
    {
        case OPR_AND:
            luaK_goiftrue(fs, v);
            break;
        case OPR_OR:
            luaK_goiffalse(fs, v);
            break;
        case OPR_CONCAT:
            luaK_exp2nextreg(fs, v); // operands must be in consecutive registers
            break;
        case OPR_ADD:
        case OPR_SUB:
        case OPR_MUL:
        case OPR_DIV:
        case OPR_MOD:
        case OPR_POW:
            // Numerals stay unemitted so luaK_posfix can still fold them.
            if (!isnumeral(v))
                luaK_exp2RK(fs, v);
            break;
        default:
            luaK_exp2RK(fs, v);
            break;
    }
}

void luaK_posfix(FuncState* fs, BinOpr op, expdesc* e1, expdesc* e2)
{
    switch (op)
    {
        case OPR_AND:
            lua_assert(e1->t == NO_JUMP);
            // The result is e2, with e1's false jumps also counting as a false result.
            luaK_dischargevars(fs, e2);
            luaK_concat(fs, &e2->f, e1->f);
            *e1 = *e2;
            break;
        case OPR_OR:
            lua_assert(e1->f == NO_JUMP);
            // The result is e2, with e1's true jumps also counting as a true result.
            luaK_dischargevars(fs, e2);
            luaK_concat(fs, &e2->t, e1->t);
            *e1 = *e2;
            break;
        case OPR_CONCAT:
            luaK_exp2val(fs, e2);
            // Concatenation is right-associative, so in a..b..c the right operand is already a
            // CONCAT starting one register above e1. Extending its B down to e1 covers the whole
            // chain.
            if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT)
            {
                // Merge with the CONCAT of the right operand: one instruction for the whole chain.
                lua_assert(e1->info == GETARG_B(getcode(fs, e2)) - 1);
                freeexp(fs, e1);
                SETARG_B(getcode(fs, e2), e1->info);
                e1->k = VRELOCABLE;
                e1->info = e2->info;
            }
            else
            {
                luaK_exp2nextreg(fs, e2);
                codearith(fs, OP_CONCAT, e1, e2);
            }
            break;
        case OPR_ADD:
            codearith(fs, OP_ADD, e1, e2);
            break;
        case OPR_SUB:
            codearith(fs, OP_SUB, e1, e2);
            break;
        case OPR_MUL:
            codearith(fs, OP_MUL, e1, e2);
            break;
        case OPR_DIV:
            codearith(fs, OP_DIV, e1, e2);
            break;
        case OPR_MOD:
            codearith(fs, OP_MOD, e1, e2);
            break;
        case OPR_POW:
            codearith(fs, OP_POW, e1, e2);
            break;
        case OPR_EQ:
            codecomp(fs, OP_EQ, 1, e1, e2);
            break;
        case OPR_NE:
            codecomp(fs, OP_EQ, 0, e1, e2);
            break;
        case OPR_LT:
            codecomp(fs, OP_LT, 1, e1, e2);
            break;
        case OPR_LE:
            codecomp(fs, OP_LE, 1, e1, e2);
            break;
        case OPR_GT:
            codecomp(fs, OP_LT, 0, e1, e2);
            break;
        case OPR_GE:
            codecomp(fs, OP_LE, 0, e1, e2);
            break;
        default:
            lua_assert(0);
    }
}

void luaK_fixline(FuncState* fs, int line)
{
    // Corrects the line of the last instruction emitted.
    fs->f->lineinfo[fs->pc - 1] = line;
}

int luaK_code(FuncState* fs, Instruction i, int line)
{
    Proto* f = fs->f;
    dischargejpc(fs); // pending jumps land on this instruction
    // code and lineinfo grow in step, so each instruction's line sits at the same index.
    luaM_growvector(fs->L, f->code, fs->pc, f->sizecode, Instruction, MAX_INT, "code size overflow");
    f->code[fs->pc] = i;
    luaM_growvector(fs->L, f->lineinfo, fs->pc, f->sizelineinfo, int, MAX_INT, "code size overflow");
    f->lineinfo[fs->pc] = line;
    return fs->pc++;
}

int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c)
{
    lua_assert(getOpMode(o) == iABC);
    return luaK_code(fs, CREATE_ABC(o, a, b, c), fs->ls->lastline);
}

int luaK_codeABx(FuncState* fs, OpCode o, int a, unsigned int bc)
{
    lua_assert(getOpMode(o) == iABx || getOpMode(o) == iAsBx);
    return luaK_code(fs, CREATE_ABx(o, a, bc), fs->ls->lastline);
}

void luaK_setlist(FuncState* fs, int base, int nelems, int tostore)
{
    // c numbers the batch being stored. Elements 1 to LFIELDS_PER_FLUSH give 1, and the next one
    // gives 2. A b of 0 means all values up to the stack top.
    int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
    int b = (tostore == LUA_MULTRET) ? 0 : tostore;
    lua_assert(tostore != 0);
    if (c <= MAXARG_C)
        luaK_codeABC(fs, OP_SETLIST, base, b, c);
    else
    {
        // Batch number too large for C: it goes into the next word.
        luaK_codeABC(fs, OP_SETLIST, base, b, 0);
        luaK_code(fs, cast(Instruction, c), fs->ls->lastline);
    }
    // The stored values are consumed, leaving only the table at base.
    fs->freereg = base + 1;
}

#undef MAXSTACK
#undef hasjumps

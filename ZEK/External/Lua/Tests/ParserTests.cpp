// Syntax errors, limits, scoping and the records the parser leaves in prototypes.
#include <algorithm>
#include <string>
#include <vector>

#include "Disasm.h"
#include "VmFixture.h"
#include "lopcodes.h"

using namespace vmtest;
using Lines = std::vector<std::string>;

// Builders for long sources: Repeat concatenates n copies, and NameList gives "a1,a2,...,an" with
// no trailing comma.
class ParserTest : public VmTest
{
  protected:
    static std::string Repeat(const std::string& s, int n)
    {
        std::string out;
        for (int i = 0; i < n; i++)
            out += s;
        return out;
    }
    static std::string NameList(const char* prefix, int n)
    {
        std::string out;
        for (int i = 1; i <= n; i++)
            out += (i > 1 ? "," : "") + std::string(prefix) + std::to_string(i);
        return out;
    }
};

TEST_F(ParserTest, SyntaxErrorMessages)
{
    struct Case
    {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"x = = 1", "test:1: unexpected symbol near '='"},
        {"return 1 x = 2", "test:1: '<eof>' expected near 'x'"},
        {"if x then\n\ny = 1", "test:3: 'end' expected (to close 'if' at line 1) near '<eof>'"},
        {"if x then y = 1", "test:1: 'end' expected near '<eof>'"},
        {"while x do\n", "test:2: 'end' expected (to close 'while' at line 1) near '<eof>'"},
        {"repeat x = 1", "test:1: 'until' expected near '<eof>'"},
        {"x = (1\n\n", "test:3: ')' expected (to close '(' at line 1) near '<eof>'"},
        {"x = {1, 2", "test:1: '}' expected near '<eof>'"},
        {"for i = 1, 2 x = 1 end", "test:1: 'do' expected near 'x'"},
        {"for i = 1 do end", "test:1: ',' expected near 'do'"},
        {"for i do end", "test:1: '=' or 'in' expected near 'do'"},
        {"for a, b = 1, 2 do end", "test:1: 'in' expected near '='"},
        {"function f(1) end", "test:1: <name> or '...' expected near '1'"},
        {"function f(a,) end", "test:1: <name> or '...' expected near ')'"},
        {"function f a end", "test:1: '(' expected near 'a'"},
        {"x:y = 1", "test:1: function arguments expected near '='"},
        {"f\n(1)", "test:2: ambiguous syntax (function call x new statement) near '('"},
        {"break", "test:1: no loop to break near '<eof>'"},
        {"do break end", "test:1: no loop to break near 'end'"},
        {"function f() return ... end", "test:1: cannot use '...' outside a vararg function near '...'"},
        {"f() = 1", "test:1: unexpected symbol near '='"},
        {"a, f() = 1", "test:1: syntax error near '='"},
        {"(a) = 1", "test:1: syntax error near '='"},
        {"a, b", "test:1: '=' expected near '<eof>'"},
        {"local 1 = 2", "test:1: '<name>' expected near '1'"},
        {"x = 1 end", "test:1: '<eof>' expected near 'end'"},
        {"x = }", "test:1: unexpected symbol near '}'"},
        {"while true do break x = 1 end", "test:1: 'end' expected near 'x'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompileError(c.source), c.message) << c.source;
}

// Each form must compile, shown by an empty error text.
TEST_F(ParserTest, AcceptedForms)
{
    const char* sources[] = {
        "return;",
        "return",
        "f(1) (g)(2)", // second call on the same line
        "f{1} f'x' f\"y\" f[[z]]",
        "local function f(...) return ... end",
        "local t = {1, 2; x = 3, [4] = 5,}",
        "a.b.c:d(1)",
        "for k, v in next, t do break end",
        "repeat local x = 1 until x",
        "if a then elseif b then else end",
        "do end",
    };
    for (const char* src : sources)
        EXPECT_EQ(CompileError(src), "") << src;
}

// A function may hold 200 locals and capture 60 upvalues; the 201st local or the 61st upvalue
// fails. The message names either the main function or the line where the function begins.
TEST_F(ParserTest, LocalAndUpvalueLimits)
{
    EXPECT_EQ(CompileError("local " + NameList("a", 200)), "");
    EXPECT_EQ(CompileError("local " + NameList("a", 201)),
              "test:1: main function has more than 200 local variables");
    EXPECT_EQ(CompileError("function f()\nlocal " + NameList("a", 201) + "\nend"),
              "test:3: function at line 1 has more than 200 local variables");

    std::string outer = "local " + NameList("v", 61) + "\n";
    EXPECT_EQ(CompileError(outer + "function g()\nreturn " + NameList("v", 60) + "\nend"), "");
    EXPECT_EQ(CompileError(outer + "function g()\nreturn " + NameList("v", 61) + "\nend"),
              "test:4: function at line 2 has more than 60 upvalues");
}

// The first constructor is the largest accepted; one more item is rejected, with the limit in the
// message.
TEST_F(ParserTest, ConstructorItemLimit)
{
    std::string items = Repeat("1,", 262143);
    EXPECT_EQ(CompileError("t = {" + items + "1}"), "");
    EXPECT_EQ(CompileError("t = {" + items + "1,1}"),
              "test:1: main function has more than 262143 items in a constructor");
}

TEST_F(ParserTest, NestingLimit)
{
    // The chunk and the outer expression take two levels; each parenthesis one more.
    EXPECT_EQ(CompileError("x = " + Repeat("(", 198) + "1" + Repeat(")", 198)), "");
    EXPECT_EQ(CompileError("x = " + Repeat("(", 199) + "1" + Repeat(")", 199)),
              "test:1: chunk has too many syntax levels");
    // Each do block adds a level, so 199 nested blocks fit and 200 do not. The depth counter must
    // be back to zero after these failed compiles so the next compile starts from the top.
    EXPECT_EQ(CompileError(Repeat("do ", 199) + Repeat("end ", 199)), "");
    EXPECT_EQ(CompileError(Repeat("do ", 200) + Repeat("end ", 200)),
              "test:1: chunk has too many syntax levels");
    // The counter is back to zero after an error.
    EXPECT_EQ(L->nCcalls, 0);
}

// Each further target of a multiple assignment is parsed one level deeper, so 150 targets pass
// while 100000 exceed the nesting limit.
TEST_F(ParserTest, LongAssignmentListsHitTheNestingLimit)
{
    EXPECT_EQ(CompileError(NameList("a", 150) + " = 1"), "");
    EXPECT_EQ(CompileError(NameList("a", 100000) + " = 1"), "test:1: chunk has too many syntax levels");
}

// 249 returned values fit in the registers, while 250 fail with "function or expression too
// complex".
TEST_F(ParserTest, RegisterAndJumpLimits)
{
    std::string values = Repeat("x,", 248);
    EXPECT_EQ(CompileError("return " + values + "x"), "");
    std::string msg = CompileError("return " + values + "x,x");
    EXPECT_EQ(msg.rfind("test:1: function or expression too complex near", 0), 0u) << msg;

    // Each statement in the body is two instructions: a body of 70000 passes the jump range.
    EXPECT_EQ(CompileError("while x do " + Repeat("a=b ", 70000) + "end")
                  .rfind("test:1: control structure too long", 0),
              0u);
}

// A vararg function gets no implicit local named arg: arg compiles to a global read, and the
// function has no parameters or locals. The main chunk is vararg as well.
TEST_F(ParserTest, VarargFunctionsGetNoArgTable)
{
    CompileResult r = Compile("local function f(...) return arg end");
    ASSERT_EQ(r.status, 0) << r.message;
    const Proto* f = r.proto->p[0];
    EXPECT_EQ(f->numparams, 0);
    EXPECT_EQ(f->is_vararg, VARARG_ISVARARG);
    EXPECT_EQ(f->sizelocvars, 0);
    EXPECT_EQ(Disassemble(f), (Lines{"GETGLOBAL 0 K(0)", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(r.proto->is_vararg, VARARG_ISVARARG); // the main function
}

// startpc is the pc after a local's initializing instruction, and endpc is where its scope ends. a
// is set at pc 0 and lives to the final RETURN. b starts at pc 2 and ends there with its do block.
// c is set at pc 2 and starts at 3.
TEST_F(ParserTest, LocalRecordsAndLines)
{
    CompileResult r = Compile("local a = 1\ndo local b = 2 end\nlocal c\nfunction g(x, y)\n  return x\nend");
    ASSERT_EQ(r.status, 0) << r.message;
    const Proto* p = r.proto;
    ASSERT_EQ(p->sizelocvars, 3);
    struct Rec
    {
        const char* name;
        int startpc;
        int endpc;
    };
    const Rec expected[] = {{"a", 1, p->sizecode - 1}, {"b", 2, 2}, {"c", 3, p->sizecode - 1}};
    for (int i = 0; i < 3; i++)
    {
        EXPECT_STREQ(getstr(p->locvars[i].varname), expected[i].name);
        EXPECT_EQ(p->locvars[i].startpc, expected[i].startpc) << expected[i].name;
        EXPECT_EQ(p->locvars[i].endpc, expected[i].endpc) << expected[i].name;
    }
    EXPECT_EQ(p->linedefined, 0);
    ASSERT_EQ(p->sizep, 1);
    const Proto* g = p->p[0];
    // linedefined and lastlinedefined are the lines of "function" and its "end"; the nested
    // prototype shares the main chunk's source name.
    EXPECT_EQ(g->linedefined, 4);
    EXPECT_EQ(g->lastlinedefined, 6);
    EXPECT_EQ(g->numparams, 2);
    EXPECT_EQ(g->is_vararg, 0);
    EXPECT_GE(g->maxstacksize, 2);
    EXPECT_EQ(g->source, p->source);
    // The store of the function is recorded on the line of "function".
    EXPECT_EQ(p->lineinfo[p->sizecode - 2], 4);
}

// Registers 1 to 3 hold the loop's start, limit and step, loaded from K(0) and K(1), and register
// 4 the visible i. FORPREP 1 6 at pc 4 jumps to FORLOOP at pc 11, which jumps back 7 to pc 5.
TEST_F(ParserTest, UpvaluesAndCapturedLoopLocals)
{
    CompileResult r =
        Compile("local fs = {}\nfor i = 1, 3 do\n  local x = i\n  fs[i] = function() return x + fs end\nend");
    ASSERT_EQ(r.status, 0) << r.message;
    const Proto* inner = r.proto->p[0];
    ASSERT_EQ(inner->nups, 2);
    EXPECT_STREQ(getstr(inner->upvalues[0]), "x");
    EXPECT_STREQ(getstr(inner->upvalues[1]), "fs");
    // CLOSURE captures registers x (5) and fs (0); the loop body closes x before each jump back.
    EXPECT_EQ(Disassemble(r.proto), (Lines{"NEWTABLE 0 0 0", "LOADK 1 K(0)", "LOADK 2 K(1)", "LOADK 3 K(0)",
                                           "FORPREP 1 6", "MOVE 5 4", "CLOSURE 6 0", "MOVE 0 5", "MOVE 0 0",
                                           "SETTABLE 0 4 6", "CLOSE 5", "FORLOOP 1 -7", "RETURN 0 1"}));

    // A nested function reaches an outer local through the function in between.
    r = Compile("local a\nfunction f() return function() return a end end");
    ASSERT_EQ(r.status, 0) << r.message;
    // f captures a as its own upvalue so the inner closure can take it from f; the GETUPVAL 0 0
    // after CLOSURE names f's upvalue 0.
    EXPECT_EQ(r.proto->p[0]->nups, 1);
    EXPECT_EQ(Disassemble(r.proto->p[0]), (Lines{"CLOSURE 0 0", "GETUPVAL 0 0", "RETURN 0 2", "RETURN 0 1"}));
}

// a is copied to register 2 before its new value reaches register 0, so SETTABLE still indexes t
// with the old a, 1, while a becomes 2.
TEST_F(ParserTest, AssignmentCopiesAConflictingLocal)
{
    CompileResult r = Compile("local a, t = 1, {}\nt[a], a = 10, 2");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(Disassemble(r.proto), (Lines{"LOADK 0 K(0)", "NEWTABLE 1 0 0", "MOVE 2 0", "LOADK 3 K(1)",
                                           "LOADK 0 K(2)", "SETTABLE 1 2 3", "RETURN 0 1"}));
}

// The until condition reads the body local x in register 0, and JMP -4 from pc 3 returns to pc 0
// while x is false.
TEST_F(ParserTest, UntilSeesTheBodyLocals)
{
    CompileResult r = Compile("repeat local x = f() until x");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(Disassemble(r.proto),
              (Lines{"GETGLOBAL 0 K(0)", "CALL 0 1 2", "TEST 0 0 0", "JMP 0 -4", "RETURN 0 1"}));
}
